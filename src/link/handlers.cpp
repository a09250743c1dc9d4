/*
 * Binds client message numbers to the functions that answer them. The lines are written by
 * subject, then sorted by number and checked for repeats while compiling, so a bad table stops the
 * build and no sorting is left for run time. Table handlers take no arguments and work from the
 * current command's globals, such as cmd and CmdUser; those that need an argument are wrapped in a
 * small lambda. One handler may serve several numbers, but one number may have only one line. The
 * single exported function passes the finished table on.
 */
#include "protocol/handler.h"

// The table from client message number to handler. It sits on the floor that sees every handler, the
// link handlers included, and is handed to the dispatcher below (ProcessCommand) at start-up.

#include "base/msgids.h"
#include "base/ticks.h"
#include "link/linkadmin.h"
#include "link/linklogin.h"
#include "link/linkping.h"
#include "link/loophooks.h"
#include "link/remoteadmin.h"
#include "link/sync.h"
#include "loop/localusers.h"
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

#include <algorithm>
#include <array>
#include <iterator>

namespace {

// Message 10123 asks for counters this server does not keep.
void Answer10123() { SendToUser(CmdUser, MsgCountersReply, "0 0 0 0 0"); }

// A connection has the MOTD sent again on request only once 30000 ms have passed since its login.
void MotdRequest() {
  // The pointer is tested first because Stamp is read through it; a command without a local
  // connection gets no answer here. A request that comes too early is dropped without a reply. The
  // comparison is strict: with a Stamp of 100000, a request at 130000 is still ignored and one at
  // 130001 is answered.
  if (CmdLocal && GetTicks() - CmdLocal->Stamp > 30000)
    Handler_Motd();
}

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

// The lambda is run by the compiler, so the sorted table is a constant that exists before any
// start-up code runs and cannot change afterwards. Readers therefore need no lock. A new message
// needs just a line in HandlerLines, at any place, since the order there has no effect on the
// result. Sorting also puts equal numbers side by side, which NoDuplicateLines depends on.
constexpr auto HandlerTable = [] {
  // A std::array is used because a built-in array cannot be returned from a function. Its size is
  // taken from HandlerLines, so it grows with the list and no count has to be kept in step by
  // hand. The empty braces give the elements a value before the copy assigns over them.
  std::array<THandlerLine, std::size(HandlerLines)> Table{};
  std::copy(std::begin(HandlerLines), std::end(HandlerLines), Table.begin());
  // Orders by number alone: lines numbered 7, 3, 5 end up as 3, 5, 7. std::sort does not keep the
  // order of equal elements, so two lines with one number would land in an unspecified order. That
  // never reaches a running server, because the assertion below rejects such a table. Using
  // std::copy and std::sort in a constant expression requires C++20 or later.
  std::sort(Table.begin(), Table.end(),
            [](const THandlerLine &A, const THandlerLine &B) { return A.Id < B.Id; });
  return Table;
}();

// Compares neighbours only, which is enough because the table is sorted; run on HandlerLines
// itself it would miss repeats that stand apart. It compares the numeric values, so it also
// catches two differently named constants that share one number.
constexpr bool NoDuplicateLines() {
  // Starts at 1 because each entry is compared with the one before it. For the numbers 3, 5, 5, 7
  // the first step compares 3 with 5 and goes on, and the second finds 5 twice and returns false.
  // A table with a single line passes without a comparison.
  for (size_t I = 1; I < HandlerTable.size(); I++)
    if (HandlerTable[I - 1].Id == HandlerTable[I].Id)
      return false;
  return true;
}
// Checked while compiling, so a clash is found when the line is added and not when a user sends
// the message. The reverse is allowed: Handler_UploadAccept, for example, stands on two lines with
// different numbers.
static_assert(NoDuplicateLines(), "a message number has two lines in the message table");

} // namespace

// The table is local to this source file, so this call is the way for it to reach the dispatcher.
// It has to come before the first command is processed. HandlerTable has static storage, so a
// pointer or view of it stays valid for the whole run.
void InstallHandlerTable() { SetHandlerTable(HandlerTable); }
