/*
 * Carries text to users, moderators and linked servers, and holds the checks that handlers run
 * before they act. Reply answers the user whose command is running in the form that query selects,
 * and SendToUser then writes to his connection or wraps the message for the server he is on. What
 * goes to a link passes through SendServerCommand, which queues it on a direct link or has
 * RouteServerCommand wrap it for a server further away. CmdUser, CmdLocal, cmd and query are
 * shared with the handlers and must describe the current command before these functions are
 * called.
 */
#include "protocol/reply.h"

#include "base/class_cmd2list.h"
#include "base/convert.h"
#include "base/counts.h"
#include "base/logging.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/textids.h"
#include "loop/localusers.h"
#include "loop/ports.h"
#include "protocol/handler.h"
#include "state/users.h"
#include "transport/linkwire.h"
#include "transport/servers.h"

#include <array>
#include <initializer_list>
#include <iterator>
#include <limits>

namespace {

// The user-mode bit that hides each notice mode of SendToMods.
constexpr uint32_t ModeHideBits[] = {
    modeWallop,  modeSban,     modeSbanConn, modeMban,  modeMbanConn, modeChange, modeKill,   modeLevel,
    modeServer,  modeMuzzle,   modePort,     modeCloak, modeFlood,    modeWhois,  modeFriend, modeAnnounce,
    modeChannel, modeRegister, modeVar,      modePing,  modeMotd,     modeLeech,
};

// Type 610 from a server with handle 7, with "bob" and "spam", gives "610 7 bob spam". An empty
// part adds no second blank, which would shift the words.
std::string RelayText(int32_t MsgType, const std::string &A, const std::string &B) {
  const std::string Body = A.empty() ? B : B.empty() ? A : A + " " + B;
  return std::to_string(MsgType) + " " + std::to_string(ServerHandle) + " " + Body;
}

TServer *At(int32_t Index) { return static_cast<TServer *>(db_servers->List[Index]); }

// A server with a Parent is reached through another one, so only direct links count here.
bool AnyLinkLoggedIn() {
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++)
    if (At(I)->LoggedIn && !At(I)->Parent)
      return true;
  return false;
}

// The 20 words of a user record, each quoted when it is empty or holds a blank.
std::string UserRecordText(const TOnlineUser &U) {
  // Quoting keeps an empty or spaced value one word, so the values after it keep their positions.
  std::string Text = QuoteIfSpace(U.Nick) + " " + QuoteIfSpace(U.Password) + " " + QuoteIfSpace(U.Client);
  // The list widens the numbers to 64 bits so that one loop can write them. A user of this server
  // has no Server and gets this server's own handle.
  for (int64_t N : std::initializer_list<int64_t>{
           U.Level, U.IP, U.DataPort, U.TotalUploads, U.TotalDownloads, U.Uploads, U.Downloads,
           U.ReportedValue3, U.ReportedValue4, U.LinkSpeed, U.SharedFiles,
           U.Server ? U.Server->Handle : ServerHandle, UserModesToWire(U.Flags), U.LoginTime,
           U.UploadsAccepted, U.DownloadRequests, U.UploadedBytes})
    Text.append(" ").append(std::to_string(N));
  return Text;
}

} // namespace

// While this is set it receives each command that names a server, in place of the checks, the log
// and the queue.
std::function<void(TServer *Server, int32_t MsgType, const std::string &Text)> SendServerCommandHook;

// Answers to the service nicks and to channel text are wanted whatever the user's notice modes.
// The range test relies on qOperServ to qText being consecutive values.
bool WantsReply(const TOnlineUser *User, uint8_t Query) {
  if (Query >= qOperServ && Query <= qText)
    return true;
  if (Query == qServer)
    return false;
  return !User || (User->Flags & modeError) == 0;
}

void Reply(const std::string &Text, bool CheckWants) {
  if (!CmdUser)
    return;
  // The temporary user that runs a command of the web page has IP 0: its answers are page lines.
  if (CmdUser->Local != ConsoleUser && CmdUser->IP == 0) {
    // Page lines ignore both CheckWants and query. The console is told apart by its connection, so
    // it is answered normally even with IP 0.
    if (CmdLocal)
      CmdLocal->QueueRaw(HtmlEscape(Text) + "<P>");
    return;
  }
  if (CheckWants && !WantsReply(CmdUser, query))
    return;
  switch (query) {
  case qOperServ:
    SendToUser(CmdUser, MsgPrivateMessage, "OperServ " + Text);
    break;
  case qNickServ:
    SendToUser(CmdUser, MsgPrivateMessage, "NickServ " + Text);
    break;
  case qChanServ:
    SendToUser(CmdUser, MsgPrivateMessage, "ChanServ " + Text);
    break;
  case qText:
    SendToUser(CmdUser, MsgChannelMessage, CmdChannel + " Server " + Text);
    break;
  // Commands from a server or a relay get no answer, even when CheckWants is false.
  case qServer:
  case qRelayed:
    break;
  default:
    SendToUser(CmdUser, MsgError, Text);
    break;
  }
}

void SendToUser(TOnlineUser *User, int32_t MsgType, const std::string &Text) {
  if (!User)
    return;
  // Exceptions end here, so a failing recipient does not break a caller's loop over many. A remote
  // user's message is wrapped with its type and nick: 205 for "bob" becomes "205 bob" and the
  // text.
  try {
    // A user of another server is reached through the link that leads there.
    if (!User->Server && User->Local)
      User->Local->SendCommand(MsgType, Text);
    else if (User->Server)
      SendServerCommand(User->Server, MsgDeliverRemote,
                        std::to_string(MsgType) + " " + User->Nick + " " + Text, true);
  } catch (...) {
    DebugLogException("SendToUser (" + std::to_string(MsgType) + " to " + User->Nick + ")");
  }
}

int32_t RelayToServers(int32_t MsgType, const std::string &A, const std::string &B, TServer *Except) {
  if (!db_servers)
    return 0;
  // Except may lie behind another server; reducing it to its direct link keeps the command from
  // going back the way it came.
  TServer *ExceptLink = FindRootServer(Except);
  std::string Text;
  int32_t Sent = 0;
  for (int32_t I = 0; I < db_servers->Count; I++) {
    auto *Server = static_cast<TServer *>(db_servers->List[I]);
    // Servers behind another one are left to the link that leads to them; sending to them as well
    // would deliver the command twice.
    if (!Server->LoggedIn || Server->Parent || Server == ExceptLink ||
        (MsgType == MsgSearch && !Server->AcceptSearches))
      continue;
    // Built once, for the first link that qualifies, and not at all when there is none.
    if (Text.empty())
      Text = RelayText(MsgType, A, B);
    SendServerCommand(Server, MsgForwardAllServers, Text, true);
    Sent++;
  }
  // Counts the links the command was handed to; SendServerCommand may still drop it when LinkTakes
  // refuses.
  return Sent;
}

void RelayToServer(TServer *Server, int32_t MsgType, const std::string &A, const std::string &B) {
  TServer *Link = FindRootServer(Server);
  if (Link && Link->LoggedIn)
    SendServerCommand(Link, MsgForwardAllServers, RelayText(MsgType, A, B), true);
}

void SendToMods(int32_t MsgType, uint8_t Mode, const std::string &Text, bool LocalOnly) {
  // A mode beyond the table gives 0, so no user mode can hide it and all local users from level 2
  // up receive the text.
  const uint32_t Hide = Mode < std::size(ModeHideBits) ? ModeHideBits[Mode] : 0;
  for (int32_t I = 0; db_local && I < db_local->Count; I++) {
    TLocalUser *Conn = LocalAt(I);
    if (Conn->User && Conn->User->Level >= 2 && (Conn->User->Flags & Hide) == 0)
      Conn->SendCommand(MsgType, Text);
  }
  if (!LocalOnly)
    RelayToServers(MsgRelayModMessage, std::to_string(MsgType) + " " + std::to_string(Mode), Text, nullptr);
}

void SendServerCommand(TServer *Server, int32_t MsgType, std::string_view Text, bool LogIt) {
  if (SendServerCommandHook && Server) {
    SendServerCommandHook(Server, MsgType, std::string(Text));
    return;
  }
  if (!Server || Server->State == ssIdle)
    return;
  // The target's handle goes along as destination and this server's as source; the wrapped command
  // then comes back to this function for the link itself.
  if (Server->Parent) {
    RouteServerCommand(Server->Parent, MsgType, Text, Server->Handle, ServerHandle);
    return;
  }
  // Asked before logging, so a command that the link does not take leaves no line in the log.
  if (!LinkTakes(Server, MsgType, Text))
    return;
  if (Log_ServerCommands && LogIt)
    Log(Colors_clDebugData,
        MsgType == MsgCompressed
            ? "Sending compressed server data (" + Server->Name + ")"
            : "Sending server command [" + std::to_string(MsgType) + "] \"" +
                  MaskCommandText(MsgType, std::string(Text)) + "\" (" + Server->Name + ")",
        true);
  QueueMessage(Server, MsgType, Text);
}

void RouteServerCommand(TServer *Via, int32_t MsgType, std::string_view Text, int32_t Dst, int32_t Src) {
  Via = RouteLink(Via);
  if (!Via)
    return;
  // Declared outside the block because Text is only a view and points into this string until the
  // send below. Destination 12, source 7, type 205 and "bob hi" become "12 7 205 bob hi".
  std::string Wrapped;
  if (MsgType != MsgSrvRelay) {
    Wrapped = std::to_string(Dst) + " " + std::to_string(Src) + " " + std::to_string(MsgType) + " ";
    Wrapped += Text;
    Text = Wrapped;
  }
  // A relay already wrapped (the common case at a hub) passes its bytes on without a copy of its own.
  SendServerCommand(Via, MsgSrvRelay, Text, false);
}

// With no link logged in, the record text is not even built. A given Server gets the record alone;
// null sends it to the direct links as a login.
void SendUserTo(TServer *Server, const TOnlineUser *User) {
  if (!User || !AnyLinkLoggedIn())
    return;
  if (Server)
    SendServerCommand(Server, MsgSyncUser, UserRecordText(*User), true);
  else
    RelayToServers(MsgSyncUserLogin, "", UserRecordText(*User), nullptr);
}

void PermissionDenied(const std::string &Cmd, bool CheckWants) {
  Reply(Cmd.empty() ? GetMsg(PERMISSION) : Cmd + ": " + GetMsg(PERMISSION), CheckWants);
}

void UserNotOnline(const std::string &Nick, bool CheckWants) {
  Reply(GetMsg1(USERNOTONLINE, Nick), CheckWants);
}

void NoSuchUser(bool CheckWants) { Reply(GetMsg(NOSUCHUSER), CheckWants); }

bool IsIntInRange(std::string_view S, int32_t Lo, int32_t Hi) {
  // Starts just below the range, so text that does not parse fails the final test. 64 bits keep Lo
  // - 1 from overflowing at the lowest 32-bit value.
  int64_t V = static_cast<int64_t>(Lo) - 1;
  size_t I = 0;
  bool Negative = false;
  if (I < S.size() && (S[I] == '-' || S[I] == '+'))
    Negative = S[I++] == '-';
  // At most 10 digits are read, so N cannot overflow. "+5" is 5; "5x" stops before the end and
  // fails, as do a lone sign and an 11-digit number with leading zeros.
  if (I < S.size() && S.size() - I <= 10) {
    int64_t N = 0;
    for (; I < S.size() && S[I] >= '0' && S[I] <= '9'; I++)
      N = N * 10 + (S[I] - '0');
    if (Negative)
      N = -N;
    if (I == S.size() && N >= std::numeric_limits<int32_t>::min() && N <= std::numeric_limits<int32_t>::max())
      V = N;
  }
  return V >= Lo && V <= Hi;
}

bool CheckIntInRange(std::string_view S, int32_t Lo, int32_t Hi) {
  if (IsIntInRange(S, Lo, Hi))
    return true;
  Reply(GetMsg(WRONGARGS), true);
  return false;
}

// Also splits the current command into CmdParams, so handlers must call this before they index the
// words.
bool CheckArgs(int32_t N, bool Report) {
  if (SplitParams(cmd.cmd, CmdParams) >= N)
    return true;
  if (Report && query != qServer)
    Reply(GetMsg(WRONGARGS), true);
  return false;
}

bool CheckLevel(const std::string &Cmd, uint8_t MinLevel) {
  if (!CmdUser)
    return false;
  if (CmdUser->Level < MinLevel) {
    PermissionDenied(Cmd, true);
    return false;
  }
  return true;
}

bool HasUser() { return CmdUser != nullptr; }

bool HasLocal() { return CmdLocal != nullptr; }

namespace {
bool IsNick(const TLocalUser *Conn, std::string_view Nick) {
  return Conn && Conn->User && Conn->User->Nick.size() == Nick.size() && SameTextAZ(Conn->User->Nick, Nick);
}
} // namespace

TLocalUser *FindLocalUser(std::string_view Nick) {
  try {
    // The connection that sent the current command is tried first, which saves the walk through
    // the list when a user names himself.
    if (IsNick(CmdLocal, Nick))
      return CmdLocal;
    if (!db_local)
      return nullptr;
    for (int32_t I = 0; I < db_local->Count; I++) {
      auto *Conn = LocalAt(I);
      if (IsNick(Conn, Nick))
        return Conn;
    }
  } catch (...) {
    DebugLogException("FindLocalUser");
  }
  return nullptr;
}

void CountClientSoftware(const std::string &Client) {
  if (!db_software)
    return;
  std::string Text = Trim(Client);
  std::string Lower = LowerCase(Text);
  int32_t Key = NickHash(Lower, false);
  for (int32_t I = 0; I < db_software->Count; I++) {
    TNapCmd2 *Item = db_software->Get(I);
    // Data holds the hash and Id the number of logins counted. The hash rules out most entries
    // cheaply; the text decides, since two names can share a hash.
    if (Item->Data == Key && SameTextAZ(Item->Text, Lower)) {
      CountUp(Item->Id);
      return;
    }
  }
  // The walk runs backwards so that a deletion does not shift entries still to be visited. Only
  // clients counted once are dropped; those with 2 or more keep their counts.
  if (db_software->Count > 1000) {
    // The list is full of one-off clients: make room, and let this one wait for its next login.
    for (int32_t I = db_software->Count - 1; I >= 0; I--)
      if (db_software->Get(I)->Id < 2)
        db_software->Delete(I);
    return;
  }
  db_software->AddCmd(1, Key, Text);
}

void StripTags(std::string &Text) {
  static constexpr std::array<const char *, 28> Tags = {
      "<b>",        "</b>",        "<c>",          "</c>",     "<u>",       "</u>",     "<inverse>",
      "</inverse>", "<underline>", "</underline>", "<bold>",   "</bold>",   "<white>",  "<black>",
      "<navy>",     "<green>",     "<red>",        "<maroon>", "<purple>",  "<orange>", "<yellow>",
      "<lime>",     "<teal>",      "<aqua>",       "<blue>",   "<fuchsia>", "<gray>",   "<silver>"};
  // A tag needs both brackets, so ordinary text leaves here without the 28 replacement passes.
  if (Text.find('<') == std::string::npos || Text.find('>') == std::string::npos)
    return;
  for (const char *Tag : Tags)
    ReplaceAll(Text, Tag, "");
}
