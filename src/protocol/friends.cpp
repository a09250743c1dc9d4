/*
 * Edits and lists two nick lists, friends and server friends, for senders who pass the level 3
 * check. ParseAction splits the command into CmdParams and picks the action, and the handlers then
 * read the nick from those same words, so it has to run first. For the friends list, the number of
 * words also tells a change made here from one relayed by another server.
 */
#include "protocol/friends.h"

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
#include "protocol/session.h"
#include "state/friends.h"
#include "state/users.h"

#include <string>

namespace {

constexpr const char *FriendsSyntax = "Proper syntax: >admin friends add|remove|list [user]";
constexpr const char *Friends2Syntax = "Proper syntax: >admin friends2 add|remove|list [user]";

enum class TFriendsAction { Add, Remove, List, Invalid };

// Splits the command; a typed text command without a known sub-command is shown its syntax.
TFriendsAction ParseAction(const char *Syntax) {
  // The sub-command is matched in any letter case. An empty command leaves Word empty and so ends
  // as Invalid, with the reply already sent; callers just return.
  std::string Word = SplitParams(cmd.cmd, CmdParams) > 0 ? LowerCase(CmdParams[0]) : std::string();
  if (Word == "add")
    return TFriendsAction::Add;
  if (Word == "remove")
    return TFriendsAction::Remove;
  if (Word == "list")
    return TFriendsAction::List;
  Reply(query == qText ? std::string(Syntax) : GetMsg(WRONGARGS), true);
  return TFriendsAction::Invalid;
}

// Without a second word the nick is empty, and the list functions are called with that.
std::string NickWord() { return CmdParams.Count > 1 ? CmdParams[1] : std::string(); }

void ListFriends(const TSList &List) {
  if (List.Count == 0)
    return;
  Reply("Friend:        \t\tTime online:", false);
  for (const TStringHashItem *P = List.First; P; P = P->Next) {
    std::string Line = P->Str;
    // Friends who are offline are listed by nick alone; the online time is added just for those
    // found in db_online.
    if (const TOnlineUser *User = db_online->FindUser(P->Str))
      Line += "    \t\t" + DurationToStr(CurrentTime - User->LoginTime, false, false);
    Reply(Line, false);
  }
  Reply(".", false);
}

// The sender as a notice names him to User: a cloaked sender is "Operator" below moderator level.
std::string SenderNameFor(const TOnlineUser *User) {
  return (CmdUser->Flags & flagCloaked) != 0 && User->Level < 2 ? "Operator" : CmdUser->Nick;
}

} // namespace

void Handler_Friends() {
  if (!CheckLevel("", 3))
    return;
  const TFriendsAction Action = ParseAction(FriendsSyntax);
  if (Action == TFriendsAction::Invalid)
    return;
  if (Action == TFriendsAction::List) {
    ListFriends(Friends);
    return;
  }
  // Three words or more: a change another server relays.
  const bool MadeHere = CmdParams.Count == 2;
  // The relayed form "add bob 0" has three words, so it is dropped here unless the setting accepts
  // it. Listing has returned above and is not affected.
  if (CmdParams.Count >= 3 && !Server_AcceptFriends)
    return;
  const bool Add = Action == TFriendsAction::Add;
  const std::string Nick = FriendKey(NickWord());
  // When the list function returns false the command ends here, with no flag change, relay or
  // notice.
  if (Add ? !AddFriendNick(Friends, Nick) : !RemoveFriendNick(Friends, Nick))
    return;
  TOnlineUser *Friend = db_online->FindUser(Nick);
  // The connection keeps its own copy of the friend state, so it is brought in line at once for a
  // user online here. This stands before the MadeHere test because a relayed change needs it too.
  if (Friend && !Friend->Server && Friend->Local)
    Friend->Local->IsFriend = Add;
  if (!MadeHere)
    return;
  // The added " 0" is the third word: a receiving server then counts three words, applies the
  // change and stops at its own MadeHere test, so the change is not relayed in a circle.
  if (Server_SyncFriends)
    RelayToServers(MsgFriends, CmdUser->Nick, (Add ? "add " : "remove ") + Nick + " 0", nullptr);
  SendToMods(MsgError, nmFriend, GetMsg5(Add ? ADDFRIEND : REMOVEFRIEND, CmdUser->Nick, Nick, OwnServerName),
             !Server_SyncFriends);
  if (Add && Friend)
    SendToUser(Friend, MsgError, SenderNameFor(Friend) + " added you to friends list");
}

void Handler_Friends2() {
  if (!CheckLevel("", 3))
    return;
  switch (ParseAction(Friends2Syntax)) {
  case TFriendsAction::Add:
    AddFriendNick(Friends2, NickWord());
    break;
  case TFriendsAction::Remove:
    // Moderators are told only when the nick was really removed; adding gives no notice.
    if (RemoveFriendNick(Friends2, NickWord()))
      SendToMods(MsgError, nmFriend, GetMsg5(REMOVEFRIEND2, CmdUser->Nick, FriendKey(NickWord())), true);
    break;
  case TFriendsAction::List:
    ListFriends(Friends2);
    break;
  case TFriendsAction::Invalid:
    break;
  }
}
