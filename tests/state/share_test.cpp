/*
 * Checks how a user's shared files are held in memory: a path is split into directory and name,
 * audio details are packed into one 32-bit word, and extensions or MIME words give a file type.
 * The list tests build shares through AddPath, which ties together the directory table, the
 * keyword index and the list. They then delete, pack and clear, and check that the paths still
 * read back. List and index share the global keyword table and the Running flag, so the fixture
 * creates the table before a test and frees it afterwards. The record tests need neither, as they
 * handle single records directly.
 */
#include "state/share.h"

#include "base/class_cmdlist.h"
#include "base/quendstrings.h"
#include "base/vars.h"
#include "config/loadconfig.h"
#include "config/settings.h"
#include "state/keywords.h"
#include "state/keywords_check.h"
#include "state/share2.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// A share of List for Path, indexed under its keywords.
TShare *AddPath(TShareList &List, std::string_view Path, int32_t Category = 11) {
  // Dir and Name are views into Path, so Path must outlive them; both are used up before this
  // function returns.
  std::string_view Dir, Name;
  SplitPath(Path, Dir, Name);
  TShare *S = NewShare(Name);
  // DirIndex finds or adds the directory entry but does not count a use of it. The use is counted
  // when the share joins the list, which is why a file refused in between leaves an unused entry.
  S->DirIndex = static_cast<uint16_t>(List.DirIndex(Dir));
  S->Info = PackShareInfo(128, 44100, 200, 0, true);
  // Indexing comes before Add because giving a record keyword slots can move it to a new address,
  // and the list must hold the final pointer.
  EXPECT_TRUE(IndexShare(Path, Category, nullptr, S)) << Path;
  List.Add(S);
  return S;
}

// A list declared inside a test body is destroyed before TearDown runs, so its shares leave the
// index while the keyword table still exists and Running is still true.
class ShareListTest : public testing::Test {
protected:
  void SetUp() override {
    Running = true;
    InitKeywords();
  }
  void TearDown() override {
    FreeKeywords();
    Running = false;
  }
};

} // namespace

// A separator among the last three characters is ignored. In "abcd/xy" the slash is third from the
// end, so the whole text is the name; in "/abc" it is fourth from the end, so the path splits into
// "/" and "abc".
TEST(SharePathTest, SplitsAfterLastSeparatorOutsideLastThree) {
  struct Case {
    const char *Path, *Dir, *Name;
  };
  for (Case C : {Case{"C:\\Music\\a.mp3", "C:\\Music\\", "a.mp3"}, Case{"dir/a.b", "dir/", "a.b"},
                 Case{"abcd/xy", "", "abcd/xy"}, Case{"a/b", "", "a/b"}, Case{"/abc", "/", "abc"},
                 Case{"x/y\\zzzz", "x/y\\", "zzzz"}, Case{"noseparator.mp3", "", "noseparator.mp3"}}) {
    std::string_view Dir, Name;
    SplitPath(C.Path, Dir, Name);
    EXPECT_EQ(Dir, C.Dir) << C.Path;
    EXPECT_EQ(Name, C.Name) << C.Path;
  }
}

// Values too large for their field lose their high bits instead of being capped: bitrate 1100
// keeps 10 bits and reads 1100 - 1024 = 76, duration 20000 keeps 14 bits and reads 20000 - 16384 =
// 3616. A frequency without a code of its own, such as 48000, reads back as 16000.
TEST(ShareInfoTest, PacksEachFieldInItsBits) {
  uint32_t Bitrate, Freq, Duration, Count;
  bool Counted;
  UnpackShareInfo(PackShareInfo(1100, 48000, 20000, 5, true), Bitrate, Freq, Duration, Count, Counted);
  EXPECT_EQ(Bitrate, 76u);
  EXPECT_EQ(Freq, 16000u);
  EXPECT_EQ(Duration, 3616u);
  EXPECT_EQ(Count, 5u);
  EXPECT_TRUE(Counted);
  for (uint32_t Rate : {22050u, 24000u, 32000u, 44100u, 16000u}) {
    UnpackShareInfo(PackShareInfo(128, Rate, 1, 0, false), Bitrate, Freq, Duration, Count, Counted);
    EXPECT_EQ(Freq, Rate);
  }
  // Codes 5 to 7 are never written; they read as 16000.
  EXPECT_EQ(FreqFromCode(6), 16000u);

  // 16383 is the largest duration that fits. Changing the count and the flag afterwards must leave
  // the neighbouring bits alone.
  uint32_t Info = PackShareInfo(320, 44100, 16383, 12, true);
  SetShareKeywordCount(Info, 3);
  SetShareInfoFlag(Info, false);
  UnpackShareInfo(Info, Bitrate, Freq, Duration, Count, Counted);
  EXPECT_EQ(ShareBitrate(Info), 320u);
  EXPECT_EQ(Freq, 44100u);
  EXPECT_EQ(Duration, 16383u);
  EXPECT_EQ(ShareKeywordCount(Info), 3u);
  EXPECT_FALSE(ShareInfoFlag(Info));
}

TEST(ShareTypeTest, ExtensionsByTheListsInTheirOrder) {
  RebuildExtensionLists();
  struct Case {
    const char *Ext;
    uint8_t Type;
  };
  // One leading dot is optional and letter case is ignored, but a second dot makes the word
  // unknown.
  for (Case C : {Case{".MP3", ftMP3}, Case{"mp3", ftMP3}, Case{"x", ftNone}, Case{".x", ftNone},
                 Case{"", ftNone}, Case{".avi", ftVideo}, Case{"Wav", ftAudio}, Case{".exe", ftApp},
                 Case{"jpg", ftImage}, Case{"iso", ftCD}, Case{".txt", ftText}, Case{"..mp3", ftNone}})
    EXPECT_EQ(TypeFromExtension(C.Ext), C.Type) << C.Ext;

  // A word in two lists takes the earlier list: MP3, audio, video, application, image, CD, text.
  const std::string SavedImage = Share_ImageExtensions, SavedText = Share_TextExtensions;
  Share_ImageExtensions += " zzz";
  Share_TextExtensions += " zzz";
  Share_AppExtensions += " zzz";
  // Lookups use lists built from the setting strings, so a changed string has no effect until this
  // call.
  RebuildExtensionLists();
  EXPECT_EQ(TypeFromExtension("zzz"), ftApp);
  // Cuts off the four characters of " zzz", which restores the application list without a saved
  // copy and leaves image as the earliest list with the word.
  Share_AppExtensions.resize(Share_AppExtensions.size() - 4);
  RebuildExtensionLists();
  EXPECT_EQ(TypeFromExtension("zzz"), ftImage);
  // The settings are global, so they are put back and the lists rebuilt for the tests that follow.
  Share_ImageExtensions = SavedImage;
  Share_TextExtensions = SavedText;
  RebuildExtensionLists();
}

TEST(ShareTypeTest, MimeWordsAndCategories) {
  struct Case {
    const char *Word;
    uint8_t Type;
  };
  // Order matters where a word fits two types: "image/text" is an image, and "application/x-cd" is
  // a CD although "APPLICATION/ZIP" is an application. "audio/mp3" gives plain audio; the bare
  // word "mp3" gives MP3.
  for (Case C : {Case{"image/text", ftImage}, Case{"audio/mp3", ftAudio}, Case{"application/x-cd", ftCD},
                 Case{"APPLICATION/ZIP", ftApp}, Case{"video/avi", ftVideo}, Case{"text/plain", ftText},
                 Case{"audio/x-wav", ftAudio}, Case{"mp3", ftMP3}, Case{"foo/bar", ftNone}})
    EXPECT_EQ(TypeFromMime(C.Word), C.Type) << C.Word;

  const int32_t Expected[15] = {ftAudio, ftVideo, ftText, ftImage, ftApp, ftCD,  ftMP3, ftMP3,
                                ftMP3,   ftMP3,   ftMP3,  ftMP3,   ftMP3, ftMP3, ftMP3};
  // The 15 categories repeat once, so 0 and 15 both mean audio. Numbers outside 0 to 29 give no
  // type.
  for (int32_t C = 0; C < 30; C++)
    EXPECT_EQ(MimeNumber(C), Expected[C % 15]) << C;
  EXPECT_EQ(MimeNumber(30), ftNone);
  EXPECT_EQ(MimeNumber(-1), ftNone);

  EXPECT_EQ(FileExtension("c:\\a\\song.Mp3"), ".Mp3");
  // A dot in the directory part does not start an extension.
  EXPECT_EQ(FileExtension("dir.x/name"), "");
  EXPECT_EQ(FileExtension("name"), "");
}

TEST_F(ShareListTest, StoresDirectoryOnceAndGivesThePathBack) {
  TShareList L;
  AddPath(L, "C:\\Music\\alpha song.mp3");
  AddPath(L, "C:\\Music\\beta song.mp3");
  AddPath(L, "D:/other/gamma tune.mp3");
  ASSERT_EQ(L.Dirs->Count, 2);
  EXPECT_EQ(L.Dirs->Text(0), "C:\\Music\\");
  // Id holds the number of shares using the entry: two files under C:\Music\, one under D:/other/.
  EXPECT_EQ(L.Dirs->Id(0), 2);
  EXPECT_EQ(L.Dirs->Id(1), 1);
  EXPECT_EQ(L.Get(1)->Name(), "beta song.mp3");
  EXPECT_EQ(L.FullName(0), "C:\\Music\\alpha song.mp3");
  EXPECT_EQ(L.FullName(2), "D:/other/gamma tune.mp3");
  EXPECT_EQ(L.IndexOf("C:\\Music\\beta song.mp3"), 1);
  EXPECT_EQ(L.FindShare("C:\\Music\\nothing.mp3"), nullptr);
  EXPECT_EQ(CheckKeywordIndex({&L}), "");
}

TEST_F(ShareListTest, SameNameInTwoDirectories) {
  TShareList L;
  TShare *A = AddPath(L, "a/x song.mp3");
  TShare *B = AddPath(L, "b/x song.mp3");
  EXPECT_EQ(L.IndexOfName(A->DirIndex, "x song.mp3"), 0);
  EXPECT_EQ(L.IndexOfName(B->DirIndex, "x song.mp3"), 1);
  EXPECT_EQ(L.IndexOfName(B->DirIndex, "y song.mp3"), -1);
  // The whole path is compared: each finds its own, a path never shared nothing, whatever it has in
  // common with a shared one.
  EXPECT_EQ(L.FindShare("a/x song.mp3"), A);
  EXPECT_EQ(L.FindShare("b/x song.mp3"), B);
  EXPECT_EQ(L.IndexOf("a/x song.mp3"), 0);
  EXPECT_EQ(L.FindShare("c/x song.mp3"), nullptr);
  EXPECT_EQ(L.FindShare("ab/x song.mp3"), nullptr);
  EXPECT_EQ(L.FindShare("a/x song.mp4"), nullptr);
  EXPECT_EQ(L.FindShare("x song.mp3"), nullptr);
  // The same path twice: the one added last is found.
  TShare *Again = AddPath(L, "a/x song.mp3");
  EXPECT_EQ(L.FindShare("a/x song.mp3"), Again);
}

TEST_F(ShareListTest, UnusedDirectoryStaysUntilPacked) {
  TShareList L;
  AddPath(L, "first/one song.mp3");
  AddPath(L, "second/two song.mp3");
  AddPath(L, "third/three song.mp3");
  L.NeedsPack = false;
  // The last use of "second/" goes away, but its entry stays with a count of 0. Removing it here
  // would shift the later entries, and every share pointing at them would need a new index.
  L.Delete(L.IndexOf("second/two song.mp3"), true);
  ASSERT_EQ(L.Count, 2);
  EXPECT_EQ(L.Dirs->Count, 3);
  EXPECT_EQ(L.Dirs->Id(1), 0);
  EXPECT_EQ(L.Get(1)->DirIndex, 2);
  EXPECT_EQ(L.FullName(1), "third/three song.mp3");

  // Packing drops entry 1, so "third/" moves from 2 to 1 and its share's DirIndex must follow, or
  // FullName would give the wrong directory.
  L.PackDirs();
  EXPECT_FALSE(L.NeedsPack);
  ASSERT_EQ(L.Dirs->Count, 2);
  EXPECT_EQ(L.Get(1)->DirIndex, 1);
  EXPECT_EQ(L.FullName(1), "third/three song.mp3");
  EXPECT_EQ(L.FullName(0), "first/one song.mp3");
  EXPECT_EQ(L.DirIndex("third/"), 1);
  EXPECT_EQ(CheckKeywordIndex({&L}), "");

  // Releasing an entry that is already unused removes it at once.
  const int32_t Spare = L.DirIndex("spare/");
  EXPECT_EQ(Spare, 2);
  // The first release takes the count of "first/" from 1 to 0, the second removes the entry.
  // "third/" then moves to 0, and the share that pointed at 1 is renumbered to 0.
  L.ReleaseDir(0);
  L.ReleaseDir(0);
  EXPECT_EQ(L.Dirs->Count, 2);
  EXPECT_EQ(L.Get(0)->DirIndex, 0);
  EXPECT_EQ(L.Get(1)->DirIndex, 0);
  EXPECT_EQ(L.FullName(1), "third/three song.mp3");
  // Indexes outside the table or the list are ignored, so both shares remain.
  L.ReleaseDir(-1);
  L.ReferenceDir(-1);
  L.Delete(5, true);
  L.Delete(-1, true);
  EXPECT_EQ(L.Count, 2);
}

// A refused file leaves an unused entry; the entry marks the list for packing, and a full table packs
// such entries away before it adds one.
TEST_F(ShareListTest, UnusedEntriesNeverFillTheTable) {
  TShareList L;
  AddPath(L, "real/song one.mp3");
  L.NeedsPack = false;
  L.DirIndex("refused/");
  EXPECT_TRUE(L.NeedsPack);
  // Fills the table to its limit, indexes 0 to MaxDirIndex, with only "real/" in use.
  for (int32_t I = 0; L.Dirs->Count <= MaxDirIndex; I++)
    L.DirIndex("refused" + std::to_string(I) + "/");
  EXPECT_EQ(L.Dirs->Count, MaxDirIndex + 1);
  const int32_t Index = L.DirIndex("new/");
  // Packing leaves "real/" at 0, so the new directory gets index 1 and not one past the limit.
  EXPECT_EQ(Index, 1);
  EXPECT_EQ(L.Dirs->Count, 2);
  EXPECT_EQ(L.FullName(0), "real/song one.mp3");
}

TEST_F(ShareListTest, ClearTakesSharesOutOfTheIndex) {
  TShareList L;
  for (int I = 0; I < 60; I++)
    AddPath(L, "music/word" + std::to_string(I % 7) + " common.mp3");
  EXPECT_GT(CountKeywords(), 0);
  EXPECT_EQ(L.FindShare("music/nothing.mp3"), nullptr);
  L.Clear();
  EXPECT_EQ(L.Count, 0);
  EXPECT_EQ(L.Dirs->Count, 0);
  EXPECT_EQ(CountKeywords(), 0);
  // The list works again after a clear.
  AddPath(L, "music/again song.mp3");
  EXPECT_EQ(L.FullName(0), "music/again song.mp3");
  EXPECT_EQ(CheckKeywordIndex({&L}), "");
}

// At shutdown the lists are freed without touching the index, which is freed as a whole; the sanitizer
// reports any record left behind.
TEST_F(ShareListTest, ShutdownFreesEveryRecord) {
  // Allocated by hand so that it can be deleted while Running is false, before the index is freed.
  auto *L = new TShareList();
  for (int I = 0; I < 100; I++)
    AddPath(*L, "music/word" + std::to_string(I % 9) + " track.mp3");
  Running = false;
  delete L;
  // The keywords are still counted, which shows that the delete left the index alone. TearDown
  // calls FreeKeywords once more, so that function must accept a table already freed.
  EXPECT_GT(CountKeywords(), 0);
  FreeKeywords();
  EXPECT_EQ(KeywordTable, nullptr);
}

TEST(ShareRecordTest, GrowsOnlyWhenItHasNoRoom) {
  TShare *S = NewShare("name.mp3");
  // Needs more than 32 bits, so a size cut short while the record grows would show.
  S->Size = 5000000000;
  S->DirIndex = MaxDirIndex;
  EXPECT_EQ(S->Keywords(), nullptr);
  SetShareKeywordSlots(S, 3);
  ASSERT_NE(S->Keywords(), nullptr);
  EXPECT_EQ(ShareKeywordCount(S->Info), 3u);
  EXPECT_EQ(S->Name(), "name.mp3");
  EXPECT_EQ(S->Size, 5000000000u);
  EXPECT_EQ(S->DirIndex, MaxDirIndex);
  TShare *Before = S;
  // Two keywords fit in the room made for three, so the record must keep its address.
  SetShareKeywordSlots(S, 2);
  EXPECT_EQ(S, Before);
  FreeShareKeywords(S);
  EXPECT_EQ(S->Keywords(), nullptr);
  EXPECT_EQ(S->Name(), "name.mp3");
  DisposeShare(S);
  DisposeShare(nullptr);
}

// The longest name a frame can carry fits a record beside the most keywords; a longer one is refused.
TEST(ShareRecordTest, LongestNameBesideTheMostKeywords) {
  const std::string Long(MaxShareName, 'n');
  TShare *S = NewShare(Long, 15);
  S->DirIndex = MaxDirIndex;
  // With every bit set in the size and the largest directory index, a field overlapping the name
  // or its neighbour would change one of the values read below.
  S->Size = ~uint64_t{0};
  EXPECT_EQ(S->Name(), Long);
  EXPECT_EQ(S->DirIndex, MaxDirIndex);
  EXPECT_EQ(S->Size, ~uint64_t{0});
  DisposeShare(S);
  EXPECT_THROW(NewShare(Long + "n"), std::length_error);
}
