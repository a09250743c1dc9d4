#pragma once
// TLocalUser: one accepted TCP connection (client ports, statistics ports, web page) or the built-in
// console user. The client frame is a 16-bit data length and a 16-bit message number, little-endian,
// or big-endian for a connection whose first frame says so, then at most 8188 bytes of data. Reading
// cuts frames out of the receive buffer into the current command and dispatches them; answers wait in
// two queues of whole frames and leave through Flush within the upload budget. Server thread only.

#include "base/counts.h"
#include "base/framereader.h"
#include "base/slist.h"
#include "state/users.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TOnlineUser;
class TShareList;
class TMyList;
class TNapCmd2List;
class TServer;

// A direct link that carried a relayed search and the search ends (8019) it still owes: one for
// itself and one for every server behind it.
struct TSearchOwed {
  TServer *Link;
  uint16_t Ends;
};

// Bits of TLocalUser.Options.
enum : uint8_t {
  optBigEndian = 1,       // frames in both directions are big-endian
  optInfoChanged = 2,     // share, speed or transfer figures to be sent to the links
  optCloseAfterFlush = 4, // nothing more is read; dropped once the queues are empty
  optFloodWarned = 8,     // a channel-flood warning is outstanding
  optPingAnswered = 16,   // the client answered the server's ping
};

// Unsent output beyond this ends the connection: its reader has stopped reading.
constexpr int64_t MaxQueuedOutput = 16 * 1024 * 1024;

// The rest of a long answer that a handler builds in pieces across read steps (a browse of a big
// list), so that it does not hold up everybody else's messages. While a connection has one, its own
// frames wait, and each read step runs one more piece instead of reading it.
class TLocalUser;

class TAnswerRest {
public:
  virtual ~TAnswerRest() = default;
  // Queues the next piece for Conn; False once the answer is whole (or cannot go on).
  virtual bool Continue(TLocalUser *Conn) = 0;
};

class TLocalUser : public TConnRecord {
public:
  int32_t Socket = -1; // -1: none (closed, or the console user)
  uint32_t Stamp = 0;  // tick of acceptance or reset; 0: finished, no longer read
  TSList Hotlist;
  TSList Ignored;
  TSList OutQueue; // one node per whole frame (or raw text)
  bool IsFriend = false;
  TSList BulkQueue;       // sent only after OutQueue is empty
  std::string RecvBuffer; // its size is the buffer's capacity
  int32_t RecvLen = 0;    // bytes of RecvBuffer holding unprocessed data, from the start
  uint8_t ClientType = 43;
  TShareList *Shares = nullptr;
  uint16_t SharedMP3 = 0;
  uint16_t SharedAudio = 0;
  uint16_t SharedVideo = 0;
  uint16_t SharedCD = 0;
  uint16_t SharedImage = 0;
  uint16_t SharedText = 0;
  uint16_t SharedBlocked = 0;
  uint16_t SharedApp = 0;
  TByteTotal SharedBytes = 0; // of the counted files
  uint32_t SearchStamp = 0;
  uint16_t SearchPending = 0;
  std::vector<TSearchOwed> SearchOwed; // the links that owe ends of the pending search
  uint32_t SearchCount = 0;            // 999 marks a connection a linked server's login takes over
  uint32_t BrowseCount = 0;
  uint8_t Options = 0;
  // The registered user on whose behalf the web page runs a command on this connection.
  std::string AdminNick;
  uint8_t AdminLevel = 0;
  // Bytes waiting in both queues, and of the head frame of OutQueue how many already left.
  int64_t QueuedBytes = 0;
  int32_t HeadSent = 0;
  // Output was refused for passing MaxQueuedOutput; the next reporting Flush disconnects.
  bool OutputOverflow = false;
  // Output was queued since FlushPendingOutput last ran.
  bool OutputPending = false;
  // The last flush stopped at a socket that took no more.
  bool SendBlocked = false;
  // Why the last flush stopped with output left (stopNone etc., loop/engine.h).
  uint8_t FlushStop = 0;
  // Scheduling of the pass (loop/engine.cpp): the order of acceptance, the socket may hold bytes not
  // read yet (it was reported readable and no read has found it empty since), and the lists of the
  // engine the connection is on.
  uint64_t Serial = 0;
  // The peer's and the local address of the socket (network order), taken when first needed or handed
  // over by the accept; 0 while unknown.
  mutable uint32_t PeerIP = 0;
  mutable uint32_t LocalIP = 0;
  bool ReadReady = false;
  // The peer ended its stream (an orderly close, a half-close or a reset was reported): what it sent
  // before is read on until a read meets the end itself, however short the reads before it come.
  bool PeerEnded = false;
  bool InReadyList = false;
  bool InRoundList = false;
  bool InBudgetList = false;
  // Reading waits for the download budget.
  bool ReadMuted = false;
  // The bulk queue waits for the end of the relayed search (HoldSearchOutput, loop/engine.h), and
  // which of the connection's holds that is.
  bool BulkHeld = false;
  uint32_t HoldSerial = 0;
  // When the held search was relayed (HoldSearchOutput); empty once its answer time was taken.
  std::chrono::steady_clock::time_point HoldBegan{};
  // An answer still being built (DeferAnswer, loop/engine.h); nil when none.
  std::unique_ptr<TAnswerRest> AnswerRest;

  TLocalUser();
  TLocalUser(const TLocalUser &) = delete;
  TLocalUser &operator=(const TLocalUser &) = delete;
  virtual ~TLocalUser();

  // Makes a released object ready for the pool: closes the socket, empties lists, queues and buffer,
  // frees Shares, zeroes the counters; User stays as it is.
  void Reset();

  bool IsLoggedIn() const { return User != nullptr; }
  std::string GetNick() const;
  std::string GetClient() const;
  // The user's IP; before login the socket's peer address; 0 without a socket.
  uint32_t GetIP() const;
  // The socket's own address; 0 without a socket.
  uint32_t GetLocalIP() const;

  // Queues one message (bulk queue for result lines, normal queue otherwise); for the console user
  // the message goes to the window instead, and on a web-page connection (AdminNick set) its text
  // becomes a page line. A failure drops the message.
  void SendCommand(int32_t MsgType, const std::string &Data);
  // Result lines of one handler leave as one node of the bulk queue: AddToBatch frames a bulk message
  // into Batch (a message for the console user's window or a web page, one to be logged, or one of the
  // normal queue is sent alone at once), SendBatch queues what Batch holds and empties it.
  void AddToBatch(std::string &Batch, int32_t MsgType, std::string_view Data);
  void SendBatch(std::string &Batch);
  // Appends Text unframed to the normal queue.
  void QueueRaw(const std::string &Text);
  // Sends what the queues hold within the upload budget. With Report, a socket error or an output
  // overflow disconnects the user; without, sending just stops.
  void Flush(bool Report);
  // Empties both queues at once (the connection is being dropped); their memory is freed now.
  void DropOutput();
  // Fewer than 10 frames in the normal queue and an empty bulk queue.
  bool IsIdle() const { return OutQueue.Count < 10 && BulkQueue.Count == 0; }
  // The bulk queue is held back: a relayed search is still pending and its hold has not lapsed.
  bool HoldsBulk() const { return BulkHeld && SearchPending > 0; }
  // Ends the hold of the bulk queue; what it kept leaves with the next flush.
  void ReleaseHold();
  // Queued output waits for the socket to take more (not for the upload budget).
  bool WaitsWritable() const {
    return SendBlocked && Socket != -1 && (OutQueue.Count > 0 || BulkQueue.Count > 0);
  }

private:
  void Enqueue(TSList &Queue, std::string &&Bytes);
  void ForgetPending();
  void NotePending();
  // QueuedBytes and the total of every connection change together.
  void CountQueued(int64_t Delta);
  // Sends the nodes of Queue from its head; False when sending has to stop.
  bool SendQueue(TSList &Queue, bool Bulk, bool Report);
};

// Every connection, the console user's included.
extern TMyList *db_local;
// Connection Index of db_local.
inline TLocalUser *LocalAt(int32_t Index) { return static_cast<TLocalUser *>(db_local->List[Index]); }
// The console user's connection (no socket); nil until the start-up creates it.
extern TLocalUser *ConsoleUser;
// The server's own address: the IP of the console user's online record, 0 while it has none.
uint32_t ConsoleIP();
// Sets the server's own address (the console user's record is filed again under it).
void SetConsoleIP(uint32_t Ip);
// Released connection objects, reused last-released first.
extern TMyList *LocalUserPool;
// A socket was closed since CheckTimeouts last walked the connections: one may be finished.
extern bool ConnectionsFinished;
// The earliest Stamp a connection not logged in may time out from: the time-out walk starts from none
// (ForgetLoginStamps) and notes every such connection it keeps; accepts and closing connections note
// theirs. LoginTimeoutDue: that connection's login time-out has passed.
void NoteLoginStamp(uint32_t Stamp);
void ForgetLoginStamps();
bool LoginTimeoutDue();
// The tick from which the earliest known login time-out is due; False when none is known.
bool NextLoginTimeout(uint32_t &Tick);
// Sockets waiting for their delayed close: Id = tick when queued, Data = socket.
extern TNapCmd2List *CloseQueue;

// A connection from the pool (or a new one) stamped with CurrentTick.
TLocalUser *GetLocalUser();
// Resets the object and returns it to the pool; the caller removes it from db_local.
void ReleaseLocalUser(TLocalUser *Conn);
// Frees the pooled objects and the pool (program end).
void FreeLocalUserPool();

// Reads and dispatches every connection of db_local once.
void ReceiveAll();
// Flushes, as the reader does, every connection that got output since the last call, so that what a
// dispatch queued for other connections leaves before the pass waits.
void FlushPendingOutput();
// Reads Conn and dispatches the whole frames it holds, within the per-call frame budget; Readable
// False skips reading the socket (a poll found nothing) but still flushes and dispatches what the buffer
// holds. A read that finds the socket empty clears Conn->ReadReady. A check that drops the connection
// names itself as the sender of the disconnect.
void ReceiveData(TLocalUser *Conn, bool Readable = true);

// Closes a socket now when the server is not running, else 5000 ms later; nothing for -1.
void CloseSocket(int32_t Sock);
// Closes the queued sockets whose delay has passed; every one of them when All is set (shutdown).
void CloseQueuedSockets(bool All = false);
// Shuts down both directions and closes at once; the open-socket count drops by one.
void CloseSocketNow(int32_t Sock);
