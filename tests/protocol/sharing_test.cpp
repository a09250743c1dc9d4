#include "protocol/sharing.h"

#include "base/class_cmdlist.h"
#include "base/slist.h"
#include "link/tasks.h"
#include "share_fixture.h"
#include "state/blocks.h"
#include "state/friends.h"
#include "state/keywords.h"
#include "state/share2.h"

namespace {

const std::string Zeros = "00000000000000000000000000000000";

class SharingTest : public ShareFixture {
protected:
  // The keywords, category and audio figures of share Index of Nick.
  struct Stored {
    std::string FullName;
    std::vector<std::string> Keywords;
    int Category = -1;
    uint64_t Size = 0;
    uint32_t Bitrate = 0, Freq = 0, Duration = 0;
    bool Counted = false;
  };
  Stored StoredShare(const std::string &Nick, int Index) {
    return Server.Locked([&] {
      const TShareList *List = db_online->FindUser(Nick)->Local->Shares;
      const TShare *S = List->Get(Index);
      Stored R;
      R.FullName = List->FullName(Index);
      uint32_t N;
      UnpackShareInfo(S->Info, R.Bitrate, R.Freq, R.Duration, N, R.Counted);
      R.Size = S->Size;
      for (uint32_t I = 0; I < N; I++)
        R.Keywords.emplace_back(PairKeyword(S->Keywords()[I])->text.Text());
      R.Category = N ? PairKeyword(S->Keywords()[0])->category : -1;
      return R;
    });
  }
  std::vector<std::string> Dirs(const std::string &Nick) {
    return Server.Locked([&] {
      std::vector<std::string> D;
      const TShareList *List = db_online->FindUser(Nick)->Local->Shares;
      for (int32_t I = 0; List && I < List->Dirs->Count; I++)
        D.push_back(List->Dirs->Text(I) + "=" + std::to_string(List->Dirs->Get(I)->id));
      return D;
    });
  }
};

using Words = std::vector<std::string>;

} // namespace

// A file becomes one share with its directory stored apart, its keywords and figures, counted in the
// sharer's and the server's totals; unsharing it brings every total back exactly.
TEST_F(SharingTest, ShareAndUnshareOneFile) {
  Start();
  NapClient Alice = LoggedIn("alice");
  const Figures Empty = FiguresOf("alice");
  ASSERT_TRUE(Alice.Send(100, File100("C:\\Music\\Rock\\The_Best-Of.mp3", 3000000, 128, 44100, 240)));
  EXPECT_TRUE(Notices(Sync(Alice)).empty());
  Stored S = StoredShare("alice", 0);
  EXPECT_EQ(S.FullName, "C:\\Music\\Rock\\The_Best-Of.mp3");
  EXPECT_EQ(S.Keywords, (Words{"mp3", "the", "best", "of", "rock"}));
  EXPECT_EQ(S.Category, 11);
  EXPECT_EQ(S.Size, 3000000u);
  EXPECT_EQ(S.Bitrate, 128u);
  EXPECT_EQ(S.Freq, 44100u);
  EXPECT_EQ(S.Duration, 240u);
  EXPECT_TRUE(S.Counted);
  EXPECT_EQ(Dirs("alice"), (Words{"C:\\Music\\Rock\\=1"}));
  Figures F = FiguresOf("alice");
  EXPECT_EQ(F.LocalFiles, 1);
  EXPECT_EQ(F.NetworkFiles, 1);
  EXPECT_EQ(F.LocalBytes, 3000000);
  EXPECT_EQ(F.NetworkBytes, 3000000);
  EXPECT_EQ(F.SharedFiles, 1);
  EXPECT_EQ(F.MP3, 1);
  EXPECT_EQ(F.SharedBytes, 3000000);
  Server.Locked([] {
    EXPECT_NE(db_online->FindUser("alice")->Local->Options & optInfoChanged, 0);
    EXPECT_EQ(MaxLocalFiles, 1);
    EXPECT_EQ(MaxNetworkBytes, 3000000);
  });

  // The size is kept whole, past 32 bits.
  ASSERT_TRUE(Alice.Send(100, File100("C:\\Music\\Big\\huge_song.mp3", 5000000000, 0, 44100, 100)));
  Sync(Alice);
  S = StoredShare("alice", 1);
  EXPECT_EQ(S.Size, 5000000000u);
  EXPECT_EQ(S.Bitrate, 24u) << "bitrate 0 stores the defaults";
  EXPECT_EQ(S.Freq, 16000u);
  EXPECT_EQ(S.Duration, 600u);
  EXPECT_EQ(S.Category, 14);
  EXPECT_EQ(FiguresOf("alice").LocalBytes, 3000000 + 5000000000);

  ASSERT_TRUE(Alice.Send(102, "\"C:\\Music\\Big\\huge_song.mp3\""));
  ASSERT_TRUE(Alice.Send(102, "C:\\Music\\Rock\\The_Best-Of.mp3"));
  Sync(Alice);
  EXPECT_EQ(FiguresOf("alice"), Empty);
  Server.Locked([] {
    EXPECT_EQ(FindKeyword(11, MakeToken("best")), nullptr);
    EXPECT_TRUE(db_online->FindUser("alice")->Local->Shares->NeedsPack);
  });
}

// A firewalled sharer's files go to categories 15 to 29.
TEST_F(SharingTest, FirewalledSharerCategories) {
  Start();
  NapClient Bob = LoggedIn("bob", 0);
  ASSERT_TRUE(Bob.Send(100, File100("C:\\Music\\some_song.mp3", 3000000, 128)));
  ASSERT_TRUE(Bob.Send(100, File100("C:\\Music\\other_song.mp3", 3000000, 96)));
  Sync(Bob);
  EXPECT_EQ(StoredShare("bob", 0).Category, 26);
  EXPECT_EQ(StoredShare("bob", 1).Category, 29);
}

// Each refusal drops the file and, with [Share] Inform on, says why; with Inform off only a short
// message is answered.
TEST_F(SharingTest, RefusalNotices) {
  Start([] { Share_Inform = true; });
  NapClient Alice = LoggedIn("alice");
  const Figures Empty = FiguresOf("alice");
  struct Case {
    const char *Name;
    uint16_t Id;
    std::string Text;
    std::string Notice;
    std::function<void()> Setup;
  };
  const std::string Song = "C:\\Music\\song_title.mp3";
  const Case Cases[] = {
      {"five words",
       100,
       "\"" + Song + "\" " + Zeros + " 3000000 128 44100",
       "wrong number of arguments",
       {}},
      {"short name", 100, File100("a_b.mp3"), "a_b.mp3: the file name is too short", {}},
      {"no type",
       100,
       File100("C:\\Music\\song_title.xyz"),
       "C:\\Music\\song_title.xyz: unknown file type or invalid file",
       {}},
      {"too short", 100, File100(Song, 3000000, 128, 44100, 5), Song + ": the file is too short", {}},
      {"type limit", 100, File100(Song), Song + ": limit of 0 files reached", [] { Share_MaxMP3 = 0; }},
      {"share limit", 100, File100(Song), Song + ": limit of 1 files reached",
       [] { db_online->FindUser("alice")->SharedFiles = 1, Share_MaxShare = 1; }},
      {"server limit", 100, File100(Song), Song + ": the server's file limit is reached",
       [] { Share_ServerFilesLimit = 1, LocalFiles = 1; }},
      {"too small", 100, File100(Song, 1000), Song + ": the file is too small", {}},
      {"too large", 100, File100(Song, 5000000000), Song + ": the file is too large",
       [] { Share_MaxSizeMP3 = 4000000000; }},
      {"bitrate off", 100, File100(Song, 3000000, 320), "Files with a bitrate of 320 kbit/s are not accepted",
       [] { Share_Share320 = false; }},
      {"fake extension", 100, File100("C:\\Movies\\song.AVI.exe"), "extension .AVI.exe not allowed", {}},
      {"incomplete", 100, File100("C:\\In\\__INCOMPLETE___song.mp3"), "incomplete files not allowed", {}},
      {"10300 mp3",
       10300,
       "\"C:\\Music\\song.mp3\" 3000000 x mp3",
       "MP3 files must be shared with the MP3 share command",
       {}},
      {"10300 short", 10300, "C:\\Docs\\a.txt 3000", "wrong number of arguments", {}},
      {"10300 small",
       10300,
       "C:\\Movie\\clip.avi 1000 x video/avi",
       "C:\\Movie\\clip.avi: the file is too small",
       {}},
  };
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.Name);
    Server.Locked([&] {
      if (K.Setup)
        K.Setup();
    });
    ASSERT_TRUE(Alice.Send(K.Id, K.Text));
    EXPECT_EQ(Notices(Sync(Alice)), Words{K.Notice});
    Server.Locked([] {
      db_online->FindUser("alice")->SharedFiles = 0;
      Share_MaxMP3 = Share_MaxShare = 10000;
      Share_ServerFilesLimit = LocalFiles = 0;
      Share_MaxSizeMP3 = 10737418240;
      Share_Share320 = true;
    });
    EXPECT_EQ(FiguresOf("alice"), Empty);
  }
  // Without Inform a refusal is silent; the wrong number of words is still answered.
  Server.Locked([] { Share_Inform = false; });
  ASSERT_TRUE(Alice.Send(100, File100("C:\\a.mp3")));
  ASSERT_TRUE(Alice.Send(100, "C:\\Music\\x.mp3 1 2"));
  EXPECT_EQ(Notices(Sync(Alice)), Words{"wrong number of arguments"});
  EXPECT_EQ(FiguresOf("alice"), Empty);
}

// [BlockList] DisableFakeExt turns the double-extension check off: the file is an application.
TEST_F(SharingTest, FakeExtensionCheckCanBeDisabled) {
  Start([] { BlockList_DisableFakeExt = true; });
  NapClient Alice = LoggedIn("alice");
  ASSERT_TRUE(Alice.Send(100, File100("C:\\Movies\\song.avi.exe")));
  Sync(Alice);
  EXPECT_EQ(FiguresOf("alice").App, 1);
  EXPECT_EQ(StoredShare("alice", 0).Category, 4);
}

// With CheckDup a second announcement of the same directory and name is refused; without it both stay.
TEST_F(SharingTest, Duplicates) {
  Start([] { Share_Inform = true; });
  NapClient Alice = LoggedIn("alice");
  const std::string Song = "C:\\Music\\song_title.mp3";
  ASSERT_TRUE(Alice.Send(100, File100(Song)));
  ASSERT_TRUE(Alice.Send(100, File100(Song)));
  EXPECT_EQ(Notices(Sync(Alice)), Words{Song + ": unknown file type or invalid file"});
  EXPECT_EQ(FiguresOf("alice").Shares, 1);
  Server.Locked([] { Share_CheckDup = false; });
  ASSERT_TRUE(Alice.Send(100, File100(Song)));
  EXPECT_TRUE(Notices(Sync(Alice)).empty());
  EXPECT_EQ(FiguresOf("alice").Shares, 2);
  EXPECT_EQ(FiguresOf("alice").SharedFiles, 2);
  EXPECT_EQ(Dirs("alice"), (Words{"C:\\Music\\=2"}));
}

// 870: one directory for groups of six words; words left over are ignored; reaching MaxShare ends the
// message without a notice.
TEST_F(SharingTest, AddDirectory) {
  Start([] { Share_Inform = true; });
  NapClient Alice = LoggedIn("alice");
  const std::string Group = " 00000000000000000000000000000000 3000000 128 44100 240";
  ASSERT_TRUE(
      Alice.Send(870, "\"C:\\My Music\\\" first_song.mp3" + Group + " second_song.mp3" + Group + " extra"));
  EXPECT_TRUE(Notices(Sync(Alice)).empty());
  EXPECT_EQ(StoredShare("alice", 0).FullName, "C:\\My Music\\first_song.mp3");
  EXPECT_EQ(StoredShare("alice", 1).FullName, "C:\\My Music\\second_song.mp3");
  EXPECT_EQ(StoredShare("alice", 1).Keywords, (Words{"mp3", "second", "song", "my", "music"}));
  EXPECT_EQ(FiguresOf("alice").SharedFiles, 2);

  Server.Locked([] { Share_MaxShare = 3; });
  ASSERT_TRUE(Alice.Send(870, "C:\\Other\\ third_song.mp3" + Group + " fourth_song.mp3" + Group));
  EXPECT_TRUE(Notices(Sync(Alice)).empty()) << "reaching MaxShare ends the message silently";
  EXPECT_EQ(FiguresOf("alice").SharedFiles, 3);
  ASSERT_TRUE(Alice.Send(100, File100("C:\\Other\\fifth_song.mp3")));
  EXPECT_EQ(Notices(Sync(Alice)), Words{"C:\\Other\\fifth_song.mp3: limit of 3 files reached"});
}

// 10300 takes the type from the MIME word and skips MaxShare; an unknown type is dropped silently.
TEST_F(SharingTest, GenericFiles) {
  Start([] {
    Share_Inform = true;
    Share_MaxShare = 1;
  });
  NapClient Alice = LoggedIn("alice");
  ASSERT_TRUE(Alice.Send(10300, "\"C:\\Sounds\\bird_song.mp3\" 50000 x audio/mp3"));
  ASSERT_TRUE(Alice.Send(10300, "\"C:\\Setup\\install_me.exe\" 50000 x application/x-msdownload"));
  ASSERT_TRUE(Alice.Send(10300, "\"C:\\Pics\\holiday_photo.jpg\" 50000 x image/text extra words"));
  ASSERT_TRUE(Alice.Send(10300, "\"C:\\Misc\\something.dat\" 50000 x foo/bar"));
  EXPECT_TRUE(Notices(Sync(Alice)).empty());
  const Figures F = FiguresOf("alice");
  EXPECT_EQ(F.Shares, 3);
  EXPECT_EQ(F.SharedFiles, 3);
  EXPECT_EQ(F.Audio, 1);
  EXPECT_EQ(F.App, 1);
  EXPECT_EQ(F.Image, 1);
  EXPECT_EQ(StoredShare("alice", 0).Category, 0);
  EXPECT_EQ(StoredShare("alice", 1).Category, 4);
  EXPECT_EQ(StoredShare("alice", 2).Category, 3);
  const Stored S = StoredShare("alice", 0);
  EXPECT_EQ(S.Bitrate, 24u);
  EXPECT_EQ(S.Freq, 16000u);
  EXPECT_EQ(S.Duration, 600u);
}

// 102 of a path not shared changes nothing; 110 withdraws everything and a second 110 does nothing.
TEST_F(SharingTest, UnshareEverything) {
  Start();
  NapClient Alice = LoggedIn("alice");
  NapClient Bob = LoggedIn("bob");
  const Figures AliceEmpty = FiguresOf("alice");
  ASSERT_TRUE(Bob.Send(100, File100("C:\\Bob\\bobs_song.mp3", 4000000)));
  Sync(Bob);
  const Figures BobOnly = FiguresOf("alice");
  ASSERT_TRUE(Alice.Send(100, File100("C:\\Music\\song_one.mp3", 3000000)));
  ASSERT_TRUE(Alice.Send(10300, "C:\\Docs\\notes_file.txt 1234 x text/plain"));
  ASSERT_TRUE(Alice.Send(102, "C:\\Music\\not_shared.mp3"));
  Sync(Alice);
  Figures F = FiguresOf("alice");
  EXPECT_EQ(F.Shares, 2);
  EXPECT_EQ(F.LocalFiles, 3);
  EXPECT_EQ(F.LocalBytes, 4000000 + 3000000 + 1234);
  ASSERT_TRUE(Alice.Send(110, ""));
  Sync(Alice);
  F = FiguresOf("alice");
  EXPECT_EQ(F, BobOnly);
  EXPECT_NE(F, AliceEmpty);
  ASSERT_TRUE(Alice.Send(110, ""));
  Sync(Alice);
  EXPECT_EQ(FiguresOf("alice"), BobOnly);
  Server.Locked([] { EXPECT_EQ(FindKeyword(2, MakeToken("notes")), nullptr); });
  Bob.Close();
  ASSERT_TRUE(Server.WaitUntil([] { return LocalFiles == 0 && LocalBytes == 0; }));
}

// The 16-bit counters stop at 65535: the next file is refused with the limit notice, even through
// 10300, which skips MaxShare; withdrawing everything leaves every total at 0.
TEST_F(SharingTest, CountersNeverWrap) {
  Start([] {
    Share_Inform = true;
    Share_MaxShare = 0;
    Share_MaxMP3 = Share_MaxText = 100000;
    Share_CheckDup = false;
  });
  NapClient Alice = LoggedIn("alice");
  const std::string Group = " x 1048576 128 44100 240";
  int Sent = 0;
  while (Sent < 65535) {
    std::string Text = "C:\\Many\\";
    for (int I = 0; I < 200 && Sent < 65535; I++, Sent++)
      Text += " many_song.mp3" + Group;
    ASSERT_TRUE(Alice.Send(870, Text));
  }
  EXPECT_TRUE(Notices(Sync(Alice, 60000)).empty());
  EXPECT_EQ(FiguresOf("alice").SharedFiles, 65535);
  ASSERT_TRUE(Alice.Send(10300, "C:\\Docs\\notes_file.txt 1234 x text/plain"));
  ASSERT_TRUE(Alice.Send(100, File100("C:\\Many\\last_song.mp3", 1048576)));
  EXPECT_EQ(Notices(Sync(Alice)), (Words{"C:\\Docs\\notes_file.txt: limit of 65535 files reached",
                                         "C:\\Many\\last_song.mp3: limit of 65535 files reached"}));
  Figures F = FiguresOf("alice");
  EXPECT_EQ(F.SharedFiles, 65535);
  EXPECT_EQ(F.Shares, 65535);
  EXPECT_EQ(F.LocalFiles, 65535);
  EXPECT_EQ(F.LocalBytes, int64_t{65535} * 1048576);
  EXPECT_EQ(F.Text, 0);
  ASSERT_TRUE(Alice.Send(110, ""));
  Sync(Alice);
  F = FiguresOf("alice");
  EXPECT_EQ(F.LocalFiles, 0);
  EXPECT_EQ(F.NetworkFiles, 0);
  EXPECT_EQ(F.LocalBytes, 0);
  EXPECT_EQ(F.NetworkBytes, 0);
  EXPECT_EQ(F.SharedFiles, 0);
  EXPECT_EQ(F.MP3, 0);
}

// With no size limit for MP3 files, what one user shares never makes another's file too large. Alice
// shares 2^62, 2^61, ... 1 bytes (those under the minimum size, and a negative size, refused as too
// small) and two files of 2^63 - 1 bytes, past what 64 bits hold; Bob's 5 MB file is still accepted.
// Every total is the exact sum, its peak too; what the clients, the report port and the statistics file
// show is never negative, a 64-bit field of bytes held at its largest value. Taking the files back by
// 102, by leaving and by 110 gives every total back exactly.
TEST_F(SharingTest, OneSharersBytesNeverMakeAnothersFileTooLarge) {
  const uint16_t ReportPort = FreeLoopbackPort();
  Start([ReportPort] {
    Share_Inform = true;
    Share_MaxSizeMP3 = 0;
    OldReport_Enabled = true;
    OldReport_Port = ReportPort;
  });
  NapClient Alice = LoggedIn("alice");
  NapClient Bob = LoggedIn("bob");
  const Figures Empty = FiguresOf("bob");
  auto Half = [](int Bit) { return "C:\\Halves\\half_" + std::to_string(Bit) + ".mp3"; };
  const std::string Huge1 = "C:\\Huge\\first_song.mp3", Huge2 = "C:\\Huge\\second_song.mp3";
  TByteTotal AliceBytes = 0;
  int64_t AliceFiles = 0;
  Words TooSmall;
  for (int Bit = 62; Bit >= 0; Bit--) {
    const int64_t Size = int64_t{1} << Bit;
    ASSERT_TRUE(Alice.Send(100, File100(Half(Bit), Size)));
    if (Size >= 1048576) {
      AliceBytes += Size;
      AliceFiles++;
    } else {
      TooSmall.push_back(Half(Bit) + ": the file is too small");
    }
  }
  ASSERT_TRUE(Alice.Send(100, File100(Huge1, INT64_MAX)));
  ASSERT_TRUE(Alice.Send(100, File100(Huge2, INT64_MAX)));
  ASSERT_TRUE(Alice.Send(100, File100("C:\\Huge\\third_song.mp3", -5)));
  TooSmall.push_back("C:\\Huge\\third_song.mp3: the file is too small");
  EXPECT_EQ(Notices(Sync(Alice)), TooSmall);
  AliceBytes += 2 * TByteTotal{INT64_MAX};
  AliceFiles += 2;
  ASSERT_GT(AliceBytes, TByteTotal{UINT64_MAX}) << "alice's own total is past 64 bits";

  ASSERT_TRUE(Bob.Send(100, File100("C:\\Bob\\five_mb_song.mp3", 5000000)));
  ASSERT_TRUE(Bob.Send(214, ""));
  const std::vector<NapFrame> BobGot = Bob.FramesUntil(214);
  ASSERT_FALSE(BobGot.empty());
  EXPECT_TRUE(Notices(BobGot).empty()) << ShowFrames(BobGot);
  const TByteTotal Total = AliceBytes + 5000000;
  const int64_t Files = AliceFiles + 1;
  const auto Gigabytes = [](TByteTotal Bytes) { return std::to_string(static_cast<int64_t>(Bytes / 1073741824)); };
  // Three users: alice, bob and the console.
  EXPECT_EQ(BobGot.back().Text, "3 " + std::to_string(Files) + " " + Gigabytes(Total));
  Figures F = FiguresOf("alice");
  EXPECT_EQ(F.SharedBytes, AliceBytes);
  EXPECT_EQ(F.LocalBytes, Total);
  EXPECT_EQ(F.NetworkBytes, Total);
  EXPECT_EQ(F.LocalFiles, Files);
  EXPECT_EQ(FiguresOf("bob").SharedBytes, 5000000);
  Server.Locked([&] {
    EXPECT_EQ(MaxLocalBytes, Total);
    EXPECT_EQ(MaxNetworkBytes, Total);
  });

  // Alice's own whois ends with her blocked files and whole gigabytes (and brings her a 214); the
  // report port's bytes and those of the statistics file are 64-bit fields.
  ASSERT_TRUE(Alice.Send(603, "alice"));
  const std::optional<std::string> Whois = Alice.Expect(604, 5000);
  ASSERT_TRUE(Whois);
  EXPECT_TRUE(Whois->ends_with(" 0 " + Gigabytes(AliceBytes))) << *Whois;
  ASSERT_TRUE(Alice.Expect(214, 5000));
  NapClient Report;
  ASSERT_TRUE(Report.Connect(ReportPort));
  const std::string Old = "3 " + std::to_string(Files) + " 0.00 9223372036854775807 0";
  EXPECT_EQ(Report.ReadRaw(5000, Old), Old);
  const std::string Stats = Server.Locked([] { return ServerStatsLine(); });
  EXPECT_NE(Stats.find(",3," + std::to_string(Files) + ",9223372036854775807,3," + std::to_string(Files) +
                       ",9223372036854775807,"),
            std::string::npos)
      << Stats;

  ASSERT_TRUE(Alice.Send(102, Huge1));
  ASSERT_TRUE(Alice.Send(102, Huge2));
  Sync(Alice);
  F = FiguresOf("alice");
  EXPECT_EQ(F.SharedBytes, AliceBytes - 2 * TByteTotal{INT64_MAX});
  EXPECT_EQ(F.NetworkBytes, Total - 2 * TByteTotal{INT64_MAX});
  EXPECT_EQ(F.LocalFiles, Files - 2);
  Alice.Close();
  ASSERT_TRUE(Server.WaitUntil([] { return LocalUsers == 2; }));
  F = FiguresOf("bob");
  EXPECT_EQ(F.LocalBytes, 5000000);
  EXPECT_EQ(F.NetworkBytes, 5000000);
  EXPECT_EQ(F.LocalFiles, 1);
  ASSERT_TRUE(Bob.Send(110, ""));
  Sync(Bob);
  EXPECT_EQ(FiguresOf("bob"), Empty);
}

// A blocked file let through the block list is indexed but not counted; 102 and 110 withdraw it even
// though the sharer's counted files are 0, and its own counter is 16 bits that never wrap.
TEST_F(SharingTest, BlockedFilesLetThrough) {
  Start([] {
    Share_Inform = true;
    BlockList_AllowShare = true;
    AddBlockLine("1 forbidden tune", true);
  });
  NapClient Alice = LoggedIn("alice");
  const Figures Empty = FiguresOf("alice");
  ASSERT_TRUE(Alice.Send(100, File100("C:\\Music\\forbidden_tune.mp3")));
  Sync(Alice);
  Figures F = FiguresOf("alice");
  EXPECT_EQ(F.Shares, 1);
  EXPECT_EQ(F.Blocked, 1);
  EXPECT_EQ(F.SharedFiles, 0);
  EXPECT_EQ(F.LocalFiles, 0);
  EXPECT_FALSE(StoredShare("alice", 0).Counted);
  ASSERT_TRUE(Alice.Send(102, "C:\\Music\\forbidden_tune.mp3"));
  Sync(Alice);
  EXPECT_EQ(FiguresOf("alice"), Empty);
  Server.Locked([] { EXPECT_EQ(FindKeyword(11, MakeToken("forbidden")), nullptr); });

  ASSERT_TRUE(Alice.Send(100, File100("C:\\Music\\forbidden_tune.mp3")));
  ASSERT_TRUE(Alice.Send(110, ""));
  Sync(Alice);
  EXPECT_EQ(FiguresOf("alice"), Empty);

  Server.Locked([] { db_online->FindUser("alice")->Local->SharedBlocked = 65535; });
  ASSERT_TRUE(Alice.Send(100, File100("C:\\Music\\forbidden_tune.mp3")));
  ASSERT_TRUE(Alice.Send(100, File100("C:\\Music\\allowed_tune.mp3")));
  EXPECT_EQ(Notices(Sync(Alice)), Words{"C:\\Music\\forbidden_tune.mp3: limit of 65535 files reached"});
  EXPECT_EQ(FiguresOf("alice").Shares, 1);
  EXPECT_EQ(FiguresOf("alice").SharedFiles, 1);
  Server.Locked([] { EXPECT_EQ(FindKeyword(11, MakeToken("forbidden")), nullptr); });
}

// Unused directory entries, left by a withdrawn file or by a refused one, go in the 60-second task
// whatever the disguised-client switch says; the other shares keep their paths.
TEST_F(SharingTest, DirectoriesPackedEverySixtySeconds) {
  Start([] { BlockedClients[23] = false; });
  NapClient Alice = LoggedIn("alice");
  ASSERT_TRUE(Alice.Send(100, File100("C:\\First\\song_one.mp3")));
  ASSERT_TRUE(Alice.Send(100, File100("C:\\Second\\__.mp3"))); // no keyword: dropped
  ASSERT_TRUE(Alice.Send(100, File100("C:\\Third\\song_three.mp3")));
  ASSERT_TRUE(Alice.Send(102, "C:\\First\\song_one.mp3"));
  Sync(Alice);
  EXPECT_EQ(Dirs("alice"), (Words{"C:\\First\\=0", "C:\\Second\\=0", "C:\\Third\\=1"}));
  Server.AdvanceTick(60000);
  ASSERT_TRUE(Server.WaitUntil([] { return !db_online->FindUser("alice")->Local->Shares->NeedsPack; }));
  EXPECT_EQ(Dirs("alice"), (Words{"C:\\Third\\=1"}));
  EXPECT_EQ(StoredShare("alice", 0).FullName, "C:\\Third\\song_three.mp3");
}

// Refused files in ever new directories never use up the 32768 directory entries.
TEST_F(SharingTest, RefusedFilesDoNotExhaustDirectories) {
  Start([] { Share_Inform = true; });
  NapClient Alice = LoggedIn("alice");
  std::string Batch;
  for (int I = 0; I < 33000; I++)
    Batch += NapClient::Frame(10300, "C:\\D" + std::to_string(I) + "\\__.txt 1000 x text/plain");
  ASSERT_TRUE(Alice.SendRaw(Batch, 0, 0, 30000));
  ASSERT_TRUE(Alice.Send(100, File100("C:\\Last\\real_song.mp3")));
  EXPECT_TRUE(Notices(Sync(Alice, 60000)).empty());
  EXPECT_EQ(FiguresOf("alice").Shares, 1);
  EXPECT_EQ(StoredShare("alice", 0).FullName, "C:\\Last\\real_song.mp3");
  EXPECT_LE(Server.Locked([] { return db_online->FindUser("alice")->Local->Shares->Dirs->Count; }), 32768);
}

// The sharer whose counted files reach AutoFriendAddMin becomes a server friend, once.
TEST_F(SharingTest, AutomaticServerFriend) {
  Start([] {
    Share_AutoFriendAdd = true;
    Share_AutoFriendAddMin = 2;
  });
  NapClient Alice = LoggedIn("Alice");
  for (const char *Name : {"song_one", "song_two", "song_three"})
    ASSERT_TRUE(Alice.Send(100, File100(std::string("C:\\Music\\") + Name + ".mp3")));
  Sync(Alice);
  Server.Locked([] {
    EXPECT_TRUE(IsServerFriend("alice"));
    EXPECT_EQ(Friends2.Count, 1);
  });
  ASSERT_TRUE(Alice.Send(102, "C:\\Music\\song_three.mp3"));
  ASSERT_TRUE(Alice.Send(100, File100("C:\\Music\\song_four.mp3")));
  Sync(Alice);
  EXPECT_EQ(Server.Locked([] { return Friends2.Count; }), 1);
}

// The 30-second task disconnects users who share too little once they have been connected for
// MinShareDelay; friends are exempt, moderators are not examined.
TEST_F(SharingTest, MinimumShareCheck) {
  Start([] {
    Share_MinShare = 2;
    Share_MinShareDelay = 60000;
    RegisterUser("mod", 2);
  });
  NapClient Alice = LoggedIn("alice");
  NapClient Friend = LoggedIn("buddy");
  NapClient Mod = LoggedIn("mod");
  NapClient Rich = LoggedIn("rich");
  Server.Locked([] { AddFriendNick(Friends, "Buddy"); });
  ASSERT_TRUE(Alice.Send(100, File100("C:\\Music\\song_one.mp3")));
  Sync(Alice);
  for (const char *Name : {"song_one", "song_two"})
    ASSERT_TRUE(Rich.Send(100, File100(std::string("C:\\Music\\") + Name + ".mp3")));
  Sync(Rich);
  Server.AdvanceTick(30000);
  Server.WaitPasses(3);
  EXPECT_EQ(Alice.BeforeFence(), "") << "too early";
  Server.AdvanceTick(60000);
  EXPECT_EQ(Alice.Expect(404, 3000), "You must share at least 2 files (you share 1)");
  Server.AdvanceTick(5100);
  EXPECT_TRUE(Alice.ExpectClose(3000));
  Server.Locked([] {
    EXPECT_EQ(MinShareKills, 1);
    EXPECT_EQ(db_online->FindUser("alice"), nullptr);
    EXPECT_NE(db_online->FindUser("buddy"), nullptr);
    EXPECT_NE(db_online->FindUser("mod"), nullptr);
    EXPECT_NE(db_online->FindUser("rich"), nullptr);
  });
}
