#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One message of the client protocol: its number and its text.
struct NapFrame {
  uint16_t Id = 0;
  std::string Text;
};

// A Napster client for tests. It talks to a server on loopback over plain POSIX sockets, byte for byte:
// a frame is a 16-bit text length and a 16-bit message number, little-endian unless the connection is
// set to big-endian, then the text. Every wait ends at the deadline the caller gives; a timeout of 0
// looks only at what has already been read.
class NapClient {
public:
  NapClient() = default;
  ~NapClient();
  NapClient(NapClient &&other) noexcept;
  NapClient &operator=(NapClient &&other) noexcept;
  NapClient(const NapClient &) = delete;
  NapClient &operator=(const NapClient &) = delete;

  // Connects to 127.0.0.1:Port, from SourceAddr ("127.x.y.z") when one is given. An open connection is
  // closed first; the byte order setting is kept.
  bool Connect(uint16_t port, const std::string &sourceAddr = "", int timeoutMs = 5000);
  void Close();
  // Ends the sending side only (the peer reads the end of the stream); the client still reads.
  void HalfClose();
  // Resets the connection instead of closing it in order, and lets go of it.
  void Reset();
  // A client over a connected socket the test accepted itself (a peer the server connected to); the
  // client owns it from then on.
  static NapClient Adopt(int fd, bool bigEndian);
  bool IsOpen() const { return fd_ >= 0; }
  // The peer has closed (or reset) the connection, as seen by the last read.
  bool PeerClosed() const { return peerClosed_; }

  // Byte order of the frame headers in both directions.
  void SetBigEndian(bool on) { bigEndian_ = on; }
  bool BigEndian() const { return bigEndian_; }

  // The bytes of one frame; throws std::length_error for a text longer than 65535 bytes.
  static std::string Frame(uint16_t id, std::string_view text, bool bigEndian = false);

  // Sends one frame in the connection's byte order.
  bool Send(uint16_t id, std::string_view text, int timeoutMs = 5000);
  // Sends bytes as they are; with PieceSize above 0 in pieces of that size, pausing PauseMs between
  // them. Each piece must leave within TimeoutMs.
  bool SendRaw(std::string_view bytes, size_t pieceSize = 0, int pauseMs = 0, int timeoutMs = 5000);

  // The next frame whatever its number; nothing when none is complete by the deadline.
  std::optional<NapFrame> Next(int timeoutMs);
  // The text of the first frame numbered Id; the frames before it are dropped and kept in Skipped()
  // until the next call.
  std::optional<std::string> Expect(uint16_t id, int timeoutMs);
  const std::vector<NapFrame> &Skipped() const { return skipped_; }
  // Every frame up to and including the first numbered Id, each awaited at most TimeoutMs.
  std::vector<NapFrame> FramesUntil(uint16_t id, int timeoutMs = 5000);
  // True when the peer closes within the deadline; whatever arrives before is dropped.
  bool ExpectClose(int timeoutMs);
  // True when nothing unread is held and nothing arrives (nor a close) within Ms.
  bool Silent(int ms);
  // Sends a fence, a message the server answers only once it has handled everything this connection
  // sent before it, and reads up to its answer. Unless another is named, the fence is the resume
  // search (215), answered with an empty 217 before login too: nothing else the server sends carries
  // 217, and as a result line it leaves behind whatever either output queue held before it. The frames
  // that came first; nothing when the answer did not come by the deadline.
  std::optional<std::vector<NapFrame>> Fence(uint16_t id = 215, std::string_view text = {},
                                             uint16_t answer = 217, int timeoutMs = 5000);
  // What came before a fence's answer as ShowFrames shows it: "" when nothing did, a line of its own
  // when the answer never came.
  std::string BeforeFence(uint16_t id = 215, std::string_view text = {}, uint16_t answer = 217);
  // A fence where no server thread answers: the test writes a frame of its own (number 65535, no text,
  // the same in either byte order) on the server's end of the connection, after whatever it wants to
  // be sure has been sent, and the client reads up to it. WriteFence is false when the end took no
  // frame; ReadToFence shows what came before it as BeforeFence does.
  static bool WriteFence(int serverFd);
  std::string ReadToFence(int timeoutMs = 5000);
  // Unframed bytes: up to and including Until once it has arrived; otherwise everything that came
  // before the peer closed or the deadline passed.
  std::string ReadRaw(int timeoutMs, std::string_view until = {});

private:
  using Clock = std::chrono::steady_clock;

  bool SendAll(std::string_view bytes, Clock::time_point deadline);
  // Waits for bytes until the deadline and appends them to the buffer; false on deadline, close or
  // error.
  bool Fill(Clock::time_point deadline);
  // Cuts the first complete frame out of the buffer.
  bool TakeFrame(NapFrame &frame);
  std::string TakeBytes(size_t count);

  int fd_ = -1;
  bool bigEndian_ = false;
  bool peerClosed_ = false;
  std::string buf_;
  size_t head_ = 0; // start of the unread bytes in buf_
  std::vector<NapFrame> skipped_;
};

// Frames one per line as "<id> \"<text>\"", for failure messages.
std::string ShowFrames(const std::vector<NapFrame> &Frames);

// A port below the ephemeral range that was free on every address a moment ago; 0 on failure.
uint16_t FreeLoopbackPort();

// How a socket of this process watches for a peer that vanished: keep-alive, its probes and the limit
// on unacknowledged output, as "keepalive 1, idle 60 s, every 20 s, 3 probes, unacknowledged 120000 ms".
std::string DeadPeerOptions(int Fd);
