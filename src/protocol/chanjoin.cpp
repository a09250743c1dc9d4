/*
 * Decides who may enter a channel, then leaves the membership change and its notices to
 * JoinChannelUser and LeaveChannel. The handlers work on the current command, read from cmd and
 * CmdUser. A local join settles the name, then takes either the creation rules or the entry rules;
 * a remote user's join skips both. TakeInvitations turns a numeric join into a channel name from
 * the shared PendingEntries.
 */
#include "protocol/chanjoin.h"

#include "base/class_cmdexlist.h"
#include "base/convert.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "base/ticks.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "protocol/chanmembers.h"
#include "protocol/chanutil.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "protocol/session.h"
#include "state/channels.h"
#include "state/users.h"

namespace {

constexpr uint32_t InvitationLifeMs = 3600000;

TChannel *CreateChannel(const std::string &Name) {
  auto *Channel = new TChannel(Name);
  ch->Add(Channel);
  SendToMods(MsgError, nmChannel, GetMsg5(CHCREATED, LevelName(CmdUser->Level), CmdUser->Nick, Name), true);
  return Channel;
}

// A remote user's join: his own server has checked limits and bans.
void RemoteJoin() {
  if (cmd.cmd.empty())
    return;
  TChannel *Channel = FindChannel(cmd.cmd);
  if (!Channel)
    Channel = CreateChannel(cmd.cmd);
  JoinChannelUser(Channel, CmdUser);
}

} // namespace

std::string TakeInvitations(const std::string &Nick) {
  std::string Channel;
  if (!PendingEntries)
    return Channel;
  // Unsigned subtraction keeps the age right when the tick counter wraps: stored at 4294967290 and
  // read at 10, the age is 16 ms.
  const uint32_t Now = GetTicks();
  // Going backwards, Delete(I) moves just entries already visited.
  for (int32_t I = PendingEntries->Count - 1; I >= 0; I--) {
    TNapCmdEx *Entry = PendingEntries->Get(I);
    if (Entry->Text2 == Nick) {
      Channel = Entry->Text1;
      PendingEntries->Delete(I);
    } else if (Now - static_cast<uint32_t>(Entry->Id) > InvitationLifeMs) {
      PendingEntries->Delete(I);
    }
  }
  return Channel;
}

void Handler_JoinChannel() {
  if (!ch || !CmdUser)
    return;
  if (CmdUser->Server) {
    RemoteJoin();
    return;
  }
  std::string Name = cmd.cmd;
  // An invitation supplies just the name; the level, ban and limit checks below still apply.
  // Without one, the number itself goes on as the name.
  if (IsNumeric(Name))
    if (std::string Invited = TakeInvitations(CmdUser->Nick); !Invited.empty())
      Name = Invited;
  Name = NormalizeChannelName(Name);
  if (Name.empty() || Name == "#") {
    Reply(GetMsg(INVALIDCHANNEL), true);
    return;
  }
  if (CmdUser->Flags & flagMuzzled) {
    Reply(GetMsg(CANTTALK), true);
    return;
  }
  TChannel *Channel = FindChannel(Name);
  if (!Channel) {
    if (CmdUser->Level < 3 && !Channels_AllowCreate) {
      Reply(GetMsg(NOCREATE), true);
      return;
    }
    // The server-wide total binds every level, while the per-user count spares level 2 and up.
    if (ch->Count >= Channels_MaxChannelsTotal ||
        (CmdUser->Level < 2 && ChannelCount(CmdUser) >= Channels_MaxChannels)) {
      Reply(GetMsg(CHANNELLIMIT), true);
      return;
    }
    Channel = CreateChannel(Name);
  } else {
    if (CmdUser->Level < Channel->Level ||
        (CmdUser->Level < 2 && Channel->IsBanned(CmdUser->Nick, IpToStr(CmdUser->IP)))) {
      PermissionDenied("", true);
      return;
    }
    // A channel operator passes both a full channel and his own channel count.
    if (!Channel->IsOp(CmdUser)) {
      if (Channel->Members.Count >= Channel->Limit) {
        Reply(GetMsg(CHANNELLIMIT2), true);
        return;
      }
      if (ChannelCount(CmdUser) >= Channels_MaxChannels) {
        Reply(GetMsg(CHANNELLIMIT), true);
        return;
      }
    }
  }
  JoinChannelUser(Channel, CmdUser);
}

void Handler_PartChannel() {
  if (CmdUser)
    LeaveChannel(FindChannel(cmd.cmd), CmdUser);
}
