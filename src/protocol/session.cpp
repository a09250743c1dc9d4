/*
 * Takes a user from login to sign-off and keeps what belongs to that path: network counts, hotlist
 * notices, saved records, the whowas list and the message of the day. LoginComplete counts a user
 * in and UserOffline counts him out again, so a change to one usually needs its counterpart in the
 * other. DisconnectUser wraps UserOffline and closes the socket; KickUser, LoginError and
 * CheckWinMX end local connections through it. Sign-off first records and announces the user and
 * only then deletes the online entry, since the earlier steps read from it.
 */
#include "protocol/session.h"

#include "base/class_cmdexlist.h"
#include "base/classes2.h"
#include "base/clientdetect.h"
#include "base/convert.h"
#include "base/counts.h"
#include "base/logging.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "base/sound.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "loop/localusers.h"
#include "loop/thread.h"
#include "protocol/chanmembers.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "protocol/serverbans.h"
#include "protocol/sharing.h"
#include "state/channels.h"
#include "state/friends.h"
#include "state/loginshare.h"
#include "state/registered.h"
#include "state/share.h"
#include "state/users.h"
#include "transport/servers.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <mutex>
#include <unordered_map>
#include <vector>

// Address texts noted by AddReconnector, one entry for each address.
TMyStringList *db_reconnect = nullptr;
TKeyedCmdExList *Whowas = nullptr;
TNapCmdExList *PendingEntries = nullptr;
TSList ServerMotd;

namespace {

constexpr const char *VersionText = "Brenvolt 3.0.0";
constexpr const char *BuildText = "115";

// Client classes counted in MXUsers.
bool IsMXClient(uint8_t ClientType) {
  // MXUsers goes up for these classes in LoginComplete and down in UserOffline, so a ClientType
  // that moves into or out of this set in between must adjust the count, or it drifts.
  return ClientType == 2 || ClientType == 23 || ClientType == 28 || ClientType == 38;
}

std::string Quoted(const std::string &S) { return "\"" + S + "\""; }

// Lower-cased nick -> the lower-cased nicks of the users whose hotlists may hold it. An entry is a
// hint, checked against the watcher's hotlist when used; entries that no longer hold are dropped then.
std::unordered_map<std::string, std::vector<std::string>> HotlistWatchers;

void NoteWatcher(const std::string &Nick, const TOnlineUser *Watcher) {
  // The index operator creates the entry for a nick nobody has watched so far. The search below
  // keeps a watcher from being noted, and later notified, twice.
  std::vector<std::string> &Watchers = HotlistWatchers[LowerCase(Nick)];
  std::string Name = LowerCase(Watcher->Nick);
  if (std::find(Watchers.begin(), Watchers.end(), Name) == Watchers.end())
    Watchers.push_back(std::move(Name));
}

// 209 (online) or 210 (offline) to every other logged-in connection whose hotlist holds the nick, with
// the nick as that hotlist stores it; a cloaked user only to watchers of level 2 and up.
void NotifyHotlists(const TOnlineUser *User, const TLocalUser *Except, int32_t MsgType,
                    const std::string &Tail, bool CloakMatters) {
  if (HotlistWatchers.empty() || !db_online)
    return;
  const auto It = HotlistWatchers.find(LowerCase(User->Nick));
  if (It == HotlistWatchers.end())
    return;
  const bool Cloaked = CloakMatters && (User->Flags & flagCloaked) != 0;
  std::vector<std::string> &Watchers = It->second;
  for (size_t I = 0; I < Watchers.size();) {
    // Watchers are kept by nick, not by pointer, so one who has left is simply not found. He and a
    // watcher on another server have no connection here, and the entry is dropped.
    const TOnlineUser *Watcher = db_online->FindUser(Watchers[I]);
    TLocalUser *Conn = Watcher && !Watcher->Server ? Watcher->Local : nullptr;
    // Gives the spelling in the watcher's own hotlist; an empty result means the nick has been
    // taken off it.
    const std::string Stored = Conn ? SListFind(Conn->Hotlist, User->Nick, true) : std::string();
    if (Stored.empty()) {
      Watchers.erase(Watchers.begin() + static_cast<std::ptrdiff_t>(I));
      continue;
    }
    // A watcher passed over here keeps his entry, because his hotlist still holds the nick.
    if (Conn != Except && !(Cloaked && Watcher->Level < 2))
      Conn->SendCommand(MsgType, Stored + Tail);
    I++;
  }
  if (Watchers.empty())
    HotlistWatchers.erase(It);
}

// Whether a user going offline keeps its data as a registered record. A console-level user is never
// stored, and loses a record it may have.
bool KeepsRecord(const TOnlineUser *User, const TRegisteredUser *Reg, bool RegisteredOnlyCounts) {
  // After this delete Reg must not be used any more. The callers read it only when the result is
  // true.
  if (User->Level == 5) {
    if (Reg)
      db_registered->DeleteUser(User->Nick);
    return false;
  }
  // An ordinary level 1 user who is not muzzled and has no record leaves nothing behind, unless
  // the server admits registered users only.
  return (Server_RegisteredOnly && RegisteredOnlyCounts) || (User->Flags & flagMuzzled) != 0 ||
         User->Level != 1 || Reg != nullptr;
}

// Takes the connection's shares out of the totals and the keyword index.
void DropShares(TLocalUser *Conn, TOnlineUser *User) {
  if (!Conn->Shares)
    return;
  // Must come before the delete, as it needs the share list to take the files out of the totals
  // and the index.
  UnshareAll(Conn, User);
  delete Conn->Shares;
  Conn->Shares = nullptr;
}

std::string Grouped(int64_t N) { return Int64ToStrDots(N); }

// N divided by Users; 0 while nobody is counted.
int64_t PerUser(int64_t N, int32_t Users) { return Users > 0 ? N / Users : 0; }

} // namespace

void LoadMotd() {
  // Cleared before the read, so an unreadable file leaves the MOTD empty instead of keeping the
  // old lines.
  SListClear(ServerMotd);
  TMyStringList Lines;
  // Every line is MOTD text: only a file that cannot be read at all is kept from being written over.
  TListReader Reader(DataFileToLoad("motd"));
  if (!Reader.Read(Lines))
    return;
  for (int32_t I = 0; I < Lines.Count; I++)
    SListAddLast(ServerMotd, Lines[I]);
  Reader.Finish();
}

void CreateSessionLists() {
  // Existing lists are deleted first, so a second call starts with empty ones instead of leaking.
  delete Whowas;
  Whowas = new TKeyedCmdExList();
  delete PendingEntries;
  PendingEntries = new TNapCmdExList();
  delete db_reconnect;
  db_reconnect = new TMyStringList();
  db_reconnect->Duplicates = dupAccept;
  db_reconnect->SetSorted(true);
}

void FreeSessionLists() {
  HotlistWatchers.clear();
  SListClear(ServerMotd);
  delete Whowas;
  // Set to null because AddWhowas tests the pointer and then does nothing; AddReconnector does the
  // same with db_reconnect.
  Whowas = nullptr;
  delete PendingEntries;
  PendingEntries = nullptr;
  delete db_reconnect;
  db_reconnect = nullptr;
}

// Takes no lock, so the caller must see to it that ServerMotd does not change during the write.
// SaveMotdLocked is for callers that do not hold StateLock.
bool SaveMotd() { return ListFileWritable(AppDir + "motd.tzl") && SListSaveToFile(ServerMotd, AppDir + "motd.tzl"); }

bool SaveMotdLocked() {
  if (!ListFileWritable(AppDir + "motd.tzl"))
    return false;
  TSList Lines;
  {
    // Held only while the lines are copied, so the slow file write does not block the state. The
    // mutex is not recursive: a caller that already holds it must use SaveMotd.
    std::lock_guard<std::mutex> Guard(StateLock);
    SListAssign(ServerMotd, Lines);
  }
  return SListSaveToFile(Lines, AppDir + "motd.tzl");
}

void HotlistAdd(TLocalUser *Conn, const std::string &Nick) {
  SListAddLast(Conn->Hotlist, Nick);
  // Before login there is no user to note as watcher; IndexHotlist adds such entries once
  // Conn->User is set.
  if (Conn->User)
    NoteWatcher(Nick, Conn->User);
}

void IndexHotlist(TLocalUser *Conn) {
  if (!Conn->User)
    return;
  for (const TStringHashItem *Node = Conn->Hotlist.First; Node; Node = Node->Next)
    NoteWatcher(Node->Str, Conn->User);
}

void NotifyHotlistsOnline(const TOnlineUser *User) {
  // The tail follows the stored nick, so a user with link speed 4 is announced as "bob 4".
  NotifyHotlists(User, nullptr, MsgUserSignon, std::string(" ").append(std::to_string(User->LinkSpeed)),
                 true);
}

std::string ServerStatsText() {
  return std::to_string(NetworkUsers) + " " + std::to_string(NetworkFiles) + " " +
         std::to_string(ShownGigabytes(NetworkBytes));
}

void SendServerStats() { SendToUser(CmdUser, MsgServerStats, ServerStatsText()); }

void LoginComplete(TLocalUser *Conn) {
  TOnlineUser *User = Conn ? Conn->User : nullptr;
  if (!User)
    return;
  Conn->Stamp = CurrentTick;
  User->LoginTime = CurrentTime;
  SendUserTo(nullptr, User);
  CpuThrottle();
  if (Running && Log_Login) {
    Conn->IsFriend = false;
    const std::string IpText = IpToStr(User->IP);
    Log(Colors_clOnline, GetMsg5(USERONLINE, User->Nick, User->Client, IpText));
    if (IsFriend(User->Nick)) {
      Conn->IsFriend = true;
      SendToMods(MsgError, nmFriend, GetMsg5(FRIENDLOGIN, User->Nick, User->Client, IpText), true);
      if (Server_FriendSound)
        PlaySoundFile(AppDir + "friendlogin.wav");
    }
  }
  if (CountLoginShare(Conn->GetIP()))
    UsersThisMinute++;
  if (User->Level >= 2) {
    // The level is lowered to 1 only around the SendToMods call and must be put back right after
    // it, since later steps and the rest of the session depend on it.
    const uint8_t Level = User->Level;
    SendToUser(User, MsgError, GetMsg5(LEVELSET, OwnServerName, LevelName(Level), std::to_string(Level)));
    // The user is not among the moderators told about its own level.
    User->Level = 1;
    SendToMods(MsgError, nmLevel,
               GetMsg5(LEVELSETMODS, OwnServerName, User->Nick, LevelName(Level), std::to_string(Level)),
               false);
    User->Level = Level;
  } else if (User->Level == 0) {
    SendToMods(MsgError, nmLeech, GetMsg5(LEVELSETMODS, OwnServerName, User->Nick, LevelName(0), "0"), false);
  }
  SendToUser(User, MsgPing, "server");
  if (IsMXClient(Conn->ClientType))
    MXUsers++;
  // Counted before SendServerStats further down, so the figures the user receives include himself.
  // The maximum is taken after the count for the same reason.
  CountUp(LocalUsers);
  MaxLocalUsers = std::max(MaxLocalUsers, LocalUsers);
  ConnectionsTotal++;
  CountUp(NetworkUsers);
  MaxNetworkUsers = std::max(MaxNetworkUsers, NetworkUsers);
  NotifyHotlists(User, Conn, MsgUserSignon, std::string(" ").append(std::to_string(User->LinkSpeed)), true);
  // A change flagged before this point is dropped, so the periodic run sends only figures that
  // change from here on. The cast is needed because ~ works on int.
  Conn->Options &= static_cast<uint8_t>(~optInfoChanged);
  SendServerStats();
  if (User->Flags & flagCloaked) {
    SendToUser(User, MsgError, "You are now cloaked.");
    SendToMods(MsgError, nmCloak, GetMsg1(CLOAKED, User->Nick), false);
    // For a user of another server the cloak is not announced to the links from here.
    if (!User->Server)
      RelayToServers(MsgCloak, User->Nick, "1", nullptr);
  }
}

void UserOffline(TLocalUser *Conn, const std::string &Reason, const std::string &Text,
                 const std::string &SenderLabel, bool Notify) {
  // The console user cannot go offline while the server runs; at shutdown he passes through like
  // the others.
  if (!Conn || (Conn == ConsoleUser && Running))
    return;
  try {
    TOnlineUser *User = Conn->User;
    if (User && !User->Nick.empty()) {
      CountDown(NetworkUsers);
      CountDown(LocalUsers);
      if (IsMXClient(Conn->ClientType))
        MXUsers--;
      // The steps from here to the hotlist notice read the user's nick, address, client and level,
      // so they must stay ahead of DeleteUser.
      AddWhowas(User);
      if (Notify)
        RelayToServers(MsgRemoteUserKick, User->Nick, "", nullptr);
      LeaveAllChannels(User);
      DropShares(Conn, User);
      const TRegisteredUser *Reg = db_registered ? db_registered->FindUser(User->Nick) : nullptr;
      // KeepsRecord stands before the password test because it may also delete a record, which has
      // to happen for a user without a password too.
      if (db_registered && KeepsRecord(User, Reg, true) && !User->Password.empty())
        SaveUserInfo(User, Reg ? Reg->LastSetBy : "server");
      if (Running && Log_Login)
        Log(Colors_clOffline, !Text.empty() ? Text
                              : Reason.empty()
                                  ? GetMsg5(USEROFFLINE2, User->Nick, User->Client)
                                  : GetMsg5(USEROFFLINE, User->Nick, User->Client, Reason, SenderLabel));
      NotifyHotlists(User, Conn, MsgUserSignoff, "", true);
    }
    SListClear(Conn->Hotlist);
    SListClear(Conn->Ignored);
    // At shutdown the console's online entry is left in place; for others the pointer is cleared
    // with it. A second call then finds no user and does not lower the counts again.
    if (User && (!ConsoleUser || User != ConsoleUser->User)) {
      if (db_online)
        db_online->DeleteUser(User);
      Conn->User = nullptr;
    }
  } catch (const std::exception &E) {
    DebugLog("Exception in UserOffline (" + Conn->GetNick() + ") : " + E.what());
  }
}

void DisconnectUser(TLocalUser *Conn, const std::string &Reason, const std::string &Text,
                    const std::string &Sender, bool Immediate, bool Notify) {
  if (!Conn)
    return;
  if (Conn == ConsoleUser) {
    DebugLog(
        "Warning: someone tried to kick console user. (DisconnectUser arguments: reason=" + Quoted(Reason) +
        " text=" + Quoted(Text) + " sender=" + Quoted(Sender) + " cmd.id=" + std::to_string(cmd.id) +
        " cmd.cmd=" + Quoted(cmd.cmd) + " query=" + std::to_string(query) + ")");
    return;
  }
  // Runs while the socket is still open and Conn->User still exists.
  UserOffline(Conn, Reason, Text, "DisconnectUser-" + Sender, Notify);
  if (Conn->Socket != -1) {
    if (Immediate) {
      CloseSocketNow(Conn->Socket);
    } else {
      // Sends what is still queued, such as the error text LoginError has just written. An
      // immediate close drops it.
      Conn->Flush(false);
      CloseSocket(Conn->Socket);
    }
    Conn->Socket = -1;
  }
  // The connection object itself stays alive, so a caller may still hold Conn afterwards, but its
  // User is gone.
  Conn->Stamp = 0;
  // The time-out walk releases it (a socket a link took over was not closed here).
  ConnectionsFinished = true;
}

void KickUser(TOnlineUser *User, const std::string &Text, bool Notify) {
  if (!User)
    return;
  if (!User->Server) {
    if (!User->Local)
      return;
    // The text must be queued before the disconnect, which flushes it. The same text serves as the
    // reason in the log.
    if (!Text.empty())
      SendToUser(User, MsgError, Text);
    DisconnectUser(User->Local, Text, "", "KickUser", false, Notify);
    return;
  }
  // A user of another server has no socket, shares or hotlist here, so only the steps that concern
  // his online entry follow.
  AddWhowas(User);
  LeaveAllChannels(User);
  if (db_registered) {
    const TRegisteredUser *Reg = db_registered->FindUser(User->Nick);
    // A remote user counts for RegisteredOnly only when this server takes the other servers'
    // registrations.
    if (KeepsRecord(User, Reg, Servers_AcceptRemoteUserRegistrations))
      SaveUserInfo(User, Reg ? Reg->LastSetBy : "server");
  }
  NotifyHotlists(User, nullptr, MsgUserSignoff, "", false);
  db_online->DeleteUser(User);
}

void SaveUserInfo(const TOnlineUser *User, const std::string &LastSetBy) {
  TRegisteredUser Rec;
  Rec.Nick = User->Nick;
  Rec.Password = User->Password;
  Rec.Level = User->Level;
  Rec.Downloads = User->TotalDownloads;
  Rec.Uploads = User->TotalUploads;
  Rec.IP = User->IP;
  Rec.LastSeen = CurrentTime;
  // Being in a channel ends with the session, so that flag is not stored.
  Rec.Flags = User->Flags & ~flagInChannel;
  if (const TRegisteredUser *Old = db_registered->FindUser(User->Nick)) {
    // The creation data is copied before the old record is deleted, and LastSetBy is read before
    // that as well, so it may refer to a string in that record.
    Rec.Created = Old->Created;
    Rec.CreatedBy = Old->CreatedBy;
    // An existing record gets an empty setter for "server", while a new one below keeps "server"
    // as its creator.
    Rec.LastSetBy = LastSetBy == "server" ? std::string() : LastSetBy;
    db_registered->DeleteUser(User->Nick);
  } else {
    Rec.Created = CurrentTime;
    Rec.CreatedBy = LastSetBy;
  }
  db_registered->AddUser(Rec);
}

void AddWhowas(const TOnlineUser *User) {
  if (!Whowas || !User)
    return;
  std::string Lower = LowerCase(User->Nick);
  std::string Line = QuoteIfSpace(User->Nick) + " " + QuoteIfSpace(LevelName(User->Level)) + " " +
                     std::to_string(CurrentTime) + " " + std::to_string(User->IP) + " " +
                     QuoteIfSpace(User->Server ? User->Server->Name : OwnServerName) + " " +
                     QuoteIfSpace(User->Client);
  // The key is signed, so an address above 2147483647 becomes negative, 4294967295 for example -1.
  // A lookup has to convert it in the same way; the text above keeps the value as it is stored.
  Whowas->Put(static_cast<int32_t>(User->IP), std::move(Lower), std::move(Line));
}

std::string ExpandMotdVars(const TOnlineUser *User, std::string Text, bool QuoteToBackquote) {
  // Comes first, so it changes the quotes of the text itself and not those in inserted values.
  if (QuoteToBackquote)
    ReplaceAll(Text, "\"", "`");
  if (Text.find('$') == std::string::npos)
    return Text;
  const std::string Unknown = "<unknown>";
  // Each value is worked out only when its variable is in the text.
  auto Var = [&Text](std::string_view Name, auto Value) {
    if (Text.find(Name) != std::string::npos)
      ReplaceAll(Text, Name, Value());
  };
  // The closing $ belongs to the name, so "$user$" is not found inside "$users$" or
  // "$users_local$", and the order of the lines does not matter for that.
  Var("$user$", [&] { return User ? User->Nick : Unknown; });
  Var("$server$", [&] { return ServerAlias(User ? User->Server : nullptr); });
  Var("$level$", [&] { return User ? LevelName(User->Level) : Unknown; });
  Var("$levelnum$", [&] { return User ? std::to_string(User->Level) : Unknown; });
  Var("$client$", [&] { return User ? User->Client : Unknown; });
  Var("$speed$", [&] { return User ? SpeedToStr(User->LinkSpeed) : Unknown; });
  Var("$minshare$", [] { return std::to_string(Share_MinShare); });
  // Whole megabytes, rounded down: 1500000000 bytes show as 1430 MB.
  Var("$minsharesize$", [] { return std::to_string(Share_MinShareSize / 1048576) + " MB"; });
  Var("$maxshare$", [] { return std::to_string(Share_MaxShare); });
  Var("$maxusers$", [] { return std::to_string(Server_MaxConnections); });
  Var("$maxusers_total$", [] {
    // 64 bits wide, so adding the limits of many servers does not overflow. Links that are not
    // logged in do not count.
    int64_t Total = Server_MaxConnections;
    for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
      const auto *Server = static_cast<const TServer *>(db_servers->List[I]);
      if (Server->LoggedIn)
        Total += Server->MaxUsers;
    }
    return std::to_string(Total);
  });
  Var("$version$", [] { return std::string(VersionText); });
  Var("$build$", [] { return std::string(BuildText); });
  Var("$console$", [] { return ConsoleUser ? ConsoleUser->GetNick() : std::string(); });
  Var("$users$", [] { return std::to_string(NetworkUsers); });
  Var("$users_local$", [] { return std::to_string(LocalUsers); });
  Var("$files$", [] { return std::to_string(NetworkFiles); });
  Var("$files_local$", [] { return std::to_string(LocalFiles); });
  Var("$gb$", [] { return std::to_string(ShownGigabytes(NetworkBytes)); });
  Var("$gb_local$", [] { return std::to_string(ShownGigabytes(LocalBytes)); });
  Var("$files_ex$", [] { return Grouped(NetworkFiles); });
  Var("$files_local_ex$", [] { return Grouped(LocalFiles); });
  Var("$gb_ex$", [] { return Grouped(ShownGigabytes(NetworkBytes)); });
  Var("$gb_local_ex$", [] { return Grouped(ShownGigabytes(LocalBytes)); });
  Var("$servers$", [] { return std::to_string(num_servers); });
  Var("$connections$", [] { return std::to_string(ConnectionsTotal); });
  Var("$memory$", [] { return std::to_string(MemoryUsage); });
  Var("$memory_ex$", [] { return Grouped(MemoryUsage); });
  Var("$avgfiles_local$", [] { return Grouped(PerUser(LocalFiles, LocalUsers)); });
  // The gigabytes are rounded before they are divided, and the division drops the rest: 500 GB
  // among 200 users shows 2.
  Var("$avggig_local$", [] { return Grouped(PerUser(ShownGigabytes(LocalBytes), LocalUsers)); });
  Var("$avgfiles$", [] { return Grouped(PerUser(NetworkFiles, NetworkUsers)); });
  Var("$avggig$", [] { return Grouped(PerUser(ShownGigabytes(NetworkBytes), NetworkUsers)); });
  Var("$transfers$", [] { return Grouped(TransfersTotal + TransfersMinute); });
  Var("$searches$", [] { return Grouped(SearchesTotal + SearchesMinute); });
  Var("$uptime$", [] { return FormatUptime(); });
  return Text;
}

void Handler_Motd() {
  if (query != qClient || !CmdLocal || !CmdUser || (CmdUser->Flags & modeMotd) != 0)
    return;
  SendToUser(CmdUser, MsgMotd, std::string("VERSION ") + VersionText);
  SendToUser(CmdUser, MsgMotd, "SERVER " + Server_Alias);
  try {
    for (const TStringHashItem *Line = ServerMotd.First; Line; Line = Line->Next) {
      std::string Text = ExpandMotdVars(CmdUser, Line->Str, false);
      // Lines that begin with a semicolon are comments and are not sent. The test looks at the
      // expanded text, and empty lines do go out.
      if (Text.empty() || Text[0] != ';')
        SendToUser(CmdUser, MsgMotd, Text);
    }
  } catch (const std::exception &E) {
    DebugLog(std::string("Exception in Handler_Motd : ") + E.what());
  }
}

void AddReconnector(const std::string &IPText) {
  // The list accepts duplicates, so this lookup is what keeps an address from being entered again.
  if (Server_ReconnectDelay && db_reconnect && db_reconnect->IndexOf(IPText) < 0)
    db_reconnect->Add(IPText);
}

void LoginError(const std::string &Text, bool NoteAddress) {
  if (!CmdLocal)
    return;
  if (NoteAddress)
    AddReconnector(IpToStr(CmdLocal->GetIP()));
  CmdLocal->SendCommand(MsgLoginError, Text);
  // Not immediate, so that the error text is flushed to the client before the socket closes.
  DisconnectUser(CmdLocal, "", "", "LoginError", false, true);
}

void RedirectOrReject(const std::string &Text, bool NoteAddress) {
  if (!CmdLocal)
    return;
  if (num_servers < 1 || !db_servers) {
    LoginError(Text, NoteAddress);
    return;
  }
  if (NoteAddress)
    AddReconnector(IpToStr(CmdLocal->GetIP()));
  auto FreeSlots = [](const TServer *Server) {
    // A server counts only with more than 10 places left: with 100 allowed, 89 users give 11 free
    // places, but 90 users give 0.
    return Server->LoggedIn && Server->MaxUsers - 10 > Server->Users ? Server->MaxUsers - Server->Users : 0;
  };
  int64_t Sum = 0;
  for (int32_t I = 0; I < db_servers->Count; I++)
    Sum += FreeSlots(static_cast<const TServer *>(db_servers->List[I]));
  // Without this test a sum of 0 would be a division by zero in the remainder below.
  if (Sum > 0) {
    const int64_t R = std::rand() % Sum;
    int64_t Total = 0;
    for (int32_t I = 0; I < db_servers->Count; I++) {
      const auto *Server = static_cast<const TServer *>(db_servers->List[I]);
      const int32_t Free = FreeSlots(Server);
      if (Free == 0)
        continue;
      Total += Free;
      // Servers are chosen in proportion to their free places. With 20 and 60 free the sum is 80:
      // a draw of 15 stops at the first, while 50 passes its 20 and stops at the second, where
      // Total is 80.
      if (Total >= R) {
        CmdLocal->SendCommand(MsgRedirectUser, Server->Name + " " + std::to_string(Server->Port));
        break;
      }
    }
  }
  // Follows the redirect because it ends the connection. The address may be passed on a second
  // time here, which AddReconnector ignores.
  LoginError(Text, NoteAddress);
}

bool CheckWinMX(TLocalUser *Conn) {
  // These connections are left as they are. It also means that a client counted in MXUsers at
  // login is not counted again below.
  if (!Conn || !Conn->User || IsMXClient(Conn->ClientType) || (Conn->Options & optPingAnswered) != 0)
    return true;
  Conn->ClientType = FakeMXClient;
  MXUsers++;
  TOnlineUser *User = Conn->User;
  // Moderators and friends are counted in the new class but stay connected even when that class is
  // blocked.
  if (!BlockedClients[FakeMXClient] || User->Level >= 2 || IsFriend(User->Nick))
    return true;
  SendToUser(User, MsgError, GetMsg(BLOCKEDWINMX));
  // Has to come before the disconnect, which deletes User. A ban time below 1 makes no ban, but
  // the disconnect follows all the same.
  if (Blocked_BanFakeMX)
    BanByServer(IpToStr(User->IP), Server_Alias, Blocked_MXBanTime, true, GetMsg1(REASON_WINMXBAN, Server_Alias));
  DisconnectUser(Conn, "", GetMsg5(DISCONNECT_WINMX, User->Nick, User->Client), "CheckWinMX", false, true);
  // Tells the caller that the user no longer exists and the command must stop.
  return false;
}
