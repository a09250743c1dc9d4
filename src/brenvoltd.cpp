// brenvoltd: the server without its window. "brenvoltd -dir DIR" starts the server on the application
// directory DIR (created when missing), prints what the server thread posts for the window, carries out
// its restart, shutdown and save requests and the hourly save, and stops cleanly, every list saved, on
// SIGTERM, SIGINT or SIGHUP. It exits non-zero when DIR cannot be made or no client port listens.

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "base/class_doublecmdlist.h"
#include "base/classes2.h"
#include "base/logging.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/cmdline.h"
#include "config/lang.h"
#include "config/loadconfig.h"
#include "config/settings.h"
#include "config/textids.h"
#include "link/startup.h"
#include "loop/ports.h"
#include "loop/thread.h"
#include "loop/windowitems.h"

namespace {

constexpr auto SaveInterval = std::chrono::hours(1);
// How often the loop looks for the server thread's first pass and, once the server stops, for its end;
// in between the loop sleeps until it is woken or the hourly save falls due.
constexpr auto DrainInterval = std::chrono::milliseconds(100);
// Without a window nothing changes the server's state behind the server thread's back: the workers and
// this loop wake it for what they hand it, so an idle pause lasts until the next task is due (the
// bandwidth window's turn, every ten seconds, comes first).
constexpr uint32_t HeadlessIdleWaitCapMs = 60000;

std::atomic<bool> StopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Ends the loop's sleep: written by the stop signals and whenever the server thread posts for the
// window, so an idle server does not wake this thread for nothing.
int WakeFd = -1;

void WakeLoop() {
  const uint64_t One = 1;
  [[maybe_unused]] const ssize_t Written = write(WakeFd, &One, sizeof One);
}

void SleepUntilWoken(std::chrono::milliseconds Longest) {
  pollfd Wait{WakeFd, POLLIN, 0};
  if (poll(&Wait, 1, static_cast<int>(std::max<int64_t>(Longest.count(), 0))) > 0) {
    uint64_t Count;
    [[maybe_unused]] const ssize_t Read = read(WakeFd, &Count, sizeof Count);
  }
}

void OnStopSignal(int) {
  StopRequested = true;
  WakeLoop();
}

void InstallSignalHandlers() {
  struct sigaction Action = {};
  Action.sa_handler = OnStopSignal;
  sigemptyset(&Action.sa_mask);
  // A closed terminal or remote session must not cost the changes since the last hourly save.
  for (int Signal : {SIGTERM, SIGINT, SIGHUP})
    sigaction(Signal, &Action, nullptr);
}

void Print(const std::string &Line) {
  std::fwrite(Line.data(), 1, Line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Failed file writes counted when the shutdown began: any later one means a list was not saved.
uint32_t WriteFailuresAtStop = 0;

void StopWithNotice() {
  Print(TimeStampPrefix() + "Server is shutting down... please wait several seconds");
  WriteFailuresAtStop = FileWriteFailures();
  StopServer();
}

// Shows one item; True when it asks for a restart.
bool HandleItem(const TNapDoubleCmd &Item) {
  switch (Item.Id) {
  case EvLogLine:
  case EvConsoleLine:
    Print(Item.Text2);
    return false;
  case EvConsoleMessage:
    Print("console <- [" + std::to_string(Item.Data) + "] " + Item.Text1);
    return false;
  case EvOwnPrivateMessage:
    Print("console -> " + Item.Text1);
    return false;
  case EvRestart:
  case EvShutdown:
    if (!Running)
      return false;
    StopWithNotice();
    return Item.Id == EvRestart;
  case EvSaveAll:
    if (Running) {
      {
        std::lock_guard<std::mutex> Guard(StateLock);
        Log(Colors_clDebugData, GetGuiText(SAVINGDATA));
      }
      // Each saver takes the state mutex itself while it reads its list.
      SaveAll();
    }
    return false;
  default:
    return false;
  }
}

// Whether one client port listens; a server that listens on none serves nobody.
bool ClientPortListening() {
  std::lock_guard<std::mutex> Guard(StateLock);
  for (int32_t Sock : ListenSockets)
    if (Sock != -1)
      return true;
  return false;
}

// Handles everything queued for the window; True when a restart was asked for.
bool DrainWindowQueue() {
  std::vector<TNapDoubleCmd> Items;
  {
    std::lock_guard<std::mutex> Guard(StateLock);
    if (sync_reply_list)
      Items = sync_reply_list->TakeAll();
  }
  bool Restart = false;
  for (const TNapDoubleCmd &Item : Items)
    Restart = HandleItem(Item) || Restart;
  return Restart;
}

} // namespace

int main(int argc, char **argv) {
  InitBackupDir();
  // "-dir" decides where "startup.log" goes, so the command line is read before that log is opened.
  initcommandline(argc, argv);
  std::string Error;
  if (!PrepareAppDir(Error)) {
    std::fprintf(stderr, "brenvoltd: %s\n", Error.c_str());
    return 1;
  }
  InitStartupLog();
  StartupLog("brenvoltd: Starting app in " + AppDir);
  WakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  InstallSignalHandlers();
  InitTicks();
  ServerStartup();
  if (sync_reply_list)
    sync_reply_list->OnAdd = WakeLoop;
  IdleWaitCapMs = HeadlessIdleWaitCapMs;
  StartupLog("brenvoltd: starting server thread");
  MainThread->Start();

  bool Restart = false;
  bool PortsChecked = false;
  int ExitCode = 0;
  auto LastSave = std::chrono::steady_clock::now();
  while (!MainThread->Finished()) {
    // Once the server stops, the loop looks for the server thread's end.
    SleepUntilWoken(PortsChecked && Running ? std::chrono::duration_cast<std::chrono::milliseconds>(
                                       LastSave + SaveInterval - std::chrono::steady_clock::now()) +
                                       std::chrono::milliseconds(1)
                                 : DrainInterval);
    if (StopRequested.exchange(false) && Running)
      StopWithNotice();
    // The first pass runs after the listening sockets have been opened.
    if (!PortsChecked && PassCount > 0 && Running) {
      PortsChecked = true;
      if (!ClientPortListening()) {
        std::fprintf(stderr, "brenvoltd: no client port is listening\n");
        ExitCode = 1;
        StopWithNotice();
      }
    }
    Restart = DrainWindowQueue() || Restart;
    if (Running && std::chrono::steady_clock::now() - LastSave >= SaveInterval) {
      LastSave = std::chrono::steady_clock::now();
      std::lock_guard<std::mutex> Guard(StateLock);
      Saveconfig();
      sync_reply_list->AddCmd(EvSaveAll, 0, "", "");
    }
  }
  MainThread->WaitFor();
  DrainWindowQueue();
  FreeServer();
  StartupLog("brenvoltd: end");
  const bool SaveFailed = FileWriteFailures() != WriteFailuresAtStop;
  if (SaveFailed)
    Print(TimeStampPrefix() + "Not everything could be saved at shutdown: see \"server.log\"");
  if (Restart && ExitCode == 0) {
    // The new copy runs on the same application directory, in this process.
    execv(ProgramFileName().c_str(), argv);
    return 1;
  }
  return SaveFailed ? 1 : ExitCode;
}
