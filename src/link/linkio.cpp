#include "link/linkio.h"

#include "base/class_cmdlist.h"
#include "base/class_doublecmdlist.h"
#include "base/classes2.h"
#include "base/framereader.h"
#include "base/logging.h"
#include "base/msgids.h"
#include "base/slxsock.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "link/dispatch.h"
#include "link/linklogin.h"
#include "loop/localusers.h"
#include "loop/readiness.h"
#include "loop/windowitems.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "protocol/search.h"
#include "protocol/session.h"
#include "transport/linkwire.h"
#include "transport/packer.h"
#include "transport/servers.h"

#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int32_t RecvBufSize = 4096;
// A connected link that has not logged in within this many milliseconds is dropped.
constexpr uint32_t LinkLoginLimitMs = 60000;
// A visit dispatches at most this many commands of one link. A searching server takes every answer
// its links brought before it reads further searches: answers left for later visits wait behind new
// searches, and a searcher's answer comes in more pieces, each its own send. At some microseconds a
// command, a full visit still takes about a millisecond.
constexpr int32_t MaxCommandsPerVisit = 1024;
constexpr int32_t MaxReadsPerVisit = 10;
// A link whose peer has taken no byte of its held-back output for this many milliseconds has stopped
// reading: it is dropped rather than left to lose every relay past its bound.
constexpr uint32_t LinkStallLimitMs = 120000;

TServer *At(int32_t Index) { return static_cast<TServer *>(db_servers->List[Index]); }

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
      sync_reply_list->AddCmd(EvRefreshServers, 0, "", "");
    return;
  }
  OpenSockets++;
  Server->Socket = Socket;
  SockSetBlocking(Socket, false);
  // A peer whose line dropped is seen gone as a client's is (a link accepted here gets the same from
  // the client port): its users and channels go with it within two minutes.
  SockSetDeadPeerLimits(Socket);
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
  SendServerCommand(Server, MsgLinkHello, "00", true);
  SendServerCommand(Server, MsgServerLogin, LinkLoginText(), true);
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
  return WholeFrame(Server->RecvBuf.data() + Server->RecvStart, Server->RecvLen - Server->RecvStart, true);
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
  // Dispatches the frames at the head of Inbound that are ready; False when the visit must end.
  auto DispatchReady = [Server] {
    while (InboundReady(Server)) {
      SubmitPacks(Cut);
      DispatchInbound(Server);
      if (Server->State != ssConnected || ServerCmdCount > MaxCommandsPerVisit)
        return false;
    }
    return true;
  };
  if (!DispatchReady())
    return false;
  bool Ended = false;
  if (Server->Inbound.size() < MaxInboundFrames)
    CutFrames(Server->RecvBuf.data(), Server->RecvLen, Server->RecvStart, true, MaxLinkText,
              [&](uint16_t Id, const char *Data, int32_t Len) {
                // Outside a burst a batch is inflated here: a worker would only delay it, at a cost to
                // both threads.
                const bool Long =
                    Id == MsgCompressed && Len >= static_cast<int32_t>(InflateAsideFrom) &&
                    !Server->PassedBatchOn &&
                    ((Burst && Server->RecvStart < Server->RecvLen) || !Server->Inbound.empty());
                if (Long && Aside < 0)
                  Aside = Running && PackerAvailable();
                if (Long && Aside > 0) {
                  auto Job = std::make_shared<TPackJob>();
                  Job->Inflate = true;
                  Job->Packed.assign(Data, static_cast<size_t>(Len));
                  Cut.push_back(Job);
                  Server->Inbound.push_back({Id, std::string(), std::move(Job)});
                } else if (!Server->Inbound.empty()) {
                  Server->Inbound.push_back({Id, std::string(Data, static_cast<size_t>(Len)), nullptr});
                } else {
                  cmd.id = Id;
                  cmd.cmd.assign(Data, static_cast<size_t>(Len));
                  ProcessServerCommand(Server);
                  Ended = Server->State != ssConnected || ServerCmdCount > MaxCommandsPerVisit;
                }
                Ended = Ended || !DispatchReady();
                return !Ended && Server->Inbound.size() < MaxInboundFrames;
              });
  if (Ended)
    return false;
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

// Removes the first Count entries of the link's SendQueue at once (one move of the rest, not one per
// entry).
void DropHead(TServer *Server, int32_t Count) {
  TNapCmdList *Queue = Server->SendQueue;
  for (int32_t I = 0; I < Count; I++)
    delete Queue->Get(I);
  std::memmove(Queue->List, Queue->List + Count, static_cast<size_t>(Queue->Count - Count) * sizeof(void *));
  Queue->Count -= Count;
}

// The peer has stopped reading: the link ends as one that failed, and the log and the moderators'
// notice say why.
void DropDeafLink(TServer *Server, int32_t Error, const std::string &Why) {
  Log(Colors_clError, "Link to " + Server->Name + " dropped: " + Why);
  LinkFailure(Server, Error, "Flush: " + Why);
}

} // namespace

int64_t OutputStalledMs(const TServer *Server) {
  if (!Server->SendBlocked || !Server->SendQueue || Server->SendQueue->Count == 0)
    return -1;
  const uint32_t Now = GetTicks();
  return std::min(Now - Server->OutputTick, Now - static_cast<uint32_t>(Server->SendQueue->Id(0)));
}

static void SendQueued(TServer *Server);

void FlushLink(TServer *Server) {
  if (Server->State != ssConnected || Server->Parent)
    return;
  SendQueued(Server);
  WatchLink(Server);
}

// Sends the queued frames, many in one call: the head entry's unsent rest first, then whole entries.
static void SendQueued(TServer *Server) {
  if (Server->OutputOverflow || Server->QueuedBytes > MaxLinkQueued) {
    DropDeafLink(Server, ENOBUFS,
                 "its output reached the bound of " + std::to_string(MaxLinkQueued >> 20) +
                     " MiB, the peer has stopped reading");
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
    Server->QueuedBytes -= Sent;
    if (Sent > 0)
      Server->OutputTick = GetTicks();
    // Whole entries sent leave the queue; an entry sent in part stays at the head with its count.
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

void ReceiveLink(TServer *Server) {
  for (int32_t Reads = 0; Reads < MaxReadsPerVisit; Reads++) {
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
      if (Error != 0 && Error != EAGAIN) {
        DebugLog("Link " + Server->Name + " dropped by the receive check: poll error " +
                 std::to_string(Error));
        LinkFailure(Server, Error, "Receive0");
      }
      return;
    }
    const int32_t Want = RecvBufSize - Server->RecvLen;
    const int Got = RecvFrameBytes(Server->Socket, Server->RecvBuf.data() + Server->RecvLen, Want, Error);
    if (Got < 0 && (Error == EAGAIN || Error == EWOULDBLOCK)) {
      SetReadyFlag(Server->Socket, false);
      return;
    }
    if (Got <= 0) {
      // A closed connection, or a full buffer that holds no complete frame.
      DebugLog("Link " + Server->Name + " dropped by the receive check: " +
               (Got < 0    ? "socket error " + std::to_string(Error)
                : Want > 0 ? std::string("closed by the peer")
                           : "frame of " + std::to_string(FrameWord(Server->RecvBuf.data(), true)) +
                                 " data bytes over the limit of " + std::to_string(MaxLinkText)));
      LinkFailure(Server, Error != 0 ? Error : 107, "Receive");
      return;
    }
    CpuThrottle();
    Server->RecvLen += Got;
    // A short read emptied the socket: what comes later is reported by the next wait.
    const bool Drained = Got < Want;
    if (Drained)
      SetReadyFlag(Server->Socket, false);
    if (!DispatchHeld(Server, !Drained) || Server->Socket == -1 || Drained)
      return;
  }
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
  SendToMods(MsgError, nmServer,
             GetMsg5(DELINK2, Server->Name, std::to_string(Error), SockErrorText(Error), Reason), false);
  if (sync_reply_list)
    sync_reply_list->AddCmd(EvRefreshServers, 0, "", "");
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
      ReceiveLink(Server);
      if (Server->State == ssConnected) {
        PackPending(Server);
        FlushLink(Server);
      }
    }
    if (Server->State == ssConnected && !Server->LoggedIn &&
        CurrentTick - Server->StateTick > LinkLoginLimitMs) {
      Delink(Server, false, "CheckServers");
      SendToMods(MsgError, nmServer, GetMsg1(LINKERRLOGIN, Server->Name), true);
    }
    if (Server->State == ssConnected && OutputStalledMs(Server) >= int64_t{LinkStallLimitMs})
      DropDeafLink(Server, ETIMEDOUT,
                   "it took no byte of its output for " + std::to_string(LinkStallLimitMs / 1000) +
                       " s, the peer has stopped reading");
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
  auto Until = [&Wait](int64_t Left) {
    Left = std::max<int64_t>(Left, 0);
    Wait = Wait < 0 ? Left : std::min(Wait, Left);
  };
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
    const TServer *Server = At(I);
    if (Server->State != ssConnected)
      continue;
    if (!Server->LoggedIn)
      Until(LinkLoginLimitMs + 1 - static_cast<int32_t>(CurrentTick - Server->StateTick));
    if (const int64_t Stalled = OutputStalledMs(Server); Stalled >= 0)
      Until(LinkStallLimitMs - Stalled);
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

void LinkLog(const std::string &Text) {
  if (Running)
    SendToMods(MsgError, nmServer, Text, true);
}
