/*
 * Looks a nick up among the online users, then among the registered ones, and answers with what
 * the sender's level lets him learn. VisibleUser first decides whether the target may be seen at
 * all; ViewOf then fixes the rights that both the protocol line and the readable lines go by. A
 * nick hidden by cloaking takes the same path as one that is offline. After an answer about an
 * online user, FinishWhois sends the messages that go with it.
 */
#include "protocol/whois.h"

#include "base/class_cmdexlist.h"
#include "base/classes2.h"
#include "base/convert.h"
#include "base/counts.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "base/slxsock.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "loop/localusers.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "protocol/session.h"
#include "state/channels.h"
#include "state/registered.h"
#include "state/users.h"
#include "transport/servers.h"

#include <netinet/in.h>

#include <string>

namespace {

constexpr int64_t MegaByte = 1048576;

// What the sender may learn about one online user.
struct TWhoisView {
  TOnlineUser *Target;
  bool Privileged; // the sender is a moderator or asks about himself
  bool Local;      // the target is a user of this server
};

// The online user a nick names, nil when nobody online has it or the sender may not see him.
TOnlineUser *VisibleUser(const std::string &Nick) {
  TOnlineUser *Target = db_online->FindUser(Nick);
  // Callers treat nil as offline, so a hidden user must not cause any reply of his own here.
  if (Target && (Target->Flags & flagCloaked) != 0 && CmdUser->Level < 2)
    return nullptr;
  return Target;
}

TWhoisView ViewOf(TOnlineUser *Target) {
  return {Target, CmdUser->Level >= 2 || Target == CmdUser, Target->Server == nullptr};
}

// Joins its parts with underscores into one word: a moderator who is on the hotlist of a cloaked
// local user reads "Active_(cloaked)_hotlist". Both lists are the target's, so they tell how he
// treats the sender, and they are reached through his connection to this server.
std::string StatusWord(const TWhoisView &V) {
  std::string S = V.Local ? "Active" : "Remote";
  if (CmdUser->Level >= 2 && (V.Target->Flags & flagCloaked) != 0)
    S += "_(cloaked)";
  if (V.Local && V.Target->Local) {
    if (SListContains(V.Target->Local->Hotlist, CmdUser->Nick, true))
      S += "_hotlist";
    if (SListContains(V.Target->Local->Ignored, CmdUser->Nick, true))
      S += "_ignoring";
  }
  return S;
}

// The result is unsigned, so a login time ahead of CurrentTime would wrap to a huge number; it
// gives 0 instead.
uint32_t OnlineSeconds(const TOnlineUser *Target) {
  return CurrentTime > Target->LoginTime ? CurrentTime - Target->LoginTime : 0;
}

// The target's channels in channel-list order, each followed by a blank.
std::string ChannelNames(const TOnlineUser *Target) {
  std::string Names;
  for (int32_t I = 0; ch && I < ch->Count; I++)
    if (ch->Get(I)->MemberIndex(Target) >= 0)
      Names += ch->Get(I)->Name + " ";
  return Names;
}

// The target's server as the sender may see it: its alias for a user of level 1, its name otherwise.
std::string ServerWord(const TOnlineUser *Target) {
  if (CmdUser->Level == 1)
    return ServerAlias(Target->Server);
  return Target->Server ? Target->Server->Name : OwnServerName;
}

// The port at the user's end of his connection; 0 for a user of another server or one without an
// open socket. Address starts zeroed, so the result is also 0 if SockPeerAddr leaves it unfilled.
int32_t RemotePort(const TOnlineUser *Target) {
  if (Target->Server || !Target->Local || Target->Local->Socket < 0)
    return 0;
  sockaddr_in Address{};
  SockPeerAddr(Target->Local->Socket, Address);
  return ntohs(Address.sin_port);
}

// This figure and the next are kept on the connection, so a target without one here shows 0.
int32_t BlockedFiles(const TWhoisView &V) { return V.Target->Local ? V.Target->Local->SharedBlocked : 0; }
int64_t SharedGigabytes(const TWhoisView &V) {
  return V.Target->Local ? ShownGigabytes(V.Target->Local->SharedBytes) : 0;
}

// Tells a moderator who looked him up, and gives a client asking about himself the statistics line.
void FinishWhois(TOnlineUser *Target) {
  if (Target->Level >= 2 && Target != CmdUser && (Target->Flags & modeWhois) == 0)
    SendToUser(
        Target, MsgError,
        GetMsg5(WHOISNOTICE, QuoteIfSpace(LevelName(CmdUser->Level)), CmdUser->Nick, IpToStr(CmdUser->IP)));
  // Only a client connected here who asked about himself gets this, after his answer; a relayed
  // request does not.
  if (Target == CmdUser && query == qClient && CmdUser->Local && !CmdUser->Server)
    SendServerStats();
}

void NotOnline() { Reply("User is not currently online.", true); }
void NotKnown(const std::string &Nick) { Reply("User " + Nick + " is not a known user.", true); }

// The fields are positional, so their order and quotes must stay as they are. The quoted ones may
// hold blanks or be empty, as the channel list is for a user in no channel. Nick is echoed as it
// was asked, not as the target spells it.
void Answer604(const std::string &Nick, const TWhoisView &V) {
  const TOnlineUser *T = V.Target;
  std::string Line = Nick + " \"" + LevelName(T->Level) + "\" " + std::to_string(OnlineSeconds(T)) + " \"" +
                     ChannelNames(T) + "\" \"" + StatusWord(V) + "\" " + std::to_string(T->SharedFiles) +
                     " " + std::to_string(T->Downloads) + " " + std::to_string(T->Uploads) + " " +
                     std::to_string(T->LinkSpeed) + " \"" + T->Client + "\"";
  if (V.Privileged) {
    Line += ' ';
    Line += std::to_string(T->TotalDownloads) + " " + std::to_string(T->TotalUploads) + " " + IpToStr(T->IP) +
            " " + std::to_string(RemotePort(T)) + " " + std::to_string(T->DataPort) + " anon@" +
            ServerAlias(T->Server) + " " + ServerWord(T);
    // A user of another server has no such figures here, so his line ends with the server word
    // instead of showing zeros.
    if (V.Local)
      Line += " " + std::to_string(BlockedFiles(V)) + " " + std::to_string(SharedGigabytes(V));
  }
  SendToUser(CmdUser, MsgWhoisReply, Line);
}

void AnswerReadable(const std::string &Nick, const TWhoisView &V) {
  const TOnlineUser *T = V.Target;
  Reply(Nick, false);
  Reply("Class : " + LevelName(T->Level), false);
  Reply("Line : " + SpeedToStr(T->LinkSpeed), false);
  Reply("Online : " + DurationToStr(OnlineSeconds(T), false, false), false);
  Reply("In Channels : " + ChannelNames(T), false);
  Reply("Status : " + StatusWord(V), false);
  Reply("Client : " + T->Client, false);
  std::string Shared = "Shared : " + std::to_string(T->SharedFiles);
  // The byte total comes from the target's connection, so remote users show the file count alone.
  if (V.Privileged && V.Local && T->SharedFiles > 0)
    Shared += " - " + std::to_string(SharedGigabytes(V)) + " Gb";
  Reply(Shared, false);
  Reply("Downloads : " + std::to_string(T->Downloads) + " Uploads : " + std::to_string(T->Uploads), false);
  if (!V.Privileged)
    return;
  Reply("Total Down : " + std::to_string(T->TotalDownloads) +
            " Total Up : " + std::to_string(T->TotalUploads),
        false);
  // Whole megabytes, rounded down: 5000000 bytes show as 4 Mb.
  Reply("Down Requests : " + std::to_string(T->DownloadRequests) +
            " Up Requests : " + std::to_string(T->UploadsAccepted) +
            " Up Requests Size: " + std::to_string(T->UploadedBytes / MegaByte) + " Mb",
        false);
  if (V.Local)
    Reply("Blocked : " + std::to_string(BlockedFiles(V)), false);
  Reply(IpToStr(T->IP) + ":" + std::to_string(T->DataPort), false);
  Reply("On : " + ServerWord(T), false);
}

// Words 1 and 2 (level name and time) of the nick's whowas line; False when it has none.
bool WhowasFields(const std::string &Nick, std::string &Level, std::string &Time) {
  // The lookup uses the lower-case nick, so the spelling asked for does not matter.
  const TNapCmdEx *Record = Whowas ? Whowas->Find(LowerCase(Nick)) : nullptr;
  if (!Record)
    return false;
  TMyStringList Words;
  SplitParams(Record->Text2, Words);
  // A record with too few words gives empty strings, and the result is still True.
  Level = Words.Count > 1 ? Words[1] : std::string();
  Time = Words.Count > 2 ? Words[2] : std::string();
  return true;
}

} // namespace

void Handler_Whois() {
  if (!HasUser() || !CheckArgs(1, true))
    return;
  const std::string Nick = cmd.cmd;
  if (TOnlineUser *Target = VisibleUser(Nick)) {
    Answer604(Nick, ViewOf(Target));
    FinishWhois(Target);
    return;
  }
  // Reached for offline nicks and for cloaked users hidden from the sender. Both get the same
  // replies, ending with the not-online one, so the answer itself does not say that a user is
  // cloaked.
  if (const TRegisteredUser *Reg = db_registered->FindUser(Nick)) {
    SendToUser(CmdUser, MsgWhowasReply,
               Nick + " " + LevelName(Reg->Level) + " " + std::to_string(Reg->LastSeen));
  } else {
    NotKnown(Nick);
  }
  NotOnline();
}

void Handler_WhoisText() {
  if (!HasUser() || !CheckArgs(2, true))
    return;
  const std::string Nick = CmdParams[1];
  if (TOnlineUser *Target = VisibleUser(Nick)) {
    AnswerReadable(Nick, ViewOf(Target));
    FinishWhois(Target);
    return;
  }
  if (const TRegisteredUser *Reg = db_registered->FindUser(Nick)) {
    Reply(Nick, false);
    Reply("Class : " + LevelName(Reg->Level), false);
    Reply("Last Seen : " + UnixToStr(Reg->LastSeen), false);
  } else {
    NotKnown(Nick);
    std::string Level, Time;
    // VisibleUser has already returned nil, so a user found here is online but cloaked. His class
    // then reads "User", whatever level a whowas line names; the same word stands in when there is
    // no such line.
    const bool Hidden = db_online->FindUser(Nick) != nullptr;
    if (!WhowasFields(Nick, Level, Time) || Hidden)
      Level = "User";
    Reply("Class : " + Level, false);
    Reply("Last Seen : " + Time, false);
  }
  NotOnline();
}
