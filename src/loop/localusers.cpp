#include "loop/localusers.h"

#include "base/class_cmd2list.h"
#include "base/class_doublecmdlist.h"
#include "base/classes2.h"
#include "base/convert.h"
#include "base/framereader.h"
#include "base/logging.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "base/slxsock.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "loop/engine.h"
#include "loop/hooks.h"
#include "loop/ports.h"
#include "loop/readiness.h"
#include "loop/windowitems.h"
#include "state/share.h"
#include "state/users.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

TMyList *db_local = nullptr;
TLocalUser *ConsoleUser = nullptr;
TMyList *LocalUserPool = new TMyList();
TNapCmd2List *CloseQueue = nullptr;
bool ConnectionsFinished = false;

uint32_t ConsoleIP() { return ConsoleUser && ConsoleUser->User ? ConsoleUser->User->IP : 0; }

void SetConsoleIP(uint32_t Ip) {
  if (db_online && ConsoleUser && ConsoleUser->User)
    db_online->ChangeIP(ConsoleUser->User, Ip);
}

namespace {
// The earliest Stamp of a connection not logged in, as far as the last walk and later stamps tell.
bool PreLoginKnown = false;
uint32_t EarliestPreLogin = 0;
} // namespace

void NoteLoginStamp(uint32_t Stamp) {
  if (!PreLoginKnown || static_cast<int32_t>(Stamp - EarliestPreLogin) < 0)
    EarliestPreLogin = Stamp;
  PreLoginKnown = true;
}

void ForgetLoginStamps() { PreLoginKnown = false; }

bool LoginTimeoutDue() {
  return PreLoginKnown && CurrentTick - EarliestPreLogin > static_cast<uint32_t>(Server_TimeoutLogin);
}

bool NextLoginTimeout(uint32_t &Tick) {
  Tick = EarliestPreLogin + static_cast<uint32_t>(Server_TimeoutLogin) + 1;
  return PreLoginKnown;
}

namespace {

inline void Write16(char *P, uint16_t V, bool BigEndian) {
  P[BigEndian ? 1 : 0] = static_cast<char>(V & 0xFF);
  P[BigEndian ? 0 : 1] = static_cast<char>(V >> 8);
}

// Bulk messages (search results, browse lines, user lists) wait until the normal queue is empty.
inline bool IsBulkMessage(int32_t MsgType) {
  switch (MsgType) {
  case MsgSearchResult:
  case MsgSearchEnd:
  case MsgBrowseResult:
  case MsgBrowseEnd:
  case MsgResumeResult:
  case MsgResumeEnd:
  case MsgUserList:
  case MsgUserListEntry:
    return true;
  default:
    return false;
  }
}

// Big-endian readings of the messages a client may open with.
inline bool IsBigEndianOpening(uint16_t Id) {
  return Id == MsgLogin || Id == MsgEcho || Id == MsgNewUserLogin || Id == MsgNickCheck ||
         Id == MsgCheckPassword || Id == MsgLinkHello;
}

void DisconnectInvalid(TLocalUser *Conn, const char *Sender) {
  ClientHooks.DisconnectUser(
      Conn, "",
      GetMsg5(DISCONNECT_INVCMD, Conn->GetNick(), Conn->GetClient() + ", " + IpToStr(Conn->GetIP())), Sender,
      true, true);
}

void DisconnectSocketError(TLocalUser *Conn, int32_t Error, const char *Sender) {
  ClientHooks.DisconnectUser(Conn, "",
                           GetMsg5(DISCONNECT_SOCKETERR, Conn->GetNick(), Conn->GetClient(),
                                   std::to_string(Error), SockErrorText(Error)),
                           Sender, true, true);
}

// Drops the Start bytes already dispatched from the front of the receive buffer.
void Consume(TLocalUser *Conn, int32_t Start) {
  if (Start <= 0)
    return;
  Conn->RecvLen -= Start;
  if (Conn->RecvLen > 0)
    std::memmove(Conn->RecvBuffer.data(), Conn->RecvBuffer.data() + Start, Conn->RecvLen);
}

inline bool FrameBudgetSpent(int32_t Count) { return Count >= 10 || (LinkPending && Count >= 2); }

// One call grows the receive buffer for at most this many frames begun; the rest waits for a pass.
constexpr int32_t MaxGrowthsPerCall = 7;

// A logged-in connection is read into one buffer of the server thread, in reads of a few times what
// the frame budget still lets a pass dispatch (at first at the frame size lately seen on any
// connection); only the bytes left over (an incomplete frame, or whole frames the budget left for
// the next passes) are kept in the connection's own buffer, and the next passes dispatch them from
// there without a read until they run short. One read then brings the frames of several passes: a
// client that streams many small messages (a long share list) costs a read every few passes instead
// of one each, while an idle connection keeps no buffer.
constexpr int32_t ScratchSize = 16384;
constexpr int32_t ScratchCopyLimit = 256;
constexpr int32_t ReadAhead = 3;
thread_local int32_t FrameSizeGuess = 64;
thread_local char Scratch[ScratchSize];
thread_local bool ScratchInUse = false;

// Keeps the Len bytes at Data as the connection's unprocessed input, in a buffer of at least 256
// bytes, not much larger than they need.
void KeepLeftover(TLocalUser *Conn, const char *Data, int32_t Len) {
  const size_t Need = std::max<size_t>(256, static_cast<size_t>(Len + 127) / 128 * 128);
  if (Conn->RecvBuffer.size() < static_cast<size_t>(Len) || Conn->RecvBuffer.size() > Need)
    std::string(Need, '\0').swap(Conn->RecvBuffer);
  if (Len > 0)
    std::memcpy(Conn->RecvBuffer.data(), Data, static_cast<size_t>(Len));
  Conn->RecvLen = Len;
}

// Reads at most Want bytes of Conn's socket into To and counts them against the download budget. The
// bytes read, 0 when the socket had none, -1 when a socket error disconnected the connection. A read
// that empties the socket (a short one, or none) clears Readable and Conn->ReadReady: what arrives
// later waits for the next pass. A short read does not empty a socket whose peer has ended the stream:
// the end itself is still to be read, and no later report would tell of it.
int32_t ReadSocket(TLocalUser *Conn, char *To, int32_t Want, bool &Readable) {
  int32_t Error = 0;
  const int Got = RecvFrameBytes(Conn->Socket, To, Want, Error);
  if (Got > 0) {
    if (Got < Want && !Conn->PeerEnded)
      Readable = Conn->ReadReady = false;
    return Got;
  }
  if (Error == EAGAIN || Error == EWOULDBLOCK) {
    Readable = Conn->ReadReady = false;
    return 0;
  }
  // A peer that closed its end in order has quit: a plain logout, not a socket error.
  if (Got == 0 && Want > 0)
    ClientHooks.DisconnectUser(Conn, "", "", "ReceiveData (2)", true, true);
  else
    DisconnectSocketError(Conn, Error, "ReceiveData (2)");
  return -1;
}

// Dispatches message Id with the Len data bytes at Data and counts it against the budget; False when
// reading the connection stops after it (refused, closed, the budget spent, or an answer in pieces).
bool DispatchFrame(TLocalUser *Conn, uint16_t Id, const char *Data, int32_t Len, int32_t &Count, int32_t &Tag,
                   int32_t &Rev) {
  // The answers of a read step leave together when the pass pauses (FlushPendingOutput): one run of
  // sends instead of a send between every two searches. What the connection's frames before this one
  // queued leaves first, so that this frame finds the queues as a flush after each frame left them.
  const bool Defer = ReadinessOpen();
  if (Defer && Conn->QueuedBytes > 0) {
    Conn->Flush(true);
    if (Conn->Stamp == 0 || Conn->Socket == -1)
      return false;
  }
  Tag = Id;
  Rev = FrameWord(Data - 2, true);
  if (Tag == MsgAddDirectory)
    Count += 3;
  else if (Tag == MsgSearch)
    Count += num_servers > 0 ? 5 : 1;
  bool Ok;
  try {
    Ok = ClientHooks.ProcessClientFrame(Conn, Id, std::string_view(Data, static_cast<size_t>(Len)), Defer);
  } catch (const std::exception &E) {
    DebugLog("Exception in TMainThread::ReceiveData (tag=" + std::to_string(Tag) + ") : " + E.what());
    Ok = false;
  }
  if (!Ok)
    return false;
  CpuThrottle();
  // A frame whose answer goes on in pieces holds back the frames after it until the answer is whole.
  return Conn->Stamp != 0 && !FrameBudgetSpent(++Count) && !Conn->AnswerRest;
}

// The connections whose OutputPending is set.
std::vector<TLocalUser *> PendingOutput;

// One send takes at most this many queue nodes, and no more nodes once it holds this many bytes.
constexpr int MaxBatchNodes = 64;
constexpr size_t MaxBatchBytes = 64 * 1024;

} // namespace

TLocalUser::TLocalUser() : Stamp(CurrentTick) {}

TLocalUser::~TLocalUser() {
  int Step = 0;
  try {
    ForgetPending();
    SListClear(Hotlist);
    SListClear(Ignored);
    ForgetConnection(this);
    Step = 1;
    DropOutput();
    Step = 2;
    delete Shares;
    Shares = nullptr;
    Step = 3;
    CloseSocket(Socket);
    Step = 4;
    Socket = -1;
    RecvBuffer.clear();
    Step = 5;
  } catch (const std::exception &E) {
    DebugLog("Exception in TLocalUser::Destroy  num=" + std::to_string(Step) + " : " + E.what());
  }
}

void TLocalUser::Reset() {
  CloseSocket(Socket);
  Socket = -1;
  PeerIP = LocalIP = 0;
  Stamp = CurrentTick;
  SListClear(Hotlist);
  SListClear(Ignored);
  DropOutput();
  // A pooled object keeps no buffer memory.
  std::string().swap(RecvBuffer);
  RecvLen = 0;
  delete Shares;
  Shares = nullptr;
  SharedMP3 = SharedAudio = SharedVideo = SharedCD = SharedImage = SharedText = SharedBlocked = SharedApp = 0;
  SharedBytes = 0;
  SearchStamp = 0;
  SearchPending = 0;
  SearchOwed.clear();
  SearchCount = 0;
  BrowseCount = 0;
  Options = 0;
  ClientType = 43;
  // The next user of this object is not a friend until its own login says so.
  IsFriend = false;
  AdminNick.clear();
  AdminLevel = 0;
  OutputOverflow = false;
  BulkHeld = false;
  AnswerRest.reset();
  ForgetPending();
  ForgetConnection(this);
  PeerEnded = false;
  SendBlocked = false;
  FlushStop = stopNone;
}

void TLocalUser::CountQueued(int64_t Delta) {
  QueuedBytes += Delta;
  TotalQueuedOutput += Delta;
}

void TLocalUser::DropOutput() {
  SListClear(OutQueue);
  SListClear(BulkQueue);
  CountQueued(-QueuedBytes);
  HeadSent = 0;
}

void TLocalUser::ForgetPending() {
  if (!OutputPending)
    return;
  OutputPending = false;
  std::erase(PendingOutput, this);
}

std::string TLocalUser::GetNick() const { return User ? User->Nick : std::string(); }

std::string TLocalUser::GetClient() const { return User ? User->Client : std::string(); }

uint32_t TLocalUser::GetIP() const {
  if (User)
    return User->IP;
  if (Socket == -1)
    return 0;
  if (PeerIP == 0) {
    sockaddr_in Address{};
    SockPeerAddr(Socket, Address);
    PeerIP = Address.sin_addr.s_addr;
  }
  return PeerIP;
}

uint32_t TLocalUser::GetLocalIP() const {
  if (Socket == -1)
    return 0;
  if (LocalIP == 0) {
    sockaddr_in Address{};
    SockLocalAddr(Socket, Address);
    LocalIP = Address.sin_addr.s_addr;
  }
  return LocalIP;
}

void TLocalUser::Enqueue(TSList &Queue, std::string &&Bytes) {
  if (OutputOverflow)
    return;
  if (QueuedBytes + static_cast<int64_t>(Bytes.size()) > MaxQueuedOutput) {
    OutputOverflow = true;
    return;
  }
  CountQueued(static_cast<int64_t>(Bytes.size()));
  // Without the hold the search's lines would have left before this message: they go ahead of it.
  if (&Queue == &OutQueue && HoldsBulk()) {
    BulkHeld = false;
    while (BulkQueue.First) {
      SListAddLast(OutQueue, std::move(BulkQueue.First->Str));
      SListPop(BulkQueue);
    }
  }
  SListAddLast(Queue, std::move(Bytes));
  NotePending();
}

void TLocalUser::NotePending() {
  if (!OutputPending) {
    OutputPending = true;
    PendingOutput.push_back(this);
    // Queued by another thread under the state mutex (the window): the server thread may be idling.
    if (PendingOutput.size() == 1)
      WakeFromOtherThread();
  }
}

void TLocalUser::ReleaseHold() {
  const bool Held = HoldsBulk();
  BulkHeld = false;
  if (Held && BulkQueue.First)
    NotePending();
}

void TLocalUser::SendCommand(int32_t MsgType, const std::string &Data) {
  try {
    if (Log_LogCommands) {
      std::string Line = "Sending command [" + std::to_string(MsgType) + "] \"" + Data + "\" (";
      if (User)
        Line += User->Nick + ", " + User->Client + ", ";
      Log(Colors_clDebugData, Line + IpToStr(GetIP()) + ")", true);
    }
    const std::string *Text = &Data;
    std::string Pong;
    if (MsgType == MsgPong) {
      Pong = Data;
      LinkHooks.PingAllReply(MsgType, Pong);
      Text = &Pong;
    }
    if (this == ConsoleUser) {
      if (sync_reply_list)
        sync_reply_list->AddCmd(EvConsoleMessage, MsgType, *Text, "");
      return;
    }
    // The web page shows text, never a frame: a message its requester is sent becomes a page line.
    if (!AdminNick.empty()) {
      QueueRaw(HtmlEscape(*Text) + "<P>");
      return;
    }
    // The length field has 16 bits: a longer text cannot be framed.
    if (Text->size() > 0xFFFF)
      return;
    bool BigEndian = (Options & optBigEndian) != 0;
    std::string Frame(4 + Text->size(), '\0');
    Write16(Frame.data(), static_cast<uint16_t>(Text->size()), BigEndian);
    Write16(Frame.data() + 2, static_cast<uint16_t>(MsgType), BigEndian);
    std::memcpy(Frame.data() + 4, Text->data(), Text->size());
    Enqueue(IsBulkMessage(MsgType) ? BulkQueue : OutQueue, std::move(Frame));
  } catch (...) {
    DebugLogException("SendCommand (" + std::to_string(MsgType) + ")");
  }
}

void TLocalUser::AddToBatch(std::string &Batch, int32_t MsgType, std::string_view Data) {
  if (this == ConsoleUser || !AdminNick.empty() || Log_LogCommands || !IsBulkMessage(MsgType) ||
      Data.size() > 0xFFFF) {
    SendCommand(MsgType, std::string(Data));
    return;
  }
  const bool BigEndian = (Options & optBigEndian) != 0;
  char Header[4];
  Write16(Header, static_cast<uint16_t>(Data.size()), BigEndian);
  Write16(Header + 2, static_cast<uint16_t>(MsgType), BigEndian);
  Batch.append(Header, 4);
  Batch += Data;
  // A long batch leaves in nodes of moderate size, so that a fair share of bulk output ends on a frame.
  if (static_cast<int64_t>(Batch.size()) >= BulkNodeBytes)
    SendBatch(Batch);
}

void TLocalUser::SendBatch(std::string &Batch) {
  // A batch queued behind a short node of the bulk queue (a relayed search's local lines, or the lines
  // of the server that answered before) joins it: a search's pieces leave as one part of a send, and
  // the batch keeps its storage for the next lines.
  TStringHashItem *Tail = BulkQueue.Last;
  if (!Batch.empty() && Tail && Tail->Str.size() + Batch.size() <= static_cast<size_t>(BulkNodeBytes) &&
      !OutputOverflow && QueuedBytes + static_cast<int64_t>(Batch.size()) <= MaxQueuedOutput) {
    CountQueued(static_cast<int64_t>(Batch.size()));
    Tail->Str += Batch;
    NotePending();
  } else if (!Batch.empty()) {
    Enqueue(BulkQueue, std::move(Batch));
  }
  Batch.clear();
}

void TLocalUser::QueueRaw(const std::string &Text) { Enqueue(OutQueue, std::string(Text)); }

bool TLocalUser::SendQueue(TSList &Queue, bool Bulk, bool Report) {
  // Each sent node is followed by a budget check; with an upload limit the check counts.
  const bool Checked = Bulk || User;
  const bool Limited = Checked && Server_MaxBandwidthUp > 0;
  iovec Vec[MaxBatchNodes];
  int32_t Sent = 0;
  // Bulk output leaves in fair shares: the rest waits for the next round.
  int64_t ShareLeft = Bulk ? BulkSliceBytes : INT64_MAX;
  while (Queue.First) {
    if (ShareLeft <= 0) {
      FlushStop = stopSlice;
      return false;
    }
    // One send takes the nodes that sending node by node would send before a check stops it or brings
    // the budget up to date: until then each check answers from the window and the budget as they are.
    int Count = 0;
    size_t Total = 0;
    uint32_t Window = BytesSentWindow;
    uint32_t Calls = BandwidthCalls;
    for (TStringHashItem *Node = Queue.First;
         Node && Count < MaxBatchNodes && Total < MaxBatchBytes && static_cast<int64_t>(Total) < ShareLeft;
         Node = Node->Next) {
      const size_t Offset = Count == 0 && !Bulk ? static_cast<size_t>(HeadSent) : 0;
      const size_t Len = Node->Str.size() - Offset;
      Vec[Count++] = {Node->Str.data() + Offset, Len};
      Total += Len;
      if (Limited) {
        Window += static_cast<uint32_t>(Len);
        if (Window >= SendBudget || ++Calls >= BandwidthChecksPerUpdate)
          break;
      }
    }
    size_t Left = 0;
    if (Total > 0) {
      msghdr Msg{};
      Msg.msg_iov = Vec;
      Msg.msg_iovlen = static_cast<size_t>(Count);
      const ssize_t N = sendmsg(Socket, &Msg, MSG_NOSIGNAL);
      if (N < 0) {
        const int32_t Error = errno;
        SendBlocked = Error == EAGAIN || Error == EWOULDBLOCK;
        if (SendBlocked)
          FlushStop = stopSocketFull;
        if (!SendBlocked && Report)
          DisconnectSocketError(this, Error, Bulk ? "Flush (4)" : "Flush (2)");
        return false;
      }
      Left = static_cast<size_t>(N);
      ShareLeft -= static_cast<int64_t>(N);
    }
    bool Stop = false;
    for (int I = 0; I < Count; I++) {
      const size_t Len = Vec[I].iov_len;
      const size_t Taken = std::min(Left, Len);
      Left -= Taken;
      BytesOutMinute += static_cast<int64_t>(Taken);
      BytesSentWindow += static_cast<uint32_t>(Taken);
      CountQueued(-static_cast<int64_t>(Taken));
      if (Taken < Len) {
        // The socket is full. The rest of a node it took in part must leave before anything else, so a
        // bulk node moves to the head of the normal queue.
        if (Taken > 0) {
          if (Bulk) {
            std::string Rest = std::move(Queue.First->Str);
            SListPop(BulkQueue);
            SListAddFirst(OutQueue, std::move(Rest));
          }
          HeadSent = (Bulk ? 0 : HeadSent) + static_cast<int32_t>(Taken);
        }
        SendBlocked = true;
        FlushStop = stopSocketFull;
        return false;
      }
      if (!Bulk)
        HeadSent = 0;
      SListPop(Queue);
      if (Sent % 10 == 9)
        CpuThrottle();
      Sent++;
      if (Checked && !Stop && !BandwidthAllowUp(false))
        Stop = true;
    }
    if (Stop) {
      FlushStop = stopBudget;
      return false;
    }
  }
  return true;
}

void TLocalUser::Flush(bool Report) {
  if (this == ConsoleUser)
    return;
  SendBlocked = false;
  FlushStop = stopNone;
  if (Socket == -1) {
    int64_t Dropped = -HeadSent;
    for (TStringHashItem *Node = OutQueue.First; Node; Node = Node->Next)
      Dropped += static_cast<int64_t>(Node->Str.size());
    CountQueued(-Dropped);
    HeadSent = 0;
    SListClear(OutQueue);
    return;
  }
  if (OutputOverflow && Report) {
    DisconnectSocketError(this, ENOBUFS, "Flush (1)");
    return;
  }
  if (OutQueue.Count == 0 && BulkQueue.Count == 0) {
    NoteFlushEnd(this);
    return;
  }
  if (User && !BandwidthAllowUp(false)) {
    FlushStop = stopBudget;
    NoteFlushEnd(this);
    return;
  }
  CpuThrottle();
  if (SendQueue(OutQueue, false, Report) && !HoldsBulk() && SendQueue(BulkQueue, true, Report) &&
      (Options & optCloseAfterFlush) != 0) {
    Stamp = LoginTimeoutThreshold();
    NoteLoginStamp(Stamp);
  }
  // A send error may have ended the connection.
  if (Socket != -1)
    NoteFlushEnd(this);
}

TLocalUser *GetLocalUser() {
  TLocalUser *Conn;
  if (LocalUserPool->Count > 0) {
    Conn = static_cast<TLocalUser *>(LocalUserPool->List[LocalUserPool->Count - 1]);
    LocalUserPool->Delete(LocalUserPool->Count - 1);
  } else {
    Conn = new TLocalUser();
  }
  static uint64_t Serials = 0;
  Conn->Serial = ++Serials;
  Conn->Stamp = CurrentTick;
  NoteLoginStamp(Conn->Stamp);
  return Conn;
}

void ReleaseLocalUser(TLocalUser *Conn) {
  Conn->Reset();
  LocalUserPool->Add(Conn);
}

void FreeLocalUserPool() {
  if (!LocalUserPool)
    return;
  for (int32_t I = 0; I < LocalUserPool->Count; I++)
    delete static_cast<TLocalUser *>(LocalUserPool->List[I]);
  delete LocalUserPool;
  LocalUserPool = nullptr;
}

void ReceiveAll() {
  if (ReadinessOpen()) {
    ReceiveReady();
    return;
  }
  // Without the readiness set (engine driven by hand) every connection is looked at. One poll tells
  // which sockets have something to read (data, a close or an error); the others are still flushed,
  // but not read.
  static std::vector<pollfd> Fds;
  try {
    int32_t N = db_local->Count;
    Fds.resize(static_cast<size_t>(N));
    for (int32_t I = 0; I < N; I++) {
      auto *Conn = LocalAt(I);
      bool Read = Conn->Socket != -1 && Conn->Stamp != 0 && (Conn->Options & optCloseAfterFlush) == 0;
      Fds[I] = {Read ? Conn->Socket : -1, POLLIN, 0};
    }
    if (N > 0)
      poll(Fds.data(), static_cast<nfds_t>(N), 0);
    for (int32_t I = 0; I < N && I < db_local->Count; I++) {
      if (I % 20 == 10)
        CpuThrottle();
      if (I % 100 == 30)
        LinkHooks.ServeLinks();
      auto *Conn = LocalAt(I);
      if (Conn == ConsoleUser)
        continue;
      // The poll saw this socket; a socket a link took over meanwhile is not this connection's.
      bool Readable = Fds[I].revents != 0 && Fds[I].fd == Conn->Socket;
      if (Conn->Stamp != 0)
        ReceiveData(Conn, Readable);
      if (!Running)
        break;
    }
  } catch (...) {
    DebugLog("Exception in ReceiveData 1");
  }
}

void FlushPendingOutput() {
  // A flush may queue output for others (a disconnect tells the watchers): they join the list and
  // leave in this call too.
  for (size_t I = 0; I < PendingOutput.size(); I++) {
    TLocalUser *Conn = PendingOutput[I];
    Conn->OutputPending = false;
    try {
      if (Conn->Socket != -1 && Conn->Stamp != 0)
        Conn->Flush(true);
    } catch (const std::exception &E) {
      DebugLog(std::string("Exception in FlushPendingOutput : ") + E.what());
    }
  }
  PendingOutput.clear();
}

void ReceiveData(TLocalUser *Conn, bool Readable) {
  if (!Conn || Conn->Socket == -1 || Conn->Stamp == 0)
    return;
  int32_t Step = 2, Len = 0, Free = 0, Tag = 0, Rev = 0, Count = 0, Dispatched = 0, Frames = 0, Grown = 0;
  try {
    if (Conn->User && Conn->SearchPending > 0 &&
        CurrentTick - Conn->SearchStamp > static_cast<uint32_t>(Server_TimeoutRemoteSearch)) {
      Conn->SearchPending = 0;
      Conn->SendCommand(MsgSearchEnd, "");
    }
    Step = 3;
    Conn->Flush(true);
    // An answer in pieces goes on first; the connection's own frames wait until it is whole.
    if (Conn->AnswerRest && Conn->Socket != -1 && Conn->Stamp != 0) {
      bool More = false;
      try {
        More = Conn->AnswerRest->Continue(Conn);
      } catch (const std::exception &E) {
        DebugLog(std::string("Exception in ReceiveData (answer) : ") + E.what());
      }
      if (More)
        return;
      Conn->AnswerRest.reset();
      UpdateConnectionWatch(Conn);
    }
    Step = 4;
    if (Conn->User && !BandwidthAllowDown(false))
      return;
    if (Conn->Stamp == 0 || (Conn->Options & optCloseAfterFlush) != 0)
      return;
    Step = 5;
    if (Conn->RecvBuffer.empty())
      Conn->RecvBuffer.resize(256);
    for (;;) {
      Step = 6;
      if (!Running || Conn->Stamp == 0 || Conn->Socket == -1)
        return;
      if (Conn->User && !BandwidthAllowDown(false))
        return;
      if (FrameBudgetSpent(Count))
        return;
      Step = 7;
      // What the budget still dispatches in this pass, at the frame size seen so far, and a frame more,
      // so the last frame the budget takes is seldom cut or left for another read.
      const int32_t PerFrame = Frames > 0 ? std::max<int32_t>(Dispatched / Frames, 4) : FrameSizeGuess;
      const int32_t PassBytes = (std::max<int32_t>(10 - Count, 1) + 1) * PerFrame;
      bool BigEndian = (Conn->Options & optBigEndian) != 0;
      // Frames read ahead in an earlier pass that fill this one are dispatched where they are, without
      // a read. Only whole frames count: a frame begun is read on.
      const bool ReadAheadFills = Conn->User && Conn->RecvLen >= PassBytes && HasWholeFrame(Conn);
      // A logged-in connection is read into the scratch buffer, behind what it holds; what a read ahead
      // left short of a pass goes in front. A long frame that arrives in many pieces is gathered in the
      // connection's buffer instead, so its bytes are not copied to and fro at every read.
      const bool InScratch = Readable && Conn->User && !ScratchInUse && !ReadAheadFills &&
                             Conn->RecvLen <= std::max(ScratchCopyLimit, PassBytes);
      char *Buf = Conn->RecvBuffer.data();
      int32_t Have = Conn->RecvLen, Want = 0;
      if (InScratch) {
        if (Have > 0)
          std::memcpy(Scratch, Buf, static_cast<size_t>(Have));
        Buf = Scratch;
        Want = std::max<int32_t>(ReadAhead * PassBytes - Have, PerFrame);
        if (Have >= 4) {
          // A frame begun is read whole in one go.
          const int32_t Begun = FrameWord(Buf, BigEndian);
          // The first header of the step over the limit, found before the read.
          if (Begun > MaxFrameData) {
            DisconnectInvalid(Conn, "ReceiveData (3)");
            return;
          }
          Want = std::max(Want, Begun + 4 - Have);
        }
        Want = std::min(Want, ScratchSize - Have);
      } else if (Readable && !ReadAheadFills) {
        Want = static_cast<int32_t>(Conn->RecvBuffer.size()) - Have;
        if (Want == 0) {
          if (Have > MaxFrameData) {
            DisconnectInvalid(Conn, "ReceiveData (1)");
            return;
          }
          Conn->RecvBuffer.resize(Conn->RecvBuffer.size() + 128);
          Buf = Conn->RecvBuffer.data();
          Want = 128;
        }
      }
      Free = Want;
      int32_t Got = 0;
      if (Want > 0) {
        Got = ReadSocket(Conn, Buf + Have, Want, Readable);
        if (Got < 0)
          return;
        Have += Got;
      }
      // The scratch buffer holds the bytes now; the connection keeps what is left of them below.
      Conn->RecvLen = InScratch ? 0 : Have;
      Step = 9;
      // Before login the first frame decides the byte order, or the bytes are a request for the web page.
      if (!Conn->User && Have >= 4) {
        if (IsBigEndianOpening(FrameWord(Buf + 2, true))) {
          Conn->Options |= optBigEndian;
          BigEndian = true;
        } else if (std::memcmp(Buf, "GET", 3) == 0 || std::memcmp(Buf, "POST", 4) == 0) {
          RemoteAdminPage(Conn);
          return;
        }
      }
      Step = 13;
      const uint32_t Stamp = Conn->Stamp;
      int32_t Start = 0;
      TFrameCut Cut;
      {
        // The frames handed on point into the scratch buffer: a read nested in a dispatch must not use it.
        if (InScratch)
          ScratchInUse = true;
        struct TRelease {
          bool Release;
          ~TRelease() {
            if (Release)
              ScratchInUse = false;
          }
        } Release{InScratch};
        Cut = CutFrames(Buf, Have, Start, BigEndian, MaxFrameData,
                        [&](uint16_t Id, const char *Data, int32_t L) {
                          Len = L;
                          Dispatched += L + 4;
                          Frames++;
                          return DispatchFrame(Conn, Id, Data, L, Count, Tag, Rev);
                        });
      }
      if (Cut.Frames > 0)
        FrameSizeGuess = std::clamp<int32_t>((FrameSizeGuess * 7 + Dispatched / Frames) / 8, 4, 1024);
      if (Cut.Next >= 0)
        Len = Cut.Next;
      if (Cut.Stop == TCutStop::TooLong) {
        // The first header of a step is checked before anything is dispatched, a later one after.
        DisconnectInvalid(Conn, Cut.Frames == 0 ? "ReceiveData (3)" : "ReceiveData (4)");
        return;
      }
      if (InScratch) {
        // A connection closed or reused meanwhile keeps nothing of this one.
        if (Conn->Stamp == Stamp && Conn->Stamp != 0)
          KeepLeftover(Conn, Scratch + Start, Have - Start);
      } else {
        Consume(Conn, Start);
        // A buffer grown for a long frame is not kept once the frame is read.
        if (Conn->User && Conn->RecvLen == 0 && Conn->RecvBuffer.size() > ScratchCopyLimit)
          KeepLeftover(Conn, nullptr, 0);
      }
      if (Cut.Stop == TCutStop::Handler)
        return;
      Step = 11;
      // A frame begun that the buffer cannot hold: the buffer grows to it, and reading goes on.
      if (!InScratch && Cut.Next >= 0 && static_cast<int32_t>(Conn->RecvBuffer.size()) < Cut.Next + 4) {
        Conn->RecvBuffer.resize(static_cast<size_t>(FrameCapacity(Cut.Next)));
        if (++Grown > MaxGrowthsPerCall)
          return;
        continue;
      }
      // The socket is empty, or this step brought nothing: the rest waits for the next pass.
      if (!Readable || (Got == 0 && Cut.Frames == 0))
        return;
    }
  } catch (const std::exception &E) {
    DebugLog("Exception in ReceiveData 2  num=" + std::to_string(Step) + " len=" + std::to_string(Len) +
             " recv_max=" + std::to_string(Free) + " rev=" + std::to_string(Rev) +
             " tag=" + std::to_string(Tag) + " : " + E.what());
  }
}

void CloseSocketNow(int32_t Sock) {
  UnwatchSocket(Sock);
  ConnectionsFinished = true;
  shutdown(Sock, SHUT_RDWR);
  close(Sock);
  OpenSockets--;
}

void CloseSocket(int32_t Sock) {
  if (Sock == -1)
    return;
  // Nothing more is read or sent on it; what the kernel holds still leaves during the delay.
  UnwatchSocket(Sock);
  ConnectionsFinished = true;
  if (!Running || !CloseQueue)
    CloseSocketNow(Sock);
  else
    CloseQueue->AddCmd(static_cast<int32_t>(CurrentTick), Sock, "");
}

void CloseQueuedSockets(bool All) {
  if (!CloseQueue)
    return;
  for (int32_t I = CloseQueue->Count - 1; I >= 0; I--) {
    TNapCmd2 *Item = CloseQueue->Get(I);
    if (All || CurrentTick - static_cast<uint32_t>(Item->Id) > 5000) {
      CloseSocketNow(Item->Data);
      CloseQueue->Delete(I);
    }
  }
}
