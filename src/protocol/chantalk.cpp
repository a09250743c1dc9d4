#include "protocol/chantalk.h"

#include "base/classes2.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "base/ticks.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "loop/localusers.h"
#include "protocol/chanmembers.h"
#include "protocol/chanutil.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "protocol/session.h"
#include "protocol/textcmds.h"
#include "state/channels.h"
#include "state/users.h"
#include "transport/servers.h"

namespace {

constexpr uint32_t FloodWindowMs = 10000;

bool IsMuzzledHere() { return IsLocalSender() && (CmdUser->Flags & flagMuzzled); }

// A local sender who may not talk in the channel while it is moderated.
bool IsSilencedHere(const TChannel *Channel) {
  return IsLocalSender() && (Channel->Modes & chModerated) && !Channel->IsOp(CmdUser) &&
         !SListContains(Channel->Voices, CmdUser->Nick, true);
}

// Shouting is turned into lower case for users below moderator; the relayed text follows.
void Unshout(std::string &Text, const std::string &ChannelWord) {
  if (!Channels_PreventShouting || CmdUser->Level >= 2 || Text != UpperCase(Text))
    return;
  Text = LowerCase(Text);
  cmd.cmd = ChannelWord + " " + Text;
}

// Text-format tags go (when the setting says so), and the text is cut to the longest chat line.
void StripAndCut(std::string &Text) {
  if (Channels_BlockCQEXColors)
    StripTags(Text);
  if (Channels_MaxChatMessage >= 0 && Text.size() > static_cast<size_t>(Channels_MaxChatMessage))
    Text.resize(static_cast<size_t>(Channels_MaxChatMessage));
}

// The line to every local member, the sender's name as each may see it; then, for a local sender, the
// command to the links that carry members.
void Deliver(TChannel *Channel, int32_t MsgType, const std::string &Text) {
  if (IsVisibleUser(CmdUser)) {
    SendToLocalMembers(Channel, MsgType, Channel->Name + " " + CmdUser->Nick + " " + Text);
  } else {
    const std::string ToUsers = Channel->Name + " Operator " + Text;
    const std::string ToMods = Channel->Name + " Cloaked/" + CmdUser->Nick + " " + Text;
    for (int32_t I = 0; I < Channel->LocalMembers.Count; I++) {
      TLocalUser *M = Channel->LocalMember(I);
      M->SendCommand(MsgType, M->User->Level < 2 ? ToUsers : ToMods);
    }
  }
  if (IsLocalSender())
    RelayToMemberServers(Channel, MsgType, CmdUser->Nick + " " + cmd.cmd);
}

void FloodMuzzle(TChannel *Channel) {
  const std::string &Nick = CmdUser->Nick;
  Channel->Flood->Forget(Nick);
  CmdLocal->Options &= ~optFloodWarned;
  CmdLocal->SendCommand(MsgChannelMessage, Channel->Name + " Server " + GetMsg(FLOODMUZZLE1));
  const std::string Others = Channel->Name + " Server " + GetMsg1(FLOODMUZZLE2, Nick);
  for (int32_t I = 0; I < Channel->LocalMembers.Count; I++)
    if (Channel->LocalMember(I) != CmdLocal)
      Channel->LocalMember(I)->SendCommand(MsgChannelMessage, Others);
  CmdUser->Flags |= flagMuzzled;
  SendToMods(MsgError, nmFlood, GetMsg5(FLOODMUZZLE3, Nick, ServerAlias(nullptr), Channel->Name), true);
  RelayToServers(MsgLinkFloodNotice, "", Channel->Name + " " + Nick, nullptr);
  SendUserTo(nullptr, CmdUser);
}

} // namespace

bool CheckChannelFlood(TChannel *Channel, const std::string &Text) {
  if (!Channels_FloodEnabled || !Channel || !CmdUser || CmdUser->Server || !CmdLocal ||
      CmdUser->Local != CmdLocal || CmdUser->Level > 1)
    return true;
  TFloodLines &Flood = *Channel->Flood;
  const std::string &Nick = CmdUser->Nick;
  const TFloodLines::TCounts Counts = Flood.Add(GetTicks(), FloodWindowMs, Nick, Text);
  if (Counts.Same <= Channels_FloodSame) {
    if (Counts.Lines <= Channels_FloodRepeat)
      return true;
    if (Channels_FloodWarning && !(CmdLocal->Options & optFloodWarned)) {
      CmdLocal->Options |= optFloodWarned;
      CmdLocal->SendCommand(MsgChannelMessage, Channel->Name + " Server " + GetMsg(FLOODWARN));
      Flood.Forget(Nick);
      return true;
    }
  }
  FloodMuzzle(Channel);
  return false;
}

void Handler_ChannelMessage() {
  if (!CmdUser || !CheckArgs(1, true) || query == qText)
    return;
  const std::string ChannelWord = CmdParams[0];
  TChannel *Channel = FindChannel(ChannelWord);
  if (!Channel || Channel->MemberIndex(CmdUser) < 0)
    return;
  std::string Text = GetParamTail(cmd.cmd, 1);
  if (TrimView(Text).empty() || IsRtfText(Text))
    return;
  if (Text.size() > 3)
    Unshout(Text, ChannelWord);
  if ((Text[0] == '>' || Text[0] == '~') && query == qClient) {
    CmdChannel = Channel->Name;
    query = qText;
    Cmd_Channel(Text);
    return;
  }
  if (IsMuzzledHere() || IsSilencedHere(Channel)) {
    Reply(GetMsg(CANTTALK), true);
    return;
  }
  StripAndCut(Text);
  if (IsLocalSender() && !CheckChannelFlood(Channel, Text))
    return;
  Deliver(Channel, MsgChannelMessage, Text);
}

void Handler_ChannelEmote() {
  if (!CmdUser || !CheckArgs(1, true))
    return;
  if (IsMuzzledHere()) {
    Reply(GetMsg(CANTTALK), true);
    return;
  }
  const std::string ChannelWord = CmdParams[0];
  TChannel *Channel = FindChannel(ChannelWord);
  if (!Channel || Channel->MemberIndex(CmdUser) < 0)
    return;
  if (IsSilencedHere(Channel)) {
    Reply(GetMsg(CANTTALK), true);
    return;
  }
  if (CmdParams.Count == 1)
    return;
  // A text sent in quotes is taken as it stands: it may hold quotes of its own, and a second pair
  // around it would make clients cut it at the first inner one. A bare text gets its quotes here.
  const std::string Tail = GetParamTail(cmd.cmd, 1);
  const bool Quoted = Tail.size() >= 2 && Tail.front() == '"' && Tail.back() == '"';
  std::string Text = Quoted ? Tail : "\"" + (CmdParams.Count == 2 ? CmdParams[1] : Tail) + "\"";
  if (Text.size() == 2 || IsBlankText(Text) || IsRtfText(Text))
    return;
  StripAndCut(Text);
  Unshout(Text, ChannelWord);
  if (IsLocalSender() && !CheckChannelFlood(Channel, Text))
    return;
  Deliver(Channel, MsgChannelEmote, Text);
}

void Handler_LinkFloodNotice() {
  if (!CheckArgs(2, false))
    return;
  if (TChannel *Channel = FindChannel(CmdParams[0]))
    SendToLocalMembers(Channel, MsgChannelMessage,
                       Channel->Name + " Server " + GetMsg1(FLOODMUZZLE2, CmdParams[1]));
}
