#include "protocol/handler.h"

#include "base/convert.h"
#include "base/logging.h"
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
void Answer10123() { SendToUser(CmdUser, 10124, "0 0 0 0 0"); }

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
    {2, Handler_Login},
    {4, Handler_Echo},
    {6, Handler_NewUserLogin},
    {7, Handler_NickCheck},
    {11, Handler_CheckPassword},
    // Session life cycle
    {214, SendServerStats},
    {621, MotdRequest},
    // Replies
    {10123, Answer10123},
    // Transfers and browsing
    {203, Handler_DownloadRequest},
    {211, Handler_Browse},
    {500, Handler_AltDownloadRequest},
    {608, Handler_UploadAccept},
    {609, Handler_UploadAccept},
    {619, Handler_QueueLimit},
    {640, Handler_DirectBrowse},
    {641, Handler_DirectBrowseAccept},
    // Whois
    {603, Handler_Whois},
    {8139, Handler_WhoisText},
    // Sharing
    {100, Handler_AddFile},
    {102, [] { Handler_RemoveFile(cmd.cmd); }},
    {110, [] { Handler_RemoveFile(""); }},
    {870, Handler_AddDirectory},
    {10300, Handler_AddGenericFile},
    // Search
    {200, Handler_Search},
    // Hotlist, ignore list, private messages and server list
    {205, Handler_PrivateMessage},
    {207, Handler_Hotlist},
    {208, Handler_Hotlist},
    {303, Handler_Hotlist},
    {215, Handler_ResumeRequest},
    {320, Handler_Ignore},
    {322, Handler_Ignore},
    {323, Handler_Ignore},
    {326, Handler_Ignore},
    {600, Handler_LinkSpeed},
    {8121, Handler_ServerMsg},
    {10112, Handler_LinkList},
    // Friends lists
    {8115, Handler_Friends},
    {8137, Handler_Friends2},
    // User modes, pings, wallops and announcements
    {626, Handler_ForwardToUser},
    {627, Handler_Wallop},
    {628, Handler_Announce},
    {751, Handler_Ping},
    {752, Handler_Pong},
    {10203, Handler_UserMode},
    // Channel membership and talk
    {400, Handler_JoinChannel},
    {401, Handler_PartChannel},
    {402, Handler_ChannelMessage},
    {403, Handler_ChannelMessage},
    {824, Handler_ChannelEmote},
    // Channel lists, topics and channel bans
    {410, Handler_ChannelTopic},
    {420, Handler_ChannelBanList},
    {422, Handler_ChannelBan},
    {8111, Handler_ChannelBan},
    {423, Handler_ChannelUnban},
    {424, Handler_ChannelBanClear},
    {617, Handler_ListChannels},
    {827, Handler_ListAllChannels},
    // Invitations and channel operators
    {430, Handler_Invite},
    {10210, Handler_Invite},
    {432, Handler_InviteDecline},
    {8118, Handler_ChannelOpEmote},
    {10204, Handler_ChannelOp},
    {10205, Handler_ChannelDeop},
    {10208, Handler_ChannelOpSay},
    {10209, Handler_ChannelMode},
    {10211, Handler_ChannelVoice},
    {10212, Handler_ChannelDevoice},
    // Channel administration and the user list
    {820, Handler_ClearChannel},
    {823, Handler_ChannelLevel},
    {826, Handler_ChannelLimit},
    {829, Handler_ChannelKick},
    {830, Handler_ChannelUserList},
    {831, Handler_UserList},
    {10207, Handler_DropChannel},
    // Server links: a connection that logs in as a server, the servers' aliases, linking
    {8000, Handler_ServerLogin},
    {8006, Handler_ServerCheckPass2},
    {8029, Handler_ServerInfo},
    {10100, [] { Handler_ConnectServer(nullptr, false); }},
    {10101, Handler_ServerDisconnect},
    {10110, Handler_KillServer},
    {10111, Handler_RemoveServer},
    {10120, Handler_PingAll},
    {750, Handler_PingServer},
    {8122, Handler_RestrictedList},
    // Remote administration
    {8126, Handler_QueryServerVar1},
    {8144, Handler_QueryServerVar2},
    {8145, Handler_QueryServerVar3},
    {8127, Handler_SetVarAll},
    {8129, Handler_ServerAutolink},
    {8130, Handler_ServerSettings},
    {8131, Handler_ServerPort},
    {8132, Handler_ShutdownServer},
    {8133, Handler_RemoteConnect},
    {8134, Handler_RemoveServerAll},
    {8135, Handler_RemoteAutolink},
    {8136, Handler_ServerUptime},
    {8138, Handler_RemoteList},
    {8146, Handler_NetworkStats},
    {8147, Handler_ServerCounts},
    {15432, Handler_SendSearches},
    // Server bans
    {612, Handler_Ban},
    {614, Handler_Unban},
    {615, Handler_BanList},
    {8116, Handler_BanEx},
    {8117, Handler_ChangeBan},
    // Muzzles and user settings
    {613, alter_port},
    {622, Handler_Muzzle},
    {623, Handler_Unmuzzle},
    {625, Handler_AlterSpeed},
    {8108, Handler_ToggleMuzzle},
    // Operator commands
    {606, Handler_SetUserLevel},
    {610, Handler_Kill},
    {611, Handler_Nuke},
    {652, Handler_Cloak},
    {700, Handler_ChangeSpeed},
    {701, Handler_ChangePassword},
    {703, Handler_ChangeDataPort},
    {753, Handler_AlterPassword},
    {800, Handler_RestartServer},
    {8104, Handler_RestartServer},
    {801, Handler_ServerVersion},
    {821, Handler_RedirectUser},
    {822, Handler_RedirectUser},
    {8124, Handler_Unregister},
    // Information queries and registration
    {218, Handler_TransferCount},
    {219, Handler_TransferCount},
    {220, Handler_TransferCount},
    {221, Handler_TransferCount},
    {8109, Handler_ListServerConsoles},
    {8112, Handler_SetClientCounters},
    {8113, Handler_GetClientCounters},
    {8114, Handler_CreateChannel},
    {8120, Handler_GhostKill},
    {10115, Handler_StatsLine},
    {10118, Handler_ClientStats},
    {10119, Handler_WhichServer},
    {10121, Handler_UserInfo},
    {10200, Handler_RegisterNick},
    // Server variables
    {810, Handler_ServerVars},
    {8141, Handler_ServerVars2},
    {8142, Handler_ServerVars3},
    // Miscellaneous operator messages
    {8119, Handler_ListServerAliases},
    {8123, Handler_ClientBlock},
    {8125, Handler_ResetPasswords},
    {8128, Handler_Disabled},
    // Blocked files
    {8105, Handler_BlockFile},
    {8106, Handler_BlockFile},
    {8107, Handler_BlockFile},
    // Text commands
    {8140, Handler_RemoteAdminCommand},
    {8143, Handler_ConsoleCommand},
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

// Messages that run a command line with powers the sender's own level does not give.
constexpr int32_t MsgRemoteAdminCommand = 8140;
constexpr int32_t MsgConsoleCommand = 8143;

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
  case 2:
  case 6:
  case 11:
  case 753:
  case 8120:
  case 10200:
    // A single word is the nick alone.
    Mask(Words, First + 1, Changed);
    break;
  case 701:
  case 8122: // <password> <add|del> <server>
  case 8125:
  case 8128:
    Mask(Words, First, Changed);
    break;
  case 8130: // <password> <server> <mypass> <remotepass> ...
    Mask(Words, First, Changed);
    Mask(Words, First + 2, Changed);
    Mask(Words, First + 3, Changed);
    break;
  case 8035: // on a link: <nick> <password>
    Mask(Words, First + 1, Changed);
    break;
  case 8003:
    // A flood of a user's command: <number> <handle> <nick> <text of the number>.
    MaskMessage(Words, First + 3, DigitsToId(WordAt(Words, First)), Changed);
    break;
  case 8007: {
    // A routed message: <to> <from> <number>, then the link message's text, or a user's nick and the
    // text of his command.
    const int32_t Inner = DigitsToId(WordAt(Words, First + 2));
    MaskMessage(Words, First + (Inner == 8035 ? 3 : 4), Inner, Changed);
    break;
  }
  case 8132: // <server> <password>, typed as ">server shutdown <password>" too
    Mask(Words, First, Changed);
    Mask(Words, First + 1, Changed);
    break;
  case 205:
    MaskServiceMessage(Words, First, Changed);
    break;
  case 402: {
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
    query = Query;
    if (Log_LogCommands && query == qClient)
      LogCommand(CmdLocal);
    THandlerProc Proc = FindHandler(cmd.id);
    if (Proc && CommandEntryAllowed(cmd.id, Local, Query, Outermost, WebEntry))
      Proc();
    // A failed send disconnects the sender and frees its record; inside a re-dispatch the outer handler
    // still works with that record, so only the outermost flush may report.
    if (CmdLocal && !(Outermost && SenderFlushDeferred && CmdLocal->QueuedBytes <= DeferredAnswerBytes))
      CmdLocal->Flush(Outermost);
    CpuThrottle();
  } catch (const std::exception &E) {
    DebugLog("Exception in ProcessCommand (id=" + std::to_string(cmd.id) + ",cmd=\"" + cmd.cmd +
             "\",query=" + std::to_string(Query) + ") : " + E.what());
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
