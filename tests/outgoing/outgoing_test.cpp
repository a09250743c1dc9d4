#include "outgoing/outgoing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "outgoing/dyndns.h"
#include "outgoing/timesync.h"
#include "support/outgoing_fixture.h"
#include "support/testserver.h"

namespace {

// Every outgoing service enabled, every peer accepting and then silent: the server still answers a
// client at once, and its shutdown does not wait for the long receive time-outs.
TEST(OutgoingServices, SilentPeersStallNothing) {
  OutgoingGuard Guard;
  ResolverTable Names{{{"localhost", "127.0.0.1"}, {"silent.test", "127.0.0.1"}}};
  FakeService Silent([](int Fd, FakeService &Self) { Self.ReadFor(Fd, 20000); });
  std::atomic<int> ClockSet{0};
  SetSystemClockHook = [&](uint32_t) {
    ClockSet++;
    return 0;
  };
  OutgoingEndpoints.HttpPort = OutgoingEndpoints.TimePort = Silent.Port();
  TestServer Server;
  const std::string Directory =
      "Host=silent.test\r\nPort=" + Silent.Port() + "\r\nUser=u\r\nPassword=p\r\nEnabled=1\r\n";
  Server.Dir().Write("config.tzl",
                     "[Napigator]\r\n" + Directory + "[Dagsta]\r\n" + Directory +
                         "[Timesync]\r\nEnabled=1\r\nServer=silent.test\r\n"
                         "[Dyndns]\r\nEnabled=1\r\nUser=u\r\nPass=p\r\nHost=me.test\r\n"
                         "[Outgoing]\r\nReleaseHost=silent.test\r\nDyndnsCheckHost=silent.test\r\n"
                         "DyndnsUpdateHost=silent.test\r\n");
  Server.Start();
  // The two directories, the release host and the address check (the time server comes after the
  // release check on the same worker).
  for (int I = 0; I < 5000 && Silent.Accepted() < 4; I++)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GE(Silent.Accepted(), 4);
  auto Start = std::chrono::steady_clock::now();
  NapClient Client = Server.LoggedIn("quick");
  EXPECT_TRUE(Client.Send(214, ""));
  EXPECT_TRUE(Client.Expect(214, 3000));
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(2));
  Start = std::chrono::steady_clock::now();
  Server.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(3));
  EXPECT_EQ(ClockSet, 0);
}

// A default configuration contacts nobody: no directory, no time server, no release host, no
// dynamic-DNS host; the only name looked up is the server's own.
TEST(OutgoingServices, DefaultConfigurationContactsNobody) {
  OutgoingGuard Guard;
  std::vector<std::string> Asked;
  std::mutex Lock;
  ResolveHostHook = [&](const std::string &Host, TMyStrings &) {
    std::lock_guard<std::mutex> G(Lock);
    Asked.push_back(Host);
  };
  {
    TestServer Server;
    Server.Start();
    Server.WaitPasses(5);
  }
  ResolveHostHook = nullptr;
  for (const std::string &Host : Asked)
    EXPECT_TRUE(Host.empty() || Host == "localhost") << Host;
}

} // namespace
