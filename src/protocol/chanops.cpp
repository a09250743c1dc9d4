/*
 * Carries out invitations, operator and voice grants, mode changes and the operators' own talk. A
 * handler finds its channel and checks the sender, mostly through CommandChannel or
 * OperatorCommandChannel, changes Ops, Voices or Modes, tells those concerned, and ends with
 * RelayCommand so that linked servers get the same command. Because a relayed command runs these
 * handlers again elsewhere, several replies and notices are limited to a local sender. Ops and
 * Voices hold nicks, so a grant also works for a user who is offline. Invitations go into
 * PendingEntries, where TakeInvitations finds them.
 */
#include "protocol/chanops.h"

#include "base/class_cmdexlist.h"
#include "base/convert.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "base/ticks.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "loop/localusers.h"
#include "protocol/chanjoin.h"
#include "protocol/chanmembers.h"
#include "protocol/chanutil.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "protocol/session.h"
#include "state/channels.h"
#include "state/users.h"
#include "transport/servers.h"

#include <string_view>
#include <utility>

namespace {

// A refusal about one nick of a list: told only to a sender of this server.
void LocalReply(const std::string &Text) {
  if (IsLocalSender())
    Reply(Text, true);
}

// The user of this nick online here (with a connection), or nil.
TOnlineUser *LocalOnline(const std::string &Nick) {
  TOnlineUser *User = db_online->FindUser(Nick);
  return User && !User->Server && User->Local ? User : nullptr;
}

// Users above level 1 are handled as having operator and voice rights by level, so the lists
// neither give them these rights nor take them away. An offline nick yields false, whatever its
// level.
bool OnlineAboveUser(const std::string &Nick) {
  const TOnlineUser *User = db_online->FindUser(Nick);
  return User && User->Level > 1;
}

// Text to a user of this server: in the channel when he is a member, else as a notice.
void TellInOrOut(TChannel *Channel, TOnlineUser *User, const std::string &Text) {
  if (Channel->MemberIndex(User) >= 0)
    SendToUser(User, MsgChannelMessage, Channel->Name + " Server " + Text);
  else
    SendToUser(User, MsgError, Text);
}

// The start every handler here shares: a sender, the word count, the channel.
TChannel *CommandChannel(int32_t Words) {
  if (!CmdUser || !CheckArgs(Words, true))
    return nullptr;
  return FindChannelOrReply(CmdParams[0]);
}

TChannel *OperatorCommandChannel() {
  TChannel *Channel = CommandChannel(2);
  if (Channel && !Channel->IsOp(CmdUser)) {
    PermissionDenied("", true);
    return nullptr;
  }
  return Channel;
}

// Voices matter only in moderated channels of levels 0 and 1.
bool UsesVoices(const TChannel *Channel) { return (Channel->Modes & chModerated) && Channel->Level <= 1; }

// One channel mode: the long and short word a command may use after its sign, the bit in
// Channel->Modes, and the name shown in notices and reports.
struct TModeWord {
  const char *Long;
  const char *Short;
  uint8_t Bit;
  const char *Shown;
};
// In the order in which changes are told.
constexpr TModeWord ModeWords[] = {
    {"private", "p", chPrivate, "PRIVATE"},
    {"moderated", "m", chModerated, "MODERATED"},
    {"topic", "t", chTopic, "TOPIC"},
    {"registered", "r", chRegistered, "REGISTERED"},
};
// The order of the modes in the report of the modes set.
constexpr int ReportOrder[] = {3, 0, 1, 2};

// Whether Word (lower case) names a mode change, and which.
bool ParseModeWord(const std::string &Word, uint8_t &Bit, bool &On) {
  // Refuses a lone sign as well as a word without one. "-m" gives Bit chModerated and On false;
  // when the word is refused, both outputs keep their old values.
  if (Word.size() < 2 || (Word[0] != '+' && Word[0] != '-'))
    return false;
  const std::string_view Name = std::string_view(Word).substr(1);
  for (const TModeWord &M : ModeWords)
    if (Name == M.Long || Name == M.Short) {
      Bit = M.Bit;
      On = Word[0] == '+';
      return true;
    }
  return false;
}

// The XOR leaves just the bits that differ. From private and topic to moderated and topic the
// result is " -PRIVATE +MODERATED". The leading space belongs to the result: Handler_ChannelMode
// puts it straight after a colon.
std::string ModeChanges(uint8_t Old, uint8_t New) {
  std::string Text;
  for (const TModeWord &M : ModeWords)
    if ((Old ^ New) & M.Bit)
      Text += std::string(New & M.Bit ? " +" : " -") + M.Shown;
  return Text;
}

// Registered comes first here, so private and registered read "+REGISTERED +PRIVATE". substr(1)
// drops the space before the first mode.
std::string ModesNow(uint8_t Modes) {
  std::string Text;
  for (int Index : ReportOrder)
    if (Modes & ModeWords[Index].Bit)
      Text += std::string(" +") + ModeWords[Index].Shown;
  return Text.empty() ? "<empty>" : Text.substr(1);
}

void OpLine(int32_t MsgType, bool Quote) {
  TChannel *Channel = OperatorCommandChannel();
  if (!Channel)
    return;
  std::string Text = GetParamTail(cmd.cmd, 1);
  // Text that already starts with a double quote is taken as quoted and left alone.
  if (Quote && (Text.empty() || Text[0] != '"'))
    Text = "\"" + Text + "\"";
  const std::string Name = (IsVisibleUser(CmdUser) ? "" : "Cloaked/") + CmdUser->Nick;
  std::string Line = Channel->Name + " ops/" + Name + " " + Text;
  // The old style sends both kinds as MsgError, but rewrites just the say line: "#x ops/Ann hi"
  // becomes "Ann [ops/#x]: hi".
  if (Channels_OldOpSay) {
    MsgType = MsgError;
    if (!Quote)
      Line = Name + " [ops/" + Channel->Name + "]: " + Text;
  }
  // Reaches the operators connected here; the relay below takes the command to the other servers.
  for (int32_t I = 0; I < Channel->LocalMembers.Count; I++) {
    TLocalUser *M = Channel->LocalMember(I);
    if (Channel->IsOp(M->User))
      M->SendCommand(MsgType, Line);
  }
  RelayCommand();
}

} // namespace

void Handler_Invite() {
  if (!CmdUser || !CheckArgs(2, true))
    return;
  std::string Nick = CmdParams[0], Name = CmdParams[1];
  // This message gives the channel before the nick, the other one the nick before the channel.
  if (cmd.id == MsgInviteNick)
    std::swap(Nick, Name);
  TChannel *Channel = FindChannelOrReply(Name);
  if (!Channel)
    return;
  // Below level 2 the sender must be in the channel himself. The channel's own level binds
  // everybody.
  if ((CmdUser->Level < 2 && Channel->MemberIndex(CmdUser) < 0) || CmdUser->Level < Channel->Level) {
    PermissionDenied("", true);
    return;
  }
  TOnlineUser *Target = db_online->FindUser(Nick);
  // To a sender below level 2 a cloaked user looks the same as a missing one, so the answer does
  // not give him away.
  if (!Target || (CmdUser->Level < 2 && !IsVisibleUser(Target))) {
    NoSuchUser(true);
    return;
  }
  if (Channel->MemberIndex(Target) >= 0) {
    Reply(GetMsg5(CHJOINED, Target->Nick, Channel->Name), true);
    return;
  }
  if (Target->Server) {
    // Invitations are kept by the invited user's own server.
    if (IsLocalSender())
      SendServerCommand(Target->Server, cmd.id, CmdUser->Nick + " " + cmd.cmd, true);
    return;
  }
  if (!Target->Local || !PendingEntries)
    return;
  // Called for its deletions: with earlier invitations gone, the nick has one entry, and a numeric
  // join leads to the latest channel.
  TakeInvitations(Target->Nick);
  // TakeInvitations reads these back as Id, Text1 and Text2, so tick, channel and nick must keep
  // this order.
  PendingEntries->AddCmd(static_cast<int32_t>(GetTicks()), Name, Target->Nick);
  SendToUser(Target, MsgError, GetMsg5(INVITE, Channel->Name, CmdUser->Nick));
  SendToUser(Target, MsgInvite, CmdUser->Nick + " " + Channel->Name + " " + Channel->Topic + " 0 0");
}

void Handler_InviteDecline() {
  // The user must be declining over his own connection. The returned channel is not needed.
  if (CmdUser && CmdLocal && CmdUser->Local == CmdLocal)
    TakeInvitations(CmdUser->Nick);
}

void Handler_ChannelOp() {
  if (!CheckLevel("", 2))
    return;
  TChannel *Channel = CommandChannel(2);
  if (!Channel)
    return;
  // Above level 1 a channel takes no operator list; Handler_ChannelDeop also empties what is left
  // of one.
  if (Channel->Level > 1) {
    Reply(GetMsg(CHNOOPS), true);
    return;
  }
  // A nick that is refused is skipped and the rest of the list goes on.
  for (int32_t I = 1; I < CmdParams.Count; I++) {
    const std::string Nick = CmdParams[I];
    if (!IsValidNick(Nick, false)) {
      LocalReply(GetMsg1(INVALIDNICK2, Nick));
      continue;
    }
    if (SListContains(Channel->Ops, Nick, true) || OnlineAboveUser(Nick)) {
      LocalReply(GetMsg5(CHANOP3, Nick, Channel->Name));
      continue;
    }
    Channel->AddOp(Nick);
    SendToMods(MsgError, nmChannel, GetMsg5(CHANOP, CmdUser->Nick, Nick, Channel->Name), true);
    if (TOnlineUser *User = LocalOnline(Nick)) {
      if (Channel->MemberIndex(User) >= 0)
        SendToUser(User, MsgChannelMessage, Channel->Name + " Server " + GetMsg1(CHANOP2, Channel->Name));
      else
        LocalReply(GetMsg1(CHANOP2, Channel->Name));
    }
  }
  RelayCommand();
}

void Handler_ChannelDeop() {
  if (!CheckLevel("", 2) || !CheckArgs(2, true))
    return;
  TChannel *Channel = FindChannel(CmdParams[0]);
  // For a command from another server, a channel unknown here ends without an answer.
  if (!Channel) {
    if (IsLocalSender())
      FindChannelOrReply(CmdParams[0]);
    return;
  }
  if (Channel->Level > 1) {
    Reply(GetMsg(CHNOOPS), true);
    SListClear(Channel->Ops);
    return;
  }
  // The list is tested before the level, so a nick that is listed and online above level 1 gets
  // CHANDEOP4 and stays listed.
  for (int32_t I = 1; I < CmdParams.Count; I++) {
    const std::string Nick = CmdParams[I];
    if (!IsValidNick(Nick, false)) {
      LocalReply(GetMsg1(INVALIDNICK2, Nick));
    } else if (!SListContains(Channel->Ops, Nick, true)) {
      LocalReply(GetMsg5(CHANDEOP3, Nick, Channel->Name));
    } else if (OnlineAboveUser(Nick)) {
      LocalReply(GetMsg1(CHANDEOP4, Nick));
    } else {
      SListRemove(Channel->Ops, Nick, true);
      SendToMods(MsgError, nmChannel, GetMsg5(CHANDEOP, CmdUser->Nick, Nick, Channel->Name), true);
      if (TOnlineUser *User = LocalOnline(Nick))
        TellInOrOut(Channel, User, GetMsg1(CHANDEOP2, Channel->Name));
    }
  }
  RelayCommand();
}

void Handler_ChannelOpEmote() { OpLine(MsgChannelEmote, true); }

void Handler_ChannelOpSay() { OpLine(MsgChannelMessage, false); }

void Handler_ChannelMode() {
  if (!CheckLevel("", 2))
    return;
  TChannel *Channel = CommandChannel(1);
  if (!Channel)
    return;
  if (CmdUser->Level < Channel->Level) {
    PermissionDenied("", true);
    return;
  }
  // The words are applied in turn to New, and Channel->Modes changes once at the end. "+m -m" on
  // an unmoderated channel leaves New equal to Old, so no notice or relay goes out. An unknown
  // word is answered and does not stop the others.
  const uint8_t Old = Channel->Modes;
  uint8_t New = Old;
  for (int32_t I = 1; I < CmdParams.Count; I++) {
    uint8_t Bit = 0;
    bool On = false;
    if (!ParseModeWord(LowerCase(CmdParams[I]), Bit, On))
      Reply(GetMsg1(UNKNOWNCHMODE, CmdParams[I]), true);
    else if (On)
      New |= Bit;
    else
      New &= static_cast<uint8_t>(~Bit);
  }
  Channel->Modes = New;
  if (New != Old) {
    SendToMods(MsgError, nmChannel,
               ReplaceParams("$1 changed mode on channel $2:$3", CmdUser->Nick, Channel->Name,
                             ModeChanges(Old, New), "", ""),
               true);
    RelayCommand();
  }
  // The operator window sets modes through the console user without being answered.
  if (IsLocalSender() && !(CmdLocal == ConsoleUser && query == qClient))
    Reply(ReplaceParams("mode for channel $1 $2", Channel->Name, ModesNow(New), "", "", ""), false);
}

void Handler_ChannelVoice() {
  TChannel *Channel = OperatorCommandChannel();
  if (!Channel)
    return;
  if (!UsesVoices(Channel)) {
    Reply(GetMsg1(NOMODERATE, Channel->Name), true);
    return;
  }
  // The user who gets the voice sees "Operator" in place of a cloaked sender's nick.
  const std::string Name = IsVisibleUser(CmdUser) ? CmdUser->Nick : "Operator";
  for (int32_t I = 1; I < CmdParams.Count; I++) {
    const std::string Nick = CmdParams[I];
    if (!IsValidNick(Nick, false)) {
      Reply(GetMsg1(INVALIDNICK2, Nick), true);
      continue;
    }
    if (SListContains(Channel->Voices, Nick, true) || OnlineAboveUser(Nick)) {
      Reply(GetMsg5(VOICE3, Nick, Channel->Name), true);
      continue;
    }
    Channel->AddVoice(Nick);
    // SendToChannelOps reaches remote operators too, so just the sender's own server may call it;
    // otherwise each server that runs the relayed command would repeat the notice.
    if (IsLocalSender())
      SendToChannelOps(Channel, GetMsg5(VOICE4, CmdUser->Nick, Nick));
    if (TOnlineUser *User = LocalOnline(Nick))
      TellInOrOut(Channel, User, GetMsg5(VOICE, Name, Channel->Name));
  }
  RelayCommand();
}

void Handler_ChannelDevoice() {
  if (!CheckLevel("", 2))
    return;
  TChannel *Channel = OperatorCommandChannel();
  if (!Channel)
    return;
  // Where voices have no effect, the command clears any left in the list and is not relayed.
  if (!UsesVoices(Channel)) {
    Reply(GetMsg1(NOMODERATE, Channel->Name), true);
    SListClear(Channel->Voices);
    return;
  }
  for (int32_t I = 1; I < CmdParams.Count; I++) {
    const std::string Nick = CmdParams[I];
    if (!IsValidNick(Nick, false)) {
      Reply(GetMsg1(INVALIDNICK2, Nick), true);
    } else if (!SListContains(Channel->Voices, Nick, true)) {
      Reply(GetMsg5(DEVOICE3, Nick, Channel->Name), true);
    } else if (OnlineAboveUser(Nick)) {
      Reply(GetMsg1(DEVOICE4, Nick), true);
    } else {
      SListRemove(Channel->Voices, Nick, true);
      // Sent by the sender's server alone, for the same reason as in Handler_ChannelVoice.
      if (IsLocalSender())
        SendToChannelOps(Channel, GetMsg5(DEVOICE5, CmdUser->Nick, Nick));
      if (TOnlineUser *User = LocalOnline(Nick))
        TellInOrOut(Channel, User, GetMsg1(DEVOICE, Channel->Name));
    }
  }
  RelayCommand();
}
