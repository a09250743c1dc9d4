#pragma once
// What goes onto a link's wire: the link frame (16-bit length and number, big-endian, then the text),
// the two send queues of a link with the compressed batch (8016), and the worker that opens an
// outgoing link. Reading and sending the queued frames is the main loop's, in link/linkio.h. Server
// thread only, unless a comment says otherwise.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

class TServer;

// The longest text one link frame carries: the peer holds at most 4096 bytes.
constexpr int32_t MaxLinkText = 4092;
// Queued output beyond this fails the link at its next flush: its peer has stopped reading. It counts the
// bytes the queued output will send (a batch being packed at its plain size); the queues hold small frames
// in entries of up to a frame's size, each but the last without room beyond its bytes, so the memory they
// take follows those bytes for frames of any size. It is well above what a state exchange of a large
// network queues at once.
constexpr int64_t MaxLinkQueued = 32 * 1024 * 1024;
// The most a received batch may inflate to.
constexpr size_t MaxInflated = 64 * 1024;

// What the connect worker works on and hands back; only these fields cross threads, under M.
struct TConnectJob {
  std::mutex M;
  std::string Name;
  std::string Address; // the forced address, or what the name resolved to
  int32_t Port = 8888;
  bool Done = false;
  bool Abandoned = false;
  int32_t Socket = -1;
  int32_t Error = 0;
};

// The bytes of one link frame.
std::string LinkFrame(int32_t MsgType, std::string_view Text);
// Deflates In at Level (zlib format); throws std::runtime_error on a zlib error.
std::string CompressBuf(std::string_view In, int32_t Level);
// Inflates a zlib stream; False when it is damaged or would exceed Limit bytes.
bool InflateBuf(std::string_view In, size_t Limit, std::string &Out);
// Whether the zlib stream Packed says in its header that it was deflated at Level, as CompressBuf writes it.
bool PackedAtLevel(std::string_view Packed, int32_t Level);

// Whether the direct link Server takes one more message: False for a text too long for a link frame
// (noted in the debug log) and for a link whose output has reached its bound (it then takes nothing
// more until its next flush fails it).
bool LinkTakes(TServer *Server, int32_t MsgType, std::string_view Text);
// Appends one frame to the link's pending run; a frame that would take the run past a batch's limit
// first sends the run on its way. Only after LinkTakes.
void QueueMessage(TServer *Server, int32_t MsgType, std::string_view Text);
// Appends Frame to the link's SendQueue: to its last entry while that stays within a frame's size (4096
// bytes), else as a new entry (current tick, Frame).
void QueueFrame(TServer *Server, std::string Frame);
// Moves the packed batches at the head of Packing to SendQueue, in their order; with Wait also those
// still being packed.
void CollectPacked(TServer *Server, bool Wait);
// Moves Pending into SendQueue, as compressed batches once the link is logged in and compresses (after
// the batches being packed, which it waits for).
void CompressQueue(TServer *Server);
// Like CompressQueue, but a compressing link's batches are handed to the packing worker while the
// server runs; they join SendQueue, in order, as the flushes find them packed.
void PackPending(TServer *Server);
// Queues a batch (the text of an 8016) received from another link on the direct link Server as it came,
// after everything queued before it: for a batch of relays that all leave over this link, which would
// otherwise be inflated frame by frame and packed again. False, and nothing queued, unless the link is
// logged in and compresses at the level the batch says it was packed at, and has room for it.
bool PassBatchOn(TServer *Server, std::string_view Packed);

// Starts opening an outgoing link: state 1 and a worker that resolves and connects on copies of the
// record's name, address and port. Its result is taken over by ServeLinks.
void StartLink(TServer *Server);
// Forgets the record's worker; a socket it still opens is closed by the worker itself.
void AbandonConnect(TServer &Server);
// LinkedNicks and LinkedHandles from the logged-in servers and this one.
void BuildLinkedLists();
// Recounts LinkPending: a link is being opened or has not finished its login.
void RecountLinkPending();
