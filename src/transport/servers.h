#pragma once
// The servers this server knows of: one TServer per configured, directly linked or announced server,
// all kept in db_servers. A record without a parent is a direct link (or a configured server that is
// not linked); a record with a parent is announced behind that parent.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "loop/engine.h"

class TMyList;
class TNapCmdList;
struct TConnectJob;
struct TPackJob;

// A frame read from a link and not dispatched yet: a received batch being inflated beside the server
// thread (Batch), or a frame that waits for the batches read before it.
struct TInboundFrame {
  int32_t Id = 0;
  std::string Text;
  std::shared_ptr<TPackJob> Batch;
};

// TServer.State values.
enum : uint8_t { ssIdle = 0, ssConnecting = 1, ssConnected = 2 };

// The default link password of a new record.
inline constexpr const char *DefaultLinkPassword = "kohemxag";

class TServer {
public:
  std::string Name;  // host name, lower case; the key of the record
  std::string Alias; // display alias; empty: Name serves
  int32_t Port = 8888;
  std::string IP; // dotted address text
  TServer *Parent = nullptr;
  uint8_t State = ssIdle;
  bool LoggedIn = false;
  std::string Version; // the peer's version text as it sent it
  std::string ConsoleNick;
  int32_t Users = 0;
  int32_t Files = 0;
  int32_t MaxUsers = 0;
  int64_t Bytes = 0;
  int32_t Handle = 0;                               // the peer's network-wide server handle
  std::string MyPassword = DefaultLinkPassword;     // what this server proves to the peer
  std::string RemotePassword = DefaultLinkPassword; // what the peer must prove
  uint8_t Authentication = 0;                       // 0 resolve host name, 1 check password
  int32_t Compression = 9;                          // zlib level of the link; 0 none
  uint32_t RelinkTime = 0;                          // ms between automatic link attempts; 0 never
  std::string Comments;
  std::string ForcedIP; // address to connect to instead of resolving Name
  int32_t Socket = -1;
  // Frames not yet batched, as runs that each make one batch: id = tick its first frame was queued,
  // text = its frames, end to end.
  TNapCmdList *Pending = nullptr;
  // Frames ready to send, small ones joined in entries of up to 4096 bytes: id = tick its first bytes
  // were queued, text = its frames, end to end. Only the last entry holds room beyond its bytes.
  TNapCmdList *SendQueue = nullptr;
  // Batches being compressed beside the server thread: they leave after SendQueue, before Pending.
  std::deque<std::shared_ptr<TPackJob>> Packing;
  int32_t HeadSent = 0;    // bytes of SendQueue's head entry already sent
  int64_t QueuedBytes = 0; // bytes left to send from the queues and batches being packed (plain size)
  std::string RecvBuf;
  int32_t RecvLen = 0;   // bytes held in RecvBuf
  int32_t RecvStart = 0; // of them, bytes already dispatched (dropped from the front before a read)
  // Frames taken from RecvBuf from the first batch being inflated on, in their order.
  std::deque<TInboundFrame> Inbound;
  // The link's last received batch went on over another link as it came: its next ones are inflated
  // on the server thread, which has little else to do with them, rather than handed to a worker.
  bool PassedBatchOn = false;
  uint32_t StateTick = 0;     // tick of the last change of link state
  bool Incoming = false;      // the peer connected to this server
  bool SendBlocked = false;   // the last flush found the socket unable to take more data
  // The output reached its bound and a message was refused: the next flush fails the link, though
  // packing may have shrunk the queue since.
  bool OutputOverflow = false;
  uint32_t OutputTick = 0;    // tick the peer last took a byte of output
  std::string Owner;          // the peer's owner nick, lower case
  int32_t Redirects = 0;      // clients the redirector port sent to this server
  bool TrueStats = false;     // statistics name it by Name instead of its alias
  bool AcceptSearches = true; // searches (200) are relayed to this link
  uint32_t LinkedSince = 0;   // Unix time the server was announced or linked
  // Lag cells, cleared and read by the lag meter and filled by the answers to its pings.
  bool PingPending = false;    // a lag-meter ping went out and its answer is awaited
  bool LagMeterPinged = false; // the lag meter has pinged this server at least once
  uint32_t LagHistory[4] = {}; // the last four answer times in ms, newest first
  int32_t PongCount = 0;       // answers counted in the current run
  uint32_t PongTotal = 0;      // the sum of their answer times in ms
  // The outgoing connection being opened for this record (state 1); the worker owns its own copy of
  // everything it needs and never touches the record.
  std::shared_ptr<TConnectJob> Job;

  TServer();
  TServer(const TServer &) = delete;
  TServer &operator=(const TServer &) = delete;
  virtual ~TServer();
  // Forgets the link's state: buffers, peer figures, parent, login; state 0; StateTick now.
  void Reset();
  // Drops both send queues (and the overflow with them).
  void FreeQueues();
};

// Every TServer; owns the records. Nil until the start-up creates it.
extern TMyList *db_servers;
// Link commands dispatched from the link being served in this pass.
extern int32_t ServerCmdCount;
// Console nicks and handles of the logged-in servers and this one, for the link login.
extern std::string LinkedNicks;
extern std::string LinkedHandles;

// The record's Name; OwnServerName for nil (this server).
std::string ServerName(const TServer *Server);
// The record's Alias, or its Name when the alias is empty; [Server] Alias for nil (this server).
std::string ServerAlias(const TServer *Server);
// The record's Handle; ServerHandle for nil.
int32_t ServerHandleOf(const TServer *Server);
// The logged-in server whose owner is Nick (compared lower-cased); nil when none.
TServer *FindOwnedServer(std::string_view Nick);
// Frees every record of db_servers and empties the list.
void FreeServers();
// The direct link through which Server is reached (the record itself when it has no parent); nil for nil.
TServer *FindRootServer(TServer *Server);
// 1 plus CountSubtree of every record whose parent is Server: the server and everything behind it.
int32_t CountSubtree(const TServer *Server);
// This server plus everything behind every logged-in direct link but Except.
int32_t CountNetworkServers(const TServer *Except);
// The first record with that handle; nil when none.
TServer *FindServerByHandle(int32_t Handle);
// The record whose Name is Name in any letter case; with AllowHandle also by alias (any case), or by
// "#" and a decimal handle (a "#" text that is no number finds nothing). Nil when none matches.
TServer *FindServer(std::string_view Name, bool AllowHandle);
// The link toward Server is not connected, is in its first minute after its state exchange began, or
// could not take more data at its last flush. False for nil.
bool IsLinkLagging(TServer *Server);
// Age of the oldest queued frame of the link in ms; 0 with nothing queued.
uint32_t QueueAge(const TServer *Server);
// Recomputes the network totals from this server's figures and the logged-in servers'.
void CountStats();
// The time since this server started: "<m> min.", with "<h> hours, " and "<d> days, " in front once
// they are not 0.
std::string FormatUptime();
// The text holds "\rtf" in any letter case: such texts are dropped from chat.
bool IsRtfText(std::string_view Text);
// The list sizes of this server: " Users=<n>  Files=<dotted n>  Registered=<n>  Bans=<n>  Blocks=<n>
// Friends=<n>  Friends2=<n>  HotList=<n>  Ignored=<n>" (the last two of the console user).
std::string FormatCounts();
// The name of the record's compression level: texts 416 (0), 417 (1), 418 (-1), 419 (any other).
std::string CompressionName(const TServer *Server);
// A relink interval in ms as the operators see it: "disabled", "1 minute", "<n> minutes".
std::string AutolinkText(uint32_t Ms);
// Sets the record's relink interval to Text minutes (all digits, 0 to 60); False, changing nothing,
// when Text is no such number or names the current interval.
bool AutolinkValue(TServer *Server, std::string_view Text);

// The direct link a message for Via leaves over; nil when Via or a server on the way to it is idle.
TServer *RouteLink(TServer *Via);

// A pong (752) whose text answers a network ping ("<console nick> pingall <channel> <ticks>" of this
// server's or a linked server's console) becomes the channel line of its round trip: MsgType and Data
// are changed. Any other text is left as it is. The connections' sender calls it (loop/hooks.h).
void PingAllReply(int32_t &MsgType, std::string &Data);
