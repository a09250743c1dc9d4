/*
 * Exercises the socket helpers against real loopback TCP connections, with a few cases for error
 * texts and address building. LoopbackPair listens on a port the kernel picks, connects a client
 * and accepts the server end, so its tests start with both ends open and no data sent. The helpers
 * pass back a result and, through a reference, an error number; the tests check both, because a
 * result such as false or 0 has more than one meaning.
 */
#include "base/slxsock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>

#include "base/classes2.h"

namespace {

int NewTcpSocket() { return socket(AF_INET, SOCK_STREAM, IPPROTO_TCP); }

std::string DottedOf(const sockaddr_in &Address) {
  char Text[INET_ADDRSTRLEN];
  // The returned pointer refers to the local buffer, so the text is copied into the string before
  // the function ends.
  return inet_ntop(AF_INET, &Address.sin_addr, Text, sizeof(Text));
}

// A listener on an ephemeral loopback port with one accepted connection to it.
class LoopbackPair : public testing::Test {
protected:
  void SetUp() override {
    Listener = NewTcpSocket();
    ASSERT_GE(Listener, 0);
    // Port "0" lets the kernel choose a free port, and SockLocalAddr reads the choice back below.
    // Fixed numbers could clash with other programs or with tests running in parallel.
    ASSERT_EQ(SockBind(Listener, "127.0.0.1", "0"), 0);
    ASSERT_EQ(listen(Listener, 128), 0);
    sockaddr_in Local;
    SockLocalAddr(Listener, Local);
    Port = std::to_string(ntohs(Local.sin_port));
    Client = NewTcpSocket();
    // Starting at -1 shows that a successful call really writes 0 rather than leaving the variable
    // alone.
    int32_t Error = -1;
    // The kernel completes the connection from the listen queue before accept is called, so one
    // thread can connect first and accept afterwards.
    ASSERT_EQ(SockConnect(Client, "127.0.0.1", Port, Error), 0);
    EXPECT_EQ(Error, 0);
    Server = accept(Listener, nullptr, nullptr);
    ASSERT_GE(Server, 0);
  }
  void TearDown() override {
    // Runs even when SetUp stopped at a failed ASSERT, hence the check for descriptors still at
    // -1.
    for (int Fd : {Client, Server, Listener})
      if (Fd >= 0)
        close(Fd);
  }
  // Closes the server side with a reset instead of an orderly close.
  void ResetServerSide() {
    // Lingering switched on with a time of zero makes close discard the connection and send a
    // reset.
    linger Abort{1, 0};
    setsockopt(Server, SOL_SOCKET, SO_LINGER, &Abort, sizeof(Abort));
    close(Server);
    // Marks the descriptor as gone, so TearDown does not close a number that may since have been
    // given to something else.
    Server = -1;
  }
  int Listener = -1, Client = -1, Server = -1;
  std::string Port;
};

// The table's own texts first; an error number without one is named as the system names it.
TEST(SockErrorTextTest, KnownAndUnknownCodes) {
  // The codes are Linux error numbers plus two negative ones. 107 and 109 are worded differently
  // from the C library's messages, which shows that the table wins over the system text.
  const std::pair<int32_t, const char *> Cases[] = {
      {111, "Connection refused"},
      {0, "OK"},
      {32, "Broken pipe"},
      {5, "Input/output error"},
      {-6, "Valid name, no data record of requested type"},
      {-7, "Not a known error (-7)"},
      {107, "Socket is not connected"},
      {109, "Too many references:can't splice"},
      {117, "Structure needs cleaning"},
      {122, "Disk quota exceeded"},
  };
  for (const auto &[Code, Text] : Cases)
    EXPECT_EQ(SockErrorText(Code), Text) << Code;
}

TEST(SockMakeAddrTest, PortAndAddressForms) {
  sockaddr_in Address;
  SockMakeAddr(Address, "127.0.0.1", "3456");
  EXPECT_EQ(Address.sin_family, AF_INET);
  EXPECT_EQ(ntohs(Address.sin_port), 3456);
  EXPECT_EQ(DottedOf(Address), "127.0.0.1");
  // Address was never initialised here, so the padding is zero only if SockMakeAddr clears it.
  for (unsigned char Byte : Address.sin_zero)
    EXPECT_EQ(Byte, 0);

  // This address has the same bits as the failure value of inet_addr, so it must not be mistaken
  // for text that could not be parsed. A port that is not a number becomes 0.
  SockMakeAddr(Address, "255.255.255.255", "abc");
  EXPECT_EQ(Address.sin_port, 0);
  EXPECT_EQ(Address.sin_addr.s_addr, 0xFFFFFFFFu);

  // One trailing character spoils the whole port: the result is 0, not 8888.
  SockMakeAddr(Address, "10.1.2.3", "8888x");
  EXPECT_EQ(Address.sin_port, 0);
  EXPECT_EQ(DottedOf(Address), "10.1.2.3");

  SockMakeAddr(Address, "localhost", "80");
  EXPECT_EQ(DottedOf(Address), "127.0.0.1");
}

TEST(ResolveHostTest, DottedTextIsKeptAndNamesResolve) {
  TMyStringList List;
  List.Add("stale");
  ResolveHost("10.99.0.1", List);
  ASSERT_EQ(List.GetCount(), 1);
  EXPECT_EQ(List[0], "10.99.0.1");

  ResolveHost("localhost", List);
  ASSERT_GE(List.GetCount(), 1);
  EXPECT_EQ(List[0], "127.0.0.1");
  // A colon would mean an IPv6 address; the list may hold only dotted IPv4 ones.
  for (int32_t I = 0; I < List.GetCount(); ++I)
    EXPECT_EQ(List[I].find(':'), std::string::npos);
}

TEST(SockBindTest, BusyPortFailsInsteadOfListeningElsewhere) {
  int First = NewTcpSocket();
  ASSERT_EQ(SockBind(First, "127.0.0.1", "0"), 0);
  ASSERT_EQ(listen(First, 128), 0);
  sockaddr_in Taken;
  SockLocalAddr(First, Taken);
  const std::string Port = std::to_string(ntohs(Taken.sin_port));

  int Second = NewTcpSocket();
  const int32_t Error = SockBind(Second, "127.0.0.1", Port);
  // SockBind returns the error number itself, unlike SockConnect, which returns -1 and fills
  // Error.
  EXPECT_EQ(Error, EADDRINUSE);
  EXPECT_EQ(SockErrorText(Error), "Address already in use");
  close(Second);
  close(First);
}

TEST(SockConnectTest, RefusedPortReportsTheError) {
  int Probe = NewTcpSocket();
  ASSERT_EQ(SockBind(Probe, "127.0.0.1", "0"), 0);
  sockaddr_in Free;
  SockLocalAddr(Probe, Free);
  const std::string Port = std::to_string(ntohs(Free.sin_port));
  close(Probe); // bound but never listening: nothing accepts on it now

  int Socket = NewTcpSocket();
  int32_t Error = 0;
  EXPECT_EQ(SockConnect(Socket, "127.0.0.1", Port, Error), -1);
  EXPECT_EQ(Error, ECONNREFUSED);
  close(Socket);
}

TEST_F(LoopbackPair, SendReceiveAndAddresses) {
  int32_t Error = -1;
  EXPECT_EQ(SockSendText(Client, "hello", Error), 5);
  EXPECT_EQ(Error, 0);
  // Sending nothing succeeds with 0 bytes, so a result of 0 is not a failure here.
  EXPECT_EQ(SockSendText(Client, "", Error), 0);
  EXPECT_EQ(Error, 0);
  EXPECT_TRUE(SockCanRead(Server, 1000, Error));
  char Buffer[16];
  // Five bytes arrive although 16 were asked for: the call returns what is there instead of
  // waiting for a full buffer.
  EXPECT_EQ(SockRecv(Server, Buffer, sizeof(Buffer), Error), 5);
  EXPECT_EQ(Error, 0);
  EXPECT_EQ(std::string(Buffer, 5), "hello");

  sockaddr_in Peer, Local;
  SockPeerAddr(Server, Peer);
  SockLocalAddr(Client, Local);
  EXPECT_EQ(DottedOf(Peer), "127.0.0.1");
  // Both ports are in network byte order, so they compare without ntohs.
  EXPECT_EQ(Peer.sin_port, Local.sin_port);
}

TEST_F(LoopbackPair, NonBlockingReceiveWouldBlock) {
  SockSetBlocking(Server, false);
  EXPECT_TRUE(fcntl(Server, F_GETFL) & O_NONBLOCK);
  char Buffer[8];
  int32_t Error = 0;
  // Nothing was sent, so a descriptor still in blocking mode would hang the test here.
  EXPECT_EQ(SockRecv(Server, Buffer, sizeof(Buffer), Error), -1);
  EXPECT_EQ(Error, EAGAIN);
  SockSetBlocking(Server, true);
  EXPECT_FALSE(fcntl(Server, F_GETFL) & O_NONBLOCK);
}

TEST_F(LoopbackPair, PeerCloseIsReadableAndReadsAsNotConnected) {
  close(Client);
  Client = -1;
  int32_t Error = -1;
  EXPECT_TRUE(SockCanRead(Server, 1000, Error));
  EXPECT_EQ(Error, 0);
  char Buffer[8];
  EXPECT_EQ(SockRecv(Server, Buffer, sizeof(Buffer), Error), 0);
  // An orderly close reads as 0 bytes, and SockRecv adds 107, the Linux number for a socket that
  // is not connected. That sets it apart from a reset, which gives -1.
  EXPECT_EQ(Error, 107);
}

TEST_F(LoopbackPair, ResetPeerDoesNotKillTheProcess) {
  struct sigaction Current;
  // A null new action only reads the current setting. With the default one, the write at the end
  // of this test would kill the process.
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &Current), 0);
  EXPECT_EQ(Current.sa_handler, SIG_IGN);

  ResetServerSide();
  int32_t Error = 0;
  EXPECT_TRUE(SockCanRead(Client, 1000, Error)); // the reset is readable
  std::string Chunk(4096, 'x');
  int Result = 0;
  // The loop goes on until a send fails, with 100 tries as a bound. The failure may show up as a
  // reset or as a broken pipe, so both are accepted.
  for (int I = 0; I < 100 && Result >= 0; ++I)
    Result = SockSendText(Client, Chunk, Error);
  EXPECT_EQ(Result, -1);
  EXPECT_TRUE(Error == EPIPE || Error == ECONNRESET) << Error;
  // Still alive: a plain write to the dead socket is not fatal either.
  EXPECT_EQ(write(Client, "x", 1), -1);
}

TEST_F(LoopbackPair, ResetPeerIsReadableAndReportsTheReset) {
  ResetServerSide();
  int32_t Error = -1;
  EXPECT_TRUE(SockCanRead(Client, 1000, Error));
  char Buffer[8];
  EXPECT_EQ(SockRecv(Client, Buffer, sizeof(Buffer), Error), -1);
  EXPECT_EQ(Error, ECONNRESET);
}

TEST_F(LoopbackPair, CanReadWaitsOnlyAsAsked) {
  using Clock = std::chrono::steady_clock;
  int32_t Error = -1;
  auto Start = Clock::now();
  // Running out of time is not an error: the result is false and Error is 0.
  EXPECT_FALSE(SockCanRead(Server, 0, Error));
  EXPECT_EQ(Error, 0);
  EXPECT_LT(Clock::now() - Start, std::chrono::milliseconds(100));

  Start = Clock::now();
  EXPECT_FALSE(SockCanRead(Server, 150, Error));
  const auto Waited = Clock::now() - Start;
  EXPECT_EQ(Error, 0);
  // The lower bound leaves 10 ms for timer rounding, the upper one plenty for a busy machine.
  EXPECT_GE(Waited, std::chrono::milliseconds(140));
  EXPECT_LT(Waited, std::chrono::milliseconds(1000));

  SockSendText(Client, "x", Error);
  // Data is already on its way, so the test ends even if -1 means waiting without a limit.
  EXPECT_TRUE(SockCanRead(Server, -1, Error));
  EXPECT_EQ(Error, 0);
}

TEST_F(LoopbackPair, DescriptorAbove1023) {
  rlimit Limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &Limit), 0);
  // Descriptor 1500 needs a higher soft limit than many systems set. It can be raised only up to
  // the hard limit, and stays raised for the rest of the process.
  if (Limit.rlim_cur < 1600) {
    if (Limit.rlim_max < 1600)
      GTEST_SKIP() << "descriptor limit too low";
    Limit.rlim_cur = 1600;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &Limit), 0);
  }
  // select handles descriptors only below 1024. F_DUPFD returns the lowest free number from 1500
  // up, and it refers to the same connection as Server, so text sent by Client can be read through
  // it.
  const int High = fcntl(Server, F_DUPFD, 1500);
  ASSERT_GE(High, 1500);
  int32_t Error = -1;
  EXPECT_FALSE(SockCanRead(High, 0, Error));
  EXPECT_EQ(Error, 0);
  SockSendText(Client, "abc", Error);
  EXPECT_TRUE(SockCanRead(High, 1000, Error));
  char Buffer[8];
  EXPECT_EQ(SockRecv(High, Buffer, sizeof(Buffer), Error), 3);
  close(High);
}

TEST(SockCanReadTest, ClosedDescriptorIsAnError) {
  int Socket = NewTcpSocket();
  close(Socket);
  int32_t Error = 0;
  // False also stands for a quiet socket, so Error is what identifies the bad descriptor.
  EXPECT_FALSE(SockCanRead(Socket, 0, Error));
  EXPECT_EQ(Error, EBADF);
}

TEST_F(LoopbackPair, SocketOptions) {
  SockSetKeepAlive(Client, true);
  int Value = 0;
  socklen_t Length = sizeof(Value);
  getsockopt(Client, SOL_SOCKET, SO_KEEPALIVE, &Value, &Length);
  EXPECT_EQ(Value, 1);
  SockSetKeepAlive(Client, false);
  getsockopt(Client, SOL_SOCKET, SO_KEEPALIVE, &Value, &Length);
  EXPECT_EQ(Value, 0);

  SockSetRecvBuf(Client, 8192);
  SockSetSendBuf(Client, 16384);
  getsockopt(Client, SOL_SOCKET, SO_RCVBUF, &Value, &Length);
  // Linux doubles the requested size for its own bookkeeping, so 8192 reads back as 16384. The
  // check therefore takes a range.
  EXPECT_GE(Value, 8192);
  EXPECT_LT(Value, 65536);
  getsockopt(Client, SOL_SOCKET, SO_SNDBUF, &Value, &Length);
  EXPECT_GE(Value, 16384);
  EXPECT_LT(Value, 65536);
}

} // namespace
