#include "outgoing/timesync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "config/settings.h"
#include "support/outgoing_fixture.h"
#include "support/testserver.h"

namespace {

constexpr int32_t LogLine = 1;
constexpr int32_t ConsoleLine = 2;

std::string Bytes4(uint32_t V) {
  return {static_cast<char>(V >> 24), static_cast<char>(V >> 16), static_cast<char>(V >> 8),
          static_cast<char>(V)};
}

// A running server (so log lines are written) whose time and web hosts are fakes on loopback.
class OutgoingTest : public testing::Test {
protected:
  OutgoingGuard Guard;
  TestServer Server;
  std::vector<uint32_t> ClockSet;
  int32_t ClockError = 0;

  void SetUp() override {
    SetSystemClockHook = [this](uint32_t T) {
      ClockSet.push_back(T);
      return ClockError;
    };
    Server.Dir().Write("config.tzl", "[Log]\r\nSaveToFile=1\r\n");
    Server.Start();
    Server.TakeWindowItems();
  }
  // The texts of the window's log lines (LogLine) or console lines since the last call, time stamps cut.
  std::vector<std::string> Lines(int32_t Kind) {
    std::vector<std::string> Out;
    for (const TNapDoubleCmd &Item : Server.TakeWindowItems())
      if (Item.Id == Kind)
        Out.push_back(Item.Text2.substr(Item.Text2.find("]: ") + 3));
    return Out;
  }
};

TEST_F(OutgoingTest, TimeSyncAnswers) {
  struct Case {
    std::string Answer;
    std::vector<uint32_t> Set;
    std::vector<std::string> Log;
    std::vector<std::string> Console;
  };
  const std::string Failed = "Time sync: no valid answer from 127.0.0.1 (error ";
  const std::vector<Case> Cases = {
      {Bytes4(3913056000u), {1704067200u}, {}, {"System clock synchronised with the time server"}},
      // The 32-bit counter wraps in 2036; the difference is still the right time.
      {Bytes4(16), {2085978512u}, {}, {"System clock synchronised with the time server"}},
      {Bytes4(3913056000u) + "x", {}, {Failed + "0)"}, {}},
      {"", {}, {Failed + "107)"}, {}},
      // 1990-01-01: before this program was built.
      {Bytes4(2840140800u), {}, {Failed + "0)"}, {}},
  };
  for (const Case &C : Cases) {
    FakeService Time([&](int Fd, FakeService &) { FakeService::SendAll(Fd, C.Answer); });
    OutgoingEndpoints.TimePort = Time.Port();
    ClockSet.clear();
    TimeSyncWith("127.0.0.1");
    EXPECT_EQ(ClockSet, C.Set) << C.Answer.size();
    EXPECT_EQ(Lines(LogLine), C.Log) << C.Answer.size();
    Server.TakeWindowItems();
  }
}

TEST_F(OutgoingTest, TimeSyncConsoleLineOnlyWhenTheClockWasSet) {
  FakeService Time([&](int Fd, FakeService &) { FakeService::SendAll(Fd, Bytes4(3913056000u)); });
  OutgoingEndpoints.TimePort = Time.Port();
  ClockError = 1;
  TimeSyncWith("127.0.0.1");
  EXPECT_EQ(ClockSet, std::vector<uint32_t>{1704067200u});
  const auto Items = Server.TakeWindowItems();
  ASSERT_EQ(Items.size(), 1u);
  EXPECT_EQ(Items[0].Id, LogLine);
  EXPECT_NE(Items[0].Text2.find("TimeSync: cannot set the clock from 127.0.0.1 (error 1)"),
            std::string::npos);
}

TEST_F(OutgoingTest, TimeSyncFailuresBeforeAnAnswer) {
  // No time server set (a fresh configuration): nothing is asked and nothing said.
  TimeSyncWith("");
  TimeSyncWith("  ");
  EXPECT_EQ(Lines(LogLine), std::vector<std::string>{});
  // A name that does not resolve.
  TimeSyncWith("nowhere.test");
  EXPECT_EQ(Lines(LogLine), std::vector<std::string>{"Time sync: cannot resolve nowhere.test"});
  // Nobody listens.
  OutgoingEndpoints.TimePort = std::to_string(FreeLoopbackPort());
  TimeSyncWith("127.0.0.1");
  EXPECT_EQ(Lines(LogLine), std::vector<std::string>{"Time sync: cannot connect to 127.0.0.1 (error 111)"});
  // A server that never answers: the receive time-out ends the wait.
  FakeService Silent([](int Fd, FakeService &Self) { Self.ReadFor(Fd, 3000); });
  OutgoingEndpoints.TimePort = Silent.Port();
  OutgoingEndpoints.TimeReceiveMs = 200;
  const auto Start = std::chrono::steady_clock::now();
  TimeSyncWith("127.0.0.1");
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(2));
  EXPECT_EQ(Lines(LogLine), std::vector<std::string>{"Time sync: no valid answer from 127.0.0.1 (error 11)"});
  EXPECT_TRUE(ClockSet.empty());
}

TEST_F(OutgoingTest, ReleasePages) {
  struct Case {
    std::string Page;
    bool Logs;
  };
  const std::vector<Case> Cases = {
      {"Latest build 115 of the server\n", false},
      {"Latest build 116 of the server\n", true},
      // The build ends the page: no blank follows it, so the build is empty.
      {"Latest build 115\n", true},
      {"Nothing to say here\n", false},
      // "build" in the last bytes: nothing after it is read.
      {"Latest build", true},
      {"Latest build\n", true},
      // The page's line breaks cannot start a line of the log of their own.
      {"build 116 x\r\n[05:00:00]: Forged line\n", true},
  };
  std::string Request;
  for (const Case &C : Cases) {
    FakeService Web([&](int Fd, FakeService &Self) {
      Self.ReadUntil(Fd, "\r\n");
      FakeService::SendAll(Fd, C.Page);
    });
    OutgoingEndpoints.HttpPort = Web.Port();
    CheckReleaseInfo("127.0.0.1");
    Request = Web.Received();
    std::string Page = C.Page.substr(0, C.Page.size() - 1);
    std::replace_if(
        Page.begin(), Page.end(), [](char Ch) { return Ch == '\r' || Ch == '\n'; }, ' ');
    const std::vector<std::string> Want = {"A different release of the server is available: " + Page};
    EXPECT_EQ(Lines(LogLine), C.Logs ? Want : std::vector<std::string>{}) << C.Page;
  }
  EXPECT_EQ(Request, "GET http://127.0.0.1/releaseinfo.html\r\n");
  // One page is one line of "server.log" too.
  const std::string File = Server.Dir().Read("server.log");
  EXPECT_EQ(File.find("\n[05:00:00]: Forged"), std::string::npos) << File;
  EXPECT_NE(File.find("available: build 116 x  [05:00:00]: Forged line\r\n"), std::string::npos) << File;
}

TEST_F(OutgoingTest, ReleaseHostThatNeverAnswers) {
  FakeService Web([](int Fd, FakeService &Self) { Self.ReadFor(Fd, 3000); });
  OutgoingEndpoints.HttpPort = Web.Port();
  OutgoingEndpoints.HttpReceiveMs = 200;
  CheckReleaseInfo("127.0.0.1");
  EXPECT_TRUE(Lines(LogLine).empty());
}

// The server's start runs the release check against the host its configuration names and, when
// enabled, the clock sync on a worker.
TEST(StartupChecks, RunAtTheServersStart) {
  OutgoingGuard Guard;
  std::atomic<uint32_t> Set{0};
  SetSystemClockHook = [&](uint32_t T) {
    Set = T;
    return 0;
  };
  FakeService Time([&](int Fd, FakeService &) { FakeService::SendAll(Fd, Bytes4(3913056000u)); });
  FakeService Web([&](int Fd, FakeService &Self) {
    Self.ReadUntil(Fd, "\r\n");
    FakeService::SendAll(Fd, "build 116 x\n");
  });
  OutgoingEndpoints.TimePort = Time.Port();
  OutgoingEndpoints.HttpPort = Web.Port();
  TestServer Server;
  Server.Dir().Write("config.tzl", "[Timesync]\r\nEnabled=1\r\nServer=127.0.0.1\r\n"
                                   "[Outgoing]\r\nReleaseHost=127.0.0.1\r\n");
  Server.Start();
  for (int I = 0; I < 5000 && Set == 0; I++)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(Set, 1704067200u);
  EXPECT_EQ(Web.Accepted(), 1);
}

// Without a release host the check stays off and the start says so in one line of the log's normal
// colour; without a time server set nothing is said about the clock.
TEST(StartupChecks, WithoutAReleaseHostTheCheckSaysItIsOff) {
  OutgoingGuard Guard;
  TestServer Server;
  Server.Dir().Write("config.tzl", "[Log]\r\nSaveToFile=1\r\n[Timesync]\r\nEnabled=1\r\n");
  Server.Start();
  int Off = 0;
  for (const TNapDoubleCmd &Item : Server.TakeWindowItems())
    if (Item.Id == LogLine && Item.Text2.find("]: Release check is off") != std::string::npos) {
      Off++;
      EXPECT_EQ(Item.Data, Server.Locked([] { return Colors_clText; }));
    }
  EXPECT_EQ(Off, 1);
  // The stop waits for the start's checks: whatever they had to say is in the file by then.
  Server.Stop();
  const std::string File = Server.Dir().Read("server.log");
  EXPECT_EQ(File.find("Time sync"), std::string::npos) << File;
  EXPECT_EQ(File.find("Release check is off"), File.rfind("Release check is off")) << File;
}

} // namespace
