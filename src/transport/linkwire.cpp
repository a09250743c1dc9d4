#include "transport/linkwire.h"

#include "base/class_cmdlist.h"
#include "base/classes2.h"
#include "base/framereader.h"
#include "base/logging.h"
#include "base/msgids.h"
#include "base/slxsock.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/settings.h"
#include "loop/localusers.h"
#include "loop/readiness.h"
#include "transport/packer.h"
#include "transport/servers.h"

#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

TServer *At(int32_t Index) { return static_cast<TServer *>(db_servers->List[Index]); }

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

// The bytes of the link frame whose header starts at At of Bytes.
size_t FrameSizeAt(std::string_view Bytes, size_t At) { return 4 + FrameWord(Bytes.data() + At, true); }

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

bool LinkTakes(TServer *Server, int32_t MsgType, std::string_view Text) {
  // The peer could never complete such a frame and would drop the link.
  if (static_cast<int64_t>(Text.size()) > MaxLinkText) {
    DebugLog("Link message [" + std::to_string(MsgType) + "] of " + std::to_string(Text.size()) +
             " bytes to " + Server->Name + " dropped: too long for a link frame");
    return false;
  }
  if (Server->QueuedBytes > MaxLinkQueued)
    Server->OutputOverflow = true; // the next flush fails the link
  return !Server->OutputOverflow;
}

// The frames are written straight into the run (no record of their own), and the clock is read once
// a run: only the oldest frame's time is ever asked for.
void QueueMessage(TServer *Server, int32_t MsgType, std::string_view Text) {
  if (!Server->Pending)
    Server->Pending = NewCmdList();
  const size_t FrameSize = 4 + Text.size();
  TNapCmdList *Pending = Server->Pending;
  if (Pending->Count > 0 &&
      Pending->Text(Pending->Count - 1).size() + FrameSize > static_cast<size_t>(MaxLinkText))
    PackRuns(Server, true);
  if (Pending->Count == 0) {
    Pending->AddCmd(static_cast<int32_t>(GetTicks()), std::string());
    Pending->Get(0)->cmd.reserve(static_cast<size_t>(MaxLinkText) + 4);
  }
  AppendFrame(Pending->Get(Pending->Count - 1)->cmd, MsgType, Text);
  Server->QueuedBytes += static_cast<int64_t>(FrameSize);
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

// Gives back the room a string of queued frames holds beyond its bytes, when that room is more than an
// eighth of them (a run made room for a whole batch and took one frame of half a batch, say).
static void FitToBytes(std::string &Frames) {
  if (Frames.capacity() - Frames.size() > Frames.size() / 8)
    Frames.shrink_to_fit();
}

void QueueFrame(TServer *Server, std::string Frame) {
  if (!Server->SendQueue)
    Server->SendQueue = NewCmdList();
  TNapCmdList *Queue = Server->SendQueue;
  Server->QueuedBytes += static_cast<int64_t>(Frame.size());
  // A record of its own for every small frame would hold many times the frame's bytes (a relay per
  // pass leaves as a run of one frame): small frames join the last entry while it stays within a
  // frame's size, which then grows to that size at once rather than step by step. The entry keeps its
  // own time, the time of the oldest bytes it holds.
  constexpr size_t Entry = static_cast<size_t>(MaxLinkText) + 4;
  if (Queue->Count > 0) {
    std::string &Tail = Queue->Get(Queue->Count - 1)->cmd;
    if (Tail.size() + Frame.size() <= Entry) {
      Tail.reserve(Entry);
      Tail += Frame;
      return;
    }
    // No frame joins that entry any more: only the last one holds room for more, so the queue's memory
    // is its bytes whatever the frames' size.
    FitToBytes(Tail);
  }
  Queue->AddCmd(static_cast<int32_t>(GetTicks()), std::move(Frame));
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

// Empties Pending, whose runs of Size bytes have been taken.
static void ClearPending(TServer *Server, int64_t Size) {
  Server->Pending->Clear();
  Server->QueuedBytes -= Size;
}

// Queues the compressed form of a batch of frames; False when it did not shrink below a
// frame's limit, which the peer could not hold: the frames then go as they are.
static bool QueuePacked(TServer *Server, const std::string &Packed) {
  if (static_cast<int64_t>(Packed.size()) > MaxLinkText)
    return false;
  if (!Packed.empty())
    QueueFrame(Server, LinkFrame(MsgCompressed, Packed));
  return true;
}

// Moves the packed batches at the head of Packing to SendQueue, in their order; with Wait also those
// still being packed. A batch that could not be packed, or did not shrink below a frame's limit, goes
// as its plain frames.
void CollectPacked(TServer *Server, bool Wait) {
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
  const int64_t RunsSize = PendingSize(Server);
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
      // A run that makes one batch (the usual case) is handed over as it is, without the room it kept
      // for frames that did not come: a burst may hold many of them until they are packed.
      if (Head == 0 && End == Size) {
        Job->Plain = std::move(Run);
        FitToBytes(Job->Plain);
      } else {
        Job->Plain.assign(Run, Head, End - Head);
      }
      Job->Held = static_cast<int64_t>(Job->Plain.size());
      Server->QueuedBytes += Job->Held;
      SubmitPack(Job);
      Server->Packing.push_back(std::move(Job));
      Head = End;
    }
  }
  ClearPending(Server, RunsSize);
}

void CompressQueue(TServer *Server) {
  if (!Server->SendQueue)
    Server->SendQueue = NewCmdList();
  // What is being packed goes first.
  CollectPacked(Server, true);
  TNapCmdList *Pending = Server->Pending;
  if (!Pending || Pending->Count == 0)
    return;
  const int64_t RunsSize = PendingSize(Server);
  // Frames that leave as they are go as their whole run: the same bytes, without a record per frame.
  if (!Server->LoggedIn || Server->Compression == 0) {
    for (int32_t I = 0; I < Pending->Count; I++)
      QueueFrame(Server, std::move(Pending->Get(I)->cmd));
    ClearPending(Server, RunsSize);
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
  ClearPending(Server, RunsSize);
}

bool PassBatchOn(TServer *Server, std::string_view Packed) {
  if (!Running || !Server->LoggedIn || Server->Compression == 0 || Server->State != ssConnected ||
      Server->Parent || Server->OutputOverflow || Server->QueuedBytes > MaxLinkQueued ||
      static_cast<int64_t>(Packed.size()) > MaxLinkText || Packed.size() < 2 ||
      !PackedAtLevel(Packed, Server->Compression))
    return false;
  // What was queued before leaves first.
  PackPending(Server);
  std::string Frame = LinkFrame(MsgCompressed, Packed);
  if (Server->Packing.empty()) {
    QueueFrame(Server, std::move(Frame));
    return true;
  }
  auto Job = std::make_shared<TPackJob>();
  Job->Alone = true;
  Job->Tick = GetTicks();
  Job->Plain = std::move(Frame);
  Job->Held = static_cast<int64_t>(Job->Plain.size());
  Server->QueuedBytes += Job->Held;
  Job->Done.store(true, std::memory_order_release);
  Server->Packing.push_back(std::move(Job));
  return true;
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

void RecountLinkPending() {
  bool Pending = false;
  for (int32_t I = 0; db_servers && I < db_servers->Count && !Pending; I++) {
    const TServer *S = At(I);
    Pending = S->State == ssConnecting || (S->State == ssConnected && !S->LoggedIn);
  }
  LinkPending = Pending;
}
