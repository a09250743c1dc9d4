/*
 * Answers questions about the server, its users, links and client software, and carries out some
 * changes: registering nicks, transfer counters, ghost kills and new channels. A handler checks
 * the sender first, then reads the shared tables of users, servers and channels, and replies in
 * the form that query asks for: numbered messages for a client, readable lines for text sources.
 * Where cloaking matters, nicks are looked up through VisibleUser. Registering a nick and creating
 * a channel are relayed after they have succeeded here, so a refused command does not travel on.
 */
#include "protocol/info.h"

#include "base/class_cmd2list.h"
#include "base/class_cmdexlist.h"
#include "base/class_doublecmdlist.h"
#include "base/convert.h"
#include "base/counts.h"
#include "base/md5.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "base/slist.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "loop/localusers.h"
#include "protocol/chanutil.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "protocol/servercmds.h"
#include "protocol/session.h"
#include "state/channels.h"
#include "state/passwordcheck.h"
#include "state/registered.h"
#include "state/users.h"
#include "transport/servers.h"

#include <cstdio>
#include <string>

namespace {

// Last seen of a record made by 10200 with a password: 1 January 2000, 05:00 UTC.
constexpr uint32_t NeverSeen = 946702800;
// Queue item of the window: redraw the channels page.
constexpr int32_t QueueChannelsChanged = 20007;

// Relies on the order of the source kinds: OperServ, NickServ, ChanServ and typed text are the
// values 1 to 4 without a gap. Client, link and relayed commands fall outside.
bool TextSource() { return query >= qOperServ && query <= qText; }

std::string ServerNameOf(const TOnlineUser *User) { return User->Server ? User->Server->Name : OwnServerName; }

// The online user Nick names as the sender may see him: users below level 2 do not see a cloaked user.
TOnlineUser *VisibleUser(const std::string &Nick) {
  // A hidden user gives the same null as an offline one, so the callers' "not online" reply does
  // not give him away. CmdUser is read without a test; callers check the sender first.
  TOnlineUser *User = db_online->FindUser(Nick);
  if (User && (User->Flags & flagCloaked) != 0 && CmdUser->Level < 2)
    return nullptr;
  return User;
}

int32_t DirectLinks() {
  int32_t N = 0;
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
    const auto *S = static_cast<const TServer *>(db_servers->List[I]);
    // A link with a Parent is reached through another server and is not counted; the condition
    // adds 1 or 0.
    N += S->LoggedIn && !S->Parent;
  }
  return N;
}

std::string ConsoleNick() { return ConsoleUser ? ConsoleUser->GetNick() : std::string(); }

// One line of 8109: <name> <console> to a client, <console>, two blanks, a tab and <name> otherwise.
void ReplyConsoleLine(const std::string &Name, const std::string &Console) {
  Reply(query == qClient ? Name + " " + Console : Console + "  \t" + Name, false);
}

// A 16-bit counter from a word: Default when it is not a number in Lo..65535.
uint16_t CounterWord(const std::string &Word, int32_t Lo, int32_t Default) {
  // "70000" or a word that is no number gives Default. With a Default of -1 the stored value is
  // 65535, which Handler_GetClientCounters turns back into -1 by its signed cast.
  const int32_t V = StrToIntDef(Word, Default);
  return static_cast<uint16_t>(V < Lo || V > 65535 ? Default : V);
}

// 10200 with one word: the online user's data become his record.
bool RegisterOnline(std::string &Nick, uint8_t &Level) {
  TOnlineUser *Target = VisibleUser(CmdParams[0]);
  if (!Target) {
    UserNotOnline(CmdParams[0], true);
    return false;
  }
  // The target must rank strictly below the sender: a level 3 sender can register users up to
  // level 2.
  if (Target->Level >= CmdUser->Level) {
    PermissionDenied("", true);
    return false;
  }
  if (const TRegisteredUser *Reg = db_registered->FindUser(Target->Nick)) {
    Reply(GetMsg5(ALREADYREGISTERED, LevelName(Reg->Level), Reg->Nick), true);
    return false;
  }
  SaveUserInfo(Target, CmdUser->Nick);
  Nick = Target->Nick;
  Level = Target->Level;
  return true;
}

// 10200 with a password: a new record.
bool RegisterNew(std::string &Nick, uint8_t &Level) {
  // Missing words are filled in so that the level stands at index 3: "bob pw" gets an address word
  // and then "1", and is registered at level 1. The additions go into CmdParams, not cmd.cmd, so
  // the relayed command keeps its short form.
  if (CmdParams.Count == 2)
    CmdParams.Add("anon@" + Server_Alias);
  if (CmdParams.Count == 3)
    CmdParams.Add("1");
  const std::string LevelWord = CmdParams[3];
  if (!IsLevelStr(LevelWord)) {
    Reply(GetMsg1(INVALIDLEVEL, LevelWord), true);
    return false;
  }
  Level = StrToLevel(LevelWord);
  // Level 0 is refused as well as a level equal to or above the sender's own.
  if (Level < 1 || Level >= CmdUser->Level) {
    PermissionDenied("", true);
    return false;
  }
  Nick = CmdParams[0];
  if (!IsValidNick(Nick, false)) {
    Reply(GetMsg1(INVALIDNICK2, Nick), true);
    return false;
  }
  if (db_registered->FindUser(Nick)) {
    Reply(GetMsg1(REGEXISTS, Nick), true);
    return false;
  }
  TRegisteredUser Rec;
  // The reset must come before the assignments, as it would otherwise wipe them.
  ResetRegisteredUser(Rec);
  Rec.Nick = Nick;
  Rec.Password = EncodePassword(CmdParams[1]);
  Rec.Level = Level;
  Rec.LastSeen = NeverSeen;
  Rec.Created = CurrentTime;
  Rec.CreatedBy = CmdUser->Nick;
  db_registered->AddUser(Rec);
  return true;
}

} // namespace

void Handler_StatsLine() {
  if (!CheckLevel("", 2))
    return;
  // The difference is unsigned: with a clock set back before the start time it would wrap to a
  // huge number, so 0 is shown instead.
  const uint32_t Uptime = CurrentTime > ServerStartTime ? CurrentTime - ServerStartTime : 0;
  char Rates[96];
  // Totals of a minute become rates per second, the bytes in kilobytes: 6144000 bytes give 100.00,
  // and 30 searches give 0.50.
  std::snprintf(Rates, sizeof Rates, "%.2f %.2f %.2f", BytesInLastMinute / 60.0 / 1024.0,
                BytesOutLastMinute / 60.0 / 1024.0, SearchesLastMinute / 60.0);
  const std::string Text =
      std::to_string(LocalUsers) + " " + std::to_string(DirectLinks()) + " " + std::to_string(NetworkUsers) + " " +
      std::to_string(NetworkFiles) + " " + std::to_string(ShownGigabytes(NetworkBytes)) + " " +
      std::to_string(ch ? ch->Count : 0) + " " + std::to_string(ServerStartTime) + " " + std::to_string(Uptime) +
      " 0 " + std::to_string(db_registered->Count()) + " " + Rates + " " + std::to_string(BytesInTotal) + " " +
      std::to_string(BytesOutTotal) + " 0";
  // A text source gets both the numbered message and the readable line.
  SendToUser(CmdUser, MsgStatsLine, Text);
  if (TextSource())
    Reply("stats: " + Text, false);
}

void Handler_ClientStats() {
  if (!HasUser() || !db_software)
    return;
  // Id holds the number of users of a program here, so the list comes out ordered by usage.
  db_software->SortById();
  if (TextSource()) {
    Reply("Client Software usage statistics:", false);
    Reply("Format: <number of users> <software name>", false);
  }
  for (int32_t I = 0; I < db_software->Count; I++) {
    // A long list takes a throttle step at items 50, 150, 250 and so on; a list of up to 50 items
    // takes none.
    if (I % 100 == 50)
      CpuThrottle();
    const TNapCmd2 *Item = db_software->Get(I);
    if (TextSource())
      Reply(std::to_string(Item->Id) + "        \t " + Item->Text, false);
    else
      SendToUser(CmdUser, MsgClientStats, std::to_string(Item->Id) + " " + QuoteIfSpace(Item->Text));
  }
  // A client recognises the end of the list by the empty message, a text source by the item count.
  if (TextSource())
    Reply(GetMsgI(ITEMSLISTED, db_software->Count), false);
  else
    SendToUser(CmdUser, MsgClientStats, "");
}

void Handler_WhichServer() {
  if (!CheckLevel("", 2))
    return;
  // The plain lookup is enough, since VisibleUser hides nobody from a sender of level 2 or above.
  const TOnlineUser *Target = db_online->FindUser(cmd.cmd);
  if (!Target) {
    UserNotOnline(cmd.cmd, true);
    return;
  }
  Reply(GetMsg5(USERSERVER, Target->Nick, ServerNameOf(Target)), true);
}

// Tries three sources in turn: the online user, the registered record, then the whowas record of
// someone who has left. Senders below level 2 get "0" for the address and server aliases in the
// first two.
void Handler_UserInfo() {
  if (!HasUser() || !CheckArgs(1, true))
    return;
  const std::string Nick = cmd.cmd;
  const bool Privileged = CmdUser->Level >= 2;
  TOnlineUser *Target = VisibleUser(Nick);
  // A local user who ignores the sender is treated as not online, so the search goes on with the
  // registered record. Senders of level 2 and above are not held off this way.
  if (Target && !Target->Server && Target->Local && !Privileged &&
      SListContains(Target->Local->Ignored, LowerCase(CmdUser->Nick), false))
    Target = nullptr;
  if (Target) {
    SendToUser(CmdUser, MsgUserInfo,
               Target->Nick + " " + (Privileged ? std::to_string(Target->IP) : std::string("0")) + " " +
                   (Privileged ? ServerNameOf(Target) : ServerAlias(Target->Server)) + " " +
                   std::to_string(Target->LoginTime) + " \"" + Target->Client + "\"");
    return;
  }
  if (const TRegisteredUser *Reg = db_registered->FindUser(Nick)) {
    SendToUser(CmdUser, MsgUserInfo,
               Reg->Nick + " " +
                   (Privileged ? std::to_string(Reg->IP) + " " + OwnServerName : "0 " + Server_Alias) + " " +
                   std::to_string(Reg->LastSeen) + " \"n/a\"");
    return;
  }
  if (const TNapCmdEx *Record = Whowas ? Whowas->Find(LowerCase(Nick)) : nullptr) {
    TMyStringList Words;
    // Words up to index 5 are read below, so a shorter record is skipped. Even after a whowas
    // answer the "not online" reply follows, since that user is indeed gone.
    if (SplitParams(Record->Text2, Words) >= 6)
      SendToUser(CmdUser, MsgUserInfo,
                 Nick + " " + (Privileged ? Words[3] : std::string("0")) + " " + QuoteIfSpace(Words[4]) +
                     " " + Words[2] + " " + QuoteIfSpace(Words[5]));
  }
  UserNotOnline(Nick, true);
}

void Handler_ListServerConsoles() {
  if (!CheckLevel("", 2))
    return;
  ReplyConsoleLine(OwnServerName, ConsoleNick());
  // This server's own line is already counted.
  int32_t Count = 1;
  if (num_servers > 0) {
    for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
      const auto *S = static_cast<const TServer *>(db_servers->List[I]);
      if (S->LoggedIn) {
        ReplyConsoleLine(S->Name, S->ConsoleNick);
        Count++;
      }
    }
  }
  // A client gets its own text back under the same number as the end mark, other sources the
  // count. A relayed command has no CmdLocal and gets neither.
  if (query != qClient)
    Reply(GetMsgI(ITEMSLISTED, Count), false);
  else if (CmdLocal)
    CmdLocal->SendCommand(MsgListServerConsoles, cmd.cmd);
}

void Handler_RegisterNick() {
  if (!HasUser() || !CheckArgs(1, true))
    return;
  std::string Nick;
  uint8_t Level = 0;
  // One word registers a user who is online, more words make a new record. Both fill Nick and
  // Level for the notice and reply with the reason themselves when they refuse.
  if (!(CmdParams.Count == 1 ? RegisterOnline(Nick, Level) : RegisterNew(Nick, Level)))
    return;
  SendToMods(MsgError, nmRegister, GetMsg5(REGOK2, CmdUser->Nick, Nick, LevelName(Level)), true);
  RelayCommand();
}

void Handler_TransferCount() {
  // Commands from text sources are ignored, so counters move just for client messages and their
  // relayed copies.
  if (!HasUser() || CmdUser->Level == 0 || (query != qClient && query != qRelayed))
    return;
  TOnlineUser *U = CmdUser;
  switch (cmd.id) {
  case MsgDownloadStart:
    CountUp(U->Downloads);
    CountUp(U->TotalDownloads);
    break;
  case MsgDownloadEnd:
    // The signed cast keeps the counter at 0 when an end arrives without a start: 0 stays 0, and
    // 65535, read as -1, becomes 0 too. The total is left alone.
    U->Downloads = static_cast<int16_t>(U->Downloads) > 0 ? U->Downloads - 1 : 0;
    break;
  case MsgUploadStart:
    CountUp(U->Uploads);
    CountUp(U->TotalUploads);
    break;
  case MsgUploadEnd:
    U->Uploads = static_cast<int16_t>(U->Uploads) > 0 ? U->Uploads - 1 : 0;
    break;
  default:
    return;
  }
  if (CmdLocal)
    CmdLocal->Options |= optInfoChanged;
}

void Handler_SetClientCounters() {
  if (!HasUser() || !CheckArgs(4, true))
    return;
  // Transfer counts fall back to 0, the two reported values to -1, which stands for not reported.
  CmdUser->Downloads = CounterWord(CmdParams[0], 0, 0);
  CmdUser->Uploads = CounterWord(CmdParams[1], 0, 0);
  CmdUser->ReportedValue3 = CounterWord(CmdParams[2], -1, -1);
  CmdUser->ReportedValue4 = CounterWord(CmdParams[3], -1, -1);
  OwnFiguresChanged();
}

void Handler_GetClientCounters() {
  if (!HasUser())
    return;
  const TOnlineUser *Target = VisibleUser(cmd.cmd);
  if (!Target) {
    UserNotOnline(cmd.cmd, true);
    return;
  }
  // The counts of transfers are never negative; the reported values read -1 until reported.
  SendToUser(CmdUser, MsgGetClientCounters,
             Target->Nick + " " + std::to_string(Target->Downloads) + " " + std::to_string(Target->Uploads) +
                 " " + std::to_string(static_cast<int16_t>(Target->ReportedValue3)) + " " +
                 std::to_string(static_cast<int16_t>(Target->ReportedValue4)));
}

void Handler_GhostKill() {
  if (!HasUser() || !CheckArgs(2, true))
    return;
  TOnlineUser *Target = VisibleUser(CmdParams[0]);
  if (!Target) {
    UserNotOnline(CmdParams[0], true);
    return;
  }
  // Neither the sender himself nor a level 5 user can be ghosted; this is settled before the
  // password is looked at, so it does not count as a try.
  if (Target == CmdUser || Target->Level == 5) {
    PermissionDenied("", true);
    return;
  }
  // Ghost kill answers whether a password is right: it is counted and locked as a login is, at the
  // address the connection came from.
  const std::string Given = EncodePassword(CmdParams[1]);
  // A relayed sender has no connection here, so the address in his user record is used.
  const TPasswordTry Try{"Ghost kill", Target->Nick, CmdUser->Local ? CmdUser->Local->GetIP() : CmdUser->IP};
  if (!PasswordAccepted(Try, [&] { return Given == Target->Password; })) {
    PermissionDenied("", true);
    return;
  }
  const std::string Nick = Target->Nick;
  SendToMods(MsgError, nmKill, GetMsg5(KICK, CmdUser->Nick, Nick, "NickServ Ghost"), false);
  RelayToServers(MsgRemoteUserKick, "", Nick, nullptr);
  // The kick comes last: the notice and the relay need the nick, and Target is not touched after
  // this call.
  KickUser(Target, "killed by " + CmdUser->Nick + ": NickServ Ghost", true);
}

void Handler_CreateChannel() {
  if (!CheckLevel("", 2))
    return;
  const std::string Name = NormalizeChannelName(cmd.cmd);
  if (Name.empty()) {
    Reply(GetMsg(WRONGARGS), true);
    return;
  }
  // An existing channel ends the command without a reply or a relay.
  if (FindChannel(Name))
    return;
  // The limit binds local senders alone. A creation relayed from another server is carried out
  // even when the list is full here, so that the servers keep the same channels.
  if (IsLocalSender() && ch->Count >= Channels_MaxChannelsTotal) {
    Reply(GetMsg(CHANNELLIMIT), true);
    return;
  }
  auto *Channel = new TChannel(Name);
  // Set before the channel enters the list, so it is found there as registered from the start.
  Channel->Modes = chRegistered;
  ch->Add(Channel);
  SendToMods(MsgError, nmChannel, GetMsg5(CHCREATED, LevelName(CmdUser->Level), CmdUser->Nick, Name), true);
  RelayCommand();
  // The window's channels page is redrawn for the console user's own command.
  if (CmdLocal && CmdLocal == ConsoleUser && sync_reply_list)
    sync_reply_list->AddCmd(QueueChannelsChanged, 0, "", "");
}
