#include "config/lang.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/vars.h"
#include "config/inifile.h"
#include "support/tempdir.h"

namespace {

// Fresh tables and AppDir pointing into the test's own directory.
class LangTest : public testing::Test {
protected:
  TempDir Dir;
  std::string SavedAppDir;

  void SetUp() override {
    SavedAppDir = AppDir;
    AppDir = Dir.Path();
    CreateLangTables();
  }
  void TearDown() override {
    FreeLangTables();
    AppDir = SavedAppDir;
  }

  // An INI file whose every key of the table has the value Value(key); keys are grouped by section in
  // table order, a section named again in the table gets a second header as a translator might write.
  template <typename F>
  static std::string MakeFile(std::span<const TTextKey> Keys, F Value, size_t Every = 1) {
    std::string Out;
    std::string Section;
    size_t I = 0;
    for (const TTextKey &K : Keys) {
      if (K.Kind == TTextKind::Fixed)
        continue;
      if (I++ % Every != 0)
        continue;
      if (Section != K.Section) {
        Section = K.Section;
        Out += "\r\n[" + Section + "]\r\n";
      }
      Out += std::string(K.Key) + "=" + Value(K) + "\r\n";
    }
    return Out;
  }
  static std::string Tagged(const TTextKey &K) { return std::string(K.Section) + "/" + K.Key; }
};

const std::set<int> Unfilled = {109, 202, 224, 232, 439, 440, 441, 442, 458, 500, 501, 853};

std::map<int, std::string> BuiltIns() {
  std::map<int, std::string> Texts;
  for (auto Keys : {LanguageFileKeys, MessageFileKeys})
    for (const TTextKey &K : Keys)
      if (K.Kind == TTextKind::Fixed)
        Texts[K.Index] = K.Key;
  return Texts;
}

TEST(LangKeys, TablesHaveTheCountsAndRangesOfTheFileVocabulary) {
  std::map<std::pair<bool, TTextKind>, int> Counts;
  std::set<int> Seen;
  for (bool Language : {true, false}) {
    for (const TTextKey &K : Language ? LanguageFileKeys : MessageFileKeys) {
      Counts[{Language, K.Kind}]++;
      EXPECT_TRUE(Seen.insert(K.Index).second) << "number filled twice: " << K.Index;
      if (K.Kind == TTextKind::Gui) {
        EXPECT_TRUE(K.Index >= 1001 && K.Index < GuiTableSize) << K.Key;
        EXPECT_TRUE(std::string(K.Section) == "Settings" || std::string(K.Section) == "Font") << K.Key;
      } else {
        EXPECT_TRUE(K.Index >= 0 && K.Index < MsgTableSize) << K.Key;
      }
      EXPECT_EQ(K.Kind == TTextKind::Fixed, std::string(K.Section).empty()) << K.Index;
    }
  }
  EXPECT_EQ((Counts[{true, TTextKind::Message}]), 671);
  EXPECT_EQ((Counts[{true, TTextKind::Gui}]), 382);
  EXPECT_EQ((Counts[{true, TTextKind::Fixed}]), 1);
  EXPECT_EQ((Counts[{false, TTextKind::Message}]), 166);
  EXPECT_EQ((Counts[{false, TTextKind::Gui}]), 0);
  EXPECT_EQ((Counts[{false, TTextKind::Fixed}]), 38);

  std::set<int> Missing;
  for (int I = 0; I < MsgTableSize; I++)
    if (!Seen.count(I))
      Missing.insert(I);
  EXPECT_EQ(Missing, Unfilled);
  EXPECT_EQ(BuiltIns().at(829), "Gigs");
  EXPECT_EQ(BuiltIns().at(5), "Permission denied");
}

TEST(LangKeys, KeysFillTheirNumbers) {
  struct Case {
    bool Language;
    const char *Section, *Key;
    int Index;
  };
  const Case Cases[] = {
      {true, "Version", "BUILD", 782},
      {false, "Version", "BUILD", 783},
      {true, "Log", "SERVER_INIT", 0},
      {true, "Log", "SERVERBAN", 820},
      {true, "Toolbar", "BTN_FRIENDS2", 864},
      {true, "Users", "LIST_HEADER_REQ", 874},
      {true, "Channels", "CHTOPIC", 294},
      {false, "Channels", "CHTOPIC", 705},
      {true, "HotList", "HLIST_NAME", 429},
      {true, "Hotlist", "CB_SOUND", 765},
      {true, "Settings", "S_ITEM_MAIN", 609},
      {true, "Settings", "S_SHMAIN_LABEL1", 1001},
      {true, "Settings", "INVALIDNICK3", 1752},
      {true, "Settings", "S_SHLINKS_CB_CLONEKILLER", 1816},
      {true, "Font", "FONT_CHARSET", 1731},
      {true, "Warnings", "CAPTION", 880},
      {false, "Main", "REMOTE", 10},
      {false, "Main", "REMOVEFRIEND2", 886},
      {false, "Share", "SHARE_10300", 58},
      {true, "Servers", "SRV_PASSWORDSRESET", 108},
  };
  for (const Case &C : Cases) {
    int Found = -1;
    for (const TTextKey &K : C.Language ? LanguageFileKeys : MessageFileKeys)
      if (K.Kind != TTextKind::Fixed && std::string(K.Section) == C.Section && std::string(K.Key) == C.Key)
        Found = K.Index;
    EXPECT_EQ(Found, C.Index) << C.Section << " " << C.Key;
  }
}

TEST_F(LangTest, EveryKeyReadsBackFromGeneratedFiles) {
  Dir.Write("english.lng", MakeFile(LanguageFileKeys, Tagged));
  Dir.Write("brenvolt.msg", MakeFile(MessageFileKeys, Tagged));
  LoadLanguage("");

  std::map<int, std::string> Expected = BuiltIns();
  for (auto Keys : {LanguageFileKeys, MessageFileKeys})
    for (const TTextKey &K : Keys)
      if (K.Kind != TTextKind::Fixed)
        Expected[K.Index] = Tagged(K);

  for (int I = 0; I < MsgTableSize; I++) {
    std::string Want = Unfilled.count(I) ? "undefined" : Expected.at(I);
    EXPECT_EQ(GetMsg(I), Want) << I;
    EXPECT_EQ(GetThreadMsg(I), Want) << I;
    EXPECT_EQ(GetGuiText(I), Want) << I;
  }
  for (int I = MsgTableSize; I < GuiTableSize; I++) {
    // Interface-only keys fill nothing but the interface table.
    EXPECT_EQ(GetMsg(I), "");
    EXPECT_EQ(GetThreadMsg(I), "");
    EXPECT_EQ(GetGuiText(I), Expected.count(I) ? Expected[I] : "undefined") << I;
  }
}

TEST_F(LangTest, ReadersAnswerEmptyOutsideTheirTables) {
  EXPECT_EQ(GetMsg(888), "");
  EXPECT_EQ(GetMsg(-1), "");
  EXPECT_EQ(GetThreadMsg(888), "");
  EXPECT_EQ(GetMsg(887), "undefined");
  EXPECT_EQ(GetGuiText(1816), "undefined");
  EXPECT_EQ(GetGuiText(1817), "");
  EXPECT_EQ(GetGuiText(900), "undefined");
  EXPECT_EQ(GetMsg5(888, "a"), "");

  FreeLangTables();
  EXPECT_EQ(GetMsg(5), "");
  EXPECT_EQ(GetGuiText(5), "");
  EXPECT_EQ(GetThreadMsg1(5, "x"), "");
  // Filling without tables does nothing, and a later start still works.
  LoadLanguage("english");
  SetFixedEntry(5, "x");
  CreateLangTables();
  EXPECT_EQ(GetMsg(5), "undefined");
}

TEST_F(LangTest, BuiltInTextsStandWhateverTheFilesHold) {
  // No file at all: the built-in texts are still written.
  LoadLanguage("nothere");
  EXPECT_EQ(GetMsg(5), "Permission denied");
  EXPECT_EQ(GetMsg(829), "Gigs");
  EXPECT_EQ(GetGuiText(746), "user $1 is not online");
  EXPECT_EQ(GetMsg(0), "undefined");

  // A file that tries to set them through every section and key name has no effect on them.
  std::string Hostile = "[Main]\r\nPERMISSION=x\r\n5=x\r\n[Log]\r\nGIGS=x\r\n";
  Dir.Write("hostile.lng", Hostile);
  Dir.Write("brenvolt.msg", Hostile);
  LoadLanguage("hostile");
  for (const auto &[Index, Text] : BuiltIns()) {
    EXPECT_EQ(GetMsg(Index), Text) << Index;
    EXPECT_EQ(GetThreadMsg(Index), Text) << Index;
    EXPECT_EQ(GetGuiText(Index), Text) << Index;
  }
}

TEST_F(LangTest, LoadingIsCumulative) {
  Dir.Write("english.lng", MakeFile(LanguageFileKeys, [](const TTextKey &K) { return "en " + Tagged(K); }));
  Dir.Write("german.lng", MakeFile(
                              LanguageFileKeys, [](const TTextKey &K) { return "de " + Tagged(K); }, 2));
  LoadLanguage("english");
  LoadLanguage("german");

  size_t I = 0;
  for (const TTextKey &K : LanguageFileKeys) {
    if (K.Kind == TTextKind::Fixed)
      continue;
    std::string Want = (I++ % 2 == 0 ? "de " : "en ") + Tagged(K);
    EXPECT_EQ(K.Kind == TTextKind::Gui ? GetGuiText(K.Index) : GetMsg(K.Index), Want) << K.Key;
  }

  // A key present with an empty value sets the empty text; section and key names ignore letter case.
  Dir.Write("blank.lng", "[log]\r\nserver_init=\r\n[LOG]\r\nSERVER_LISTEN=  Listening on $1  \r\n");
  LoadLanguage("blank");
  EXPECT_EQ(GetMsg(0), "");
  EXPECT_EQ(GetMsg1(1, "8888"), "Listening on 8888");
  EXPECT_EQ(GetMsg(2), "en Log/SERVER_LISTENERR");
}

TEST(LangText, ReplaceParamsFillsTheFirstOccurrenceOfEachPlaceholder) {
  struct Case {
    const char *Template, *Want;
  };
  const Case Cases[] = {
      {"$1 set $2's level to $3 ($4) $5", "a set b's level to c (d) e"},
      {"$2 before $1", "b before a"},
      {"$1 and $1 again", "a and $1 again"},
      {"$5$4$3$2$1", "edcba"},
      {"no placeholders", "no placeholders"},
      {"$$1$", "$a$"},
      {"$6 $0 $ 1", "$6 $0 $ 1"},
      {"", ""},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(ReplaceParams(C.Template, "a", "b", "c", "d", "e"), C.Want);

  // What an argument brings in is never scanned again.
  EXPECT_EQ(ReplaceParams("<$1> <$2>", "$2", "x", "", "", ""), "<$2> <x>");
  EXPECT_EQ(ReplaceParams("<$2> <$1>", "$1$2", "long $1 text", "", "", ""), "<long $1 text> <$1$2>");
  EXPECT_EQ(ReplaceParams("[$1][$2]", "", "", "", "", ""), "[][]");
}

TEST(LangText, UnescapeTextTurnsTheTwoEscapes) {
  EXPECT_EQ(UnescapeText("a\\tb\\nc"), "a\tb\nc");
  EXPECT_EQ(UnescapeText("\\\\n"), "\\\n");
  EXPECT_EQ(UnescapeText("\\x \\"), "\\x \\");
  EXPECT_EQ(UnescapeText("\\t\\t"), "\t\t");
}

TEST_F(LangTest, ReadersUnescapeTheTextButNotTheArguments) {
  SetFixedEntry(3, "line one\\nline two $1\\t$2");
  EXPECT_EQ(GetMsg(3), "line one\nline two $1\t$2");
  EXPECT_EQ(GetMsg1(3, "a\\nb"), "line one\nline two a\\nb\t$2");
  EXPECT_EQ(GetMsg5(3, "$2", "\\t"), "line one\nline two $2\t\\t");
  EXPECT_EQ(GetThreadMsg5(3, "x", "y"), "line one\nline two x\ty");
  EXPECT_EQ(GetGuiText1(3, "x"), "line one\nline two x\t$2");
}

TEST_F(LangTest, NumberShorthandsPassDecimalTexts) {
  SetFixedEntry(3, "$1|$2|$3|$4|$5");
  EXPECT_EQ(GetMsgI(3, -7), "-7|$2|$3|$4|$5");
  EXPECT_EQ(GetMsgII(3, 1, 5000000000), "1|5000000000|||");
  EXPECT_EQ(GetMsgIS(3, 2, "s"), "2|s|||");
  EXPECT_EQ(GetMsgSI(3, "s", 2), "s|2|||");
  EXPECT_EQ(GetMsgSSI(3, "a", "b", 3), "a|b|3||");
  EXPECT_EQ(GetGuiTextI(3, 4), "4|$2|$3|$4|$5");
  EXPECT_EQ(GetGuiTextII(3, 4, 5), "4|5|||");
  EXPECT_EQ(GetThreadMsgSI(3, "t", 6), "t|6|||");
}

TEST_F(LangTest, ReloadWhileOtherThreadsReadIsSafe) {
  // Long texts so that a replaced entry lives on the heap and a reader racing the writer would touch
  // freed memory.
  std::string A(200, 'a'), B(300, 'b');
  Dir.Write("one.lng", MakeFile(LanguageFileKeys, [&](const TTextKey &) { return A; }));
  Dir.Write("two.lng", MakeFile(LanguageFileKeys, [&](const TTextKey &) { return B; }));
  LoadLanguage("one");

  std::atomic<bool> Stop{false};
  std::atomic<int> Bad{0};
  std::vector<std::thread> Readers;
  for (int T = 0; T < 3; T++) {
    Readers.emplace_back([&, T] {
      while (!Stop) {
        for (int Index : {0, 18, 473, 864}) {
          std::string S = T == 0 ? GetMsg(Index) : T == 1 ? GetThreadMsg(Index) : GetGuiText(Index);
          if (S != A && S != B)
            Bad++;
        }
        std::string S = GetGuiText(1001);
        if (S != A && S != B)
          Bad++;
      }
    });
  }
  for (int Round = 0; Round < 20; Round++)
    LoadLanguage(Round % 2 ? "one" : "two");
  Stop = true;
  for (std::thread &T : Readers)
    T.join();
  EXPECT_EQ(Bad, 0);
}

// The installation data: every key has an English text and the build the program expects.
class LangDataTest : public testing::Test {
protected:
  std::string SavedAppDir;
  std::string DataDir;

  void SetUp() override {
    const char *Source = std::getenv("BRENVOLT_SOURCE_DIR");
    ASSERT_NE(Source, nullptr) << "BRENVOLT_SOURCE_DIR is not set";
    DataDir = std::string(Source) + "/data/";
    SavedAppDir = AppDir;
    AppDir = DataDir;
    CreateLangTables();
    LoadLanguage("english");
  }
  void TearDown() override {
    FreeLangTables();
    AppDir = SavedAppDir;
  }
};

TEST_F(LangDataTest, EveryKeyHasAText) {
  for (int I = 0; I < MsgTableSize; I++)
    EXPECT_EQ(GetMsg(I) == "undefined", Unfilled.count(I) == 1) << I;
  for (const TTextKey &K : LanguageFileKeys) {
    if (K.Kind == TTextKind::Gui) {
      EXPECT_NE(GetGuiText(K.Index), "undefined") << K.Key;
    }
  }
  EXPECT_EQ(GetMsg(782), "115");
  EXPECT_EQ(GetMsg(783), "115");

  for (const char *Name : {"english.lng", "brenvolt.msg"}) {
    TIniFile Ini(DataDir + Name);
    for (const char *Key : {"Language", "Version", "Comments"})
      EXPECT_NE(Ini.ReadString("Version", Key, ""), "") << Name << " " << Key;
    EXPECT_EQ(Ini.ReadString("Version", "BUILD", ""), "115") << Name;
  }
}

TEST_F(LangDataTest, TextsCarryThePlaceholdersTheirCallersFill) {
  // Number of the text and how many values its callers pass ($1 up to that one).
  const std::pair<int, int> Cases[] = {
      {0, 1},   {1, 1},   {2, 1},   {18, 3},  {19, 4},  {21, 2},  {36, 2},  {37, 4},  {42, 3},  {59, 4},
      {60, 3},  {61, 4},  {62, 4},  {381, 4}, {774, 4}, {775, 5}, {784, 1}, {831, 1}, {25, 1},  {26, 1},
      {27, 1},  {28, 2},  {30, 1},  {33, 1},  {739, 2}, {841, 2}, {850, 1}, {871, 2}, {872, 2}, {870, 1},
      {473, 1}, {88, 2},  {294, 1}, {295, 4}, {297, 3}, {299, 1}, {336, 1}, {427, 1}, {469, 1}, {482, 1},
      {483, 5}, {485, 5}, {488, 4}, {490, 5}, {496, 1}, {590, 2}, {527, 1}, {534, 2}, {537, 2}, {542, 2},
      {593, 1}, {876, 2}, {879, 2}, {108, 1}, {11, 0},  {39, 1},  {44, 3},  {101, 1}, {106, 3}, {107, 1},
      {114, 1}, {116, 2}, {133, 3}, {190, 3}, {213, 3}, {217, 1}, {325, 2}, {347, 3}, {358, 2}, {367, 2},
      {382, 4}, {466, 2}, {491, 2}, {497, 2}, {525, 3}, {596, 2}, {699, 4}, {785, 3}, {799, 3}, {837, 4},
      {92, 3},  {127, 3}, {130, 4}, {191, 3}, {298, 3}, {705, 4}, {46, 1},  {51, 2},  {57, 1},
  };
  for (auto [Index, Count] : Cases) {
    std::string Text = Index < MsgTableSize ? GetMsg(Index) : GetGuiText(Index);
    for (int P = 1; P <= 5; P++)
      EXPECT_EQ(Text.find("$" + std::to_string(P)) != std::string::npos, P <= Count)
          << Index << " \"" << Text << "\" $" << P;
  }
  EXPECT_EQ(GetGuiText1(1008, "7"), "Current handle: 7");
  EXPECT_EQ(GetGuiText5(528, "nick"), "User: nick\n");
}

} // namespace
