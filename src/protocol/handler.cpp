#include "protocol/handler.h"

#include "base/convert.h"
#include "base/logging.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/settings.h"
#include "loop/engine.h"
#include "loop/localusers.h"
#include "protocol/textcmds.h"
#include "state/users.h"

#include <algorithm>
#include <exception>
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

// Dispatches in progress, and whether the next one is the web page's own.
int32_t DispatchDepth = 0;
bool RemoteAdminEntry = false;
// The table from message number to handler, sorted by number (SetHandlerTable).
std::span<const THandlerLine> HandlerTable;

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

bool SenderFlushDeferred = false;

namespace {
// A longer answer leaves at once, within the read step's time slice: the flush at the pause is not
// sliced, and a hundred browses starting in one step would hold up everybody's messages there.
constexpr int64_t DeferredAnswerBytes = BulkNodeBytes;
} // namespace

void SetHandlerTable(std::span<const THandlerLine> Lines) { HandlerTable = Lines; }

THandlerProc FindHandler(int32_t Id) {
  auto It = std::lower_bound(HandlerTable.begin(), HandlerTable.end(), Id,
                             [](const THandlerLine &L, int32_t V) { return L.Id < V; });
  return It != HandlerTable.end() && It->Id == Id ? It->Proc : nullptr;
}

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
