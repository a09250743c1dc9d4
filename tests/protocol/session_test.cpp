#include "protocol/session.h"

#include "base/class_cmdexlist.h"
#include "protocol/reply.h"
#include "support/conn_fixture.h"
#include "transport/servers.h"

class SessionTest : public ConnFixture {
protected:
  // Frames queued on a connection without a socket, taken off the queue.
  static std::vector<NapFrame> TakeQueued(TLocalUser *Conn) {
    auto F = Queued(Conn, Conn->OutQueue);
    SListClear(Conn->OutQueue);
    return F;
  }

  static TLocalUser *NewConnection() {
    TLocalUser *Conn = GetLocalUser();
    db_local->Add(Conn);
    return Conn;
  }
};

TEST_F(SessionTest, ConsoleUserIsNeverDisconnected) {
  Log_SaveToFile = true;
  ASSERT_TRUE(DebugLogStream.Recreate(Dir.File("debug.log")));
  MakeConsole();
  cmd = {610, "Admin"};
  query = qClient;
  DisconnectUser(ConsoleUser, "r", "t", "Test", true, true);
  EXPECT_NE(ConsoleUser->Stamp, 0u);
  ASSERT_NE(ConsoleUser->User, nullptr);
  EXPECT_EQ(db_online->FindUser("Admin"), ConsoleUser->User);
  DebugLogStream.Close();
  EXPECT_NE(Dir.Read("debug.log")
                .find("Warning: someone tried to kick console user. (DisconnectUser arguments: "
                      "reason=\"r\" text=\"t\" sender=\"Test\" cmd.id=610 cmd.cmd=\"Admin\" "
                      "query=0)"),
            std::string::npos);
}

// A delayed disconnect sends what is queued, then the socket waits 5000 ms in the close queue.
TEST_F(SessionTest, DelayedDisconnectFlushesThenQueuesTheSocket) {
  NapClient Client;
  TLocalUser *Conn = Connect(Client);
  LogIn(Conn, "bye");
  int32_t Users = LocalUsers;
  Conn->SendCommand(404, "last words");
  DisconnectUser(Conn, "", "", "Test", false, true);
  EXPECT_EQ(Conn->Socket, -1);
  EXPECT_EQ(Conn->Stamp, 0u);
  EXPECT_EQ(Conn->User, nullptr);
  EXPECT_EQ(db_online->FindUser("bye"), nullptr);
  EXPECT_EQ(LocalUsers, Users - 1);
  EXPECT_EQ(CloseQueue->Count, 1);
  EXPECT_EQ(Client.Expect(404, 2000), "last words");
  EXPECT_EQ(BeforeFence(CloseQueue->Get(0)->Data, Client), "") << "still open until the delay has passed";
  SetTick(GetTicks() + 5050);
  CloseQueuedSockets();
  EXPECT_TRUE(Client.ExpectClose(2000));
}

TEST_F(SessionTest, ImmediateDisconnectClosesAtOnce) {
  NapClient Client;
  TLocalUser *Conn = Connect(Client);
  int32_t Open = OpenSockets;
  DisconnectUser(Conn, "", "", "Test", true, true);
  EXPECT_EQ(OpenSockets, Open - 1);
  EXPECT_EQ(CloseQueue->Count, 0);
  EXPECT_TRUE(Client.ExpectClose(2000));
}

// A connection that never logged in goes offline without touching the counters or the tables.
TEST_F(SessionTest, UserOfflineWithoutUserTouchesNothingOfAUser) {
  TLocalUser *Conn = NewConnection();
  SListAddLast(Conn->Hotlist, "someone");
  LocalUsers = NetworkUsers = 7;
  UserOffline(Conn, "", "", "Test", true);
  EXPECT_EQ(LocalUsers, 7);
  EXPECT_EQ(NetworkUsers, 7);
  EXPECT_EQ(Conn->Hotlist.Count, 0);
  EXPECT_EQ(Conn->User, nullptr);
}

TEST_F(SessionTest, SendToModsFollowsTheUserModes) {
  TLocalUser *HidesMban = NewConnection(), *HidesMbanConn = NewConnection(), *Plain = NewConnection();
  LogIn(HidesMban, "moda", 2)->Flags |= modeMban;
  LogIn(HidesMbanConn, "modb", 3)->Flags |= modeMbanConn;
  LogIn(Plain, "plain", 1);
  SendToMods(404, nmMban, "banned someone", true);
  EXPECT_TRUE(TakeQueued(HidesMban).empty());
  auto B = TakeQueued(HidesMbanConn);
  ASSERT_EQ(B.size(), 1u);
  EXPECT_EQ(B[0].Id, 404);
  EXPECT_EQ(B[0].Text, "banned someone");
  EXPECT_TRUE(TakeQueued(Plain).empty());
  // A mode above the table is hidden from nobody.
  SendToMods(404, 40, "all mods", true);
  EXPECT_EQ(TakeQueued(HidesMban).size(), 1u);
}

TEST_F(SessionTest, MotdVariables) {
  TLocalUser *Conn = NewConnection();
  TOnlineUser *U = LogIn(Conn, "reader", 2);
  U->LinkSpeed = 8;
  U->Client = "Nap 1.0";
  Server_Alias = "alias";
  Server_MaxConnections = 300;
  LocalUsers = 3;
  NetworkUsers = 4;
  LocalFiles = 3000;
  NetworkFiles = 8000;
  LocalBytes = int64_t{7} * 1073741824;
  NetworkBytes = int64_t{2000} * 1073741824;
  SearchesTotal = 1000;
  SearchesMinute = 500;
  ConnectionsTotal = 9;
  EXPECT_EQ(ExpandMotdVars(U, "$user$ $level$ $levelnum$ $client$ $speed$ $server$ $maxusers$", false),
            "reader Moderator 2 Nap 1.0 DSL alias 300");
  EXPECT_EQ(
      ExpandMotdVars(U, "$users$/$users_local$ $files_ex$ $gb$ $gb_local$ $gb_ex$ $connections$", false),
      "4/3 8.000 2000 7 2.000 9");
  EXPECT_EQ(ExpandMotdVars(U, "$avgfiles_local$ $avgfiles$ $avggig_local$ $avggig$ $searches$", false),
            "1.000 2.000 2 500 1.500");
  EXPECT_EQ(ExpandMotdVars(nullptr, "$user$ $server$ \"q\" $version$ $build$ $memory$", true),
            "<unknown> alias `q` Brenvolt 3.0.0 115 0");
  // Nobody to divide by: the averages read 0.
  LocalUsers = NetworkUsers = 0;
  EXPECT_EQ(ExpandMotdVars(U, "$avgfiles_local$ $avggig_local$ $avgfiles$ $avggig$", false), "0 0 0 0");
}

TEST_F(SessionTest, Uptime) {
  ServerStartTick = 1000;
  struct Case {
    uint32_t Minutes;
    const char *Text;
  };
  for (Case C : {Case{0, "0 min."}, Case{59, "59 min."}, Case{60, "1 hours, 0 min."},
                 Case{1440, "1 days, 0 hours, 0 min."}, Case{1501, "1 days, 1 hours, 1 min."}}) {
    SetTick(1000 + C.Minutes * 60000);
    EXPECT_EQ(ExpandMotdVars(nullptr, "$uptime$", false), C.Text);
  }
}

// Whowas keeps one line per nick, the latest.
TEST_F(SessionTest, WhowasKeepsTheLatestLinePerNick) {
  CreateSessionLists();
  TOnlineUser *U = LogIn(nullptr, "Walker", 1, 0x0100007F);
  U->Client = "two words";
  CurrentTime = 1000;
  AddWhowas(U);
  CurrentTime = 2000;
  U->Client.clear();
  AddWhowas(U);
  ASSERT_EQ(Whowas->Count, 1);
  EXPECT_EQ(Whowas->Get(0)->Text1, "walker");
  EXPECT_EQ(Whowas->Get(0)->Id, 0x0100007F);
  EXPECT_EQ(Whowas->Get(0)->Text2, "Walker User 2000 16777343 " + OwnServerName + " \"\"");
  FreeSessionLists();
}

// A user of another server is dropped here: whowas, the watchers' 210, the record.
TEST_F(SessionTest, KickUserOfAnotherServer) {
  CreateSessionLists();
  TServer Other;
  Other.Name = "other.server";
  TLocalUser *Watcher = NewConnection();
  LogIn(Watcher, "watcher");
  HotlistAdd(Watcher, "FarAway");
  TOnlineUser *Remote = LogIn(nullptr, "faraway", 1);
  Remote->Server = &Other;
  KickUser(Remote, "gone", true);
  EXPECT_EQ(db_online->FindUser("faraway"), nullptr);
  auto F = TakeQueued(Watcher);
  ASSERT_EQ(F.size(), 1u);
  EXPECT_EQ(F[0].Id, 210);
  EXPECT_EQ(F[0].Text, "FarAway");
  ASSERT_EQ(Whowas->Count, 1);
  EXPECT_NE(Whowas->Get(0)->Text2.find(" other.server "), std::string::npos);
  FreeSessionLists();
}

// A refused client goes to a linked server with room (more than 10 free slots) before the refusal.
TEST_F(SessionTest, RedirectOrRejectChoosesAServerWithRoom) {
  CreateSessionLists();
  db_servers = new TMyList();
  auto *Nearly = new TServer();
  Nearly->Name = "nearly.full";
  Nearly->LoggedIn = true;
  Nearly->Users = 95;
  Nearly->MaxUsers = 100;
  db_servers->Add(Nearly);
  num_servers = 1;
  struct Case {
    int32_t Users;
    bool Redirected;
  };
  for (Case C : {Case{95, false}, Case{50, true}}) {
    Nearly->Users = C.Users;
    NapClient Client;
    CmdLocal = Connect(Client);
    RedirectOrReject("full up");
    auto First = Client.Next(2000);
    ASSERT_TRUE(First);
    if (C.Redirected) {
      EXPECT_EQ(First->Id, 821);
      EXPECT_EQ(First->Text, "nearly.full 8888");
      First = Client.Next(2000);
      ASSERT_TRUE(First);
    }
    EXPECT_EQ(First->Id, 0);
    EXPECT_EQ(First->Text, "full up");
    EXPECT_EQ(CmdLocal->Stamp, 0u);
  }
  // The address is noted once.
  EXPECT_EQ(db_reconnect->Count, 1);
  FreeServers();
  delete db_servers;
  db_servers = nullptr;
  num_servers = 0;
  FreeSessionLists();
}

// A client that never answered the ping is taken for a disguised one; with its kind blocked it is
// told and dropped, unless it is a moderator.
TEST_F(SessionTest, CheckWinMX) {
  TLocalUser *Answered = NewConnection(), *Silent = NewConnection(), *Mod = NewConnection();
  LogIn(Answered, "answered");
  Answered->Options |= optPingAnswered;
  LogIn(Silent, "silent");
  LogIn(Mod, "moder", 2);
  MXUsers = 0;
  BlockedClients[23] = true;
  EXPECT_TRUE(CheckWinMX(Answered));
  EXPECT_EQ(Answered->ClientType, 43);
  EXPECT_TRUE(CheckWinMX(Mod));
  EXPECT_EQ(Mod->ClientType, 23);
  EXPECT_FALSE(CheckWinMX(Silent));
  // Both became disguised clients; the one dropped is counted out again.
  EXPECT_EQ(MXUsers, 1);
  EXPECT_EQ(Silent->Stamp, 0u);
  EXPECT_EQ(Silent->User, nullptr);
  BlockedClients[23] = false;
}

// The watchers a nick has are found through the hotlist index, each checked against its hotlist:
// an entry removed from a hotlist no longer reaches it, and a cloaked user reaches moderators only.
TEST_F(SessionTest, HotlistNoticesReachTheWatchers) {
  TLocalUser *Plain = NewConnection(), *Mod = NewConnection(), *Former = NewConnection(),
             *Self = NewConnection();
  LogIn(Plain, "plain");
  LogIn(Mod, "moder", 2);
  LogIn(Former, "former");
  TOnlineUser *Star = LogIn(Self, "Star");
  HotlistAdd(Plain, "STAR");
  HotlistAdd(Mod, "star");
  HotlistAdd(Former, "Star");
  HotlistAdd(Self, "star");
  SListRemove(Former->Hotlist, "star", true);
  Star->Flags |= flagCloaked;
  // Going offline tells the moderator only; the user itself and the former watcher hear nothing.
  UserOffline(Self, "", "", "Test", true);
  EXPECT_TRUE(TakeQueued(Plain).empty());
  auto M = TakeQueued(Mod);
  ASSERT_EQ(M.size(), 1u);
  EXPECT_EQ(M[0].Id, 210);
  EXPECT_EQ(M[0].Text, "star");
  EXPECT_TRUE(TakeQueued(Former).empty());
  FreeSessionLists();
}
