#pragma once
// The engine state that connections, the dispatcher and the replies work on, without the server
// thread: the tables, the queues, the texts, a running flag, and loopback connections made by hand
// (a listening socket, a NapClient that connects, the accepted socket in a TLocalUser).

#include "base/class_cmd2list.h"
#include "base/class_doublecmdlist.h"
#include "base/logging.h"
#include "base/quendstrings.h"
#include "base/slist.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "loop/localusers.h"
#include "protocol/handler.h"
#include "protocol/statenotify.h"
#include "state/bans.h"
#include "state/registered.h"
#include "state/users.h"
#include "support/napclient.h"
#include "support/tempdir.h"
#include "support/testserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

class ConnFixture : public testing::Test {
protected:
  TempDir Dir;
  int Listener = -1;
  uint16_t Port = 0;

  void SetUp() override {
    const char *Source = std::getenv("BRENVOLT_SOURCE_DIR");
    ASSERT_NE(Source, nullptr) << "BRENVOLT_SOURCE_DIR is not set";
    AppDir = std::string(Source) + "/data/";
    CreateLangTables();
    LoadLanguage("english");
    AppDir = Dir.Path();
    Server_CPUDisable = true;
    SetTestTicks(100000);
    CurrentTick = GetTicks();
    db_local = new TMyList();
    db_online = new TOnlineUsers();
    sync_reply_list = new TNapDoubleCmdList();
    CloseQueue = new TNapCmd2List();
    db_software = new TNapCmd2List();
    db_registered = new TRegUserDataBase();
    db_bans = new TBanList();
    RegisterStateNotify();
    Running = true;
  }

  void TearDown() override {
    Running = false;
    for (int32_t I = 0; I < db_local->Count; I++)
      delete static_cast<TLocalUser *>(db_local->List[I]);
    delete db_local;
    db_local = nullptr;
    ConsoleUser = nullptr;
    delete db_online;
    db_online = nullptr;
    CloseQueuedSockets(true);
    delete CloseQueue;
    CloseQueue = nullptr;
    delete sync_reply_list;
    sync_reply_list = nullptr;
    delete db_software;
    db_software = nullptr;
    delete db_registered;
    db_registered = nullptr;
    delete db_bans;
    db_bans = nullptr;
    if (Listener >= 0)
      close(Listener);
    ServerLogStream.Close();
    FreeLangTables();
    ClearTestClock();
  }

  void SetTick(uint32_t Tick) {
    SetTestTicks(Tick);
    CurrentTick = GetTicks();
  }

  // Server log lines of the command log (and the rest of "server.log") from here on.
  void StartServerLog() {
    Log_SaveToFile = true;
    ASSERT_TRUE(ServerLogStream.Recreate(Dir.File("server.log")));
  }
  std::string ServerLog() const { return Dir.Read("server.log"); }

  // A client connected over loopback; the accepted end becomes a connection in db_local.
  TLocalUser *Connect(NapClient &Client) {
    if (Listener < 0) {
      Listener = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in A{};
      A.sin_family = AF_INET;
      A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t Len = sizeof A;
      EXPECT_EQ(bind(Listener, reinterpret_cast<sockaddr *>(&A), sizeof A), 0);
      EXPECT_EQ(listen(Listener, 16), 0);
      getsockname(Listener, reinterpret_cast<sockaddr *>(&A), &Len);
      Port = ntohs(A.sin_port);
    }
    EXPECT_TRUE(Client.Connect(Port));
    int Fd = accept(Listener, nullptr, nullptr);
    EXPECT_GE(Fd, 0);
    fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) | O_NONBLOCK);
    OpenSockets++;
    TLocalUser *Conn = GetLocalUser();
    Conn->Socket = Fd;
    db_local->Add(Conn);
    return Conn;
  }

  // What reached Client on the socket Fd (the server's end, in a connection or in the close queue)
  // before a fence written on it now: "" when nothing did, and a line of its own when it closed.
  static std::string BeforeFence(int Fd, NapClient &Client) {
    EXPECT_TRUE(NapClient::WriteFence(Fd)) << "the socket took no fence";
    return Client.ReadToFence();
  }

  // A logged-in user on Conn (or a user without connection when Conn is nil).
  TOnlineUser *LogIn(TLocalUser *Conn, const std::string &Nick, uint8_t Level = 1, uint32_t IP = 0x0100007F) {
    return AddTestUser(Conn, Nick, Level, IP);
  }

  // The console user: a connection without socket and its online record.
  TLocalUser *MakeConsole(const std::string &Nick = "Admin") {
    ConsoleUser = new TLocalUser();
    ConsoleUser->Options |= optPingAnswered;
    db_local->Add(ConsoleUser);
    LogIn(ConsoleUser, Nick, 5);
    return ConsoleUser;
  }

  // Sets the current command and dispatches it.
  static bool Dispatch(TLocalUser *Conn, int32_t Id, const std::string &Text, uint8_t Query = qClient) {
    cmd.id = Id;
    cmd.cmd = Text;
    return ProcessCommand(Conn, Query);
  }

  // The frames waiting in a queue, parsed in the connection's byte order.
  static std::vector<NapFrame> Queued(const TLocalUser *Conn, const TSList &Queue) {
    std::vector<NapFrame> Frames;
    bool BE = (Conn->Options & optBigEndian) != 0;
    for (const TStringHashItem *N = Queue.First; N; N = N->Next) {
      const std::string &B = N->Str;
      if (B.size() < 4)
        continue;
      auto Get = [&](size_t At) {
        auto Lo = static_cast<uint8_t>(B[At + (BE ? 1 : 0)]), Hi = static_cast<uint8_t>(B[At + (BE ? 0 : 1)]);
        return static_cast<uint16_t>(Lo | Hi << 8);
      };
      Frames.push_back({Get(2), B.substr(4, Get(0))});
    }
    return Frames;
  }
};
