/*
 * Covers bans from the splitting of a mask to their expiry on a running server. A mask becomes a
 * user part and an address part, stored in normalized form, and lookups, matching, saving and
 * loading all work on those two parts. The first tests use a list of their own under a fixed
 * clock, so times can be compared exactly; BanExpiryTest adds connections whose queued notices are
 * inspected. The BansFile tests start a whole server and reach its list db_bans under the server's
 * lock.
 */
#include "state/bans.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "base/ticks.h"
#include "config/cmdline.h"
#include "config/settings.h"
#include "support/conn_fixture.h"
#include "support/tempdir.h"
#include "support/testserver.h"

namespace {

constexpr uint32_t Now = 1200000000;

// Saved files are compared byte for byte, so this text and its CRLF line ends must match what the
// server writes.
const std::string Header = "# version 3\r\n"
                           "# ! This file will be overwritten when server will be shut down next time.\r\n"
                           "# make sure server is not working when you are editing this file.\r\n"
                           "#\r\n"
                           "# format: user ip admin time expires reason lastattempt using tries\r\n"
                           "#\r\n";

// Gives each test its own directory and list, with the time held at Now. The test clock outlives
// the fixture object, so TearDown has to clear it or later tests would run at a frozen time.
class BansTest : public testing::Test {
protected:
  TempDir Dir;
  TBanList Bans;
  void SetUp() override {
    Server_CPUDisable = true;
    SetTestUnixTime(Now);
  }
  void TearDown() override { ClearTestClock(); }
  std::string Saved() {
    EXPECT_TRUE(Bans.SaveToFile(Dir.File("bans.tzl")));
    return Dir.Read("bans.tzl");
  }
  void Load(const std::string &Text) {
    Dir.Write("bans.tzl", Text);
    EXPECT_TRUE(Bans.LoadFromFile(Dir.File("bans.tzl")));
  }
  // Compares the entry by address, not by content, so it tells which of several matching bans was
  // found. A miss must leave Hit null.
  bool BannedBy(const std::string &Nick, const std::string &Ip, const TBan *Expected) {
    TBan *Hit = nullptr;
    const bool Result = Bans.Banned(Nick, Ip, Hit);
    EXPECT_EQ(Hit, Expected) << Nick << " " << Ip;
    return Result;
  }
};

} // namespace

TEST(BanMasks, SplitNormalizeAndDuration) {
  struct Case {
    const char *Mask, *User, *Ip, *Normal;
  };
  // A mask is cut at its first "!", so "a!b!c" has the address part "b!c". Without "!" it is taken
  // as an address or a nick, as "10.0.*" and "Alice" show. Splitting keeps the letter case and
  // normalizing lowers it; an address made only of stars, such as "*.*", shrinks to "*".
  for (const Case &C : std::initializer_list<Case>{{"Alice", "Alice", "*", "alice!*"},
                                                   {"10.0.*", "*", "10.0.*", "*!10.0.*"},
                                                   {"Bob!", "Bob", "*", "bob!*"},
                                                   {"!*.*", "*", "*", "*!*"},
                                                   {"!*.*.*.*", "*", "*", "*!*"},
                                                   {"a!b!c", "a", "b!c", "a!b!c"},
                                                   {"", "*", "*", "*!*"},
                                                   {"X!1.2.3.*", "X", "1.2.3.*", "x!1.2.3.*"}}) {
    std::string User, Ip;
    SplitBanMask(C.Mask, User, Ip);
    EXPECT_EQ(User, C.User) << C.Mask;
    EXPECT_EQ(Ip, C.Ip) << C.Mask;
    EXPECT_EQ(NormalizeBanMask(C.Mask), C.Normal) << C.Mask;
  }
  // Zero stands for a ban without end. Leading days and hours are left out when zero, but minutes
  // stay: 59 gives "0 minutes, 59 seconds".
  EXPECT_EQ(DurationText(0), "forever");
  EXPECT_EQ(DurationText(59), "0 minutes, 59 seconds");
  EXPECT_EQ(DurationText(90), "1 minutes, 30 seconds");
  EXPECT_EQ(DurationText(3600), "1 hours, 0 minutes, 0 seconds");
  EXPECT_EQ(DurationText(86400), "1 days, 0 hours, 0 minutes, 0 seconds");
  EXPECT_EQ(DurationText(2 * 86400 + 3 * 3600 + 4 * 60 + 5), "2 days, 3 hours, 4 minutes, 5 seconds");
}

TEST_F(BansTest, AddBanAppliesDefaultsAndFindsByMask) {
  TBan Rec;
  Rec.User = "Alice";
  Rec.Ip = "*.*.*";
  // Adding returns the position of the new entry, which the tests pass straight to Get.
  EXPECT_EQ(Bans.AddBan(Rec), 0);
  const TBan *B = Bans.Get(0);
  EXPECT_EQ(B->User, "alice");
  EXPECT_EQ(B->Ip, "*");
  EXPECT_EQ(B->Admin, "?");
  EXPECT_EQ(B->Reason, "n/a");
  EXPECT_EQ(Bans.Ban("mod", "10.0.*", "flood", 60), 1);
  const TBan *C = Bans.Get(1);
  EXPECT_EQ(C->Time, Now);
  EXPECT_EQ(C->Expires, Now + 60);
  EXPECT_EQ(C->LastAttempt, Now);
  EXPECT_EQ(C->Tries, 0);
  // A duration of 0 is stored as expiry 0, not as Now + 0, which would end the ban a second later.
  EXPECT_EQ(Bans.Get(Bans.Ban("mod", "Forever!", "", 0))->Expires, 0u);
  EXPECT_EQ(Bans.IndexOf("alice", "*"), 0);
  EXPECT_EQ(Bans.IndexOf("Alice", "*"), -1) << "case-sensitive";
  EXPECT_EQ(Bans.IndexOfMask("10.0.*"), 1);
  // IndexOfMask normalizes first, so "forever" finds the entry made from "Forever!"; IndexOf
  // compares the stored parts exactly.
  EXPECT_EQ(Bans.IndexOfMask("forever"), 2);
  // Positions outside the list are ignored, while deleting entry 0 moves the later ones down by
  // one.
  Bans.Delete(7);
  Bans.Delete(-1);
  EXPECT_EQ(Bans.Count, 3);
  Bans.Delete(0);
  EXPECT_EQ(Bans.IndexOfMask("10.0.*"), 0);
}

// The two parts of an entry are alternatives; "*" never matches by itself; the address is tested
// first; the first banning entry is returned.
TEST_F(BansTest, MatchingRules) {
  // Would ban everybody if "*" counted as a match; as the first entry it is passed over in all the
  // lookups below.
  Bans.Ban("mod", "*!*", "nothing", 0);
  // These pointers are kept while more bans are added, so growing the list must not move its
  // entries.
  const TBan *Both = Bans.Get(Bans.Ban("mod", "alice!10.0.*", "both", 0));
  const TBan *Nick = Bans.Get(Bans.Ban("mod", "b?b", "nick", 0));
  const TBan *Ip = Bans.Get(Bans.Ban("mod", "192.168.*", "ip", 0));
  EXPECT_FALSE(BannedBy("carol", "1.2.3.4", nullptr));
  EXPECT_TRUE(BannedBy("ALICE", "1.2.3.4", Both));
  // Carol matches by address alone, just as ALICE matched by nick alone from a foreign address.
  EXPECT_TRUE(BannedBy("carol", "10.0.5.5", Both));
  EXPECT_TRUE(BannedBy("Bob", "1.2.3.4", Nick));
  EXPECT_TRUE(BannedBy("bob", "192.168.1.1", Nick)) << "list order decides";
  EXPECT_TRUE(BannedBy("", "192.168.1.1", Ip));
  EXPECT_FALSE(BannedBy("carol", "", nullptr));
  EXPECT_FALSE(BannedBy("", "*.*.*.*", nullptr));
}

TEST_F(BansTest, ExpiredBansAreRemovedBeforeMatching) {
  Bans.Ban("mod", "old", "gone", 10);
  const TBan *Forever = Bans.Get(Bans.Ban("mod", "keep", "stays", 0));
  Bans.Ban("mod", "edge", "ends now", 20);
  SetTestUnixTime(Now + 20);
  // The lookup itself drops expired entries: "old" ended at Now + 10 and is gone without a call of
  // ExpireBans, while "edge" ends exactly at Now + 20 and stays one more second.
  EXPECT_FALSE(BannedBy("old", "", nullptr));
  EXPECT_EQ(Bans.Count, 2) << "an expiry equal to now is still in force";
  EXPECT_TRUE(BannedBy("edge", "", Bans.Get(1)));
  SetTestUnixTime(Now + 21);
  Bans.ExpireBans();
  ASSERT_EQ(Bans.Count, 1);
  EXPECT_EQ(Bans.Get(0), Forever);
}

TEST_F(BansTest, RecordAttemptNotesTheOtherSide) {
  TBan *ByNick = Bans.Get(Bans.Ban("mod", "alice", "r", 0));
  TBan *ByIp = Bans.Get(Bans.Ban("mod", "10.*", "r", 0));
  SetTestUnixTime(Now + 5);
  // A ban by nick notes the address used, and a ban by address notes the nick. Using keeps only
  // the latest, so "dave" replaces "carol" while Tries counts both.
  RecordBanAttempt(*ByNick, "1.2.3.4", "alice");
  RecordBanAttempt(*ByIp, "10.1.1.1", "carol");
  RecordBanAttempt(*ByIp, "10.1.1.2", "dave");
  EXPECT_EQ(ByNick->Using, "1.2.3.4");
  EXPECT_EQ(ByNick->Tries, 1);
  EXPECT_EQ(ByNick->LastAttempt, Now + 5);
  EXPECT_EQ(ByIp->Using, "dave");
  EXPECT_EQ(ByIp->Tries, 2);
}

TEST_F(BansTest, SavedLayoutAndLoad) {
  Bans.Ban("Mod One", "zed!*", "spam and \"flood\"\x01", 0);
  TBan *A = Bans.Get(Bans.Ban("server: hub", "#chan!10.*", "", 600));
  A->Tries = 3;
  A->Using = "nick";
  // The control character is dropped and inner quotes become backquotes, since double quotes
  // enclose fields with blanks. "#chan" is quoted so that its line is not taken for a comment.
  // Lines do not follow the order of adding: "zed" came first and is written second.
  EXPECT_EQ(Saved(), Header + "\"#chan\" 10.* \"server: hub\" 1200000000 1200000600 n/a 1200000000 nick 3\r\n"
                              "zed * \"Mod One\" 1200000000 0 \"spam and `flood`\" 1200000000 \"\" 0\r\n");

  // Loading replaces the two bans made above. A line needs at least five words; with five the last
  // is the reason, the expiry is 0 and the last attempt takes the ban's time. "Old" and "old" are
  // the same entry once lowered, and the first one stays. Words that are not numbers give time 0.
  Load("# comment\r\n"
       "   \r\n"
       "Old 1.2.3.* admin 1000 \"older layout\"\r\n" // five words: no expiry
       "four words only here\r\n"
       "old 1.2.3.* other 5 6 duplicate\r\n" // same parts: dropped
       "new * admin 7 8 why 9 1.1.1.1 4\r\n"
       "bad x admin no no reason\r\n");
  ASSERT_EQ(Bans.Count, 3);
  const TBan *O = Bans.Get(0);
  EXPECT_EQ(O->User, "old");
  EXPECT_EQ(O->Ip, "1.2.3.*");
  EXPECT_EQ(O->Time, 1000u);
  EXPECT_EQ(O->Expires, 0u);
  EXPECT_EQ(O->Reason, "older layout");
  EXPECT_EQ(O->LastAttempt, 1000u);
  EXPECT_EQ(O->Tries, 0);
  const TBan *N = Bans.Get(1);
  EXPECT_EQ(N->Expires, 8u);
  EXPECT_EQ(N->Reason, "why");
  EXPECT_EQ(N->LastAttempt, 9u);
  EXPECT_EQ(N->Using, "1.1.1.1");
  EXPECT_EQ(N->Tries, 4);
  EXPECT_EQ(Bans.Get(2)->Time, 0u);
}

// Every entry the server writes comes back the same, a user part starting with "#" and texts with
// blanks included, and a second save writes the same bytes.
TEST_F(BansTest, SaveLoadSaveKeepsEveryEntry) {
  Bans.Ban("Mod One", "#chan", "has blanks", 0);
  Bans.Ban("", "##!*", "", 0);
  Bans.Ban("admin", "nick!10.0.0.*", "  padded  ", 3600);
  Bans.Ban("server: x", "*!1.2.3.4", "n/a", 0);
  // A blank in this field forces quoting there too.
  Bans.Get(3)->Using = "with blank";
  const std::string First = Saved();
  TBanList Again;
  ASSERT_TRUE(Again.LoadFromFile(Dir.File("bans.tzl")));
  ASSERT_EQ(Again.Count, Bans.Count);
  for (int32_t I = 0; I < Bans.Count; I++) {
    // Looks entries up by their parts, because their positions may differ after loading.
    const int32_t At = Again.IndexOf(Bans.Get(I)->User, Bans.Get(I)->Ip);
    ASSERT_GE(At, 0) << Bans.Get(I)->User;
    EXPECT_EQ(Again.Get(At)->Reason, Bans.Get(I)->Reason);
    EXPECT_EQ(Again.Get(At)->Admin, Bans.Get(I)->Admin);
    EXPECT_EQ(Again.Get(At)->Using, Bans.Get(I)->Using);
  }
  ASSERT_TRUE(Again.SaveToFile(Dir.File("again.tzl")));
  EXPECT_EQ(Dir.Read("again.tzl"), First);
}

TEST_F(BansTest, UnreadableFile) {
  Bans.Ban("mod", "x", "r", 0);
  // A directory in the file's place cannot be read as a file, whatever rights the test runs with.
  ASSERT_EQ(mkdir(Dir.File("bans.tzl").c_str(), 0755), 0);
  EXPECT_FALSE(Bans.LoadFromFile(Dir.File("bans.tzl")));
  EXPECT_TRUE(Bans.LoadFailed);
  EXPECT_EQ(Bans.Count, 0);
  // A missing file counts as an empty list and clears the failure left by the previous load.
  EXPECT_TRUE(Bans.LoadFromFile(Dir.File("missing.tzl")));
  EXPECT_FALSE(Bans.LoadFailed);
}

// An expired ban is announced to the local moderators that do not hide the notice, by the mode of who
// set it, then removed.
class BanExpiryTest : public ConnFixture {};

TEST_F(BanExpiryTest, ExpiryIsAnnouncedToModerators) {
  SetTestUnixTime(Now);
  OwnServerName = "hub.example";
  NapClient C1, C2, C3, C4;
  TLocalUser *Mod = Connect(C1), *User = Connect(C2), *Deaf = Connect(C3), *Admin = Connect(C4);
  LogIn(Mod, "mod", 2);
  LogIn(User, "user", 1);
  // MBAN hides notices about bans set by people, SBAN those about bans whose admin starts with
  // "server:". Deaf and admin therefore see one notice each, and the level 1 user none.
  LogIn(Deaf, "deaf", 2)->Flags |= modeMban;
  LogIn(Admin, "admin", 3)->Flags |= modeSban;
  TBanList Bans;
  Bans.Ban("mod", "Spammer", "spam", 90);
  Bans.Ban("server: hub", "10.0.*", "leech", 3600);
  Bans.Ban("mod", "keeper", "stays", 0);
  // One second after the longer ban ends; "keeper" has no expiry and must remain.
  SetTestUnixTime(Now + 3601);
  Bans.ExpireBans();
  ASSERT_EQ(Bans.Count, 1);
  EXPECT_EQ(Bans.Get(0)->User, "keeper");
  auto Texts = [&](TLocalUser *Conn) {
    std::vector<std::string> T;
    for (const NapFrame &F : Queued(Conn, Conn->OutQueue)) {
      EXPECT_EQ(F.Id, 404);
      T.push_back(F.Text);
    }
    return T;
  };
  const std::string ServerBan =
      "hub.example removed ban on *!10.0.* (leech): expired after 1 hours, 0 minutes, 1 seconds";
  // The text gives the time since the ban was set, not its length: the 90-second ban also reads
  // 3601 seconds, or 1 hour and 1 second.
  const std::string ModBan =
      "hub.example removed ban on spammer!* (spam): expired after 1 hours, 0 minutes, 1 seconds";
  EXPECT_EQ(Texts(Mod), (std::vector<std::string>{ServerBan, ModBan})) << "from the last entry to the first";
  EXPECT_TRUE(Texts(User).empty());
  EXPECT_EQ(Texts(Deaf), std::vector<std::string>{ServerBan});
  EXPECT_EQ(Texts(Admin), std::vector<std::string>{ModBan});
  ClearTestClock();
}

// ---- "bans.tzl" and expiry on a running server ----

namespace {

// Already in the form a save produces, and with expiry 0, so neither the clock nor rewriting
// changes it.
const std::string BansFile = Header +
                             "\"#chan\" 10.* \"server: hub\" 1100000000 0 n/a 1100000000 nick 3\r\n"
                             "zed * \"Mod One\" 1100000000 0 \"spam and `flood`\" 1100000005 1.2.3.4 1\r\n";

} // namespace

// The file the server wrote survives a start and a shutdown byte for byte, and its copy lands in the
// backup directory at start-up.
TEST(BansFile, SurvivesARestartByteForByte) {
  TestServer Server;
  Server.Dir().Write("bans.tzl", BansFile);
  Server.Start();
  EXPECT_EQ(Server.Dir().Read("backup/bans.tzl"), BansFile);
  // Shows that the entries were really loaded, and that the file was not just left alone.
  EXPECT_EQ(Server.Locked([] { return db_bans->Count; }), 2);
  Server.Stop();
  EXPECT_EQ(Server.Dir().Read("bans.tzl"), BansFile);
}

// A bans file that exists but cannot be read is logged and kept: no backup copy, no save of every
// list, no save at shutdown.
TEST(BansFile, UnreadableFileIsNeverOverwritten) {
  TestServer Server;
  ASSERT_EQ(mkdir(Server.Dir().File("bans.tzl").c_str(), 0755), 0);
  Server.Start();
  EXPECT_NE(Server.Dir().Read("startup.log").find("mainform::create: cannot read \"bans.tzl\" !!!"),
            std::string::npos);
  EXPECT_FALSE(Server.Dir().Exists("backup/bans.tzl"));
  // Puts a ban in memory, so a save would have something to write over the unread file.
  Server.Locked([] { db_bans->Ban("mod", "someone", "r", 0); });
  EXPECT_FALSE(SaveAll());
  Server.Stop();
  EXPECT_FALSE(Server.Dir().Exists("backup/bans.tzl"));
  struct stat Info;
  ASSERT_EQ(stat(Server.Dir().File("bans.tzl").c_str(), &Info), 0);
  EXPECT_TRUE(S_ISDIR(Info.st_mode));
}

// The 60-second task removes a ban whose time is over and tells the moderators.
TEST(BansFile, SixtySecondTaskExpiresBans) {
  TestServer Server;
  Server.SetTick(1000000);
  Server.SetTime(Now);
  Server.Start([] { OwnServerName = "hub.example"; });
  NapClient Client;
  ASSERT_TRUE(Client.Connect(Server.Port()));
  // The connection must be registered before NewestConnection can pick it for the login.
  ASSERT_TRUE(Server.WaitUntil([] { return db_local->Count == 2; }));
  Server.LogIn(Server.NewestConnection(), "watcher", 2);
  Server.Locked([] {
    db_bans->Ban("watcher", "short!*", "test", 30);
    db_bans->Ban("watcher", "long!*", "test", 0);
  });
  // The time has to move before the tick: the tick starts the task, and at the old time it would
  // find nothing expired and not run again for another 60000 ticks.
  Server.SetTime(Now + 31);
  Server.SetTick(1000000 + 60000);
  const auto Notice = Client.Expect(404, 5000);
  ASSERT_TRUE(Notice.has_value());
  EXPECT_EQ(*Notice, "hub.example removed ban on short!* (test): expired after 0 minutes, 31 seconds");
  EXPECT_EQ(Server.Locked([] { return db_bans->Count; }), 1);
}
