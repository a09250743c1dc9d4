// The link frame, the two send queues with their compressed batches, routing to servers behind a
// link, sending over a socket that takes only part of the output, and the record look-ups.

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "base/class_cmdlist.h"
#include "base/classes2.h"
#include "base/counts.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/settings.h"
#include "link/linkio.h"
#include "loop/readiness.h"
#include "protocol/reply.h"
#include "support/heapuse.h"
#include "transport/linkwire.h"
#include "transport/servers.h"

namespace {

struct Frame {
  int32_t Id;
  std::string Text;
};

// Cuts a byte stream into link frames.
std::vector<Frame> Frames(const std::string &Bytes) {
  std::vector<Frame> Out;
  size_t Pos = 0;
  while (Bytes.size() - Pos >= 4) {
    const size_t Len = (static_cast<uint8_t>(Bytes[Pos]) << 8) | static_cast<uint8_t>(Bytes[Pos + 1]);
    const int32_t Id = (static_cast<uint8_t>(Bytes[Pos + 2]) << 8) | static_cast<uint8_t>(Bytes[Pos + 3]);
    EXPECT_LE(Pos + 4 + Len, Bytes.size());
    Out.push_back({Id, Bytes.substr(Pos + 4, Len)});
    Pos += 4 + Len;
  }
  EXPECT_EQ(Pos, Bytes.size());
  return Out;
}

// The bytes the send queue holds, in order.
std::string QueuedBytesOf(const TServer &S) {
  std::string Bytes;
  for (int32_t I = 0; S.SendQueue && I < S.SendQueue->Count; I++)
    Bytes += S.SendQueue->Text(I);
  return Bytes;
}

// Every frame the send queue holds, batches unpacked, in order.
std::vector<Frame> QueuedFrames(const TServer &S, int32_t *Batches = nullptr) {
  std::vector<Frame> Out;
  for (const Frame &F : Frames(QueuedBytesOf(S))) {
    if (F.Id != 8016) {
      Out.push_back(F);
      continue;
    }
    if (Batches)
      ++*Batches;
    std::string Plain;
    EXPECT_TRUE(InflateBuf(F.Text, MaxInflated, Plain));
    for (const Frame &Inner : Frames(Plain))
      Out.push_back(Inner);
  }
  return Out;
}

std::string Text(size_t Size, char C) { return std::string(Size, C); }

class LinkIO : public testing::Test {
protected:
  void SetUp() override {
    SetTestTicks(500000);
    db_servers = NewList();
    ServerHandle = 100;
  }
  void TearDown() override {
    FreeServers();
    delete db_servers;
    db_servers = nullptr;
    ClearTestClock();
  }
  TServer *Add(const std::string &Name, int32_t Handle, TServer *Parent = nullptr) {
    auto *S = new TServer();
    S->Name = Name;
    S->Handle = Handle;
    S->Parent = Parent;
    S->State = ssConnected;
    S->LoggedIn = true;
    db_servers->Add(S);
    return S;
  }
};

} // namespace

TEST(LinkFrame, BigEndianLengthAndNumber) {
  EXPECT_EQ(LinkFrame(8003, "ab"), std::string("\x00\x02\x1f\x43"
                                               "ab",
                                               6));
  EXPECT_EQ(LinkFrame(0, ""), std::string(4, '\0'));
  EXPECT_EQ(LinkFrame(214, Text(300, 'x')).substr(0, 4), std::string("\x01\x2c\x00\xd6", 4));
}

TEST(LinkBatch, InflateIsBoundedAndChecksTheStream) {
  const std::string Big = Text(70000, 'a');
  std::string Out;
  EXPECT_FALSE(InflateBuf(CompressBuf(Big, 9), MaxInflated, Out));
  EXPECT_TRUE(InflateBuf(CompressBuf(Text(60000, 'a'), 9), MaxInflated, Out));
  EXPECT_EQ(Out.size(), 60000u);
  std::string Cut = CompressBuf("hello world, hello world", 6);
  Cut.pop_back();
  EXPECT_FALSE(InflateBuf(Cut, MaxInflated, Out));
  EXPECT_FALSE(InflateBuf("not zlib at all", MaxInflated, Out));
}

TEST_F(LinkIO, FramesBeforeLoginOrWithoutCompressionLeaveAsQueued) {
  for (bool LoggedIn : {false, true}) {
    TServer *S = Add(LoggedIn ? "plain.test" : "login.test", LoggedIn ? 1 : 2);
    S->LoggedIn = LoggedIn;
    S->Compression = LoggedIn ? 0 : 9;
    SendServerCommand(S, 920, "00", true);
    SendServerCommand(S, 8000, "a b c", true);
    CompressQueue(S);
    EXPECT_EQ(QueuedBytesOf(*S), LinkFrame(920, "00") + LinkFrame(8000, "a b c"));
  }
}

// Frames of 2000, 2000 and 100 bytes: the first two fill a batch (below 4092 bytes with their
// headers), the third goes into the next.
TEST_F(LinkIO, BatchesStayBelowTheFrameLimitAndKeepOrder) {
  for (int32_t Level : {1, -1, 9}) {
    TServer *S = Add("hub" + std::to_string(Level + 1) + ".test", 10 + Level);
    S->Compression = Level;
    SendServerCommand(S, 8013, Text(1996, 'a'), true);
    SendServerCommand(S, 8013, Text(1996, 'b'), true);
    SendServerCommand(S, 8014, Text(96, 'c'), true);
    CompressQueue(S);
    int32_t Batches = 0;
    const std::vector<Frame> All = QueuedFrames(*S, &Batches);
    EXPECT_EQ(Batches, 2);
    ASSERT_EQ(All.size(), 3u);
    EXPECT_EQ(All[0].Text, Text(1996, 'a'));
    EXPECT_EQ(All[1].Text, Text(1996, 'b'));
    EXPECT_EQ(All[2].Id, 8014);
  }
}

// Where batches are cut, by the sizes of the texts queued (each frame adds a 4-byte header): frames
// that reach the limit of 4092 bytes together are cut before the last, and a frame of 4092 bytes or
// more leaves alone and plain.
TEST_F(LinkIO, BatchesAreCutAtTheFrameLimit) {
  struct Case {
    std::vector<size_t> Sizes;
    std::vector<std::vector<size_t>> Queued; // per send-queue entry, the texts it carries
    std::vector<bool> Packed;                // per entry, whether it is a batch
  };
  const Case Cases[] = {
      {{2000, 2083}, {{2000, 2083}}, {true}},
      {{2000, 2084}, {{2000}, {2084}}, {true, true}},
      {{4088}, {{4088}}, {false}},
      {{10, 4088, 20}, {{10}, {4088}, {20}}, {true, false, true}},
      {{4087, 30, 4050, 4050}, {{4087}, {30, 4050}, {4050}}, {true, true, true}},
  };
  int32_t Handle = 1;
  for (const Case &C : Cases) {
    TServer *S = Add("cut" + std::to_string(Handle) + ".test", Handle);
    Handle++;
    char Fill = 'a';
    for (size_t Size : C.Sizes)
      SendServerCommand(S, 8003, Text(Size, Fill++), true);
    CompressQueue(S);
    const std::vector<Frame> Outer = Frames(QueuedBytesOf(*S));
    ASSERT_EQ(Outer.size(), C.Queued.size()) << C.Sizes.size();
    Fill = 'a';
    for (size_t I = 0; I < Outer.size(); I++) {
      EXPECT_EQ(Outer[I].Id == 8016, C.Packed[I]) << I;
      std::string Plain;
      if (Outer[I].Id == 8016) {
        ASSERT_TRUE(InflateBuf(Outer[I].Text, MaxInflated, Plain));
      }
      const std::vector<Frame> Inner = Outer[I].Id == 8016 ? Frames(Plain) : std::vector<Frame>{Outer[I]};
      ASSERT_EQ(Inner.size(), C.Queued[I].size()) << I;
      for (size_t J = 0; J < Inner.size(); J++)
        EXPECT_EQ(Inner[J].Text, Text(C.Queued[I][J], Fill++));
    }
  }
}

TEST_F(LinkIO, OversizedTextIsDroppedAndIncompressibleBatchesGoPlain) {
  TServer *S = Add("hub.test", 7);
  SendServerCommand(S, 8003, Text(4093, 'x'), true);
  EXPECT_TRUE(!S->Pending || S->Pending->Count == 0);
  // Random bytes do not shrink: the batch would outgrow a frame, so its frames leave as they are.
  std::mt19937 Random(7);
  std::string Noise;
  for (int I = 0; I < 4000; I++)
    Noise += static_cast<char>(Random());
  SendServerCommand(S, 8003, Text(10, 'y'), true);
  SendServerCommand(S, 8003, Noise, true);
  SendServerCommand(S, 8003, Text(4092, 'z'), true);
  CompressQueue(S);
  const std::vector<Frame> All = QueuedFrames(*S);
  ASSERT_EQ(All.size(), 3u);
  EXPECT_EQ(All[0].Text, Text(10, 'y'));
  EXPECT_EQ(All[1].Text, Noise);
  EXPECT_EQ(All[2].Text, Text(4092, 'z'));
  for (int32_t I = 0; I < S->SendQueue->Count; I++)
    EXPECT_LE(S->SendQueue->Text(I).size(), 4096u);
}

TEST_F(LinkIO, MessagesForDistantServersAreWrappedOnceAndLeaveByTheDirectLink) {
  TServer *B = Add("b.test", 20);
  B->Compression = 0;
  TServer *C = Add("c.test", 30, B);
  TServer *D = Add("d.test", 40, C);
  SendServerCommand(D, 205, "nick hello there", true);
  RouteServerCommand(C, 8007, "30 99 404 already wrapped", 30, 99);
  CompressQueue(B);
  const std::vector<Frame> All = QueuedFrames(*B);
  ASSERT_EQ(All.size(), 2u);
  EXPECT_EQ(All[0].Id, 8007);
  EXPECT_EQ(All[0].Text, "40 100 205 nick hello there");
  EXPECT_EQ(All[1].Text, "30 99 404 already wrapped");
  EXPECT_TRUE(!C->Pending && !D->Pending);
  B->State = ssIdle;
  SendServerCommand(D, 205, "lost", true);
  EXPECT_EQ(B->Pending->Count, 0);
}

// A socket that takes part of the output: the rest waits at the head, and the peer reads the frames
// whole and in order once it reads again.
TEST_F(LinkIO, PartialSendsKeepTheRestAtTheHead) {
  int Pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, Pair), 0);
  const int Small = 4096;
  setsockopt(Pair[0], SOL_SOCKET, SO_SNDBUF, &Small, sizeof Small);
  setsockopt(Pair[1], SOL_SOCKET, SO_RCVBUF, &Small, sizeof Small);
  Running = true;
  TServer *S = Add("peer.test", 5);
  S->Compression = 0;
  S->Socket = Pair[0];
  std::string Expected;
  for (int I = 0; I < 200; I++) {
    const std::string T = std::to_string(I) + Text(1000, static_cast<char>('a' + I % 26));
    SendServerCommand(S, 8013, T, true);
    Expected += LinkFrame(8013, T);
  }
  std::string Got;
  bool SawBlocked = false;
  for (int Round = 0; Round < 10000 && Got.size() < Expected.size(); Round++) {
    FlushLink(S);
    ASSERT_EQ(S->State, ssConnected);
    SawBlocked = SawBlocked || S->SendBlocked;
    char Buf[1500];
    const ssize_t N = read(Pair[1], Buf, sizeof Buf);
    if (N > 0)
      Got.append(Buf, static_cast<size_t>(N));
  }
  EXPECT_TRUE(SawBlocked);
  EXPECT_TRUE(Got == Expected) << Got.size() << " of " << Expected.size() << " bytes";
  EXPECT_EQ(S->QueuedBytes, 0);
  S->Socket = -1;
  close(Pair[0]);
  close(Pair[1]);
  Running = false;
}

// While the server runs, a compressing link's batches are packed beside the server thread: they leave
// in the order their frames were queued, also with frames too long for a batch among them and with the
// routine that packs on the spot (which waits for them) called in between. A link dropped while its
// batches are packed forgets them.
TEST_F(LinkIO, BatchesPackedAsideLeaveInOrder) {
  ASSERT_TRUE(OpenReadiness());
  int Pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, Pair), 0);
  Running = true;
  TServer *S = Add("peer.test", 5);
  ASSERT_EQ(S->Compression, 9);
  S->Socket = Pair[0];
  std::mt19937 Gen(11);
  auto Words = [&Gen](size_t Size) {
    std::string T;
    while (T.size() < Size)
      T += "w" + std::to_string(Gen() % 50) + " ";
    T.resize(Size);
    return T;
  };
  std::vector<Frame> Expected;
  std::string Got;
  auto ReadSome = [&] {
    char Buf[65536];
    for (ssize_t N; (N = read(Pair[1], Buf, sizeof Buf)) > 0;)
      Got.append(Buf, static_cast<size_t>(N));
  };
  for (int I = 0; I < 3000; I++) {
    const std::string T = std::to_string(I) + " " + Words(I % 500 == 7 ? 4085 : Gen() % 300);
    SendServerCommand(S, 8018, T, true);
    Expected.push_back({8018, T});
    if (I % 700 == 350)
      CompressQueue(S);
    if (I % 50 == 0) {
      FlushLink(S);
      ReadSome();
    }
  }
  EXPECT_FALSE(S->Packing.empty() && S->SendQueue->Count == 0 && S->Pending->Count == 0)
      << "everything left before the end";
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((S->QueuedBytes > 0 || !S->Packing.empty()) && std::chrono::steady_clock::now() < Deadline) {
    FlushLink(S);
    ReadSome();
  }
  ReadSome();
  std::vector<Frame> Sent;
  int32_t Batches = 0;
  for (const Frame &F : Frames(Got)) {
    if (F.Id != 8016) {
      Sent.push_back(F);
      continue;
    }
    Batches++;
    std::string Plain;
    EXPECT_TRUE(InflateBuf(F.Text, MaxInflated, Plain));
    for (const Frame &Inner : Frames(Plain))
      Sent.push_back(Inner);
  }
  EXPECT_GT(Batches, 50);
  ASSERT_EQ(Sent.size(), Expected.size());
  for (size_t I = 0; I < Sent.size(); I++)
    ASSERT_TRUE(Sent[I].Id == Expected[I].Id && Sent[I].Text == Expected[I].Text) << "frame " << I;
  EXPECT_EQ(S->QueuedBytes, 0);
  // Dropped while packing: nothing is left, and the worker's late results go nowhere.
  for (int I = 0; I < 200; I++)
    SendServerCommand(S, 8018, Words(200), true);
  FlushLink(S);
  S->FreeQueues();
  EXPECT_TRUE(S->Packing.empty());
  EXPECT_EQ(S->QueuedBytes, 0);
  S->Socket = -1;
  close(Pair[0]);
  close(Pair[1]);
  Running = false;
  CloseReadiness();
}

TEST_F(LinkIO, LookupsByNameAliasAndHandle) {
  TServer *A = Add("alpha.test", 42);
  A->Alias = "MixedAlias";
  TServer *B = Add("beta.test", 43, A);
  EXPECT_EQ(FindServer("ALPHA.TEST", false), A);
  EXPECT_EQ(FindServer("mixedalias", true), A);
  EXPECT_EQ(FindServer("MIXEDALIAS", false), nullptr);
  EXPECT_EQ(FindServer("#43", true), B);
  EXPECT_EQ(FindServer("#43", false), nullptr);
  EXPECT_EQ(FindServer("#4x", true), nullptr);
  EXPECT_EQ(ServerAlias(B), "beta.test");
  EXPECT_EQ(ServerAlias(A), "MixedAlias");
  EXPECT_EQ(FindRootServer(B), A);
  EXPECT_EQ(CountNetworkServers(nullptr), 3);
  EXPECT_EQ(CountNetworkServers(A), 1);
}

TEST_F(LinkIO, LagCountsTheFirstMinuteAndTheDirectLinksState) {
  CurrentTick = 500000;
  TServer *A = Add("alpha.test", 42);
  TServer *B = Add("beta.test", 43, A);
  A->StateTick = CurrentTick - 1000;
  EXPECT_TRUE(IsLinkLagging(B));
  A->StateTick = CurrentTick - 61000;
  EXPECT_FALSE(IsLinkLagging(B));
  A->SendBlocked = true;
  EXPECT_TRUE(IsLinkLagging(B));
  A->SendBlocked = false;
  A->State = ssConnecting;
  EXPECT_TRUE(IsLinkLagging(B));
  EXPECT_FALSE(IsLinkLagging(nullptr));
}

TEST_F(LinkIO, NetworkTotalsNeverWrap) {
  LocalUsers = 5;
  LocalFiles = 10;
  LocalBytes = 100;
  for (int I = 0; I < 3; I++) {
    TServer *S = Add("s" + std::to_string(I) + ".test", 50 + I);
    S->Users = S->MaxUsers = S->Files = INT32_MAX;
    S->Bytes = INT64_MAX / 2;
  }
  CountStats();
  EXPECT_EQ(num_servers, 3);
  EXPECT_EQ(direct_links, 3);
  EXPECT_EQ(NetworkUsers, INT32_MAX);
  EXPECT_EQ(NetworkMaxUsers, INT32_MAX);
  EXPECT_EQ(NetworkFiles, 10 + 3 * int64_t{INT32_MAX});
  EXPECT_EQ(NetworkBytes, 100 + 3 * TByteTotal{INT64_MAX / 2}) << "the bytes are summed exactly";
  LocalUsers = 0;
  LocalFiles = LocalBytes = 0;
}

// What a link counts toward its output bound is the bytes its peer will read, and the memory its queues
// hold follows those bytes: tiny frames queued for a peer that has stopped reading (echoes of its own
// tiny requests, say), each leaving alone when a flush comes after every one (a relay per pass of the
// main loop) or in runs, plain and packed.
TEST_F(LinkIO, QueuedCountIsTheBytesThePeerWillReadAndBoundsTheMemory) {
  // Batches are packed here, not by the packer's workers, whose compressors would count as held. This
  // thread's compressor is made before the count starts.
  CompressBuf("warm", 9);
  struct Case {
    int32_t Compression;
    int32_t FlushEvery;
    int32_t Frames;
  };
  // Empty echoes: as plain frames each has 4 bytes, and a run of them packs into a few bytes.
  for (const Case C : {Case{0, 1, 20000}, Case{0, 1000, 200000}, Case{9, 1, 10000}, Case{9, 1000, 2000000}}) {
    SCOPED_TRACE(std::to_string(C.Compression) + " flushed every " + std::to_string(C.FlushEvery));
    int Pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, Pair), 0);
    const int Small = 4096;
    setsockopt(Pair[0], SOL_SOCKET, SO_SNDBUF, &Small, sizeof Small);
    TServer *S =
        Add("tiny" + std::to_string(C.Compression) + "x" + std::to_string(C.FlushEvery) + ".test", 5);
    S->Compression = C.Compression;
    S->Socket = Pair[0];
    const int64_t Before = HeapInUse();
    for (int32_t I = 1; I <= C.Frames; I++) {
      SendServerCommand(S, 10121, "", false);
      if (I % C.FlushEvery == 0)
        FlushLink(S);
    }
    FlushLink(S);
    CompressQueue(S);
    ASSERT_EQ(S->State, ssConnected);
    ASSERT_TRUE(S->SendBlocked) << "the peer's socket must be full";
    const int64_t Held = HeapInUse() - Before;
    const int64_t Counted = S->QueuedBytes;
    // Beside what is counted: the records of the entries, the one entry not filled yet and the slack of
    // the lists' arrays.
    EXPECT_LE(Held, Counted + Counted / 8 + 16 * 1024) << "counted " << Counted;
    // What the socket holds already is not counted; everything else arrives.
    int InSocket = 0;
    ASSERT_EQ(ioctl(Pair[1], FIONREAD, &InSocket), 0);
    const int64_t Sent = InSocket;
    int64_t Read = 0;
    char Buf[65536];
    for (int Round = 0; Round < 100000 && (S->QueuedBytes > 0 || InSocket > 0); Round++) {
      FlushLink(S);
      const ssize_t N = read(Pair[1], Buf, sizeof Buf);
      ASSERT_TRUE(N > 0 || errno == EAGAIN);
      Read += std::max<ssize_t>(N, 0);
      ASSERT_EQ(ioctl(Pair[1], FIONREAD, &InSocket), 0);
    }
    EXPECT_EQ(S->QueuedBytes, 0);
    EXPECT_EQ(Read, Sent + Counted) << "already in the socket " << Sent;
    if (C.Compression == 0) {
      EXPECT_EQ(Read, 4 * int64_t{C.Frames});
    }
    S->FreeQueues();
    S->Socket = -1;
    close(Pair[0]);
    close(Pair[1]);
  }
}
