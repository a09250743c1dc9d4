#include "outgoing/directory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "base/counts.h"
#include "base/md5.h"
#include "base/vars.h"
#include "config/settings.h"
#include "support/outgoing_fixture.h"
#include "support/testserver.h"

namespace {

constexpr uint32_t T0 = 1000000;

struct Twin {
  const char *Section;
  TDirectoryClient *Client;
};

// A server with one directory client pointed at a fake directory on loopback. The fake keeps one
// connection at a time; the test speaks for it.
class DirectoryTest : public testing::TestWithParam<Twin> {
protected:
  OutgoingGuard Guard;
  ResolverTable Names{{{"localhost", "198.51.100.7"}}};
  // The newest connection.
  std::atomic<int> Conn{-1};
  FakeService Directory{[this](int Fd, FakeService &Self) {
    Conn = Fd;
    Self.ReadFor(Fd, 30000);
  }};
  TestServer Server;
  TDirectoryClient &Client = *GetParam().Client;

  void Start(const std::string &Account = "User=napuser\r\nPassword=secret\r\n",
             const std::function<void()> &Configure = {}) {
    Server.Dir().Write("config.tzl", std::string("[") + GetParam().Section + "]\r\nHost=127.0.0.1\r\nPort=" +
                                         Directory.Port() + "\r\n" + Account + "Enabled=1\r\n");
    Server.SetTick(T0);
    Server.Start(Configure);
  }
  bool Connected(int Accepted = 1) {
    for (int I = 0; I < 5000; I++) {
      if (Directory.Accepted() >= Accepted && Conn != -1 &&
          Server.Locked([&] { return !Client.Connecting() && Client.Socket() != -1; }))
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  void Say(const std::string &Text) { FakeService::SendAll(Conn, Text); }
  // The directory heard Text since the last Forget.
  bool Heard(const std::string &Text) { return Directory.WaitReceived(Text); }
  // Moves the clock past the next minute mark and lets two passes run.
  void NextMinute() {
    Server.AdvanceTick(60001);
    Server.WaitPasses(3);
  }
  bool Closed() {
    return Server.WaitUntil([&] { return Client.Socket() == -1 && !Client.Connecting(); });
  }
  std::string Stats() {
    return Server.Locked([] {
      return "STATS localhost " + std::to_string(NetworkUsers) + " " + std::to_string(NetworkFiles) + " 0 " +
             std::to_string(Shown(NetworkBytes)) + " 0\r\n";
    });
  }
  std::string ReportPort() {
    return std::to_string(Server.Locked([&] {
      return std::string(GetParam().Section) == "Napigator" ? Napigator_ReportPort : Dagsta_ReportPort;
    }));
  }
};

TEST_P(DirectoryTest, LoginReportsAndLeaves) {
  Start();
  ASSERT_TRUE(Connected());
  Say("220 abc\r\n");
  ASSERT_TRUE(Heard("USER napuser\r\n"));
  Say("300 password please\r\n");
  ASSERT_TRUE(Heard("USER napuser\r\nPASS " + StrMD5("abcsecret") + "\r\n"));
  Say("201 ok\r\n");
  const std::string Listed = "IPPORT localhost 198.51.100.7 " + ReportPort() + "\r\n" + Stats();
  ASSERT_TRUE(Heard(Listed));
  // A report every Delay; the connection's minute mark passes quietly once the welcome came.
  NextMinute();
  ASSERT_TRUE(Heard(Listed + Stats()));
  EXPECT_EQ(Server.Locked([&] { return Client.Socket(); }) != -1, true);
  Say("200 whatever\r\n400 refused\r\n");
  ASSERT_TRUE(Heard(Listed + Stats() + "QUIT\r\n"));
  EXPECT_NE(Server.Locked([&] { return Client.Socket(); }), -1);
  Say("221 bye\r\n");
  EXPECT_TRUE(Closed());
  EXPECT_EQ(Directory.Accepted(), 1);
}

// A welcome without a challenge hashes the password alone; replies come one byte at a time, and two in
// one write each act.
TEST_P(DirectoryTest, RepliesInPiecesAndTogether) {
  Start();
  ASSERT_TRUE(Connected());
  for (char C : std::string("220\r\n")) {
    Say(std::string(1, C));
    Server.WaitPasses(2);
  }
  ASSERT_TRUE(Heard("USER napuser\r\n"));
  Say("300\r\n201\r\n");
  EXPECT_TRUE(Heard("USER napuser\r\nPASS " + StrMD5("secret") + "\r\nIPPORT localhost 198.51.100.7 " +
                    ReportPort() + "\r\n" + Stats()));
  EXPECT_EQ(Server.Locked([&] { return Client.Challenge(); }), " ");
}

TEST_P(DirectoryTest, NotANumberOrOutOfRangeDrops) {
  Start();
  ASSERT_TRUE(Connected());
  Say("hello there\r\n");
  EXPECT_TRUE(Closed());
  NextMinute();
  ASSERT_TRUE(Connected(2));
  Say("1001\r\n");
  EXPECT_TRUE(Closed());
}

TEST_P(DirectoryTest, NoWelcomeWithinAMinuteReconnects) {
  Start();
  ASSERT_TRUE(Connected());
  Server.AdvanceTick(59000);
  Server.WaitPasses(3);
  EXPECT_EQ(Directory.Accepted(), 1);
  EXPECT_NE(Server.Locked([&] { return Client.Socket(); }), -1);
  NextMinute();
  ASSERT_TRUE(Connected(2));
  EXPECT_EQ(Directory.Accepted(), 2);
}

TEST_P(DirectoryTest, AutoDisconnectWhileFull) {
  Start("User=napuser\r\nPassword=secret\r\nAutoDisconnect=1\r\n");
  ASSERT_TRUE(Connected());
  Say("220 abc\r\n");
  ASSERT_TRUE(Heard("USER napuser\r\n"));
  // At the limit: the directory is left at the minute mark and stays away with 20 free slots.
  Server.Locked([] { Server_MaxConnections = LocalUsers; });
  NextMinute();
  EXPECT_TRUE(Closed());
  Server.Locked([] { Server_MaxConnections = LocalUsers + 20; });
  NextMinute();
  NextMinute();
  EXPECT_EQ(Directory.Accepted(), 1);
  // 21 free slots: back.
  Server.Locked([] { Server_MaxConnections = LocalUsers + 21; });
  NextMinute();
  EXPECT_TRUE(Connected(2));
}

TEST_P(DirectoryTest, NetworkHubNeverReconnects) {
  Start("User=napuser\r\nPassword=secret\r\n", [] { Server_NetworkHub = true; });
  ASSERT_TRUE(Connected());
  Say("221 bye\r\n");
  EXPECT_TRUE(Closed());
  NextMinute();
  NextMinute();
  EXPECT_EQ(Directory.Accepted(), 1);
}

TEST_P(DirectoryTest, IncompleteAccountSwitchesOff) {
  Start("User=napuser\r\n");
  Server.WaitPasses(3);
  EXPECT_EQ(Directory.Accepted(), 0);
  EXPECT_FALSE(Server.Locked(
      [&] { return std::string(GetParam().Section) == "Napigator" ? Napigator_Enabled : Dagsta_Enabled; }));
}

// A failed attempt closes its socket itself: the count of open sockets stays as it was.
TEST_P(DirectoryTest, NobodyListening) {
  Server.Dir().Write("config.tzl", std::string("[") + GetParam().Section +
                                       "]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(FreeLoopbackPort()) +
                                       "\r\nUser=u\r\nPassword=p\r\nEnabled=1\r\n[Log]\r\nSaveToFile=1\r\n");
  Server.SetTick(T0);
  Server.Start();
  EXPECT_TRUE(Closed());
  const int32_t Before = OpenSockets;
  NextMinute();
  EXPECT_TRUE(Closed());
  EXPECT_EQ(OpenSockets, Before);
  Server.Stop();
  EXPECT_NE(Server.Dir().Read("server.log").find(": cannot connect (Connection refused)"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Twins, DirectoryTest,
                         testing::Values(Twin{"Napigator", &Napigator}, Twin{"Dagsta", &Dagsta}),
                         [](const auto &Info) { return std::string(Info.param.Section); });

// The first directory announces its address in decimal form with FakeIP; the second one's periodic
// report carries the searches and transfers of the last minute.
class DirectoryFormsTest : public DirectoryTest {};

TEST_P(DirectoryFormsTest, FakeIpAndFullStats) {
  Start("User=napuser\r\nPassword=secret\r\n", [] { Napigator_FakeIP = true; });
  ASSERT_TRUE(Connected());
  Say("220 abc\r\n300\r\n201\r\n");
  const bool First = std::string(GetParam().Section) == "Napigator";
  const std::string Address = First ? "3325256711" : "198.51.100.7";
  ASSERT_TRUE(Heard("IPPORT localhost " + Address + " " + ReportPort() + "\r\n" + Stats()));
  const std::string Before = Directory.Received();
  Server.Locked([&] {
    NetworkUsers = 5;
    NetworkFiles = 70;
    NetworkBytes = 9000;
    SearchesLastMinute = 3;
    TransfersLastMinute = 4;
    Client.SendStats();
  });
  EXPECT_TRUE(
      Heard(Before + (First ? "STATS localhost 5 70 0 9000 0\r\n" : "STATS localhost 5 70 3 9000 4\r\n")));
}

INSTANTIATE_TEST_SUITE_P(Twins, DirectoryFormsTest,
                         testing::Values(Twin{"Napigator", &Napigator}, Twin{"Dagsta", &Dagsta}),
                         [](const auto &Info) { return std::string(Info.param.Section); });

} // namespace
