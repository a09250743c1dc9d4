#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/class_cmd2list.h"
#include "base/class_doublecmdlist.h"
#include "base/classes2.h"
#include "base/convert.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/settings.h"
#include "link/tasks.h"
#include "loop/localusers.h"
#include "loop/thread.h"
#include "loop/timers.h"
#include "state/users.h"
#include "support/napclient.h"
#include "support/recordingsound.h"
#include "support/testserver.h"
#include "transport/servers.h"

namespace {

constexpr uint32_t T0 = 1000000;

// A client connected to the server, with its connection object.
struct Connected {
  NapClient Client;
  TLocalUser *Conn = nullptr;
};

std::unique_ptr<Connected> Connect(TestServer &Server) {
  auto C = std::make_unique<Connected>();
  const int32_t Before = Server.Connections();
  EXPECT_TRUE(C->Client.Connect(Server.Port()));
  EXPECT_TRUE(Server.WaitUntil([&] { return db_local->Count - 1 > Before; }));
  C->Conn = Server.NewestConnection();
  return C;
}

bool InDbLocal(TestServer &Server, TLocalUser *Conn) {
  return Server.Locked([&] { return db_local->IndexOf(Conn) >= 0; });
}

// What reached Client before a fence written on the server's end of its socket, which waits in the
// close queue (the only socket there): "" when nothing did and the socket is still open.
std::string BeforeFenceInCloseQueue(TestServer &Server, NapClient &Client) {
  const bool Written =
      Server.Locked([] { return CloseQueue->Count == 1 && NapClient::WriteFence(CloseQueue->Get(0)->Data); });
  return Written ? Client.ReadToFence() : "no socket in the close queue took the fence\n";
}

// The frames numbered Id that reached Client before a fence, as ShowFrames shows them; a line of its
// own when the fence was not answered.
std::string BeforeFence(NapClient &Client, uint16_t Id) {
  const std::optional<std::vector<NapFrame>> Frames = Client.Fence();
  if (!Frames)
    return "no answer to the fence\n";
  std::vector<NapFrame> Numbered;
  for (const NapFrame &F : *Frames)
    if (F.Id == Id)
      Numbered.push_back(F);
  return ShowFrames(Numbered);
}

} // namespace

// A connection that does not log in is released after [Server] TimeoutLogin ms, and its socket closes
// 5000 ms after that.
TEST(Tasks, SilentConnectionIsDroppedAfterTheLoginTimeout) {
  TestServer Server;
  Server.SetTick(T0);
  Server.Start([] { Server_TimeoutLogin = 30000; });
  auto C = Connect(Server);
  Server.SetTick(T0 + 30000);
  ASSERT_TRUE(Server.WaitPasses(3));
  EXPECT_TRUE(InDbLocal(Server, C->Conn));
  Server.SetTick(T0 + 30050);
  ASSERT_TRUE(Server.WaitUntil([] { return db_local->Count == 1; }));
  ASSERT_TRUE(Server.WaitPasses(3));
  EXPECT_EQ(BeforeFenceInCloseQueue(Server, C->Client), "") << "the socket closes only after its delay";
  Server.SetTick(T0 + 30050 + 5000);
  ASSERT_TRUE(Server.WaitPasses(3));
  EXPECT_EQ(BeforeFenceInCloseQueue(Server, C->Client), "");
  Server.SetTick(T0 + 30050 + 5050);
  EXPECT_TRUE(C->Client.ExpectClose(2000));
}

// A connection set to close after its last flush is released 2000 ms after that flush, whether or not
// the client goes on sending.
TEST(Tasks, CloseAfterFlushReleasesTwoSecondsLater) {
  TestServer Server;
  Server.SetTick(T0);
  Server.Start();
  auto C = Connect(Server);
  Server.Locked([&] {
    C->Conn->QueueRaw("bye");
    C->Conn->Options |= optCloseAfterFlush;
  });
  EXPECT_EQ(C->Client.ReadRaw(2000, "bye"), "bye");
  ASSERT_TRUE(C->Client.Send(7, "somebody"));
  Server.SetTick(T0 + 2000);
  ASSERT_TRUE(Server.WaitPasses(3));
  EXPECT_TRUE(InDbLocal(Server, C->Conn));
  Server.SetTick(T0 + 2050);
  EXPECT_TRUE(Server.WaitUntil([] { return db_local->Count == 1; }));
}

// With 250 logged-in connections a statistics cycle takes three passes and sends each one 214 once.
TEST(Tasks, StatisticsBroadcastServesHundredConnectionsPerPass) {
  TestServer Server;
  Server.SetTick(T0);
  Server.Start();
  std::vector<NapClient> Clients(250);
  for (NapClient &Client : Clients)
    ASSERT_TRUE(Client.Connect(Server.Port()));
  ASSERT_TRUE(Server.WaitUntil([] { return db_local->Count == 251; }));
  Server.Locked([] {
    for (int32_t I = 0; I < db_local->Count; I++) {
      auto *Conn = static_cast<TLocalUser *>(db_local->List[I]);
      if (Conn == ConsoleUser)
        continue;
      TOnlineUser Rec;
      ResetOnlineUser(Rec);
      Rec.Nick = "user" + std::to_string(I);
      Rec.Local = Conn;
      Conn->User = db_online->AddUser(Rec);
    }
    // The broadcast recounts the totals from this server's figures (no server is linked).
    LocalUsers = 251;
    LocalFiles = 777;
    LocalBytes = int64_t{3} * 1073741824;
  });
  // The broadcast serves one batch at the end of every pass until the cycle is complete.
  Server.SetTick(T0 + static_cast<uint32_t>(Server_Stats));
  ASSERT_TRUE(Server.WaitUntil([] { return StatsCursor == 100; }));
  for (int32_t Cursor : {200, 0}) {
    ASSERT_TRUE(Server.WaitPasses(1));
    EXPECT_EQ(Server.Locked([] { return StatsCursor; }), Cursor);
  }
  EXPECT_EQ(Server.Locked([] { return TimerStamp("stats"); }), T0 + static_cast<uint32_t>(Server_Stats));
  for (NapClient &Client : Clients) {
    EXPECT_EQ(Client.Expect(214, 2000), "251 777 3");
    EXPECT_EQ(Client.BeforeFence(), "");
  }
}

// The announcement bot sends in order, never the lines that begin with "#", and only after its timer.
TEST(Tasks, AnnouncementsSkipCommentLines) {
  TestServer Server;
  Server.Dir().Write("announcements.tzl", "a\r\n# a comment\r\nc\r\n");
  Server.SetTick(T0);
  Server.Start([] {
    Announcements_Enabled = true;
    Announcements_Random = false;
    Announcements_Timer = 3600;
    Announcements_User = "Bot";
  });
  auto C = Connect(Server);
  Server.LogIn(C->Conn, "listener");
  auto Hidden = Connect(Server);
  Server.LogIn(Hidden->Conn, "hider")->Flags |= modeAnnounce;
  uint32_t Tick = T0;
  Server.SetTick(Tick += 3600000);
  ASSERT_TRUE(Server.WaitPasses(3));
  EXPECT_EQ(BeforeFence(C->Client, 628), "") << "the first announcement comes after the timer, not at it";
  for (std::string Text : {"Bot c", "Bot a", "Bot c"}) {
    Server.SetTick(Tick += 3600050);
    EXPECT_EQ(C->Client.Expect(628, 2000), Text);
  }
  EXPECT_EQ(BeforeFence(Hidden->Client, 628), "");
  int ToConsole = 0;
  for (const TNapDoubleCmd &Item : Server.TakeWindowItems())
    ToConsole += Item.Id == 4 && Item.Data == 628;
  EXPECT_EQ(ToConsole, 3);
}

// When every text is a comment the bot sends nothing and the loop goes on.
TEST(Tasks, AnnouncementsOfCommentsOnlyEnd) {
  TestServer Server;
  Server.Dir().Write("announcements.tzl", "# one\r\n# two\r\n");
  Server.SetTick(T0);
  Server.Start([] {
    Announcements_Enabled = true;
    Announcements_Random = true;
    Announcements_PrivateMessage = true;
  });
  auto C = Connect(Server);
  Server.LogIn(C->Conn, "listener");
  Server.SetTick(T0 + static_cast<uint32_t>(Announcements_Timer) * 1000 + 50);
  EXPECT_TRUE(Server.WaitPasses(5));
  EXPECT_EQ(BeforeFence(C->Client, 205), "");
}

// The task groups advance their stamps by exactly their period, so a late group catches up one run per
// pass; every 60 s the minute's counters move into the last minute and the totals, and "serverstats"
// gets a line.
TEST(Tasks, MinuteTasksRotateCountersAndWriteServerStats) {
  TestServer Server;
  Server.SetTick(T0);
  const uint32_t Now = 1700000000;
  Server.SetTime(Now);
  Server.Start([] {
    Log_WriteStats = true;
    BytesInMinute = 1000;
    BytesOutMinute = 2000;
    SearchesMinute = 3;
    LoginsMinute = 4;
    LoginsRefusedMinute = 5;
    BytesInTotal = 10;
    LocalFiles = 42;
  });
  // Both groups are two periods late: each run advances its stamp by one period, one run per pass.
  Server.SetTick(T0 + 120000);
  ASSERT_TRUE(Server.WaitUntil([] { return TimerStamp("60s") == T0 + 60000; }));
  Server.Locked([] {
    EXPECT_EQ(BytesInLastMinute, 1000);
    EXPECT_EQ(BytesInTotal, 1010);
    EXPECT_EQ(BytesInMinute, 0);
    EXPECT_EQ(BytesOutLastMinute, 2000);
    EXPECT_EQ(SearchesLastMinute, 3);
    EXPECT_EQ(LoginsLastMinute, 4);
    EXPECT_EQ(LoginsRefusedLastMinute, 5);
    EXPECT_EQ(LoginsMinute, 0);
  });
  ASSERT_TRUE(Server.WaitUntil(
      [] { return TimerStamp("60s") == T0 + 120000 && TimerStamp("30s") == T0 + 120000; }));
  ASSERT_TRUE(Server.WaitPasses(3));
  Server.Locked([] {
    EXPECT_EQ(TimerStamp("60s"), T0 + 120000);
    EXPECT_EQ(BytesInLastMinute, 0);
    EXPECT_EQ(BytesInTotal, 1010);
  });
  const std::string Stamp = UnixToStr(Now);
  const std::string Uptime = std::to_string(Now - Server.Locked([] { return ServerStartTime; }));
  const std::string Sockets = std::to_string(Server.Locked([] { return OpenSockets.load(); }));
  const std::string Fixed = Stamp.substr(0, 10) + "," + Stamp.substr(11) + "," + Uptime + ",1,42,0,1,42,0,";
  EXPECT_EQ(Server.Dir().Read("serverstats"),
            Fixed + "4,5,3,0,0," + Sockets + ",1000,2000,0\n" + Fixed + "0,0,0,0,0," + Sockets + ",0,0,0\n");
}

// Every 60 s the scheduler queues the console command of each task due at this hour and minute.
TEST(Tasks, SchedulerRunsTasksOfThisMinute) {
  TestServer Server;
  Server.SetTick(T0);
  const time_t Now = 1700000000;
  tm Local{};
  localtime_r(&Now, &Local);
  Server.SetTime(static_cast<uint32_t>(Now));
  Server.Start([&] {
    Tasks_SchedulerEnabled = true;
    SchedulerTasks[2] = {"say hello", Local.tm_hour, Local.tm_min};
    SchedulerTasks[5] = {"say later", Local.tm_hour, (Local.tm_min + 1) % 60};
    SchedulerTasks[7] = {"", Local.tm_hour, Local.tm_min};
  });
  Server.TakeWindowItems();
  Server.SetTick(T0 + 60000);
  ASSERT_TRUE(Server.WaitPasses(3));
  std::vector<std::string> Lines;
  for (const TNapDoubleCmd &Item : Server.TakeWindowItems())
    if (Item.Id == 2)
      Lines.push_back(Item.Text2.substr(Item.Text2.find("]: ") + 3));
  EXPECT_EQ(Lines, std::vector<std::string>{"Task : say hello"});
}

// The automatic restart measures the time since the start in 64 bits: an interval beyond the 32-bit
// tick's 1193 hours is still met after the tick has wrapped round.
TEST(Tasks, AutoRestartSurvivesTheTickWrap) {
  TestServer Server;
  Server.SetTick(50);
  Server.Start([] { SetAutoRestartInterval(1200); });
  Server.TakeWindowItems();
  auto RestartQueued = [&] {
    for (const TNapDoubleCmd &Item : Server.TakeWindowItems())
      if (Item.Id == 3)
        return true;
    return false;
  };
  Server.Locked([&] {
    SetTestTicks(50 + 4000000000u);
    AutoRestart(*MainThread);
    EXPECT_FALSE(RestartWarned);
    SetTestTicks(50 + 4294967295u); // 2^32 - 1 ms
    AutoRestart(*MainThread);
    SetTestTicks(50 + 30000000u); // wrapped: 2^32 + 30000000 ms since the start
    AutoRestart(*MainThread);
    EXPECT_TRUE(RestartWarned);
    EXPECT_EQ(ShutdownBy, "AutoRestart Bot");
    EXPECT_TRUE(Server_RestartedAutomatically);
  });
  EXPECT_TRUE(RestartQueued());
}

// A command the window queues runs as the console user; its answer comes back to the window.
TEST(Tasks, WindowCommandsRunAsTheConsoleUser) {
  TestServer Server;
  Server.Start();
  Server.TakeWindowItems();
  Server.PostConsoleCommand(10123, "");
  ASSERT_TRUE(Server.WaitPasses(2));
  std::vector<TNapDoubleCmd> Items;
  for (const TNapDoubleCmd &Item : Server.TakeWindowItems())
    if (Item.Id == 4)
      Items.push_back(Item);
  ASSERT_EQ(Items.size(), 1u);
  EXPECT_EQ(Items[0].Id, 4);
  EXPECT_EQ(Items[0].Data, 10124);
  EXPECT_EQ(Items[0].Text1, "0 0 0 0 0");
}

// One minute before an automatic restart the warning sound plays, once; without [Server] RestartSound
// the warning stays silent.
TEST(Tasks, RestartWarningPlaysItsSoundOnce) {
  for (const bool SoundOn : {true, false}) {
    TestServer Server;
    auto Record = RecordSounds();
    Server.Dir().Write("restartwarning.wav", WaveFile(1, 8000, 8, "warn"));
    Server.SetTick(50);
    Server.Start([&] {
      SetAutoRestartInterval(1);
      Server_RestartSound = SoundOn;
    });
    Server.Locked([&] {
      SetTestTicks(50 + 3539000);
      AutoRestart(*MainThread);
      EXPECT_FALSE(RestartWarned);
      SetTestTicks(50 + 3540000);
      AutoRestart(*MainThread);
      EXPECT_TRUE(RestartWarned);
    });
    if (SoundOn) {
      ASSERT_TRUE(Record->WaitClosed(1));
    }
    Server.Locked([&] { AutoRestart(*MainThread); });
    Server.Stop();
    std::lock_guard<std::mutex> Guard(Record->Lock);
    EXPECT_EQ(std::string(Record->Samples.begin(), Record->Samples.end()), SoundOn ? "warn" : "");
  }
}

// The link alarm counts the minutes without a linked server: it sounds when [Server] AlarmInterval
// minutes have passed, then counts again; a linked server winds it back up.
TEST(Tasks, LinkAlarmCountsMinutesWithoutLinks) {
  TestServer Server;
  auto Record = RecordSounds();
  Server.Dir().Write("linkalarm.wav", WaveFile(1, 8000, 8, "alarm"));
  Server.SetTick(T0);
  Server.Start([] {
    Server_AlarmInterval = 2;
    LinkAlarmCountdown = 2;
  });
  auto Minute = [&](uint32_t N) {
    Server.SetTick(T0 + N * 60000);
    EXPECT_TRUE(Server.WaitUntil([&] { return TimerStamp("60s") == T0 + N * 60000; }));
    return Server.Locked([] { return LinkAlarmCountdown; });
  };
  auto Heard = [&] {
    std::lock_guard<std::mutex> Guard(Record->Lock);
    return Record->Opened.size();
  };
  EXPECT_EQ(Minute(1), 1);
  EXPECT_EQ(Heard(), 0u);
  EXPECT_EQ(Minute(2), 2);
  ASSERT_TRUE(Record->WaitClosed(1));
  // A logged-in link (the network totals count it) winds the alarm back up while it lasts.
  Server.Locked([] {
    AddLinkedServer("peer.test");
    CountStats();
  });
  EXPECT_EQ(Minute(3), 2);
  EXPECT_EQ(Minute(4), 2);
  Server.Locked([] {
    FreeServers();
    CountStats();
  });
  EXPECT_EQ(Minute(5), 1);
  EXPECT_EQ(Minute(6), 2);
  ASSERT_TRUE(Record->WaitClosed(2));
  EXPECT_EQ(Heard(), 2u);
  std::lock_guard<std::mutex> Guard(Record->Lock);
  EXPECT_EQ(std::string(Record->Samples.begin(), Record->Samples.end()), "alarmalarm");
}
