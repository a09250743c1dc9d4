#pragma once
// Link I/O: the link frame (16-bit length and number, big-endian, then the text), the two send queues
// of a link with the compressed batch (8016), sending and receiving for the main loop, and the worker
// that opens an outgoing link. The main loop serves the links through ServeLinks; their sockets wait in
// its readiness set (WatchLink). Server thread only, unless a comment says otherwise.

#include <cstdint>
#include <string>
#include <string_view>

class TServer;

// The longest text one link frame carries: the peer holds at most 4096 bytes.
constexpr int32_t MaxLinkText = 4092;
// Queued output beyond this fails the link: its peer has stopped reading. It counts the memory the
// queued frames hold (records and allocations included), not their bytes alone. It is well above what
// a state exchange of a large network queues at once.
constexpr int64_t MaxLinkQueued = 32 * 1024 * 1024;
// The most a received batch may inflate to.
constexpr size_t MaxInflated = 64 * 1024;

// The bytes of one link frame.
std::string LinkFrame(int32_t MsgType, std::string_view Text);
// Deflates In at Level (zlib format); throws std::runtime_error on a zlib error.
std::string CompressBuf(std::string_view In, int32_t Level);
// Inflates a zlib stream; False when it is damaged or would exceed Limit bytes.
bool InflateBuf(std::string_view In, size_t Limit, std::string &Out);
// Whether the zlib stream Packed says in its header that it was deflated at Level, as CompressBuf writes it.
bool PackedAtLevel(std::string_view Packed, int32_t Level);

// Appends (current tick, Frame) to the link's SendQueue.
void QueueFrame(TServer *Server, std::string Frame);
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
// Sends what SendQueue holds within the upload budget; a partial send keeps the rest at the head.
void FlushLink(TServer *Server);
// Reads the link's socket, at most ten times a visit, and dispatches the complete frames; long received
// batches are inflated by the packer's workers and dispatched, in their place, on a later visit. A
// check that drops the link names itself in the debug log.
void ReceiveLink(TServer *Server);
// The socket error or overflow that ends a link: the frames read and still waiting behind a batch being
// inflated run first, then a notice, the servers list refreshed, Delink.
void LinkFailure(TServer *Server, int32_t Error, const std::string &Reason);
// One visit of the main loop to every connected link, the connect workers' results and the login
// time limit. A link is read and flushed only when its socket was reported ready, frames wait in it
// or it has output queued.
void ServeLinks();
// Sends what every connected link has queued (a batch is made of what is pending): called before the
// main loop waits, so that a relay made by a client's command leaves at once, not a step later.
void FlushLinks();
// Milliseconds until a link needs a visit though no socket turns ready and no worker wakes the main loop
// (the login time limit of a link not logged in yet); -1 when none waits for the clock.
int64_t LinkWaitMs();
// Whether a link holds a whole frame it can dispatch now (left by the command cap of a visit, or behind a
// batch inflated since): the main loop must not wait for the socket, which may have nothing more to tell.
bool LinkReadsWaiting();
// Puts the link's socket into the server thread's readiness set: waited on for reading, and for
// writing while output is held back. A ready link ends the main loop's pause.
void WatchLink(TServer *Server);

// Starts opening an outgoing link: state 1 and a worker that resolves and connects on copies of the
// record's name, address and port. Its result is taken over by ServeLinks.
void StartLink(TServer *Server);
// Forgets the record's worker; a socket it still opens is closed by the worker itself.
void AbandonConnect(TServer &Server);
// LinkedNicks and LinkedHandles from the logged-in servers and this one.
void BuildLinkedLists();
// A notice for the moderators from outside a dispatch: shown by the server thread as item 20014.
void LinkLog(const std::string &Text);
// Recounts LinkPending: a link is being opened or has not finished its login.
void RecountLinkPending();
