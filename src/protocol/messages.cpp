/*
 * Handles what a user sends to watch, reach or shut out others: hotlist and ignore edits, private
 * messages, messages in the server's name, and questions about link speed and linked servers. The
 * handlers take their input from the shared command state: cmd holds the message, CmdUser the
 * sender, CmdLocal the sender's connection and query the kind of source. Hotlist and ignore list
 * live on the connection, and private-message delivery reads the recipient's ignore list there. A
 * private message goes first to the service nicks, then through checks of text, sender and
 * recipient, and ends at a local user or at the server the recipient is on.
 */
#include "protocol/messages.h"

#include "base/classes2.h"
#include "base/convert.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "loop/localusers.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "protocol/services.h"
#include "protocol/session.h"
#include "state/friends.h"
#include "state/users.h"
#include "transport/servers.h"

#include <algorithm>
#include <string>

namespace {

// A connection this young is shown the servers' host names instead of their aliases.
constexpr uint32_t FreshConnectionMs = 10000;

// The hotlist and ignore messages belong to a client of this server.
bool IsLocalClientCommand() { return CmdLocal && CmdUser && query == qClient; }

// A sender logged in on this server (the console included), not one a linked server relays.
bool IsLocalSender() { return CmdUser && !CmdUser->Server; }

// The text after the recipient's nick, cut to the private-message limit.
std::string MessageText() {
  // The inner max turns a negative limit into 0; cast to size_t unchanged, it would become huge
  // and lift the limit. With a limit of 200, a text of 250 bytes keeps its first 200. With 0 the
  // text comes back empty, and both callers drop it.
  std::string Text = GetParamTail(cmd.cmd, 1);
  Text.resize(std::min<size_t>(Text.size(), static_cast<size_t>(std::max(Channels_MaxPrivateMessage, 0))));
  return Text;
}

// Hotlist nick Nick is online: 209 unless a cloaked user would be shown to a watcher below moderator, as
// login, logout and cloaking already hide it from such watchers.
void ReportHotlistUser(const std::string &Nick) {
  const TOnlineUser *User = db_online->FindUser(Nick);
  if (User && ((User->Flags & flagCloaked) == 0 || CmdUser->Level >= 2))
    SendToUser(CmdUser, MsgUserSignon, Nick + " " + std::to_string(User->LinkSpeed));
}

// A private message to a service nick; True when Nick is one. A sender below the service's level is
// told so in the service's name; any other sender's command runs through the service.
bool ServiceMessage(const std::string &Nick) {
  const std::string Lower = LowerCase(Nick);
  const char *Service = Lower == "operserv"   ? "OperServ"
                        : Lower == "nickserv" ? "NickServ"
                        : Lower == "chanserv" ? "ChanServ"
                                              : nullptr;
  if (!Service)
    return false;
  // OperServ needs a moderator, the other two level 1, so a level 0 user is turned away by all
  // three.
  const uint8_t MinLevel = Lower == "operserv" ? 2 : 1;
  if (CmdUser->Level < MinLevel)
    SendToUser(CmdUser, MsgPrivateMessage, std::string(Service) + " " + GetMsg(PERMISSION));
  else if (Lower == "operserv")
    Handler_OperServ();
  else if (Lower == "nickserv")
    Handler_NickServ();
  else
    Handler_ChanServ();
  // True after a refusal too, so the caller stops and the text is not delivered to a user as an
  // ordinary message.
  return true;
}

// One line for each logged-in server, naming the server it hangs on first; one without a parent is
// shown under this server. The empty message marks the end, so it is sent even when there is
// nothing to list.
void SendLinkListLines() {
  if (num_servers == 0) {
    SendToUser(CmdUser, MsgLinkList, "");
    return;
  }
  const bool Fresh = CmdLocal && CurrentTick - CmdLocal->Stamp <= FreshConnectionMs;
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
    const auto *Server = static_cast<const TServer *>(db_servers->List[I]);
    if (!Server->LoggedIn)
      continue;
    std::string Upper, Name;
    if (Fresh) {
      Name = Server->Name;
      Upper = Server->Parent ? Server->Parent->Name : OwnServerName;
    } else {
      Name = ServerAlias(Server);
      Upper = Server->Parent ? ServerAlias(Server->Parent) : QuoteIfSpace(Server_Alias);
    }
    SendToUser(CmdUser, MsgLinkList, Upper + " 0 " + Name + " " + std::to_string(Server->Port) + " 1");
  }
  SendToUser(CmdUser, MsgLinkList, "");
}

void ReplyLinkListText() {
  if (num_servers == 0) {
    Reply("no linked servers", false);
    return;
  }
  Reply("Servers linked to " + OwnServerName, false);
  // The totals start with this server's own figures: 100 of 500 here and 40 of 300 on one linked
  // server give 140/800. They are 64 bits wide so that summing many servers' counts cannot
  // overflow.
  int64_t Users = LocalUsers, MaxUsers = Server_MaxConnections;
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
    const auto *Server = static_cast<const TServer *>(db_servers->List[I]);
    if (!Server->LoggedIn)
      continue;
    std::string Line = Server->Name + ":" + std::to_string(Server->Port);
    if (Server->Parent)
      Line += " (->" + Server->Parent->Name + ")";
    Line += "\t   id=" + std::to_string(Server->Handle) + ", users=" + std::to_string(Server->Users) + "/" +
            std::to_string(Server->MaxUsers);
    Reply(Line, false);
    Users += Server->Users;
    MaxUsers += Server->MaxUsers;
  }
  Reply("Total: " + std::to_string(num_servers) + " linked servers. (" + std::to_string(Users) + "/" +
            std::to_string(MaxUsers) + " users)",
        false);
}

} // namespace

void Handler_Hotlist() {
  if (!IsLocalClientCommand() || !CheckArgs(1, true))
    return;
  const std::string Nick = cmd.cmd;
  TSList &Hotlist = CmdLocal->Hotlist;
  // Removal comes before the nick and limit checks, so an entry can be taken out whatever those
  // would say, and it gets no answer.
  if (cmd.id == MsgHotlistRemove) {
    SListRemove(Hotlist, Nick, true);
    return;
  }
  if (!IsValidNick(Nick, false)) {
    if (cmd.id == MsgHotlistAdd)
      SendToUser(CmdUser, MsgHotlistError, Nick);
    return;
  }
  // A limit of 0 or less means no limit, and moderators are exempt. With a limit of 32, the 33rd
  // nick is dropped without an answer.
  if (Server_MaxHotList > 0 && CmdLocal->GetLevel() < 2 && Hotlist.Count >= Server_MaxHotList)
    return;
  if (SListContains(Hotlist, Nick, true))
    return;
  HotlistAdd(CmdLocal, Nick);
  if (cmd.id == MsgHotlistAdd)
    SendToUser(CmdUser, MsgHotlistAck, Nick);
  // Runs for both ways of adding; the error and the acknowledgement above go just to
  // MsgHotlistAdd.
  ReportHotlistUser(Nick);
}

void Handler_Ignore() {
  if (!IsLocalClientCommand())
    return;
  // Entries are kept in lower case, and every lookup, including the one in Handler_PrivateMessage,
  // must lower its nick first.
  TSList &Ignored = CmdLocal->Ignored;
  switch (cmd.id) {
  case MsgIgnoreList:
    for (const TStringHashItem *P = Ignored.First; P; P = P->Next)
      SendToUser(CmdUser, MsgIgnoreEntry, P->Str);
    SendToUser(CmdUser, MsgIgnoreList, std::to_string(Ignored.Count));
    break;
  case MsgIgnoreAdd: {
    if (!CheckArgs(1, true))
      return;
    const std::string Nick = CmdParams[0];
    std::string Key = LowerCase(Nick);
    // Tested before the limit, so a nick already listed is reported as such even when the list is
    // full.
    if (SListContains(Ignored, Key, false))
      SendToUser(CmdUser, MsgIgnoreExists, Nick);
    else if ((Server_MaxIgnoreList > 0 && CmdLocal->GetLevel() < 2 &&
              Ignored.Count >= Server_MaxIgnoreList) ||
             // The console's list is saved one nick per line.
             (CmdLocal == ConsoleUser && !FitsOnOneLine(Key)))
      SendToUser(CmdUser, MsgIgnoreUnknown, Nick);
    else {
      SListAddFirst(Ignored, std::move(Key));
      SendToUser(CmdUser, MsgIgnoreAdd, cmd.cmd);
    }
    break;
  }
  case MsgIgnoreRemove:
    if (!CheckArgs(1, true))
      return;
    if (SListRemove(Ignored, LowerCase(CmdParams[0]), false))
      SendToUser(CmdUser, MsgIgnoreRemove, cmd.cmd);
    else
      SendToUser(CmdUser, MsgIgnoreUnknown, CmdParams[0]);
    break;
  case MsgIgnoreClear: {
    // Taken before clearing, since the reply tells how many entries were removed.
    const int32_t Count = Ignored.Count;
    SListClear(Ignored);
    SendToUser(CmdUser, MsgIgnoreClear, std::to_string(Count));
    break;
  }
  default:
    break;
  }
}

void Handler_PrivateMessage() {
  if (!CmdUser || !CheckArgs(1, true))
    return;
  const std::string Nick = CmdParams[0];
  // Service commands leave here, before the length limit and the RTF test below can touch them.
  if (ServiceMessage(Nick))
    return;
  const std::string Text = MessageText();
  if (IsRtfText(Text) || TrimView(Text).empty())
    return;
  if (CmdLocal && Text == "//WantQueue" && !CheckWinMX(CmdLocal))
    return;
  TOnlineUser *Recipient = db_online->FindUser(Nick);
  if (!Recipient) {
    UserNotOnline(LowerCase(Nick), true);
    return;
  }
  // Dropped without a word to the sender. A level 0 sender can still write to moderators.
  if ((Recipient->Flags & modeMsg) != 0 || (CmdUser->Level == 0 && Recipient->Level < 2))
    return;
  // A muzzled user may still write to moderators. A sender relayed by a linked server is not
  // tested here.
  if (IsLocalSender() && (CmdUser->Flags & flagMuzzled) != 0 && Recipient->Level < 2) {
    PermissionDenied("", true);
    return;
  }
  // The same answer as for a nick that is not online, so the reply does not give the cloaked
  // moderator away.
  if ((Recipient->Flags & flagCloaked) != 0 && Recipient->Level >= 2 && CmdUser->Level < 2) {
    UserNotOnline(LowerCase(Nick), true);
    return;
  }
  // A message that a linked server relayed is not passed on to another server; it ends here.
  if (Recipient->Server) {
    // That server applies its own limit and rules to the whole text.
    if (IsLocalSender())
      SendServerCommand(Recipient->Server, MsgPrivateMessage, CmdUser->Nick + " " + cmd.cmd, false);
    return;
  }
  // Moderators get through an ignore list; anyone else on it is told the recipient is not online.
  if (CmdUser->Level < 2 && Recipient->Local &&
      SListContains(Recipient->Local->Ignored, LowerCase(CmdUser->Nick), false)) {
    UserNotOnline(Nick, true);
    return;
  }
  SendToUser(Recipient, MsgPrivateMessage, CmdUser->Nick + " " + Text);
}

void Handler_ServerMsg() {
  if (!CheckLevel("", 4) || !CheckArgs(1, true))
    return;
  const std::string Nick = CmdParams[0];
  const std::string Text = MessageText();
  if (TrimView(Text).empty())
    return;
  TOnlineUser *Recipient = db_online->FindUser(Nick);
  if (!Recipient) {
    UserNotOnline(Nick, true);
    return;
  }
  if (Recipient->Level >= 2) {
    PermissionDenied("", true);
    return;
  }
  cmd.id = MsgPrivateMessage;
  // The recipient sees "Server" as the sender, and no ignore list is consulted. For a remote
  // recipient the whole command goes along, because his server needs the nick at its front.
  if (!Recipient->Server)
    SendToUser(Recipient, MsgPrivateMessage, "Server " + Text);
  else if (IsLocalSender())
    SendServerCommand(Recipient->Server, MsgPrivateMessage, "Server " + cmd.cmd, false);
}

void Handler_ResumeRequest() {
  // The end marker is the whole answer: no results come before it.
  if (CmdLocal)
    CmdLocal->SendCommand(MsgResumeEnd, "");
}

void Handler_LinkSpeed() {
  if (!CmdUser || !CheckArgs(1, true))
    return;
  const TOnlineUser *User = db_online->FindUser(cmd.cmd);
  if (!User)
    UserNotOnline(cmd.cmd, true);
  else
    SendToUser(CmdUser, MsgLinkSpeedReply, cmd.cmd + " " + std::to_string(User->LinkSpeed));
}

void Handler_LinkList() {
  if (query == qClient)
    SendLinkListLines();
  else
    ReplyLinkListText();
}
