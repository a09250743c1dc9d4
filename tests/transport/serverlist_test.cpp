// "servers.tzl": both layouts, the relink fix-ups, records skipped on load, and a save-load cycle
// that keeps every record and writes the same file twice.

#include <gtest/gtest.h>

#include "base/classes2.h"
#include "config/settings.h"
#include "support/tempdir.h"
#include "transport/serverlist.h"
#include "transport/servers.h"

namespace {

class ServerList : public testing::Test {
protected:
  TempDir Dir;
  void SetUp() override {
    db_servers = NewList();
    OwnServerName = "self.test";
  }
  void TearDown() override {
    FreeServers();
    delete db_servers;
    db_servers = nullptr;
  }
  void Load(const std::string &Text) {
    Dir.Write("servers.tzl", Text);
    ASSERT_TRUE(ServerListFile.LoadFromFile(Dir.File("servers.tzl")));
  }
  TServer *At(int32_t I) { return static_cast<TServer *>(db_servers->List[I]); }
};

} // namespace

TEST_F(ServerList, OldLayoutTakesNameAndPortWithDefaults) {
  Load("hub.test 7777\r\nlone\r\nself.test 1\r\nHUB.test 9999\r\n# comment 1 2 3\r\n"
       "b.test 1\r\nc.test 2\r\nd.test 3\r\n");
  ASSERT_EQ(db_servers->Count, 4);
  const TServer *S = At(0);
  EXPECT_EQ(S->Name, "hub.test");
  EXPECT_EQ(S->Port, 7777);
  EXPECT_EQ(S->MyPassword, DefaultLinkPassword);
  EXPECT_EQ(S->RemotePassword, DefaultLinkPassword);
  EXPECT_EQ(S->Authentication, 0);
  EXPECT_EQ(S->Compression, 9);
  EXPECT_EQ(S->RelinkTime, 0u);
}

TEST_F(ServerList, VersionTwoLayoutAndRelinkFixUps) {
  Load("# Version 2\r\n"
       "short.test 8888 a b\r\n"
       "two.test 8000 \"my pass\" rp 1 2 120 \"some comment\" 127.0.0.1 \"Two Alias\" 1 1700000000\r\n"
       "sixty.test 8000 a b 0 x 60\r\n"
       "tiny.test 8000 a b 0 0 0\r\n"
       "bad.test xx a b q\r\n");
  ASSERT_EQ(db_servers->Count, 4);
  const TServer *Two = At(0);
  EXPECT_EQ(Two->Name, "two.test");
  EXPECT_EQ(Two->MyPassword, "my pass");
  EXPECT_EQ(Two->RemotePassword, "rp");
  EXPECT_EQ(Two->Authentication, 1);
  EXPECT_EQ(Two->Compression, 2);
  EXPECT_EQ(Two->RelinkTime, 120000u) << "above 60 the number was meant as seconds";
  EXPECT_EQ(Two->Comments, "some comment");
  EXPECT_EQ(Two->ForcedIP, "127.0.0.1");
  EXPECT_EQ(Two->Alias, "Two Alias");
  EXPECT_TRUE(Two->TrueStats);
  EXPECT_EQ(Two->LinkedSince, 1700000000u);
  EXPECT_EQ(At(1)->RelinkTime, 3600000u);
  EXPECT_EQ(At(1)->Compression, 3) << "a compression that is not a number";
  EXPECT_EQ(At(2)->RelinkTime, 0u);
  EXPECT_EQ(At(3)->Port, 8888);
  EXPECT_EQ(At(3)->Authentication, 0);
}

TEST_F(ServerList, SavingTwiceWritesTheSameFileAndKeepsEveryRecord) {
  Load("# Version 2\r\n"
       "zed.test 8000 \"pass with blank\" \"\" 1 3 2 \"\" \"\" \"\" 0 5\r\n"
       "alpha.test 7000 \"quote\"\"s\" rp 0 0 0 \"line\" \"\" Alias 1 0\r\n");
  auto *Peer = new TServer(); // met only as a peer: written with its defaults
  Peer->Name = "met.test";
  db_servers->Add(Peer);
  const std::string First = ServerListFile.FileText();
  EXPECT_EQ(First.find("# Version 2\r\n#\r\n# ! This file will be overwritten"), 0u);
  EXPECT_NE(First.find("\r\nalpha.test 7000 "), std::string::npos);
  EXPECT_LT(First.find("alpha.test"), First.find("met.test"));
  EXPECT_LT(First.find("met.test"), First.find("zed.test"));
  EXPECT_NE(First.find("zed.test 8000 \"pass with blank\" \"\" 1 3 2 \"\" \"\" \"\" 0 5\r\n"),
            std::string::npos);
  FreeServers();
  Load(First);
  ASSERT_EQ(db_servers->Count, 3);
  EXPECT_EQ(ServerListFile.FileText(), First);
  // Every line is one record: no word breaks a line.
  size_t Lines = 0;
  for (size_t P = First.find("\r\n"); P != std::string::npos; P = First.find("\r\n", P + 2))
    Lines++;
  EXPECT_EQ(Lines, 12u + 3u);
}

// A relink time is saved in a form the load reads back to the same time: whole minutes up to an hour,
// seconds above (the load takes a number above 60 for seconds, as older files hold it). A time no
// word can hold is saved as the nearest one that can: whole seconds, from a minute to 4294967 seconds.
TEST_F(ServerList, RelinkTimeReadsBackAsSaved) {
  const struct {
    uint32_t Set, Loaded;
  } Cases[] = {
      {0, 0},
      {60000, 60000},
      {120000, 120000},
      {3600000, 3600000},
      {7740000, 7740000}, // 129 minutes
      {61000, 61000},
      {3660000, 3660000},
      {90500, 90000},
      {30000, 60000},
      {1, 60000},
      {71582000, 71582000},
      {71583000, 71583000},
      {86400000, 86400000},       // a day
      {4294920000u, 4294920000u}, // the largest number of minutes the server dialog takes
      {UINT32_MAX, 4294967000u},
  };
  for (size_t I = 0; I < std::size(Cases); I++) {
    auto *S = new TServer();
    S->Name = "s" + std::to_string(I) + ".test";
    S->RelinkTime = Cases[I].Set;
    db_servers->Add(S);
  }
  const std::string First = ServerListFile.FileText();
  FreeServers();
  Load(First);
  ASSERT_EQ(db_servers->Count, static_cast<int32_t>(std::size(Cases)));
  for (size_t I = 0; I < std::size(Cases); I++) {
    const TServer *S = FindServer("s" + std::to_string(I) + ".test", false);
    ASSERT_TRUE(S) << I;
    EXPECT_EQ(S->RelinkTime, Cases[I].Loaded) << Cases[I].Set;
  }
  EXPECT_EQ(ServerListFile.FileText(), First);
}

// A relink word is read without wrapping: a day in seconds is a day, and a word beyond what a record
// holds reads as the longest time it does.
TEST_F(ServerList, LongRelinkWordsDoNotWrap) {
  Load("# Version 2\r\n"
       "day.test 8000 a b 0 0 86400\r\n"
       "wrap.test 8000 a b 0 0 71583\r\n"
       "huge.test 8000 a b 0 0 4294967295\r\n");
  ASSERT_EQ(db_servers->Count, 3);
  EXPECT_EQ(At(0)->RelinkTime, 86400000u);
  EXPECT_EQ(At(1)->RelinkTime, 71583000u);
  EXPECT_EQ(At(2)->RelinkTime, 4294967000u);
  EXPECT_NE(ServerListFile.FileText().find("\r\nday.test 8000 a b 0 0 86400 "), std::string::npos);
}
