#include "outgoing/dyndns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "support/outgoing_fixture.h"
#include "support/testserver.h"

namespace {

TEST(Base64Encode, StandardAlphabetAndPadding) {
  const std::pair<std::string, std::string> Cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"joe:", "am9lOg=="},
      {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto &[In, Out] : Cases)
    EXPECT_EQ(Base64Encode(In), Out) << In;
}

TEST(CheckedAddress, AnswersOfTheCheckHost) {
  struct Case {
    std::string Answer;
    bool Found;
    std::string Ip;
  };
  const Case Cases[] = {
      {"Current IP Address: 1.2.3.4\r\n</body>\r\n", true, "1.2.3.4"},
      {"Address: 1.2.3.4 \nmore", true, "1.2.3.4"},
      // The line feed is the answer's last character: nothing is cut out.
      {"Address: 1.2.3.4\n", true, ""},
      // Remote text that is no address is dropped.
      {"Address: 1.2.3.4&offline=YES\nmore", true, ""},
      {"Address: host name\nmore", true, ""},
      {"Address:", true, ""},
      {"Address:x", true, ""},
      {"no address here\n", false, ""},
  };
  for (const Case &C : Cases) {
    bool Found = !C.Found;
    EXPECT_EQ(CheckedAddress(C.Answer, Found), C.Ip) << C.Answer;
    EXPECT_EQ(Found, C.Found) << C.Answer;
  }
}

// A server whose dynamic-DNS client talks to one fake web host that plays both the address-check host
// and the update host.
class DyndnsTest : public testing::Test {
protected:
  static constexpr uint32_t T0 = 1700000000;
  OutgoingGuard Guard;
  ResolverTable Names{{{"checkip.test", "127.0.0.1"}, {"update.test", "127.0.0.1"}}};
  std::mutex Lock;
  // What the fake answers: each piece is sent on its own, 50 ms apart.
  std::vector<std::string> CheckAnswer = {"Current IP Address: 1.2.3.4\r\n</body>\r\n"};
  std::vector<std::string> UpdateAnswer = {"good 1.2.3.4"};
  bool SilentUpdate = false;
  std::atomic<int> Checks{0};
  std::vector<std::string> Updates;
  FakeService Web{[this](int Fd, FakeService &Self) {
    std::string Request = Self.ReadOwn(Fd, "\r\n");
    std::vector<std::string> Answer;
    if (Request.rfind("GET http://checkip.test/\r\n", 0) == 0) {
      Checks++;
      std::lock_guard<std::mutex> G(Lock);
      Answer = CheckAnswer;
    } else {
      if (Request.find("\r\n\r\n") == std::string::npos)
        Request += Self.ReadOwn(Fd, "\r\n\r\n");
      std::lock_guard<std::mutex> G(Lock);
      Updates.push_back(Request);
      Answer = UpdateAnswer;
      if (SilentUpdate)
        Answer.clear();
    }
    if (Answer.empty()) {
      Self.ReadFor(Fd, 3000);
      return;
    }
    for (const std::string &Piece : Answer) {
      FakeService::SendAll(Fd, Piece);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }};
  TestServer Server;

  // The service's hosts come from the configuration ([Outgoing]).
  void Start(const std::string &Extra = "",
             const std::string &Hosts = "DyndnsCheckHost=checkip.test\r\nDyndnsUpdateHost=update.test\r\n") {
    OutgoingEndpoints.HttpPort = Web.Port();
    Server.Dir().Write("config.tzl", "[Log]\r\nSaveToFile=1\r\n[Outgoing]\r\n" + Hosts +
                                         "[Dyndns]\r\nEnabled=1\r\nUser=joe\r\nPass=secret\r\n"
                                         "System=dyndns\r\nHost=me.test\r\nMx=mx.test\r\nWildcard=1\r\n" +
                                         Extra);
    Server.SetTime(T0);
    Server.Start();
  }
  // A failing test shows what the server logged.
  void TearDown() override {
    if (HasFailure())
      std::cerr << Server.Dir().Read("server.log");
  }
  size_t UpdateCount() {
    std::lock_guard<std::mutex> G(Lock);
    return Updates.size();
  }
  std::string LastUpdate() {
    std::lock_guard<std::mutex> G(Lock);
    return Updates.empty() ? std::string() : Updates.back();
  }
  bool WaitFor(const std::function<bool()> &Cond) {
    for (int I = 0; I < 5000 && !Cond(); I++)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Cond();
  }
  bool ConfigHolds(const std::string &Text) {
    return WaitFor([&] { return Server.Dir().Read("config.tzl").find(Text) != std::string::npos; });
  }
  static std::string Request(const std::string &Ip, const std::string &Mx) {
    return "GET /nic/update?system=dyndns&hostname=me.test&myip=" + Ip + "&wildcard=ON&mx=" + Mx +
           "&backmx=NO&offline=NO HTTP/1.0\r\nHost: update.test\r\nAuthorization: Basic am9lOnNlY3JldA==\r\n"
           "User-Agent: QuendAgent/1.0 hostmaster@brenvolt.invalid\r\n\r\n";
  }
};

TEST_F(DyndnsTest, UpdatesWhenSomethingChanged) {
  Start();
  ASSERT_TRUE(WaitFor([&] { return UpdateCount() == 1; }));
  EXPECT_EQ(LastUpdate(), Request("1.2.3.4", "mx.test"));
  EXPECT_TRUE(ConfigHolds("LastIP=1.2.3.4\r\nLastUpdate=" + std::to_string(T0) + "\r\n"));
  // Ten minutes later the same address: a check, no update. The check after it marks the end: the
  // client asks one host at a time, so an update would have been asked for first.
  Server.SetTime(T0 + 601);
  ASSERT_TRUE(WaitFor([&] { return Checks == 2; }));
  Server.SetTime(T0 + 1202);
  ASSERT_TRUE(WaitFor([&] { return Checks == 3; }));
  EXPECT_EQ(UpdateCount(), 1u);
  // A changed option forces an update with the same address.
  Server.Locked([] { Dyndns_Mx = "mx2.test"; });
  Server.SetTime(T0 + 1803);
  ASSERT_TRUE(WaitFor([&] { return UpdateCount() == 2; }));
  EXPECT_EQ(LastUpdate(), Request("1.2.3.4", "mx2.test"));
  EXPECT_TRUE(ConfigHolds("LastUpdate=" + std::to_string(T0 + 1803) + "\r\n"));
  // So does an update 28 days old.
  Server.SetTime(T0 + 1803 + 2419201);
  ASSERT_TRUE(WaitFor([&] { return UpdateCount() == 3; }));
  EXPECT_EQ(LastUpdate(), Request("1.2.3.4", "mx2.test"));
}

TEST_F(DyndnsTest, RefusedUpdateSwitchesTheClientOff) {
  UpdateAnswer = {"badauth"};
  Start();
  ASSERT_TRUE(Server.WaitUntil([] { return !Dyndns_Enabled; }));
  EXPECT_EQ(DyndnsState, dsCheck);
  EXPECT_TRUE(WaitFor([&] {
    return Server.Dir().Read("debug.log").find("Dynamic DNS: wrong user name or password") !=
           std::string::npos;
  }));
  EXPECT_EQ(Server.Dir().Read("config.tzl").find("LastIP"), std::string::npos);
  // Switched on again, it starts with a check right away.
  const int Before = Checks;
  Server.Locked([] { Dyndns_Enabled = true; });
  EXPECT_TRUE(WaitFor([&] { return Checks > Before; }));
}

// An unexpected answer is logged whole, but as one line: its line breaks cannot forge lines of the log.
TEST_F(DyndnsTest, UnexpectedAnswerIsOneLogLine) {
  UpdateAnswer = {"nochg\r\n[05:00:00]: Forged line\n"};
  Start();
  ASSERT_TRUE(Server.WaitUntil([] { return !Dyndns_Enabled; }));
  const std::string Line = "Dynamic DNS: unexpected answer: nochg  [05:00:00]: Forged line \r\n";
  for (const char *File : {"debug.log", "server.log"}) {
    ASSERT_TRUE(WaitFor([&] { return Server.Dir().Read(File).find(Line) != std::string::npos; })) << File;
    EXPECT_EQ(Server.Dir().Read(File).find("\n[05:00:00]: Forged"), std::string::npos) << File;
  }
}

// Without both hosts of the service the client stays off, says so once in the log's normal colour and
// asks nobody; once the hosts are set it checks.
TEST_F(DyndnsTest, WithoutItsHostsTheClientStaysOff) {
  Start("", "DyndnsCheckHost=checkip.test\r\n");
  int Said = 0;
  ASSERT_TRUE(WaitFor([&] {
    for (const TNapDoubleCmd &Item : Server.TakeWindowItems())
      if (Item.Id == 1 && Item.Text2.find("]: Dynamic DNS is off") != std::string::npos) {
        Said++;
        EXPECT_EQ(Item.Data, Server.Locked([] { return Colors_clText; }));
      }
    return Said > 0;
  }));
  // The client goes on turning while it waits; the hosts set, its first check is the fence.
  Server.WaitPasses(20);
  Server.Locked([] { Outgoing_DyndnsUpdateHost = "update.test"; });
  ASSERT_TRUE(WaitFor([&] { return Checks > 0; }));
  for (const TNapDoubleCmd &Item : Server.TakeWindowItems())
    Said += Item.Id == 1 && Item.Text2.find("]: Dynamic DNS is off") != std::string::npos;
  EXPECT_EQ(Said, 1);
  const std::string Log = Server.Dir().Read("server.log");
  EXPECT_EQ(Log.find("Dynamic DNS is off"), Log.rfind("Dynamic DNS is off"));
}

// Both answers come in pieces behind long headers; the check answer ends its lines with CR LF.
TEST_F(DyndnsTest, AnswersInPiecesBehindLongHeaders) {
  const std::string Headers = "HTTP/1.0 200 OK\r\nX-Padding: " + std::string(300, 'p') + "\r\n\r\n";
  CheckAnswer = {Headers, "<html><body>Current IP Address: 5.6.7.8\r\n", "</body></html>\r\n"};
  UpdateAnswer = {Headers, "go", "od 5.6.7.8\r\n"};
  Start();
  ASSERT_TRUE(WaitFor([&] { return UpdateCount() == 1; }));
  EXPECT_EQ(LastUpdate(), Request("5.6.7.8", "mx.test"));
  EXPECT_TRUE(ConfigHolds("LastIP=5.6.7.8\r\n"));
  EXPECT_TRUE(Server.Locked([] { return Dyndns_Enabled; }));
}

TEST_F(DyndnsTest, SilentUpdateHostEndsAtTheTimeOut) {
  SilentUpdate = true;
  OutgoingEndpoints.HttpReceiveMs = 300;
  Start();
  EXPECT_TRUE(WaitFor([&] {
    return Server.Dir().Read("debug.log").find("Dynamic DNS: no answer from update.test (error 11)") !=
           std::string::npos;
  }));
  EXPECT_TRUE(Server.Locked([] { return Dyndns_Enabled; }));
  EXPECT_EQ(DyndnsState, dsWait);
}

} // namespace
