#include "loop/ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <exception>

#include "base/class_cmd2list.h"
#include "base/classes2.h"
#include "base/convert.h"
#include "base/counts.h"
#include "base/logging.h"
#include "base/md5.h"
#include "base/quendstrings.h"
#include "base/slxsock.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/textids.h"
#include "loop/engine.h"
#include "loop/hooks.h"
#include "loop/localusers.h"
#include "loop/readiness.h"
#include "loop/thread.h"
#include "state/passwordcheck.h"
#include "state/registered.h"
#include "state/users.h"

int32_t ListenSockets[ListenPortCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
int32_t RedirectorSocket = -1;
int ListenErrors[ListenPortCount] = {};

namespace {

// Why the last ListenOn failed (an errno value).
int LastListenError = 0;

const char *const PageHeader = "HTTP/1.0 200 OK\r\nServer: Apache/1.3.22\r\nConnection: close\r\n"
                               "Content-Type: text/html\r\n\r\n";
const char *const PageStart =
    "<HTML><HEAD>\r\n<TITLE>Brenvolt Remote Administration</TITLE>\r\n</HEAD><BODY>\r\n";
const char *const PageEnd = "</BODY></HTML>";

// Listening sockets whose accept failed in this pass (descriptors used up, say): they stay readable,
// so they wait for the next pass instead of being polled again at once.
bool ListenPaused[ListenPortCount];
bool OldReportPaused = false;
bool NewReportPaused = false;
bool RedirectorPaused = false;

// Creates the socket of one port and makes it listen; on failure it is closed and the handle is -1.
// What names the port in the exception line.
void OpenPort(TMainThread &Thread, int32_t &Sock, int32_t Port, const char *What) {
  try {
    Sock = socket(AF_INET, SOCK_STREAM, 0);
    if (Sock != -1)
      OpenSockets++;
    if (!Thread.ListenOn(Sock, Port) && Sock != -1) {
      CloseSocketNow(Sock);
      Sock = -1;
    }
    if (Sock != -1)
      WatchSocket(Sock, TSocketKind::Listener, nullptr, EPOLLIN);
  } catch (const std::exception &E) {
    DebugLog("Exception in TMainThread::CreateSockets (" + std::string(What) + " " + std::to_string(Port) +
             ") : " + E.what());
  }
}

// Accepts everything pending on one listening socket, once the readiness set has reported it (every
// time when the engine runs without the set). A failure other than an empty queue sets the port aside
// for this pass (and out of the readiness set, which would otherwise end every wait).
template <typename AcceptOne> void AcceptPending(int32_t Sock, bool &Paused, AcceptOne Accept) {
  if (Sock == -1 || Paused || (ReadinessOpen() && !ReadyFlag(Sock)))
    return;
  while (Accept()) {
  }
  SetReadyFlag(Sock, false);
  if (errno != EAGAIN && errno != EWOULDBLOCK) {
    Paused = true;
    SetWatchEvents(Sock, 0);
  }
}

// A pooled connection for the answer of a statistics port: non-blocking, in db_local, and closed once
// the answer has been flushed.
TLocalUser *NewReportConnection(int32_t Sock) {
  TLocalUser *Conn = GetLocalUser();
  Conn->Socket = Sock;
  SockSetBlocking(Sock, false);
  db_local->Add(Conn);
  Conn->Options |= optCloseAfterFlush;
  WatchConnection(Conn);
  return Conn;
}

// The web page's connection ends as soon as its answer has left: a browser needs nothing more, and
// requests that kept their descriptors for seconds would let a guesser hold thousands of them. What
// the request left unread is taken first, so the close is a clean one rather than a reset. An answer
// the socket could not take at once leaves through the ordinary flush and close.
void CloseAfterAnswer(TLocalUser *Conn) {
  Conn->Options |= optCloseAfterFlush;
  Conn->Flush(true);
  if (Conn->Socket == -1 || Conn->Stamp == 0 || Conn->OutQueue.Count > 0 || Conn->BulkQueue.Count > 0)
    return;
  char Drain[4096];
  for (int I = 0; I < 16 && recv(Conn->Socket, Drain, sizeof Drain, MSG_DONTWAIT) > 0; I++) {
  }
  CloseSocketNow(Conn->Socket);
  Conn->Socket = -1;
}

void RefusePage(TLocalUser *Conn) {
  Conn->Options |= optCloseAfterFlush;
  if (Server_RedirectURL.empty()) {
    Conn->QueueRaw(std::string(PageHeader) +
                   "<HTML><HEAD>\r\n<TITLE>403 Forbidden</TITLE>\r\n</HEAD><BODY>\r\n<H1>Forbidden</H1>\r\n"
                   "You don't have permission to access this server.<P>\r\n<HR>\r\n"
                   "<ADDRESS>Apache/1.3.22 Server at localhost Port " +
                   std::to_string(Server_Ports[0]) + "</ADDRESS>\r\n" + PageEnd);
  } else {
    Conn->QueueRaw("HTTP/1.0 301 Moved Permanently\r\nServer: Apache/1.3.22\r\nConnection: close\r\n"
                   "Location: " +
                   Server_RedirectURL + "\r\n\r\n");
  }
  CloseAfterAnswer(Conn);
}

} // namespace

void TMainThread::CreateSockets() {
  delete CloseQueue;
  CloseQueue = new TNapCmd2List();
  OpenReadiness();
  for (int I = 0; I < ListenPortCount; I++) {
    ListenPaused[I] = false;
    if (Server_Ports[I] == 0)
      continue;
    OpenPort(*this, ListenSockets[I], Server_Ports[I], "listening port");
    ListenErrors[I] = ListenSockets[I] == -1 ? LastListenError : 0;
  }
  if (OldReport_Enabled) {
    OpenPort(*this, OldReportSocket, OldReport_Port, "old report port");
  }
  if (NewReport_Enabled) {
    OpenPort(*this, NewReportSocket, NewReport_Port, "new report port");
  }
  RedirectorSocket = -1;
  if (Server_MetaServer) {
    OpenPort(*this, RedirectorSocket, Server_MetaPort, "redirector port");
  }
}

bool TMainThread::ListenOn(int32_t &Sock, int32_t Port) {
  int Error = 0;
  if (Sock == -1) {
    Sock = socket(AF_INET, SOCK_STREAM, 0);
    if (Sock != -1)
      OpenSockets++;
  }
  bool Ok = false;
  if (Sock == -1)
    Error = errno;
  if (Sock != -1) {
    // A restart must be able to bind again while connections of the old process linger.
    int On = 1;
    setsockopt(Sock, SOL_SOCKET, SO_REUSEADDR, &On, sizeof On);
    // A socket that could not be bound would listen on a port of the system's choosing. The listen queue
    // is as long as the kernel allows: a burst of connections must not overflow it and wait a second
    // for the retry.
    const int32_t BindError = SockBind(Sock, Server_SocketsInterface, std::to_string(Port));
    Ok = BindError == 0 && listen(Sock, SOMAXCONN) == 0;
    Error = BindError != 0 ? BindError : errno;
  }
  if (Ok) {
    const bool Stats = &Sock == &OldReportSocket || &Sock == &NewReportSocket;
    Log(Colors_clText, GetMsg1(Stats ? SERVER_LISTENSTATS : SERVER_LISTEN, std::to_string(Port)));
    SockSetBlocking(Sock, false);
    // A client connection keeps its peer's death in view (a dropped line is seen gone within two
    // minutes) and sends replies, small frames, without waiting for the next one to fill a packet.
    // Accepted sockets take all of it over from the listening socket, which spares the calls per
    // connection in a burst of logins.
    if (!Stats && &Sock != &RedirectorSocket) {
      SockSetDeadPeerLimits(Sock);
      const int NoDelay = 1;
      setsockopt(Sock, IPPROTO_TCP, TCP_NODELAY, &NoDelay, sizeof NoDelay);
    }
  } else {
    LastListenError = Error != 0 ? Error : EINVAL;
    Log(Colors_clError, GetMsg1(SERVER_LISTENERR, std::to_string(Port)));
  }
  return Ok;
}

void TMainThread::Accept() {
  try {
    AcceptPending(OldReportSocket, OldReportPaused, [this] { return AcceptOldReport(); });
    AcceptPending(NewReportSocket, NewReportPaused, [this] { return AcceptNewReport(); });
    AcceptPending(RedirectorSocket, RedirectorPaused, [this] { return AcceptMeta(); });
    CpuThrottle();
    for (int I = 0; I < ListenPortCount; I++) {
      const int32_t Sock = ListenSockets[I];
      AcceptPending(Sock, ListenPaused[I], [this, Sock] {
        const bool Accepted = AcceptClient(Sock);
        // The failure's reason decides whether the port is set aside.
        const int Error = errno;
        CpuThrottle();
        errno = Error;
        return Accepted;
      });
    }
  } catch (const std::exception &E) {
    DebugLog(std::string("Exception in Accept: ") + E.what());
  }
}

bool TMainThread::AcceptClient(int32_t ListenSock) {
  try {
    // Non-blocking from the start: a burst of logins is accepted with as few calls per socket as can be.
    // The peer's address comes with the accept: the login needs it and need not ask for it.
    sockaddr_in Peer{};
    socklen_t PeerLength = sizeof Peer;
    const int Sock = accept4(ListenSock, reinterpret_cast<sockaddr *>(&Peer), &PeerLength, SOCK_NONBLOCK);
    if (Sock == -1)
      return false;
    OpenSockets++;
    // The local address only serves the console user's address while that is unknown.
    const bool NeedsLocal = ConsoleUser && ConsoleUser->User && ConsoleUser->User->IP == 0;
    sockaddr_in Local{};
    if (NeedsLocal)
      SockLocalAddr(Sock, Local);
    TLocalUser *Conn = GetLocalUser();
    Conn->Socket = Sock;
    Conn->PeerIP = Peer.sin_family == AF_INET ? Peer.sin_addr.s_addr : 0;
    Conn->LocalIP = Local.sin_addr.s_addr;
    if (!Server_UserSocketsDefault) {
      SockSetRecvBuf(Sock, Server_UserSocketsRecv);
      SockSetSendBuf(Sock, Server_UserSocketsSend);
    }
    // Keep-alive and no-delay come from the listening socket (ListenOn).
    if (NeedsLocal)
      db_online->ChangeIP(ConsoleUser->User, Local.sin_addr.s_addr);
    db_local->Add(Conn);
    WatchConnection(Conn);
    CpuThrottle();
  } catch (const std::exception &E) {
    DebugLog(std::string("Exception in AcceptClient: ") + E.what());
  }
  return true;
}

bool TMainThread::AcceptOldReport() {
  try {
    const int Sock = accept(OldReportSocket, nullptr, nullptr);
    if (Sock == -1)
      return false;
    OpenSockets++;
    TLocalUser *Conn = NewReportConnection(Sock);
    const std::string Text = OldReportText();
    Conn->QueueRaw(Text);
  } catch (const std::exception &E) {
    DebugLog(std::string("Exception in AcceptOldReport: ") + E.what());
  }
  return true;
}

bool TMainThread::AcceptNewReport() {
  try {
    const int Sock = accept(NewReportSocket, nullptr, nullptr);
    if (Sock == -1)
      return false;
    OpenSockets++;
    TLocalUser *Conn = NewReportConnection(Sock);
    Conn->QueueRaw(LinkHooks.NewReportText());
  } catch (const std::exception &E) {
    DebugLog(std::string("Exception in AcceptNewReport: ") + E.what());
  }
  return true;
}

bool TMainThread::AcceptMeta() {
  try {
    const int Sock = accept(RedirectorSocket, nullptr, nullptr);
    if (Sock == -1)
      return false;
    OpenSockets++;
    SockSetBlocking(Sock, false);
    int32_t Error;
    SockSendText(Sock, LinkHooks.RedirectorAnswer() + "\r", Error);
    CloseSocket(Sock);
  } catch (const std::exception &E) {
    DebugLog(std::string("Exception in AcceptMeta: ") + E.what());
  }
  return true;
}

std::string OldReportText() {
  return std::to_string(NetworkUsers) + " " + std::to_string(NetworkFiles) + " 0.00 " +
         std::to_string(Shown(NetworkBytes)) + " 0";
}

std::string HtmlEscape(std::string_view Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (char C : Text) {
    switch (C) {
    case '<':
      Out += "&lt;";
      break;
    case '>':
      Out += "&gt;";
      break;
    case '&':
      Out += "&amp;";
      break;
    case '"':
      Out += "&quot;";
      break;
    default:
      Out += C;
    }
  }
  return Out;
}

void RemoteAdminPage(TLocalUser *Conn) {
  const std::string Request = Conn->RecvBuffer.substr(0, static_cast<size_t>(Conn->RecvLen));
  const size_t P1 = Request.find("/user=");
  const size_t P2 = Request.find("/password=");
  const size_t P3 = Request.find("/command=");
  if (P1 == std::string::npos || P2 == std::string::npos || P3 == std::string::npos || !(P1 < P2 && P2 < P3))
    return RefusePage(Conn);
  const std::string Nick = Request.substr(P1 + 6, P2 - P1 - 6);
  const std::string Password = Request.substr(P2 + 10, P3 - P2 - 10);
  // An address or an account that guessed too often is refused before its password is looked at, so
  // the right one tells it nothing either.
  const uint32_t IP = Conn->GetIP();
  const TRegisteredUser *Rec = db_registered ? db_registered->FindUser(Nick) : nullptr;
  // A record without a password of its own would let anybody in with any password. An unknown nick
  // counts as a wrong password: the guesser learns nothing from either.
  const TPasswordTry Try{"Remote administration", Nick, IP};
  if (!PasswordAccepted(Try, [&] {
        return Rec && Rec->Password != EmptyPasswordHash() &&
               db_registered->CheckPassword(Nick, EncodePassword(Password));
      }))
    return RefusePage(Conn);
  // The request line ends in " HTTP/1.x" after the command; its last byte is not part of it.
  const size_t Start = P3 + 9;
  std::string Command = Request.size() > Start + 1 ? Request.substr(Start, Request.size() - 1 - Start) : "";
  const size_t Blank = Command.find(' ');
  Command = Blank == std::string::npos ? std::string() : Command.substr(0, Blank);
  ReplaceAll(Command, "%20", " ");
  Conn->AdminNick = Nick;
  Conn->AdminLevel = Rec->Level;
  Conn->QueueRaw(std::string(PageHeader) + PageStart);
  ClientHooks.ProcessRemoteAdminCommand(Conn, Command);
  Conn->QueueRaw(PageEnd);
  CloseAfterAnswer(Conn);
}

void ResumeListeningSockets() {
  auto Resume = [](int32_t Sock, bool &Paused) {
    if (Paused && Sock != -1)
      SetWatchEvents(Sock, EPOLLIN);
    Paused = false;
  };
  for (int I = 0; I < ListenPortCount; I++)
    Resume(ListenSockets[I], ListenPaused[I]);
  Resume(OldReportSocket, OldReportPaused);
  Resume(NewReportSocket, NewReportPaused);
  Resume(RedirectorSocket, RedirectorPaused);
}

namespace {
void CloseListener(int32_t &Sock) {
  if (Sock == -1)
    return;
  CloseSocketNow(Sock);
  Sock = -1;
}
} // namespace

void CloseClientListeners() {
  for (int32_t &Sock : ListenSockets)
    CloseListener(Sock);
}

void CloseServiceListeners() {
  CloseListener(OldReportSocket);
  CloseListener(NewReportSocket);
  CloseListener(RedirectorSocket);
}
