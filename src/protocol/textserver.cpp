// ">server <sub-command> [<args>...]": server linking and network housekeeping for moderators and up.
// Most sub-commands pick a link-administration message; a few answer from the server list.

#include "base/class_doublecmdlist.h"
#include "base/classes2.h"
#include "base/msgids.h"
#include "base/quendmasks.h"
#include "base/quendstrings.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/loadconfig.h"
#include "config/settings.h"
#include "config/textids.h"
#include "loop/localusers.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "protocol/servercmds.h"
#include "protocol/session.h"
#include "protocol/textcmds.h"
#include "state/users.h"
#include "transport/servers.h"

namespace {

// The window's item that saves every list file.
constexpr int32_t QueueSaveAll = 20001;

// One row maps a sub-command to a message id. Cmd_Server uses it to run the command and
// ServerMessageId to name it, both taking the first row that matches.
struct TServerMsg {
  const char *Words; // the keyword and its aliases, separated by "|"
  int32_t Id;
  const char *Syntax; // when set, at least one word must follow
};

// Cmd_Server asks ServerSpecial first, so a word handled there would never reach a row here. Rows
// with a null Syntax are passed on even without arguments, which leaves cmd.cmd empty for the
// message's handler to judge.
constexpr TServerMsg ServerMsgs[] = {
    {"alias", MsgListServerAliases, nullptr},
    {"lag", MsgRemoteList, nullptr},
    {"allowed", MsgRestrictedList, nullptr},
    {"autolink", MsgServerAutolink, nullptr},
    {"remote_autolink|ral", MsgRemoteAutolink, nullptr},
    {"connect|link", MsgConnectServer, "Proper syntax: >server connect <server>[:<port>]"},
    {"remove|kill", MsgRemoveServer, "Proper syntax: >server remove <server>"},
    {"removeonall", MsgRemoveServerAll, "Proper syntax: >server removeonall <server>"},
    {"setpasswords", MsgResetPasswords, nullptr},
    {"restart", MsgRestartServer2, nullptr},
    {"switch", MsgRemoteConnect, nullptr},
    {"shutdown", MsgShutdownServer, nullptr},
    {"port", MsgServerPort, nullptr},
    {"edit", MsgServerSettings, nullptr},
    {"disconnect|delink", MsgServerDisconnect, "Proper syntax: >server disconnect <server>"},
    {"links", MsgLinkList, nullptr},
    {"listcounts|lc", MsgServerCounts, nullptr},
    {"console", MsgListServerConsoles, nullptr},
    {"uptime", MsgServerUptime, nullptr},
    {"stats", MsgNetworkStats, nullptr},
};

TServer *ServerAt(int32_t I) { return static_cast<TServer *>(db_servers->List[I]); }
int32_t ServerCount() { return db_servers ? db_servers->Count : 0; }

void VersionListing() {
  // With no servers counted the answer is the bare version text, without a name column or the
  // closing "." line.
  if (num_servers == 0)
    return TextReply(ServerVersionText);
  TextReply(OwnServerName + "      \t" + ServerVersionText);
  for (int32_t I = 0; I < ServerCount(); I++)
    if (ServerAt(I)->LoggedIn)
      TextReply(ServerAt(I)->Name + "      \t" + ServerAt(I)->Version);
  TextReply(".");
}

// Lists every entry, linked or not. The level check is done by ServerSpecial before the call.
void ServerList() {
  for (int32_t I = 0; I < ServerCount(); I++) {
    const TServer *S = ServerAt(I);
    TextReply(S->Name + ":" + std::to_string(S->Port) + "           \t" +
              GetGuiText(S->Authentication == 0 ? SRV_RESOLVE : SRV_PASSWORD) + "       \t" + S->Alias);
  }
}

// The own line is taken from Server_NoStatsAlias, the others from each entry's TrueStats, whether
// or not that server is logged in.
void TrueStats() {
  TextReply(std::string(Server_NoStatsAlias ? "yes" : "no") + "    " + OwnServerName);
  for (int32_t I = 0; I < ServerCount(); I++)
    TextReply(std::string(ServerAt(I)->TrueStats ? "yes" : "no") + "    " + ServerAt(I)->Name);
}

// The ping text a console user's pong is matched with.
std::string PingText() {
  // Nick Ann in channel #x at tick 5000 gives "Ann pingall #x 5000". PingByMask sends this text
  // too, so the word "pingall" also goes out for a plain ">server ping".
  return CmdUser->Nick + " pingall " + CmdChannel + " " + std::to_string(GetTicks());
}

void PingConsole(const std::string &T1) {
  // ConsoleUser can be null, so it is tested before use.
  if (ConsoleUser)
    ConsoleUser->SendCommand(MsgPing, T1);
  TextReply("Sending ping to " + OwnServerName);
}

void PingAll() {
  PingConsole(PingText());
  // The linked servers get a different layout from PingText, with the handle and tick in front:
  // handle 7, tick 5000, Ann and #x give "7 5000 pingall Ann #x". It is built once, so each server
  // receives the same tick.
  const std::string T2 = std::to_string(ServerHandle) + " " + std::to_string(GetTicks()) + " pingall " +
                         CmdUser->Nick + " " + CmdChannel;
  for (int32_t I = 0; I < ServerCount(); I++) {
    TServer *S = ServerAt(I);
    if (!S->LoggedIn)
      continue;
    SendServerCommand(S, MsgPingAll, T2, true);
    TextReply("Sending ping to " + S->Name);
  }
}

// Pings the console users of the servers whose name or alias fits a mask, whereas PingAll sends a
// server message over each link. Masks are handled one after another without removing duplicates:
// a server named hubnet is pinged twice for "hub* *net".
void PingByMask(const std::string &Text) {
  TMyStringList Masks;
  SplitParams(LowerCase(Text), Masks);
  // Taken once before the loops, so all pings of one command carry the same tick.
  const std::string T1 = PingText();
  for (int32_t M = 0; M < Masks.Count; M++) {
    const std::string &Mask = Masks[M];
    if (SafeMaskMatch(OwnServerName, Mask) || SafeMaskMatch(Server_Alias, Mask))
      PingConsole(T1);
    for (int32_t I = 0; I < ServerCount(); I++) {
      TServer *S = ServerAt(I);
      if (!S->LoggedIn || !(SafeMaskMatch(S->Name, Mask) || SafeMaskMatch(S->Alias, Mask)))
        continue;
      // A server whose console nick is not online is passed over without a reply line.
      if (TOnlineUser *Console = db_online->FindUser(S->ConsoleNick)) {
        SendToUser(Console, MsgPing, T1);
        TextReply("Sending ping to " + S->Name);
      }
    }
  }
}

void ServerIP(const std::string &Text) {
  TMyStringList Words;
  // SplitParams returns the word count; this test must come before Words[0] is read. Further words
  // are ignored.
  if (SplitParams(LowerCase(Text), Words) == 0)
    return TextReply(GetMsg(WRONGARGS));
  const TServer *S = FindServer(Words[0], true);
  if (!S)
    TextReply(GetMsg1(ISUNKNOWN, Words[0]));
  else if (S->State != ssConnected)
    TextReply(GetMsg1(SERVERNOTONLINE, Words[0]));
  else
    TextReply(S->IP);
}

void Reconnectors() {
  TextReply("db_reconnect:");
  // A null db_reconnect gives an empty listing, still framed by the heading and the closing ".".
  for (int32_t I = 0; db_reconnect && I < db_reconnect->Count; I++)
    TextReply("  " + (*db_reconnect)[I]);
  TextReply(".");
}

// The configuration is saved directly, but the list files are only queued as an item, so they may
// still be unsaved when this returns.
void SaveEverything() {
  Saveconfig();
  if (sync_reply_list)
    sync_reply_list->AddCmd(QueueSaveAll, 0, "", "");
}

// These rights decide only which help lines are shown. What a sender may run is checked elsewhere,
// so changing a right here grants or removes nothing.
enum THelpRight : uint8_t { sAlways, sAdmin, sElite, sSave, sConsole };
struct TServerHelp {
  THelpRight Right;
  const char *Text;
};
// Printed in this order and tied to no other table: a new sub-command needs its own row here
// besides its entry in ServerMsgs or ServerSpecial.
constexpr TServerHelp ServerHelp[] = {
    {sAdmin, ">server allowed \t\t\t- show list of servers remote admin+ can link to"},
    {sElite, ">server autolink <server> [value] \t- show/set autolink time (0 = disabled)"},
    {sAdmin, ">server connect <server>[:<port>] \t- link server"},
    {sAlways, ">server console \t\t\t- get console user's name"},
    {sAdmin, ">server disconnect <server> \t\t- disconnect server"},
    {sElite, ">server edit <password> <server> <mypass> <remotepass> <authentication> <compression> - change "
             "settings on this server for <server>"},
    {sAlways, ">server lag \t\t\t- show lag for linked servers"},
    {sAlways, ">server links \t\t\t- list linked servers"},
    {sElite, ">server list \t\t\t- display server list"},
    {sElite, ">server listcounts [<server>]\t\t- show number of items in server lists"},
    {sAlways, ">server openslots \t\t\t- shows number of available link slots (max_servers - direct_links)"},
    {sAlways, ">server ping <server> [<server2> ...] \t- ping server(s)"},
    {sAlways, ">server pingall \t\t\t- ping all linked servers"},
    {sAdmin, ">server port [server] [port] \t\t- view or set port for server in servers file"},
    {sElite, ">server reboot <password> \t\t- reboot server PC"},
    {sAdmin, ">server remote_autolink (ral) <server1> [server2] [value]\t- show/set autolink time on server1 (0 = "
             "disabled)"},
    {sElite, ">server remove <server> \t\t- remove server from list"},
    {sElite, ">server removeonall <server> \t\t- remove server from all linked servers lists"},
    {sElite, ">server restart [server]\t\t- restart server"},
    {sAdmin, ">server rip \t\t\t- get directly linked server IP"},
    {sSave, ">server save \t\t\t- saves databases to disk"},
    {sConsole, ">server setpasswords <whatever> \t- set value for \"my password\" to <whatever> for all servers in "
               "list"},
    {sElite, ">server shutdown <password> \t\t- shutdown server"},
    {sAlways, ">server stats \t\t\t- show server statistics"},
    {sAdmin, ">server switch <server a> <server b> <server c> - delinks a from b, then links a to c"},
    {sAdmin, ">server uptime [<server>]\t\t - displays upime for all linked servers, or <server> stats if "
             "specified"},
    {sAlways, ">server version \t\t\t- get server version"},
};

// The registered user may save below level 5, but Cmd_Server has already turned away anyone under
// level 2.
bool MaySave() { return CmdUser->Level == 5 || CmdUser->Nick == Server_RegisteredUser; }

void ServerHelpListing() {
  const uint8_t Level = CmdUser->Level;
  if (!IsConsoleSender())
    TextReply(HelpTitle);
  TextReply("List of available sub-commands:");
  for (const TServerHelp &H : ServerHelp) {
    // Levels add up: level 4 sees the sAdmin and sElite rows, level 2 just the sAlways ones. The
    // save and console rows depend on who the sender is, not on his level.
    const bool Show = H.Right == sAlways || (H.Right == sAdmin && Level >= 3) || (H.Right == sElite && Level >= 4) ||
                      (H.Right == sSave && (IsConsoleSender() || CmdUser->Nick == Server_RegisteredUser)) ||
                      (H.Right == sConsole && IsConsoleSender());
    if (Show)
      TextReply(H.Text);
  }
  TextReply(".");
}

// The sub-commands that answer directly; True when Sub was one of them.
bool ServerSpecial(const std::string &Sub, int32_t Args, const std::string &Tail) {
  if (Sub == "version") {
    VersionListing();
  } else if (Sub == "list") {
    if (HasLevel(4))
      ServerList();
  } else if (Sub == "reboot") {
    // Setting cmd.id hands the command to the caller for re-dispatch instead of answering here.
    if (Args >= 1)
      cmd.id = MsgDisabled;
  } else if (Sub == "reconnectors") {
    Reconnectors();
  } else if (Sub == "ts") {
    if (HasLevel(3))
      TrueStats();
  } else if (Sub == "pingall") {
    PingAll();
  } else if (Sub == "ping") {
    if (Args < 1)
      TextReply("Proper syntax: >server ping <server> [<server2> ...]");
    else
      PingByMask(Tail);
  } else if (Sub == "save") {
    if (MaySave())
      SaveEverything();
    else
      PermissionDenied("", false);
  } else if (Sub == "openslots" || Sub == "slots") {
    // The max keeps the figure from going negative: 10 allowed and 12 direct links show 0, not -2.
    if (HasLevel(3))
      TextReply("Open slots = " + std::to_string(std::max(Server_MaxServers - direct_links, 0)) +
                "    max_servers_enabled " + (Server_LimitServers ? "yes" : "no"));
  } else if (Sub == "help") {
    ServerHelpListing();
  } else if (Sub == "rip") {
    if (HasLevel(3))
      ServerIP(Tail);
  } else {
    // Nothing has been answered and cmd.id is untouched, so Cmd_Server goes on to the table.
    return false;
  }
  // Also reached when the level check refused the sender. He has had his answer by then, and
  // returning false would add an "Unknown command" line.
  return true;
}

} // namespace

// Only looks the word up, with no level check and no reply. "reboot" is tested by hand because it
// has no row in ServerMsgs; words answered directly, such as "version", give 0. The comparison
// with "reboot" is exact, so Sub should arrive in lower case.
int32_t ServerMessageId(const std::string &Sub) {
  if (Sub == "reboot")
    return MsgDisabled;
  for (const TServerMsg &E : ServerMsgs)
    if (NamedBy(E.Words, Sub))
      return E.Id;
  return 0;
}

void Cmd_Server(const std::string &Text) {
  if (!HasLevel(2))
    return;
  TMyStringList Words;
  const int32_t Count = SplitParams(Text, Words);
  // "Connect hub:8888" gives Sub "connect", Args 1 and cmd.cmd "hub:8888". An empty text becomes
  // "help" with Args 0, since the max stops it at -1.
  const std::string Sub = Count == 0 ? std::string("help") : LowerCase(Words[0]);
  const int32_t Args = std::max(Count - 1, 0);
  // Must be set before ServerSpecial runs, which may pick a message itself, and it becomes the
  // text of the re-dispatched message. Only Sub is lower-cased, so passwords and names keep their
  // case.
  cmd.cmd = GetParamTail(Text, 1);
  if (ServerSpecial(Sub, Args, cmd.cmd))
    return;
  for (const TServerMsg &E : ServerMsgs) {
    if (!NamedBy(E.Words, Sub))
      continue;
    // With its words missing, the sender gets the syntax line and cmd.id is not set, so no message
    // is run.
    if (E.Syntax && Args < 1)
      TextReply(E.Syntax);
    else
      cmd.id = E.Id;
    return;
  }
  TextReply("Unknown command \"" + Sub + "\". Type \">server help\" for list of commands");
}
