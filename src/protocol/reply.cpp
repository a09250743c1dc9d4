#include "protocol/reply.h"

#include "base/class_cmd2list.h"
#include "base/logging.h"
#include "base/quendstrings.h"
#include "config/lang.h"
#include "link/servers.h"
#include "protocol/handler.h"
#include "server/localusers.h"
#include "server/ports.h"
#include "server/users.h"

#include <array>
#include <limits>

namespace {
constexpr int32_t TEXT_WRONGARGS = 4;
constexpr int32_t TEXT_PERMISSION = 5;
constexpr int32_t TEXT_NOSUCHUSER = 8;
constexpr int32_t TEXT_NOTONLINE = 746;
} // namespace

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
    if (CmdLocal)
      CmdLocal->QueueRaw(HtmlEscape(Text) + "<P>");
    return;
  }
  if (CheckWants && !WantsReply(CmdUser, query))
    return;
  switch (query) {
  case qOperServ:
    SendToUser(CmdUser, 205, "OperServ " + Text);
    break;
  case qNickServ:
    SendToUser(CmdUser, 205, "NickServ " + Text);
    break;
  case qChanServ:
    SendToUser(CmdUser, 205, "ChanServ " + Text);
    break;
  case qText:
    SendToUser(CmdUser, 403, CmdChannel + " Server " + Text);
    break;
  case qServer:
  case qRelayed:
    break;
  default:
    SendToUser(CmdUser, 404, Text);
    break;
  }
}

void SendToUser(TOnlineUser *User, int32_t MsgType, const std::string &Text) {
  if (!User)
    return;
  try {
    // A user of another server is reached through the link that leads there.
    if (!User->Server && User->Local)
      User->Local->SendCommand(MsgType, Text);
    else if (User->Server)
      SendServerCommand(User->Server, 8100, std::to_string(MsgType) + " " + User->Nick + " " + Text, true);
  } catch (...) {
    DebugLogException("SendToUser (" + std::to_string(MsgType) + " to " + User->Nick + ")");
  }
}

void PermissionDenied(const std::string &Cmd, bool CheckWants) {
  Reply(Cmd.empty() ? GetMsg(TEXT_PERMISSION) : Cmd + ": " + GetMsg(TEXT_PERMISSION), CheckWants);
}

void UserNotOnline(const std::string &Nick, bool CheckWants) {
  Reply(GetMsg1(TEXT_NOTONLINE, Nick), CheckWants);
}

void NoSuchUser(bool CheckWants) { Reply(GetMsg(TEXT_NOSUCHUSER), CheckWants); }

bool IsIntInRange(std::string_view S, int32_t Lo, int32_t Hi) {
  int64_t V = static_cast<int64_t>(Lo) - 1;
  size_t I = 0;
  bool Negative = false;
  if (I < S.size() && (S[I] == '-' || S[I] == '+'))
    Negative = S[I++] == '-';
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
  Reply(GetMsg(TEXT_WRONGARGS), true);
  return false;
}

bool CheckArgs(int32_t N, bool Report) {
  if (SplitParams(cmd.cmd, CmdParams) >= N)
    return true;
  if (Report && query != qServer)
    Reply(GetMsg(TEXT_WRONGARGS), true);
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
    if (IsNick(CmdLocal, Nick))
      return CmdLocal;
    if (!db_local)
      return nullptr;
    for (int32_t I = 0; I < db_local->Count; I++) {
      auto *Conn = static_cast<TLocalUser *>(db_local->List[I]);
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
    if (Item->Data == Key && SameTextAZ(Item->Text, Lower)) {
      Item->Id++;
      return;
    }
  }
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
  if (Text.find('<') == std::string::npos || Text.find('>') == std::string::npos)
    return;
  for (const char *Tag : Tags)
    ReplaceAll(Text, Tag, "");
}
