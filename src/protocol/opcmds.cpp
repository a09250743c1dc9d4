/*
 * Applies moderators' commands to the online users and the registered records, and ends a
 * connection where the target is one of this server's own. The handlers take the sender from
 * CmdUser and the words from CmdParams, so the checks for user, level and arguments come first. A
 * nick may be online, registered or both, and the two records are looked up and changed
 * separately. Commands are passed on before a connection is closed, because the target must not be
 * used once its connection is gone. Nuke and unregister share RemoveAccount.
 */
#include "protocol/opcmds.h"

#include "base/convert.h"
#include "base/logging.h"
#include "base/md5.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "base/slist.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "loop/localusers.h"
#include "protocol/chanutil.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "protocol/session.h"
#include "state/channels.h"
#include "state/registered.h"
#include "state/users.h"
#include "transport/servers.h"

#include <exception>
#include <string>

namespace {

std::string AliasPrefix(const char *What) { return "[" + Server_Alias + "] " + What; }

// <channel> <nick> <shared files> <link speed> of User, the member line of 406 and 407.
std::string MemberLine(const TChannel *Channel, const TOnlineUser *User) {
  return Channel->Name + " " + User->Nick + " " + std::to_string(User->SharedFiles) + " " +
         std::to_string(User->LinkSpeed);
}

// A local sender may not touch an owner of a linked server at a level above 2: he is told whose it is.
bool OwnerRefused(uint8_t Level, const std::string &Nick) {
  // Commands that arrive from a link pass, as do targets up to level 2. A result of true means
  // that the sender has already been answered, so the caller just returns.
  if (!IsLocalSender() || Level <= 2)
    return false;
  const TServer *Owned = FindOwnedServer(Nick);
  if (!Owned)
    return false;
  Reply(GetMsg5(ACCESSREG, LevelName(Level), Nick, Owned->Name, Owned->ConsoleNick), true);
  return true;
}

// Cloaking hides the sender from the users below level 2 of this server: his channels' members see
// him part (join when uncloaking), the hotlists that hold him see him sign off (on).
void TellCloakChange(bool Cloaked) {
  TOnlineUser *Self = CmdUser;
  for (int32_t I = 0; ch && I < ch->Count; I++) {
    TChannel *Channel = ch->Get(I);
    if (Channel->MemberIndex(Self) < 0)
      continue;
    // Walks only this server's members; the other servers get the relayed cloak command and tell
    // their own.
    for (int32_t J = 0; J < Channel->LocalMembers.Count; J++) {
      // The try sits inside the loop, so a failure with one member does not keep the rest from
      // being told.
      try {
        TOnlineUser *Member = Channel->LocalMember(J)->User;
        if (Member && Member != Self && Member->Level < 2)
          SendToUser(Member, Cloaked ? MsgChannelParted : MsgChannelJoined, MemberLine(Channel, Self));
      } catch (const std::exception &E) {
        DebugLog(std::string("Handler_Cloak : exception ") + E.what());
      }
    }
  }
  for (int32_t I = 0; db_local && I < db_local->Count; I++) {
    TLocalUser *Conn = LocalAt(I);
    if (!Conn->User || Conn == Self->Local || Conn->User->Level >= 2)
      continue;
    // The search ignores case but returns the entry as the client sent it, so a client that listed
    // "BOB" is told of "BOB" even when the nick is "Bob".
    const std::string Stored = SListFind(Conn->Hotlist, Self->Nick, true);
    if (Stored.empty())
      continue;
    if (Cloaked)
      Conn->SendCommand(MsgUserSignoff, Stored);
    else
      Conn->SendCommand(MsgUserSignon, Stored + " " + std::to_string(Self->LinkSpeed));
  }
}

// A cloaked user whose level crosses 2 disappears from (or appears to) the members of his channels
// that are not their operators.
void TellLevelCrossing(TOnlineUser *Target, uint8_t NewLevel) {
  // Only a move across the boundary counts: 1 to 3 or 2 to 0 tells the members, 2 to 3 does not.
  // The old level is read from Target, so this must run before the new one is stored.
  if ((Target->Flags & flagCloaked) == 0 || (Target->Level < 2) == (NewLevel < 2))
    return;
  for (int32_t I = 0; ch && I < ch->Count; I++) {
    TChannel *Channel = ch->Get(I);
    if (Channel->MemberIndex(Target) < 0)
      continue;
    for (int32_t J = 0; J < Channel->Members.Count; J++) {
      TOnlineUser *Member = Channel->Member(J);
      if (!Channel->IsOp(Member))
        SendToUser(Member, NewLevel >= 2 ? MsgChannelParted : MsgChannelJoined, MemberLine(Channel, Target));
    }
  }
}

// The shared part of 611 and 8124: the online step, then the registered record. Nuke also tells and
// disconnects an online target of this server; unregister drops an online target above level 1 to 1.
void RemoveAccount(bool Nuke) {
  const std::string Prefix = AliasPrefix(Nuke ? "nuke failed" : "unregister failed");
  if (!HasUser() || !CheckLevel(Prefix, 2) || !CheckArgs(1, true))
    return;
  const std::string Word = CmdParams[0];
  const std::string Reason = GetParamTail(cmd.cmd, 1);
  TOnlineUser *Target = db_online->FindUser(Word);
  // A sender who names himself skips the online step; his record still has to pass the level check
  // below, which refuses an equal level.
  if (Target == CmdUser)
    Target = nullptr;
  bool Found = false, Relayed = false;
  if (Target) {
    if (CmdUser->Level <= Target->Level) {
      PermissionDenied(Prefix, true);
      return;
    }
    if (OwnerRefused(Target->Level, Target->Nick))
      return;
    // The relay goes out before the disconnect, and Relayed keeps the record step from sending the
    // same command again.
    if (IsLocalSender()) {
      RelayCommand();
      Relayed = true;
    }
    // A target on another server is left to that server, and the console's connection is never
    // closed here.
    if (Nuke && !Target->Server && Target->Local && Target->Local != ConsoleUser) {
      SendToUser(Target, MsgError, GetMsg(NUKEMSG));
      // The text is built first because it reads the nick and client from Target, which
      // DisconnectUser invalidates.
      const std::string Text = GetMsg5(NUKED, Target->Nick, Target->Client, CmdUser->Nick);
      DisconnectUser(Target->Local, "", Text, "Handler_Nuke", false, true);
      Target = nullptr; // gone with its connection
    }
    Found = true;
  }
  if (const TRegisteredUser *Reg = db_registered->FindUser(Word)) {
    // The record is judged by its own level, which may differ from the online one, and both
    // refusals come before the deletion.
    if (CmdUser->Level <= Reg->Level) {
      PermissionDenied("", true);
      return;
    }
    if (OwnerRefused(Reg->Level, Reg->Nick))
      return;
    if (!Relayed)
      RelayCommand();
    db_registered->DeleteUser(Word);
    Found = true;
  }
  // Without a record an online user is a plain user; a leech stays a leech.
  if (!Nuke && Target && Target->Level > 1)
    Target->Level = 1;
  if (Found)
    SendToMods(MsgError, Nuke ? nmKill : nmLevel,
               GetMsg5(Nuke ? NUKENOTICE : UNREGNOTICE, CmdUser->Nick, Word, Reason), true);
  else
    NoSuchUser(true);
}

} // namespace

void Handler_Cloak() {
  if (!HasUser() || !CheckLevel(AliasPrefix("cloak failed"), 2))
    return;
  const bool Current = (CmdUser->Flags & flagCloaked) != 0;
  if (cmd.cmd == "1" && Current) {
    Reply(GetMsg(ERRCLOAKED), true);
    return;
  }
  if (cmd.cmd == "0" && !Current) {
    Reply(GetMsg(ERRUNCLOAK), true);
    return;
  }
  // The two returns above leave "1" only for an uncloaked sender and "0" only for a cloaked one.
  // Any other text flips the state: empty text from a cloaked sender gives false.
  const bool Cloak = cmd.cmd == "1" || (cmd.cmd != "0" && !Current);
  if (Cloak)
    CmdUser->Flags |= flagCloaked;
  else
    CmdUser->Flags &= ~flagCloaked;
  SendToMods(MsgError, nmCloak, GetMsg1(Cloak ? CLOAKED : UNCLOAKED, CmdUser->Nick), true);
  if (IsLocalSender()) {
    SendToUser(CmdUser, MsgError, Cloak ? "You are now cloaked." : "You are no longer cloaked.");
    // The result is relayed as "1" or "0" and not as the text received, so a toggle cannot turn
    // out differently on a server that holds another state.
    RelayToServers(MsgCloak, CmdUser->Nick, Cloak ? "1" : "0", nullptr);
  }
  TellCloakChange(Cloak);
}

void Handler_AlterPassword() {
  if (!HasUser() || !CheckLevel("", 3) || !CheckArgs(2, true))
    return;
  const std::string Word = CmdParams[0];
  // The password of a linked server's owner is refused here whatever the sender's level.
  if (num_servers > 0 && FindOwnedServer(Word)) {
    PermissionDenied("", true);
    return;
  }
  TOnlineUser *Online = db_online->FindUser(Word);
  TRegisteredUser *Reg = db_registered->FindUser(Word);
  if (!Online && !Reg) {
    UserNotOnline(Word, true);
    return;
  }
  // The online level decides when both records exist; the registered one counts only for a user
  // who is offline.
  if (CmdUser->Level <= (Online ? Online->Level : Reg->Level)) {
    Reply("alter password failed: " + GetMsg(PERMISSION), true);
    return;
  }
  const std::string Encoded = EncodePassword(CmdParams[1]);
  if (Online)
    Online->Password = Encoded;
  if (Reg)
    Reg->Password = Encoded;
  // The last argument is left empty, so the moderators' notice is not given the new password.
  SendToMods(MsgError, nmChange, GetMsg5(PASSWORDCHANGED, CmdUser->Nick, Word, ""), true);
  RelayCommand();
}

void Handler_Nuke() { RemoveAccount(true); }

void Handler_Unregister() { RemoveAccount(false); }

void Handler_SetUserLevel() {
  if (!HasUser() || !CheckLevel("", 2) || !CheckArgs(2, true))
    return;
  const std::string Word = CmdParams[0];
  const std::string LevelWord = CmdParams[1];
  if (!IsLevelStr(LevelWord)) {
    Reply(GetMsg1(INVALIDLEVEL, LevelWord), true);
    return;
  }
  const uint8_t NewLevel = StrToLevel(LevelWord);
  // A sender can grant only levels below his own: level 3 can set 2 at most.
  if (CmdUser->Level <= NewLevel) {
    PermissionDenied("", true);
    return;
  }
  TOnlineUser *Target = db_online->FindUser(Word);
  // Taken before the first SaveUserInfo, so it tells whether a record existed when the command
  // arrived.
  const bool HadRecord = db_registered->FindUser(Word) != nullptr;
  bool Found = false;
  if (Target) {
    if (CmdUser->Level <= Target->Level) {
      PermissionDenied("", true);
      return;
    }
    // Setting level 4 is the one change that skips the owner protection, here and for the record
    // below.
    if (NewLevel != 4 && OwnerRefused(Target->Level, Target->Nick))
      return;
    TellLevelCrossing(Target, NewLevel);
    Target->Level = NewLevel;
    SaveUserInfo(Target, CmdUser->Nick);
    Found = true;
  }
  if (TRegisteredUser *Reg = db_registered->FindUser(Word)) {
    // For an online target the check was made above against the online level; the record's level
    // decides only when he is offline.
    if (!Target && Reg->Level >= CmdUser->Level) {
      PermissionDenied("", true);
      return;
    }
    if (NewLevel != 4 && OwnerRefused(Reg->Level, Reg->Nick))
      return;
    Reg->Level = NewLevel;
    // For an online target SaveUserInfo was already given the sender's nick.
    if (!Target)
      Reg->LastSetBy = CmdUser->Nick;
    Found = true;
  }
  if (!Found) {
    NoSuchUser(true);
    return;
  }
  RelayCommand();
  SendToMods(MsgError, nmLevel,
             GetMsg5(LEVELCHANGED, CmdUser->Nick, Word, LevelName(NewLevel), std::to_string(NewLevel)), true);
  if (Target && !HadRecord)
    SaveUserInfo(Target, CmdUser->Nick);
}

void Handler_Kill() {
  if (!HasUser() || !CheckLevel("", 2) || !CheckArgs(1, true))
    return;
  TOnlineUser *Target = db_online->FindUser(CmdParams[0]);
  if (!Target) {
    UserNotOnline(CmdParams[0], true);
    return;
  }
  // An owner at level 4 is refused even to a sender of level 5, whom the level comparison alone
  // would let through.
  if (CmdUser->Level <= Target->Level ||
      (num_servers > 0 && Target->Level == 4 && FindOwnedServer(Target->Nick))) {
    PermissionDenied("", true);
    return;
  }
  const std::string Reason = GetParamTail(cmd.cmd, 1);
  SendToMods(MsgError, nmKill, GetMsg5(KICK, CmdUser->Nick, Target->Nick, Reason), true);
  RelayCommand();
  // Stays null for a user of another server: the notice and the relay are done by then, and
  // closing the connection is up to his own server.
  TLocalUser *Conn = Target->Server ? nullptr : Target->Local;
  if (!Conn || Conn == ConsoleUser)
    return;
  // A cloaked sender appears as "Operator" to a target below level 2; higher targets see his nick.
  const bool Hidden = (CmdUser->Flags & flagCloaked) != 0 && Target->Level < 2;
  SendToUser(Target, MsgError, GetMsg5(KICKMSG, Hidden ? "Operator" : CmdUser->Nick, Reason));
  // The address is read from the connection, so this has to come before the disconnect.
  if (Target->Level < 2)
    AddReconnector(IpToStr(Conn->GetIP()));
  DisconnectUser(Conn, "", GetMsg5(KILLED, Target->Nick, Target->Client, CmdUser->Nick), "Handler_Kill", false,
                 true);
}
