/*
 * Changes channel membership and sends the lines that go with it. JoinChannelUser and
 * PartChannelUser tell the user, the local members and the linked servers; a user who is not
 * visible is announced just to local members of level 2 and up. LeaveChannel adds the removal of
 * an emptied channel, so its caller must not use the Channel pointer afterwards. The remaining
 * functions deliver one line to operators, to local members or to the servers that carry members.
 */
#include "protocol/chanmembers.h"

#include "base/msgids.h"
#include "base/quendstrings.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "loop/localusers.h"
#include "protocol/reply.h"
#include "protocol/session.h"
#include "state/channels.h"
#include "state/users.h"
#include "transport/servers.h"

namespace {

// The connection of a member of this server; nil for a remote member.
TLocalUser *LocalConn(const TOnlineUser *User) { return User->Server ? nullptr : User->Local; }

// <channel> <nick> <shared files> <link speed>, as the join, part and member-list lines give a member.
std::string MemberText(const std::string &Channel, const TOnlineUser *M) {
  return Channel + " " + M->Nick + " " + std::to_string(M->SharedFiles) + " " + std::to_string(M->LinkSpeed);
}

std::string CloakedText(const std::string &Channel, const TOnlineUser *M) {
  return Channel + " Server " + LevelName(M->Level) + " " + M->Nick + " is cloaked";
}

// 8010 (operator) or 8009 (voice) for a level-1 joiner: from a local joiner to every link, from a
// remote one to his own server.
void SendChannelStateToLinks(const TChannel *Channel, int32_t MsgType, const TOnlineUser *User) {
  const std::string Text = Channel->Name + " " + User->Nick + " " + std::to_string(ServerHandle);
  if (User->Server)
    SendServerCommand(User->Server, MsgType, Text + " 1 1", true);
  else
    RelayToServers(MsgType, "", Text + " 1 0", nullptr);
}

} // namespace

void JoinChannelUser(TChannel *Channel, TOnlineUser *User) {
  // A repeated join ends here, before anything is sent, so nobody is announced twice.
  if (!User || Channel->MemberIndex(User) >= 0)
    return;
  const std::string &Name = Channel->Name;
  TLocalUser *Conn = LocalConn(User);
  // The join of a local user is announced to the links from here; a remote user's join is not sent
  // on.
  if (!User->Server)
    RelayToServers(MsgJoinChannel, User->Nick, Name, nullptr);
  const bool Visible = IsVisibleUser(User);
  const std::string Joined = MemberText(Name, User);
  // This runs before AddMember, so the joiner does not get his own join line; he gets the
  // acknowledgement and the member list instead.
  for (int32_t I = 0; I < Channel->LocalMembers.Count; I++) {
    TLocalUser *M = Channel->LocalMember(I);
    if (Visible || M->User->Level >= 2)
      M->SendCommand(MsgChannelJoined, Joined);
  }
  Channel->AddMember(User);

  const bool Op = Channel->IsOp(User);
  if (Conn) {
    Conn->SendCommand(MsgJoinAck, Name);
    const bool SeesAll = User->Level >= 2;
    // The joiner is a member by now, so the list holds his own line too when he is visible or of
    // level 2 and up.
    for (int32_t I = 0; I < Channel->Members.Count; I++) {
      const TOnlineUser *M = Channel->Member(I);
      if (SeesAll || IsVisibleUser(M))
        Conn->SendCommand(MsgChannelUser, MemberText(Name, M));
    }
    Conn->SendCommand(MsgChannelUserEnd, Name);
    Conn->SendCommand(MsgChannelTopic, Name + " " + Channel->Topic);
    SendChannelMotd(Channel, User, true);
    if (Channel->Modes & chModerated)
      Conn->SendCommand(MsgChannelMessage, Name + " Server " + GetMsg1(CHANNELMODERATED, Name));
    // Operators of level 0 or 1 are always told of their status; higher levels are told when
    // Channels_ShowOperators is on.
    if (Op && (User->Level < 2 || Channels_ShowOperators))
      Conn->SendCommand(MsgChannelMessage,
                        Name + " Server " + GetMsg5(CHANNELOPERATOR, ServerAlias(nullptr), Name));
    // The list lines do not show who is cloaked, so a joiner of level 2 and up gets a separate
    // line for each such member.
    if (SeesAll)
      for (int32_t I = 0; I < Channel->Members.Count; I++) {
        const TOnlineUser *M = Channel->Member(I);
        if (M != User && !IsVisibleUser(M))
          Conn->SendCommand(MsgChannelMessage, CloakedText(Name, M));
      }
  }

  // A cloaked operator passes this test even with Channels_ShowOperators off, but the loop then
  // reaches just members of level 2 and up. Conn is nil for a remote joiner, so M != Conn leaves
  // nobody out in that case.
  if (Op && (User->Level < 2 || Channels_ShowOperators || !Visible)) {
    const std::string Text =
        Name + " Server " + GetMsg5(CHANNELOPERATOR2, ServerAlias(User->Server), User->Nick, Name);
    for (int32_t I = 0; I < Channel->LocalMembers.Count; I++) {
      TLocalUser *M = Channel->LocalMember(I);
      if (M != Conn && (Visible || M->User->Level >= 2))
        M->SendCommand(MsgChannelMessage, Text);
    }
  }
  if (!Visible) {
    const std::string Text = CloakedText(Name, User);
    for (int32_t I = 0; I < Channel->LocalMembers.Count; I++) {
      TLocalUser *M = Channel->LocalMember(I);
      if (M != Conn && M->User->Level >= 2)
        M->SendCommand(MsgChannelMessage, Text);
    }
  }
  if (User->Level == 1) {
    if (Op)
      SendChannelStateToLinks(Channel, MsgSyncChanOp, User);
    // Voices is kept by nick, so a voice given earlier is passed on when the nick joins.
    if ((Channel->Modes & chModerated) && SListContains(Channel->Voices, User->Nick, true))
      SendChannelStateToLinks(Channel, MsgSyncVoice, User);
  }
  User->Flags |= flagInChannel;
}

void SendChannelMotd(const TChannel *Channel, TOnlineUser *User, bool QuoteToBackquote) {
  for (const TStringHashItem *P = Channel->Motd.First; P; P = P->Next) {
    // An empty line is sent as empty quotes, which keeps the blank lines of the MOTD; a line that
    // starts with ';' is the comment that is left out.
    if (P->Str.empty())
      SendToUser(User, MsgChannelEmote, Channel->Name + " Server \"\"");
    else if (P->Str[0] != ';')
      SendToUser(User, MsgChannelEmote,
                 Channel->Name + " Server \"" + ExpandMotdVars(User, P->Str, QuoteToBackquote) + "\"");
  }
}

void PartChannelUser(TChannel *Channel, TOnlineUser *User) {
  // RemoveMember also tells whether he was a member; if not, nothing is sent. As he is gone from
  // LocalMembers before the loop below, he gets just the MsgPartChannel line.
  if (!User || !Channel->RemoveMember(User))
    return;
  TLocalUser *Conn = LocalConn(User);
  const bool Visible = IsVisibleUser(User);
  if (Conn)
    Conn->SendCommand(MsgPartChannel, Channel->Name);
  const std::string Parted = MemberText(Channel->Name, User);
  for (int32_t I = 0; I < Channel->LocalMembers.Count; I++) {
    TLocalUser *M = Channel->LocalMember(I);
    if (Visible || M->User->Level >= 2)
      M->SendCommand(MsgChannelParted, Parted);
  }
  if (!User->Server)
    RelayToServers(MsgPartChannel, User->Nick, Channel->Name, nullptr);
  // Must follow RemoveMember, as the flag depends on whether he is still in another channel.
  UpdateChannelFlag(User);
}

void SetChannelTopic(TChannel *Channel, const std::string &NewTopic) {
  if (NewTopic.empty() || NewTopic == Channel->Topic)
    return;
  Channel->Topic = NewTopic;
  SendToLocalMembers(Channel, MsgChannelTopic, Channel->Name + " " + Channel->Topic);
}

void SendToChannelOps(const TChannel *Channel, const std::string &Text) {
  const std::string Line = Channel->Name + " Server " + Text;
  for (int32_t I = 0; I < Channel->Members.Count; I++)
    if (Channel->IsOp(Channel->Member(I)))
      SendToUser(Channel->Member(I), MsgChannelMessage, Line);
}

void RelayToMemberServers(const TChannel *Channel, int32_t MsgType, const std::string &Text) {
  // Most channels have no remote member: no record needs to be looked at.
  if (Channel->Members.Count == Channel->LocalMembers.Count)
    return;
  // First holds the first remote server found. Members on servers A, A and B set First to A, skip
  // the second A, and at B go over to the relay; members on A and A send one direct command after
  // the loop.
  TServer *First = nullptr;
  for (int32_t I = 0; I < Channel->Members.Count; I++) {
    TServer *Server = Channel->Member(I)->Server;
    if (!Server || Server == First)
      continue;
    if (First) {
      RelayToServers(MsgType, "", Text, nullptr);
      return;
    }
    First = Server;
  }
  if (First)
    SendServerCommand(First, MsgType, Text, true);
}

void SendToLocalMembers(const TChannel *Channel, int32_t MsgType, const std::string &Text) {
  for (int32_t I = 0; I < Channel->LocalMembers.Count; I++)
    Channel->LocalMember(I)->SendCommand(MsgType, Text);
}

void LeaveChannel(TChannel *Channel, TOnlineUser *User) {
  if (!Channel || !User)
    return;
  PartChannelUser(Channel, User);
  // A registered channel stays in the list with no members.
  if (Channel->Members.Count == 0 && !(Channel->Modes & chRegistered))
    RemoveChannel(Channel);
}

void LeaveAllChannels(TOnlineUser *User) {
  if (!User || !ch)
    return;
  // LeaveChannel may remove the channel at I. Going backwards, that shifts just channels already
  // handled: if index 1 of 3 goes, the old index 2 takes its place and has had its turn.
  for (int32_t I = ch->Count - 1; I >= 0; I--)
    if (ch->Get(I)->MemberIndex(User) >= 0)
      LeaveChannel(ch->Get(I), User);
}
