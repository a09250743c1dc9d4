/*
 * Shows and changes the bits in a user's flags that hide server notices, and passes short messages
 * to one user, to the moderators or to the local users. The handlers work on the globals cmd,
 * CmdUser and CmdParams, which hold the command being served, so the words must be split before a
 * helper reads them. What a local sender changes or broadcasts is also relayed to the linked
 * servers; a command that came from one of them is not relayed again here.
 */
#include "protocol/usermodes.h"

#include "base/classes2.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "loop/localusers.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "protocol/session.h"
#include "state/users.h"

#include <string>
#include <string_view>

namespace {

// One mode as it is typed. A set Bit hides the notices, so a mode counts as on while its bit is
// clear. Names are compared with upper-cased words and must be upper case themselves.
struct TUserMode {
  const char *Name;
  uint32_t Bit;
  const char *Help;
};

// In display order; the first two are open to everybody, the others to moderators and up.
constexpr TUserMode UserModes[] = {
    {"ERROR", modeError, "ERROR    \t - show/hide error messages"},
    {"ANNOUNCE", modeAnnounce, "ANNOUNCE \t - show/hide announcements"},
    {"MBAN", modeMban, "MBAN    \t - show/hide notification of bans from mod+"},
    {"MBANCONN", modeMbanConn, "MBANCONN\t - show/hide notifcation of connection attempts banned by mod+"},
    {"SBAN", modeSban, "SBAN    \t - show/hide notification of server bans (sharing and changed MX)"},
    {"SBANCONN", modeSbanConn, "SBANCONN\t - show/hide notifcation of connection attempts banned by server"},
    {"CHANGE", modeChange, "CHANGE  \t - show/hide messages about changes in user info"},
    {"KILL", modeKill, "KILL    \t - show/hide kill/nuke notifications"},
    {"LEVEL", modeLevel, "LEVEL   \t - show/hide notifications about user's level change"},
    {"SERVER", modeServer, "SERVER  \t - show/hide server link notifications"},
    {"MUZZLE", modeMuzzle, "MUZZLE  \t - show/hide muzzle/unmuzzle notifications"},
    {"PORT", modePort, "PORT    \t - show/hide dataport changes notifications"},
    {"WALLOP", modeWallop, "WALLOP  \t - show/hide wallop messages"},
    {"CLOAK", modeCloak, "CLOAK   \t - show/hide cloak/uncloak notifications"},
    {"FLOOD", modeFlood, "FLOOD   \t - show/hide notifications about flooders"},
    {"MSG", modeMsg, "MSG     \t - show/hide private messages sent to you by other users"},
    {"WHOIS", modeWhois, "WHOIS   \t - show/hide whois notifications"},
    {"BROWSE", modeBrowse, "BROWSE  \t - show/hide browse notifications"},
    {"MOTD", modeMotd, "MOTD    \t - show/hide MOTD (works only for registered users)"},
    {"FRIEND", modeFriend, "FRIEND  \t - show/hide notifications about changes in friends list"},
    {"CHANNEL", modeChannel,
     "CHANNEL \t - show/hide messages about channel bans, clearing or dropping channels, op/deop..."},
    {"REGISTER", modeRegister, "REGISTER \t - show/hide notifications about new registrations on server"},
    {"VAR", modeVar, "VAR     \t - show/hide changes in server variables"},
    {"PING", modePing, "PING    \t - show/hide server ping/pong"},
    {"LEECH", modeLeech, "LEECH   \t - show/hide notification of leech logins"},
    {"SAMENIC", modeSameNick, "SAMENIC \t - show/hide notification of login attempt using your nic"},
};
// Used as a prefix length of the table: an entry inserted among the first two would push ANNOUNCE
// or ERROR out of reach of ordinary users and open the new one to them.
constexpr int32_t OpenModes = 2;

// The modes a user of this level may see and change.
int32_t ModesFor(uint8_t Level) {
  return Level >= 2 ? static_cast<int32_t>(std::size(UserModes)) : OpenModes;
}

bool IsLocalSender() { return CmdUser && !CmdUser->Server; }

// A client gets one line with just the names of the modes he still sees. Other callers get each
// mode they may change with a sign: "-ERROR +ANNOUNCE" for a level 0 user who hides errors only.
void ShowModes() {
  const int32_t Count = ModesFor(CmdUser->Level);
  std::string Line;
  if (query == qClient) {
    for (int32_t I = 0; I < Count; I++)
      if ((CmdUser->Flags & UserModes[I].Bit) == 0)
        Line += std::string(UserModes[I].Name) + " ";
    SendToUser(CmdUser, MsgUserMode, Trim(Line));
    return;
  }
  for (int32_t I = 0; I < Count; I++) {
    if (I > 0)
      Line += " ";
    Line.append((CmdUser->Flags & UserModes[I].Bit) != 0 ? "-" : "+").append(UserModes[I].Name);
  }
  if (Count > OpenModes)
    Line += " ";
  Reply(Line, false);
}

void ShowHelp() {
  Reply("UserMode help. List of available modes:", false);
  for (int32_t I = 0; I < static_cast<int32_t>(std::size(UserModes)); I++) {
    if (I == OpenModes && CmdUser->Level < 2)
      Reply("other modes are available only for mods+", false);
    Reply(UserModes[I].Help, false);
  }
  Reply(".", false);
}

// The flags after the words of CmdParams (upper case) for a user of level Level.
uint32_t ChangedModes(uint32_t Flags, uint8_t Level) {
  const int32_t Count = ModesFor(Level);
  // Words apply from left to right to the running flags, so order matters: for a moderator "NONE
  // +MSG" hides everything and then shows private messages, while "+MSG NONE" hides those too.
  for (int32_t W = 0; W < CmdParams.Count; W++) {
    const std::string &Word = CmdParams[W];
    // Below level 2 these two words drop to the next check, which skips them because they carry no
    // sign.
    if (Level >= 2 && (Word == "NONE" || Word == "ALL")) {
      Flags = Word == "NONE" ? Flags | AllUserModes : Flags & ~AllUserModes;
      continue;
    }
    if (Word.size() < 2 || (Word[0] != '-' && Word[0] != '+'))
      continue;
    const std::string_view Name = std::string_view(Word).substr(1);
    for (int32_t I = 0; I < Count; I++)
      if (Name == UserModes[I].Name) {
        // Minus hides and so sets the bit, plus clears it. A name past the first Count entries
        // matches nothing and is ignored, which keeps moderator modes from lower levels.
        Flags = Word[0] == '-' ? Flags | UserModes[I].Bit : Flags & ~UserModes[I].Bit;
        break;
      }
  }
  return Flags;
}

// 626, 751 or 752 to User: the sender's nick, then the text after the target's nick when there is one.
void Forward(TOnlineUser *User) {
  std::string Text = CmdUser->Nick;
  if (CmdParams.Count > 1)
    Text.append(" ").append(GetParamTail(cmd.cmd, 1));
  SendToUser(User, cmd.id, Text);
}

// The user the first word names; nil, after telling the sender unless the word is "server", when that
// user is not online.
TOnlineUser *ForwardTarget() {
  if (!CmdUser || !CheckArgs(1, true))
    return nullptr;
  TOnlineUser *User = db_online->FindUser(CmdParams[0]);
  // A user who really has the nick "server" is found first; the word is special only when the
  // lookup fails.
  if (!User && LowerCase(CmdParams[0]) != "server")
    UserNotOnline(CmdParams[0], true);
  return User;
}

} // namespace

void Handler_UserMode() {
  if (!CmdUser)
    return;
  // Only the copy is upper-cased and split. cmd.cmd keeps the sender's text, which the relay below
  // passes on.
  const std::string Text = UpperCase(cmd.cmd);
  if (SplitParams(Text, CmdParams) == 0) {
    ShowModes();
    return;
  }
  if (Text == "HELP") {
    ShowHelp();
    return;
  }
  const uint32_t Flags = ChangedModes(CmdUser->Flags, CmdUser->Level);
  // Words that change nothing end here, with neither a relay nor an answer.
  if (Flags == CmdUser->Flags)
    return;
  CmdUser->Flags = Flags;
  if (IsLocalSender())
    RelayToServers(MsgUserMode, CmdUser->Nick, cmd.cmd, nullptr);
  if (query != qClient) {
    // With the text emptied the second call finds no words, shows the new modes and returns, so it
    // goes no deeper. The relay must come before this, as it needs the text.
    cmd.cmd.clear();
    Handler_UserMode();
  }
}

void Handler_ForwardToUser() {
  if (TOnlineUser *User = ForwardTarget())
    Forward(User);
}

void Handler_Ping() {
  TOnlineUser *User = ForwardTarget();
  if (!User)
    return;
  // A local target who ignores the sender never learns of the ping, and the sender gets the same
  // answer as for a nick that is not online. Moderators get through regardless.
  if (CmdUser->Level < 2 && !User->Server && User->Local &&
      SListContains(User->Local->Ignored, LowerCase(CmdUser->Nick), false))
    UserNotOnline(CmdParams[0], true);
  else
    Forward(User);
}

void Handler_Pong() {
  TLocalUser *Conn = IsLocalSender() ? CmdUser->Local : nullptr;
  // The first pong addressed to the server only sets the option bit. While that bit is set,
  // further ones go on to the forwarding, where "server" is dropped without a message unless a
  // user has that nick.
  if (Conn && (Conn->Options & optPingAnswered) == 0 && LowerCase(cmd.cmd) == "server") {
    Conn->Options |= optPingAnswered;
    return;
  }
  Handler_ForwardToUser();
}

void Handler_Wallop() {
  if (!CheckLevel("", 2) || cmd.cmd.empty())
    return;
  SendToMods(MsgWallop, nmWallop, CmdUser->Nick + " " + cmd.cmd, true);
  if (IsLocalSender())
    RelayToServers(MsgWallop, CmdUser->Nick, cmd.cmd, nullptr);
}

void Handler_Announce() {
  if (!CheckLevel("", 3) || cmd.cmd.empty())
    return;
  const std::string Text = CmdUser->Nick + " " + cmd.cmd;
  for (int32_t I = 0; db_local && I < db_local->Count; I++) {
    auto *Conn = LocalAt(I);
    if (Conn->User && (Conn->User->Flags & modeWallop) == 0)
      Conn->SendCommand(MsgAnnounce, Text);
  }
  if (IsLocalSender())
    RelayToServers(MsgAnnounce, CmdUser->Nick, cmd.cmd, nullptr);
}
