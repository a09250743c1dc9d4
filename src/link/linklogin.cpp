#include "link/linklogin.h"

#include "base/class_cmdexlist.h"
#include "base/class_doublecmdlist.h"
#include "base/classes2.h"
#include "base/convert.h"
#include "base/logging.h"
#include "base/md5.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "base/slxsock.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "link/dispatch.h"
#include "link/linkio.h"
#include "link/sync.h"
#include "loop/localusers.h"
#include "loop/windowitems.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "protocol/servercmds.h"
#include "protocol/session.h"
#include "state/guesslimit.h"
#include "state/users.h"
#include "transport/linkwire.h"
#include "transport/servers.h"

#include <random>

namespace {

constexpr uint32_t PendingLoginMark = 999;
constexpr uint32_t PendingEntryLifetime = 3600000;
// A link whose peer has taken none of its waiting output for this long is dead: its server, logging in
// again, replaces it. A slow peer that still reads keeps its link however long its queue.
constexpr int64_t DeadLinkMs = 60000;

TServer *At(int32_t Index) { return static_cast<TServer *>(db_servers->List[Index]); }

std::string ConsoleNick() { return ConsoleUser ? ConsoleUser->GetNick() : std::string(); }

void ModNotice(const std::string &Text) { SendToMods(MsgError, nmServer, Text, true); }

// Refuses the link login: the peer is told why, the moderators whom and why. A wrong password leaves
// the address off the reconnect list (NoteAddress false): the link guess count judges it, and a peer's
// mistake must not hold back the clients of its address.
void Refuse(const std::string &PeerText, const std::string &ModText, bool NoteAddress = true) {
  LoginError(PeerText, NoteAddress);
  ModNotice(ModText);
}

// The refusal of a link message on a connection that is no link login: before a login there is no
// user for the usual reply form, so the answer goes on the connection itself.
void NotALinkLogin() {
  if (CmdUser || !CmdLocal)
    PermissionDenied("", true);
  else
    CmdLocal->SendCommand(MsgError, GetMsg(PERMISSION));
}

// A client connection that may carry a server's login.
bool LoginConnection(bool Pending) {
  return query == qClient && CmdLocal && CmdLocal != ConsoleUser && !CmdLocal->IsLoggedIn() &&
         (CmdLocal->Options & optBigEndian) != 0 && (!Pending || CmdLocal->SearchCount == PendingLoginMark);
}

std::string PeerAddress() {
  return IpToStr(CmdLocal->GetIP());
}

// The words of the newest login line kept for the peer's address.
int32_t PendingLoginWords(const std::string &Address, TMyStringList &Words) {
  Words.Clear();
  for (int32_t I = PendingEntries ? PendingEntries->Count - 1 : -1; I >= 0; I--)
    if (PendingEntries->Get(I)->Text2 == Address)
      return SplitParams(PendingEntries->Get(I)->Text1, Words);
  return 0;
}

int32_t HubUsers() {
  int64_t Sum = 0;
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++)
    if (At(I)->LoggedIn && !At(I)->Parent)
      Sum += At(I)->Users;
  return static_cast<int32_t>(std::min<int64_t>(Sum, INT32_MAX));
}

bool IsWordOf(const std::string &List, const std::string &Word) {
  TMyStringList Words;
  SplitParams(List, Words);
  for (int32_t I = 0; I < Words.Count; I++)
    if (LowerCase(Words[I]) == LowerCase(Word))
      return true;
  return false;
}

// Our own outgoing link whose login has not ended: the only place where 8001 and 8005 count.
bool OwnLinkLoggingIn() {
  return CmdServer && !CmdServer->Parent && !CmdServer->Incoming && !CmdServer->LoggedIn &&
         CmdServer->State == ssConnected && query == qServer;
}

// The logged-in record Server is a direct link that a login from Address may replace: the login comes
// from the link's peer address (where the record knows one) and the link is dead.
bool DeadLinkOf(const TServer *Server, const std::string &Address) {
  return !Server->Parent && Server->State == ssConnected && (Server->IP.empty() || Server->IP == Address) &&
         OutputStalledMs(Server) >= DeadLinkMs;
}

// The checks of the login Words (of the server Name, whose record is Server, nil when none) against the
// servers and users linked now: a handle, a console nick or the server itself already in the network.
// True when one refused the login.
bool LoginClashes(const TMyStringList &Words, const std::string &Name, const std::string &Address,
                  TServer *Server) {
  const int32_t Handle = StrToIntDef(Words[4], 0);
  if (Handle < 1) {
    Refuse(GetMsg(LINKINVHANDLE), GetMsg5(LINKINVHANDLE2, Name, Address));
    return true;
  }
  TMyStringList List;
  SplitParams(Words[8], List);
  for (int32_t I = 0; I < List.Count; I++) {
    const int32_t H = StrToIntDef(List[I], 0);
    std::string Holder;
    if (H == ServerHandle)
      Holder = OwnServerName;
    for (int32_t J = 0; Holder.empty() && db_servers && J < db_servers->Count; J++)
      if (At(J)->LoggedIn && At(J)->Handle == H)
        Holder = At(J)->Name;
    if (!Holder.empty()) {
      Refuse(GetMsg5(LINKINVHANDLE3, List[I], Holder), GetMsg5(LINKINVHANDLE2, Name, Address));
      return true;
    }
  }
  SplitParams(Words[7], List);
  for (int32_t I = 0; I < List.Count; I++) {
    const TOnlineUser *User = db_online->FindUser(List[I]);
    if (User && User->Level == 5) {
      Refuse(GetMsg1(LINKINVCONSOLE2, User->Nick), GetMsg5(LINKINVCONSOLE3, Name, Address));
      return true;
    }
  }
  if (const TServer *Other = FindServerByHandle(Handle); Other && Other->State != ssIdle) {
    Refuse(GetMsg5(LINKINVHANDLE3, std::to_string(Handle), Other->Name),
           GetMsg5(LINKINVHANDLE2, Name, Address));
    return true;
  }
  if (Server && Server->State != ssIdle) {
    Refuse(GetMsg(LINKLOGGING), GetMsg5(LINKLOGGING2, Name, Address));
    Delink(Server, false, "Handler_ServerLogin");
    return true;
  }
  return false;
}

// The peer has authenticated: the connection becomes the record's link.
void LinkServer(const std::string &Address) {
  if (!LoginConnection(true))
    return;
  TMyStringList Words;
  if (PendingLoginWords(Address, Words) < 9)
    DebugLog("Possible Error in Handler_LinkServer: hlist.count = " + std::to_string(Words.Count));
  if (Words.Count < 1)
    return;
  const std::string Name = LowerCase(Words[0]);
  TServer *Server = FindServer(Name, false);
  if (!Server) {
    Server = new TServer();
    Server->Name = Name;
    db_servers->Add(Server);
  }
  if (Server->State != ssIdle) {
    DisconnectUser(CmdLocal, "", "", "Handler_LinkServer", false, true);
    return;
  }
  // Users of the peer's console nicks give way now that the peer has proved who it is.
  if (Words.Count > 7) {
    TMyStringList Nicks;
    SplitParams(Words[7], Nicks);
    for (int32_t I = 0; I < Nicks.Count; I++)
      if (TOnlineUser *User = db_online->FindUser(Nicks[I]); User && User->Level != 5)
        KickUser(User, "serverlogin", true);
  }
  auto Word = [&](int32_t I) { return I < Words.Count ? Words[I] : std::string(); };
  Server->Port = StrToIntDef(Word(1), 8888);
  Server->Parent = nullptr;
  Server->State = ssConnected;
  Server->Socket = CmdLocal->Socket;
  Server->StateTick = GetTicks();
  if (!Server_ServerSocketsDefault) {
    SockSetRecvBuf(Server->Socket, Server_ServerSocketsRecv);
    SockSetSendBuf(Server->Socket, Server_ServerSocketsSend);
  }
  CmdLocal->Socket = -1;
  DisconnectUser(CmdLocal, "", "", "Handler_LinkServer", true, true);
  // The socket now belongs to the link: it waits in the readiness set as one.
  WatchLink(Server);
  Server->LoggedIn = true;
  Server->Incoming = true;
  Server->Version = Word(2);
  Server->ConsoleNick = Word(5);
  Server->Users = Server->Files = Server->MaxUsers = 0;
  Server->Bytes = 0;
  Server->Handle = StrToIntDef(Word(4), 0);
  Server->Owner = LowerCase(Word(6));
  Server->IP = Address;
  SendServerCommand(Server, MsgServerLoginAck,
                    QuoteIfSpace(ServerVersionText) + " " + std::to_string(ServerHandle) + " " +
                        ConsoleNick() + " " + QuoteIfSpace(Server_RegisteredUser),
                    true);
  CompressQueue(Server);
  FlushLink(Server);
  if (Server->State == ssConnected) {
    Server->LoggedIn = true;
    SendLinkState(Server, true);
  }
}

void Accepted(TServer *Server, const std::string &Name, const std::string &Address) {
  if (Server && Server->LoggedIn) {
    // The linked server itself logs in again. Its link gives way only when it is still dead; a live one
    // stays, and the newcomer hears what any login of a linked server hears.
    if (!DeadLinkOf(Server, Address)) {
      Refuse(GetMsg(LINKLOGGED), GetMsg5(LINKLOGGED2, Name, Address));
      return;
    }
    Delink(Server, true, "Handler_ServerLogin/Ghost");
    // What the dead link held in the network is gone with it: the login is checked against the rest.
    TMyStringList Words;
    if (PendingLoginWords(Address, Words) < 9 || LoginClashes(Words, Name, Address, Server))
      return;
  }
  ModNotice(GetMsg1(LINKSRVLOGGED2, Name));
  if (sync_reply_list)
    sync_reply_list->AddCmd(EvRefreshServers, 0, "", "");
  CmdServer = Server;
  LinkServer(Address);
}

} // namespace

std::string LinkLoginText() {
  return QuoteIfSpace(OwnServerName) + " " + std::to_string(Server_Ports[0]) + " " +
         QuoteIfSpace(ServerVersionText) + " 20 " + std::to_string(ServerHandle) + " " +
         QuoteIfSpace(ConsoleNick()) + " " + QuoteIfSpace(Server_RegisteredUser) + " " +
         QuoteIfSpace(LinkedNicks) + " " + QuoteIfSpace(LinkedHandles);
}

void Handler_ServerLogin() {
  if (!LoginConnection(false)) {
    NotALinkLogin();
    return;
  }
  const std::string Address = PeerAddress();
  TMyStringList Words;
  SplitParams(cmd.cmd, Words);
  const std::string Protocol = Words.Count > 5 ? Words[3] : std::string();
  if (Protocol != "20") {
    const std::string Name = Words.Count > 0 ? LowerCase(Words[0]) : "<unknown>";
    const std::string Version = Words.Count > 2 ? Words[2] : "<unknown>";
    Refuse(GetMsg1(LINKBADVERSION, ServerVersionText), GetMsg5(LINKBADVERSION2, Name, Address, Version));
    return;
  }
  if (Words.Count < 9) {
    DebugLog("Handler_ServerLogin: a login of " + std::to_string(Words.Count) + " words from " + Address);
    return;
  }
  const std::string Name = LowerCase(Words[0]);
  if (Server_LimitServers && direct_links >= Server_MaxServers) {
    Refuse(GetMsg(LINKMAXSERVERS), GetMsg5(LINKMAXSERVERS2, Name, Address, std::to_string(Server_MaxServers)));
    return;
  }
  if (Server_LimitHubUsers && HubUsers() > Server_MaxHubUsers) {
    Refuse(GetMsg(LINKMAXHUBUSERS), GetMsg5(LINKMAXHUBUSERS2, Name, Address, std::to_string(Server_MaxHubUsers)));
    return;
  }
  if (Server_AllowLink == 2) {
    Refuse(GetMsg(LINKNOLINK), GetMsg5(LINKNOLINK2, Name, Address));
    return;
  }
  if (Server_AllowLink == 3 && !IsWordOf(Server_AllowedServers, Name)) {
    Refuse(GetMsg(LINKNOLIST1), GetMsg5(LINKNOLIST3, Name, Address));
    return;
  }
  TServer *Server = FindServer(Name, false);
  if (!Server && Server_AllowLink == 1) {
    Refuse(GetMsg(LINKNOLIST), GetMsg5(LINKNOLIST2, Name, Address));
    return;
  }
  // A linked server: nothing a login does before it has proved who it is may touch the link. A live
  // link, or a login from another address, is refused at once; a dead link is replaced once the login
  // has authenticated, and the checks against the network wait until then.
  if (Server && Server->LoggedIn) {
    if (!DeadLinkOf(Server, Address)) {
      Refuse(GetMsg(LINKLOGGED), GetMsg5(LINKLOGGED2, Name, Address));
      return;
    }
  } else if (LoginClashes(Words, Name, Address, Server)) {
    return;
  }
  const uint32_t Now = GetTicks();
  for (int32_t I = PendingEntries->Count - 1; I >= 0; I--) {
    const TNapCmdEx *Entry = PendingEntries->Get(I);
    if (Entry->Text2 == Address || Now - static_cast<uint32_t>(Entry->Id) > PendingEntryLifetime)
      PendingEntries->Delete(I);
  }
  PendingEntries->AddCmd(static_cast<int32_t>(Now), cmd.cmd, Address);
  CmdLocal->SearchCount = PendingLoginMark;
  if (!Server || Server->Authentication == 0) {
    TMyStringList Addresses;
    ResolveHost(Name, Addresses);
    if (Addresses.IndexOf(Address) < 0) {
      Refuse(GetMsg(LINKINVIP), GetMsg5(LINKINVIP2, Name, Address));
      return;
    }
    CmdLocal->SearchStamp = 0;
    Accepted(Server, Name, Address);
    return;
  }
  static std::mt19937 Random{std::random_device{}()};
  const uint32_t Challenge = std::uniform_int_distribution<uint32_t>(0, 65534)(Random);
  CmdLocal->SearchStamp = Challenge;
  CmdLocal->SendCommand(MsgServerPassChallenge, std::to_string(Challenge));
}

void Handler_ServerCheckPass2() {
  if (!LoginConnection(true)) {
    NotALinkLogin();
    return;
  }
  const std::string Address = PeerAddress();
  TMyStringList Words;
  if (PendingLoginWords(Address, Words) < 6) {
    DebugLog("Possible Error in Handler_ServerCheckPass2: hlist.count = " + std::to_string(Words.Count));
    return;
  }
  TServer *Server = FindServer(LowerCase(Words[0]), false);
  if (!Server)
    return;
  // An address that guessed too often hears what a wrong password hears, even for the right one; the
  // moderators hear of it once a minute, not at every try. Only link passwords count here: a client's
  // wrong passwords from the same address never keep its server from linking.
  const uint32_t PeerIP = CmdLocal->GetIP();
  bool Report = false;
  if (LinkGuessRefused(PeerIP, CurrentTick, &Report)) {
    if (Report)
      Refuse(GetMsg(LINKINVPASS), GetMsg1(LINKINVPASS2, Server->Name), false);
    else
      LoginError(GetMsg(LINKINVPASS), false);
    return;
  }
  if (cmd.cmd != StrMD5(std::to_string(CmdLocal->SearchStamp) + Server->RemotePassword)) {
    LinkGuessFailed(PeerIP, CurrentTick);
    Refuse(GetMsg(LINKINVPASS), GetMsg1(LINKINVPASS2, Server->Name), false);
    return;
  }
  Accepted(Server, Server->Name, Address);
}

void Handler_ServerPassChallenge() {
  if (!OwnLinkLoggingIn())
    return;
  SendServerCommand(CmdServer, MsgServerCheckPass2, StrMD5(cmd.cmd + CmdServer->MyPassword), true);
}

void Handler_ServerLoginAck() {
  if (!OwnLinkLoggingIn())
    return;
  TMyStringList Words;
  if (SplitParams(cmd.cmd, Words) < 4)
    return;
  TServer *Link = CmdServer;
  Link->LoggedIn = true;
  Link->Version = Words[0];
  Link->Handle = StrToIntDef(Words[1], 0);
  Link->ConsoleNick = Words[2];
  Link->Owner = LowerCase(Words[3]);
  if (TOnlineUser *User = db_online->FindUser(Link->ConsoleNick)) {
    if (User->Level == 5) {
      Delink(Link, false, "Handler_ServerLoginAck");
      ModNotice(GetMsg5(LINKINVCONSOLE, Link->Name, User->Nick));
      return;
    }
    KickUser(User, "serverloginack", false);
  }
  ModNotice(GetMsg1(LINKCONNECTED, Link->Name));
  SendLinkState(Link, false);
  ModNotice(GetMsg1(LINKSRVLOGGED, Link->Name));
  if (sync_reply_list)
    sync_reply_list->AddCmd(EvRefreshServers, 0, "", "");
}

void Handler_ServerLoginError() {
  if (!CmdServer)
    return;
  ModNotice(GetMsg5(LINKLOGINERR, CmdServer->Name, cmd.cmd));
  Delink(CmdServer, false, "Handler_ServerLoginError");
}

void Handler_ServerShutDown() {
  if (!CmdServer || !CmdServer->LoggedIn)
    return;
  ModNotice(GetMsg5(DELINKREQ, CmdServer->Name, cmd.cmd.empty() ? CmdServer->ConsoleNick : cmd.cmd));
  Delink(CmdServer, false, "Handler_ServerShutDown");
}

void Handler_RelayModMessage() {
  TMyStringList Words;
  if (SplitParams(cmd.cmd, Words) < 3)
    return;
  const int32_t MsgType = StrToIntDef(Words[0], 0);
  const int32_t Mode = StrToIntDef(Words[1], -1);
  if (MsgType < 1 || Mode == -1)
    return;
  SendToMods(MsgType, static_cast<uint8_t>(Mode), GetParamTail(cmd.cmd, 2), true);
}
