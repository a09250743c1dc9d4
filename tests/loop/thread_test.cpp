#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/class_doublecmdlist.h"
#include "base/classes2.h"
#include "base/logging.h"
#include "base/vars.h"
#include "config/settings.h"
#include "loop/localusers.h"
#include "loop/thread.h"
#include "support/napclient.h"
#include "support/testserver.h"

namespace {

bool Contains(const std::string &Text, const std::string &Part) {
  return Text.find(Part) != std::string::npos;
}

// The lines of Text that start with Prefix, in order.
std::vector<std::string> LinesStartingWith(const std::string &Text, const std::string &Prefix) {
  std::vector<std::string> Lines;
  size_t At = 0;
  while (At < Text.size()) {
    size_t End = Text.find("\r\n", At);
    if (End == std::string::npos)
      End = Text.size();
    std::string Line = Text.substr(At, End - At);
    if (Line.rfind(Prefix, 0) == 0)
      Lines.push_back(Line);
    At = End + 2;
  }
  return Lines;
}

} // namespace

// The start-up logs its steps, the server listens and answers, and a stop saves the lists that exist.
TEST(ServerThread, StartsListensAndStopsCleanly) {
  TestServer Server;
  Server.Start();
  NapClient Client;
  ASSERT_TRUE(Client.Connect(Server.Port()));
  ASSERT_TRUE(Server.WaitUntil([] { return db_local->Count == 2; }));
  // Client sockets send each reply at once, and the process may hold as many sockets as it is allowed.
  TLocalUser *Conn = Server.NewestConnection();
  const int Sock = Server.Locked([&] { return Conn->Socket; });
  int NoDelay = 0;
  socklen_t Len = sizeof NoDelay;
  ASSERT_EQ(getsockopt(Sock, IPPROTO_TCP, TCP_NODELAY, &NoDelay, &Len), 0);
  EXPECT_NE(NoDelay, 0);
  rlimit Files;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &Files), 0);
  EXPECT_EQ(Files.rlim_cur, Files.rlim_max);
  Server.Stop();
  EXPECT_TRUE(Client.ExpectClose(2000));

  const std::string Startup = Server.Dir().Read("startup.log");
  const std::vector<std::string> Steps = LinesStartingWith(Startup, "mainform::create: ");
  ASSERT_FALSE(Steps.empty());
  EXPECT_EQ(Steps.front(), "mainform::create: creating main window");
  EXPECT_EQ(Steps.back(), "mainform::create: RUNNING !!!!!");
  EXPECT_TRUE(Contains(Startup, "thread::execute: starting loop\r\n"));
  EXPECT_TRUE(Contains(
      Startup, "thread::execute: ShutDown\r\nthread::execute: SyncClose\r\nthread::execute: end;\r\n"));
  for (const char *File : {"hotlist.tzl", "ignored.tzl", "clientstats.tzl", "config.tzl"})
    EXPECT_TRUE(Server.Dir().Exists(File)) << File;
  EXPECT_TRUE(Contains(Server.Dir().Read("debug.log"), "ShutDown - ok"));
}

// The console user's automatic channels are queued at the start as its own commands: join, then the
// level when it is not 1, then the private mode.
TEST(ServerThread, ConsoleJoinsItsAutomaticChannels) {
  TestServer Server;
  Server.Dir().Write("config.tzl", "[Log]\r\nLogCommands=1\r\nSaveToFile=1\r\n"
                                   "[Console]\r\nAutoJoinRoom1=#first\r\nAutoJoinRoom1Level=1\r\n"
                                   "AutoJoinRoom3=#third\r\nAutoJoinRoom3Level=3\r\nAutoJoinRoom3Priv=1\r\n");
  Server.Start();
  ASSERT_TRUE(Server.WaitPasses(2));
  const std::string Log = Server.Dir().Read("server.log");
  std::vector<std::string> Received;
  for (const std::string &Line : LinesStartingWith(Log, "["))
    if (Contains(Line, "Received command ["))
      Received.push_back(Line.substr(Line.find("Received command [")));
  EXPECT_EQ(Received, (std::vector<std::string>{
                          "Received command [400] \"#third\" (Admin, Brenvolt Console, 0.0.0.0)",
                          "Received command [823] \"#third 3\" (Admin, Brenvolt Console, 0.0.0.0)",
                          "Received command [10209] \"#third +PRIVATE\" (Admin, Brenvolt Console, 0.0.0.0)",
                          "Received command [400] \"#first\" (Admin, Brenvolt Console, 0.0.0.0)",
                      }));
}

// Language files of another build are reported, and the server starts all the same.
TEST(ServerThread, WarnsAboutLanguageFilesOfAnotherBuild) {
  TestServer Server;
  std::string Lng = Server.Dir().Read("english.lng");
  const size_t At = Lng.find("BUILD=115");
  ASSERT_NE(At, std::string::npos);
  Lng.replace(At, 9, "BUILD=114");
  Server.Dir().Write("english.lng", Lng);
  Server.Start();
  std::vector<std::string> Warnings;
  for (const TNapDoubleCmd &Item : Server.TakeWindowItems())
    if (Item.Id == 1 && Contains(Item.Text2, "was not written for this version"))
      Warnings.push_back(Item.Text2.substr(Item.Text2.find("]: ") + 3));
  ASSERT_EQ(Warnings.size(), 1u);
  EXPECT_TRUE(Contains(Warnings[0], "english.lng was not written")) << Warnings[0];
  NapClient Client;
  EXPECT_TRUE(Client.Connect(Server.Port()));
}

// A pass that takes longer than 2000 ms writes its 17 checkpoints to "debug.log".
TEST(ServerThread, SlowPassWritesItsCheckpoints) {
  TestServer Server;
  Server.SetTick(1000000);
  Server.Start([] { Log_SaveToFile = true; });
  // The tick moves while the thread waits in a pause of its pass.
  Server.SetTick(1000000 + 2050);
  ASSERT_TRUE(Server.WaitPasses(2));
  std::vector<std::string> Timers;
  for (const std::string &Line : LinesStartingWith(Server.Dir().Read("debug.log"), "["))
    if (Contains(Line, "]: Timers"))
      Timers.push_back(Line.substr(Line.find("]: ") + 3));
  ASSERT_EQ(Timers.size(), 1u);
  const std::string &Line = Timers[0];
  EXPECT_EQ(std::count(Line.begin(), Line.end(), ' '), 17) << Line;
  EXPECT_EQ(Line.back(), ' ');
  EXPECT_TRUE(Contains(Line, "2050 ")) << Line;
}

// The housekeeping commands of the window are carried out by the server thread itself.
TEST(ServerThread, WindowHousekeepingCommands) {
  TestServer Server;
  Server.Start([] { Log_SaveToFile = false; });
  Server.Dir().Write("server.log", "old lines\r\n");
  Server.PostConsoleCommand(20005, "napigator-secret");
  Server.PostConsoleCommand(20026, "dyndns-secret");
  Server.PostConsoleCommand(20019, "");
  Server.PostConsoleCommand(205, "somebody hello");
  ASSERT_TRUE(Server.WaitPasses(2));
  Server.Locked([] {
    EXPECT_EQ(Napigator_Password, "napigator-secret");
    EXPECT_EQ(Dyndns_Pass, "dyndns-secret");
    EXPECT_FALSE(ServerLogStream.IsOpen());
    EXPECT_TRUE(DebugLogStream.IsOpen());
  });
  EXPECT_EQ(Server.Dir().Read("server.log"), "");
  bool Echoed = false;
  for (const TNapDoubleCmd &Item : Server.TakeWindowItems())
    Echoed = Echoed || (Item.Id == 205 && Item.Text1 == "somebody hello");
  EXPECT_TRUE(Echoed);
}

// The shutdown disconnects logged-in users and closes the connections that never logged in.
TEST(ServerThread, ShutdownClosesEveryConnection) {
  TestServer Server;
  Server.Start();
  NapClient Guest, Member;
  ASSERT_TRUE(Guest.Connect(Server.Port()));
  ASSERT_TRUE(Server.WaitUntil([] { return db_local->Count == 2; }));
  ASSERT_TRUE(Member.Connect(Server.Port()));
  ASSERT_TRUE(Server.WaitUntil([] { return db_local->Count == 3; }));
  Server.LogIn(Server.NewestConnection(), "member");
  Server.Stop();
  EXPECT_TRUE(Guest.ExpectClose(2000));
  EXPECT_TRUE(Member.ExpectClose(2000));
  EXPECT_EQ(LocalUsers, 1) << "the member went offline; the console user stays counted";
  EXPECT_EQ(db_local, nullptr);
  EXPECT_EQ(sync_reply_list, nullptr);
  EXPECT_EQ(ConsoleUser, nullptr);
}

// The pauses of a pass end when a socket turns readable, and the reply leaves at the next pause: it
// never waits for a later pass than the one whose read step finds the message (the one under way when
// it was sent, or the next when that one had read already). How long a round trip takes on an idle
// server, bench_msgload measures at a low rate.
TEST(ServerThread, PausesEndWhenAClientSends) {
  TestServer Server;
  Server.Start();
  NapClient Client;
  ASSERT_TRUE(Client.Connect(Server.Port()));
  ASSERT_TRUE(Server.WaitUntil([] { return db_local->Count == 2; }));
  Server.LogIn(Server.NewestConnection(), "quick");
  // Passes that ended between the send and the reply; the median, as the test's own thread may stall
  // on a loaded machine while a pass ends.
  std::vector<uint64_t> Passes;
  for (int I = 0; I < 21; I++) {
    const uint64_t Before = PassCount;
    ASSERT_TRUE(Client.Send(10123, ""));
    ASSERT_TRUE(Client.Expect(10124, 2000));
    Passes.push_back(PassCount - Before);
    std::this_thread::sleep_for(std::chrono::milliseconds(I % 7));
  }
  std::sort(Passes.begin(), Passes.end());
  EXPECT_LE(Passes[Passes.size() / 2], 1u) << "median passes from a send to its reply";
}
