/*
 * Tests the NapClient test helper against a small echo server running in its own thread. Whatever
 * the client sends comes back unchanged, so one exchange exercises both sending and receiving, and
 * the peer's record shows the exact bytes on the wire. The peer serves a single connection, hence
 * a fresh peer and client in each test. Most waits have a generous limit that is reached only on
 * failure; short limits are used where nothing is expected to arrive.
 */
#include "support/napclient.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::string_literals;

// A loopback peer for one connection: it echoes every byte it receives, as it receives it, and closes
// the connection once CloseAfter bytes have come.
class EchoPeer {
public:
  // The port is left at 0 for the system to choose, then read back with getsockname. If a step
  // fails, port_ stays 0 and Run returns at once. port_ is set before the thread starts and not
  // changed later, so Port() needs no lock.
  explicit EchoPeer(size_t closeAfter = SIZE_MAX) : closeAfter_(closeAfter) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listen_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && listen(listen_, 4) == 0 &&
        getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  // The thread is joined before the listening socket is closed, because Run may still be polling
  // or accepting on it.
  ~EchoPeer() {
    stop_ = true;
    thread_.join();
    close(listen_);
  }

  uint16_t Port() const { return port_; }
  // Returns a copy made under the lock, since the peer thread may still be appending.
  std::string Received() {
    std::lock_guard lock(m_);
    return received_;
  }
  std::string PeerAddr() {
    std::lock_guard lock(m_);
    return peerAddr_;
  }

private:
  // Short polls so that the destructor's stop flag is seen soon.
  bool Readable(int fd) {
    // A hang-up also makes poll return, so true can mean that recv will report the end of the
    // connection. False means the peer is being destroyed.
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) > 0)
        return true;
    }
    return false;
  }

  void Run() {
    if (port_ == 0 || !Readable(listen_))
      return;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    int fd = accept(listen_, reinterpret_cast<sockaddr *>(&from), &len);
    if (fd < 0)
      return;
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    {
      // Stored before any byte is echoed, so a client that has had an answer can rely on PeerAddr
      // being set.
      std::lock_guard lock(m_);
      peerAddr_ = text;
    }
    char chunk[4096];
    for (size_t total = 0; total < closeAfter_ && Readable(fd);) {
      ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0)
        break;
      {
        // The bytes are recorded before they are sent back. A test that has received its echo can
        // therefore read Received() without waiting.
        std::lock_guard lock(m_);
        received_.append(chunk, static_cast<size_t>(n));
      }
      // MSG_NOSIGNAL keeps a client that has already gone from killing the test process with
      // SIGPIPE; the send fails and the loop ends.
      if (send(fd, chunk, static_cast<size_t>(n), MSG_NOSIGNAL) != n)
        break;
      total += static_cast<size_t>(n);
    }
    close(fd);
  }

  size_t closeAfter_;
  int listen_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::string received_, peerAddr_;
  std::thread thread_;
};

long long MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
      .count();
}

TEST(NapClient, FrameBytes) {
  // A frame is a 16-bit text length, a 16-bit id and the text. 920 is 0x0398, so it goes out as 98
  // 03 or 03 98; 300 is 0x012C. The s suffix keeps the zero bytes that a plain literal would end
  // at.
  struct Case {
    uint16_t id;
    std::string text;
    bool bigEndian;
    std::string bytes;
  } cases[] = {
      {2, "nick", false, "\x04\x00\x02\x00nick"s},
      {2, "nick", true, "\x00\x04\x00\x02nick"s},
      {920, "", false, "\x00\x00\x98\x03"s},
      {920, "", true, "\x00\x00\x03\x98"s},
      {0xFFFF, std::string(300, 'x'), false, "\x2C\x01\xFF\xFF"s + std::string(300, 'x')},
  };
  for (const Case &c : cases)
    EXPECT_EQ(NapClient::Frame(c.id, c.text, c.bigEndian), c.bytes) << c.id << " " << c.bigEndian;
  // 65535 is the largest length the field can hold, so one byte more has to be refused instead of
  // wrapping to 0.
  EXPECT_THROW(NapClient::Frame(1, std::string(65536, 'x')), std::length_error);
}

// The wire bytes the peer sees are checked by hand, and the same bytes echoed back must decode to the
// frame that was sent: both directions in both byte orders.
TEST(NapClient, RoundTripInBothByteOrders) {
  struct Case {
    bool bigEndian;
    // The header is a literal of its own because a hex escape takes in as many hex digits as
    // follow, and "abc" would be read as part of it.
    std::string wire;
  } cases[] = {
      {false, "\x03\x00\x98\x03"s + "abc"},
      {true, "\x00\x03\x03\x98"s + "abc"},
  };
  for (const Case &c : cases) {
    EchoPeer peer;
    NapClient client;
    client.SetBigEndian(c.bigEndian);
    ASSERT_TRUE(client.Connect(peer.Port()));
    ASSERT_TRUE(client.Send(920, "abc"));
    auto f = client.Next(5000);
    ASSERT_TRUE(f) << c.bigEndian;
    EXPECT_EQ(f->Id, 920);
    EXPECT_EQ(f->Text, "abc");
    EXPECT_EQ(peer.Received(), c.wire);
  }
}

TEST(NapClient, FrameSentInOneBytePiecesIsAssembled) {
  EchoPeer peer;
  NapClient client;
  ASSERT_TRUE(client.Connect(peer.Port()));
  std::string frame = NapClient::Frame(205, "nick hello there");
  // The 20-byte frame is sent one byte at a time, so the echo may arrive in scraps that the client
  // has to put together.
  ASSERT_TRUE(client.SendRaw(frame, 1, 2));
  EXPECT_EQ(client.Expect(205, 5000), "nick hello there");
  EXPECT_EQ(peer.Received(), frame);
}

TEST(NapClient, ExpectSkipsOtherFramesAndEmptyTextIsAFrame) {
  EchoPeer peer;
  NapClient client;
  ASSERT_TRUE(client.Connect(peer.Port()));
  // Expect(9) passes over frame 5 and keeps it in Skipped(), then stops at its match. Frame 7
  // stays unread for Next.
  ASSERT_TRUE(client.SendRaw(NapClient::Frame(5, "a") + NapClient::Frame(9, "") + NapClient::Frame(7, "b")));
  EXPECT_EQ(client.Expect(9, 5000), "");
  ASSERT_EQ(client.Skipped().size(), 1u);
  EXPECT_EQ(client.Skipped()[0].Id, 5);
  EXPECT_EQ(client.Skipped()[0].Text, "a");
  auto f = client.Next(5000);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Id, 7);
  EXPECT_EQ(f->Text, "b");
}

TEST(NapClient, DeadlinesAndSilence) {
  EchoPeer peer;
  NapClient client;
  ASSERT_TRUE(client.Connect(peer.Port()));
  EXPECT_TRUE(client.Silent(100));
  auto start = std::chrono::steady_clock::now();
  // The peer is idle, so the full 150 ms must pass. There is no upper limit, since a busy machine
  // may take longer.
  EXPECT_FALSE(client.Expect(1, 150));
  EXPECT_GE(MsSince(start), 150);
  EXPECT_FALSE(client.Next(0));
  EXPECT_FALSE(client.ExpectClose(50));

  // Half a frame is not a frame, but it is not silence either; the rest completes it.
  std::string frame = NapClient::Frame(3, "xyz");
  // Five of the seven bytes: the header and "x". Silent notices them and Next gives up after 50
  // ms, yet neither loses them, or the last two bytes could not complete the frame.
  ASSERT_TRUE(client.SendRaw(frame.substr(0, 5)));
  EXPECT_FALSE(client.Silent(5000));
  EXPECT_FALSE(client.Next(50));
  ASSERT_TRUE(client.SendRaw(frame.substr(5)));
  EXPECT_EQ(client.Expect(3, 5000), "xyz");
  EXPECT_TRUE(client.Silent(50));
}

// A fence returns the frames before its answer, and nothing when the answer does not come; a fence
// written on the far end is read up to in the same way. (The peer echoes: its answer to a frame is
// the frame.)
TEST(NapClient, FencesReturnWhatCameBeforeTheirAnswer) {
  EchoPeer peer;
  NapClient client;
  ASSERT_TRUE(client.Connect(peer.Port()));
  ASSERT_TRUE(client.Send(5, "a"));
  ASSERT_TRUE(client.Send(6, ""));
  // Fence sends frame 9 and reads until a frame with the id in the third argument arrives. The two
  // echoes sent earlier come first and are returned in order.
  const std::optional<std::vector<NapFrame>> before = client.Fence(9, "x", 9);
  ASSERT_TRUE(before);
  EXPECT_EQ(ShowFrames(*before), "5 \"a\"\n6 \"\"\n");
  EXPECT_EQ(client.BeforeFence(9, "", 9), "");
  EXPECT_FALSE(client.Fence(8, "", 9, 200)) << "the answer is 8, not 9";

  // Frame 8 from the failed fence has already been consumed, so it does not show up here.
  // ReadToFence stops at id 65535 and leaves that frame out of its result.
  ASSERT_TRUE(client.SendRaw(NapClient::Frame(3, "b") + NapClient::Frame(65535, "")));
  EXPECT_EQ(client.ReadToFence(), "3 \"b\"\n");
}

TEST(NapClient, PeerClose) {
  std::string frame = NapClient::Frame(404, "bye");
  // The peer hangs up after exactly one frame of 4 + 3 bytes, so the close follows the last echo.
  EchoPeer peer(frame.size());
  NapClient client;
  ASSERT_TRUE(client.Connect(peer.Port()));
  ASSERT_TRUE(client.SendRaw(frame));
  EXPECT_EQ(client.Expect(404, 5000), "bye");
  EXPECT_TRUE(client.ExpectClose(5000));
  EXPECT_TRUE(client.PeerClosed());
  // A closed connection does not count as silence, and Next returns at once instead of waiting out
  // its five seconds.
  EXPECT_FALSE(client.Silent(1000));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.Next(5000));
  EXPECT_LT(MsSince(start), 1000);
}

TEST(NapClient, ReadRaw) {
  std::string reply = "HTTP/1.0 200 OK\r\n\r\n<html>page</html>";
  EchoPeer peer(reply.size());
  NapClient client;
  ASSERT_TRUE(client.Connect(peer.Port()));
  ASSERT_TRUE(client.SendRaw(reply));
  // With an end mark, ReadRaw returns everything up to and including it and keeps the rest for the
  // next call. Without one it reads until the peer closes, which is why the peer is given the
  // reply's size.
  EXPECT_EQ(client.ReadRaw(5000, "\r\n\r\n"), "HTTP/1.0 200 OK\r\n\r\n");
  EXPECT_EQ(client.ReadRaw(5000), "<html>page</html>");
  EXPECT_TRUE(client.PeerClosed());
}

TEST(NapClient, ConnectFromChosenLoopbackAddress) {
  EchoPeer peer;
  NapClient client;
  // The second argument is the address the client connects from. Waiting for the echo before
  // asking for PeerAddr makes sure the peer has accepted and stored it.
  ASSERT_TRUE(client.Connect(peer.Port(), "127.0.0.2"));
  ASSERT_TRUE(client.Send(2, "x"));
  ASSERT_TRUE(client.Expect(2, 5000));
  EXPECT_EQ(peer.PeerAddr(), "127.0.0.2");

  NapClient other;
  EXPECT_FALSE(other.Connect(peer.Port(), "not an address"));
  EXPECT_FALSE(other.IsOpen());
}

TEST(NapClient, FreeLoopbackPortIsFreeAndRefusesConnections) {
  uint16_t port = FreeLoopbackPort();
  ASSERT_NE(port, 0);
  NapClient client;
  EXPECT_FALSE(client.Connect(port));

  // A refused connection shows that nobody listens on the port; binding it here shows that it can
  // also be taken.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  close(fd);
}

} // namespace
