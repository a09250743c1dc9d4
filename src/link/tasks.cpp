#include "link/tasks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <exception>
#include <tuple>

#include "base/class_cmdexlist.h"
#include "base/class_doublecmdlist.h"
#include "base/classes2.h"
#include "base/convert.h"
#include "base/counts.h"
#include "base/logging.h"
#include "base/msgids.h"
#include "base/sound.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "link/linkadmin.h"
#include "link/linkio.h"
#include "link/linkping.h"
#include "link/sync.h"
#include "loop/localusers.h"
#include "loop/thread.h"
#include "loop/timers.h"
#include "protocol/reply.h"
#include "protocol/serverbans.h"
#include "protocol/session.h"
#include "state/bans.h"
#include "state/friends.h"
#include "state/ips.h"
#include "state/loginshare.h"
#include "state/share.h"
#include "state/users.h"
#include "transport/servers.h"

bool RestartWarned = false;
std::string LagmeterChannel;
int32_t StatsCursor = 0;

namespace {

// The periodic tasks and their parts; RegisterPeriodicTasks hands them to the server thread.
void Every30s();
void Every60s();
void Every180s();
// Automatic linking, every 30 s.
void AutoLinkTask();
void CheckMinShare();
void Announcements();
// One batch of 100 connections of a statistics cycle.
void BroadcastStats();
void RunScheduler();
void ResetSearchCounters();
// The ping check of every client accepted more than 300 s ago that has not answered the ping.
void CheckFakeMX();
// Counts the minutes without a linked server and sounds the alarm when they reach [Server] AlarmInterval.
void CountLinkAlarm();
// Moves each per-minute counter into its last-minute copy and its total.
void RotateMinuteCounters();

// The announcement bot: slot of the last announcement sent in order.
int32_t AnnouncementIndex = 0;

// Queue item of the window: restart the server.
constexpr int32_t QueueRestart = 3;
// The client kind of a client that did not answer the server's ping; its block switch turns the check on.
constexpr uint8_t FakeMXClient = 23;

bool IsComment(const std::string &Text) { return !Text.empty() && Text[0] == '#'; }

void WriteServerStats() {
  const int Fd = open((AppDir + "serverstats").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (Fd < 0) {
    DebugLog("Error: cannot open file \"serverstats\"");
    return;
  }
  const std::string Line = ServerStatsLine() + "\n";
  // A line that cannot be written is missing from the file; the other tasks have run.
  [[maybe_unused]] const ssize_t Written = write(Fd, Line.data(), Line.size());
  close(Fd);
}

// The slot of the next announcement, or -1 when there is none to send (every text is a comment).
int32_t ChooseAnnouncement(int32_t Count) {
  bool AnyText = false;
  for (int32_t I = 0; I < Count; I++)
    AnyText = AnyText || !IsComment(AnnouncementTexts[I]);
  if (!AnyText)
    return -1;
  int32_t Slot;
  if (Announcements_Random) {
    do
      Slot = std::rand() % Count;
    while (IsComment(AnnouncementTexts[Slot]));
  } else {
    Slot = AnnouncementIndex;
    do
      Slot = Slot + 1 >= Count ? 0 : Slot + 1;
    while (IsComment(AnnouncementTexts[Slot]));
  }
  return Slot;
}

// [Share] MinShareBan: the user's address (naming the nick in the reason) or his nick is banned by this
// server for MinShareBanTime seconds.
void BanShortSharer(const TOnlineUser *User, const std::string &Reason) {
  if (!Share_MinShareBan)
    return;
  if (Share_MinShareBanIP)
    BanByServer(IpToStr(User->IP), Server_Alias, Share_MinShareBanTime, true, Reason + ": " + User->Nick);
  else
    BanByServer(User->Nick, Server_Alias, Share_MinShareBanTime, true, Reason);
}

} // namespace

void RegisterPeriodicTasks() {
  using enum TTimerStep;
  // In the order they run within a step: the 180-second group between the 30-second one and linking.
  SetTimers({
      {.Name = "30s", .Step = AfterRead, .Period = [] { return 30000u; }, .Run = Every30s},
      {.Name = "180s", .Step = AfterRead, .Period = [] { return 180000u; }, .Run = Every180s},
      {.Name = "autolink", .Step = AfterRead, .Period = [] { return 30000u; }, .Run = AutoLinkTask},
      // A full Timer seconds must have passed; while the bot is off the check only moves its stamp,
      // which is no reason to wake an idle server.
      {.Name = "announcements",
       .Step = AfterTimeouts,
       .Period = [] { return static_cast<uint32_t>(Announcements_Timer) * 1000u + 1; },
       .Restart = TTimerRestart::Run(),
       .Run = Announcements,
       .Wakes = [] { return Announcements_Enabled; }},
      {.Name = "60s", .Step = AfterLinks, .Period = [] { return 60000u; }, .Run = Every60s},
      {.Name = "stats",
       .Step = EndOfPass,
       .Period = [] { return static_cast<uint32_t>(Server_Stats); },
       .Restart = TTimerRestart::Cycle([] { return StatsCursor != 0; }),
       .Run = BroadcastStats},
  });
}

void AutoRestart(TMainThread &Thread) {
  const int64_t Elapsed = static_cast<int64_t>(Thread.ElapsedSinceStart());
  if (!RestartWarned && Elapsed >= Server_AutoRestartIntervalMs - 60000) {
    if (Server_RestartSound)
      PlaySoundFile(AppDir + "restartwarning.wav");
    SendToMods(MsgError, nmServer, GetMsg(AUTORESTART), true);
    RestartWarned = true;
  }
  if (Elapsed >= Server_AutoRestartIntervalMs) {
    Server_RestartedAutomatically = true;
    ShutdownBy = "AutoRestart Bot";
    sync_reply_list->AddCmd(QueueRestart, 0, "", "");
  }
}

namespace {

void Every30s() {
  if (Server_AutoRestart)
    AutoRestart(*MainThread);
  CheckMinShare();
  CountStats();
}

void AutoLinkTask() {
  // After an automatic restart, automatic linking waits [Server] AutolinkDelayTime minutes.
  if (Server_RestartedAutomatically &&
      (!Server_AutolinkDelay || GetTicks() - ServerStartTick >= int64_t{Server_AutolinkDelayTime} * 60000))
    Server_RestartedAutomatically = false;
  if (!Server_RestartedAutomatically)
    AutoLink();
}

void CheckMinShare() {
  if (Share_MinShareFullOnly && LocalUsers < Server_MaxConnections - 5)
    return;
  if (Share_MinShare < 1 && Share_MinShareSize < 1)
    return;
  int32_t Killed = 0;
  const int32_t Count = db_local->Count;
  for (int32_t I = 0; I < Count && I < db_local->Count; I++) {
    if (I % 30 == 0)
      CpuThrottle();
    TLocalUser *Conn = LocalAt(I);
    TOnlineUser *User = Conn->User;
    if (!User || CurrentTick - Conn->Stamp <= static_cast<uint32_t>(Share_MinShareDelay) ||
        User->Level >= 2 || (!Share_MinShareKickChat && (User->Flags & flagInChannel)))
      continue;
    const bool ShortOfBytes = Conn->SharedBytes < Share_MinShareSize;
    const int32_t Files = User->SharedFiles - (Share_MinShareNoText ? Conn->SharedText : 0);
    const bool ShortOfFiles = Files < Share_MinShare;
    if (Share_NumberAndSize ? !ShortOfBytes && !ShortOfFiles : !(ShortOfBytes && ShortOfFiles))
      continue;
    if (IsFriend(User->Nick))
      continue;
    if (IsServerFriend(User->Nick))
      cmd_list->AddCmd(MsgFriends2, 0, "remove " + User->Nick, "");
    const std::string Megabytes = std::to_string(Shown(Conn->SharedBytes / 1048576));
    if (!ShortOfFiles) {
      Conn->SendCommand(MsgError,
                        GetMsg5(MINSHARE3, std::to_string(Share_MinShareSize / 1048576), Megabytes));
      BanShortSharer(User, GetMsg5(MINSHARE_REASON2, Megabytes, Server_Alias));
      AddReconnector(IpToStr(User->IP));
      DisconnectUser(Conn, "", GetMsg5(MINSHARE4, User->Nick, User->Client, Megabytes), "CheckMinShare",
                     false, true);
    } else {
      Conn->SendCommand(MsgError, GetMsg5(MINSHARE, std::to_string(Share_MinShare), std::to_string(Files)));
      BanShortSharer(User, GetMsg5(MINSHARE_REASON, std::to_string(Files), Server_Alias));
      AddReconnector(IpToStr(User->IP));
      DisconnectUser(Conn, "", GetMsg5(MINSHARE2, User->Nick, User->Client, std::to_string(Files)),
                     "CheckMinShare", false, true);
    }
    MinShareKills++;
    Killed++;
    if (Share_MinShareFullOnly && Share_MinShareKillMax && Killed >= Share_MinShareKillLimit)
      break;
  }
}

void Every60s() {
  if (!Server_Reconnect180 && db_reconnect)
    db_reconnect->Clear();
  UsersThisMinute = 0;
  ResetLoginShares();
  if (db_bans)
    db_bans->ExpireBans();
  SendOwnFigures();
  CpuThrottle();
  ResetSearchCounters();
  // Unused directory entries go whatever else runs: a list must never run out of entries.
  for (int32_t I = 0; I < db_local->Count; I++)
    if (TShareList *Shares = LocalAt(I)->Shares; Shares && Shares->NeedsPack)
      Shares->PackDirs();
  if (BlockedClients[FakeMXClient])
    CheckFakeMX();
  bool Pending = false;
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
    const auto *Server = static_cast<const TServer *>(db_servers->List[I]);
    Pending = Pending || Server->State == ssConnecting || (Server->State == ssConnected && !Server->LoggedIn);
  }
  LinkPending = Pending;
  CountLinkAlarm();
  RotateMinuteCounters();
  if (Tasks_SchedulerEnabled)
    RunScheduler();
  if (Log_WriteStats)
    WriteServerStats();
}

void CountLinkAlarm() {
  if (Server_AlarmInterval <= 0)
    return;
  if (num_servers > 0) {
    LinkAlarmCountdown = Server_AlarmInterval;
    return;
  }
  if (--LinkAlarmCountdown > 0)
    return;
  PlaySoundFile(AppDir + "linkalarm.wav");
  LinkAlarmCountdown = Server_AlarmInterval;
}

void CheckFakeMX() {
  for (int32_t I = 0; I < db_local->Count; I++) {
    TLocalUser *Conn = LocalAt(I);
    if (Conn->IsLoggedIn() && (Conn->Options & optPingAnswered) == 0 && Conn->ClientType != 2 &&
        Conn->ClientType != 28 && CurrentTick - Conn->Stamp > 300000)
      CheckWinMX(Conn);
  }
}

void ResetSearchCounters() {
  for (int32_t I = 0; I < db_local->Count; I++) {
    TLocalUser *Conn = LocalAt(I);
    if (Conn->IsLoggedIn() && Conn->SearchCount != 999)
      Conn->SearchCount = 0;
  }
}

void RotateMinuteCounters() {
  for (auto [Minute, Last, Total] : {std::tuple{&BytesInMinute, &BytesInLastMinute, &BytesInTotal},
                                     std::tuple{&BytesOutMinute, &BytesOutLastMinute, &BytesOutTotal},
                                     std::tuple{&SearchesMinute, &SearchesLastMinute, &SearchesTotal},
                                     std::tuple{&BrowsesMinute, &BrowsesLastMinute, &BrowsesTotal},
                                     std::tuple{&TransfersMinute, &TransfersLastMinute, &TransfersTotal}}) {
    *Total += *Minute;
    *Last = *Minute;
    *Minute = 0;
  }
  LoginsLastMinute = LoginsMinute;
  LoginsMinute = 0;
  LoginsRefusedLastMinute = LoginsRefusedMinute;
  LoginsRefusedMinute = 0;
}

void RunScheduler() {
  const time_t Now = UnixClock();
  tm Local{};
  localtime_r(&Now, &Local);
  for (const TSchedulerTask &Task : SchedulerTasks) {
    if (Task.Command.empty() || Task.Hour != Local.tm_hour || Task.Minute != Local.tm_min)
      continue;
    cmd_list->AddCmd(MsgConsoleCommand, 0, Task.Command, "");
    ConsoleLog(Colors_clDebugData, "Task : " + Task.Command);
  }
}

} // namespace

std::string ServerStatsLine() {
  // "yyyy-mm-dd hh:mm:ss": the date and the time fields.
  const std::string Now = UnixToStr(CurrentTime);
  const size_t Blank = Now.find(' ');
  std::string Line = Now.substr(0, Blank) + "," + Now.substr(Blank + 1);
  for (int64_t Field :
       {int64_t{CurrentTime} - int64_t{ServerStartTime}, int64_t{LocalUsers}, LocalFiles, Shown(LocalBytes),
        int64_t{NetworkUsers}, NetworkFiles, Shown(NetworkBytes), int64_t{LoginsLastMinute},
        int64_t{LoginsRefusedLastMinute}, SearchesLastMinute, TransfersLastMinute, int64_t{MemoryUsage},
        int64_t{OpenSockets.load()}, BytesInLastMinute, BytesOutLastMinute, int64_t{num_servers}})
    Line.append(",").append(std::to_string(Field));
  return Line;
}

namespace {

void Every180s() {
  if (Whowas)
    Whowas->Clear();
  if (Server_Reconnect180 && db_reconnect)
    db_reconnect->Clear();
  RefreshServerIp();
  for (int32_t I = 0; I < db_local->Count; I++) {
    if (I % 50 == 0)
      CpuThrottle();
    TLocalUser *Conn = LocalAt(I);
    Conn->BrowseCount = 0;
    if (num_servers > 0 && Conn->IsLoggedIn() && (Conn->Options & optInfoChanged)) {
      SendUserInfo(Conn->User, nullptr);
      Conn->Options &= static_cast<uint8_t>(~optInfoChanged);
    }
  }
}

void Announcements() {
  if (!Announcements_Enabled)
    return;
  int32_t Count = 0;
  while (Count < static_cast<int32_t>(AnnouncementTexts.size()) && !AnnouncementTexts[Count].empty())
    Count++;
  const int32_t Slot = Count > 0 ? ChooseAnnouncement(Count) : -1;
  if (Slot < 0)
    return;
  AnnouncementIndex = Slot;
  const std::string Text = Announcements_User + " " + AnnouncementTexts[Slot];
  const int32_t MsgType = Announcements_PrivateMessage ? MsgPrivateMessage : MsgAnnounce;
  for (int32_t I = 0; I < db_local->Count; I++) {
    if (I % 20 == 0)
      CpuThrottle();
    TLocalUser *Conn = LocalAt(I);
    if (Conn->IsLoggedIn() && (Conn->User->Flags & modeAnnounce) == 0)
      Conn->SendCommand(MsgType, Text);
  }
}

void BroadcastStats() {
  CountStats();
  const std::string Text = ServerStatsText();
  const int32_t End = StatsCursor + 100;
  for (int32_t I = StatsCursor; I < End && I < db_local->Count; I++) {
    TLocalUser *Conn = LocalAt(I);
    if (Conn != ConsoleUser && Conn->IsLoggedIn())
      Conn->SendCommand(MsgServerStats, Text);
  }
  // The cycle ends with the last connection; the timer's period then starts again.
  StatsCursor = End >= db_local->Count ? 0 : End;
}

} // namespace
