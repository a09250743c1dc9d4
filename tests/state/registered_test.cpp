#include "state/registered.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/convert.h"
#include "base/md5.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/cmdline.h"
#include "config/settings.h"
#include "state/users.h"
#include "support/napclient.h"
#include "support/tempdir.h"
#include "support/testserver.h"

namespace {

const std::string Header = "# VERSION 3\r\n"
                           "# ! This file will be overwritten when server will be shut down next time.\r\n"
                           "# make sure server is not working when you are editing this file.\r\n"
                           "#\r\n"
                           "# format: name password level downloads uploads ip last-seen [muzzled] created "
                           "createdby lastsetby\r\n"
                           "# This file contains only mods+ and muzzled users. Other users will be removed "
                           "from file.\r\n"
                           "#\r\n";

TRegisteredUser Reg(const std::string &Nick, uint8_t Level = 2) {
  TRegisteredUser R;
  ResetRegisteredUser(R);
  R.Nick = Nick;
  R.Password = EncodePassword("secret");
  R.Level = Level;
  return R;
}

class RegisteredTest : public testing::Test {
protected:
  TempDir Dir;
  TRegUserDataBase Db;
  void SetUp() override { Server_CPUDisable = true; }
  std::string Saved() {
    EXPECT_TRUE(Db.SaveToFile(Dir.File("users.tzl")));
    return Dir.Read("users.tzl");
  }
  void Load(const std::string &Text) {
    Dir.Write("users.tzl", Text);
    EXPECT_TRUE(Db.LoadFromFile(Dir.File("users.tzl")));
  }
};

} // namespace

TEST_F(RegisteredTest, AddFindDeleteAndPasswords) {
  Db.AddUser(Reg("Alice"));
  Db.AddUser(Reg("root5", 5));
  Db.AddUser(Reg("x"));
  EXPECT_EQ(Db.Count(), 1) << "the console level and nicks without a bucket are never stored";
  ASSERT_NE(Db.FindUser("ALICE"), nullptr);
  EXPECT_EQ(Db.FindUser("x"), nullptr);

  EXPECT_TRUE(Db.CheckPassword("alice", EncodePassword("secret")));
  EXPECT_FALSE(Db.CheckPassword("alice", EncodePassword("wrong")));
  EXPECT_TRUE(Db.CheckPassword("nobody", EncodePassword("any"))) << "an unregistered nick passes";
  EXPECT_FALSE(Db.CheckPassword("x", EncodePassword("any"))) << "a nick without a bucket does not";
  TRegisteredUser Open = Reg("open");
  Open.Password = EmptyPasswordHash();
  Db.AddUser(Open);
  EXPECT_TRUE(Db.CheckPassword("open", EncodePassword("whatever")));

  Db.DeleteUser("nobody");
  Db.DeleteUser("aLiCe");
  EXPECT_EQ(Db.FindUser("alice"), nullptr);
  EXPECT_EQ(Db.Count(), 1);
  Db.Buckets[NickBucket("open")].Delete(5); // outside the list: nothing
  EXPECT_EQ(Db.Count(), 1);
}

// Every column in its place: the nick padded to 22 characters (one blank after longer ones), the
// flags in their wire form, quoted texts, an empty password as "", and chosen texts that would break
// the line cleaned.
TEST_F(RegisteredTest, SavedLayout) {
  TRegisteredUser A = Reg("nineteen_characters", 3);
  ASSERT_EQ(A.Nick.size(), 19u);
  A.Password = "abcdefghijklmnop";
  A.Downloads = 70000;
  A.Uploads = 4000000000u;
  A.IP = StrToIp("10.0.0.1");
  A.LastSeen = 1100000000;
  A.Flags = flagMuzzled | modeSban | flagInChannel;
  A.Created = 1000000000;
  A.CreatedBy = "Big Boss";
  A.LastSetBy = "";
  TRegisteredUser B = Reg("bb");
  B.Nick = "twenty_two_characters";
  B.Nick += "x";
  ASSERT_EQ(B.Nick.size(), 22u);
  B.Password = "";
  B.CreatedBy = "say \"hi\"\tnow";
  B.LastSetBy = "#hash";
  Db.AddUser(A);
  Db.Buckets[NickBucket(B.Nick)].AddUser(B); // the table's own nick rule does not apply to a bucket
  EXPECT_EQ(Saved(), Header +
                         "nineteen_characters   abcdefghijklmnop 3 70000 4000000000 10.0.0.1 1100000000 65 "
                         "1000000000 \"Big Boss\" \"\"\r\n"
                         "twenty_two_charactersx \"\" 2 0 0 0.0.0.0 0 0 0 \"say `hi`now\" \"#hash\"\r\n");
}

TEST_F(RegisteredTest, LoadVersion3AndItsDefaults) {
  Load("bob 0 3 1 2 1.2.3.4 5\r\n" // before any version line: skipped
       "# VERSION 3\r\n"
       "Carol   pw 2 70000 4000000000 10.0.0.1 1100000000 65 1000000000 \"Big Boss\" \"\"\r\n"
       "CAROL   pw2 4 0 0 10.0.0.2 0 0 0 x y\r\n" // same nick: the first wins
       "dave pw moderator 1 2 1.2.3 9\r\n"        // seven words, a level name, an address of three parts
       "eve pw 1 2 3 4.4.4.4\r\n"                 // six words: skipped
       "frank pw 5 0 0 1.1.1.1 0 0 0 a b\r\n"     // the console level: skipped
       "gina pw 1 x -3 1.1.1.1 99999999999\r\n"   // numbers that are none
       "x pw 2 0 0 1.1.1.1 0\r\n"                 // no bucket
       "h\r\n");
  EXPECT_EQ(Db.Count(), 3);
  const TRegisteredUser *C = Db.FindUser("carol");
  ASSERT_NE(C, nullptr);
  EXPECT_EQ(C->Nick, "Carol");
  EXPECT_EQ(C->Password, "pw");
  EXPECT_EQ(C->Level, 2);
  EXPECT_EQ(C->Downloads, 70000u);
  EXPECT_EQ(C->Uploads, 4000000000u);
  EXPECT_EQ(IpToStr(C->IP), "10.0.0.1");
  EXPECT_EQ(C->LastSeen, 1100000000u);
  EXPECT_EQ(C->Flags, flagMuzzled | modeSban);
  EXPECT_EQ(C->Created, 1000000000u);
  EXPECT_EQ(C->CreatedBy, "Big Boss");
  EXPECT_EQ(C->LastSetBy, "");
  const TRegisteredUser *D = Db.FindUser("dave");
  ASSERT_NE(D, nullptr);
  EXPECT_EQ(D->Level, 2);
  EXPECT_EQ(D->IP, 0u);
  EXPECT_EQ(D->LastSeen, 9u);
  EXPECT_EQ(D->Flags, 0u);
  EXPECT_EQ(D->Created, 946702800u);
  EXPECT_EQ(D->CreatedBy, "");
  const TRegisteredUser *G = Db.FindUser("gina");
  ASSERT_NE(G, nullptr);
  EXPECT_EQ(G->Downloads, 0u);
  EXPECT_EQ(G->Uploads, 0u);
  EXPECT_EQ(G->LastSeen, 0u);
}

TEST_F(RegisteredTest, LoadVersion2) {
  SetTestUnixTime(1234567890);
  Load("# version 2\r\n"
       "old pw ignored 3 10 20 ignored 10.0.0.9 555 64 777 maker changer\r\n"
       "short pw ignored 2 1 2 ignored\r\n");
  ClearTestClock();
  const TRegisteredUser *O = Db.FindUser("old");
  ASSERT_NE(O, nullptr);
  EXPECT_EQ(O->Level, 3);
  EXPECT_EQ(O->Downloads, 10u);
  EXPECT_EQ(O->Uploads, 20u);
  EXPECT_EQ(IpToStr(O->IP), "10.0.0.9");
  EXPECT_EQ(O->LastSeen, 555u);
  EXPECT_EQ(O->Flags, modeSban);
  EXPECT_EQ(O->Created, 777u);
  EXPECT_EQ(O->CreatedBy, "maker");
  EXPECT_EQ(O->LastSetBy, "changer");
  const TRegisteredUser *S = Db.FindUser("short");
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->IP, 0u);
  EXPECT_EQ(S->Created, 1234567890u) << "the current time when absent";
}

// What the server writes it reads back the same, so a save after a load changes no byte.
TEST_F(RegisteredTest, SaveLoadSaveKeepsEveryByte) {
  for (const char *Nick : {"zed", "Amy", "bob", "_under", "[x]", "99luft", "a$"}) {
    TRegisteredUser R = Reg(Nick);
    R.CreatedBy = "some one";
    R.LastSetBy = "say \"x\"";
    R.Flags = flagCloaked | modeSameNick;
    Db.AddUser(R);
  }
  TRegisteredUser Empty = Reg("nopass");
  Empty.Password = "";
  Db.AddUser(Empty);
  const std::string First = Saved();
  TRegUserDataBase Again;
  ASSERT_TRUE(Again.LoadFromFile(Dir.File("users.tzl")));
  EXPECT_EQ(Again.Count(), Db.Count());
  ASSERT_TRUE(Again.SaveToFile(Dir.File("again.tzl")));
  EXPECT_EQ(Dir.Read("again.tzl"), First);
  ASSERT_NE(Again.FindUser("nopass"), nullptr);
  EXPECT_EQ(Again.FindUser("nopass")->Password, "");
  EXPECT_EQ(Again.FindUser("zed")->CreatedBy, "some one");
}

// From 1000 records on the lines keep bucket order instead of being sorted.
TEST_F(RegisteredTest, LargeTablesKeepBucketOrder) {
  for (int I = 0; I < 1000; I++)
    Db.AddUser(Reg((I % 2 ? "zz" : "aa") + std::to_string(1000 - I)));
  const std::string Text = Saved();
  const size_t FirstRecord = Header.size();
  EXPECT_EQ(Text.compare(FirstRecord, 6, "aa1000"), 0);
  Db.DeleteUser("aa1000");
  const std::string Sorted = Saved();
  std::vector<std::string> Lines;
  for (size_t At = FirstRecord; At < Sorted.size();) {
    const size_t End = Sorted.find("\r\n", At);
    Lines.push_back(Sorted.substr(At, End - At));
    At = End + 2;
  }
  EXPECT_EQ(Lines.size(), 999u);
  EXPECT_TRUE(std::is_sorted(Lines.begin(), Lines.end(), [](const std::string &A, const std::string &B) {
    return CompareTextAZ(A, B) < 0;
  })) << "999 records are sorted";
}

// One bucket holding many nicks: each is found by its own case-folded nick, the first of two records
// of one nick is the one found until it is deleted, and a file of 50,000 nicks of one bucket loads at
// once (a walk of the bucket per record took minutes).
TEST_F(RegisteredTest, CrowdedBucketFindsEachNickDirectly) {
  constexpr int Count = 50000;
  std::string File = Header;
  for (int I = 0; I < Count; I++)
    File += "ab" + std::to_string(I) + " " + EncodePassword("secret") + " 2 0 0 0.0.0.0 0 0 0 \"\" \"\"\r\n";
  // How long the load takes is bench_registered's to measure; here every nick must be found.
  Load(File);
  ASSERT_EQ(Db.Count(), Count);
  for (int I : {0, 1, Count / 2, Count - 1}) {
    ASSERT_NE(Db.FindUser("AB" + std::to_string(I)), nullptr) << I;
    EXPECT_EQ(Db.FindUser("aB" + std::to_string(I))->Nick, "ab" + std::to_string(I));
  }
  EXPECT_EQ(Db.FindUser("ab" + std::to_string(Count)), nullptr);

  TRegisteredUser Twin = Reg("ABtwin", 3);
  Db.AddUser(Reg("abtwin", 2));
  Db.AddUser(Twin);
  EXPECT_EQ(Db.FindUser("abTWIN")->Level, 2);
  Db.DeleteUser("ABTWIN");
  ASSERT_NE(Db.FindUser("abtwin"), nullptr);
  EXPECT_EQ(Db.FindUser("abtwin")->Level, 3);
  Db.DeleteUser("abtwin");
  EXPECT_EQ(Db.FindUser("abtwin"), nullptr);
  Db.DeleteUser("ab7");
  EXPECT_EQ(Db.FindUser("ab7"), nullptr);
  EXPECT_NE(Db.FindUser("ab8"), nullptr);
  EXPECT_EQ(Db.Count(), Count - 1);
}

TEST_F(RegisteredTest, MissingAndUnreadableFiles) {
  Db.AddUser(Reg("left"));
  EXPECT_TRUE(Db.LoadFromFile(Dir.File("none.tzl")));
  EXPECT_EQ(Db.Count(), 0);
  EXPECT_FALSE(Db.LoadFailed);
  ASSERT_EQ(mkdir(Dir.File("users.tzl").c_str(), 0755), 0);
  Db.AddUser(Reg("left"));
  EXPECT_FALSE(Db.LoadFromFile(Dir.File("users.tzl")));
  EXPECT_EQ(Db.Count(), 0);
  EXPECT_TRUE(Db.LoadFailed);
  EXPECT_FALSE(Db.SaveToFile(Dir.File("users.tzl"))) << "a write failure is reported";
}

// ---- "users.tzl" on a running server ----

namespace {

const std::string UsersFile = Header +
                              "Amy                   abcdefghijklmnop 2 1 2 10.0.0.1 1100000000 0 1000000000 "
                              "\"Big Boss\" \"\"\r\n"
                              "bob                   \"\" 3 70000 4000000000 0.0.0.0 0 65 946702800 server "
                              "x\r\n"
                              "nineteen_characters   ponmlkjihgfedcba 1 0 0 1.2.3.4 5 0 6 a b\r\n";

std::string StartupLog(const TestServer &Server) { return Server.Dir().Read("startup.log"); }

} // namespace

// The file the server wrote survives a start and a shutdown byte for byte (version line, padding,
// order), and its copy lands in the backup directory at start-up.
TEST(UsersFile, SurvivesARestartByteForByte) {
  TestServer Server;
  Server.Dir().Write("users.tzl", UsersFile);
  Server.Start();
  EXPECT_EQ(Server.Dir().Read("backup/users.tzl"), UsersFile);
  EXPECT_EQ(Server.Locked([] { return db_registered->Count(); }), 3);
  Server.Stop();
  EXPECT_EQ(Server.Dir().Read("users.tzl"), UsersFile);
}

// The save of every list (from another thread, while the server runs) writes the table as it stands,
// a record made at run time included.
TEST(UsersFile, SaveAllWritesTheCurrentTable) {
  TestServer Server;
  Server.Dir().Write("users.tzl", UsersFile);
  Server.Start();
  Server.Locked([] {
    TRegisteredUser R = Reg("carl", 2);
    R.Password = "pw";
    R.Created = 7;
    db_registered->AddUser(R);
    db_registered->DeleteUser("bob");
  });
  EXPECT_TRUE(SaveAll()) << "each saver takes the state mutex itself";
  const std::string Saved = Server.Dir().Read("users.tzl");
  EXPECT_NE(Saved.find("\r\ncarl                  pw 2 0 0 0.0.0.0 0 0 7 \"\" \"\"\r\n"), std::string::npos)
      << Saved;
  EXPECT_EQ(Saved.find("\r\nbob "), std::string::npos);
}

// A users file that exists but cannot be read is logged, never copied over its backup, and neither
// the save of every list nor the shutdown writes over it.
TEST(UsersFile, UnreadableFileIsNeverOverwritten) {
  TestServer Server;
  ASSERT_EQ(mkdir(Server.Dir().File("backup").c_str(), 0755), 0);
  Server.Dir().Write("backup/users.tzl", UsersFile);
  ASSERT_EQ(symlink("users.tzl", Server.Dir().File("users.tzl").c_str()), 0); // a loop: open fails
  Server.Start();
  EXPECT_NE(StartupLog(Server).find("mainform::create: cannot read \"users.tzl\" !!!"), std::string::npos);
  EXPECT_EQ(Server.Dir().Read("backup/users.tzl"), UsersFile) << "the last good backup stays";
  Server.Locked([] { db_registered->AddUser(Reg("newbie")); });
  EXPECT_FALSE(SaveAll());
  Server.Stop();
  char Target[64] = {};
  ASSERT_EQ(readlink(Server.Dir().File("users.tzl").c_str(), Target, sizeof Target - 1), 9);
  EXPECT_STREQ(Target, "users.tzl");
  EXPECT_EQ(Server.Dir().Read("backup/users.tzl"), UsersFile);
}

// A login takes the registered transfer counts into the online record and the logout writes them back:
// counts above 65535 come back whole.
TEST(UsersFile, LoginAndLogoutKeepThirtyTwoBitCounts) {
  TestServer Server;
  Server.Start();
  Server.Locked([] {
    TRegisteredUser R = Reg("bigcount", 2);
    R.Uploads = 70000;
    R.Downloads = 4000000000u;
    db_registered->AddUser(R);
  });
  NapClient Client;
  ASSERT_TRUE(Client.Connect(Server.Port()));
  ASSERT_TRUE(Client.Send(2, "bigcount secret 0 \"nap v1.0\" 3"));
  ASSERT_TRUE(Client.Expect(3, 5000).has_value());
  Client.Close();
  ASSERT_TRUE(Server.WaitUntil([] { return db_online->FindUser("bigcount") == nullptr; }));
  Server.Locked([] {
    const TRegisteredUser *R = db_registered->FindUser("bigcount");
    ASSERT_NE(R, nullptr);
    EXPECT_EQ(R->Uploads, 70000u);
    EXPECT_EQ(R->Downloads, 4000000000u);
  });
}
