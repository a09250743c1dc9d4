#include "state/ips.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/class_cmdexlist.h"
#include "base/convert.h"
#include "base/vars.h"
#include "loop/localusers.h"
#include "state/users.h"
#include "support/outgoing_fixture.h"
#include "support/tempdir.h"
#include "support/testserver.h"

namespace {

bool WaitResolver() {
  for (int I = 0; I < 5000 && IpResolverBusy(); I++)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return !IpResolverBusy();
}

// The server's own name ("localhost" by default) and two more names; "nowhere.example" never resolves.
std::map<std::string, std::string> Names() {
  return {{"localhost", "198.51.100.7"}, {"good.example", "203.0.113.5"}};
}

TEST(IpReplacement, EdgeCasesThroughTheList) {
  ResolverTable Resolver(Names());
  TestServer Server;
  Server.Start();
  struct Case {
    const char *File;
    const char *Peer;
    const char *Local;
    const char *Want;
    const char *Own; // the server's own address after loading
  };
  const Case Cases[] = {
      // "_local_" and a wildcard both naming the server.
      {"_local_ _server_\r\n192.168.* _server_\r\n", "127.0.0.1", "127.0.0.1", "198.51.100.7",
       "198.51.100.7"},
      {"_local_ _server_\r\n192.168.* _server_\r\n", "192.168.1.5", "10.1.1.1", "198.51.100.7",
       "198.51.100.7"},
      {"_local_ _server_\r\n192.168.* _server_\r\n", "8.8.8.8", "10.1.1.1", "8.8.8.8", "198.51.100.7"},
      // A dotted "_local_" decides alone, although a wildcard matches; it is the server's address too.
      {"_local_ 10.0.0.1\r\n127.* 5.5.5.5\r\n", "127.0.0.1", "127.0.0.1", "10.0.0.1", "10.0.0.1"},
      // Without "_local_" a client on this computer goes through the list.
      {"127.* 5.5.5.5\r\n", "127.0.0.1", "127.0.0.1", "5.5.5.5", "198.51.100.7"},
      // A wildcard rewrites the text that later entries compare.
      {"10.0.0.* 62.63.64.66\r\n62.63.64.66 62.63.64.67\r\n", "10.0.0.9", "1.1.1.1", "62.63.64.67",
       "198.51.100.7"},
      {"62.63.64.66 _server_\r\n", "62.63.64.66", "1.1.1.1", "198.51.100.7", "198.51.100.7"},
      // Host-name values use the background result; a name without one leaves the address.
      {"9.9.9.9 good.example\r\n9.9.9.8 nowhere.example\r\n", "9.9.9.9", "1.1.1.1", "203.0.113.5",
       "198.51.100.7"},
      {"9.9.9.9 good.example\r\n9.9.9.8 nowhere.example\r\n", "9.9.9.8", "1.1.1.1", "9.9.9.8",
       "198.51.100.7"},
      // "_local_" naming a host that does not resolve: the peer address, and the server's own becomes 0.
      {"_local_ nowhere.example\r\n", "127.0.0.1", "127.0.0.1", "127.0.0.1", "0.0.0.0"},
      {"_local_ good.example\r\n", "127.0.0.1", "127.0.0.1", "203.0.113.5", "203.0.113.5"},
      // A second blank or a tab beside a word never turns an address into a host name.
      {"4.4.4.4  7.7.7.7\t\r\n", "4.4.4.4", "1.1.1.1", "7.7.7.7", "198.51.100.7"},
      // "#x" is a key; a line led by "#" alone, or of three words, is no entry.
      {"#x 1.2.3.4\r\n# 3.3.3.3\r\n3.3.3.3 5.5.5.5 6.6.6.6\r\n", "3.3.3.3", "1.1.1.1", "3.3.3.3",
       "198.51.100.7"},
  };
  for (const Case &C : Cases) {
    Server.Dir().Write("ips.tzl", C.File);
    Server.Locked([] { LoadIps(); });
    ASSERT_TRUE(WaitResolver());
    Server.Locked([&] {
      EXPECT_EQ(IpToStr(ReplacedIpFor(StrToIp(C.Peer), StrToIp(C.Local), ConsoleIP())), C.Want)
          << C.File << C.Peer;
      EXPECT_EQ(IpToStr(ConsoleUser->User->IP), C.Own) << C.File;
    });
  }
  Server.Locked([] {
    ASSERT_EQ(IpList->Count, 1);
    EXPECT_EQ(IpList->Get(0)->Text1, "#x");
    EXPECT_EQ(IpList->Get(0)->Id, ipDotted);
  });
}

TEST(IpReplacement, KindsOfEntries) {
  TempDir Dir;
  AppDir = Dir.Path();
  ResolverTable Resolver(Names());
  Dir.Write("ips", "1.2.* _server_\r\n1.2.3.4 host-name.example\r\n1.2.3.5 6.7.8.9\r\n1.2.3.? 1.1.1.1\r\n"
                   "_local_ first\r\n_local_ 10.0.0.2\r\n");
  LoadIps();
  ASSERT_TRUE(WaitResolver());
  ASSERT_EQ(IpList->Count, 4);
  EXPECT_EQ(IpList->Get(0)->Id, ipWildcard);
  EXPECT_EQ(IpList->Get(1)->Id, ipHost);
  EXPECT_EQ(IpList->Get(2)->Id, ipDotted);
  EXPECT_EQ(IpList->Get(3)->Id, ipWildcard);
  EXPECT_EQ(LocalIpReplacement, "10.0.0.2");
  SaveIps();
  EXPECT_EQ(IpList, nullptr);
}

TEST(IpReplacement, SaveAndLoadAgain) {
  TempDir Dir;
  AppDir = Dir.Path();
  ResolverTable Resolver(Names());
  Dir.Write("ips.tzl", "# comment line\r\n10.0.0.* 62.63.64.66\r\n62.63.64.66  host.example\r\n"
                       "_local_ _server_\r\n");
  LoadIps();
  SaveIps();
  const std::string Want = "# This file contains list of IPs that should be replaced\r\n"
                           "# format:\r\n"
                           "#  user_ip replace_ip\r\n"
                           "#  \"_local_\" means any ip that belongs to this computer (user and server on "
                           "same computer)\r\n"
                           "#  \"_server_\" is alias for this server's host name (host name should be set in "
                           "server settings)\r\n"
                           "# examples:\r\n"
                           "#  _local_ _server_\r\n"
                           "#  62.63.64.65 host.example.net\r\n"
                           "#  62.63.64.66 62.63.64.67\r\n"
                           "#  192.168.* _server_\r\n"
                           "_local_ _server_\r\n"
                           "10.0.0.* 62.63.64.66\r\n"
                           "62.63.64.66 host.example\r\n";
  EXPECT_EQ(Dir.Read("ips.tzl"), Want);
  LoadIps();
  ASSERT_EQ(IpList->Count, 2);
  EXPECT_EQ(LocalIpReplacement, "_server_");
  EXPECT_EQ(IpList->Get(1)->Id, ipHost);
  SaveIps();
  EXPECT_EQ(Dir.Read("ips.tzl"), Want);
}

TEST(IpReplacement, UnreadableFileIsNeverOverwritten) {
  TempDir Dir;
  AppDir = Dir.Path();
  ResolverTable Resolver(Names());
  ASSERT_EQ(symlink("missing-target", Dir.File("ips.tzl").c_str()), 0);
  LoadIps();
  EXPECT_EQ(IpList->Count, 0);
  SaveIps();
  struct stat Info;
  ASSERT_EQ(lstat(Dir.File("ips.tzl").c_str(), &Info), 0);
  EXPECT_TRUE(S_ISLNK(Info.st_mode));
  EXPECT_FALSE(Dir.Exists("missing-target"));
}

// Over the wire: the server listens on 127.0.0.1; a client from 127.0.0.2 is seen from another address,
// one from 127.0.0.1 from the server's own.
TEST(IpReplacement, LoginsTakeTheReplacedAddress) {
  ResolverTable Resolver(Names());
  TestServer Server;
  Server.Dir().Write("ips.tzl", "_local_ 10.0.0.1\r\n127.0.0.2 62.63.64.67\r\n127.0.0.3 good.example\r\n");
  Server.Start();
  ASSERT_TRUE(WaitResolver());
  NapClient Far = Server.LoggedIn("far", 6699, 3, "127.0.0.2");
  NapClient Near = Server.LoggedIn("near", 6699, 3, "127.0.0.1");
  NapClient Named = Server.LoggedIn("named", 6699, 3, "127.0.0.3");
  NapClient Plain = Server.LoggedIn("plain", 6699, 3, "127.0.0.4");
  Server.Locked([] {
    EXPECT_EQ(IpToStr(db_online->FindUser("far")->IP), "62.63.64.67");
    EXPECT_EQ(IpToStr(db_online->FindUser("near")->IP), "10.0.0.1");
    EXPECT_EQ(IpToStr(db_online->FindUser("named")->IP), "203.0.113.5");
    EXPECT_EQ(IpToStr(db_online->FindUser("plain")->IP), "127.0.0.4");
  });
}

// A name service that does not answer holds up no login, and the shutdown does not wait for it.
TEST(IpReplacement, BlockingResolverDelaysNoClient) {
  ResolverTable Resolver(Names(), {"localhost", "slow.example"});
  TestServer Server;
  Server.Dir().Write("ips.tzl", "127.0.0.2 slow.example\r\n");
  Server.Start();
  ASSERT_TRUE(Resolver.WaitBlocked());
  const auto Start = std::chrono::steady_clock::now();
  NapClient Far = Server.LoggedIn("far", 6699, 3, "127.0.0.2");
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(3));
  Server.Locked([] { EXPECT_EQ(IpToStr(db_online->FindUser("far")->IP), "127.0.0.2"); });
  EXPECT_TRUE(IpResolverBusy());
  Resolver.Release();
  Server.Stop();
}

} // namespace

namespace {

// A resolution still running when the server shuts down is stopped and joined before the console
// record is freed: it never writes into it (the sanitizer would see it).
TEST(IpReplacement, ResolutionAtShutdownWritesNothing) {
  ResolverTable Resolver({{"localhost", "198.51.100.7"}}, {"localhost"});
  TestServer Server;
  Server.Start();
  ASSERT_TRUE(Resolver.WaitBlocked());
  std::thread Late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Resolver.Release();
  });
  Server.Stop();
  Late.join();
  EXPECT_FALSE(IpResolverBusy());
}

} // namespace
