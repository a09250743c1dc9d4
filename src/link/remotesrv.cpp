// The link side of remote administration: the requests of operators of other servers (8033 to 8044)
// and the delivery of their answers (8034).

#include "link/remoteadmin.h"

#include "base/class_doublecmdlist.h"
#include "base/classes2.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "link/dispatch.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "protocol/servercmds.h"
#include "protocol/servervars.h"
#include "protocol/session.h"
#include "state/users.h"
#include "transport/servers.h"

#include <stdexcept>

namespace {

TServer *At(int32_t Index) { return static_cast<TServer *>(db_servers->List[Index]); }

// The operator a request names: online and logged in behind the link it arrived on. A peer can never
// act in the name of this server's own users or of its console.
TOnlineUser *Requester(const std::string &Nick) {
  TOnlineUser *User = db_online ? db_online->FindUser(Nick) : nullptr;
  if (!User || !User->Server || !CmdServer || FindRootServer(User->Server) != FindRootServer(CmdServer))
    return nullptr;
  return User;
}

// Splits the request; its first word names the requester. Nil when the word count is not within
// Min..Max or the requester is not one.
TOnlineUser *Request(int32_t Min, int32_t Max) {
  const int32_t N = SplitParams(cmd.cmd, CmdParams);
  if (N < Min || N > Max)
    return nullptr;
  return Requester(CmdParams[0]);
}

// One answer line to the requester's server, with his nick and the route in front.
void Answer(const TOnlineUser *User, const std::string &Route, const std::string &Line) {
  if (User->Server)
    SendServerCommand(User->Server, MsgSrvTextToUser, User->Nick + " " + Route + " " + Line, true);
}

void AnswerOwnLine(const std::string &Line) {
  if (TOnlineUser *User = Request(2, INT32_MAX))
    Answer(User, CmdParams[1], Line);
}

std::string AutolinkLine(const TServer *S) {
  return OwnServerName + " " + S->Name + " = " + std::to_string(S->RelinkTime / 60000);
}

} // namespace

void Handler_SrvVarRequest() {
  if (SplitParams(cmd.cmd, CmdParams) < 3)
    return;
  const std::string Selector = CmdParams[0];
  TOnlineUser *User = Requester(CmdParams[1]);
  if (!User)
    return;
  if (Selector.empty() || Selector.size() > 9 || !IsNumeric(Selector))
    throw std::invalid_argument("'" + Selector + "' is not a valid integer value");
  RemoteVariableCommand(User, GetParamTail(cmd.cmd, 2), StrToIntDef(Selector, 0));
}

void Handler_SrvTextToUser() {
  if (SplitParams(cmd.cmd, CmdParams) < 2)
    return;
  TOnlineUser *User = db_online ? db_online->FindUser(CmdParams[0]) : nullptr;
  if (!User)
    return;
  const std::string Text(TextAfterWords(cmd.cmd, 2));
  if (CmdParams[1] == "1")
    SendToUser(User, MsgError, Text);
  else
    SendToUser(User, MsgChannelMessage, CmdParams[1] + " " + Text);
}

void Handler_SrvShutdown() {
  TOnlineUser *User = Request(2, 2);
  if (!User)
    return;
  if (!Server_RemoteShutDownOK) {
    SendToUser(User, MsgError, GetMsg(DISABLED));
    return;
  }
  if (CmdParams[1] != Server_RemoteAdminPass) {
    SendToUser(User, MsgError, GetMsg(LINKINVPASS));
    return;
  }
  ShutdownFor(User->Nick, true);
}

void Handler_SrvRestart() {
  TOnlineUser *User = Request(1, 1);
  // The restart command asks level 4 of its sender; his own server checked it, and so does this one.
  if (!User || User->Level < 4)
    return;
  const std::string Text = "Restarting server " + OwnServerName;
  SendToMods(MsgWallop, nmWallop, User->Nick + " " + Text, true);
  RelayToServers(MsgWallop, User->Nick, Text, nullptr);
  RequestRestart(User->Nick);
}

void Handler_SrvConnect() {
  TOnlineUser *User = Request(3, 3);
  if (!User)
    return;
  const std::string Drop = CmdParams[1], Link = CmdParams[2];
  if (!FindServer(Link, true)) {
    SendToUser(User, MsgError, GetMsg1(ISUNKNOWN, Link));
    return;
  }
  TServer *Dropped = FindServer(Drop, true);
  if (!Dropped || Dropped->State != ssConnected) {
    SendToUser(User, MsgError, GetMsg1(SERVERNOTONLINE, Drop));
    return;
  }
  // Run later by the console, naming the remote operator as the requester.
  if (cmd_list) {
    cmd_list->AddCmd(MsgServerDisconnect, 0, Drop + " " + User->Nick, "");
    cmd_list->AddCmd(MsgConnectServer, 0, Link + " " + User->Nick, "");
  }
}

void Handler_SrvRemoveServer() {
  TOnlineUser *User = Request(2, 2);
  if (!User || !FindServer(CmdParams[1], true))
    return;
  if (cmd_list)
    cmd_list->AddCmd(MsgRemoveServer, 0, CmdParams[1] + " " + User->Nick, "");
}

void Handler_SrvAutolink() {
  TOnlineUser *User = Request(2, INT32_MAX);
  if (!User)
    return;
  const std::string Route = CmdParams[1];
  if (CmdParams.Count == 2) {
    for (int32_t I = 0; db_servers && I < db_servers->Count; I++)
      Answer(User, Route, AutolinkLine(At(I)));
    return;
  }
  TServer *Server = FindServer(CmdParams[2], true);
  if (!Server)
    return;
  if (CmdParams.Count == 3) {
    Answer(User, Route, AutolinkLine(Server));
    return;
  }
  if (User->Level < 4) {
    Answer(User, Route, OwnServerName + " " + GetMsg(PERMISSION));
    return;
  }
  if (!AutolinkValue(Server, CmdParams[3])) {
    Answer(User, Route, OwnServerName + " " + GetMsg(BADVAR));
    return;
  }
  SendToMods(MsgError, nmVar, GetMsg5(CHANGEAUTOLINK, User->Nick, OwnServerName, CmdParams[2], CmdParams[3]),
             true);
  Answer(User, Route, "Server " + GetMsg5(CHANGEAUTOLINK, "", OwnServerName, CmdParams[2], CmdParams[3]));
}

void Handler_SrvUptime() { AnswerOwnLine(OwnServerName + " Uptime: " + FormatUptime()); }

void Handler_SrvCounts() { AnswerOwnLine(OwnServerName + FormatCounts()); }

void Handler_SrvList() {
  TOnlineUser *User = Request(2, INT32_MAX);
  if (!User)
    return;
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++)
    if (At(I)->LoggedIn && !At(I)->Parent)
      Answer(User, CmdParams[1],
             OwnServerName + " " + At(I)->Name + "      \t" +
                 GetMsg1(SLIST_LAGSEC, std::to_string(QueueAge(At(I)))));
  Answer(User, CmdParams[1], OwnServerName + " .");
}

void Handler_SrvStats() {
  TOnlineUser *User = Request(2, INT32_MAX);
  if (!User)
    return;
  const std::string Route = CmdParams[1];
  for (const std::string &Line : StatsLines())
    Answer(User, Route, OwnServerName + " " + Line);
}
