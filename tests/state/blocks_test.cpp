/*
 * These tests drive the block list from text to verdict. The fixture points AppDir at a temporary
 * directory, writes block.tzl there and lets LoadBlocks fill the global BlockList. A path is then
 * cut into keywords by ExtractKeywords and judged by IsBlocked for a local connection. BlockList
 * and its two option flags are shared by the whole process, so each test frees the list and
 * restores the flags when it ends.
 */
#include "state/blocks.h"

#include "base/slist.h"
#include "base/vars.h"
#include "config/loadconfig.h"
#include "config/settings.h"
#include "loop/localusers.h"
#include "state/users.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

class BlocksTest : public testing::Test {
protected:
  TempDir Dir;
  TLocalUser Conn;
  TOnlineUser User;
  // Read while the fixture object is built, before a test body can change the flags, so TearDown
  // can put them back.
  const bool SavedCheckMods = BlockList_CheckMods, SavedExtchar = BlockList_Extchar;

  void SetUp() override {
    AppDir = Dir.Path();
    RebuildExtensionLists();
    User.Level = 1;
    Conn.User = &User;
  }
  void TearDown() override {
    // User is declared after Conn and so destroyed first; without this reset Conn would hold a
    // dangling pointer.
    Conn.User = nullptr;
    FreeBlocks();
    BlockList_CheckMods = SavedCheckMods;
    BlockList_Extchar = SavedExtchar;
  }

  void Load(const std::string &Text) {
    Dir.Write("block.tzl", Text);
    LoadBlocks();
    // ASSERT_NE needs a void function and returns from Load only; the calling test goes on.
    ASSERT_NE(BlockList, nullptr);
  }
  bool Blocked(std::string_view Path) {
    TTokenList Tokens;
    ExtractKeywords(Path, Tokens);
    return IsBlocked(&Conn, Path, Tokens);
  }
};

// Compared byte for byte with what SaveBlocks writes. Adjacent literals join, so the "6 = CD" and
// "8 = types 3-7" pieces belong to one line of the file.
const char *const Header = "# ! This file will be overwritten when server will be shut down next time.\r\n"
                           "# make sure server is not working when you are editing this file.\r\n"
                           "#\r\n"
                           "# list of files to block from sharing.\r\n"
                           "# each line is consists of a numeric mime type and one or more keywords.\r\n"
                           "# case is ignored.\r\n"
                           "# mime types are:\r\n"
                           "# 0 = all  1 = MP3  2 = Other audio  3 = video  4 = images  5 = applications  6 "
                           "= CD  7 = text  8 = types "
                           "3-7 (all non audio)\r\n"
                           "#\r\n"
                           "# sample expression: 1 tarvel onquist\r\n"
                           "# see \"sample.block\" for default list of blocked files.\r\n"
                           "#\r\n";

} // namespace

TEST_F(BlocksTest, EntriesBlockByKeywordsAndType) {
  struct Case {
    const char *Line;
    const char *Path;
    bool Blocked;
  };
  // All words of an entry must occur and the type must fit: "1 some band" misses the .wav by type
  // and "some - hit.mp3" by the absent "band". An entry without a number acts as type 0.
  const Case Cases[] = {
      {"1 some band", "c:\\x\\Some Band - hit.mp3", true},
      {"1 some band", "c:\\x\\some band - hit.wav", false},
      {"1 some band", "c:\\x\\some - hit.mp3", false},
      {"1 some band", "c:\\some\\band hit.mp3", true}, // the parent directory's words count too
      {"0 some band", "c:\\x\\some band.wav", true},
      {"0 some band", "c:\\x\\some band.avi", true},
      {"some band", "c:\\x\\some band.jpg", true},
      {"2 some band", "c:\\x\\some band.wav", true},
      {"8 demo", "c:\\x\\demo.avi", true},
      {"8 demo", "c:\\x\\demo.jpg", true},
      {"8 demo", "c:\\x\\demo.exe", true},
      {"8 demo", "c:\\x\\demo.iso", true},
      {"8 demo", "c:\\x\\demo.txt", true},
      {"8 demo", "c:\\x\\demo.xyz", true},
      {"8 demo", "c:\\x\\demo.mp3", false},
      {"8 demo", "c:\\x\\demo.wav", false},
      {"3 demo", "c:\\x\\demo.avi", true},
      {"3 demo", "c:\\x\\demo.jpg", false},
      {"# 0 demo", "c:\\x\\demo.mp3", false},
  };
  for (const Case &C : Cases) {
    // Loading replaces the previous entries, so each case is decided by its own line alone.
    Load(std::string(C.Line) + "\n");
    EXPECT_EQ(Blocked(C.Path), C.Blocked) << C.Line << " / " << C.Path;
  }
}

TEST_F(BlocksTest, LoadsOnceAndSavesSortedUnderTheHeader) {
  // There is no block.tzl yet, so the entries come from "block"; the save below creates block.tzl.
  Dir.Write("block", "#comment\n1 Some Band\n1 band some\nx\n0 aa bb cc dd ee ff gg hh ii jj kk ll mm nn\n"
                     "8 demo\n5 ...\n7 x\xc3\xa9\n");
  LoadBlocks();
  ASSERT_NE(BlockList, nullptr);
  // "1 band some" equals "1 some band"; "x" and "5 ..." hold no word.
  EXPECT_EQ(BlockList->Count, 4);
  ASSERT_TRUE(SaveBlocks());
  // Of the fourteen words in the type 0 entry the first twelve are kept, up to "ll". Each word is
  // followed by a blank.
  EXPECT_EQ(Dir.Read("block.tzl"), std::string(Header) + "0 aa bb cc dd ee ff gg hh ii jj kk ll \r\n"
                                                         "1 some band \r\n7 x\xc3\xa9 \r\n8 demo \r\n");
  TSList Lines;
  BlocksToList(Lines);
  ASSERT_EQ(Lines.Count, 4);
  // The listing is not in the saved order, which would put the type 0 entry first; it starts with
  // the entry read last.
  EXPECT_EQ(Lines.First->Str, "7 x\xc3\xa9 ");

  // A second load replaces the list; a missing file leaves it empty.
  LoadBlocks();
  EXPECT_EQ(BlockList->Count, 4);
  std::remove(Dir.File("block.tzl").c_str());
  // Both files have to go, since "block" alone is enough to fill the list.
  std::remove(Dir.File("block").c_str());
  LoadBlocks();
  ASSERT_NE(BlockList, nullptr);
  EXPECT_EQ(BlockList->Count, 0);
}

TEST_F(BlocksTest, AddAndRemoveNeedEqualEntries) {
  Load("");
  EXPECT_EQ(AddBlockLine("1 Some Band", true), 1);
  EXPECT_EQ(AddBlockLine("1 band some", true), 0);
  // With true as second argument a line without a type is refused with -1; with false it is added
  // as type 0.
  EXPECT_EQ(AddBlockLine("some band", true), -1);
  EXPECT_EQ(AddBlockLine("some band", false), 1);
  EXPECT_EQ(AddBlockLine("1 some", false), 1);
  EXPECT_EQ(BlockList->Count, 3);
  // Removing has no default type: this gives -1 although "0 some band" is in the list.
  EXPECT_EQ(RemoveBlockLine("some band"), -1);
  EXPECT_EQ(RemoveBlockLine("2 some"), 0);
  EXPECT_EQ(RemoveBlockLine("1 some"), 1);
  EXPECT_EQ(BlockList->Count, 2);
  EXPECT_EQ(RemoveBlockLine("1 some band"), 1);
  ASSERT_EQ(BlockList->Count, 1);
  EXPECT_EQ(static_cast<TBlockEntry *>(BlockList->List[0])->Line(), "0 some band ");
}

TEST_F(BlocksTest, ModeratorsAreTestedOnlyWithCheckMods) {
  Load("0 some band\n");
  const char *Path = "c:\\x\\some band.mp3";
  BlockList_CheckMods = false;
  User.Level = 1;
  EXPECT_TRUE(Blocked(Path));
  // With the check off, level 1 is still tested but level 2 is exempt.
  User.Level = 2;
  EXPECT_FALSE(Blocked(Path));
  BlockList_CheckMods = true;
  EXPECT_TRUE(Blocked(Path));
  User.Level = 4;
  EXPECT_TRUE(Blocked(Path));
}

// Multi-byte characters are judged by the bytes, the same under any locale.
TEST_F(BlocksTest, ExtendedCharactersBlockEveryOwner) {
  // With no entries loaded, only the extended character test can block here.
  Load("");
  BlockList_CheckMods = false;
  User.Level = 3;
  BlockList_Extchar = true;
  EXPECT_TRUE(Blocked("c:\\musique\\caf\xc3\xa9 song.mp3"));
  EXPECT_TRUE(Blocked("c:\\musique\\caf\xe9 song.mp3"));
  EXPECT_FALSE(Blocked("c:\\musique\\cafe song.mp3"));
  BlockList_Extchar = false;
  EXPECT_FALSE(Blocked("c:\\musique\\caf\xc3\xa9 song.mp3"));
}
