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
#include "link/servers.h"
#include "protocol/handler.h"
#include "protocol/session.h"
#include "server/localusers.h"
#include "server/readiness.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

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
constexpr int32_t MaxCommandsPerVisit = 128;
constexpr int32_t MaxReadsPerVisit = 10;

TServer *At(int32_t Index) { return static_cast<TServer *>(db_servers->List[Index]); }

uint16_t Word16(const std::string &S, size_t At) {
  return static_cast<uint16_t>((static_cast<uint8_t>(S[At]) << 8) | static_cast<uint8_t>(S[At + 1]));
}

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

// Dispatches the complete frames the buffer holds; False when the visit must end (the link went down
// or sent its share of commands for this pass).
bool DispatchHeld(TServer *Server) {
  while (Server->RecvLen >= 4) {
    const int32_t Len = Word16(Server->RecvBuf, 0);
    if (Server->RecvLen < 4 + Len)
      break;
    cmd.id = Word16(Server->RecvBuf, 2);
    cmd.cmd.assign(Server->RecvBuf, 4, static_cast<size_t>(Len));
    std::memmove(Server->RecvBuf.data(), Server->RecvBuf.data() + 4 + Len,
                 static_cast<size_t>(Server->RecvLen - 4 - Len));
    Server->RecvLen -= 4 + Len;
    ProcessServerCommand(Server);
    if (Server->State != ssConnected || ServerCmdCount > MaxCommandsPerVisit)
      return false;
  }
  return true;
}

} // namespace

std::string LinkFrame(int32_t MsgType, std::string_view Text) {
  std::string Frame(4, '\0');
  Frame[0] = static_cast<char>((Text.size() >> 8) & 0xFF);
  Frame[1] = static_cast<char>(Text.size() & 0xFF);
  Frame[2] = static_cast<char>((MsgType >> 8) & 0xFF);
  Frame[3] = static_cast<char>(MsgType & 0xFF);
  Frame.append(Text);
  return Frame;
}

std::string CompressBuf(std::string_view In, int32_t Level) {
  z_stream Z{};
  if (int Rc = deflateInit(&Z, Level); Rc != Z_OK)
    throw std::runtime_error("zlib compression error " + std::to_string(Rc));
  std::string Out(deflateBound(&Z, In.size()), '\0');
  Z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(In.data()));
  Z.avail_in = static_cast<uInt>(In.size());
  Z.next_out = reinterpret_cast<Bytef *>(Out.data());
  Z.avail_out = static_cast<uInt>(Out.size());
  const int Rc = deflate(&Z, Z_FINISH);
  Out.resize(Z.total_out);
  deflateEnd(&Z);
  if (Rc != Z_STREAM_END)
    throw std::runtime_error("zlib compression error " + std::to_string(Rc));
  return Out;
}

bool InflateBuf(std::string_view In, size_t Limit, std::string &Out) {
  Out.clear();
  z_stream Z{};
  if (inflateInit(&Z) != Z_OK)
    return false;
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
  inflateEnd(&Z);
  return Rc == Z_STREAM_END;
}

void SendServerCommand(TServer *Server, int32_t MsgType, const std::string &Text, bool LogIt) {
  if (SendServerCommandHook && Server) {
    SendServerCommandHook(Server, MsgType, Text);
    return;
  }
  if (!Server || Server->State == ssIdle)
    return;
  if (Server->Parent) {
    RouteServerCommand(Server->Parent, MsgType, Text, Server->Handle, ServerHandle);
    return;
  }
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
                        : "Sending server command [" + std::to_string(MsgType) + "] \"" + MaskCommandText(MsgType, Text) + "\" (" +
                              Server->Name + ")",
        true);
  std::string Frame = LinkFrame(MsgType, Text);
  if (Server->Pending->TextSize() + static_cast<int64_t>(Frame.size()) > MaxLinkText)
    CompressQueue(Server);
  Server->QueuedBytes += static_cast<int64_t>(Frame.size());
  Server->Pending->AddCmd(static_cast<int32_t>(GetTicks()), std::move(Frame));
}

void RouteServerCommand(TServer *Via, int32_t MsgType, std::string Text, int32_t Dst, int32_t Src) {
  if (!Via || Via->State == ssIdle)
    return;
  if (MsgType != 8007) {
    Text = std::to_string(Dst) + " " + std::to_string(Src) + " " + std::to_string(MsgType) + " " + Text;
    MsgType = 8007;
  }
  for (int32_t Steps = 0; Via->Parent && Steps < 100000; Steps++) {
    Via = Via->Parent;
    if (Via->State == ssIdle)
      return;
  }
  SendServerCommand(Via, 8007, Text, false);
}

void QueueFrame(TServer *Server, std::string Frame) {
  if (!Server->SendQueue)
    Server->SendQueue = NewCmdList();
  Server->SendQueue->AddCmd(static_cast<int32_t>(GetTicks()), std::move(Frame));
}

void CompressQueue(TServer *Server) {
  if (!Server->SendQueue)
    Server->SendQueue = NewCmdList();
  TNapCmdList *Pending = Server->Pending;
  if (!Pending || Pending->Count == 0)
    return;
  if (!Server->LoggedIn || Server->Compression == 0) {
    for (int32_t I = 0; I < Pending->Count; I++)
      QueueFrame(Server, std::move(Pending->Get(I)->cmd));
    Pending->Clear();
    return;
  }
  int32_t Head = 0;
  while (Head < Pending->Count) {
    std::string Batch;
    int32_t End = Head;
    while (End < Pending->Count &&
           static_cast<int64_t>(Batch.size() + Pending->Text(End).size()) < MaxLinkText)
      Batch += Pending->Text(End++);
    if (End == Head) {
      // A frame too long for any batch leaves alone, as it is, in its place.
      QueueFrame(Server, std::move(Pending->Get(Head++)->cmd));
      continue;
    }
    CpuThrottle();
    std::string Packed = CompressBuf(Batch, Server->Compression);
    CpuThrottle();
    if (static_cast<int64_t>(Packed.size()) > MaxLinkText) {
      // Data that does not shrink would make a frame the peer cannot hold: the frames go as they are.
      for (int32_t I = Head; I < End; I++)
        QueueFrame(Server, std::move(Pending->Get(I)->cmd));
    } else if (!Packed.empty()) {
      // The batch takes other room than the frames it holds.
      Server->QueuedBytes += static_cast<int64_t>(Packed.size()) + 4 - static_cast<int64_t>(Batch.size());
      QueueFrame(Server, LinkFrame(8016, Packed));
    }
    Head = End;
  }
  Pending->Clear();
}

static void SendQueued(TServer *Server);

void FlushLink(TServer *Server) {
  if (Server->State != ssConnected || Server->Parent)
    return;
  SendQueued(Server);
  WatchLink(Server);
}

static void SendQueued(TServer *Server) {
  if (Server->QueuedBytes > MaxLinkQueued) {
    LinkFailure(Server, 0, "Flush");
    return;
  }
  if (!Server->SendQueue || Server->SendQueue->Count == 0)
    CompressQueue(Server);
  Server->SendBlocked = false;
  TNapCmdList *Queue = Server->SendQueue;
  if (Queue->Count == 0 || Server->Socket == -1 || !BandwidthAllowUp(true))
    return;
  CpuThrottle();
  for (;;) {
    const std::string &Frame = Queue->Text(0);
    int32_t Error = 0;
    const int Sent = SockSend(Server->Socket, Frame.data() + Server->HeadSent,
                              static_cast<int>(Frame.size()) - Server->HeadSent, Error);
    if (Sent < 0) {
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
    Server->HeadSent += Sent;
    if (Server->HeadSent < static_cast<int32_t>(Frame.size())) {
      // The rest of the frame stays at the head and leaves before anything else.
      Server->SendBlocked = true;
      return;
    }
    Queue->Delete(0);
    Server->HeadSent = 0;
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
  // What the command cap left in the buffer goes first, whether the socket has more or not.
  if (!DispatchHeld(Server))
    return;
  int32_t Error = 0;
  if (!SockCanRead(Server->Socket, 0, Error)) {
    if (Error != 0 && Error != EAGAIN)
      LinkFailure(Server, Error, "Receive0");
    return;
  }
  const int Got = SockRecv(Server->Socket, Server->RecvBuf.data() + Server->RecvLen,
                           RecvBufSize - Server->RecvLen, Error);
  if (Got < 0 && (Error == EAGAIN || Error == EWOULDBLOCK))
    return;
  if (Got <= 0) {
    // A closed connection, or a full buffer that holds no complete frame.
    LinkFailure(Server, Error != 0 ? Error : 107, "Receive");
    return;
  }
  CpuThrottle();
  Server->RecvLen += Got;
  BytesInMinute += Got;
  BytesRecvWindow += static_cast<uint32_t>(Got);
  if (!DispatchHeld(Server))
    return;
  if (Server->Socket != -1 && Depth + 1 < MaxReadsPerVisit)
    ReceiveLink(Server, Depth + 1);
}

void LinkFailure(TServer *Server, int32_t Error, const std::string &Reason) {
  SendToMods(404, nmServer, GetMsg5(DELINK2, Server->Name, std::to_string(Error), SockErrorText(Error), Reason),
             false);
  if (sync_reply_list)
    sync_reply_list->AddCmd(20006, 0, "", "");
  Delink(Server, false, Reason);
}

void ServeLinks() {
  TracePos = 1581;
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
    TServer *Server = At(I);
    if (Server->State == ssConnecting && Server->Job)
      TakeConnectResult(Server);
    if (Server->State != ssConnected)
      continue;
    TracePos = 1582;
    CpuThrottle();
    ServerCmdCount = 0;
    TracePos = 1583;
    if (!Server->Parent) {
      CompressQueue(Server);
      FlushLink(Server);
      ReceiveLink(Server, 0);
      if (Server->State == ssConnected) {
        CompressQueue(Server);
        FlushLink(Server);
      }
    }
    if (Server->State == ssConnected && !Server->LoggedIn && CurrentTick - Server->StateTick > 60000) {
      Delink(Server, false, "CheckServers");
      SendToMods(404, nmServer, GetMsg1(LINKERRLOGIN, Server->Name), true);
    }
  }
  // What the links served after a link queued for it leaves now too.
  FlushLinks();
  TracePos = 1584;
}

void FlushLinks() {
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
    TServer *Server = At(I);
    if (Server->State != ssConnected || Server->Parent || Server->Socket == -1)
      continue;
    if ((Server->Pending && Server->Pending->Count > 0) || (Server->SendQueue && Server->SendQueue->Count > 0)) {
      CompressQueue(Server);
      FlushLink(Server);
    }
  }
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
