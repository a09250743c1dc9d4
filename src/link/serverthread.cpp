// The start and the end of the server thread: the start-up of the services around the loop and the
// ordered shutdown that tells the links, disconnects everybody and saves every list.
#include "link/serverthread.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>

#include "base/class_cmd2list.h"
#include "base/class_doublecmdlist.h"
#include "base/classes2.h"
#include "base/logging.h"
#include "base/msgids.h"
#include "base/slist.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/listfiles.h"
#include "config/loadconfig.h"
#include "config/settings.h"
#include "config/textids.h"
#include "link/linkio.h"
#include "link/tasks.h"
#include "loop/engine.h"
#include "loop/localusers.h"
#include "loop/ports.h"
#include "loop/readiness.h"
#include "loop/thread.h"
#include "outgoing/directory.h"
#include "outgoing/dyndns.h"
#include "outgoing/timesync.h"
#include "protocol/reply.h"
#include "protocol/servervars.h"
#include "protocol/session.h"
#include "state/bans.h"
#include "state/blocks.h"
#include "state/channels.h"
#include "state/friends.h"
#include "state/guesslimit.h"
#include "state/ips.h"
#include "state/keywords.h"
#include "state/loginshare.h"
#include "state/passwordcheck.h"
#include "state/registered.h"
#include "state/users.h"
#include "transport/serverlist.h"
#include "transport/servers.h"

namespace {

// The build the language texts were written for.
constexpr const char *Build = "115";

// Runs one shutdown step; an exception is logged with Label in front and the shutdown goes on.
template <typename Step> void Guarded(const char *Label, Step Run) {
  try {
    // A throw abandons the rest of this step only; the caller carries on with the next step.
    // Statements grouped in one lambda therefore share their fate, while separate Guarded calls do
    // not.
    Run();
  } catch (const std::exception &E) {
    DebugLog(std::string(Label) + E.what());
  }
}

void Progress(const std::string &Text) { DebugLog(Text, true); }

// True for whatever stat can reach, a directory included; false as well when the path cannot be
// examined.
bool FileExists(const std::string &FileName) {
  struct stat Info;
  return stat(FileName.c_str(), &Info) == 0;
}

// Queues the console's commands for one room instead of running them, so cmd_list must exist by
// now. Room "Lobby" with level 3 and Priv set gives a join, then "Lobby 3", then "Lobby +PRIVATE";
// the join goes in first because the other two act on the room. Level 1 adds no level command, and
// an empty name queues nothing.
void QueueAutoJoin(const std::string &Room, int32_t Level, bool Priv) {
  if (Room.empty())
    return;
  cmd_list->AddCmd(MsgJoinChannel, 0, Room, "");
  if (Level != 1)
    cmd_list->AddCmd(MsgChannelLevel, 0, Room + " " + std::to_string(Level), "");
  if (Priv)
    cmd_list->AddCmd(MsgChannelMode, 0, Room + " +PRIVATE", "");
}

} // namespace

// Needs the settings and the language texts loaded beforehand, since it reads both. The log line
// in front of a step names the one about to run, so the last line in the log shows where a
// start-up got stuck.
void StartServices() {
  StartupLog("thread::execute: InitNapigator");
  InitNapigator();
  StartStartupChecks(Timesync_Enabled, Timesync_Server, Outgoing_ReleaseHost);
  StartupLog("thread::execute: InitDagsta");
  InitDagsta();
  StartupLog("thread::execute: InitDyndns");
  InitDyndns();
  StartupLog("thread::execute: CountStats");
  CountStats();
  StartupLog("thread::execute: CheckBandwidthTime");
  CheckBandwidthTime();
  LinkPending = false;
  // An empty [Server] Language loads the English file.
  const std::string Language = Server_Language.empty() ? "english" : Server_Language;
  // A text file of another build is only reported; the start-up goes on with its texts.
  if (GetMsg(LNG_BUILD) != Build)
    Log(Colors_clError, GetMsg1(INVALIDLNGFILE, Language + ".lng"));
  if (GetMsg(MSG_BUILD) != Build)
    Log(Colors_clError, GetMsg1(INVALIDLNGFILE, "brenvolt.msg"));
  WarnDefaultLinkPasswords();
  QueueAutoJoin(Console_AutoJoinRoom3, Console_AutoJoinRoom3Level, Console_AutoJoinRoom3Priv);
  QueueAutoJoin(Console_AutoJoinRoom2, Console_AutoJoinRoom2Level, Console_AutoJoinRoom2Priv);
  QueueAutoJoin(Console_AutoJoinRoom1, Console_AutoJoinRoom1Level, Console_AutoJoinRoom1Priv);
  LagmeterState = 0;
  StatsCursor = 0;
}

// Belongs before ShutDown, which frees the server records that a relay to the links depends on.
// ServeLinks gets a pass only when num_servers is above 0.
void TellLinksOfStop() {
  RelayToServers(MsgServerShutDown, "", ShutdownBy, nullptr);
  if (num_servers > 0)
    ServeLinks();
}

// Works from the outside in: outgoing services, client connections, listeners, then the data
// lists. A list is saved before it is freed, and the shared pointers are set to null after their
// delete, so a new step has to stand before the release of whatever it reads.
void ShutDown() {
  Progress("ShutDown - start debug");
  Guarded("Exception on ShutDown - 0: ", [] {
    NapigatorDisconnect();
    DagstaDisconnect();
    StopStartupChecks();
    StopDyndns();
  });
  CpuThrottle();
  Progress("ShutDown - 1");
  Guarded("Exception on ShutDown - 1: ", [] {
    // Leaves this step only; without a console user there are no lists to save and the shutdown
    // goes on.
    if (!ConsoleUser)
      return;
    SaveLineList(ConsoleUser->Hotlist, AppDir + "hotlist.tzl");
    SaveLineList(ConsoleUser->Ignored, AppDir + "ignored.tzl");
  });
  CpuThrottle();
  Progress("ShutDown - 2");
  Guarded("Exception on ShutDown - 2: ", [] {
    // Runs from the end so that an entry removed during a disconnect would not shift those still
    // to be visited. The throttle call comes at indexes divisible by 10: for 25 connections at 20,
    // 10 and 0.
    for (int32_t I = db_local->Count - 1; I >= 0; I--) {
      auto *Conn = LocalAt(I);
      // Connections that never finished logging in are passed over here and simply deleted in the
      // next step.
      if (Conn->IsLoggedIn())
        DisconnectUser(Conn, "", "", "ShutDown", true, true);
      if (I % 10 == 0)
        CpuThrottle();
    }
  });
  // The console user outlives the server thread: the window may still read it.
  Progress("ShutDown - 3");
  Guarded("Exception on ShutDown - 3: ", [] {
    for (int32_t I = 0; I < db_local->Count; I++) {
      auto *Conn = LocalAt(I);
      // The slot is emptied before the delete, so the list never holds a pointer to a freed
      // connection. The console user's slot is emptied too, but the object stays.
      db_local->List[I] = nullptr;
      if (Conn != ConsoleUser)
        delete Conn;
      if (I % 10 == 0)
        CpuThrottle();
    }
  });
  Progress("ShutDown - 4");
  Guarded("Exception on ShutDown - db_local.free: ", [] {
    // Only the list itself goes here; its connections were dealt with in the step before.
    delete db_local;
    db_local = nullptr;
  });
  CpuThrottle();
  Guarded("Exception on ShutDown - closing sockets: ", [] {
    CloseClientListeners();
    GuessReset();
    ForgetOwnerLogins();
    Progress("ShutDown - 5");
    CloseServiceListeners();
    Progress("ShutDown - 6");
    CpuThrottle();
  });
  // Has to come before FreeServers: once that has emptied db_servers there would be no records
  // left to write.
  Guarded("Exception on ShutDown - SaveServers: ", [] { SaveServers(); });
  Progress("ShutDown - 7");
  CpuThrottle();
  // Deletes the records but keeps the empty list object, so loops over db_servers in the following
  // steps simply find nothing. The object itself goes in the last guarded step.
  Guarded("Exception on ShutDown - srv.free: ", FreeServers);
  CpuThrottle();
  // An unreadable channel file is kept: the saver refuses and logs it.
  Guarded("Exception on ShutDown - SaveChannels: ", [] { SaveChannels(AppDir + "channels.tzl"); });
  Progress("ShutDown - 8");
  CpuThrottle();
  Guarded("Exception on ShutDown - ch.free: ", FreeChannels);
  // A file that could not be read at start-up is kept: the saver refuses and the refusal is logged.
  Guarded("Exception on ShutDown - saving users: ", [] { SaveUsersFile(); });
  Progress("ShutDown - 9");
  Guarded("Exception on ShutDown - saving bans: ", [] { SaveBansFile(); });
  SaveMotd();
  CpuThrottle();
  Progress("ShutDown - 10");
  Guarded("Exception on ShutDown - saving friends: ", [] {
    SaveFriends(Friends);
    SaveFriends(Friends2);
  });
  SaveBlocks();
  CpuThrottle();
  Progress("ShutDown - saving IPs");
  Guarded("Exception on ShutDown - saving IPs: ", SaveIps);
  CpuThrottle();
  Progress("ShutDown - saving dirs");
  Guarded("Exception on ShutDown - saving dirs: ", [] {
    SaveDirs();
    FreeDirs();
  });
  CpuThrottle();
  Progress("ShutDown - saving clientstats");
  Guarded("Exception on ShutDown - db_software.save: ", [] {
    // Without the list nothing is written, and an existing clientstats.tzl stays as it is.
    if (!db_software)
      return;
    SaveClientStatsFile(*db_software, AppDir + "clientstats.tzl");
  });
  Progress("ShutDown - 11");
  CpuThrottle();
  Guarded("Exception on ShutDown end: ", [] {
    Progress("ShutDown - 11.0");
    delete db_servers;
    db_servers = nullptr;
    Progress("ShutDown - 11.1");
    // Cleared before db_online goes, because ConsoleUser survives this thread and must not lead a
    // later reader to a freed user record.
    if (ConsoleUser)
      ConsoleUser->User = nullptr;
    delete db_online;
    // Null tells later callers that the list is gone; the link handlers test db_online before they
    // look up a nick.
    db_online = nullptr;
    Progress("ShutDown - 11.2");
    delete db_registered;
    db_registered = nullptr;
    Progress("ShutDown - 11.3");
    CpuThrottle();
    FreeKeywords();
    CpuThrottle();
    Progress("ShutDown - 12");
    delete db_bans;
    db_bans = nullptr;
    Progress("ShutDown - 12.0");
    // usleep counts microseconds, so this waits 5 ms.
    usleep(5000);
    FreeFriends();
    Progress("ShutDown - 12.1");
    CpuThrottle();
    Progress("ShutDown - 13");
    CpuThrottle();
    // These lists are variables of their own, not heap objects, so they are emptied through their
    // addresses and not deleted.
    for (TSList *List : {&ExtensionsMP3, &ExtensionsAudio, &ExtensionsVideo, &ExtensionsText,
                         &ExtensionsImage, &ExtensionsApp, &ExtensionsCD, &FakeExtList})
      SListClear(*List);
    CpuThrottle();
    FreeBlocks();
    Progress("ShutDown - 14");
    CpuThrottle();
    delete db_software;
    db_software = nullptr;
    FreeSessionLists();
    Progress("ShutDown - 15");
    CpuThrottle();
  });
  // The two queues live on until the window has seen the thread end (FreeServer).
  Progress("ShutDown - 16 ");
  // The waiting sockets are closed while CloseQueue still exists, and the pointer is cleared
  // before CloseReadiness runs. An exception here is dropped without a log line, and the clean-up
  // below still takes place.
  try {
    CloseQueuedSockets(true);
    delete CloseQueue;
    CloseQueue = nullptr;
    CloseReadiness();
  } catch (const std::exception &) {
  }
  // Removes one file: online.tzl if it exists, otherwise the name without extension. The result of
  // unlink is ignored, so a missing file does no harm.
  const std::string Online = FileExists(AppDir + "online.tzl") ? AppDir + "online.tzl" : AppDir + "online";
  unlink(Online.c_str());
  Progress("ShutDown - ok");
  // The logs close last because Progress and Guarded write to the debug log up to this point.
  ServerLogStream.Close();
  DebugLogStream.Close();
}
