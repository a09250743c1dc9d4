#include "protocol/session.h"

#include "server/conn_fixture.h"

class SessionTest : public ConnFixture {};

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
  EXPECT_TRUE(Client.Silent(50)) << "still open until the delay has passed";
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
