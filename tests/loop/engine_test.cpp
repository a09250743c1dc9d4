// The engine under load over loopback: readers that stop reading, bounded output, bursts of
// connections, peers that vanish with output pending; and the fair share of bulk output.

#include "support/conn_fixture.h"

#include "loop/engine.h"
#include "loop/thread.h"

#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Resident memory of this process in bytes.
int64_t ResidentBytes() {
  std::ifstream Status("/proc/self/status");
  std::string Line;
  while (std::getline(Status, Line))
    if (Line.rfind("VmRSS:", 0) == 0)
      return std::stoll(Line.substr(6)) * 1024;
  return 0;
}

// The connection is gone: disconnected, or released already.
bool Dropped(const TLocalUser *Conn) {
  return db_local->IndexOf(Conn) < 0 || Conn->Socket == -1 || Conn->Stamp == 0;
}

// Settings for many clients talking at length in one channel.
void ChattySettings() {
  Channels_FloodEnabled = false;
  Channels_AllowCreate = true;
  Channels_MaxChatMessage = 4000;
  Channels_MaxPrivateMessage = 4000;
  Server_MaxUsersPerMinute = 1000;
}

// A small send buffer for the server's end of Conn: when its reader stops reading, little is held in
// the kernel and the rest is queued.
void SmallSendBuffer(TestServer &Server, TLocalUser *Conn) {
  Server.Locked([Conn] {
    int Small = 4096;
    setsockopt(Conn->Socket, SOL_SOCKET, SO_SNDBUF, &Small, sizeof Small);
  });
}

} // namespace

// A client that stops reading does not hold up the others: their messages arrive at once, and when it
// reads again its queue arrives whole and in order.
TEST(Engine, StoppedReaderDelaysNobodyAndDrainsInOrder) {
  TestServer Server;
  Server.Start(ChattySettings);
  NapClient Sender = Server.LoggedIn("sender");
  NapClient Sleeper = Server.LoggedIn("sleeper");
  SmallSendBuffer(Server, Server.NewestConnection());
  NapClient Awake = Server.LoggedIn("awake");
  const std::string Filler(3000, 'z');
  constexpr int Count = 400;
  for (int I = 0; I < Count; I++) {
    ASSERT_TRUE(Sender.Send(205, "sleeper " + std::to_string(I) + " " + Filler));
    if (I % 50 == 0) {
      const auto Start = Clock::now();
      ASSERT_TRUE(Sender.Send(205, "awake ping " + std::to_string(I)));
      ASSERT_EQ(Awake.Expect(205, 5000), "sender ping " + std::to_string(I));
      EXPECT_LT(std::chrono::duration<double>(Clock::now() - Start).count(), 2.0);
    }
  }
  ASSERT_TRUE(Server.WaitUntil([] { return TotalQueuedOutput > 0; }));
  for (int I = 0; I < Count; I++) {
    auto F = Sleeper.Next(5000);
    ASSERT_TRUE(F) << I;
    ASSERT_EQ(F->Id, 205);
    ASSERT_EQ(F->Text, "sender " + std::to_string(I) + " " + Filler);
  }
  EXPECT_TRUE(Server.WaitUntil([] { return TotalQueuedOutput == 0; }));
}

// A server with nothing to do does not run its pass dozens of times a second: once a second has gone by
// without work, its pause lasts until the next task falls due. A message still ends that pause.
TEST(Engine, IdleServerSleepsBetweenTasks) {
  TestServer Server;
  Server.Start();
  NapClient A = Server.LoggedIn("alice");
  NapClient B = Server.LoggedIn("bob");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const uint64_t Before = PassCount;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // Passes of 20 ms would make about 75.
  EXPECT_LT(PassCount - Before, 25u);
  ASSERT_TRUE(A.Send(205, "bob hello"));
  EXPECT_EQ(B.Expect(205, 5000), "alice hello");
}

// Frames a client sent in one go that wait in its connection's buffer (read ahead, or left by the frame
// budget) are dispatched pass after pass without a pause between: nothing new arrives on the socket to
// end a pause for them. With a pause of 10 ms after every pass the 8000 answers would take seconds.
TEST(Engine, FramesWaitingInTheBufferDoNotWaitForAPause) {
  TestServer Server;
  Server.Start();
  NapClient A = Server.LoggedIn("alice");
  constexpr int Count = 8000;
  std::string Burst;
  for (int I = 0; I < Count; I++)
    Burst += NapClient::Frame(10123, "");
  const auto Start = Clock::now();
  ASSERT_TRUE(A.SendRaw(Burst));
  for (int I = 0; I < Count; I++)
    ASSERT_TRUE(A.Expect(10124, 10000)) << I;
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - Start).count(), 2.5);
}

// All output queues together are bounded: with 60 members of a busy channel that never read, memory
// stays near the bound, the largest queues go first, and the members who read go on talking.
TEST(Engine, TotalOutputBoundDropsTheLargestQueuesFirst) {
  TestServer Server;
  Server.Start([] {
    ChattySettings();
    OutputLimit = 4 * 1024 * 1024;
  });
  NapClient Talker = Server.LoggedIn("talker");
  NapClient Listener = Server.LoggedIn("listener");
  ASSERT_TRUE(Talker.Send(400, "#busy"));
  ASSERT_TRUE(Listener.Send(400, "#busy"));
  std::vector<NapClient> Sleepers(60);
  std::vector<TLocalUser *> Conns;
  for (int I = 0; I < 60; I++) {
    Sleepers[I] = Server.LoggedIn("sleeper" + std::to_string(I));
    ASSERT_TRUE(Sleepers[I].Send(400, "#busy"));
    Conns.push_back(Server.NewestConnection());
    SmallSendBuffer(Server, Conns.back());
  }
  ASSERT_TRUE(Server.WaitUntil([] { return db_online->Count() >= 62; }));
  const std::string Filler(3900, 'q');
  // Ten sleepers get a backlog of private messages first: theirs are the largest queues.
  for (int I = 0; I < 10; I++)
    for (int J = 0; J < 80; J++)
      ASSERT_TRUE(Talker.Send(205, "sleeper" + std::to_string(I) + " " + Filler));
  while (Talker.Next(0)) {
  }
  ASSERT_TRUE(Talker.Send(205, "listener synced"));
  ASSERT_EQ(Listener.Expect(205, 10000), "talker synced");
  ASSERT_TRUE(Server.Locked([&] { return std::none_of(Conns.begin(), Conns.end(), Dropped); }));
  const int64_t Before = ResidentBytes();

  bool FirstDropSeen = false;
  for (int I = 0; I < 600; I++) {
    const std::string Text = std::to_string(I) + " " + Filler;
    ASSERT_TRUE(Talker.Send(402, "#busy " + Text));
    ASSERT_EQ(Listener.Expect(403, 10000), "#busy talker " + Text) << I;
    // The talker reads what comes back to it.
    while (Talker.Next(0)) {
    }
    if (!FirstDropSeen) {
      std::vector<int> Gone = Server.Locked([&] {
        std::vector<int> G;
        for (int K = 0; K < 60; K++)
          if (Dropped(Conns[K]))
            G.push_back(K);
        return G;
      });
      FirstDropSeen = !Gone.empty();
      for (int K : Gone)
        EXPECT_LT(K, 10) << "sleeper" << K << " was dropped before the larger queues";
    }
  }
  EXPECT_TRUE(FirstDropSeen);
  // Each sleeper was sent far more than the bound allows the few that are left to hold.
  EXPECT_GE(Server.Locked([&] { return std::count_if(Conns.begin(), Conns.end(), Dropped); }), 50);
  EXPECT_LE(Server.Locked([] { return TotalQueuedOutput; }), OutputLimit);
  // Without the bound the process grows by some 200 MB here; with it, by the bound and what the address
  // sanitizer keeps of freed blocks for a while (about 60 MB).
  EXPECT_LT(ResidentBytes() - Before, OutputLimit + 96 * 1024 * 1024);
  // The talkers were never held up and go on.
  ASSERT_TRUE(Talker.Send(205, "listener still here"));
  EXPECT_EQ(Listener.Expect(205, 5000), "talker still here");
  Server.Locked([] { OutputLimit = MaxTotalOutput; });
}

// 2,000 connections opened at once are all accepted and answered: none is refused or reset.
TEST(Engine, BurstOfConnectionsIsAnsweredWhole) {
  constexpr int Count = 2000;
  // Both ends of every connection live in this process.
  rlimit Files{};
  getrlimit(RLIMIT_NOFILE, &Files);
  if (Files.rlim_cur < 2 * Count + 500) {
    Files.rlim_cur = std::min<rlim_t>(Files.rlim_max, 2 * Count + 500);
    setrlimit(RLIMIT_NOFILE, &Files);
  }
  if (Files.rlim_cur < 2 * Count + 500)
    GTEST_SKIP() << "the open-files limit is too small for " << Count << " connections";
  TestServer Server;
  Server.Start([] { Server_MaxConnections = 5000; });
  const int Poller = epoll_create1(EPOLL_CLOEXEC);
  ASSERT_GE(Poller, 0);
  std::vector<int> Fds;
  sockaddr_in To{};
  To.sin_family = AF_INET;
  To.sin_port = htons(Server.Port());
  To.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int I = 0; I < Count; I++) {
    const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(Fd, 0);
    const int Rc = connect(Fd, reinterpret_cast<sockaddr *>(&To), sizeof To);
    ASSERT_TRUE(Rc == 0 || errno == EINPROGRESS) << I << ": " << errno;
    epoll_event E{};
    E.events = EPOLLOUT;
    E.data.u32 = static_cast<uint32_t>(I);
    epoll_ctl(Poller, EPOLL_CTL_ADD, Fd, &E);
    Fds.push_back(Fd);
  }
  // Each sends a nick check once connected and waits for its answer.
  std::vector<int> State(Count, 0); // 0 connecting, 1 asked, 2 answered
  int Answered = 0, Failed = 0;
  std::vector<epoll_event> Ready(256);
  const auto Deadline = Clock::now() + std::chrono::seconds(60);
  while (Answered + Failed < Count && Clock::now() < Deadline) {
    const int N = epoll_wait(Poller, Ready.data(), static_cast<int>(Ready.size()), 500);
    for (int R = 0; R < N; R++) {
      const uint32_t I = Ready[R].data.u32;
      const int Fd = Fds[I];
      if (State[I] == 0) {
        int Error = 0;
        socklen_t Len = sizeof Error;
        getsockopt(Fd, SOL_SOCKET, SO_ERROR, &Error, &Len);
        const std::string Ask = NapClient::Frame(7, "burst" + std::to_string(I));
        if (Error != 0 ||
            send(Fd, Ask.data(), Ask.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(Ask.size())) {
          ADD_FAILURE() << "connection " << I << " failed: " << (Error ? Error : errno);
          Failed++;
          epoll_ctl(Poller, EPOLL_CTL_DEL, Fd, nullptr);
          continue;
        }
        State[I] = 1;
        epoll_event E{};
        E.events = EPOLLIN;
        E.data.u32 = I;
        epoll_ctl(Poller, EPOLL_CTL_MOD, Fd, &E);
      } else if (State[I] == 1) {
        char Buf[256];
        const ssize_t Got = recv(Fd, Buf, sizeof Buf, 0);
        if (Got > 0) {
          State[I] = 2;
          Answered++;
        } else {
          ADD_FAILURE() << "connection " << I << " ended without an answer: " << errno;
          Failed++;
        }
        epoll_ctl(Poller, EPOLL_CTL_DEL, Fd, nullptr);
      }
    }
  }
  EXPECT_EQ(Answered, Count);
  for (int Fd : Fds)
    close(Fd);
  close(Poller);
}

// A chat line for a user whose long bulk output waits for the socket comes before the rest of it: it
// neither overtakes the bytes already on their way nor waits behind the bulk lines still queued, which
// then follow whole and in order.
TEST(Engine, ChatLineOvertakesQueuedBulkOutput) {
  TestServer Server;
  Server.Start(ChattySettings);
  NapClient Talker = Server.LoggedIn("talker");
  NapClient Browser = Server.LoggedIn("browser");
  TLocalUser *Conn = Server.NewestConnection();
  SmallSendBuffer(Server, Conn);
  constexpr int Lines = 500;
  Server.Locked([&] {
    std::string Batch;
    for (int I = 0; I < Lines; I++)
      Conn->AddToBatch(Batch, 212, std::to_string(I) + " " + std::string(4000, 'b'));
    Conn->SendBatch(Batch);
  });
  ASSERT_TRUE(Server.WaitUntil([Conn] { return Conn->WaitsWritable(); }));
  ASSERT_TRUE(Talker.Send(205, "browser between the lines"));
  // The message is queued ahead of the bulk lines before the browser reads again.
  ASSERT_TRUE(Server.WaitUntil([Conn] { return Conn->OutQueue.Count > 0; }));
  int Next = 0, MessageAt = -1;
  while (Next < Lines) {
    auto F = Browser.Next(5000);
    ASSERT_TRUE(F) << "after line " << Next;
    if (F->Id == 205) {
      EXPECT_EQ(F->Text, "talker between the lines");
      MessageAt = Next;
    } else if (F->Id == 212) {
      ASSERT_EQ(F->Text.substr(0, F->Text.find(' ')), std::to_string(Next));
      Next++;
    }
  }
  EXPECT_GT(MessageAt, 0);
  EXPECT_LT(MessageAt, Lines / 2);
}

// A peer that closes while its output is still queued is dropped, and nothing of it stays behind
// (the sanitizers see every queue freed).
TEST(Engine, PeerClosedWithOutputPendingLeavesNoRecord) {
  TestServer Server;
  Server.Start(ChattySettings);
  NapClient Reader = Server.LoggedIn("reader");
  {
    NapClient Gone = Server.LoggedIn("vanisher");
    TLocalUser *Conn = Server.NewestConnection();
    // Otherwise the kernel's buffers, grown to their limits, may take nearly all of it.
    SmallSendBuffer(Server, Conn);
    Server.Locked([&] {
      for (int I = 0; I < 500; I++) {
        Conn->SendCommand(404, std::string(4000, 'v'));
        Conn->SendCommand(212, std::string(4000, 'b'));
      }
    });
    ASSERT_TRUE(Server.WaitUntil([Conn] { return Conn->WaitsWritable(); }));
    Gone.Close();
  }
  ASSERT_TRUE(Server.WaitUntil([] { return db_online->FindUser("vanisher") == nullptr; }, 10000));
  ASSERT_TRUE(Server.WaitUntil([] { return db_local->Count == 2; }, 10000));
  EXPECT_EQ(Server.Locked([] { return TotalQueuedOutput; }), 0);
  ASSERT_TRUE(Reader.Send(10123, ""));
  EXPECT_TRUE(Reader.Expect(10124, 5000));
}

class EngineFlushTest : public ConnFixture {};

// A flush sends the normal queue whole but only a fair share of bulk output: a normal message queued
// behind a long browse leaves after that share, not after the whole browse.
TEST_F(EngineFlushTest, BulkLeavesInFairShares) {
  NapClient Client;
  TLocalUser *Conn = Connect(Client);
  LogIn(Conn, "browser");
  constexpr int Lines = 300;
  std::string Batch;
  for (int I = 0; I < Lines; I++)
    Conn->AddToBatch(Batch, 212, std::to_string(I) + " " + std::string(4000, 'l'));
  Conn->SendBatch(Batch);
  EXPECT_GT(Conn->BulkQueue.Count, 1) << "a long batch is cut into nodes";
  BytesOutMinute = 0;
  Conn->Flush(true);
  EXPECT_GT(BytesOutMinute, 0);
  EXPECT_LE(BytesOutMinute, BulkSliceBytes + BulkNodeBytes + 4004);
  const int64_t FirstShare = BytesOutMinute;
  Conn->SendCommand(404, "overtakes");
  // The rest leaves in later flushes; the normal message comes right after the first share.
  std::vector<NapFrame> Got;
  const auto Deadline = Clock::now() + std::chrono::seconds(10);
  while (Got.size() < Lines + 1 && Clock::now() < Deadline) {
    Conn->Flush(true);
    while (auto F = Client.Next(Conn->QueuedBytes > 0 ? 5 : 200))
      Got.push_back(*F);
  }
  ASSERT_EQ(Got.size(), Lines + 1u);
  const int64_t FrameBytes = 4 + 4000 + 1;
  const auto At = std::find_if(Got.begin(), Got.end(), [](const NapFrame &F) { return F.Id == 404; });
  ASSERT_NE(At, Got.end());
  EXPECT_LE(At - Got.begin(), FirstShare / FrameBytes + 2);
  int Next = 0;
  for (const NapFrame &F : Got) {
    if (F.Id == 212) {
      EXPECT_EQ(F.Text.substr(0, F.Text.find(' ')), std::to_string(Next++));
    }
  }
  EXPECT_EQ(Next, Lines);
}
