#include "protocol/handler.h"

#include "base/convert.h"
#include "base/logging.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/settings.h"
#include "link/linkadmin.h"
#include "link/linklogin.h"
#include "link/linkping.h"
#include "link/remoteadmin.h"
#include "link/sync.h"
#include "protocol/blocks.h"
#include "protocol/chanadmin.h"
#include "protocol/chanjoin.h"
#include "protocol/chanlists.h"
#include "protocol/chanops.h"
#include "protocol/chantalk.h"
#include "protocol/friends.h"
#include "protocol/info.h"
#include "protocol/login.h"
#include "protocol/messages.h"
#include "protocol/misc.h"
#include "protocol/muzzles.h"
#include "protocol/opcmds.h"
#include "protocol/reply.h"
#include "protocol/search.h"
#include "protocol/serverbans.h"
#include "protocol/servercmds.h"
#include "protocol/servervars.h"
#include "protocol/session.h"
#include "protocol/sharing.h"
#include "protocol/textcmds.h"
#include "protocol/transfers.h"
#include "protocol/usermodes.h"
#include "protocol/whois.h"
#include "server/engine.h"
#include "server/localusers.h"
#include "server/users.h"

#include <algorithm>
#include <array>
#include <exception>
#include <iterator>
#include <utility>

TNapCmd cmd;
uint8_t query = 0;
TOnlineUser *CmdUser = nullptr;
TLocalUser *CmdLocal = nullptr;
TServer *CmdServer = nullptr;
TMyStringList CmdParams;
TMyStringList CmdParams2;
std::string CmdChannel;
bool CmdCompressed = false;

namespace {

// Message 10123 asks for counters this server does not keep.
void Answer10123() { SendToUser(CmdUser, MsgCountersReply, "0 0 0 0 0"); }

// A connection has the MOTD sent again on request only once 30000 ms have passed since its login.
void MotdRequest() {
  if (CmdLocal && GetTicks() - CmdLocal->Stamp > 30000)
    Handler_Motd();
}

struct THandlerLine {
  int32_t Id;
  THandlerProc Proc;
};

// The message table: one line per message number, grouped by area. A number without a line is
// ignored.
constexpr THandlerLine HandlerLines[] = {
    // Login
    {MsgLogin, Handler_Login},
    {MsgEcho, Handler_Echo},
    {MsgNewUserLogin, Handler_NewUserLogin},
    {MsgNickCheck, Handler_NickCheck},
    {MsgCheckPassword, Handler_CheckPassword},
    // Session life cycle
    {MsgServerStats, SendServerStats},
    {MsgMotd, MotdRequest},
    // Replies
    {MsgCountersRequest, Answer10123},
    // Transfers and browsing
    {MsgDownloadRequest, Handler_DownloadRequest},
    {MsgBrowse, Handler_Browse},
    {MsgAltDownloadRequest, Handler_AltDownloadRequest},
    {MsgUploadAccept, Handler_UploadAccept},
    {MsgUploadRefused, Handler_UploadAccept},
    {MsgQueueLimit, Handler_QueueLimit},
    {MsgDirectBrowse, Handler_DirectBrowse},
    {MsgDirectBrowseAccept, Handler_DirectBrowseAccept},
    // Whois
    {MsgWhois, Handler_Whois},
    {MsgWhoisText, Handler_WhoisText},
    // Sharing
    {MsgAddFile, Handler_AddFile},
    {MsgRemoveFile, [] { Handler_RemoveFile(cmd.cmd); }},
    {MsgRemoveAllFiles, [] { Handler_RemoveFile(""); }},
    {MsgAddDirectory, Handler_AddDirectory},
    {MsgAddGenericFile, Handler_AddGenericFile},
    // Search
    {MsgSearch, Handler_Search},
    // Hotlist, ignore list, private messages and server list
    {MsgPrivateMessage, Handler_PrivateMessage},
    {MsgHotlistAdd, Handler_Hotlist},
    {MsgHotlistCreate, Handler_Hotlist},
    {MsgHotlistRemove, Handler_Hotlist},
    {MsgResumeRequest, Handler_ResumeRequest},
    {MsgIgnoreList, Handler_Ignore},
    {MsgIgnoreAdd, Handler_Ignore},
    {MsgIgnoreRemove, Handler_Ignore},
    {MsgIgnoreClear, Handler_Ignore},
    {MsgLinkSpeed, Handler_LinkSpeed},
    {MsgServerMsg, Handler_ServerMsg},
    {MsgLinkList, Handler_LinkList},
    // Friends lists
    {MsgFriends, Handler_Friends},
    {MsgFriends2, Handler_Friends2},
    // User modes, pings, wallops and announcements
    {MsgForwardToUser, Handler_ForwardToUser},
    {MsgWallop, Handler_Wallop},
    {MsgAnnounce, Handler_Announce},
    {MsgPing, Handler_Ping},
    {MsgPong, Handler_Pong},
    {MsgUserMode, Handler_UserMode},
    // Channel membership and talk
    {MsgJoinChannel, Handler_JoinChannel},
    {MsgPartChannel, Handler_PartChannel},
    {MsgChannelSay, Handler_ChannelMessage},
    {MsgChannelMessage, Handler_ChannelMessage},
    {MsgChannelEmote, Handler_ChannelEmote},
    // Channel lists, topics and channel bans
    {MsgChannelTopic, Handler_ChannelTopic},
    {MsgChannelBanList, Handler_ChannelBanList},
    {MsgChannelBan, Handler_ChannelBan},
    {MsgChannelBanIp, Handler_ChannelBan},
    {MsgChannelUnban, Handler_ChannelUnban},
    {MsgChannelBanClear, Handler_ChannelBanClear},
    {MsgListChannels, Handler_ListChannels},
    {MsgListAllChannels, Handler_ListAllChannels},
    // Invitations and channel operators
    {MsgInvite, Handler_Invite},
    {MsgInviteNick, Handler_Invite},
    {MsgInviteDecline, Handler_InviteDecline},
    {MsgChannelOpEmote, Handler_ChannelOpEmote},
    {MsgChannelOp, Handler_ChannelOp},
    {MsgChannelDeop, Handler_ChannelDeop},
    {MsgChannelOpSay, Handler_ChannelOpSay},
    {MsgChannelMode, Handler_ChannelMode},
    {MsgChannelVoice, Handler_ChannelVoice},
    {MsgChannelDevoice, Handler_ChannelDevoice},
    // Channel administration and the user list
    {MsgClearChannel, Handler_ClearChannel},
    {MsgChannelLevel, Handler_ChannelLevel},
    {MsgChannelLimit, Handler_ChannelLimit},
    {MsgChannelKick, Handler_ChannelKick},
    {MsgChannelUserList, Handler_ChannelUserList},
    {MsgUserList, Handler_UserList},
    {MsgDropChannel, Handler_DropChannel},
    // Server links: a connection that logs in as a server, the servers' aliases, linking
    {MsgServerLogin, Handler_ServerLogin},
    {MsgServerCheckPass2, Handler_ServerCheckPass2},
    {MsgServerInfo, Handler_ServerInfo},
    {MsgConnectServer, [] { Handler_ConnectServer(nullptr, false); }},
    {MsgServerDisconnect, Handler_ServerDisconnect},
    {MsgKillServer, Handler_KillServer},
    {MsgRemoveServer, Handler_RemoveServer},
    {MsgPingAll, Handler_PingAll},
    {MsgPingServer, Handler_PingServer},
    {MsgRestrictedList, Handler_RestrictedList},
    // Remote administration
    {MsgQueryServerVar1, Handler_QueryServerVar1},
    {MsgQueryServerVar2, Handler_QueryServerVar2},
    {MsgQueryServerVar3, Handler_QueryServerVar3},
    {MsgSetVarAll, Handler_SetVarAll},
    {MsgServerAutolink, Handler_ServerAutolink},
    {MsgServerSettings, Handler_ServerSettings},
    {MsgServerPort, Handler_ServerPort},
    {MsgShutdownServer, Handler_ShutdownServer},
    {MsgRemoteConnect, Handler_RemoteConnect},
    {MsgRemoveServerAll, Handler_RemoveServerAll},
    {MsgRemoteAutolink, Handler_RemoteAutolink},
    {MsgServerUptime, Handler_ServerUptime},
    {MsgRemoteList, Handler_RemoteList},
    {MsgNetworkStats, Handler_NetworkStats},
    {MsgServerCounts, Handler_ServerCounts},
    {MsgSendSearches, Handler_SendSearches},
    // Server bans
    {MsgBan, Handler_Ban},
    {MsgUnban, Handler_Unban},
    {MsgBanList, Handler_BanList},
    {MsgBanEx, Handler_BanEx},
    {MsgChangeBan, Handler_ChangeBan},
    // Muzzles and user settings
    {MsgAlterPort, alter_port},
    {MsgMuzzle, Handler_Muzzle},
    {MsgUnmuzzle, Handler_Unmuzzle},
    {MsgAlterSpeed, Handler_AlterSpeed},
    {MsgToggleMuzzle, Handler_ToggleMuzzle},
    // Operator commands
    {MsgSetUserLevel, Handler_SetUserLevel},
    {MsgKill, Handler_Kill},
    {MsgNuke, Handler_Nuke},
    {MsgCloak, Handler_Cloak},
    {MsgChangeSpeed, Handler_ChangeSpeed},
    {MsgChangePassword, Handler_ChangePassword},
    {MsgChangeDataPort, Handler_ChangeDataPort},
    {MsgAlterPassword, Handler_AlterPassword},
    {MsgRestartServer, Handler_RestartServer},
    {MsgRestartServer2, Handler_RestartServer},
    {MsgServerVersion, Handler_ServerVersion},
    {MsgRedirectUser, Handler_RedirectUser},
    {MsgCycleUser, Handler_RedirectUser},
    {MsgUnregister, Handler_Unregister},
    // Information queries and registration
    {MsgDownloadStart, Handler_TransferCount},
    {MsgDownloadEnd, Handler_TransferCount},
    {MsgUploadStart, Handler_TransferCount},
    {MsgUploadEnd, Handler_TransferCount},
    {MsgListServerConsoles, Handler_ListServerConsoles},
    {MsgSetClientCounters, Handler_SetClientCounters},
    {MsgGetClientCounters, Handler_GetClientCounters},
    {MsgCreateChannel, Handler_CreateChannel},
    {MsgGhostKill, Handler_GhostKill},
    {MsgStatsLine, Handler_StatsLine},
    {MsgClientStats, Handler_ClientStats},
    {MsgWhichServer, Handler_WhichServer},
    {MsgUserInfo, Handler_UserInfo},
    {MsgRegisterNick, Handler_RegisterNick},
    // Server variables
    {MsgServerVars, Handler_ServerVars},
    {MsgServerVars2, Handler_ServerVars2},
    {MsgServerVars3, Handler_ServerVars3},
    // Miscellaneous operator messages
    {MsgListServerAliases, Handler_ListServerAliases},
    {MsgClientBlock, Handler_ClientBlock},
    {MsgResetPasswords, Handler_ResetPasswords},
    {MsgDisabled, Handler_Disabled},
    // Blocked files
    {MsgBlockFileAdd, Handler_BlockFile},
    {MsgBlockFileRemove, Handler_BlockFile},
    {MsgBlockFileList, Handler_BlockFile},
    // Text commands
    {MsgRemoteAdminCommand, Handler_RemoteAdminCommand},
    {MsgConsoleCommand, Handler_ConsoleCommand},
};

constexpr auto HandlerTable = [] {
  std::array<THandlerLine, std::size(HandlerLines)> Table{};
  std::copy(std::begin(HandlerLines), std::end(HandlerLines), Table.begin());
  std::sort(Table.begin(), Table.end(),
            [](const THandlerLine &A, const THandlerLine &B) { return A.Id < B.Id; });
  return Table;
}();

constexpr bool NoDuplicateLines() {
  for (size_t I = 1; I < HandlerTable.size(); I++)
    if (HandlerTable[I - 1].Id == HandlerTable[I].Id)
      return false;
  return true;
}
static_assert(NoDuplicateLines(), "a message number has two lines in the message table");

// Dispatches in progress, and whether the next one is the web page's own.
int32_t DispatchDepth = 0;
bool RemoteAdminEntry = false;

// --- The command log never shows a password. ---

void Mask(TMyStringList &Words, int32_t Index, bool &Changed) {
  if (Index < Words.Count) {
    Words.Put(Index, "*****");
    Changed = true;
  }
}

// The message number a word of digits names; 0 for anything else.
int32_t DigitsToId(std::string_view S) {
  if (S.empty() || S.size() > 9 || !IsNumeric(S))
    return 0;
  return static_cast<int32_t>(StrToInt64Def(S, 0));
}

std::string WordAt(const TMyStringList &Words, int32_t Index) {
  return Index < Words.Count ? LowerCase(Words[Index]) : std::string();
}

void MaskMessage(TMyStringList &Words, int32_t First, int32_t Id, bool &Changed);

// A private message to a service nick, from word First: its command word names a message.
void MaskServiceMessage(TMyStringList &Words, int32_t First, bool &Changed) {
  if (const int32_t Id = ServiceMessageId(WordAt(Words, First), WordAt(Words, First + 1)))
    MaskMessage(Words, First + 2, Id, Changed);
}

// A typed text command from word First, looked up in the interpreters' own keyword tables. Its first
// character (">" or "~") goes; a web command may come without one.
void MaskTypedCommand(TMyStringList &Words, int32_t First, bool Web, bool &Changed) {
  std::string Word = WordAt(Words, First);
  if (Word.size() < 2)
    return;
  if (!Web || Word[0] == '>' || Word[0] == '~')
    Word.erase(0, 1);
  int32_t Arg = 0;
  if (const int32_t Id = TypedMessageId(Word, WordAt(Words, First + 1), Arg); Id > 0)
    MaskMessage(Words, First + Arg, Id, Changed);
}

// The words of message Id, starting at word First, that carry a password.
void MaskMessage(TMyStringList &Words, int32_t First, int32_t Id, bool &Changed) {
  switch (Id) {
  case MsgLogin:
  case MsgNewUserLogin:
  case MsgCheckPassword:
  case MsgAlterPassword:
  case MsgGhostKill:
  case MsgRegisterNick:
    // A single word is the nick alone.
    Mask(Words, First + 1, Changed);
    break;
  case MsgChangePassword:
  case MsgRestrictedList: // <password> <add|del> <server>
  case MsgResetPasswords:
  case MsgDisabled:
    Mask(Words, First, Changed);
    break;
  case MsgServerSettings: // <password> <server> <mypass> <remotepass> ...
    Mask(Words, First, Changed);
    Mask(Words, First + 2, Changed);
    Mask(Words, First + 3, Changed);
    break;
  case MsgSrvShutdown: // on a link: <nick> <password>
    Mask(Words, First + 1, Changed);
    break;
  case MsgForwardAllServers:
    // A flood of a user's command: <number> <handle> <nick> <text of the number>.
    MaskMessage(Words, First + 3, DigitsToId(WordAt(Words, First)), Changed);
    break;
  case MsgSrvRelay: {
    // A routed message: <to> <from> <number>, then the link message's text, or a user's nick and the
    // text of his command.
    const int32_t Inner = DigitsToId(WordAt(Words, First + 2));
    MaskMessage(Words, First + (Inner == MsgSrvShutdown ? 3 : 4), Inner, Changed);
    break;
  }
  case MsgShutdownServer: // <server> <password>, typed as ">server shutdown <password>" too
    Mask(Words, First, Changed);
    Mask(Words, First + 1, Changed);
    break;
  case MsgPrivateMessage:
    MaskServiceMessage(Words, First, Changed);
    break;
  case MsgChannelSay: {
    // A channel line: the channel, then what was typed.
    std::string Line = WordAt(Words, First + 1);
    if (!Line.empty() && (Line[0] == '>' || Line[0] == '~'))
      MaskTypedCommand(Words, First + 1, false, Changed);
    break;
  }
  case MsgRemoteAdminCommand:
  case MsgConsoleCommand:
    MaskTypedCommand(Words, First, Id == MsgRemoteAdminCommand, Changed);
    break;
  default:
    break;
  }
}

void LogCommand(TLocalUser *Local) {
  std::string Line =
      "Received command [" + std::to_string(cmd.id) + "] \"" + MaskCommandText(cmd.id, cmd.cmd) + "\" (";
  if (CmdUser && Local)
    Line += CmdUser->Nick + ", " + CmdUser->Client + ", " + IpToStr(Local->GetIP());
  else if (Local)
    Line += IpToStr(Local->GetIP());
  else
    Line += "unknown";
  Log(Colors_clDebugData, Line + ")", true);
}

struct TDepthGuard {
  TDepthGuard() { DispatchDepth++; }
  ~TDepthGuard() { DispatchDepth--; }
};

} // namespace

std::string MaskCommandText(int32_t Id, const std::string &Text) {
  TMyStringList Words;
  SplitParams(Text, Words);
  bool Changed = false;
  MaskMessage(Words, 0, Id, Changed);
  return Changed ? JoinParams(Words) : Text;
}

bool CommandEntryAllowed(int32_t Id, const TLocalUser *Local, uint8_t Query, bool Outermost, bool WebEntry) {
  if (Id == MsgConsoleCommand)
    return Outermost && !WebEntry && Query == qClient && Local != nullptr && Local == ConsoleUser;
  if (Id == MsgRemoteAdminCommand)
    return Outermost && WebEntry && Query == qClient;
  return true;
}

THandlerProc FindHandler(int32_t Id) {
  auto It = std::lower_bound(HandlerTable.begin(), HandlerTable.end(), Id,
                             [](const THandlerLine &L, int32_t V) { return L.Id < V; });
  return It != HandlerTable.end() && It->Id == Id ? It->Proc : nullptr;
}

bool SenderFlushDeferred = false;

namespace {
// A longer answer leaves at once, within the read step's time slice: the flush at the pause is not
// sliced, and a hundred browses starting in one step would hold up everybody's messages there.
constexpr int64_t DeferredAnswerBytes = BulkNodeBytes;
} // namespace

bool ProcessCommand(TLocalUser *Local, uint8_t Query) {
  TracePos = 1;
  const bool WebEntry = std::exchange(RemoteAdminEntry, false);
  const bool Outermost = DispatchDepth == 0;
  if (!Running)
    return true;
  TDepthGuard Guard;
  try {
    if (Query != qRelayed) {
      if (!Local)
        return true;
      CmdLocal = Local;
      if ((Local->Options & optCloseAfterFlush) != 0 || Local->Stamp == 0)
        return false;
      CmdUser = Local->User;
    }
    TracePos = 2;
    query = Query;
    if (Log_LogCommands && query == qClient)
      LogCommand(CmdLocal);
    TracePos = 3;
    THandlerProc Proc = FindHandler(cmd.id);
    if (Proc && CommandEntryAllowed(cmd.id, Local, Query, Outermost, WebEntry))
      Proc();
    TracePos = 4;
    // A failed send disconnects the sender and frees its record; inside a re-dispatch the outer handler
    // still works with that record, so only the outermost flush may report.
    if (CmdLocal && !(Outermost && SenderFlushDeferred && CmdLocal->QueuedBytes <= DeferredAnswerBytes))
      CmdLocal->Flush(Outermost);
    CpuThrottle();
  } catch (const std::exception &E) {
    DebugLog("Exception in ProcessCommand (id=" + std::to_string(cmd.id) + ",cmd=\"" + cmd.cmd +
             "\",query=" + std::to_string(Query) + ",pos=" + std::to_string(TracePos) + ") : " + E.what());
    return false;
  }
  return true;
}

bool ProcessRemoteAdminCommand(TLocalUser *Conn, const std::string &Command) {
  cmd.id = MsgRemoteAdminCommand;
  cmd.cmd = Command;
  RemoteAdminEntry = true;
  return ProcessCommand(Conn, qClient);
}
