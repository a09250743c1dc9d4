/*
 * Builds the server's global state in a fixed order and takes it down again. ServerStartup creates
 * the tables, loads the lists, the language and the configuration under the state mutex, runs the
 * window's hooks between its steps and makes the thread object last. SetupConsoleUser is handed
 * over as a hook before LoadConfig, so the online and local tables and the zeroed counters have to
 * be ready by then. StopServer saves the configuration, flips the run flags and wakes the loop;
 * FreeServer deletes what is left once the thread has ended.
 */
#include "link/startup.h"

#include <sys/resource.h>

#include <cstdlib>
#include <exception>
#include <mutex>

#include "base/class_cmd2list.h"
#include "base/class_doublecmdlist.h"
#include "base/classes2.h"
#include "base/convert.h"
#include "base/logging.h"
#include "base/quendstrings.h"
#include "base/slist.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/cmdline.h"
#include "config/lang.h"
#include "config/listfiles.h"
#include "config/loadconfig.h"
#include "config/settings.h"
#include "config/textids.h"
#include "link/loophooks.h"
#include "link/tasks.h"
#include "loop/localusers.h"
#include "loop/ports.h"
#include "loop/readiness.h"
#include "loop/thread.h"
#include "loop/windowitems.h"
#include "protocol/login.h"
#include "protocol/session.h"
#include "state/bans.h"
#include "state/blocks.h"
#include "state/channels.h"
#include "state/friends.h"
#include "state/registered.h"
#include "state/users.h"
#include "transport/serverlist.h"
#include "transport/servers.h"

namespace {

constexpr const char *ServerVersionText = "Brenvolt 3.0.0 (build 115 - 28 February 2004)";
// GUI text SERVER_INIT; the console user's password field, which holds no encoded password.
constexpr const char *ConsolePasswordPlaceholder = "############";
constexpr const char *DefaultConsoleNick = "Admin";

// The list pages the window draws at start.
constexpr int32_t RefreshItems[] = {EvRefreshRegistered, EvRefreshUsers, EvRefreshServers,
                                    EvRefreshChannels,   EvRefreshBans,  EvRefreshHotlist};

// Ten thousand connections need more descriptors than a process gets by default.
void RaiseOpenFilesLimit() {
  rlimit Limit;
  // A failed query leaves the limit alone, and a soft limit that already equals the hard one has
  // no room left.
  if (getrlimit(RLIMIT_NOFILE, &Limit) != 0 || Limit.rlim_cur == Limit.rlim_max)
    return;
  // An unprivileged process may raise its soft limit as far as the hard one: soft 1024 with hard
  // 4096 becomes 4096. The result of setrlimit is not checked, so on failure the start goes on
  // with the old limit.
  Limit.rlim_cur = Limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &Limit);
}

// Has to run before SetupConsoleUser, which counts the console user into these figures; a reset
// after it would lose that user again.
void ResetCounters() {
  LocalUsers = MaxLocalUsers = NetworkUsers = MaxNetworkUsers = NetworkMaxUsers = 0;
  LocalFiles = MaxLocalFiles = NetworkFiles = MaxNetworkFiles = 0;
  LocalBytes = MaxLocalBytes = NetworkBytes = MaxNetworkBytes = 0;
  num_servers = direct_links = ConnectionsTotal = UsersThisMinute = 0;
  SearchesSuccessful = SearchHitsTotal = FilesBrowsedTotal = 0;
  BytesInMinute = BytesOutMinute = SearchesMinute = BrowsesMinute = TransfersMinute = 0;
  LoginsMinute = LoginsRefusedMinute = LoginsLastMinute = LoginsRefusedLastMinute = 0;
  BytesInLastMinute = BytesOutLastMinute = SearchesLastMinute = BrowsesLastMinute = TransfersLastMinute = 0;
  BytesInTotal = BytesOutTotal = SearchesTotal = BrowsesTotal = TransfersTotal = 0;
  MinShareKills = 0;
  RestartWarned = false;
}

// The console user: its connection (no socket) and its online record, built from [Console].
void SetupConsoleUser() {
  ConsoleUser = new TLocalUser();
  // There is no socket over which an answer to a ping could arrive, so the flag is set from the
  // start.
  ConsoleUser->Options |= optPingAnswered;
  ConsoleUser->Stamp = GetTicks();
  TOnlineUser Rec;
  ResetOnlineUser(Rec);
  // A nick outside the nick alphabet has no bucket in the online table.
  Rec.Nick = NickBucket(Console_User) < 0 ? DefaultConsoleNick : Console_User;
  // Hashed after the fallback above, so that the hash belongs to the nick that is really filed.
  Rec.NickHash = NickHash(Rec.Nick, true);
  Rec.Password = ConsolePasswordPlaceholder;
  Rec.Client = "Brenvolt Console";
  // Level 5 marks the console: Handler_SyncUser, Handler_RemoteUserKick and DropStaleLocal leave a
  // local user of this level in place.
  Rec.Level = 5;
  Rec.Flags = WireToUserModes(static_cast<uint32_t>(Console_UserMode), false);
  Rec.LinkSpeed = static_cast<uint8_t>(Console_Speed);
  Rec.LoginTime = CurrentTime;
  // The two records point at each other. Local leads to the connection, and User leads back to the
  // record AddUser returns, not to Rec, which ends with this function.
  Rec.Local = ConsoleUser;
  ConsoleUser->User = db_online->AddUser(Rec);
  // The name the links are given for a stop, unless something sets another one later.
  ShutdownBy = Rec.Nick;
  StartupLog("MainInit:loadconfig: loading hotlist and ignored list");
  // An entry is a nick some user could log in with.
  LoadLineList(ConsoleUser->Hotlist, DataFileToLoad("hotlist"), IsLoginNick);
  LoadLineList(ConsoleUser->Ignored, DataFileToLoad("ignored"), IsLoginNick);
  IndexHotlist(ConsoleUser);
  db_local->Add(ConsoleUser);
  LocalUsers++;
  MaxLocalUsers++;
  NetworkUsers++;
  MaxNetworkUsers++;
}

// The live record gives the values once it exists, since they may have changed after the
// configuration was read. UserModesToWire turns the flags back into the form that SetupConsoleUser
// fed to WireToUserModes.
TConsoleUserSettings ConsoleUserSettings() {
  if (!ConsoleUser || !ConsoleUser->User)
    return {Console_User, Console_UserMode, Console_Speed};
  const TOnlineUser &User = *ConsoleUser->User;
  return {User.Nick, static_cast<int32_t>(UserModesToWire(User.Flags)), User.LinkSpeed};
}

// The save of every list runs on another thread: the list is copied under the state mutex.
bool SaveConsoleList(const TSList TLocalUser::*List, const char *FileName) {
  TSList Copy;
  {
    // The inner block releases the mutex before the file is written, so a slow disk does not hold
    // up the threads that wait for the state.
    std::lock_guard<std::mutex> Guard(StateLock);
    // No console user means nothing to save, which counts as success.
    if (!ConsoleUser)
      return true;
    SListAssign(ConsoleUser->*List, Copy);
  }
  return SaveLineList(Copy, AppDir + FileName);
}

// Copies entry by entry under the mutex and writes with the mutex free. StateLock is a plain
// std::mutex, so the caller must not hold it already.
bool SaveClientStatsLocked() {
  TNapCmd2List Copy;
  {
    std::lock_guard<std::mutex> Guard(StateLock);
    if (!db_software)
      return true;
    for (int32_t I = 0; I < db_software->Count; I++)
      Copy.Add(*db_software->Get(I));
  }
  return SaveClientStatsFile(Copy, AppDir + "clientstats.tzl");
}

} // namespace

namespace {
// Calling an empty std::function throws std::bad_function_call, hence the test.
void Run(const std::function<void()> &Hook) {
  if (Hook)
    Hook();
}
} // namespace

void ServerStartup(const TWindowStartupHooks &Hooks) {
  // Held until the function returns, so the window's hooks run with the mutex taken; one that
  // locked StateLock itself would deadlock.
  std::lock_guard<std::mutex> Guard(StateLock);
  InstallHooks();
  RaiseOpenFilesLimit();
  // A log file that cannot be opened is reported in the other two logs but does not stop the
  // start.
  if (!ServerLogStream.Recreate(AppDir + "server.log")) {
    StartupLog("mainform::create: cannot open \"server.log\" !!!");
    DebugLog("Error: cannot open file \"server.log\"");
  }
  // Temporary files of saves a kill interrupted; the lists are read afresh.
  for (const std::string &Dir : {AppDir, BackupDir})
    if (const int32_t Removed = RemoveStaleTempFiles(Dir); Removed > 0)
      Log(Colors_clText,
          "Removed " + std::to_string(Removed) + " temporary files of interrupted saves in " + Dir, true);
  ForgetUnreadableLists();
  StartupLog("mainform::create: creating main window");
  Run(Hooks.CreateWindow);
  std::srand(static_cast<unsigned>(UnixClock()));
  StartupLog("mainform::create: Application.OnException:=AppException;");
  Run(Hooks.InstallHandlers);
  // The loop is not running yet, so the clock values are set here; SetupConsoleUser takes
  // CurrentTime as its login time.
  CurrentTick = GetTicks();
  CurrentTime = NowUnix();
  StartupLog("mainform::create: resizing window");
  Run(Hooks.CentreWindow);
  StartupLog("mainform::create: changing active page");
  Run(Hooks.ShowLogPage);
  // StopServer saves the configuration only while this is set, so a start that breaks off halfway
  // does not overwrite the file.
  Running = false;
  RestartOnClose = false;
  Closing = false;

  StartupLog("mainform::create: resetting sockets");
  for (int I = 0; I < ListenPortCount; I++) {
    Server_Ports[I] = 0;
    // Zero is a valid descriptor, so -1 marks a port without a socket.
    ListenSockets[I] = -1;
    ListenErrors[I] = 0;
  }
  Server_Ports[0] = 8888;
  StartupLog("mainform::create: clearing log");
  Run(Hooks.ClearLogs);
  MainThread = nullptr;

  StartupLog("mainform::create: creating main lists");
  sync_reply_list = new TNapDoubleCmdList();
  cmd_list = new TNapDoubleCmdList();
  DebugLogStream.Close();
  db_online = new TOnlineUsers();
  db_local = NewList();
  db_servers = NewList();
  db_registered = new TRegUserDataBase();
  CreateBackupDir();
  StartupLog("mainform::create: loading registered users");
  LoadUsersFile();
  db_bans = new TBanList();
  StartupLog("mainform::create: loading bans");
  LoadBansFile();
  StartupLog("mainform::create: loading MOTD");
  LoadMotd();
  StartupLog("mainform::create: loading friends list");
  LoadFriends();
  StartupLog("mainform::create: loading blocked files");
  LoadBlocks();
  db_software = new TNapCmd2List();
  StartupLog("mainform::create: loading clientstats");
  // Client statistics that cannot be read do not stop the start.
  try {
    LoadClientStatsFile(*db_software, DataFileToLoad("clientstats"));
  } catch (const std::exception &) {
  }
  StartupLog("mainform::create: creating other lists...");
  CreateSessionLists();
  ResetCounters();

  StartupLog("mainform::create: loading english.msg and english.lng");
  CreateLangTables();
  LoadLanguage("english");
  StartupLog("mainform::create: LoadConfig;");
  // Both hooks must be in place when LoadConfig runs.
  SetupConsoleUserHook = SetupConsoleUser;
  ConsoleUserSettingsHook = ConsoleUserSettings;
  LoadConfig();
  // The list skips this server's own name, which the configuration gives.
  StartupLog("mainform::create: loading servers list");
  LoadServers();
  // A saver is set only after its list has been loaded; one that ran earlier would write an empty
  // list over the file.
  SetListSaver(lfServers, SaveServersLocked);
  SetListSaver(lfUsers, SaveUsersFileLocked);
  SetListSaver(lfBans, SaveBansFileLocked);
  SetListSaver(lfFriends, [] { return SaveFriendsLocked(Friends); });
  SetListSaver(lfFriends2, [] { return SaveFriendsLocked(Friends2); });
  SetListSaver(lfClientStats, SaveClientStatsLocked);
  SetListSaver(lfHotlist, [] { return SaveConsoleList(&TLocalUser::Hotlist, "hotlist.tzl"); });
  SetListSaver(lfIgnored, [] { return SaveConsoleList(&TLocalUser::Ignored, "ignored.tzl"); });
  SetListSaver(lfMotd, SaveMotdLocked);
  SetListSaver(lfBlocks, [] {
    // Held until SaveBlocks returns, unlike in SaveConsoleList, which lets go before it writes.
    std::lock_guard<std::mutex> Guard(StateLock);
    return SaveBlocks();
  });
  StartupLog("mainform::create: loading channels");
  ch = new TChannelList();
  LoadChannels(DataFileToLoad("channels"));
  SetListSaver(lfChannels, [] { return SaveChannelsLocked(AppDir + "channels.tzl"); });
  StartupLog("mainform::create: ChangeInterface;");
  Run(Hooks.ChangeInterface);
  StartupLog("mainform::create: LogMain...");
  // The queued line carries its own time prefix, which the direct call leaves out.
  if (Hooks.LogMain)
    Hooks.LogMain(Colors_clText, GetGuiText1(SERVER_INIT, ServerVersionText));
  else
    sync_reply_list->AddCmd(EvLogLine, Colors_clText, "",
                            TimeStampPrefix() + GetGuiText1(SERVER_INIT, ServerVersionText));
  StartupLog("mainform::create: refreshing lists");
  for (int32_t Id : RefreshItems)
    sync_reply_list->AddCmd(Id, 0, "", "");
  sync_reply_list->AddCmd(EvRefreshLists, 0, "0", "");
  StartupLog("mainform::create: activating timer");
  Run(Hooks.ActivateTimer);
  // Set before the thread object exists, because the loop ends as soon as it finds Running false.
  Running = true;
  ServerStartTick = GetTicks();
  ServerStartTime = NowUnix();
  StartupLog("mainform::create: creating main thread");
  MainThread = new TMainThread();
  StartupLog("mainform::create: RUNNING !!!!!");
}

void StopServer() {
  std::lock_guard<std::mutex> Guard(StateLock);
  // Running is still true on the first call only, so a second call does not save again.
  if (Running)
    Saveconfig();
  Closing = true;
  Running = false;
  // The loop may be asleep waiting for its sockets; the wake lets it see the new flags at once.
  WakeServerThread();
}

// Deleting a null pointer does nothing and each pointer is cleared, so a second call, or one after
// a start that never reached the thread, is harmless.
void FreeServer() {
  delete MainThread;
  MainThread = nullptr;
  std::lock_guard<std::mutex> Guard(StateLock);
  delete ConsoleUser;
  ConsoleUser = nullptr;
  for (TNapDoubleCmdList **Queue : {&sync_reply_list, &cmd_list}) {
    // The global is cleared before the object goes, so code that tests the pointer finds null and
    // not a queue half freed.
    TNapDoubleCmdList *List = *Queue;
    *Queue = nullptr;
    delete List;
  }
}
