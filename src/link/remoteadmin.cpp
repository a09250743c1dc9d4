/*
 * Carries out administrators' commands that read or change server records, and passes on those
 * meant for another server. A handler first checks the user's level and the words, then either
 * acts here and answers with Reply, or sends a request that starts with the asking nick and
 * usually the route for the answer. The handlers share cmd, CmdParams and CmdUser, so a step that
 * rewrites cmd or splits a new text changes what later steps see. Changes to a record are
 * announced to the moderators through Notice.
 */
#include "link/remoteadmin.h"

#include "base/class_doublecmdlist.h"
#include "base/classes2.h"
#include "base/counts.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/servervars.h"
#include "config/settings.h"
#include "config/textids.h"
#include "link/linkadmin.h"
#include "loop/thread.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "protocol/session.h"
#include "state/users.h"
#include "transport/servers.h"

namespace {

// Queue item of the window: shut the server down.
constexpr int32_t QueueShutdown = 5;

TServer *At(int32_t Index) { return static_cast<TServer *>(db_servers->List[Index]); }

// The word every request to another server carries after the nick and every answer echoes: "1" for
// a client's message (the answer is a notice), else the channel the command was typed in.
std::string Route() { return query == qClient || CmdChannel.empty() ? "1" : CmdChannel; }

// The connected server (direct or behind a link) named by Name; "server ... is not online" otherwise.
TServer *ConnectedServer(const std::string &Name) {
  // A record can exist without a connection, so finding the name is not enough; a caller that gets
  // a pointer can send at once.
  TServer *Server = FindServer(Name, true);
  if (!Server || Server->State != ssConnected) {
    Reply(GetMsg1(SERVERNOTONLINE, Name), true);
    return nullptr;
  }
  return Server;
}

// Every word of CmdParams from First on, each followed by a blank.
std::string WordsFrom(int32_t First) {
  std::string Text;
  for (int32_t I = First; I < CmdParams.Count; I++)
    Text += CmdParams[I] + " ";
  return Text;
}

void Notice(const std::string &What, const std::string &Value) {
  SendToMods(MsgError, nmVar, GetMsg5(CHANGEVAR, CmdUser->Nick, What, Value), true);
}

// The line of this server for 8136 and 8147 at once, then the same question to every other server.
void AskEveryServer(int32_t LinkMsg, const std::string &Line) {
  // The answer takes the same way as the question: a notice for a client's message, else a channel
  // message, whose text must begin with the channel.
  SendToUser(CmdUser, query == qClient ? MsgError : MsgChannelMessage,
             query == qClient ? Line : CmdChannel + " " + Line);
  RelayToServers(LinkMsg, CmdUser->Nick, Route(), nullptr);
}

// The selector leads the request and the server's name is left out. With selector 2, nick Ann and
// the client text "hub1 maxusers", hub1 receives "2 Ann 1 maxusers " with a closing blank.
void QueryServerVar(int32_t Selector) {
  if (!CheckLevel("", 3) || !CheckArgs(1, false))
    return;
  if (TServer *Server = ConnectedServer(CmdParams[0]))
    SendServerCommand(Server, MsgSrvVarRequest,
                      std::to_string(Selector) + " " + CmdUser->Nick + " " + Route() + " " + WordsFrom(1),
                      true);
}

// The figures of one server (8136, 8147, 8146, 8138): asked of the server the text names.
void AskOneServer(int32_t LinkMsg, const std::string &Name, bool TextToo) {
  // For Ann asking hub1 by client message the text is "Ann 1  hub1" with TextToo, and "Ann 1 "
  // without it.
  if (TServer *Server = ConnectedServer(Name))
    SendServerCommand(Server, LinkMsg,
                      CmdUser->Nick + " " + Route() + (TextToo ? "  " + Name : std::string(" ")), true);
}

// Showing or setting a field of the records (8129, 8131): no word lists every record and one word the
// named one (an unknown name: nothing at all); with a value the named record is returned to be set.
TServer *RecordToSet(std::string (*Line)(const TServer *)) {
  // A null result means the caller has nothing left to do, whether lines were shown or the name
  // was unknown. A record is returned only when at least two words were given, so callers may read
  // CmdParams[1] without counting again.
  if (SplitParams(cmd.cmd, CmdParams) == 0) {
    for (int32_t I = 0; db_servers && I < db_servers->Count; I++)
      Reply(Line(At(I)), false);
    return nullptr;
  }
  TServer *Server = FindServer(CmdParams[0], true);
  if (Server && CmdParams.Count == 1) {
    Reply(Line(Server), false);
    return nullptr;
  }
  return Server;
}

// The fields stand in the order in which Handler_ServerSettings takes them as words 2 to 5.
std::string SettingsLine(const TServer *S) {
  return S->MyPassword + " " + S->RemotePassword + " " + (S->Authentication == 0 ? "Resolve_Host" : "Check_Password") +
         " " + CompressionName(S);
}

// A word of digits only read as a number within Lo..Hi; -1 for anything else.
int64_t NumberIn(const std::string &Word, int64_t Lo, int64_t Hi) {
  // Nine digits at most keep the value far below any overflow. For a port, "65535" is taken while
  // "70000" and "-1" both give -1; the callers use ranges from 0 up, so -1 cannot be a valid
  // value.
  if (Word.empty() || Word.size() > 9 || !IsNumeric(Word))
    return -1;
  const int64_t N = StrToInt64Def(Word, -1);
  return N < Lo || N > Hi ? -1 : N;
}

// Turns the bytes of one minute into K per second with one decimal, cut off and not rounded.
// 1000000 bytes are 976 K; 976 / 60 gives 16, and 976 / 6 = 162 gives the digit 2, so "16.2".
std::string K(int64_t Bytes) {
  return std::to_string(Bytes / 1024 / 60) + "." + std::to_string((Bytes / 1024 / 6) % 10);
}

} // namespace

// Builds the whole report as text without sending anything; Handler_NetworkStats replies with it
// line by line.
std::vector<std::string> StatsLines() {
  auto N = [](int64_t V) { return std::to_string(V); };
  auto D = [](int64_t V) { return Int64ToStrDots(V); };
  auto G = ShownGigabytes;
  // The running minute is counted apart from the total, so both are added to get the figure up to
  // now. Searches and bandwidth below are summed the same way.
  const int64_t Transfers = TransfersTotal + TransfersMinute;
  // The unsigned 32-bit difference survives one wrap of the tick counter. In the first minute this
  // is 0 and the hourly rate is left out, which avoids a division by zero; later, 90 transfers in
  // 45 minutes give 90 * 60 / 45 = 120 per hour.
  const int64_t Minutes = static_cast<uint32_t>(GetTicks() - ServerStartTick) / 60000;
  // With nobody logged in the averages are 0: there is nothing to divide.
  const int64_t LocalAvgFiles = LocalUsers > 0 ? LocalFiles / LocalUsers : 0;
  // Whole gigabytes are divided as integers, so 50 GB among 100 users shows as 0.
  const int64_t LocalAvgGB = LocalUsers > 0 ? G(LocalBytes) / LocalUsers : 0;
  const int64_t NetAvgFiles = NetworkUsers > 0 ? NetworkFiles / NetworkUsers : 0;
  const int64_t NetAvgGB = NetworkUsers > 0 ? G(NetworkBytes) / NetworkUsers : 0;
  std::vector<std::string> Lines = {
      "Statistics for " + OwnServerName + " - Brenvolt 3.0.0 (b115)",
      "Local: " + N(LocalUsers) + "/" + N(Server_MaxConnections) + " users, " + D(LocalFiles) + " files, " +
          D(G(LocalBytes)) + " GB.",
      "Local averages: " + N(LocalAvgFiles) + " files/user, " + D(LocalAvgGB) + " GB/user.",
      "Network: " + N(NetworkUsers) + "/" + N(NetworkMaxUsers) + " users, " + D(NetworkFiles) + " files, " +
          D(G(NetworkBytes)) + " GB.",
      "Network averages: " + N(NetAvgFiles) + " files/user, " + D(NetAvgGB) + " GB/user.",
      "Maximum users: " + N(MaxLocalUsers) + " local, " + N(MaxNetworkUsers) + " network.",
      "Maximum files: " + D(MaxLocalFiles) + " local, " + D(MaxNetworkFiles) + " network.",
      "Maximum GB:    " + D(G(MaxLocalBytes)) + " local, " + D(G(MaxNetworkBytes)) + " network.",
      D(ConnectionsTotal) + " connections, " + D(Transfers) + " transfers " +
          (Minutes > 0 ? "(" + N(Transfers * 60 / Minutes) + " transfers per hour)" : std::string()),
  };
  // The line appears only when a minimum share is set, so the number of lines varies and readers
  // must not count on fixed positions.
  if (Share_MinShare != 0 || Share_MinShareSize != 0)
    Lines.push_back(D(MinShareKills) + " users have been killed for not meeting minshare.");
  Lines.push_back(D(SearchesTotal + SearchesMinute) + " searches, " + D(SearchesSuccessful) + " successful, " +
                  D(SearchHitsTotal) + " total hits returned.");
  Lines.push_back(D(BrowsesTotal) + " browses, " + D(FilesBrowsedTotal) + " files browsed.");
  Lines.push_back(N(OpenSockets) + " sockets used.");
  Lines.push_back(N(num_servers) + " linked servers.");
  Lines.push_back("Uptime: " + FormatUptime());
  Lines.push_back("Total bandwidth used: " + D(BytesInTotal + BytesInMinute) + " bytes in, " +
                  D(BytesOutTotal + BytesOutMinute) + " bytes out.");
  Lines.push_back("Last minute: " + K(BytesInLastMinute) + " K/s in, " + K(BytesOutLastMinute) + " K/s out");
  Lines.push_back("Last minute: " + N(LoginsLastMinute) + " connections, " + N(SearchesLastMinute) + " searches, " +
                  N(TransfersLastMinute) + " transfers");
  // A single point marks the end of the list, as in Handler_RemoteList.
  Lines.push_back(".");
  return Lines;
}

// Announces the shutdown and queues it; the server is still running when this returns. Relay
// decides whether the other servers are sent the announcement too.
void ShutdownFor(const std::string &Nick, bool Relay) {
  const std::string Text = "Shutting down server " + OwnServerName;
  SendToMods(MsgWallop, nmWallop, Nick + " " + Text, true);
  if (Relay)
    RelayToServers(MsgWallop, Nick, Text, nullptr);
  // Stored before the item is queued, so the name is in place when the item is taken up. Without a
  // reply list nothing is queued.
  ShutdownBy = Nick;
  if (sync_reply_list)
    sync_reply_list->AddCmd(QueueShutdown, 0, "", "");
}

// The three queries differ only in the selector that leads the request; the checks and the routing
// are shared.
void Handler_QueryServerVar1() { QueryServerVar(1); }
void Handler_QueryServerVar2() { QueryServerVar(2); }
void Handler_QueryServerVar3() { QueryServerVar(3); }

void Handler_SetVarAll() {
  if (!CheckLevel("", 3) || !CheckArgs(1, false))
    return;
  // The name is checked here first, so a mistyped one is refused once and not sent round the
  // network.
  if (!IsKnownVar(LowerCase(CmdParams[0]))) {
    Reply(GetMsg(NOVAR), true);
    return;
  }
  // Selector 0 goes with all the words from the first on, as no server name precedes the variable
  // here.
  RelayToServers(MsgSrvVarRequest, "", "0 " + CmdUser->Nick + " " + Route() + " " + WordsFrom(0), nullptr);
}

void Handler_ServerAutolink() {
  if (!CheckLevel("", 3))
    return;
  TServer *Server =
      RecordToSet([](const TServer *S) { return S->Name + " \t\t" + AutolinkText(S->RelinkTime); });
  // Null also after a plain listing, which has already been answered.
  if (!Server)
    return;
  if (!AutolinkValue(Server, CmdParams[1])) {
    Reply(GetMsg(BADVAR), true);
    return;
  }
  // The text is made from RelinkTime after the change, so the moderators see the stored value and
  // not the word that was typed.
  Notice("autolink to " + Server->Name, AutolinkText(Server->RelinkTime));
}

// Words are the admin password, the server, then for a change its own password, the remote one,
// authentication and compression. Two words show the record, six set it, fewer than two get no
// answer and other counts are refused. The switch and the password are checked before the server
// is looked up, so a wrong password does not reveal whether a name exists.
void Handler_ServerSettings() {
  if (!CheckLevel("", 4))
    return;
  if (!Server_RemoteServerPassOK) {
    Reply(GetMsg(DISABLED), true);
    return;
  }
  if (SplitParams(cmd.cmd, CmdParams) < 2)
    return;
  if (CmdParams[0] != Server_RemoteAdminPass) {
    Reply(GetMsg(LINKINVPASS), true);
    return;
  }
  TServer *Server = FindServer(CmdParams[1], false);
  if (!Server) {
    Reply(GetMsg(NOSUCHSERVER), true);
    return;
  }
  if (CmdParams.Count == 2) {
    Reply(SettingsLine(Server), false);
    return;
  }
  if (CmdParams.Count != 6) {
    Reply(GetMsg(WRONGARGS), true);
    return;
  }
  // Both values are read before anything changes: a bad one leaves the record as it was.
  const std::string AuthWord = LowerCase(Trim(CmdParams[4]));
  // Both the names shown by SettingsLine and the digits 0 and 1 are accepted, so a displayed line
  // can be typed back.
  const int64_t Auth = AuthWord == "check_password" ? 1 : AuthWord == "resolve_host" ? 0 : NumberIn(AuthWord, 0, 1);
  const std::string CompWord = Trim(CmdParams[5]);
  int64_t Comp = NumberIn(CompWord, 0, 3);
  // The level may also be given by its text in the language file. The four text ids must be
  // consecutive, as EDITSRV_COMP0 + 2 has to be the text of level 2.
  for (int32_t Level = 0; Level < 4; Level++)
    if (CompWord == GetMsg(EDITSRV_COMP0 + Level))
      Comp = Level;
  if (Auth < 0 || Comp < 0) {
    Reply(GetMsg(BADVAR), true);
    return;
  }
  // Each field is compared first, so a notice goes out only for what really differs. If all four
  // are the same, the command ends without a reply.
  bool Changed = false;
  if (Auth != Server->Authentication) {
    Server->Authentication = static_cast<uint8_t>(Auth);
    Notice("authentication for " + Server->Name, Auth == 0 ? "Resolve_Host" : "Check_Password");
    Changed = true;
  }
  if (const std::string Mine = Trim(CmdParams[2]); Mine != Server->MyPassword) {
    Server->MyPassword = Mine;
    // The moderators learn that the password changed but not its value.
    Notice("local password for " + Server->Name, "<censored>");
    Changed = true;
  }
  if (const std::string Theirs = Trim(CmdParams[3]); Theirs != Server->RemotePassword) {
    Server->RemotePassword = Theirs;
    Notice("remote password for " + Server->Name, "<censored>");
    Changed = true;
  }
  if (Comp != Server->Compression) {
    Server->Compression = static_cast<int32_t>(Comp);
    Notice("compression for " + Server->Name, CompressionName(Server));
    Changed = true;
  }
  if (Changed)
    Reply(SettingsLine(Server), false);
}

void Handler_ServerPort() {
  if (!CheckLevel("", 3))
    return;
  TServer *Server = RecordToSet([](const TServer *S) { return S->Name + ":" + std::to_string(S->Port); });
  if (!Server)
    return;
  const int64_t Port = NumberIn(CmdParams[1], 0, 65535);
  // Setting the port it already has is refused like a bad number, so a notice always means a
  // change.
  if (Port < 0 || Port == Server->Port) {
    Reply(GetMsg(BADVAR), true);
    return;
  }
  Server->Port = static_cast<int32_t>(Port);
  Notice("port for " + Server->Name, CmdParams[1]);
}

void Handler_ShutdownServer() {
  if (!CheckLevel("", 4))
    return;
  if (SplitParams(cmd.cmd, CmdParams) != 2) {
    Reply(GetMsg(WRONGARGS), true);
    return;
  }
  // For another server the password word is passed on as typed; the switch and password of this
  // server count only when it is named itself.
  if (CmdParams[0] != OwnServerName) {
    if (TServer *Server = ConnectedServer(CmdParams[0]))
      SendServerCommand(Server, MsgSrvShutdown, CmdUser->Nick + " " + CmdParams[1], true);
    return;
  }
  if (!Server_RemoteShutDownOK) {
    Reply(GetMsg(DISABLED), true);
    return;
  }
  if (CmdParams[1] != Server_RemoteAdminPass) {
    Reply(GetMsg(LINKINVPASS), true);
    return;
  }
  // The announcement is relayed only for a user whose Server is null.
  ShutdownFor(CmdUser->Nick, CmdUser->Server == nullptr);
}

// Makes one server drop a link and open another. The words are the server that acts, the link to
// drop and the server to connect to.
void Handler_RemoteConnect() {
  if (!CheckLevel("", 3))
    return;
  if (SplitParams(cmd.cmd, CmdParams) != 3) {
    Reply(GetMsg(WRONGARGS), true);
    return;
  }
  // Copied out because the handlers called below work with the same shared command state. Within
  // this function At is this string and hides the helper of that name.
  const std::string At = CmdParams[0], Drop = CmdParams[1], Link = CmdParams[2];
  // Both ends are checked before anything is dropped, so a mistyped name does not cost the
  // existing link.
  if (Link != OwnServerName && !FindServer(Link, true)) {
    Reply(GetMsg1(ISUNKNOWN, Link), true);
    return;
  }
  if (Drop != OwnServerName) {
    TServer *Dropped = FindServer(Drop, true);
    if (!Dropped || Dropped->State != ssConnected) {
      Reply(GetMsg1(SERVERNOTONLINE, Drop), true);
      return;
    }
  }
  if (At == OwnServerName) {
    // The two handlers read their target from cmd, so it is filled anew before each. The old link
    // goes first, then the new one is opened.
    cmd.id = MsgServerDisconnect;
    cmd.cmd = Drop;
    Handler_ServerDisconnect();
    cmd.id = MsgConnectServer;
    cmd.cmd = Link;
    Handler_ConnectServer(nullptr, false);
    return;
  }
  if (TServer *Server = ConnectedServer(At))
    SendServerCommand(Server, MsgSrvConnect, CmdUser->Nick + " " + Drop + " " + Link, true);
}

void Handler_RemoveServerAll() {
  if (!CheckLevel("", 4) || !CheckArgs(1, true))
    return;
  const std::string Name = CmdParams[0];
  RelayToServers(MsgSrvRemoveServer, "", CmdUser->Nick + " " + Name, nullptr);
  // The removal here is queued for later, after the others have been told. The word order differs:
  // the relay carries "Ann hub2", the local command "hub2 Ann".
  if (cmd_list)
    cmd_list->AddCmd(MsgRemoveServer, 0, Name + " " + CmdUser->Nick, "");
}

void Handler_RemoteAutolink() {
  if (!CheckLevel("", 3) || !CheckArgs(1, false))
    return;
  // The first word names the server that is to act and is left out: "hub1 hub2 5" typed by Ann as
  // a client message reaches hub1 as "Ann 1 hub2 5 ".
  if (TServer *Server = ConnectedServer(CmdParams[0]))
    SendServerCommand(Server, MsgSrvAutolink, CmdUser->Nick + " " + Route() + " " + WordsFrom(1), true);
}

void Handler_ServerUptime() {
  if (!CheckLevel("", 3))
    return;
  // An empty text asks the whole network, this server answering first; otherwise the whole text is
  // taken as one server's name.
  if (cmd.cmd.empty())
    AskEveryServer(MsgSrvUptime, OwnServerName + " Uptime: " + FormatUptime());
  else
    AskOneServer(MsgSrvUptime, cmd.cmd, true);
}

void Handler_ServerCounts() {
  if (!CheckLevel("", 4))
    return;
  if (cmd.cmd.empty())
    AskEveryServer(MsgSrvCounts, OwnServerName + FormatCounts());
  else
    AskOneServer(MsgSrvCounts, cmd.cmd, true);
}

void Handler_RemoteList() {
  if (!CheckLevel("", 3))
    return;
  if (!cmd.cmd.empty()) {
    AskOneServer(MsgSrvList, cmd.cmd, false);
    return;
  }
  // Only direct links are listed: a server with a Parent is reached through another one.
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++)
    if (At(I)->LoggedIn && !At(I)->Parent)
      Reply(At(I)->Name + "      \t" + GetMsg1(SLIST_LAGSEC, std::to_string(QueueAge(At(I)))), false);
  Reply(".", false);
}

void Handler_NetworkStats() {
  if (!HasUser())
    return;
  // Unlike uptime and counts, an empty text means this server alone, and no level is required.
  if (!cmd.cmd.empty()) {
    AskOneServer(MsgSrvStats, cmd.cmd, true);
    return;
  }
  for (const std::string &Line : StatsLines())
    Reply(Line, false);
}

void Handler_SendSearches() {
  if (!CheckLevel("", 4) || !CheckArgs(1, true))
    return;
  TServer *Server = FindServer(CmdParams[0], true);
  if (!Server) {
    Reply(GetMsg(NOSUCHSERVER), true);
    return;
  }
  // Exactly two words set the flag, and a second word that cannot be read as yes or no turns it
  // on. Any other count only shows the present state.
  if (CmdParams.Count == 2)
    Server->AcceptSearches = StrToBoolDef(CmdParams[1], true);
  Reply(Server->Name + (Server->AcceptSearches ? " sendsearches=yes" : " sendsearches=no"), false);
}
