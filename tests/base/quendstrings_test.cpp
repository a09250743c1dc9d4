/*
 * Table tests for the text helpers: splitting and joining parameter lines, trimming, replacing,
 * number formatting, hashing, and parsing speeds, levels and compare modes. There are several
 * splitters with different rules for blanks and quotes, and the tables pin those differences, so a
 * row copied from one to another may need another answer. Most tests are pure input and output;
 * the level tests change the global LevelNames and use a fixture that restores them.
 */
#include "base/quendstrings.h"

#include "base/classes2.h"
#include "base/slist.h"
#include "config/settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

Words ListWords(const TMyStringList &L) {
  Words W;
  for (int i = 0; i < L.Count; ++i)
    W.push_back(L.Get(i));
  return W;
}

Words SListWords(const TSList &L) {
  Words W;
  for (const TStringHashItem *P = L.First; P; P = P->Next)
    W.push_back(P->Str);
  return W;
}

// Restores the configured level names after a test changes them.
class LevelNamesTest : public testing::Test {
protected:
  void TearDown() override {
    // The loop runs to LevelCount, so this list needs a name for each level; a new level has to be
    // added here too.
    const char *Defaults[] = {"Leech", "User", "Moderator", "Admin", "Elite", "Console"};
    for (int i = 0; i < LevelCount; ++i)
      LevelNames[i] = Defaults[i];
  }
};

} // namespace

// The splitter and GetParamTail walk by the same rules: each row gives the words and the tail from
// every word on (one more tail than words: past the last word it is empty).
TEST(SplitParams, WordsAndTails) {
  struct Row {
    std::string S;
    Words Split;
    Words Tails;
  };
  // A single blank separates words, so a second one belongs to the next word: "a  b" gives "a" and
  // " b". A quote opens at the start of a word and closes before a blank or at the end, so the one
  // inside "a"b c" is plain text. A tail keeps its quotes while several words are left, but a
  // single quoted word loses them: tail 1 of the last row keeps them, tail 2 is just a reason.
  const std::vector<Row> Rows = {
      {"a b c", {"a", "b", "c"}, {"a b c", "b c", "c", ""}},
      {"a \"\" b", {"a", "", "b"}, {"a \"\" b", "\"\" b", "b", ""}},
      {"a  b", {"a", " b"}, {"a  b", " b", ""}},
      {" a", {" a"}, {" a", ""}},
      {"a ", {"a"}, {"a ", ""}},
      {"", {}, {""}},
      {"a \"b c\"", {"a", "b c"}, {"a \"b c\"", "b c", ""}},
      {"a \"b c", {"a", "b "}, {"a \"b c", "b ", ""}}, // unclosed: the last character is dropped
      {"a \"", {"a", ""}, {"a \"", ""}},
      {"\"a b\" c", {"a b", "c"}, {"\"a b\" c", "c", ""}},
      {"\"a b\"  c", {"a b", " c"}, {"\"a b\"  c", " c", ""}},
      {"a\"b c", {"a\"b", "c"}, {"a\"b c", "c", ""}},
      {"\"a\"b c\"", {"a\"b c"}, {"a\"b c", ""}},
      {"\"\"", {""}, {"", ""}},
      {"\"", {""}, {"", ""}},
      {"610 \"some nick\" \"a reason\"",
       {"610", "some nick", "a reason"},
       {"610 \"some nick\" \"a reason\"", "\"some nick\" \"a reason\"", "a reason", ""}},
  };
  TMyStringList List;
  // The list starts with an old entry and is reused for each row, so SplitParams has to empty it
  // first.
  List.Add("left over");
  for (const auto &R : Rows) {
    EXPECT_EQ(SplitParams(R.S, List), static_cast<int>(R.Split.size())) << '[' << R.S << ']';
    EXPECT_EQ(ListWords(List), R.Split) << '[' << R.S << ']';
    for (size_t n = 0; n < R.Tails.size(); ++n)
      EXPECT_EQ(GetParamTail(R.S, static_cast<int>(n)), R.Tails[n]) << '[' << R.S << "] tail " << n;
    // An index far past the last word gives empty text, not an error.
    EXPECT_EQ(GetParamTail(R.S, 9), "");
  }
}

// The view splitter gives the first words of the same split, stopping at its cap.
TEST(SplitParamViews, FirstWordsOfTheSameSplit) {
  const std::vector<std::string> Lines = {
      "\"C:\\Music\\a song.mp3\" 00000000000000000000000000000000 3000000 128 44100 200",
      "a  b \"c d\"  e",
      "\"a b\"c d\" \"\" e",
      "a \"b c",
      "a \"",
      " a ",
      "",
  };
  for (const std::string &Line : Lines) {
    TMyStringList List;
    const int All = SplitParams(Line, List);
    // Covers a cap of zero, each cap below the word count, the exact count and one above it.
    for (int Max = 0; Max <= All + 1; Max++) {
      // The longest line has six words, so the cap reaches 7. A line with more than seven words
      // would need a larger array.
      std::string_view Views[8];
      const int Got = SplitParamViews(Line, Views, Max);
      // ASSERT, because the loop below reads Got entries of Views.
      ASSERT_EQ(Got, std::min(All, Max)) << '[' << Line << "] max " << Max;
      for (int I = 0; I < Got; I++)
        EXPECT_EQ(Views[I], List[I]) << '[' << Line << "] word " << I;
    }
  }
}

TEST(JoinParams, RoundTripsThroughSplitParams) {
  TMyStringList List;
  for (const char *W : {"a", "", "b c", "d\"e"})
    List.Add(W);
  const std::string Joined = JoinParams(List);
  // The empty word and the one with a blank need quotes to survive splitting. d"e does not, as a
  // quote in the middle of a word is plain text to SplitParams.
  EXPECT_EQ(Joined, "a \"\" \"b c\" d\"e");
  TMyStringList Back;
  SplitParams(Joined, Back);
  EXPECT_EQ(ListWords(Back), ListWords(List));

  TSList S;
  for (const char *W : {"a", "", "b c", "d\"e"})
    SListAddLast(S, W);
  EXPECT_EQ(JoinSListParams(S), Joined);
  EXPECT_EQ(JoinParams(TMyStringList()), "");
}

TEST(FirstParam, Table) {
  // Unlike SplitParams, leading blanks are skipped, and an unclosed quote takes the whole rest
  // without losing its last character.
  const std::vector<std::pair<std::string, std::string>> Cases = {
      {"", ""},         {"   ", ""},    {"abc", "abc"},     {"  abc def", "abc"}, {"\"a b\" c", "a b"},
      {"\"a b", "a b"}, {"\"\" x", ""}, {"a\"b c", "a\"b"},
  };
  for (const auto &[S, Want] : Cases)
    EXPECT_EQ(FirstParam(S), Want) << '[' << S << ']';
}

TEST(SkipParams, Table) {
  struct Row {
    std::string S;
    int N;
    std::string Want;
  };
  // A count below 1 still skips one word, so 0 and -5 give the same as 1. Blanks at both ends of
  // the result are removed while those between the remaining words stay, and a closing quote ends
  // a word even with no blank after it.
  const std::vector<Row> Rows = {
      {"a b c", 1, "b c"},   {"a b c", 2, "c"},
      {"a b c", 3, ""},      {"a b c", 0, "b c"},
      {"a b c", -5, "b c"},  {"  a   b  c ", 1, "b  c"},
      {"\"a b\" c", 1, "c"}, {"\"a b\"c d", 1, "c d"},
      {"\"a b", 1, ""},      {"abc", 1, ""},
      {"", 1, ""},
  };
  for (const auto &R : Rows)
    EXPECT_EQ(SkipParams(R.S, R.N), R.Want) << '[' << R.S << "] " << R.N;
}

TEST(QuoteIfSpace, Table) {
  // Text with a blank is quoted as it stands, even if it is nothing but blanks. A lone tab has no
  // blank but trims to nothing, so it is written as an empty pair of quotes.
  EXPECT_EQ(QuoteIfSpace("a b"), "\"a b\"");
  EXPECT_EQ(QuoteIfSpace("  "), "\"  \"");
  EXPECT_EQ(QuoteIfSpace(""), "\"\"");
  EXPECT_EQ(QuoteIfSpace("\t"), "\"\"");
  EXPECT_EQ(QuoteIfSpace("abc"), "abc");
}

// The data-file scanner: a quoted word ends at its closing quote, an unclosed quote takes the rest of
// the line, and nothing is read twice.
TEST(SplitLine, Table) {
  // Here runs of blanks count as one separator and a closing quote ends the word at once: "a b"c d
  // gives three words. A tab inside a word does not split it, though a line of blanks and tabs
  // yields no words.
  const std::vector<std::pair<std::string, Words>> Rows = {
      {"", {}},
      {" \t ", {}},
      {"a b  c", {"a", "b", "c"}},
      {"#chan \"my topic here\" 10", {"#chan", "my topic here", "10"}},
      {"\"a b\"c d", {"a b", "c", "d"}},
      {"\"a b", {"a b"}},
      {"x \"a b", {"x", "a b"}},
      {"\"", {""}},
      {"\"\"", {""}},
      {"a \"\" b", {"a", "", "b"}},
      {"\"a b\" ", {"a b"}},
      {"\" a \"", {" a "}},
      {"a\tb c", {"a\tb", "c"}},
      {"mp3 ogg\twav ", {"mp3", "ogg\twav"}},
  };
  TMyStringList List;
  TSList S;
  for (const auto &[Line, Want] : Rows) {
    // Both functions must give the same words, one into a string list and one into a linked list.
    // The containers are reused, so each call has to clear what the previous row left.
    SplitLine(Line, List);
    EXPECT_EQ(ListWords(List), Want) << '[' << Line << ']';
    SplitParamsToSList(Line, S);
    EXPECT_EQ(SListWords(S), Want) << '[' << Line << ']';
    // The stored count is compared separately because SListWords follows the links and would not
    // notice a wrong one.
    EXPECT_EQ(S.Count, static_cast<int>(Want.size()));
  }
}

TEST(TextTests, NumericBlankAndBoolean) {
  // Empty text passes, so a caller that needs a number has to check for emptiness as well.
  for (const char *S : {"", "0", "0123456789"})
    EXPECT_TRUE(IsNumeric(S)) << S;
  for (const char *S : {"12a", "-1", " 1", "1.5"})
    EXPECT_FALSE(IsNumeric(S)) << S;

  for (const char *S : {"", "x", " \"x", "\"\""})
    EXPECT_TRUE(IsBlankText(S)) << S;
  for (const char *S : {"a ", " a "})
    EXPECT_FALSE(IsBlankText(S)) << S;

  // Each recognised word is tried with the opposite default, so falling back to the default would
  // show as a failure. Unknown words are tried with both defaults and must return whichever was
  // given.
  for (const char *S : {"1", "on", " YES ", "True", "\"yes\"", "\"1\""})
    EXPECT_TRUE(StrToBoolDef(S, false)) << S;
  for (const char *S : {"0", "off", "No", "\"false\""})
    EXPECT_FALSE(StrToBoolDef(S, true)) << S;
  for (const char *S : {"", "maybe", "\"yes", "2", "\"\""}) {
    EXPECT_TRUE(StrToBoolDef(S, true)) << S;
    EXPECT_FALSE(StrToBoolDef(S, false)) << S;
  }

  // IsBoolStr is stricter than StrToBoolDef: it trims, but refuses "ON" and quoted words that the
  // other reads as true.
  EXPECT_TRUE(IsBoolStr(" off "));
  EXPECT_TRUE(IsBoolStr("false"));
  EXPECT_FALSE(IsBoolStr("ON"));
  EXPECT_FALSE(IsBoolStr("\"yes\""));
  EXPECT_FALSE(IsBoolStr("maybe"));
}

TEST(TextTests, CaseAndTrimTouchAsciiOnly) {
  // The length is given because the text starts with a NUL. Control characters are trimmed like
  // blanks, while 0x80 and 0xA0 are kept.
  EXPECT_EQ(Trim(std::string("\0\t a b \x20\x01", 9)), "a b");
  EXPECT_EQ(Trim("\x80 x \xA0"), "\x80 x \xA0");
  EXPECT_EQ(LowerCase("AbC_[]^\xC4"), "abc_[]^\xC4");
  EXPECT_EQ(UpperCase("aBc{}~\xE4"), "ABC{}~\xE4");
}

TEST(IndexOfStr, CaseAndMissingList) {
  TMyStringList List;
  for (const char *S : {"Abc", "abc", "\xC4x"})
    List.Add(S);
  EXPECT_EQ(IndexOfStr(nullptr, "abc", true), -1);
  EXPECT_EQ(IndexOfStr(&List, "abc", false), 1);
  // Ignoring case, the first entry that matches wins, so "ABC" finds index 0 although "abc" stands
  // at 1.
  EXPECT_EQ(IndexOfStr(&List, "ABC", true), 0);
  EXPECT_EQ(IndexOfStr(&List, "ABC", false), -1);
  // The X folds but 0xE4 and 0xC4 do not, as folding stops at ASCII letters.
  EXPECT_EQ(IndexOfStr(&List, "\xE4X", true), -1);
  EXPECT_EQ(IndexOfStr(&List, "\xC4X", true), 2);
}

TEST(ReplaceAll, RestartsAndEnds) {
  struct Row {
    std::string S, Old, New, Want;
  };
  // After a replacement the search can match text that has just been joined: "aaab" becomes "aab",
  // "ab" and then "b". This would not end if the new text contained the old, so in that case each
  // original occurrence is replaced once and "aa" gives "aaaa". An empty search text changes
  // nothing.
  const std::vector<Row> Rows = {
      {"a.b.c", ".", "::", "a::b::c"},
      {"x<</b>/b>y", "</b>", "", "xy"}, // the tag around a copy of itself goes too
      {"aaab", "ab", "b", "b"},         // each replacement forms a new occurrence on its left
      {"bba", "ba", "a", "a"},
      {"aabcbcc", "abc", "", "c"},
      {"nothing here", "zz", "y", "nothing here"},
      {"abc", "", "x", "abc"},
      // A new text that holds the old one is put in once per occurrence, and the call ends.
      {"Welcome $user$!", "$user$", "$user$x", "Welcome $user$x!"},
      {"$user$ and $user$", "$user$", "x$user$x", "x$user$x and x$user$x"},
      {"aa", "a", "aa", "aaaa"},
  };
  for (const auto &R : Rows) {
    // ReplaceAll edits its argument in place, so it works on a copy and the row stays intact for
    // the failure message.
    std::string S = R.S;
    ReplaceAll(S, R.Old, R.New);
    EXPECT_EQ(S, R.Want) << '[' << R.S << "] [" << R.Old << "] -> [" << R.New << ']';
  }
}

TEST(IntToStrDots, GroupsOfThree) {
  // The sign does not count as a digit, or -100 would come out as "-.100". The lowest values
  // matter because their magnitude does not fit the same signed type, so simply negating them
  // would overflow.
  const std::vector<std::pair<int32_t, std::string>> Cases = {
      {0, "0"},
      {999, "999"},
      {1000, "1.000"},
      {1234567, "1.234.567"},
      {-100, "-100"},
      {-1000, "-1.000"},
      {-100000, "-100.000"},
      {INT32_MAX, "2.147.483.647"},
      {INT32_MIN, "-2.147.483.648"},
  };
  for (const auto &[N, Want] : Cases)
    EXPECT_EQ(IntToStrDots(N), Want) << N;
  EXPECT_EQ(Int64ToStrDots(10000000000LL), "10.000.000.000");
  EXPECT_EQ(Int64ToStrDots(INT64_MIN), "-9.223.372.036.854.775.808");
  EXPECT_EQ(MaxInt2(-3, -7), -3);
}

TEST(NickHash, LengthAndLastByte) {
  // The hash is the length modulo 256 in the high byte and the last character in the low byte,
  // folded if asked. 300 characters give 300 - 256 = 44, and 256 give 0. Nicks of equal length
  // with the same last letter therefore collide, so a match must be confirmed by comparing the
  // names.
  EXPECT_EQ(NickHash("", true), 0);
  EXPECT_EQ(NickHash("Ab", true), 2 * 256 + 'b');
  EXPECT_EQ(NickHash("AB", true), 2 * 256 + 'b');
  EXPECT_EQ(NickHash("AB", false), 2 * 256 + 'B');
  // The last byte is taken as unsigned; sign extension would turn 0xC4 into a negative number and
  // spoil the length part.
  EXPECT_EQ(NickHash("a\xC4", true), 2 * 256 + 0xC4);
  EXPECT_EQ(NickHash(std::string(299, 'x') + "Z", true), 44 * 256 + 'z');
  EXPECT_EQ(NickHash(std::string(256, 'x'), false), 'x');
}

TEST(Speeds, NamesAndParsing) {
  const char *Names[] = {"Unknown",   "14.4",  "28.8", "33.6", "56K", "ISDN-64K",
                         "ISDN-128K", "Cable", "DSL",  "T1",   "T3"};
  for (int i = 0; i <= 10; ++i) {
    EXPECT_EQ(SpeedToStr(static_cast<uint8_t>(i)), Names[i]);
    EXPECT_EQ(StrToSpeed(Names[i]), i) << Names[i];
  }
  EXPECT_EQ(SpeedToStr(11), "Unknown");
  EXPECT_EQ(SpeedToStr(255), "Unknown");

  // A number is cut to its low byte, so 300 becomes 44 and 2147483647 becomes 255, while one too
  // large for 32 bits gives 0. Other text is searched for speed words in a fixed order of
  // preference, not by position: in "t1 or t3" the later T3 wins.
  const std::vector<std::pair<std::string, int>> Cases = {
      {"", 0},         {"7", 7},         {"300", 44},      {"99999999999", 0}, {"2147483647", 255},
      {"dsl line", 8}, {"t1 or t3", 10}, {"128 cable", 7}, {"modem", 0},
  };
  for (const auto &[S, Want] : Cases)
    EXPECT_EQ(StrToSpeed(S), Want) << '[' << S << ']';
}

TEST_F(LevelNamesTest, DefaultNames) {
  EXPECT_EQ(LevelName(0), "Leech");
  EXPECT_EQ(LevelName(5), "Console");
  // A level past the last one gives an empty name instead of reading beyond the array.
  EXPECT_EQ(LevelName(6), "");

  for (const char *S : {"0", "5", "Leech", "user", "MODERATOR", "admin", "Administrator", "elite", "console"})
    EXPECT_TRUE(IsLevelStr(S)) << S;
  for (const char *S : {"", "6", "a", "boss", "admins"})
    EXPECT_FALSE(IsLevelStr(S)) << S;

  // Unknown or empty text falls back to level 1. A number is returned as it is, even 9, which is
  // no level, so IsLevelStr is the check for whether the text names a real one.
  const std::vector<std::pair<std::string, int>> Cases = {
      {"9", 9},    {"x", 1},     {"0", 0},       {"administrator", 3}, {"Elite", 4},
      {"user", 1}, {"LEECH", 0}, {"console", 5}, {"whatever", 1},      {"", 1},
  };
  for (const auto &[S, Want] : Cases)
    EXPECT_EQ(StrToLevel(S), Want) << '[' << S << ']';
}

TEST_F(LevelNamesTest, ConfiguredNames) {
  // The configured names are looked at before the fixed words, so "administrator" now means level
  // 2 and not 3.
  LevelNames[2] = "Administrator";
  LevelNames[3] = "Boss";
  EXPECT_EQ(StrToLevel("administrator"), 2);
  EXPECT_EQ(StrToLevel("boss"), 3);
  EXPECT_EQ(StrToLevel("admin"), 3); // the fixed words still apply
  EXPECT_TRUE(IsLevelStr("BOSS"));
  EXPECT_EQ(LevelName(3), "Boss");

  LevelNames[4] = "Op";
  LevelNames[0] = "Op";
  EXPECT_EQ(StrToLevel("op"), 0); // repeated names: the lowest level wins

  // Level 1 is the exception to the lowest-wins rule: its name counts only if no other level bears
  // it, so "elite" gives 4 while both have that name. After level 4 is renamed, level 1's own name
  // is found before the fixed word that would give 4.
  LevelNames[1] = "Elite";
  LevelNames[4] = "Elite";
  EXPECT_EQ(StrToLevel("elite"), 4);
  LevelNames[4] = "Top";
  EXPECT_EQ(StrToLevel("elite"), 1); // the name of level 1 is not looked up among the fixed words
  EXPECT_TRUE(IsLevelStr("elite"));
  EXPECT_TRUE(IsLevelStr("console"));
}

TEST(CompareModes, ParseAndCompare) {
  // The words are searched for inside the text, ignoring case. "least" gives way to both others
  // when two are present, and text with none of them gives 0.
  const std::vector<std::pair<std::string, int>> Cases = {
      {"", 0},           {"at least", 1},  {"EQUAL TO", 2}, {"best", 3},
      {"equalleast", 2}, {"leastbest", 3}, {"less", 0},
  };
  for (const auto &[S, Want] : Cases)
    EXPECT_EQ(ParseCompareMode(S), Want) << S;

  // The first number is the limit and the second the value tested: cmLeast wants the value at or
  // above it, cmBest at or below it. cmNone and an unknown mode such as 9 let the value pass.
  EXPECT_TRUE(CompareByMode(cmLeast, 128, 128));
  EXPECT_FALSE(CompareByMode(cmLeast, 128, 127));
  EXPECT_TRUE(CompareByMode(cmEqual, 128, 128));
  EXPECT_FALSE(CompareByMode(cmEqual, 128, 129));
  EXPECT_TRUE(CompareByMode(cmBest, 128, 128));
  EXPECT_FALSE(CompareByMode(cmBest, 128, 129));
  EXPECT_TRUE(CompareByMode(cmNone, 128, -5));
  EXPECT_TRUE(CompareByMode(9, 128, -5));
}
