// brenvoltd: the server without its window. "brenvoltd -dir DIR" starts the server on the application
// directory DIR, prints what the server thread posts for the window, carries out its restart, shutdown
// and save requests and the hourly save, and stops cleanly on SIGTERM or SIGINT.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/class_doublecmdlist.h"
#include "base/logging.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/cmdline.h"
#include "config/lang.h"
#include "config/loadconfig.h"
#include "config/settings.h"
#include "server/guicommands.h"
#include "server/startup.h"
#include "server/thread.h"

namespace {

// GUI text SAVINGDATA.
constexpr int32_t SAVINGDATA = 104;

constexpr auto SaveInterval = std::chrono::hours(1);
constexpr auto DrainInterval = std::chrono::milliseconds(100);

std::atomic<bool> StopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnStopSignal(int) { StopRequested = true; }

void InstallSignalHandlers() {
  struct sigaction Action = {};
  Action.sa_handler = OnStopSignal;
  sigemptyset(&Action.sa_mask);
  sigaction(SIGTERM, &Action, nullptr);
  sigaction(SIGINT, &Action, nullptr);
}

void Print(const std::string &Line) {
  std::fwrite(Line.data(), 1, Line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void StopWithNotice() {
  Print(TimeStampPrefix() + "Server is shutting down... please wait several seconds");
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
  InitStartupLog();
  StartupLog("brenvoltd: Starting app");
  StartupLog("brenvoltd: InitCommandLine");
  initcommandline(argc, argv);
  InstallSignalHandlers();
  InitTicks();
  ServerStartup();
  StartupLog("brenvoltd: starting server thread");
  MainThread->Start();

  bool Restart = false;
  auto LastSave = std::chrono::steady_clock::now();
  while (!MainThread->Finished()) {
    std::this_thread::sleep_for(DrainInterval);
    if (StopRequested.exchange(false) && Running)
      StopWithNotice();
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
  if (Restart) {
    // The new copy runs on the same application directory, in this process.
    execv(ProgramFileName().c_str(), argv);
    return 1;
  }
  return 0;
}
