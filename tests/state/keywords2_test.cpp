/*
 * Pins down the rules that turn text into keyword tokens, then the results made of such words: the
 * keywords of a file path, the include and exclude lists of a search, and the entries of a block
 * line. Most tests are tables of inputs with the expected words, compared in order. The directory
 * tests also use the globals AppDir and DirsList: AppDir must point at the temporary directory
 * before LoadDirs reads there, and FreeDirs leaves DirsList null.
 */
#include "state/keywords2.h"

#include "base/class_cmd2list.h"
#include "base/class_cmdlist.h"
#include "base/vars.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies each token's text into its own string, so the result outlives the callers' local token
// list.
std::vector<std::string> Words(const TTokenList &Tokens) {
  std::vector<std::string> W;
  for (const TToken &T : Tokens)
    W.emplace_back(T.Text());
  return W;
}

using W = std::vector<std::string>;

std::vector<std::string> Tokens(std::string_view Text, int32_t Max = 100) {
  TTokenList T;
  Tokenize(Text, T, Max);
  return Words(T);
}

std::vector<std::string> Keywords(std::string_view Path) {
  TTokenList T;
  ExtractKeywords(Path, T);
  return Words(T);
}

} // namespace

TEST(TokenizeTest, WordRule) {
  struct Case {
    const char *Text;
    W Expected;
  };
  // Some characters may stand inside a word but not open one: '#' is lost from "#ab" and kept in
  // "a#b", and the leading bytes above 127 are skipped in the last row. A repeated word keeps only
  // its first place.
  const Case Cases[] = {
      {"abc", {}}, // no separator ends the word
      {"abc ", {"abc"}},
      {"a b cd ", {"cd"}}, // single characters are dropped
      {"ABC ", {}},        // upper case starts no word
      {"xABC ", {"xABC"}}, // but belongs to one
      {"#ab a#b ", {"ab", "a#b"}},
      {"one_two-three.four/five\\six:seven ", {"one", "two", "three", "four", "five", "six", "seven"}},
      {"tab\tnew\nend\x01", {"tab", "new", "end"}},
      {"(a1)[b2]{c3} ", {"a1", "b2", "c3}"}}, // '{' is skipped, '}' belongs to the word
      {"!bang &amp @at 0day ", {"!bang", "&amp", "@at", "0day"}},
      {"abcdefghijklmnopqrst ", {"abcdefghijklmnop"}},
      {"dup dup other dup ", {"dup", "other"}},
      {"caf\xc3\xa9 \xc3\xa9t\xc3\xa9 ", {"caf\xc3\xa9", "t\xc3\xa9"}},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(Tokens(C.Text), C.Expected) << C.Text;

  // The limit is checked after each word added, so at least one is taken.
  EXPECT_EQ(Tokens("aa bb cc dd ", 2), (W{"aa", "bb"}));
  EXPECT_EQ(Tokens("aa bb ", 0), (W{"aa"}));
  // The limit and the return value count the words this call adds, not the list's size: "aa" is
  // one, "bb" is already there and costs nothing, "cc" is two, so the list ends with three.
  TTokenList T = {MakeToken("bb")};
  EXPECT_EQ(Tokenize("aa bb cc ", T, 2), 2);
  EXPECT_EQ(Words(T), (W{"bb", "aa", "cc"}));
}

// A token holds the word's first 16 bytes and zeros after them, whatever the length and whatever lies
// around the word in its text: tokens compare and hash as whole values.
TEST(TokenizeTest, TokenIsTheWordZeroPadded) {
  const std::string Text = "0123456789abcdefghijklmn";
  // Starting at 0 and at 3 puts different bytes before the word, and N runs past 16 to reach the
  // cut.
  for (size_t At : {size_t{0}, size_t{3}})
    for (size_t N = 0; At + N <= Text.size(); N++) {
      const std::string_view Word = std::string_view(Text).substr(At, N);
      const TToken T = MakeToken(Word);
      char Expected[16] = {};
      std::memcpy(Expected, Word.data(), std::min<size_t>(N, 16));
      EXPECT_EQ(std::memcmp(T.W, Expected, 16), 0) << "at " << At << ", length " << N;
      EXPECT_EQ(T.Text(), Word.substr(0, 16));
      EXPECT_EQ(T, MakeToken(std::string(Word)));
    }
}

// The indexes run without a gap in byte-independent order: '!', '&', ten digits from 2, '@', then
// letters from 13, so 'z' is 13 + 25 = 38. A character that cannot open a word gives -1.
TEST(TokenizeTest, FirstCharacterIndex) {
  EXPECT_EQ(KeywordCharIndex("!x"), 0);
  EXPECT_EQ(KeywordCharIndex("&x"), 1);
  EXPECT_EQ(KeywordCharIndex("0x"), 2);
  EXPECT_EQ(KeywordCharIndex("9x"), 11);
  EXPECT_EQ(KeywordCharIndex("@x"), 12);
  EXPECT_EQ(KeywordCharIndex("ax"), 13);
  EXPECT_EQ(KeywordCharIndex("zx"), 38);
  EXPECT_EQ(KeywordCharIndex("Ax"), -1);
  EXPECT_EQ(KeywordCharIndex(""), -1);
}

TEST(ExtractKeywordsTest, PathTable) {
  struct Case {
    const char *Path;
    W Expected;
  };
  // The extension's word comes first, then the name's, then the parent directory's, at most twelve
  // together: "mp3" and ten name words leave room for "some" alone. If the name gives no word, the
  // extension is dropped too.
  const Case Cases[] = {
      {"C:\\Music\\Rock\\The_Best-Of.mp3", {"mp3", "the", "best", "of", "rock"}},
      {"C:\\music\\rock\\song.mp3", {"mp3", "song", "rock"}},
      {"a.mp", {}},                          // fewer than 5 characters
      {"song title.mp3", {}},                // no directory: the name part is empty
      {"C:\\x\\a.mp3", {}},                  // the name gives no word
      {"dir/file.mpeg4", {"file", "mpeg4"}}, // the '.' is not among the last five characters
      {"d:\\x\\name.tar.gz", {"gz", "name", "tar"}},
      {"c:/music/song.x", {"song", "music"}},    // a one-character extension gives no word
      {"music/track.mp3.mp3", {"mp3", "track"}}, // no separator before the parent
      {"top/Parent Dir/Song.MP3", {"mp3", "song", "parent", "dir"}},
      {"/a/b/c/deep/song.ogg", {"ogg", "song", "deep"}},
      {"x:song.wav", {"wav", "song"}},
      {"music/aa bb cc dd ee ff gg hh ii jj kk ll mm.mp3",
       {"mp3", "aa", "bb", "cc", "dd", "ee", "ff", "gg", "hh", "ii", "jj", "kk"}},
      {"c:\\some dir words\\aa bb cc dd ee ff gg hh ii jj.mp3",
       {"mp3", "aa", "bb", "cc", "dd", "ee", "ff", "gg", "hh", "ii", "jj", "some"}},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(Keywords(C.Path), C.Expected) << C.Path;
}

TEST(ExtractKeywordsTest, UnindexedParentDirectories) {
  TempDir Dir;
  AppDir = Dir.Path();
  Dir.Write("dirs.tzl", "# comment\r\nMP3\r\nmy music\r\nx\r\n");
  LoadDirs();
  ASSERT_NE(DirsList, nullptr);
  // The comment line and the one-character "x" are not taken as entries.
  EXPECT_EQ(DirsList->Count, 2);
  EXPECT_EQ(Keywords("C:\\mp3\\song.mp3"), (W{"mp3", "song"}));
  EXPECT_EQ(Keywords("C:\\My Music\\song.mp3"), (W{"mp3", "song"}));
  // An entry must equal the whole directory name; "my music" does not cover "my musics".
  EXPECT_EQ(Keywords("C:\\My Musics\\song.mp3"), (W{"mp3", "song", "my", "musics"}));
  FreeDirs();
  // Without a list the parent is indexed again, but its "mp3" repeats the extension's word; "rock"
  // below shows the difference.
  EXPECT_EQ(Keywords("C:\\mp3\\song.mp3"), (W{"mp3", "song"}));
  EXPECT_EQ(Keywords("C:\\rock\\song.mp3"), (W{"mp3", "song", "rock"}));
}

TEST(DirsFileTest, LoadsLowerCaseAndSavesSortedWithHeader) {
  TempDir Dir;
  AppDir = Dir.Path();
  LoadDirs();
  ASSERT_NE(DirsList, nullptr);
  EXPECT_EQ(DirsList->Count, 0);

  // Without "dirs.tzl" the file without extension is read.
  Dir.Write("dirs", "zeta\nAlpha\n#skip\n\nmiddle \n");
  LoadDirs();
  ASSERT_EQ(DirsList->Count, 3);
  // In memory the entries keep the file's order, with "zeta" first; sorting shows only in the
  // saved file.
  EXPECT_EQ(DirsList->Text(1), "alpha");
  EXPECT_EQ(DirsList->Text(2), "middle ");
  ASSERT_TRUE(SaveDirs());
  EXPECT_EQ(Dir.Read("dirs.tzl"), "# list of common directories that aren't indexed.\r\n# \r\n"
                                  "# removing commonly used directories prevents useless\r\n"
                                  "# search results and server uses less memory\r\n# \r\n"
                                  "alpha\r\nmiddle \r\nzeta\r\n");
  FreeDirs();
  EXPECT_EQ(DirsList, nullptr);
  EXPECT_TRUE(SaveDirs());
}

TEST(ParseSearchQueryTest, IncludeAndExclude) {
  struct Case {
    const char *Include, *Exclude;
    W In, Out;
  };
  // The last mention within the include text wins, so "rock -rock" excludes and "-rock rock"
  // includes. A '-' excludes only at the start of a word: after "x" or before a blank it merely
  // separates. Words of the exclude text are taken out of the include list.
  const Case Cases[] = {
      {"-rock live ", "", {"live"}, {"rock"}},
      {"rock -rock ", "", {}, {"rock"}},
      {"-rock rock ", "", {"rock"}, {}},
      {"x-live ", "", {"live"}, {}},
      {"- live ", "", {"live"}, {}},
      {"live -acoustic ", "", {"live"}, {"acoustic"}},
      {"aa bb cc dd ee ff gg hh ii jj ", "", {"aa", "bb", "cc", "dd", "ee", "ff", "gg", "hh"}, {}},
      {"live rock ", "rock demo ", {"live"}, {"rock", "demo"}},
      {"a ", "", {}, {}},
  };
  for (const Case &C : Cases) {
    TTokenList In, Out;
    ParseSearchQuery(C.Include, C.Exclude, In, Out, 8);
    EXPECT_EQ(Words(In), C.In) << C.Include;
    EXPECT_EQ(Words(Out), C.Out) << C.Include;
  }
}

TEST(ParseBlockLineTest, MimeDigitAndWords) {
  struct Case {
    const char *Line;
    bool NeedsMime;
    int32_t Mime;
    W Words;
  };
  // A single leading digit such as 8 becomes the Mime of every word on the line, while 9 does not
  // count and "12" is a word. With NeedsMime set, a line lacking the digit adds nothing.
  const Case Cases[] = {
      {"1 some band ", false, 1, {"some", "band"}},
      {"some band ", false, 0, {"some", "band"}},
      {"some band ", true, 0, {}},
      {"8 demo ", true, 8, {"demo"}},
      {"9 demo ", false, 0, {"demo"}},
      {"12 demo ", false, 0, {"12", "demo"}},
      {"3 dup dup ", false, 3, {"dup"}},
      {"0 aa bb cc dd ee ff gg hh ii jj kk ll mm nn ",
       false,
       0,
       {"aa", "bb", "cc", "dd", "ee", "ff", "gg", "hh", "ii", "jj", "kk", "ll"}},
  };
  for (const Case &C : Cases) {
    TNapCmd2List Entry;
    const int32_t Added = ParseBlockLine(C.Line, Entry, C.NeedsMime, 12);
    EXPECT_EQ(Added, static_cast<int32_t>(C.Words.size())) << C.Line;
    W Got;
    for (int32_t I = 0; I < Entry.Count; I++) {
      Got.push_back(Entry.Get(I)->Text);
      EXPECT_EQ(Entry.Get(I)->Data, C.Mime) << C.Line;
      // Id packs the length above the last byte: "demo" gives (4 << 8) + 111 = 1135. The cast
      // keeps a byte above 127 from turning negative.
      EXPECT_EQ(Entry.Get(I)->Id,
                (Entry.Get(I)->Text.size() << 8) + static_cast<uint8_t>(Entry.Get(I)->Text.back()));
    }
    EXPECT_EQ(Got, C.Words) << C.Line;
  }
}
