#include "support/conn_fixture.h"

#include "loop/thread.h"
#include "support/testserver.h"
#include "transport/servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// A frame header with arbitrary 16-bit fields, in either byte order.
std::string Header(uint16_t Len, uint16_t Id, bool BigEndian) {
  std::string H(4, '\0');
  H[BigEndian ? 1 : 0] = static_cast<char>(Len & 0xFF);
  H[BigEndian ? 0 : 1] = static_cast<char>(Len >> 8);
  H[BigEndian ? 3 : 2] = static_cast<char>(Id & 0xFF);
  H[BigEndian ? 2 : 3] = static_cast<char>(Id >> 8);
  return H;
}

// Waits until the server's end of the connection has something to read.
void WaitReadable(const TLocalUser *Conn) {
  pollfd P{Conn->Socket, POLLIN, 0};
  poll(&P, 1, 2000);
}

} // namespace

class LocalUsersTest : public ConnFixture {
protected:
  // Sends bytes from the client and lets the server read them once.
  void Feed(NapClient &Client, TLocalUser *Conn, std::string_view Bytes) {
    ASSERT_TRUE(Client.SendRaw(Bytes));
    WaitReadable(Conn);
    ReceiveData(Conn);
  }
  static bool Closed(const TLocalUser *Conn) { return Conn->Socket == -1 && Conn->Stamp == 0; }
};

// The first frame before login decides the byte order, for good and in both directions.
TEST_F(LocalUsersTest, FirstFrameDecidesByteOrder) {
  struct Case {
    uint16_t Id;
    bool SentBigEndian;
    bool BecomesBigEndian;
  };
  for (Case C : {Case{2, true, true}, Case{4, true, true}, Case{6, true, true}, Case{7, true, true},
                 Case{11, true, true}, Case{920, true, true}, Case{2, false, false}, Case{7, false, false}}) {
    SCOPED_TRACE(testing::Message() << C.Id << (C.SentBigEndian ? " BE" : " LE"));
    NapClient Client;
    TLocalUser *Conn = Connect(Client);
    Client.SetBigEndian(C.SentBigEndian);
    // The logins succeed: each case has its own nick, and all come from one address.
    Server_MaxClones = 0;
    const std::string Text =
        "nick" + std::to_string(C.Id) + (C.SentBigEndian ? "b" : "l") + " pass 6699 \"client 1\" 3";
    Feed(Client, Conn, NapClient::Frame(C.Id, Text, C.SentBigEndian));
    EXPECT_EQ(cmd.id, C.Id);
    EXPECT_EQ(cmd.cmd, Text);
    EXPECT_EQ((Conn->Options & optBigEndian) != 0, C.BecomesBigEndian);

    // After login the answers go out in the same order and the test is never made again.
    LogIn(Conn, "user" + std::to_string(C.Id) + (C.SentBigEndian ? "b" : "l"));
    Feed(Client, Conn, NapClient::Frame(10123, "", C.SentBigEndian));
    EXPECT_EQ(Client.Expect(10124, 2000), "0 0 0 0 0");
  }
}

TEST_F(LocalUsersTest, AfterLoginNeitherByteOrderTestNorWebRequest) {
  NapClient Client;
  TLocalUser *Conn = Connect(Client);
  LogIn(Conn, "joe");
  // Read big-endian this header says message 2; after login it is message 512, little-endian.
  Feed(Client, Conn, NapClient::Frame(512, "x"));
  EXPECT_EQ(cmd.id, 512);
  EXPECT_EQ(Conn->Options & optBigEndian, 0);
  // "GE" as a length is 17735: an oversized frame, not a web request.
  Feed(Client, Conn, "GET / HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(Closed(Conn));
  EXPECT_TRUE(Client.ExpectClose(2000));
}

TEST_F(LocalUsersTest, DataLengthLimit) {
  struct Case {
    uint16_t Len;
    bool Accepted;
  };
  // Header fields are unsigned: 32768 and above are oversized, never negative.
  for (Case C :
       {Case{8188, true}, Case{8189, false}, Case{32768, false}, Case{40000, false}, Case{65535, false}}) {
    SCOPED_TRACE(C.Len);
    NapClient Client;
    TLocalUser *Conn = Connect(Client);
    cmd = {};
    std::string Bytes = Header(C.Len, 7, false) + std::string(C.Accepted ? C.Len : 16, 'a');
    ASSERT_TRUE(Client.SendRaw(Bytes));
    for (int I = 0; I < 20 && !Closed(Conn) && cmd.id != 7; I++) {
      WaitReadable(Conn);
      ReceiveData(Conn);
    }
    if (C.Accepted) {
      EXPECT_EQ(cmd.id, 7);
      EXPECT_EQ(cmd.cmd.size(), C.Len);
      EXPECT_FALSE(Closed(Conn));
    } else {
      EXPECT_NE(cmd.id, 7);
      EXPECT_TRUE(Closed(Conn));
      EXPECT_TRUE(Client.ExpectClose(2000));
    }
  }
}

// An oversized header behind good frames in one read: the frames before it are dispatched, then the
// connection drops; before login (read into the connection's buffer) and after (read ahead).
TEST_F(LocalUsersTest, OversizedFrameBehindGoodOnes) {
  for (bool LoggedIn : {false, true}) {
    SCOPED_TRACE(LoggedIn ? "logged in" : "before login");
    NapClient Client;
    TLocalUser *Conn = Connect(Client);
    if (LoggedIn)
      LogIn(Conn, "behind");
    cmd = {};
    const uint16_t Id = LoggedIn ? 10123 : 7;
    Feed(Client, Conn,
         NapClient::Frame(Id, "one") + NapClient::Frame(Id, "two") + Header(9000, Id, false) + "abc");
    EXPECT_EQ(cmd.id, Id);
    EXPECT_EQ(cmd.cmd, "two");
    EXPECT_TRUE(Closed(Conn));
    EXPECT_TRUE(Client.ExpectClose(2000));
  }
}

TEST_F(LocalUsersTest, FrameInOneBytePiecesIsAssembled) {
  NapClient Client;
  TLocalUser *Conn = Connect(Client);
  std::string Text(600, 'q');
  Text += "end";
  std::string Bytes = NapClient::Frame(7, Text);
  cmd = {};
  for (size_t I = 0; I < Bytes.size(); I++) {
    Feed(Client, Conn, Bytes.substr(I, 1));
    if (I + 1 < Bytes.size()) {
      ASSERT_EQ(cmd.id, 0) << "dispatched early at byte " << I;
    }
  }
  EXPECT_EQ(cmd.id, 7);
  EXPECT_EQ(cmd.cmd, Text);
  EXPECT_EQ(Conn->RecvLen, 0);
  EXPECT_EQ(Conn->RecvBuffer.size() % 128, 0u);
}

TEST_F(LocalUsersTest, ZeroLengthFrameDispatchesAnEmptyText) {
  NapClient Client;
  TLocalUser *Conn = Connect(Client);
  LogIn(Conn, "zero");
  Feed(Client, Conn, Header(0, 10123, false));
  EXPECT_EQ(Client.Expect(10124, 2000), "0 0 0 0 0");
  EXPECT_EQ(cmd.cmd, "");
}

// At most ten units per connection and call: 200 weighs 2 (6 with a linked server), 870 weighs 4.
TEST_F(LocalUsersTest, FrameBudgetPerCall) {
  struct Case {
    uint16_t Id;
    int Servers;
    bool Pending;
    int Sent;
    int FirstCall;
  };
  Log_LogCommands = true;
  StartServerLog();
  // While a link is being set up the budget is two units.
  for (Case C : {Case{10123, 0, false, 11, 10}, Case{200, 0, false, 6, 5}, Case{200, 1, false, 3, 2},
                 Case{870, 0, false, 4, 3}, Case{10123, 0, true, 3, 2}, Case{870, 0, true, 2, 1}}) {
    SCOPED_TRACE(testing::Message() << C.Id << " servers " << C.Servers << " pending " << C.Pending);
    num_servers = C.Servers;
    LinkPending = C.Pending;
    NapClient Client;
    TLocalUser *Conn = Connect(Client);
    std::string Nick = "n" + std::to_string(C.Id) + "s" + std::to_string(C.Servers) + (C.Pending ? "p" : "");
    LogIn(Conn, Nick);
    std::string Burst;
    for (int I = 0; I < C.Sent; I++)
      Burst += NapClient::Frame(C.Id, "");
    auto Dispatched = [&] {
      std::string Log = ServerLog();
      std::string Mark = "Received command [" + std::to_string(C.Id) + "] \"\" (" + Nick + ",";
      int N = 0;
      for (size_t At = Log.find(Mark); At != std::string::npos; At = Log.find(Mark, At + 1))
        N++;
      return N;
    };
    Feed(Client, Conn, Burst);
    EXPECT_EQ(Dispatched(), C.FirstCall);
    ReceiveData(Conn, false);
    EXPECT_EQ(Dispatched(), std::min(C.Sent, 2 * C.FirstCall));
  }
  num_servers = 0;
  LinkPending = false;
}

// A logged-in stream in pieces of any size: frames cut anywhere are put together, whole frames the
// budget leaves wait for the next call, each text arrives whole and in order, and once the stream
// is read the connection holds no more than a small buffer (also after the largest frame).
TEST_F(LocalUsersTest, LoggedInStreamInPiecesOfAnySize) {
  std::vector<std::string> Texts = {"", "a", std::string(300, 'b'), std::string(MaxFrameData, 'c')};
  for (int I = 0; I < 30; I++)
    Texts.push_back("s" + std::to_string(I) + std::string(static_cast<size_t>(I * 37 % 200), 'd'));
  Texts.push_back(std::string(1500, 'e'));
  Texts.push_back("last");
  std::string Stream;
  for (const std::string &T : Texts)
    Stream += NapClient::Frame(10123, T);
  Log_LogCommands = true;
  StartServerLog();
  for (size_t Piece : {size_t{1}, size_t{3}, size_t{97}, size_t{1000}, size_t{9000}, Stream.size()}) {
    SCOPED_TRACE(Piece);
    NapClient Client;
    TLocalUser *Conn = Connect(Client);
    const std::string Nick = "piece" + std::to_string(Piece);
    LogIn(Conn, Nick);
    for (size_t At = 0; At < Stream.size(); At += Piece)
      Feed(Client, Conn, std::string_view(Stream).substr(At, Piece));
    // The texts dispatched for this connection, from the command log.
    auto Seen = [&] {
      std::vector<std::string> Found;
      const std::string Log = ServerLog(), Mark = "Received command [10123] \"";
      const std::string Tail = "\" (" + Nick + ",";
      for (size_t At = Log.find(Mark); At != std::string::npos; At = Log.find(Mark, At + 1)) {
        const std::string Line = Log.substr(At + Mark.size(), Log.find('\n', At) - At - Mark.size());
        if (Line.find(Tail) != std::string::npos)
          Found.push_back(Line.substr(0, Line.find(Tail)));
      }
      return Found;
    };
    // What the budget left, in the buffer or the socket, is read by the next calls.
    for (int I = 0; I < 200 && Seen().size() < Texts.size(); I++) {
      pollfd P{Conn->Socket, POLLIN, 0};
      poll(&P, 1, 20);
      ReceiveData(Conn);
    }
    EXPECT_EQ(Seen(), Texts);
    EXPECT_EQ(Conn->RecvLen, 0);
    EXPECT_LE(Conn->RecvBuffer.size(), 256u);
    EXPECT_FALSE(Closed(Conn));
  }
}

// A client streaming small frames is read a few passes' worth at a time: the passes after a read
// dispatch what it brought from the connection's buffer, ten frames each, and leave the socket alone
// until the buffer runs short. Every frame still arrives once and in order.
TEST_F(LocalUsersTest, OneReadServesSeveralPasses) {
  Log_LogCommands = true;
  StartServerLog();
  NapClient Client;
  TLocalUser *Conn = Connect(Client);
  LogIn(Conn, "streamer");
  std::vector<std::string> Texts;
  std::string Stream;
  for (int I = 0; I < 90; I++) {
    Texts.push_back("frame " + std::to_string(I + 100) + std::string(30, 'x'));
    Stream += NapClient::Frame(10123, Texts.back());
  }
  auto Seen = [&] {
    std::vector<std::string> Found;
    const std::string Log = ServerLog(), Mark = "Received command [10123] \"", Tail = "\" (streamer,";
    for (size_t At = Log.find(Mark); At != std::string::npos; At = Log.find(Mark, At + 1)) {
      const std::string Line = Log.substr(At + Mark.size(), Log.find('\n', At) - At - Mark.size());
      if (Line.find(Tail) != std::string::npos)
        Found.push_back(Line.substr(0, Line.find(Tail)));
    }
    return Found;
  };
  auto Unread = [&] {
    int N = 0;
    ioctl(Conn->Socket, FIONREAD, &N);
    return N;
  };
  Feed(Client, Conn, Stream);
  ASSERT_EQ(Seen().size(), 10u);
  ASSERT_GT(Unread(), 0) << "the first read took less than the whole stream";
  int PassesWithoutRead = 0;
  for (int Pass = 0; Pass < 40 && Seen().size() < Texts.size(); Pass++) {
    const size_t Before = Seen().size();
    const int UnreadBefore = Unread();
    ReceiveData(Conn, true);
    EXPECT_EQ(Seen().size(), std::min(Before + 10, Texts.size())) << "a full budget in every pass";
    if (Unread() == UnreadBefore && UnreadBefore > 0)
      PassesWithoutRead++;
  }
  EXPECT_EQ(Seen(), Texts);
  EXPECT_GE(PassesWithoutRead, 2);
  EXPECT_EQ(Conn->RecvLen, 0);
  EXPECT_LE(Conn->RecvBuffer.size(), 256u);
}

TEST_F(LocalUsersTest, PeerCloseDisconnects) {
  NapClient Client;
  TLocalUser *Conn = Connect(Client);
  TOnlineUser *U = LogIn(Conn, "leaver");
  Client.Close();
  WaitReadable(Conn);
  ReceiveData(Conn);
  EXPECT_TRUE(Closed(Conn));
  EXPECT_EQ(db_online->FindUser("leaver"), nullptr);
  EXPECT_EQ(Conn->User, nullptr);
  (void)U;
}

TEST_F(LocalUsersTest, BulkWaitsForTheNormalQueue) {
  NapClient Client;
  TLocalUser *Conn = Connect(Client);
  Conn->SendCommand(201, "result");
  Conn->SendCommand(404, "notice");
  Conn->SendCommand(202, "");
  EXPECT_EQ(Conn->OutQueue.Count, 1);
  EXPECT_EQ(Conn->BulkQueue.Count, 2);
  Conn->Flush(true);
  auto F = Client.Next(2000);
  ASSERT_TRUE(F);
  EXPECT_EQ(F->Id, 404);
  EXPECT_EQ(Client.Next(2000)->Id, 201);
  EXPECT_EQ(Client.Next(2000)->Id, 202);
  EXPECT_EQ(Conn->QueuedBytes, 0);
}

// A reader that never reads: what the socket takes leaves, the rest stays queued whole and in order,
// and only the bytes sent are counted.
TEST_F(LocalUsersTest, PartialSendsKeepTheRestAtTheHead) {
  NapClient Client;
  TLocalUser *Conn = Connect(Client);
  int Small = 4096;
  setsockopt(Conn->Socket, SOL_SOCKET, SO_SNDBUF, &Small, sizeof Small);
  BytesOutMinute = 0;
  std::vector<NapFrame> Expected;
  int64_t Total = 0;
  auto Queue = [&](uint16_t Id, std::string Text) {
    Total += 4 + static_cast<int64_t>(Text.size());
    Conn->SendCommand(Id, Text);
    Expected.push_back({Id, std::move(Text)});
  };
  // Bulk frames only, so that a partly sent bulk frame must stay ahead of the normal frames after it.
  for (int I = 0; I < 200; I++)
    Queue(201, std::string(5000 + I, static_cast<char>('a' + I % 26)));
  Conn->Flush(true);
  ASSERT_GT(Conn->QueuedBytes, 0) << "the socket took everything; the test needs a full socket";
  EXPECT_EQ(BytesOutMinute, Total - Conn->QueuedBytes);
  // Normal frames queued now must not cut into the bulk frame that is half sent.
  Queue(404, "overtakes");
  // The frames the socket took (the last one perhaps in part) come first, then the normal frame, then
  // the other bulk frames.
  auto Order = Expected;
  NapFrame Overtaker = Order.back();
  Order.pop_back();
  size_t Insert = 0;
  for (int64_t End = 0; Insert < Order.size(); Insert++) {
    End += 4 + static_cast<int64_t>(Order[Insert].Text.size());
    if (End >= BytesOutMinute) {
      Insert++;
      break;
    }
  }
  Order.insert(Order.begin() + static_cast<long>(Insert), Overtaker);

  std::vector<NapFrame> Got;
  auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Got.size() < Order.size() && std::chrono::steady_clock::now() < Deadline) {
    Conn->Flush(true);
    while (auto F = Client.Next(Conn->QueuedBytes > 0 ? 5 : 200))
      Got.push_back(*F);
  }
  ASSERT_EQ(Got.size(), Order.size());
  for (size_t I = 0; I < Order.size(); I++) {
    ASSERT_EQ(Got[I].Id, Order[I].Id) << I;
    ASSERT_EQ(Got[I].Text, Order[I].Text) << I;
  }
  EXPECT_EQ(BytesOutMinute, Total);
  EXPECT_EQ(Conn->QueuedBytes, 0);
  EXPECT_FALSE(Closed(Conn));
}

TEST_F(LocalUsersTest, OutputPast16MBDisconnects) {
  NapClient Client;
  TLocalUser *Conn = Connect(Client);
  LogIn(Conn, "sleeper");
  std::string Text(8000, 'x');
  int Frames = 0;
  while (!Conn->OutputOverflow && Frames < 3000) {
    Conn->SendCommand(201, Text);
    Frames++;
  }
  EXPECT_TRUE(Conn->OutputOverflow);
  EXPECT_LE(Conn->QueuedBytes, MaxQueuedOutput);
  EXPECT_GT(Conn->QueuedBytes, MaxQueuedOutput - 8004);
  ReceiveData(Conn, false);
  EXPECT_TRUE(Closed(Conn));
  EXPECT_EQ(db_online->FindUser("sleeper"), nullptr);
}

TEST_F(LocalUsersTest, CloseAfterFlush) {
  NapClient Client;
  TLocalUser *Conn = Connect(Client);
  Conn->Options |= optCloseAfterFlush;
  Conn->QueueRaw("report line\n");
  ASSERT_TRUE(Client.SendRaw(NapClient::Frame(7, "ignored")));
  WaitReadable(Conn);
  ReceiveData(Conn);
  EXPECT_EQ(Client.ReadRaw(2000, "\n"), "report line\n");
  EXPECT_EQ(Conn->RecvLen, 0) << "a closing connection is not read";
  EXPECT_EQ(Conn->Stamp, LoginTimeoutThreshold());
  // An empty flush later does not push the stamp on.
  SetTick(GetTicks() + 1000);
  ReceiveData(Conn);
  EXPECT_EQ(Conn->Stamp, GetTicks() - 1000 - static_cast<uint32_t>(Server_TimeoutLogin) + 2000);
}

TEST_F(LocalUsersTest, DelayedClose) {
  NapClient A, B;
  TLocalUser *ConnA = Connect(A);
  int Fd = ConnA->Socket;
  ConnA->Socket = -1;
  SetTick(200000);
  CloseSocket(Fd);
  EXPECT_EQ(CloseQueue->Count, 1);
  SetTick(205000);
  CloseQueuedSockets();
  EXPECT_EQ(CloseQueue->Count, 1) << "5000 ms is not yet more than 5000 ms";
  EXPECT_EQ(BeforeFence(Fd, A), "");
  SetTick(205050);
  CloseQueuedSockets();
  EXPECT_EQ(CloseQueue->Count, 0);
  EXPECT_TRUE(A.ExpectClose(2000));

  // Not running: at once.
  TLocalUser *ConnB = Connect(B);
  Fd = ConnB->Socket;
  ConnB->Socket = -1;
  Running = false;
  CloseSocket(Fd);
  EXPECT_EQ(CloseQueue->Count, 0);
  EXPECT_TRUE(B.ExpectClose(2000));
}

TEST_F(LocalUsersTest, PoolReusesLastReleasedAndResetsEverything) {
  NapClient Client;
  TLocalUser *Conn = Connect(Client);
  db_local->Delete(db_local->IndexOf(Conn));
  Conn->IsFriend = true;
  Conn->Options = optBigEndian | optPingAnswered;
  Conn->ClientType = 2;
  Conn->SearchCount = 999;
  Conn->AdminNick = "webadmin";
  Conn->AdminLevel = 4;
  SListAddLast(Conn->Hotlist, "friend");
  Conn->SendCommand(404, "pending");
  Conn->SendCommand(201, "pending");
  TLocalUser *Other = GetLocalUser();
  ReleaseLocalUser(Other);
  ReleaseLocalUser(Conn);
  SetTick(300000);
  TLocalUser *Again = GetLocalUser();
  ASSERT_EQ(Again, Conn);
  EXPECT_FALSE(Again->IsFriend);
  EXPECT_EQ(Again->Socket, -1);
  EXPECT_EQ(Again->Stamp, 300000u);
  EXPECT_EQ(Again->Options, 0);
  EXPECT_EQ(Again->ClientType, 43);
  EXPECT_EQ(Again->SearchCount, 0u);
  EXPECT_EQ(Again->AdminNick, "");
  EXPECT_EQ(Again->AdminLevel, 0);
  EXPECT_EQ(Again->Hotlist.Count, 0);
  EXPECT_EQ(Again->OutQueue.Count + Again->BulkQueue.Count, 0);
  EXPECT_EQ(Again->QueuedBytes, 0);
  EXPECT_EQ(CloseQueue->Count, 1) << "the socket went to the delayed close";
  EXPECT_EQ(GetLocalUser(), Other);
  delete Again;
  delete Other;
}

TEST_F(LocalUsersTest, ConsoleUserIsNeverFramed) {
  MakeConsole();
  ConsoleUser->SendCommand(404, "hello console");
  EXPECT_EQ(ConsoleUser->OutQueue.Count, 0);
  auto Items = sync_reply_list->TakeAll();
  ASSERT_EQ(Items.size(), 1u);
  EXPECT_EQ(Items[0].Id, 4);
  EXPECT_EQ(Items[0].Data, 404);
  EXPECT_EQ(Items[0].Text1, "hello console");
}

TEST_F(LocalUsersTest, PingAllAnswerBecomesAChannelLine) {
  MakeConsole("Boss");
  OwnServerName = "home.example";
  NapClient Client;
  TLocalUser *Conn = Connect(Client);
  SetTick(1003550);
  Conn->SendCommand(752, "Boss pingall #ops 1000");
  Conn->SendCommand(752, "Other pingall #ops 1000");
  db_servers = new TMyList();
  TServer Peer;
  Peer.Name = "peer.example";
  Peer.ConsoleNick = "Other";
  db_servers->Add(&Peer);
  Conn->SendCommand(752, "Other pingall #ops 1000");
  Peer.LoggedIn = true;
  Conn->SendCommand(752, "Other pingall #ops 3550");
  delete db_servers;
  db_servers = nullptr;
  Conn->SendCommand(752, "Boss pingall #ops");
  Conn->Flush(true);
  EXPECT_EQ(Client.Expect(403, 2000), "#ops Server Pong from home.example: 1.002.550ms.");
  EXPECT_EQ(Client.Expect(752, 2000), "Other pingall #ops 1000");
  EXPECT_EQ(Client.Expect(752, 2000), "Other pingall #ops 1000") << "a server that is not logged in";
  EXPECT_EQ(Client.Expect(403, 2000), "#ops Server Pong from peer.example: 1.000.000ms.");
  EXPECT_EQ(Client.Expect(752, 2000), "Boss pingall #ops");
}

TEST_F(LocalUsersTest, SocketGoneDropsTheNormalQueueOnly) {
  TLocalUser *Conn = GetLocalUser();
  db_local->Add(Conn);
  Conn->SendCommand(404, "lost");
  Conn->SendCommand(201, "kept");
  Conn->Flush(true);
  EXPECT_EQ(Conn->OutQueue.Count, 0);
  EXPECT_EQ(Conn->BulkQueue.Count, 1);
  EXPECT_EQ(Conn->QueuedBytes, 8);
}

TEST_F(LocalUsersTest, RemoteSearchTimeoutEndsTheResults) {
  NapClient Client;
  TLocalUser *Conn = Connect(Client);
  LogIn(Conn, "seeker");
  SetTick(500000);
  Conn->SearchPending = 2;
  Conn->SearchStamp = 500000 - static_cast<uint32_t>(Server_TimeoutRemoteSearch);
  ReceiveData(Conn, false);
  EXPECT_EQ(Conn->SearchPending, 2) << "not more than the time-out yet";
  SetTick(500050);
  ReceiveData(Conn, false);
  EXPECT_EQ(Conn->SearchPending, 0);
  EXPECT_EQ(Client.Expect(202, 2000), "");
}

TEST_F(LocalUsersTest, ReceiveAllReadsEveryConnectionButTheConsole) {
  MakeConsole();
  NapClient A, B;
  TLocalUser *ConnA = Connect(A);
  TLocalUser *ConnB = Connect(B);
  LogIn(ConnA, "alpha");
  LogIn(ConnB, "beta");
  ASSERT_TRUE(A.Send(10123, ""));
  ASSERT_TRUE(B.Send(10123, ""));
  WaitReadable(ConnA);
  WaitReadable(ConnB);
  ReceiveAll();
  EXPECT_EQ(A.Expect(10124, 2000), "0 0 0 0 0");
  EXPECT_EQ(B.Expect(10124, 2000), "0 0 0 0 0");
}

// One send takes many queued frames; a socket that takes part of them leaves the rest of a frame at
// the head, a full socket refuses without losing or counting anything, and the reader gets every
// frame whole and in order.
TEST_F(LocalUsersTest, BatchedSendsEndMidFrameAndResume) {
  NapClient Client;
  TLocalUser *Conn = Connect(Client);
  LogIn(Conn, "slowreader");
  int Small = 4096;
  setsockopt(Conn->Socket, SOL_SOCKET, SO_SNDBUF, &Small, sizeof Small);
  BytesOutMinute = 0;
  std::vector<NapFrame> Expected;
  int64_t Total = 0;
  for (int I = 0; I < 400; I++) {
    std::string Text(997 + I % 13, static_cast<char>('a' + I % 26));
    Total += 4 + static_cast<int64_t>(Text.size());
    Conn->SendCommand(404, Text);
    Expected.push_back({404, std::move(Text)});
  }
  auto Unsent = [&] {
    int64_t Bytes = -Conn->HeadSent;
    for (const TStringHashItem *N = Conn->OutQueue.First; N; N = N->Next)
      Bytes += static_cast<int64_t>(N->Str.size());
    return Bytes;
  };
  // Flush until the socket takes nothing more.
  for (int64_t Before = -1; Before != BytesOutMinute;) {
    Before = BytesOutMinute;
    Conn->Flush(true);
  }
  ASSERT_GT(Conn->QueuedBytes, 0) << "the socket took everything; the test needs a full socket";
  EXPECT_EQ(Conn->QueuedBytes, Unsent());
  EXPECT_EQ(BytesOutMinute, Total - Conn->QueuedBytes);
  EXPECT_TRUE(Conn->WaitsWritable());
  EXPECT_FALSE(Closed(Conn));

  std::vector<NapFrame> Got;
  bool MidFrame = false;
  auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Got.size() < Expected.size() && std::chrono::steady_clock::now() < Deadline) {
    Conn->Flush(true);
    MidFrame = MidFrame || Conn->HeadSent > 0;
    ASSERT_EQ(Conn->QueuedBytes, Unsent());
    ASSERT_EQ(BytesOutMinute, Total - Conn->QueuedBytes);
    while (auto F = Client.Next(Conn->QueuedBytes > 0 ? 5 : 200))
      Got.push_back(*F);
  }
  EXPECT_TRUE(MidFrame) << "no send ended inside a frame";
  ASSERT_EQ(Got.size(), Expected.size());
  for (size_t I = 0; I < Expected.size(); I++) {
    ASSERT_EQ(Got[I].Id, Expected[I].Id) << I;
    ASSERT_EQ(Got[I].Text, Expected[I].Text) << I;
  }
  EXPECT_EQ(Conn->QueuedBytes, 0);
  EXPECT_FALSE(Conn->WaitsWritable());
}

// The upload budget is checked after every frame (bulk frames of every connection, normal frames of a
// logged-in one), with each check answering from the budget as it stands and every twentieth check
// bringing it up to date: a send stops exactly where sending frame by frame would.
TEST_F(LocalUsersTest, UploadBudgetStopsWhereFrameByFrameWould) {
  struct Case {
    const char *Name;
    bool LoggedIn;
    bool Bulk;
    uint32_t Calls;
    uint32_t Budget;
    int Sent;
  };
  // 30 frames of 104 bytes; a budget update 5000 ms into the window at 100 bytes/s gives 500 bytes.
  Server_MaxBandwidthUp = 100;
  int N = 0;
  for (Case C : {Case{"logged in, normal", true, false, 0, 1050, 11},
                 Case{"not logged in, normal: never checked", false, false, 0, 1050, 30},
                 Case{"not logged in, bulk", false, true, 0, 1050, 11},
                 Case{"budget used up before the first frame", true, false, 0, 0, 0},
                 Case{"update at the fourth frame's check", true, false, 15, 1000000, 5},
                 Case{"bulk, update at the nineteenth frame's check", false, true, 1, 1000000, 20}}) {
    SCOPED_TRACE(C.Name);
    NapClient Client;
    TLocalUser *Conn = Connect(Client);
    if (C.LoggedIn)
      LogIn(Conn, "budget" + std::to_string(N++));
    for (int I = 0; I < 30; I++)
      Conn->SendCommand(C.Bulk ? 201 : 404, std::string(100, static_cast<char>('a' + I)));
    BytesOutMinute = 0;
    BytesSentWindow = 0;
    SendBudget = C.Budget;
    BandwidthCalls = C.Calls;
    BandwidthWindowStart = CurrentTick - 5000;
    Conn->Flush(true);
    for (int I = 0; I < C.Sent; I++) {
      auto F = Client.Next(2000);
      ASSERT_TRUE(F) << I;
      EXPECT_EQ(F->Text, std::string(100, static_cast<char>('a' + I)));
    }
    EXPECT_EQ(BeforeFence(Conn->Socket, Client), "");
    EXPECT_EQ(BytesOutMinute, 104 * C.Sent);
    EXPECT_EQ(Conn->OutQueue.Count + Conn->BulkQueue.Count, 30 - C.Sent);
    EXPECT_EQ(Conn->QueuedBytes, 104 * (30 - C.Sent));
    EXPECT_FALSE(Conn->WaitsWritable()) << "held back by the budget, not by the socket";
  }
  Server_MaxBandwidthUp = 0;
  BytesSentWindow = SendBudget = BandwidthCalls = 0;
}

// A flush takes one throttle step, then one after every tenth frame of each queue.
TEST_F(LocalUsersTest, FlushThrottlesEveryTenthFrame) {
  NapClient Client;
  TLocalUser *Conn = Connect(Client);
  for (int I = 0; I < 25; I++)
    Conn->SendCommand(404, "normal");
  for (int I = 0; I < 12; I++)
    Conn->SendCommand(201, "bulk");
  Server_CPUDisable = false;
  Server_CPUUsage5 = 15000;
  CPUThrottleCounter = 1234;
  Conn->Flush(true);
  const uint32_t After = CPUThrottleCounter;
  EXPECT_EQ(Conn->QueuedBytes, 0);
  CPUThrottleCounter = 1234;
  for (int I = 0; I < 4; I++)
    CpuThrottleAdvance();
  EXPECT_EQ(After, CPUThrottleCounter.load());
  Server_CPUDisable = true;
}

// What a dispatch queues for another connection leaves at the pending flush, without that
// connection being read; a connection released or freed meanwhile is forgotten.
TEST_F(LocalUsersTest, PendingFlushSendsOutputQueuedForOthers) {
  NapClient A, B, C;
  TLocalUser *ConnA = Connect(A);
  TLocalUser *ConnB = Connect(B);
  TLocalUser *ConnC = Connect(C);
  LogIn(ConnA, "alpha");
  LogIn(ConnB, "beta");
  FlushPendingOutput();
  ASSERT_TRUE(Dispatch(ConnA, 205, "beta hello there"));
  EXPECT_TRUE(ConnB->OutputPending);
  EXPECT_EQ(BeforeFence(ConnB->Socket, B), "")
      << "only the sender's own connection is flushed by the dispatch";
  FlushPendingOutput();
  EXPECT_EQ(B.Expect(205, 2000), "alpha hello there");
  EXPECT_FALSE(ConnB->OutputPending);

  ConnB->SendCommand(404, "never sent");
  db_local->Delete(db_local->IndexOf(ConnB));
  delete ConnB;
  ConnC->SendCommand(404, "never sent");
  db_local->Delete(db_local->IndexOf(ConnC));
  ReleaseLocalUser(ConnC);
  EXPECT_FALSE(ConnC->OutputPending);
  ConnA->SendCommand(404, "still sent");
  FlushPendingOutput();
  EXPECT_EQ(A.Expect(404, 2000), "still sent");
  EXPECT_EQ(GetLocalUser(), ConnC);
  delete ConnC;
}

// A private message reaches an idle recipient without waiting for the next pass to read its
// connection (the recipient comes first in db_local, so the pass that reads the sender has passed it).
TEST(LocalUsersServer, PrivateMessageReachesAnIdleUserAtOnce) {
  TestServer Server;
  Server.Start();
  NapClient X, Y;
  ASSERT_TRUE(Y.Connect(Server.Port()));
  ASSERT_TRUE(Server.WaitUntil([] { return db_local->Count == 2; }));
  Server.LogIn(Server.NewestConnection(), "yvonne");
  ASSERT_TRUE(X.Connect(Server.Port()));
  ASSERT_TRUE(Server.WaitUntil([] { return db_local->Count == 3; }));
  Server.LogIn(Server.NewestConnection(), "xavier");
  // The message is read in the pass under way when it is sent, or in the next when that one had read
  // already; it leaves in the same pass, where waiting for the next read of the recipient would take
  // one more. The median, as the test's own thread may stall on a loaded machine while a pass ends.
  // How long a delivery takes, bench_msgload measures.
  std::vector<uint64_t> Passes;
  for (int I = 0; I < 21; I++) {
    const uint64_t Before = PassCount;
    ASSERT_TRUE(X.Send(205, "yvonne ping " + std::to_string(I)));
    ASSERT_EQ(Y.Expect(205, 2000), "xavier ping " + std::to_string(I));
    Passes.push_back(PassCount - Before);
    std::this_thread::sleep_for(std::chrono::milliseconds(I % 7));
  }
  std::sort(Passes.begin(), Passes.end());
  EXPECT_LE(Passes[Passes.size() / 2], 1u) << "median passes from a send to its delivery";
}

// Output held back by a full socket goes on while the server waits, as fast as the reader drains
// it, not once per pass.
TEST(LocalUsersServer, OutputHeldByAFullSocketLeavesAsTheReaderDrains) {
  TestServer Server;
  Server.Start();
  const int Fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(Fd, 0);
  int Small = 4096;
  setsockopt(Fd, SOL_SOCKET, SO_RCVBUF, &Small, sizeof Small);
  sockaddr_in To{};
  To.sin_family = AF_INET;
  To.sin_port = htons(Server.Port());
  To.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(Fd, reinterpret_cast<sockaddr *>(&To), sizeof To), 0);
  ASSERT_TRUE(Server.WaitUntil([] { return db_local->Count == 2; }));
  constexpr int Frames = 256;
  const std::string Text(4000, 'x');
  TLocalUser *Conn = Server.NewestConnection();
  Server.Locked([&] {
    setsockopt(Conn->Socket, SOL_SOCKET, SO_SNDBUF, &Small, sizeof Small);
    for (int I = 0; I < Frames; I++)
      Conn->SendCommand(404, Text);
  });
  ASSERT_TRUE(Server.WaitUntil([Conn] { return Conn->WaitsWritable(); }));
  // Far fewer passes than the roughly 64 that one socket's worth per pass would take.
  const uint64_t Before = PassCount;
  int64_t Got = 0;
  std::vector<char> Buf(65536);
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Got < Frames * 4004 && std::chrono::steady_clock::now() < Deadline) {
    pollfd P{Fd, POLLIN, 0};
    if (poll(&P, 1, 100) == 1) {
      const ssize_t N = recv(Fd, Buf.data(), Buf.size(), 0);
      ASSERT_GT(N, 0);
      Got += N;
    }
  }
  const uint64_t Passes = PassCount - Before;
  close(Fd);
  EXPECT_EQ(Got, Frames * 4004);
  EXPECT_LT(Passes, 20u);
}

// A client that closes its end in order has logged out: the log says so plainly. A connection that
// breaks (the peer resets it) keeps the socket-error line.
TEST(LocalUsersServer, OrderlyCloseIsAPlainLogout) {
  TestServer Server;
  Server.Start();
  NapClient Leaver = Server.LoggedIn("leaver");
  const int Fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  A.sin_port = htons(Server.Port());
  ASSERT_EQ(connect(Fd, reinterpret_cast<sockaddr *>(&A), sizeof A), 0);
  NapClient Breaker = NapClient::Adopt(Fd, false);
  ASSERT_TRUE(Breaker.Send(2, "breaker pw 6699 \"TestClient 1.0\" 3"));
  ASSERT_TRUE(Breaker.Expect(214, 5000));
  Server.TakeWindowItems();

  Leaver.Close();
  const linger Abort{1, 0};
  setsockopt(Fd, SOL_SOCKET, SO_LINGER, &Abort, sizeof Abort);
  Breaker.Close();
  ASSERT_TRUE(
      Server.WaitUntil([] { return !db_online->FindUser("leaver") && !db_online->FindUser("breaker"); }));
  std::vector<std::string> Said;
  for (const TNapDoubleCmd &Item : Server.TakeWindowItems())
    if (Item.Id == 1 && Item.Text2.find("]: ") != std::string::npos)
      Said.push_back(Item.Text2.substr(Item.Text2.find("]: ") + 3));
  std::sort(Said.begin(), Said.end());
  ASSERT_EQ(Said.size(), 2u);
  EXPECT_EQ(Said[0].rfind("breaker (TestClient 1.0) disconnected: socket error 104 (", 0), 0u) << Said[0];
  EXPECT_EQ(Said[1], "leaver (TestClient 1.0) logged out");
}
