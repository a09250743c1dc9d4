/*
 * Drives one client end of a loopback TCP connection, with free helpers for ports and failure
 * texts. Received bytes take one path: Fill appends a read to buf_, and TakeFrame or TakeBytes cut
 * from it at head_, so the readers alternate between taking and filling until they have their
 * result. The client's own output goes through SendAll. Waits run against an absolute deadline, so
 * partial reads and interruptions do not stretch them. Fill is where peerClosed_ becomes true, and
 * frames already buffered can still be taken afterwards. The members hold no lock, so a client
 * belongs to one thread at a time.
 */
#include "support/napclient.h"

#include <fcntl.h>

#include <atomic>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point After(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

// Polls one socket until an event or the deadline; true when one of Events is signalled (errors and
// hang-ups count, so that the following call reports them). Never returns before the deadline without
// an event: the wait is rounded up to whole milliseconds.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // With 0.3 ms left this gives 1; a deadline already past gives 0, so the socket is still
    // looked at once.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, static_cast<int>(left > 0 ? left : 0));
    if (r > 0)
      return true;
    // An interrupted poll goes round again with the remaining time computed afresh.
    if (r < 0 && errno != EINTR)
      return false;
    if (r == 0 && Clock::now() >= deadline)
      return false;
  }
}

sockaddr_in LoopbackAddr(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// The bytes 2C 01 read as 300 in little-endian order (0x2C | 1 << 8); big-endian needs 01 2C for
// the same value. The caller makes sure two bytes exist at that offset.
uint16_t Get16(const std::string &b, size_t at, bool bigEndian) {
  auto lo = static_cast<uint8_t>(b[at + (bigEndian ? 1 : 0)]);
  auto hi = static_cast<uint8_t>(b[at + (bigEndian ? 0 : 1)]);
  return static_cast<uint16_t>(lo | hi << 8);
}

void Put16(std::string &b, uint16_t v, bool bigEndian) {
  char lo = static_cast<char>(v & 0xFF), hi = static_cast<char>(v >> 8);
  b += bigEndian ? hi : lo;
  b += bigEndian ? lo : hi;
}

} // namespace

NapClient::~NapClient() { Close(); }

NapClient::NapClient(NapClient &&other) noexcept { *this = std::move(other); }

// The source gives up its descriptor, so just one destructor closes it. Its head_ returns to 0
// because a moved-from buffer may be shorter than the old offset.
NapClient &NapClient::operator=(NapClient &&other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    bigEndian_ = other.bigEndian_;
    peerClosed_ = other.peerClosed_;
    buf_ = std::move(other.buf_);
    head_ = std::exchange(other.head_, 0);
    skipped_ = std::move(other.skipped_);
  }
  return *this;
}

NapClient NapClient::Adopt(int fd, bool bigEndian) {
  NapClient C;
  // Keeps the descriptor's other status flags and adds only non-blocking mode.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  C.fd_ = fd;
  C.bigEndian_ = bigEndian;
  return C;
}

bool NapClient::Connect(uint16_t port, const std::string &sourceAddr, int timeoutMs) {
  Close();
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0)
    return false;
  // Pieces sent apart must leave apart, so the server really sees a frame in several reads.
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (!sourceAddr.empty()) {
    // Port 0 lets the kernel pick the source port; only the address is chosen by the caller.
    sockaddr_in from = LoopbackAddr(0);
    if (inet_pton(AF_INET, sourceAddr.c_str(), &from.sin_addr) != 1 ||
        bind(fd_, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0) {
      Close();
      return false;
    }
  }
  sockaddr_in to = LoopbackAddr(port);
  if (connect(fd_, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
    int err = 0;
    socklen_t len = sizeof err;
    // Writability only tells that the pending connect has finished; SO_ERROR tells whether it
    // succeeded or, for example, was refused.
    if (errno != EINPROGRESS || !WaitFor(fd_, POLLOUT, After(timeoutMs)) ||
        getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      Close();
      return false;
    }
  }
  return true;
}

// Unread bytes and skipped frames go with the socket. Clearing buf_ and head_ together keeps head_
// within the buffer, which the subtraction in TakeFrame relies on. Safe to repeat, since fd_ is -1
// afterwards.
void NapClient::Close() {
  if (fd_ >= 0)
    close(fd_);
  fd_ = -1;
  peerClosed_ = false;
  buf_.clear();
  head_ = 0;
  skipped_.clear();
}

void NapClient::HalfClose() {
  if (fd_ >= 0)
    shutdown(fd_, SHUT_WR);
}

void NapClient::Reset() {
  if (fd_ >= 0) {
    // Lingering for zero seconds makes the close that follows send a reset and discard unsent
    // output.
    const linger Abort{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &Abort, sizeof Abort);
  }
  Close();
}

std::string NapClient::Frame(uint16_t id, std::string_view text, bool bigEndian) {
  // The length field has 16 bits: a text of 65536 bytes would be announced as 0 and its contents
  // read as further frames.
  if (text.size() > 0xFFFF)
    throw std::length_error("frame text longer than 65535 bytes");
  std::string f;
  f.reserve(4 + text.size());
  Put16(f, static_cast<uint16_t>(text.size()), bigEndian);
  Put16(f, id, bigEndian);
  f += text;
  return f;
}

bool NapClient::Send(uint16_t id, std::string_view text, int timeoutMs) {
  return SendAll(Frame(id, text, bigEndian_), After(timeoutMs));
}

bool NapClient::SendRaw(std::string_view bytes, size_t pieceSize, int pauseMs, int timeoutMs) {
  if (pieceSize == 0)
    return SendAll(bytes, After(timeoutMs));
  // Ten bytes in pieces of 4 leave as 4, 4 and 2, with pauses only between them. Each piece gets a
  // fresh deadline, so the whole call may outlast timeoutMs.
  for (size_t at = 0; at < bytes.size(); at += pieceSize) {
    if (at > 0 && pauseMs > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    if (!SendAll(bytes.substr(at, pieceSize), After(timeoutMs)))
      return false;
  }
  return true;
}

// Sends before it looks at the deadline, so a timeout of 0 still passes on what the socket buffer
// takes. After a false result part of the bytes may already have left, which can leave the peer
// with a cut frame.
bool NapClient::SendAll(std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    if (fd_ < 0)
      return false;
    // MSG_NOSIGNAL turns writing to a closed peer into an error return instead of a SIGPIPE that
    // would end the test process.
    ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd_, POLLOUT, deadline))
        return false;
    } else {
      return false;
    }
  }
  return true;
}

bool NapClient::Fill(Clock::time_point deadline) {
  // The deadline is checked before each wait so that a peer that never stops sending cannot hold us.
  while (fd_ >= 0 && !peerClosed_ && Clock::now() < deadline) {
    if (!WaitFor(fd_, POLLIN, deadline))
      return false;
    char chunk[65536];
    ssize_t n = recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      // Drops what was already consumed before appending, so the buffer does not grow with the
      // whole conversation. Offsets into buf_ are therefore stale after a successful Fill.
      buf_.erase(0, head_);
      head_ = 0;
      buf_.append(chunk, static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
      continue;
    // An orderly close, a reset or any other error: nothing more will come.
    peerClosed_ = true;
  }
  return false;
}

// A two-letter text needs 6 bytes: with 5 held this returns false, consumes nothing and leaves the
// partial frame for the next Fill to complete.
bool NapClient::TakeFrame(NapFrame &frame) {
  size_t held = buf_.size() - head_;
  if (held < 4)
    return false;
  size_t len = Get16(buf_, head_, bigEndian_);
  if (held < 4 + len)
    return false;
  frame.Id = Get16(buf_, head_ + 2, bigEndian_);
  frame.Text.assign(buf_, head_ + 4, len);
  head_ += 4 + len;
  return true;
}

// substr clamps the count, so npos takes all that is unread; head_ moves by what was really taken.
std::string NapClient::TakeBytes(size_t count) {
  std::string out = buf_.substr(head_, count);
  head_ += out.size();
  return out;
}

std::optional<NapFrame> NapClient::Next(int timeoutMs) {
  auto deadline = After(timeoutMs);
  NapFrame f;
  while (!TakeFrame(f))
    if (!Fill(deadline))
      return std::nullopt;
  return f;
}

std::optional<std::string> NapClient::Expect(uint16_t id, int timeoutMs) {
  auto deadline = After(timeoutMs);
  skipped_.clear();
  NapFrame f;
  for (;;) {
    // Buffered frames are used up before waiting; those behind the match stay in buf_ for the next
    // call.
    while (TakeFrame(f)) {
      if (f.Id == id)
        return std::move(f.Text);
      skipped_.push_back(std::move(f));
    }
    if (!Fill(deadline))
      return std::nullopt;
  }
}

std::vector<NapFrame> NapClient::FramesUntil(uint16_t id, int timeoutMs) {
  std::vector<NapFrame> frames;
  // Each frame starts a new timeout. The result may lack the wanted number, so a caller checks the
  // last element, as ReadToFence does.
  while (auto f = Next(timeoutMs)) {
    frames.push_back(*f);
    if (f->Id == id)
      break;
  }
  return frames;
}

bool NapClient::ExpectClose(int timeoutMs) {
  auto deadline = After(timeoutMs);
  // Moving head_ to the end marks everything as read, and the next Fill erases it. Fill also fails
  // on a timeout, so peerClosed_ gives the answer.
  do
    head_ = buf_.size();
  while (Fill(deadline));
  return peerClosed_;
}

bool NapClient::Silent(int ms) {
  // Even an incomplete frame in the buffer counts as unread here.
  if (head_ < buf_.size() || peerClosed_)
    return false;
  // Fill returns false for silence and for a close alike; the second test separates them.
  return !Fill(After(ms)) && !peerClosed_;
}

std::optional<std::vector<NapFrame>> NapClient::Fence(uint16_t id, std::string_view text, uint16_t answer,
                                                      int timeoutMs) {
  if (!Send(id, text, timeoutMs))
    return std::nullopt;
  // Reading gets its own deadline, apart from the one for sending.
  auto deadline = After(timeoutMs);
  std::vector<NapFrame> frames;
  NapFrame f;
  for (;;) {
    // The answer itself is dropped, and the frames before it are returned.
    while (TakeFrame(f)) {
      if (f.Id == answer)
        return frames;
      frames.push_back(std::move(f));
    }
    if (!Fill(deadline))
      return std::nullopt;
  }
}

std::string NapClient::BeforeFence(uint16_t id, std::string_view text, uint16_t answer) {
  std::optional<std::vector<NapFrame>> frames = Fence(id, text, answer);
  if (!frames)
    return "no answer to the fence (" + std::to_string(id) + ")" +
           (peerClosed_ ? ": the peer closed\n" : "\n");
  return ShowFrames(*frames);
}

namespace {
constexpr uint16_t WrittenFenceId = 65535;
} // namespace

bool NapClient::WriteFence(int serverFd) {
  const std::string frame = Frame(WrittenFenceId, "");
  // The frame is four bytes long; a full socket buffer or a short write counts as failure, without
  // waiting.
  return send(serverFd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == ssize_t(frame.size());
}

std::string NapClient::ReadToFence(int timeoutMs) {
  std::vector<NapFrame> frames = FramesUntil(WrittenFenceId, timeoutMs);
  if (frames.empty() || frames.back().Id != WrittenFenceId)
    return ShowFrames(frames) + (peerClosed_ ? "the peer closed before the fence\n" : "no fence\n");
  frames.pop_back();
  return ShowFrames(frames);
}

std::string NapClient::ReadRaw(int timeoutMs, std::string_view until) {
  auto deadline = After(timeoutMs);
  for (;;) {
    if (!until.empty()) {
      // Searches again from head_ after each read, since the marker may be split across two reads.
      size_t at = buf_.find(until, head_);
      // The match is an absolute index: with head_ 10, a match at 14 and a two-byte marker, 14 + 2
      // - 10 = 6 bytes are taken.
      if (at != std::string::npos)
        return TakeBytes(at + until.size() - head_);
    }
    if (!Fill(deadline))
      return TakeBytes(std::string::npos);
  }
}

uint16_t FreeLoopbackPort() {
  // Ports below the kernel's ephemeral range, so that no client connection of a parallel test can be
  // holding the port by the time the server binds it; free on every address, as a server binds.
  static std::atomic<uint32_t> Seed{uint32_t(getpid()) * 2654435761u};
  for (int Try = 0; Try < 200; Try++) {
    // The 32-bit product wraps, and the remainder lies in 0 to 21999, so ports run from 10000 to
    // 31999. The seed starts from the process number to spread parallel processes, and fetch_add
    // gives concurrent callers different steps.
    uint16_t Port = uint16_t(10000 + (Seed.fetch_add(7919) * 2654435761u >> 8) % 22000);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
      return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(Port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    bool Free = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    if (Free)
      return Port;
  }
  return 0;
}

std::string ShowFrames(const std::vector<NapFrame> &Frames) {
  std::string S;
  for (const NapFrame &F : Frames)
    S += std::to_string(F.Id) + " \"" + F.Text + "\"\n";
  return S;
}

std::string DeadPeerOptions(int Fd) {
  // An option that cannot be read shows as "unreadable" in its place, and the rest of the line is
  // still built.
  auto Get = [Fd](int Level, int Option) {
    int Value = 0;
    socklen_t Length = sizeof Value;
    return getsockopt(Fd, Level, Option, &Value, &Length) == 0 ? std::to_string(Value) : "unreadable";
  };
  return "keepalive " + Get(SOL_SOCKET, SO_KEEPALIVE) + ", idle " + Get(IPPROTO_TCP, TCP_KEEPIDLE) +
         " s, every " + Get(IPPROTO_TCP, TCP_KEEPINTVL) + " s, " + Get(IPPROTO_TCP, TCP_KEEPCNT) +
         " probes, unacknowledged " + Get(IPPROTO_TCP, TCP_USER_TIMEOUT) + " ms";
}
