/*
 * Answers the channel lists, reads and sets topics, and edits the ban list each channel holds. The
 * list handlers walk their entries through ListLine, which picks protocol or readable form from
 * query, and close with an end line that tells the reader the list is complete. The ban handlers
 * get their channel from BanCommandChannel, change Channel->Bans, and report through
 * BanListChanged unless a linked server gave the command.
 */
#include "protocol/chanlists.h"

#include "base/convert.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "config/lang.h"
#include "config/textids.h"
#include "protocol/chanmembers.h"
#include "protocol/chanutil.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "protocol/session.h"
#include "state/bans.h"
#include "state/channels.h"
#include "state/users.h"

namespace {

// The service nicks and typed text commands read the lists as reply lines.
bool ReplyForm() { return query >= qOperServ && query <= qText; }

// One line of a list: the protocol line MsgType <Line>, or Readable as a reply.
void ListLine(int32_t MsgType, const std::string &Line, const std::string &Readable) {
  if (ReplyForm())
    Reply(Readable, false);
  else
    SendToUser(CmdUser, MsgType, Line);
}

std::string CountAndName(const TChannel *Channel) {
  std::string Text = "[";
  Text.append(std::to_string(Channel->Members.Count)).append("] ").append(Channel->Name);
  return Text;
}

// Channel operators and moderators keep the channels' ban lists; a linked server's own command is
// trusted.
bool MayKeepBans(const TChannel *Channel) {
  // The query test must stay first: BanCommandChannel lets a server command through without a
  // CmdUser, and the later tests read it.
  if (query == qServer || CmdUser->Level >= 2 || Channel->IsOp(CmdUser))
    return true;
  PermissionDenied("", true);
  return false;
}

// The checks that 422, 8111, 423 and 424 share; the channel, or nil when the command ends.
TChannel *BanCommandChannel(int32_t Words, bool ReplyNoChannel) {
  if ((query != qServer && !CmdUser) || !CheckArgs(Words, true))
    return nullptr;
  TChannel *Channel = FindChannel(CmdParams[0]);
  if (!Channel) {
    if (ReplyNoChannel)
      Reply("channel ban failed: no such channel", true);
    else
      FindChannelOrReply(CmdParams[0]);
    return nullptr;
  }
  return MayKeepBans(Channel) ? Channel : nullptr;
}

// The moderators learn of a ban-list change made here or relayed from another server (a linked
// server's own command tells nobody); a local sender's command goes on to the links.
void BanListChanged(const std::string &Notice) {
  SendToMods(MsgError, nmChannel, Notice, true);
  RelayCommand();
}

} // namespace

void Handler_ListChannels() {
  if (!CmdUser)
    return;
  // Without ch the loop is skipped and the end line still goes out.
  for (int32_t I = 0; ch && I < ch->Count; I++) {
    const TChannel *Channel = ch->Get(I);
    // Levels 0 and 1 never see a private channel here, even one they are in. The channel's level
    // hides it from anyone lower, so a level 3 channel is missing from a level 2 user's list.
    if (((Channel->Modes & chPrivate) && CmdUser->Level <= 1) || CmdUser->Level < Channel->Level)
      continue;
    ListLine(MsgChannelListEntry,
             Channel->Name + " " + std::to_string(Channel->Members.Count) + " " + Channel->Topic,
             CountAndName(Channel));
  }
  ListLine(MsgListChannels, "", ".");
}

void Handler_ListAllChannels() {
  if (!CmdUser)
    return;
  if (CmdUser->Level < 2) {
    Handler_ListChannels();
    return;
  }
  for (int32_t I = 0; ch && I < ch->Count; I++) {
    const TChannel *Channel = ch->Get(I);
    // A private channel #x with 3 members, level 0 and limit 200 goes out as "#x 3 1 0 200" and
    // then its topic.
    ListLine(MsgAllChannelsEntry,
             Channel->Name + " " + std::to_string(Channel->Members.Count) +
                 (Channel->Modes & chPrivate ? " 1 " : " 0 ") + std::to_string(Channel->Level) + " " +
                 std::to_string(Channel->Limit) + " " + QuoteIfSpace(Channel->Topic),
             CountAndName(Channel));
  }
  ListLine(MsgListAllChannels, "", ".");
}

void Handler_ChannelTopic() {
  // A server's own command sets the topic without a sender or a permission check, and is not
  // relayed from here.
  if (query == qServer) {
    if (CheckArgs(2, false))
      if (TChannel *Channel = FindChannel(CmdParams[0]))
        SetChannelTopic(Channel, GetParamTail(cmd.cmd, 1));
    return;
  }
  if (!CmdUser || !CheckArgs(1, true))
    return;
  TChannel *Channel = FindChannel(CmdParams[0]);
  if (!Channel)
    return;
  // From outside the channel a topic can be set from level 2 up, but not read: a command with just
  // the channel name ends without an answer.
  if (Channel->MemberIndex(CmdUser) < 0) {
    if (CmdUser->Level >= 2 && CmdParams.Count > 1) {
      SetChannelTopic(Channel, GetParamTail(cmd.cmd, 1));
      RelayCommand();
    }
    return;
  }
  if (CmdParams.Count == 1) {
    SendToUser(CmdUser, MsgChannelTopic, Channel->Name + " " + Channel->Topic);
    return;
  }
  // Operators pass at once. Other members need the chTopic mode on and must not be muzzled.
  if (!Channel->IsOp(CmdUser) && (!(Channel->Modes & chTopic) || (CmdUser->Flags & flagMuzzled))) {
    PermissionDenied("", true);
    return;
  }
  SetChannelTopic(Channel, GetParamTail(cmd.cmd, 1));
  // Built after SetChannelTopic, so the notice shows the topic as it is now stored.
  SendToMods(MsgError, nmChannel,
             GetMsg5(CHTOPIC, LevelName(CmdUser->Level), CmdUser->Nick, Channel->Name, Channel->Topic), true);
  RelayCommand();
}

void Handler_ChannelBanList() {
  if (!CmdUser || !CheckArgs(1, true))
    return;
  TChannel *Channel = FindChannelOrReply(CmdParams[0]);
  if (!Channel || !MayKeepBans(Channel))
    return;
  for (const TStringHashItem *P = Channel->Bans.First; P; P = P->Next)
    ListLine(MsgChannelBanEntry, Channel->Name + " " + P->Str, P->Str);
  ListLine(MsgChannelBanList, Channel->Name, ".");
}

void Handler_ChannelBan() {
  TChannel *Channel = BanCommandChannel(2, true);
  if (!Channel)
    return;
  // The mask is rebuilt from its parts, so the duplicate test and the list work on BanMaskText's
  // form instead of the typed text.
  std::string User, Ip;
  SplitBanMask(CmdParams[1], User, Ip);
  std::string Mask = BanMaskText(User, Ip);
  // The address comes from the user's record, so a nick that is not online ends the command before
  // the list is touched.
  if (cmd.id == MsgChannelBanIp) {
    const TOnlineUser *Target = db_online->FindUser(User);
    if (!Target) {
      UserNotOnline(CmdParams[1], true);
      return;
    }
    Mask = BanMaskText(User, IpToStr(Target->IP));
  }
  // A mask already listed stops here, so no second entry, notice or relay follows.
  if (SListContains(Channel->Bans, Mask, true)) {
    Reply(GetMsg(ALREADYBANNED), true);
    return;
  }
  SListAddFirst(Channel->Bans, Mask);
  // Past this test CmdUser is set, as BanCommandChannel has refused any other command without a
  // sender; the notice reads his nick.
  if (query != qServer)
    BanListChanged(GetMsg5(CHBANNED, CmdUser->Nick, Mask, Channel->Name));
}

void Handler_ChannelUnban() {
  TChannel *Channel = BanCommandChannel(2, true);
  if (!Channel)
    return;
  if (!SListRemove(Channel->Bans, CmdParams[1], true)) {
    Reply("channel unban failed: no such ban", true);
    return;
  }
  if (query != qServer)
    BanListChanged(GetMsg5(CHUNBANNED, CmdUser->Nick, CmdParams[1], Channel->Name));
}

void Handler_ChannelBanClear() {
  TChannel *Channel = BanCommandChannel(1, false);
  if (!Channel)
    return;
  // An empty list is answered here, so moderators and links hear nothing of a clear that changed
  // nothing.
  if (Channel->Bans.Count == 0) {
    Reply("There are no bans", true);
    return;
  }
  SListClear(Channel->Bans);
  if (query != qServer)
    BanListChanged(ReplaceParams("$1 cleared the ban list on $2", CmdUser->Nick, Channel->Name, "", "", ""));
}
