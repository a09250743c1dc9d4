#include "link/linkio.h"

#include "base/class_cmdlist.h"
#include "base/class_doublecmdlist.h"
#include "base/classes2.h"
#include "base/logging.h"
#include "base/slxsock.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "link/dispatch.h"
#include "link/linklogin.h"
#include "link/packer.h"
#include "link/servers.h"
#include "protocol/handler.h"
#include "protocol/search.h"
#include "protocol/session.h"
#include "server/localusers.h"
#include "server/readiness.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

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

namespace {

constexpr int32_t LINKERRRESOLVE = 343;
constexpr int32_t LINKERRCONNECT = 344;
constexpr int32_t LINKERRLOGIN = 361;
constexpr int32_t DELINK2 = 382;
constexpr int32_t RecvBufSize = 4096;
// A connected link that has not logged in within this many milliseconds is dropped.
constexpr uint32_t LinkLoginLimitMs = 60000;
// A visit dispatches at most this many commands of one link. A searching server takes every answer
// its links brought before it reads further searches: answers left for later visits wait behind new
// searches, and a searcher's answer comes in more pieces, each its own send. At some microseconds a
// command, a full visit still takes about a millisecond.
constexpr int32_t MaxCommandsPerVisit = 1024;
constexpr int32_t MaxReadsPerVisit = 10;

TServer *At(int32_t Index) { return static_cast<TServer *>(db_servers->List[Index]); }

uint16_t Word16(std::string_view S, size_t At) {
  return static_cast<uint16_t>((static_cast<uint8_t>(S[At]) << 8) | static_cast<uint8_t>(S[At + 1]));
}

// The bytes of the frame whose header starts at At of Bytes.
size_t FrameSizeAt(std::string_view Bytes, size_t At) { return 4 + Word16(Bytes, At); }

void RunConnect(std::shared_ptr<TConnectJob> Job) {
  std::string Name, Address;
  int32_t Port = 0;
  {
    std::lock_guard<std::mutex> Guard(Job->M);
    Name = Job->Name;
    Address = Job->Address;
    Port = Job->Port;
  }
  if (Address.empty()) {
    TMyStringList Found;
    ResolveHost(Name, Found);
    if (Found.Count > 0)
      Address = Found[0];
  }
  int32_t Socket = -1, Error = 0;
  if (!Address.empty()) {
    Socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (Socket < 0) {
      Error = errno;
    } else if (SockConnect(Socket, Address, std::to_string(Port), Error) != 0) {
      ::close(Socket);
      Socket = -1;
    }
  }
  std::lock_guard<std::mutex> Guard(Job->M);
  if (Job->Abandoned) {
    if (Socket != -1)
      ::close(Socket);
    return;
  }
  Job->Address = Address;
  Job->Socket = Socket;
  Job->Error = Error;
  Job->Done = true;
  // The main loop may be sleeping: it takes the result on its next visit to the links.
  WakeServerThread();
}

// The worker's result, once it has one: the record takes the socket or returns to idle.
void TakeConnectResult(TServer *Server) {
  std::string Address;
  int32_t Socket = -1, Error = 0;
  {
    std::lock_guard<std::mutex> Guard(Server->Job->M);
    if (!Server->Job->Done)
      return;
    Address = Server->Job->Address;
    Socket = Server->Job->Socket;
    Error = Server->Job->Error;
  }
  Server->Job.reset();
  Server->IP = Address;
  Server->StateTick = CurrentTick;
  if (Address.empty() || Socket == -1) {
    LinkLog(Address.empty() ? GetMsg1(LINKERRRESOLVE, Server->Name)
                            : GetMsg5(LINKERRCONNECT, Server->Name, SockErrorText(Error)));
    Server->State = ssIdle;
    RecountLinkPending();
    if (sync_reply_list)
      sync_reply_list->AddCmd(20006, 0, "", "");
    return;
  }
  OpenSockets++;
  Server->Socket = Socket;
  SockSetBlocking(Socket, false);
  SockSetKeepAlive(Socket, true);
  // A small frame (a ping, its answer, one relayed line) must not wait for the peer to acknowledge the
  // last one: the accepting side's socket is set so when it is taken as a client connection.
  int On = 1;
  setsockopt(Socket, IPPROTO_TCP, TCP_NODELAY, &On, sizeof On);
  if (!Server_ServerSocketsDefault) {
    SockSetRecvBuf(Socket, Server_ServerSocketsRecv);
    SockSetSendBuf(Socket, Server_ServerSocketsSend);
  }
  Server->LoggedIn = false;
  Server->Incoming = false;
  SendServerCommand(Server, 920, "00", true);
  SendServerCommand(Server, 8000, LinkLoginText(), true);
  Server->State = ssConnected;
  LinkPending = true;
  WatchLink(Server);
}

// A received batch shorter than this is inflated on the spot: handing it over would cost more than
// inflating it.
constexpr size_t InflateAsideFrom = 512;
// Frames held behind batches being inflated; with as many, the socket is left unread meanwhile and the
// peer waits as it would for a slow server.
constexpr size_t MaxInboundFrames = 256;

// Whether the buffer holds a whole frame not yet taken.
bool HoldsWholeFrame(const TServer *Server) {
  const int32_t Held = Server->RecvLen - Server->RecvStart;
  return Held >= 4 &&
         static_cast<size_t>(Held) >= FrameSizeAt(Server->RecvBuf, static_cast<size_t>(Server->RecvStart));
}

// Whether the frame at the head of Inbound can be dispatched now.
bool InboundReady(const TServer *Server) {
  return !Server->Inbound.empty() && (!Server->Inbound.front().Batch ||
                                      Server->Inbound.front().Batch->Done.load(std::memory_order_acquire));
}

// Whether the link holds a frame it can dispatch now: the frames in the buffer wait behind Inbound.
bool FramesWaiting(const TServer *Server) {
  return Server->Inbound.empty() ? HoldsWholeFrame(Server) : InboundReady(Server);
}

// Dispatches the frame at the head of Inbound, whose batch, if it is one, is inflated.
void DispatchInbound(TServer *Server) {
  TInboundFrame Frame = std::move(Server->Inbound.front());
  Server->Inbound.pop_front(); // before the dispatch, which may tear the link down
  if (Frame.Batch) {
    DispatchInflated(Server, *Frame.Batch);
  } else {
    cmd.id = Frame.Id;
    cmd.cmd.swap(Frame.Text);
    ProcessServerCommand(Server);
  }
}

// Dispatches the complete frames the buffer holds; False when the visit must end (the link went down
// or sent its share of commands for this pass). In a burst (Burst: the read filled the buffer) a long
// batch is inflated by the workers while the server goes on: it and the frames read after it wait in
// Inbound, and are dispatched in their order as the batches are found inflated. Otherwise it is
// inflated here: handing it over costs the two threads together more than inflating it. The
// dispatched bytes are dropped from the front once, at the end, not after every frame.
bool DispatchHeld(TServer *Server, bool Burst) {
  const TRemoteResultRun Results;
  // The batches cut in this call, handed over together before it returns or dispatches anything (a
  // dispatch may end the link, which then awaits them).
  static std::vector<std::shared_ptr<TPackJob>> Cut;
  struct TSubmit {
    ~TSubmit() { SubmitPacks(Cut); }
  } const SubmitCut;
  int8_t Aside = -1; // whether the workers take batches, once asked
  for (;;) {
    while (InboundReady(Server)) {
      SubmitPacks(Cut);
      DispatchInbound(Server);
      if (Server->State != ssConnected || ServerCmdCount > MaxCommandsPerVisit)
        return false;
    }
    if (!HoldsWholeFrame(Server) || Server->Inbound.size() >= MaxInboundFrames)
      break;
    const size_t At = static_cast<size_t>(Server->RecvStart);
    const size_t Len = Word16(Server->RecvBuf, At);
    const int32_t Id = Word16(Server->RecvBuf, At + 2);
    Server->RecvStart += 4 + static_cast<int32_t>(Len);
    // Outside a burst a batch is inflated here: a worker would only delay it, at a cost to both threads.
    const bool Long = Id == 8016 && Len >= InflateAsideFrom &&
                      ((Burst && Server->RecvStart < Server->RecvLen) || !Server->Inbound.empty());
    if (Long && Aside < 0)
      Aside = Running && PackerAvailable();
    if (Long && Aside > 0) {
      auto Job = std::make_shared<TPackJob>();
      Job->Inflate = true;
      Job->Packed.assign(Server->RecvBuf, At + 4, Len);
      Cut.push_back(Job);
      Server->Inbound.push_back({Id, std::string(), std::move(Job)});
      continue;
    }
    if (!Server->Inbound.empty()) {
      Server->Inbound.push_back({Id, Server->RecvBuf.substr(At + 4, Len), nullptr});
      continue;
    }
    cmd.id = Id;
    cmd.cmd.assign(Server->RecvBuf, At + 4, Len);
    ProcessServerCommand(Server);
    if (Server->State != ssConnected || ServerCmdCount > MaxCommandsPerVisit)
      return false;
  }
  if (Server->RecvStart > 0) {
    std::memmove(Server->RecvBuf.data(), Server->RecvBuf.data() + Server->RecvStart,
                 static_cast<size_t>(Server->RecvLen - Server->RecvStart));
    Server->RecvLen -= Server->RecvStart;
    Server->RecvStart = 0;
  }
  return true;
}

// Whether a visit has anything to do for the connected direct link: its socket was reported readable
// (or is not watched), frames wait to be dispatched, or output waits to be sent or packed. The others
// are left alone: their socket ends the main loop's wait when something comes.
bool WantsVisit(const TServer *Server) {
  if (!ReadinessOpen() || Server->Socket == -1 || ReadyFlag(Server->Socket) || FramesWaiting(Server))
    return true;
  return (Server->Pending && Server->Pending->Count > 0) ||
         (Server->SendQueue && Server->SendQueue->Count > 0) || !Server->Packing.empty();
}

// What the allocator adds to every block it hands out.
constexpr int64_t BlockHeader = 16;

// What a queued text costs in memory: its record and that record's slot in the list, and for a text
// too long to be kept inside the record, a heap block of its own. The output bound counts this rather
// than the bytes alone, as a flood of tiny frames costs many times its bytes.
int64_t HeldCost(const std::string &Text) {
  static const size_t Inline = std::string().capacity();
  int64_t Cost = static_cast<int64_t>(sizeof(TNapCmd) + sizeof(void *)) + BlockHeader;
  if (Text.capacity() > Inline)
    Cost += static_cast<int64_t>(Text.capacity()) + 1 + BlockHeader;
  return Cost;
}

// A batch handed to the packer: the job, its frames and room for their packed form.
int64_t JobCost(const TPackJob &Job) {
  return static_cast<int64_t>(sizeof(TPackJob) + sizeof(std::shared_ptr<TPackJob>)) + 2 * BlockHeader +
         2 * (static_cast<int64_t>(Job.Plain.capacity()) + 1 + BlockHeader);
}

// Removes the first Count frames of the link's SendQueue at once (one move of the rest, not one per
// frame), and their cost from the link's count.
void DropHead(TServer *Server, int32_t Count) {
  TNapCmdList *Queue = Server->SendQueue;
  for (int32_t I = 0; I < Count; I++) {
    Server->QueuedBytes -= HeldCost(Queue->Text(I));
    delete Queue->Get(I);
  }
  std::memmove(Queue->List, Queue->List + Count, static_cast<size_t>(Queue->Count - Count) * sizeof(void *));
  Queue->Count -= Count;
}

} // namespace

namespace {
// Appends the frame of (MsgType, Text) to Out.
void AppendFrame(std::string &Out, int32_t MsgType, std::string_view Text) {
  const char Head[4] = {static_cast<char>((Text.size() >> 8) & 0xFF), static_cast<char>(Text.size() & 0xFF),
                        static_cast<char>((MsgType >> 8) & 0xFF), static_cast<char>(MsgType & 0xFF)};
  Out.append(Head, 4);
  Out.append(Text);
}
} // namespace

std::string LinkFrame(int32_t MsgType, std::string_view Text) {
  std::string Frame;
  Frame.reserve(4 + Text.size());
  AppendFrame(Frame, MsgType, Text);
  return Frame;
}

namespace {
// One deflate state kept per thread and level: setting up a new one for every batch costs far more
// than the batch itself (at level 9 it allocates and clears some 256 KiB). A reset stream writes the
// same zlib stream as a fresh one.
struct TDeflater {
  z_stream Z{};
  int32_t Level = 0;
  bool Ready = false;
  ~TDeflater() {
    if (Ready)
      deflateEnd(&Z);
  }
  void Prepare(int32_t Wanted) {
    if (Ready && Level == Wanted && deflateReset(&Z) == Z_OK)
      return;
    if (Ready)
      deflateEnd(&Z);
    Ready = false;
    Z = z_stream{};
    if (int Rc = deflateInit(&Z, Wanted); Rc != Z_OK)
      throw std::runtime_error("zlib compression error " + std::to_string(Rc));
    Level = Wanted;
    Ready = true;
  }
};
} // namespace

bool PackedAtLevel(std::string_view Packed, int32_t Level) {
  // The stream header's level class, as deflate writes it with the default window and strategy.
  const int32_t Class = Level == Z_DEFAULT_COMPRESSION ? 2
                        : Level < 2                    ? 0
                        : Level < 6                    ? 1
                        : Level == 6                   ? 2
                                                       : 3;
  return Packed.size() >= 2 && static_cast<uint8_t>(Packed[0]) == 0x78 &&
         (static_cast<uint8_t>(Packed[1]) >> 6) == Class;
}

std::string CompressBuf(std::string_view In, int32_t Level) {
  thread_local TDeflater Deflater;
  Deflater.Prepare(Level);
  z_stream &Z = Deflater.Z;
  std::string Out(deflateBound(&Z, In.size()), '\0');
  Z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(In.data()));
  Z.avail_in = static_cast<uInt>(In.size());
  Z.next_out = reinterpret_cast<Bytef *>(Out.data());
  Z.avail_out = static_cast<uInt>(Out.size());
  const int Rc = deflate(&Z, Z_FINISH);
  Out.resize(Z.total_out);
  if (Rc != Z_STREAM_END) {
    deflateEnd(&Z);
    Deflater.Ready = false;
    throw std::runtime_error("zlib compression error " + std::to_string(Rc));
  }
  return Out;
}

bool InflateBuf(std::string_view In, size_t Limit, std::string &Out) {
  // One inflate state per thread, reset for every batch: a new one would allocate its window each time.
  struct TInflater {
    z_stream Z{};
    bool Ready = false;
    ~TInflater() {
      if (Ready)
        inflateEnd(&Z);
    }
  };
  thread_local TInflater Inflater;
  z_stream &Z = Inflater.Z;
  if (!Inflater.Ready || inflateReset(&Z) != Z_OK) {
    if (Inflater.Ready)
      inflateEnd(&Z);
    Z = z_stream{};
    Inflater.Ready = inflateInit(&Z) == Z_OK;
    if (!Inflater.Ready)
      return false;
  }
  Out.clear();
  Z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(In.data()));
  Z.avail_in = static_cast<uInt>(In.size());
  char Chunk[4096];
  int Rc = Z_OK;
  while (Rc == Z_OK) {
    Z.next_out = reinterpret_cast<Bytef *>(Chunk);
    Z.avail_out = sizeof Chunk;
    Rc = inflate(&Z, Z_NO_FLUSH);
    if (Rc != Z_OK && Rc != Z_STREAM_END)
      break;
    Out.append(Chunk, sizeof Chunk - Z.avail_out);
    if (Out.size() > Limit) {
      Rc = Z_MEM_ERROR;
      break;
    }
    if (Rc == Z_OK && Z.avail_in == 0 && Z.avail_out != 0) {
      Rc = Z_DATA_ERROR; // the stream ends before its end mark
      break;
    }
  }
  return Rc == Z_STREAM_END;
}

static void PackRuns(TServer *Server, bool Burst);

// Appends one frame to the link's pending run; a frame that would take the run past a batch's limit
// first sends the run on its way. The frames are written straight into the run (no record of their
// own), and the clock is read once a run: only the oldest frame's time is ever asked for.
static void QueueMessage(TServer *Server, int32_t MsgType, std::string_view Text, bool LogIt) {
  // The peer could never complete such a frame and would drop the link.
  if (static_cast<int64_t>(Text.size()) > MaxLinkText) {
    DebugLog("Link message [" + std::to_string(MsgType) + "] of " + std::to_string(Text.size()) +
             " bytes to " + Server->Name + " dropped: too long for a link frame");
    return;
  }
  if (Server->QueuedBytes > MaxLinkQueued)
    return; // the next flush fails the link
  if (!Server->Pending)
    Server->Pending = NewCmdList();
  if (Log_ServerCommands && LogIt)
    Log(Colors_clDebugData,
        MsgType == 8016 ? "Sending compressed server data (" + Server->Name + ")"
                        : "Sending server command [" + std::to_string(MsgType) + "] \"" +
                              MaskCommandText(MsgType, std::string(Text)) + "\" (" + Server->Name + ")",
        true);
  const size_t FrameSize = 4 + Text.size();
  TNapCmdList *Pending = Server->Pending;
  if (Pending->Count > 0 &&
      Pending->Text(Pending->Count - 1).size() + FrameSize > static_cast<size_t>(MaxLinkText))
    PackRuns(Server, true);
  if (Pending->Count == 0) {
    Pending->AddCmd(static_cast<int32_t>(GetTicks()), std::string());
    Pending->Get(0)->cmd.reserve(static_cast<size_t>(MaxLinkText) + 4);
    Server->QueuedBytes += HeldCost(Pending->Get(0)->cmd);
  }
  std::string &Run = Pending->Get(Pending->Count - 1)->cmd;
  const size_t Room = Run.capacity();
  AppendFrame(Run, MsgType, Text);
  Server->QueuedBytes += static_cast<int64_t>(Run.capacity() - Room);
}

void SendServerCommand(TServer *Server, int32_t MsgType, std::string_view Text, bool LogIt) {
  if (SendServerCommandHook && Server) {
    SendServerCommandHook(Server, MsgType, std::string(Text));
    return;
  }
  if (!Server || Server->State == ssIdle)
    return;
  if (Server->Parent) {
    RouteServerCommand(Server->Parent, MsgType, Text, Server->Handle, ServerHandle);
    return;
  }
  QueueMessage(Server, MsgType, Text, LogIt);
}

TServer *RouteLink(TServer *Via) {
  if (!Via || Via->State == ssIdle)
    return nullptr;
  for (int32_t Steps = 0; Via->Parent && Steps < 100000; Steps++) {
    Via = Via->Parent;
    if (Via->State == ssIdle)
      return nullptr;
  }
  return Via->Parent ? nullptr : Via; // a damaged tree: no direct link to send through
}

void RouteServerCommand(TServer *Via, int32_t MsgType, std::string_view Text, int32_t Dst, int32_t Src) {
  Via = RouteLink(Via);
  if (!Via)
    return;
  std::string Wrapped;
  if (MsgType != 8007) {
    Wrapped = std::to_string(Dst) + " " + std::to_string(Src) + " " + std::to_string(MsgType) + " ";
    Wrapped += Text;
    Text = Wrapped;
  }
  // A relay already wrapped (the common case at a hub) passes its bytes on without a copy of its own.
  SendServerCommand(Via, 8007, Text, false);
}

void QueueFrame(TServer *Server, std::string Frame) {
  if (!Server->SendQueue)
    Server->SendQueue = NewCmdList();
  const int32_t At = Server->SendQueue->AddCmd(static_cast<int32_t>(GetTicks()), std::move(Frame));
  Server->QueuedBytes += HeldCost(Server->SendQueue->Text(At));
}

// The end of the batch that starts at Head of a pending run: as many whole frames as stay under a
// frame's limit together. Head itself when the frame at Head is too long for any batch (it then leaves
// alone, as it is, in its place).
static size_t CutBatch(const std::string &Run, size_t Head) {
  if (Run.size() - Head < static_cast<size_t>(MaxLinkText))
    return Run.size();
  size_t End = Head;
  while (End < Run.size()) {
    const size_t Next = End + FrameSizeAt(Run, End);
    if (Next - Head >= static_cast<size_t>(MaxLinkText))
      break;
    End = Next;
  }
  return End;
}

// The bytes waiting in Pending.
static int64_t PendingSize(const TServer *Server) {
  int64_t Size = 0;
  for (int32_t I = 0; Server->Pending && I < Server->Pending->Count; I++)
    Size += static_cast<int64_t>(Server->Pending->Text(I).size());
  return Size;
}

// Empties Pending, whose runs have been taken; Cost is what they were counted at.
static void ClearPending(TServer *Server, int64_t Cost) {
  Server->Pending->Clear();
  Server->QueuedBytes -= Cost;
}

// What the runs of Pending cost.
static int64_t PendingCost(const TServer *Server) {
  int64_t Cost = 0;
  for (int32_t I = 0; Server->Pending && I < Server->Pending->Count; I++)
    Cost += HeldCost(Server->Pending->Text(I));
  return Cost;
}

// Queues the compressed form of a batch of frames; False when it did not shrink below a
// frame's limit, which the peer could not hold: the frames then go as they are.
static bool QueuePacked(TServer *Server, const std::string &Packed) {
  if (static_cast<int64_t>(Packed.size()) > MaxLinkText)
    return false;
  if (!Packed.empty())
    QueueFrame(Server, LinkFrame(8016, Packed));
  return true;
}

// Moves the packed batches at the head of Packing to SendQueue, in their order; with Wait also those
// still being packed. A batch that could not be packed, or did not shrink below a frame's limit, goes
// as its plain frames.
static void CollectPacked(TServer *Server, bool Wait) {
  while (!Server->Packing.empty()) {
    const std::shared_ptr<TPackJob> Job = Server->Packing.front();
    if (Wait)
      AwaitPack(*Job);
    else if (!Job->Done.load(std::memory_order_acquire))
      return;
    Server->Packing.pop_front();
    Server->QueuedBytes -= Job->Held;
    if (Job->Alone || Job->Failed || !QueuePacked(Server, Job->Packed)) {
      if (Job->Failed)
        DebugLog("Link batch to " + Server->Name + " could not be compressed: sent plain");
      QueueFrame(Server, std::move(Job->Plain));
    }
  }
}

void PackPending(TServer *Server) { PackRuns(Server, false); }

// PackPending; Burst: a run was filled and more frames follow (a state exchange, a busy hub).
static void PackRuns(TServer *Server, bool Burst) {
  // A run that makes one batch, with nothing being packed before it and no burst, is packed here:
  // handing it over costs the two threads together more than packing it (a wake-up or a nap, the
  // batch's memory passing from one to the other), and a lone request would wait for a worker at every
  // hop. The runs of a burst go to the workers.
  if (!Server->LoggedIn || Server->Compression == 0 || !Running ||
      (!Burst && Server->Packing.empty() && PendingSize(Server) < MaxLinkText) || !PackerAvailable()) {
    CompressQueue(Server);
    return;
  }
  if (!Server->SendQueue)
    Server->SendQueue = NewCmdList();
  TNapCmdList *Pending = Server->Pending;
  if (!Pending || Pending->Count == 0)
    return;
  const int64_t RunsCost = PendingCost(Server);
  const uint32_t Now = GetTicks();
  for (int32_t I = 0; I < Pending->Count; I++) {
    std::string &Run = Pending->Get(I)->cmd;
    const size_t Size = Run.size();
    for (size_t Head = 0; Head < Size;) {
      auto Job = std::make_shared<TPackJob>();
      Job->Level = Server->Compression;
      Job->Tick = Now;
      size_t End = CutBatch(Run, Head);
      if (End == Head) {
        Job->Alone = true;
        End = Head + FrameSizeAt(Run, Head);
      } else {
        CpuThrottle();
      }
      // A run that makes one batch (the usual case) is handed over as it is.
      if (Head == 0 && End == Size)
        Job->Plain = std::move(Run);
      else
        Job->Plain.assign(Run, Head, End - Head);
      Job->Held = JobCost(*Job);
      Server->QueuedBytes += Job->Held;
      SubmitPack(Job);
      Server->Packing.push_back(std::move(Job));
      Head = End;
    }
  }
  ClearPending(Server, RunsCost);
}

void CompressQueue(TServer *Server) {
  if (!Server->SendQueue)
    Server->SendQueue = NewCmdList();
  // What is being packed goes first.
  CollectPacked(Server, true);
  TNapCmdList *Pending = Server->Pending;
  if (!Pending || Pending->Count == 0)
    return;
  const int64_t RunsCost = PendingCost(Server);
  // Frames that leave as they are go as their whole run: the same bytes, without a record per frame.
  if (!Server->LoggedIn || Server->Compression == 0) {
    for (int32_t I = 0; I < Pending->Count; I++)
      QueueFrame(Server, std::move(Pending->Get(I)->cmd));
    ClearPending(Server, RunsCost);
    return;
  }
  for (int32_t I = 0; I < Pending->Count; I++) {
    const std::string &Run = Pending->Get(I)->cmd;
    for (size_t Head = 0; Head < Run.size();) {
      const size_t End = CutBatch(Run, Head);
      if (End == Head) {
        const size_t Size = FrameSizeAt(Run, Head);
        QueueFrame(Server, Run.substr(Head, Size));
        Head += Size;
        continue;
      }
      const std::string_view Batch(Run.data() + Head, End - Head);
      CpuThrottle();
      const std::string Packed = CompressBuf(Batch, Server->Compression);
      CpuThrottle();
      if (!QueuePacked(Server, Packed))
        QueueFrame(Server, std::string(Batch));
      Head = End;
    }
  }
  ClearPending(Server, RunsCost);
}

bool PassBatchOn(TServer *Server, std::string_view Packed) {
  if (!Running || !Server->LoggedIn || Server->Compression == 0 || Server->State != ssConnected ||
      Server->Parent || Server->QueuedBytes > MaxLinkQueued ||
      static_cast<int64_t>(Packed.size()) > MaxLinkText || Packed.size() < 2 ||
      !PackedAtLevel(Packed, Server->Compression))
    return false;
  // What was queued before leaves first.
  PackPending(Server);
  std::string Frame = LinkFrame(8016, Packed);
  if (Server->Packing.empty()) {
    QueueFrame(Server, std::move(Frame));
    return true;
  }
  auto Job = std::make_shared<TPackJob>();
  Job->Alone = true;
  Job->Tick = GetTicks();
  Job->Plain = std::move(Frame);
  Job->Held = JobCost(*Job);
  Server->QueuedBytes += Job->Held;
  Job->Done.store(true, std::memory_order_release);
  Server->Packing.push_back(std::move(Job));
  return true;
}

static void SendQueued(TServer *Server);

void FlushLink(TServer *Server) {
  if (Server->State != ssConnected || Server->Parent)
    return;
  SendQueued(Server);
  WatchLink(Server);
}

// Sends the queued frames, many in one call: the head frame's unsent rest first, then whole frames.
static void SendQueued(TServer *Server) {
  if (Server->QueuedBytes > MaxLinkQueued) {
    LinkFailure(Server, ENOBUFS, "Flush"); // the operator reads why: the bound, not a socket error
    return;
  }
  // While the server stops, everything queued leaves now.
  CollectPacked(Server, !Running);
  if ((!Server->SendQueue || Server->SendQueue->Count == 0) && Server->Packing.empty())
    PackPending(Server);
  if (!Server->SendQueue)
    Server->SendQueue = NewCmdList();
  Server->SendBlocked = false;
  TNapCmdList *Queue = Server->SendQueue;
  if (Queue->Count == 0 || Server->Socket == -1 || !BandwidthAllowUp(true))
    return;
  CpuThrottle();
  constexpr int32_t MaxGather = 64;
  iovec Parts[MaxGather];
  for (;;) {
    int32_t N = 0;
    size_t Offered = 0;
    for (; N < MaxGather && N < Queue->Count; N++) {
      const std::string &Frame = Queue->Text(N);
      const size_t Skip = N == 0 ? static_cast<size_t>(Server->HeadSent) : 0;
      Parts[N].iov_base = const_cast<char *>(Frame.data()) + Skip;
      Parts[N].iov_len = Frame.size() - Skip;
      Offered += Frame.size() - Skip;
    }
    msghdr Message{};
    Message.msg_iov = Parts;
    Message.msg_iovlen = static_cast<size_t>(N);
    const ssize_t Sent = ::sendmsg(Server->Socket, &Message, MSG_NOSIGNAL);
    if (Sent < 0) {
      const int32_t Error = errno;
      if (Error == EAGAIN || Error == EWOULDBLOCK) {
        Server->SendBlocked = true;
        return;
      }
      LinkFailure(Server, Error, "Flush");
      return;
    }
    BytesOutMinute += Sent;
    BytesSentWindow += static_cast<uint32_t>(Sent);
    // Whole frames sent leave the queue; a frame sent in part stays at the head with its count.
    size_t Left = static_cast<size_t>(Sent);
    int32_t Done = 0;
    while (Done < N && Left >= Parts[Done].iov_len)
      Left -= Parts[Done++].iov_len;
    DropHead(Server, Done);
    Server->HeadSent = Done == 0 ? Server->HeadSent + static_cast<int32_t>(Left) : static_cast<int32_t>(Left);
    if (static_cast<size_t>(Sent) < Offered) {
      // The rest stays at the head and leaves before anything else.
      Server->SendBlocked = true;
      return;
    }
    if (Queue->Count == 0 || !BandwidthAllowUp(true))
      return;
  }
}

void ReceiveLink(TServer *Server, int32_t Depth) {
  if (!Running || Server->State != ssConnected || Server->Parent || Server->Socket == -1 ||
      !BandwidthAllowDown(true))
    return;
  if (static_cast<int32_t>(Server->RecvBuf.size()) < RecvBufSize)
    Server->RecvBuf.resize(RecvBufSize);
  // What the command cap left in the buffer goes first, whether the socket has more or not; this also
  // moves the held bytes to the front. While the batches being inflated hold many frames back, the
  // socket is not read.
  if (!DispatchHeld(Server, false) || HoldsWholeFrame(Server))
    return;
  // A link is visited several times a pass; its socket is read only once the last wait reported it
  // readable, and until a read finds it empty: a read that finds nothing is a system call for nothing.
  const bool Watched = ReadinessOpen() && (WatchEvents(Server->Socket) & EPOLLIN);
  if (Watched && !ReadyFlag(Server->Socket))
    return;
  int32_t Error = 0;
  // The socket is not asked first whether it has data: the read tells as much (EAGAIN), one system
  // call less a visit. A full buffer is read only when the socket has more, as that read fails the link.
  if (Server->RecvLen == RecvBufSize && !SockCanRead(Server->Socket, 0, Error)) {
    if (Error != 0 && Error != EAGAIN)
      LinkFailure(Server, Error, "Receive0");
    return;
  }
  const int32_t Want = RecvBufSize - Server->RecvLen;
  const int Got = SockRecv(Server->Socket, Server->RecvBuf.data() + Server->RecvLen, Want, Error);
  if (Got < 0 && (Error == EAGAIN || Error == EWOULDBLOCK)) {
    SetReadyFlag(Server->Socket, false);
    return;
  }
  if (Got <= 0) {
    // A closed connection, or a full buffer that holds no complete frame.
    LinkFailure(Server, Error != 0 ? Error : 107, "Receive");
    return;
  }
  CpuThrottle();
  Server->RecvLen += Got;
  BytesInMinute += Got;
  BytesRecvWindow += static_cast<uint32_t>(Got);
  // A short read emptied the socket: what comes later is reported by the next wait.
  const bool Drained = Got < Want;
  if (Drained)
    SetReadyFlag(Server->Socket, false);
  if (!DispatchHeld(Server, !Drained))
    return;
  if (Server->Socket != -1 && !Drained && Depth + 1 < MaxReadsPerVisit)
    ReceiveLink(Server, Depth + 1);
}

void LinkFailure(TServer *Server, int32_t Error, const std::string &Reason) {
  // What the peer sent before the end runs first, as it would have had it not waited for a batch being
  // inflated; a frame among it may end the link itself.
  if (!Server->Inbound.empty()) {
    const TRemoteResultRun Results;
    while (!Server->Inbound.empty() && Server->State == ssConnected) {
      if (const std::shared_ptr<TPackJob> Batch = Server->Inbound.front().Batch)
        AwaitPack(*Batch);
      DispatchInbound(Server);
    }
    if (Server->State != ssConnected)
      return;
  }
  SendToMods(404, nmServer,
             GetMsg5(DELINK2, Server->Name, std::to_string(Error), SockErrorText(Error), Reason), false);
  if (sync_reply_list)
    sync_reply_list->AddCmd(20006, 0, "", "");
  Delink(Server, false, Reason);
}

void ServeLinks() {
  // The batches packed since the last visit are taken below.
  DrainPackSignal();
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
    TServer *Server = At(I);
    if (Server->State == ssConnecting && Server->Job)
      TakeConnectResult(Server);
    if (Server->State != ssConnected)
      continue;
    CpuThrottle();
    ServerCmdCount = 0;
    if (!Server->Parent && WantsVisit(Server)) {
      PackPending(Server);
      FlushLink(Server);
      ReceiveLink(Server, 0);
      if (Server->State == ssConnected) {
        PackPending(Server);
        FlushLink(Server);
      }
    }
    if (Server->State == ssConnected && !Server->LoggedIn &&
        CurrentTick - Server->StateTick > LinkLoginLimitMs) {
      Delink(Server, false, "CheckServers");
      SendToMods(404, nmServer, GetMsg1(LINKERRLOGIN, Server->Name), true);
    }
  }
  // What the links served after a link queued for it leaves now too.
  FlushLinks();
}

void FlushLinks() {
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
    TServer *Server = At(I);
    if (Server->State != ssConnected || Server->Parent || Server->Socket == -1)
      continue;
    if ((Server->Pending && Server->Pending->Count > 0) ||
        (Server->SendQueue && Server->SendQueue->Count > 0) || !Server->Packing.empty()) {
      PackPending(Server);
      FlushLink(Server);
    }
  }
}

int64_t LinkWaitMs() {
  int64_t Wait = -1;
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
    const TServer *Server = At(I);
    if (Server->State != ssConnected || Server->LoggedIn)
      continue;
    const int64_t Left =
        std::max<int64_t>(LinkLoginLimitMs + 1 - static_cast<int32_t>(CurrentTick - Server->StateTick), 0);
    Wait = Wait < 0 ? Left : std::min(Wait, Left);
  }
  return Wait;
}

bool LinkReadsWaiting() {
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
    const TServer *Server = At(I);
    if (Server->State == ssConnected && !Server->Parent && Server->Socket != -1 && FramesWaiting(Server))
      return Running && BandwidthAllowDown(true); // a spent budget leaves them for a later pass anyway
  }
  return false;
}

void WatchLink(TServer *Server) {
  if (Server->Socket == -1 || Server->State != ssConnected)
    return;
  const bool Held = Server->SendBlocked && Server->SendQueue && Server->SendQueue->Count > 0;
  const uint32_t Events = EPOLLIN | (Held ? uint32_t{EPOLLOUT} : 0u);
  if (WatchEvents(Server->Socket) != Events)
    WatchSocket(Server->Socket, TSocketKind::Link, Server, Events);
}

void StartLink(TServer *Server) {
  Server->State = ssConnecting;
  BuildLinkedLists();
  if (Server->Socket != -1) {
    CloseSocket(Server->Socket);
    Server->Socket = -1;
  }
  Server->IP = Server->ForcedIP;
  auto Job = std::make_shared<TConnectJob>();
  Job->Name = Server->Name;
  Job->Address = Server->ForcedIP;
  Job->Port = Server->Port;
  Server->Job = Job;
  LinkPending = true;
  std::thread(RunConnect, std::move(Job)).detach();
}

void AbandonConnect(TServer &Server) {
  if (!Server.Job)
    return;
  {
    std::lock_guard<std::mutex> Guard(Server.Job->M);
    Server.Job->Abandoned = true;
    if (Server.Job->Done && Server.Job->Socket != -1)
      ::close(Server.Job->Socket);
    Server.Job->Socket = -1;
  }
  Server.Job.reset();
}

void BuildLinkedLists() {
  LinkedNicks.clear();
  LinkedHandles.clear();
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
    const TServer *S = At(I);
    if (!S->LoggedIn)
      continue;
    LinkedNicks += S->ConsoleNick + " ";
    LinkedHandles += std::to_string(S->Handle) + " ";
  }
  LinkedNicks += ConsoleUser ? ConsoleUser->GetNick() : std::string();
  LinkedHandles += std::to_string(ServerHandle);
}

void LinkLog(const std::string &Text) {
  if (Running)
    SendToMods(404, nmServer, Text, true);
}

void RecountLinkPending() {
  bool Pending = false;
  for (int32_t I = 0; db_servers && I < db_servers->Count && !Pending; I++) {
    const TServer *S = At(I);
    Pending = S->State == ssConnecting || (S->State == ssConnected && !S->LoggedIn);
  }
  LinkPending = Pending;
}
