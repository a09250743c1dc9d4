/*
 * Carries out channel administration and the two user listings for the command held in cmd,
 * CmdParams and CmdUser. The channel commands first pass a gate that checks rights and finds the
 * channel, then change the state here, tell the people concerned and relay the command. The
 * listings change nothing: they walk the members or the online users, filter them and finish with
 * an end mark. The gates return null after a refusal, and the handler then simply returns.
 */
#include "protocol/chanadmin.h"

#include "base/classes2.h"
#include "base/convert.h"
#include "base/msgids.h"
#include "base/quendmasks.h"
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
#include "state/channels.h"
#include "state/users.h"
#include "transport/servers.h"

#include <unistd.h>

#include <string_view>

namespace {

// A moderator's command on a channel: level 2, the word count, the channel.
TChannel *ModeratorChannel(int32_t Words) {
  if (!CheckLevel("", 2) || !CheckArgs(Words, true))
    return nullptr;
  return FindChannelOrReply(CmdParams[0]);
}

// A moderator's command on a channel of a level he does not reach is refused.
TChannel *ReachedChannel(int32_t Words) {
  TChannel *Channel = ModeratorChannel(Words);
  if (Channel && CmdUser->Level < Channel->Level) {
    PermissionDenied("", true);
    return nullptr;
  }
  return Channel;
}

// 820 and 10207: every member leaves; a channel that is dropped, or is not registered, goes.
void EmptyChannel(bool Drop) {
  TChannel *Channel = ModeratorChannel(1);
  if (!Channel)
    return;
  // A clear needs a level strictly above the channel's, where ReachedChannel accepts an equal one:
  // level 3 may clear a level 2 channel but not a level 3 one.
  if (CmdUser->Level <= Channel->Level && !(Drop && Channel->Level == 5)) {
    PermissionDenied("", true);
    return;
  }
  // Takes the first member each time, as the list shrinks with every part; the loop ends only
  // because PartChannelUser removes the member.
  while (Channel->Members.Count > 0)
    PartChannelUser(Channel, Channel->Member(0));
  // The notice and the message-of-the-day file both need the channel's name, so they come before
  // RemoveChannel, after which Channel is no longer used.
  SendToMods(
      MsgError, nmChannel,
      GetMsg5(Drop ? DROPCHANNEL : CLEARCHANNEL, CmdUser->Nick, Channel->Name, GetParamTail(cmd.cmd, 1)),
      true);
  if (Drop) {
    const std::string MotdFile = ChannelMotdFileName(Channel->Name);
    if (!MotdFile.empty())
      unlink(MotdFile.c_str());
  }
  if (Drop || !(Channel->Modes & chRegistered))
    RemoveChannel(Channel);
  RelayCommand();
}

// 823 and 826 once the value is stored: relayed, and shown to the members here.
void TellNewValue(TChannel *Channel, int32_t TextIndex, const std::string &Value) {
  RelayCommand();
  // The text is built in a callback because the name to show for CmdUser is supplied by
  // TellLocalMembers.
  TellLocalMembers(Channel, CmdUser,
                   [&](const std::string &Name) { return GetMsg5(TextIndex, Name, Channel->Name, Value); });
}

// Words of the user list's filters.
struct TUserListFilter {
  std::string ServerMask = "*";
  std::string IpMask = "*";
  std::string ClientMask;
  uint8_t Levels = 0; // bit n: level n is listed; none set: every level
  bool Cloaked = false, NotSharing = false, ShowShared = false, ShowClient = false, ShowServer = false;
};

// The words that list levels (bit n: level n).
struct TLevelOption {
  uint8_t Levels;
  std::string_view Words[4];
};
// 0x3C has bits 2 to 5 set, the same as the words for levels 2, 3, 4 and 5 together. The words are
// in lower case, as Handler_UserList lowers the command before it is split.
constexpr TLevelOption LevelOptions[] = {
    {1 << 5, {"c", "-c", "-console"}},
    {1 << 4, {"e", "-e", "-elite"}},
    {1 << 3, {"a", "-a", "-admin", "-administrator"}},
    {1 << 2, {"m", "-m", "-mod", "-moderator"}},
    {1 << 1, {"u", "-u", "-user"}},
    {1 << 0, {"l", "-l", "-leech"}},
    {0x3C, {"-mods"}},
};

// The levels a word lists; 0 for a word that lists none.
uint8_t LevelsOf(const std::string &Word) {
  // Rows with fewer than four words end in empty views, which are skipped so that an empty word
  // cannot match one.
  for (const TLevelOption &O : LevelOptions)
    for (std::string_view W : O.Words)
      if (!W.empty() && W == Word)
        return O.Levels;
  return 0;
}

void ParseUserListWords(const TMyStringList &Words, TUserListFilter &F) {
  if (Words.Count > 0)
    F.ServerMask = Words[0];
  // A single word is a server mask and nothing else; options are read from two words up.
  if (Words.Count < 2)
    return;
  for (int32_t I = 0; I < Words.Count; I++) {
    const std::string &W = Words[I];
    if (uint8_t Levels = LevelsOf(W)) {
      // Level words add up: "* m a" gives 4 | 8 = 12, which lists levels 2 and 3.
      F.Levels |= Levels;
      continue;
    }
    // Unknown words are passed over without a message, and a mask option at the very end leaves
    // its mask unchanged.
    if (W == "-cl" || W == "-cloak")
      F.Cloaked = true;
    else if (W == "-notshare")
      F.NotSharing = true;
    else if (W == "-showshared")
      F.ShowShared = true;
    else if (W == "-showsoftware" || W == "-showclient")
      F.ShowClient = true;
    else if (W == "-showserver")
      F.ShowServer = true;
    else if (W == "i" || W == "-ip" || W == "-client" || W == "-software") {
      // The next word is the mask, and is never read as an option.
      if (++I < Words.Count)
        (W == "i" || W == "-ip" ? F.IpMask : F.ClientMask) = Words[I];
    }
  }
}

std::string ServerNameOf(const TOnlineUser *User) {
  // A user without a Server is connected to this one.
  return User->Server ? User->Server->Name : OwnServerName;
}

bool Shows(const TOnlineUser *User, const TUserListFilter &F) {
  // Cloaked users appear only on request, and the level words are then not applied to them. For
  // others the level's bit decides: with Levels 12, level 3 gives 12 >> 3 & 1 = 1 and is listed,
  // while level 1 gives 0.
  if (User->Flags & flagCloaked) {
    if (!F.Cloaked)
      return false;
  } else if (F.Levels && !(User->Level <= 5 && (F.Levels >> User->Level & 1))) {
    return false;
  }
  if (F.NotSharing && User->SharedFiles > 0)
    return false;
  if (F.IpMask != "*" && !SafeMaskMatch(IpToStr(User->IP), F.IpMask))
    return false;
  // The mask was lowered with the rest of the command, so the name must be lowered too for
  // capitals to match.
  if (F.ServerMask != "*" && !SafeMaskMatch(LowerCase(ServerNameOf(User)), F.ServerMask))
    return false;
  return F.ClientMask.empty() || F.ClientMask == "*" || SafeMaskMatch(LowerCase(User->Client), F.ClientMask);
}

std::string UserListLine(const TOnlineUser *User, const TUserListFilter &F) {
  // The optional fields follow in a fixed order, whatever the order of the option words. Names
  // with spaces are quoted so that each stays one field.
  std::string Line = User->Nick + " " + IpToStr(User->IP);
  if (F.ShowShared)
    Line.append(" ").append(std::to_string(User->SharedFiles));
  if (F.ShowClient)
    Line.append(" ").append(QuoteIfSpace(User->Client));
  if (F.ShowServer)
    Line.append(" ").append(QuoteIfSpace(ServerNameOf(User)));
  return Line;
}

} // namespace

void Handler_ClearChannel() { EmptyChannel(false); }

void Handler_DropChannel() { EmptyChannel(true); }

void Handler_ChannelLevel() {
  TChannel *Channel = ReachedChannel(2);
  if (!Channel)
    return;
  if (!IsLevelStr(CmdParams[1])) {
    Reply(GetMsg1(INVALIDLEVEL, CmdParams[1]), true);
    return;
  }
  const uint8_t New = StrToLevel(CmdParams[1]);
  // Setting the level the channel already has ends quietly, with no notice and no relay to other
  // servers.
  if (New == Channel->Level)
    return;
  // Nobody may raise a channel above his own level: a level 3 user can set at most 3.
  if (CmdUser->Level < New) {
    PermissionDenied("", true);
    return;
  }
  Channel->Level = New;
  TellNewValue(Channel, CHLEVEL, LevelName(New));
}

void Handler_ChannelLimit() {
  TChannel *Channel = ReachedChannel(2);
  if (!Channel)
    return;
  const std::string &Word = CmdParams[1];
  if (Word.empty() || !IsNumeric(Word) || !IsIntInRange(Word, 2, 65535)) {
    Reply(GetMsg(BADVAR), true);
    return;
  }
  // The word has passed the range test, so the limit lies between 2 and 65535 and the default of 0
  // is not expected.
  const int32_t New = StrToIntDef(Word, 0);
  if (New == Channel->Limit)
    return;
  Channel->Limit = New;
  TellNewValue(Channel, LIMIT, std::to_string(New));
}

void Handler_ChannelKick() {
  if (!CmdUser || !CheckArgs(2, true))
    return;
  TChannel *Channel = FindChannelOrReply(CmdParams[0]);
  if (!Channel)
    return;
  // The right to kick comes from being an operator of this channel, so there is no general level
  // test as in ModeratorChannel.
  if (!Channel->IsOp(CmdUser)) {
    PermissionDenied("", true);
    return;
  }
  TOnlineUser *Target = db_online->FindUser(CmdParams[1]);
  // A user who is online but not in the channel gets the same answer as an unknown one.
  if (!Target || Channel->MemberIndex(Target) < 0) {
    Reply(GetMsg(NOSUCHUSER), true);
    return;
  }
  // Between equals only a user-level operator may kick, and only a member who is no operator.
  if (CmdUser->Level <= Target->Level && !(CmdUser->Level == 1 && !Channel->IsOp(Target))) {
    PermissionDenied("", true);
    return;
  }
  // Without a third word the reason is empty. With "#room bob too much talk" there are five words,
  // and the tail after the first two, "too much talk", is used.
  const std::string Reason = CmdParams.Count == 2   ? std::string()
                             : CmdParams.Count == 3 ? CmdParams[2]
                                                    : GetParamTail(cmd.cmd, 2);
  // Only a user connected here is told directly.
  if (!Target->Server)
    SendToUser(Target, MsgError,
               Channel->Name + " Server You were kicked from channel " + Channel->Name + " by " +
                   ShownName(CmdUser, Target) + ": " + Reason);
  // Parted before the members are told, so the notice goes to those who remain and the target has
  // just his own message.
  PartChannelUser(Channel, Target);
  TellLocalMembers(Channel, CmdUser, [&](const std::string &Name) {
    return GetMsg5(CHKICK, Name, Target->Nick, Channel->Name, Reason);
  });
  // An unregistered channel lives only as long as it has members.
  if (Channel->Members.Count == 0 && !(Channel->Modes & chRegistered))
    RemoveChannel(Channel);
  RelayCommand();
}

void Handler_ChannelUserList() {
  if (!CmdUser || !CheckArgs(1, true))
    return;
  TChannel *Channel = FindChannelOrReply(CmdParams[0]);
  if (!Channel)
    return;
  // Below level 2 one must be a member to see the list, and membership does not help against a
  // channel of a higher level.
  if ((CmdUser->Level < 2 && Channel->MemberIndex(CmdUser) < 0) || CmdUser->Level < Channel->Level) {
    PermissionDenied("", true);
    return;
  }
  for (int32_t I = 0; I < Channel->Members.Count; I++) {
    const TOnlineUser *M = Channel->Member(I);
    // Users who are not visible are left out for ordinary members; from level 2 up everyone is
    // shown.
    if (CmdUser->Level >= 2 || IsVisibleUser(M))
      SendToUser(CmdUser, MsgChannelUserListEntry,
                 Channel->Name + " " + M->Nick + " " + std::to_string(M->SharedFiles) + " " +
                     std::to_string(M->LinkSpeed));
  }
  SendToUser(CmdUser, MsgChannelUserList, "");
}

void Handler_UserList() {
  if (!CheckLevel("", 2) || !db_online)
    return;
  TMyStringList Words;
  SplitParams(LowerCase(cmd.cmd), Words);
  TUserListFilter Filter;
  ParseUserListWords(Words, Filter);
  const bool FromClient = query == qClient;
  for (const TMyList &Bucket : db_online->NickBuckets)
    for (int32_t I = 0; I < Bucket.Count; I++) {
      if (I % 30 == 5)
        CpuThrottle();
      const auto *User = static_cast<const TOnlineUser *>(Bucket.List[I]);
      if (!Shows(User, Filter))
        continue;
      if (FromClient)
        SendToUser(CmdUser, MsgUserListEntry, UserListLine(User, Filter));
      else
        Reply(UserListLine(User, Filter), false);
    }
  // The end mark lets the receiver know that the list is complete even when no user matched: an
  // empty message for a client, a single dot through Reply.
  if (FromClient)
    SendToUser(CmdUser, MsgUserList, "");
  else
    Reply(".", false);
  CpuThrottle();
}
