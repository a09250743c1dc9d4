/*
 * Carries out operators' commands on server links (connect, disconnect, kill, remove, edit the
 * list of permitted hosts) and picks servers to link automatically. Manual and automatic linking
 * meet in Handler_ConnectServer, which announces the attempt and starts it. The entries in
 * db_servers are the shared state: linking and removal require ssIdle, while dropping a link
 * requires ssConnected and no Parent. StateTick, set at each attempt, paces the automatic ones.
 */
#include "link/linkadmin.h"

#include "base/classes2.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "link/dispatch.h"
#include "link/linkio.h"
#include "loop/localusers.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "protocol/session.h"
#include "state/users.h"
#include "transport/linkwire.h"
#include "transport/servers.h"

namespace {

TServer *At(int32_t Index) { return static_cast<TServer *>(db_servers->List[Index]); }

} // namespace

void Handler_ConnectServer(TServer *Server, bool Auto) {
  std::string Host, Requester;
  if (!Auto) {
    TMyStringList Words;
    if (!CmdUser || query == qRelayed || !CmdLocal)
      return;
    if (!CheckLevel("", 3) || SplitParams(cmd.cmd, Words) < 1)
      return;
    Host = LowerCase(Words[0]);
    std::string Port = "8888";
    // "hub:7777" gives host "hub" and port "7777"; five characters are enough for the highest
    // port, 65535. The port must be cut off before the lookup, which goes by the host alone. It is
    // used only for a new entry, so a known server keeps its own port.
    if (const size_t Colon = Host.find(':'); Colon != std::string::npos) {
      Port = Host.substr(Colon + 1, 5);
      Host.erase(Colon);
    }
    Requester = Words.Count > 1 ? Words[1] : CmdUser->Nick;
    Server = FindServer(Host, true);
    const bool Privileged =
        CmdLocal == ConsoleUser || LowerCase(CmdUser->Nick) == LowerCase(Server_RegisteredUser);
    // A known server with a relink interval is exempt from the list. The null test must precede
    // the read of RelinkTime.
    if (!Privileged && Server_RestrictOutgoingConnections && (!Server || Server->RelinkTime == 0)) {
      TMyStringList Allowed;
      SplitParams(Server_RestrictedList, Allowed);
      if (Allowed.IndexOf(Host) < 0) {
        Reply(GetMsg1(OUTGOINGRESTRICTED, Host), true);
        return;
      }
    }
    if (!Server) {
      Server = new TServer();
      Server->Name = Host;
      Server->Port = StrToIntDef(Port, 8888);
      // From here the list holds the entry; Handler_RemoveServer is where it is taken out and
      // deleted.
      db_servers->Add(Server);
    }
  }
  if (!Server)
    return;
  if (Server->State != ssIdle) {
    if (!Auto)
      Reply(GetMsg1(LINKED, Server->Name), true);
    return;
  }
  SendToMods(MsgError, nmServer, Auto ? GetMsg1(LINKREQ2, Server->Name) : GetMsg5(LINKREQ, Requester, Host),
             true);
  // Set before the attempt starts, since AutoLink measures both its pause and the relink interval
  // from this tick.
  Server->StateTick = GetTicks();
  LinkPending = true;
  StartLink(Server);
}

void AutoLink() {
  if (!Server_AutoLinkEnabled || (Server_LinkOnly1 && num_servers != 0) || !db_servers)
    return;
  // One running job, or one server whose StateTick is less than 30000 ms old, holds back the whole
  // pass. A RelinkTime of 10000 therefore still waits at least 30000 ms.
  for (int32_t I = 0; I < db_servers->Count; I++)
    if (At(I)->Job || CurrentTick - At(I)->StateTick < 30000)
      return;
  for (int32_t I = 0; I < db_servers->Count; I++) {
    TServer *S = At(I);
    if (S->State == ssIdle && S->RelinkTime > 0 && CurrentTick - S->StateTick > S->RelinkTime) {
      Handler_ConnectServer(S, true);
      // One attempt per call: the fresh StateTick makes later calls wait, and earlier entries in
      // the list go first.
      return;
    }
  }
}

namespace {

// A connected direct link named by Name (name, alias or "#" handle); replies and nil otherwise.
TServer *DirectLinkNamed(const std::string &Name, int32_t NotDirect) {
  TServer *Server = FindServer(Name, true);
  if (!Server) {
    Reply(GetMsg(NOSUCHSERVER), true);
    return nullptr;
  }
  // A server with a Parent is reached through another link, so there is no direct link to drop.
  if (Server->State != ssConnected || Server->Parent) {
    Reply(GetMsg1(NotDirect, Server->Name), true);
    return nullptr;
  }
  return Server;
}

} // namespace

void Handler_ServerDisconnect() {
  if (!CheckLevel("", 3) || !CheckArgs(1, false))
    return;
  const std::string Requester = CmdParams.Count > 1 ? CmdParams[1] : CmdUser->Nick;
  TServer *Link = DirectLinkNamed(CmdParams[0], CANTDELINK);
  if (!Link)
    return;
  // A lagging link could not carry the request in time; the peer notices the closed socket instead.
  if (!IsLinkLagging(Link)) {
    // The request must be queued, compressed and flushed in this order before Delink tears the
    // link down.
    RelayToServer(Link, MsgServerShutDown, "", Requester);
    CompressQueue(Link);
    FlushLink(Link);
  }
  // Copied beforehand because the notice needs the name after the teardown.
  const std::string Name = Link->Name;
  Delink(Link, false, "Handler_ServerDisconnect");
  SendToMods(MsgError, nmServer, GetMsg5(DELINKREQ, Name, Requester), false);
}

void Handler_KillServer() {
  if (!CheckLevel("", 4))
    return;
  TServer *Link = DirectLinkNamed(cmd.cmd, CANTKILL);
  if (!Link)
    return;
  const std::string Name = Link->Name;
  Delink(Link, false, "Handler_KillServer");
  SendToMods(MsgError, nmServer, GetMsg5(KILLSERVER, CmdUser->Nick, Name), true);
}

void Handler_RemoveServer() {
  if (!HasUser() || !CheckArgs(1, false))
    return;
  // Only the console's queued removal (made for an operator of another server) names the user it
  // acts for; anyone else acts with his own level.
  TOnlineUser *Sender = CmdUser;
  if (CmdParams.Count > 1 && CmdLocal && CmdLocal == ConsoleUser) {
    Sender = db_online->FindUser(CmdParams[1]);
    if (!Sender)
      return;
  }
  if (Sender->Level < 4) {
    PermissionDenied("", true);
    return;
  }
  TServer *Server = FindServer(CmdParams[0], true);
  if (!Server) {
    Reply(GetMsg(NOSUCHSERVER), true);
    return;
  }
  if (Server->State != ssIdle) {
    Reply(GetMsg1(CANTREMOVE, Server->Name), true);
    return;
  }
  // The notice reads Server->Name, so it comes before the delete. The entry then leaves db_servers
  // before it is freed, so that the list never holds a dangling pointer.
  SendToMods(MsgError, nmServer, GetMsg5(REMOVESERVER, Sender->Nick, Server->Name), true);
  db_servers->Delete(db_servers->IndexOf(Server));
  delete Server;
}

void Handler_RestrictedList() {
  if (!CheckLevel("", 3))
    return;
  TMyStringList Entries;
  SplitParams(Server_RestrictedList, Entries);
  // No words means a request to show the list. A client gets an empty message as the end mark,
  // other callers a count or ".".
  if (SplitParams(cmd.cmd, CmdParams) == 0) {
    for (int32_t I = 0; I < Entries.Count; I++)
      Reply(Entries[I], false);
    if (query == qClient)
      SendToUser(CmdUser, MsgRestrictedList, "");
    else
      Reply(Entries.Count == 0 ? "." : GetMsg1(ITEMSLISTED, std::to_string(Entries.Count)), false);
    return;
  }
  if (!Server_RemoteAllowedOK || CmdUser->Level < 4) {
    PermissionDenied("", true);
    return;
  }
  if (CmdParams[0] != Server_RemoteAdminPass) {
    Reply(GetMsg(LINKINVPASS), true);
    return;
  }
  if (CmdParams.Count < 3) {
    Reply(GetMsg(WRONGARGS), true);
    return;
  }
  const std::string Sub = LowerCase(CmdParams[1]);
  if (Sub == "add") {
    Server_RestrictedList += " " + CmdParams[2];
    return;
  }
  if (Sub == "del" || Sub == "delete") {
    const std::string Name = LowerCase(Trim(CmdParams[2]));
    for (int32_t I = 0; I < Entries.Count; I++)
      if (LowerCase(Entries[I]) == Name) {
        Entries.Delete(I);
        std::string List;
        // Rebuilds the text from what is left: removing "b" from "a b c" gives "a c ". Only the
        // first match is removed.
        for (int32_t J = 0; J < Entries.Count; J++)
          List += Entries[J] + " ";
        Server_RestrictedList = List;
        return;
      }
  }
  // Reached by an unknown subcommand and also by a deletion whose name is not in the list.
  Reply(GetMsg(BADVAR), true);
}
