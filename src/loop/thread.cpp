#include "loop/thread.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <utility>
#include <vector>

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
#include "loop/engine.h"
#include "loop/hooks.h"
#include "loop/localusers.h"
#include "loop/ports.h"
#include "loop/readiness.h"
#include "loop/timers.h"
#include "state/bans.h"
#include "state/blocks.h"
#include "state/channels.h"
#include "state/friends.h"
#include "state/guesslimit.h"
#include "state/ips.h"
#include "state/keywords.h"
#include "state/loginshare.h"
#include "state/registered.h"
#include "state/users.h"

TPassHooks PassHooks;
TClientHooks ClientHooks;
TLinkHooks LinkHooks;
TWindowHooks WindowHooks;
TMainThread *MainThread = nullptr;
uint32_t PassStart = 0;
uint32_t StepTimes[StepCount];
std::string ShutdownBy;
std::function<void()> SyncCloseHook;
std::atomic<uint32_t> ShutdownPauseMs{5000};
std::atomic<uint64_t> PassCount{0};
std::atomic<uint32_t> IdleWaitCapMs{1000};

namespace {

// Connections are walked for time-outs this often when nothing makes a walk due sooner: every way a
// connection finishes or times out is noted as it happens, so this walk only guards against one missed.
constexpr uint32_t QuietTimeoutWalkMs = 30000;
// After a socket turned ready or another thread woke the pass, the pass keeps its own rhythm this long
// before it idles: work tends to come in runs, and whoever caused it may wait for a few passes.
constexpr auto IdleAfter = std::chrono::seconds(1);

void DeleteFile(const std::string &FileName) { unlink(FileName.c_str()); }

} // namespace

TMainThread::TMainThread() {
  StartupLog("thread::create: resetting debug.log");
  if (!DebugLogStream.Recreate(AppDir + "debug.log")) {
    DebugLog("Error: cannot open file \"debug.log\"");
    StartupLog("thread::create: cannot open \"debug.log\" !!!");
  }
  StartupLog("thread::create: opening \"serverstats\"");
  if (Log_ClearServerStats)
    DeleteFile(AppDir + "serverstats");
  StartupLog("thread::create: loading ips");
  LoadIps();
  StartupLog("thread::create: loading blocked directories");
  LoadDirs();
  StartupLog("thread::create: inherited Create(false);");
}

TMainThread::~TMainThread() { WaitFor(); }

void TMainThread::Start() {
  Thread = std::thread([this] { Execute(); });
}

void TMainThread::WaitFor() {
  if (Thread.joinable())
    Thread.join();
}

void TMainThread::Execute() {
  StateGuard = std::unique_lock<std::mutex>(StateLock);
  try {
    StartOfExecute();
  } catch (const std::exception &E) {
    DebugLog(std::string("Exception in the server thread's start: ") + E.what());
  }
  while (!FTerminated) {
    try {
      RunPass();
    } catch (const std::exception &E) {
      if (!StateGuard.owns_lock())
        StateGuard.lock();
      DebugLog(std::string("Exception in a server thread pass: ") + E.what());
    }
    PassCount++;
  }
  EndOfExecute();
  if (StateGuard.owns_lock())
    StateGuard.unlock();
  FFinished = true;
}

void TMainThread::StartOfExecute() {
  CurrentTick = GetTicks();
  CurrentTime = UnixClock();
  StartupLog("thread::execute: starting main thread");
  StartTimers(CurrentTick);
  BandwidthWindowStart = CurrentTick;
  BytesSentWindow = BytesRecvWindow = 0;
  UsersThisMinute = 0;
  ResetLoginShares();
  StartupLog("thread::execute: creating sockets");
  CreateSockets();
  // The start is work like any other: the first passes keep their rhythm before the server idles.
  LastActive = std::chrono::steady_clock::now();
  // A queued window command or a moved test clock ends an idle pause at once.
  if (cmd_list)
    cmd_list->OnAdd = WakeServerThread;
  ClockMovedHook = WakeServerThread;
  CpuThrottle();
  // The heap grows in large steps: a burst of logins or shares then extends it a few times rather
  // than once per 128 KiB. Untouched pages of a step cost no memory.
  mallopt(M_TOP_PAD, 16 << 20);
  // This thread allocates from an arena of its own, which the pad does not reach: it would grow a page
  // at a time, with a system call for each. One block of the pad's size taken and given back leaves
  // the arena that large (the pad keeps it from being trimmed; untouched pages cost no memory), so a
  // burst carves from it. The block must not be mapped apart, hence the threshold for the moment.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  void *volatile Reserve = std::malloc(16 << 20);
  std::free(Reserve);
  mallopt(M_MMAP_THRESHOLD, 128 << 10);
  StartupLog("thread::execute: InitKeywords");
  InitKeywords();
  PassHooks.StartServices();
  StartupLog("thread::execute: starting loop");
}

void TMainThread::EndOfExecute() {
  try {
    // The linked servers learn who stopped this one before the links go.
    PassHooks.TellLinksOfStop();
    StateGuard.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(ShutdownPauseMs.load()));
    StateGuard.lock();
    StartupLog("thread::execute: ShutDown");
    PassHooks.ShutDown();
    StartupLog("thread::execute: SyncClose");
    // The window's thread takes the state mutex itself; this one must not hold it while it waits.
    StateGuard.unlock();
    try {
      SyncClose();
    } catch (const std::exception &E) {
      DebugLog(std::string("Exception in SyncClose: ") + E.what());
    }
    StartupLog("thread::execute: end;");
  } catch (const std::exception &E) {
    DebugLog(std::string("Exception in the server thread's shutdown: ") + E.what(), true);
  }
}

uint64_t TMainThread::ElapsedSinceStart() {
  const uint32_t Elapsed = GetTicks() - ServerStartTick;
  if (Elapsed < ElapsedLast)
    ElapsedWraps += uint64_t{1} << 32;
  ElapsedLast = Elapsed;
  return ElapsedWraps + Elapsed;
}

void TMainThread::CheckTimeouts() {
  try {
    ForgetLoginStamps();
    for (int32_t I = db_local->Count - 1; I >= 0; I--) {
      if (I % 30 == 0)
        CpuThrottle();
      TLocalUser *Conn = LocalAt(I);
      if (Conn == ConsoleUser)
        continue;
      // 1: finished (no socket); 2: silent beyond the login time-out.
      const int Case =
          Conn->Socket == -1                                                                              ? 1
          : !Conn->IsLoggedIn() && CurrentTick - Conn->Stamp > static_cast<uint32_t>(Server_TimeoutLogin) ? 2
                                                                                                          : 0;
      if (Case == 0) {
        if (!Conn->IsLoggedIn())
          NoteLoginStamp(Conn->Stamp);
        continue;
      }
      try {
        ReleaseLocalUser(Conn);
        db_local->Delete(I);
      } catch (const std::exception &E) {
        DebugLog("Exception in TMainThread::CheckData (" + std::to_string(Case) + ") : " + E.what());
      }
    }
  } catch (const std::exception &E) {
    DebugLog(std::string("Exception in CheckTimeouts: ") + E.what());
  }
}

void TMainThread::Checkpoint(int K) { StepTimes[K - 1] = GetTicks() - PassStart; }

void TMainThread::RunPass() {
  CurrentTick = GetTicks();
  CurrentTime = UnixClock();
  PassStart = GetTicks();
  if (CurrentTick - BandwidthWindowStart > 10000)
    CheckBandwidthTime();
  ResumeListeningSockets();

  Pause(5, true);
  Checkpoint(1);
  SyncData();
  Checkpoint(2);
  if (Running)
    Accept();
  Checkpoint(3);
  if (Running)
    LinkHooks.ServeLinks();
  Checkpoint(4);
  if (Running)
    ReceiveAll();
  Checkpoint(5);

  Pause(10);
  if (Running)
    Accept();
  Checkpoint(6);
  if (Running)
    RunTimers(TTimerStep::AfterRead, CurrentTick);
  Checkpoint(7);
  if (Running)
    LinkHooks.ServeLinks();
  Checkpoint(8);
  if (Running)
    Accept();
  Checkpoint(9);

  CurrentTick = GetTicks();
  CurrentTime = UnixClock();
  if (Running)
    PassHooks.CheckNapigator();
  Checkpoint(10);
  if (Running)
    PassHooks.CheckDagsta();
  if (Running)
    PassHooks.NudgeDyndns();
  Checkpoint(11);
  // Connections are walked for time-outs when one is due (a connection finished, or the earliest login
  // time-out has passed), once a second while a relayed search waits for its ends, and now and then
  // otherwise.
  if (Running &&
      (ConnectionsFinished || LoginTimeoutDue() || CurrentTick - TimeoutWalkTick >= TimeoutWalkMs())) {
    ConnectionsFinished = false;
    TimeoutWalkTick = CurrentTick;
    CheckTimeouts();
    EndOverdueSearches();
  }
  Checkpoint(12);

  Pause(5);
  if (Running) {
    RunTimers(TTimerStep::AfterTimeouts, CurrentTick);
    LinkHooks.LagMeter();
  }
  Checkpoint(13);
  if (Running)
    LinkHooks.ServeLinks();
  Checkpoint(14);

  if (Running)
    RunTimers(TTimerStep::AfterLinks, CurrentTick);
  Checkpoint(15);
  if (Running)
    CloseQueuedSockets();
  Checkpoint(16);
  if (Running)
    RunTimers(TTimerStep::EndOfPass, CurrentTick);
  Checkpoint(17);

  if (!Running)
    Terminate();
  if (StepTimes[StepCount - 1] > SlowPassMs) {
    std::string Line = "Timers";
    for (uint32_t Ms : StepTimes)
      Line += std::to_string(Ms) + " ";
    DebugLog(Line, true);
  }
}

uint32_t TMainThread::TimeoutWalkMs() const { return RelayedSearchesPending() ? 1000 : QuietTimeoutWalkMs; }

uint32_t TMainThread::IdleWaitMs() const {
  if (std::chrono::steady_clock::now() - LastActive < IdleAfter)
    return 0;
  if (!Running || !ReadinessOpen() || !EngineIdle() || ConnectionsFinished || TimerCycleUnderWay() ||
      (cmd_list && cmd_list->GetCount() > 0) || !PassHooks.ServicesQuiet() || LinkHooks.LinkReadsWaiting())
    return 0;
  const int64_t Cap = IdleWaitCapMs.load();
  int64_t Left = TimersWaitMs(Cap);
  auto DueAt = [&Left](uint32_t Tick) { Left = std::min(Left, MsUntilTick(Tick)); };
  // Links wake the pass through their sockets (and their connect and packing workers through the
  // wake-up); only what they wait for on the clock is due here, counted from the pass's tick.
  for (const int64_t Ms : {LinkHooks.LinkWaitMs(), LinkHooks.LagMeterWaitMs()})
    if (Ms >= 0)
      DueAt(CurrentTick + static_cast<uint32_t>(std::min(Ms, Cap)));
  DueAt(TimeoutWalkTick + TimeoutWalkMs());
  DueAt(BandwidthWindowStart + 10001);
  uint32_t LoginDue;
  if (NextLoginTimeout(LoginDue))
    DueAt(LoginDue);
  // The oldest socket of the delayed close comes first.
  if (CloseQueue && CloseQueue->Count > 0)
    DueAt(static_cast<uint32_t>(CloseQueue->Get(0)->Id) + 5001);
  return Left > 0 ? static_cast<uint32_t>(Left) : 0;
}

void TMainThread::Pause(uint32_t Ms, bool MayIdle) {
  using Clock = std::chrono::steady_clock;
  if (!Running || !ReadinessOpen()) {
    StateGuard.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
    StateGuard.lock();
    return;
  }
  // What the pass queued for connections other than the one it was reading leaves before the wait.
  ReleaseDueHolds();
  FlushPendingOutput();
  LinkHooks.FlushLinks();
  EnforceOutputBound();
  // After an idle wait that nothing ended, the pauses only look at the sockets until the next idle wait:
  // waiting in each would wake the thread three times a pass for nothing.
  const bool Quiet = QuietPass;
  if (MayIdle)
    QuietPass = false;
  auto Deadline = Clock::now() + std::chrono::milliseconds(Quiet ? 0 : Ms);
  bool Idling = false;
  for (;;) {
    // Rounded up: a wait of 0 ms for the last fraction of a millisecond would spin.
    const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - Clock::now()).count();
    // Bulk output left for later rounds goes on, and connections the read step left waiting are read:
    // the wait only looks.
    int32_t Wait = OutputRoundsLeft() || ReadsWaiting() || LinkHooks.LinkReadsWaiting() || Left <= 0
                       ? 0
                       : static_cast<int32_t>(Left);
    // Held search output leaves when its hold lapses, however long the pause.
    if (const int32_t Hold = HoldWaitMs(); Hold >= 0)
      Wait = std::min(Wait, Hold);
    StateGuard.unlock();
    WaitForSockets(Wait);
    StateGuard.lock();
    if (!Running)
      return;
    const bool Due = HandleReadiness() || ReadsWaiting() || LinkHooks.LinkReadsWaiting();
    if (!Due && OutputRoundsLeft())
      ServeOutputRound();
    ReleaseDueHolds();
    // A flush may have queued output for others (a disconnect tells the watchers).
    FlushPendingOutput();
    if (Due) {
      LastActive = Clock::now();
      return;
    }
    if (Idling && !EngineIdle())
      return;
    if (Clock::now() >= Deadline) {
      // Nothing pending once the pause is over: it goes on until the next task falls due.
      const uint32_t Idle = MayIdle && !Idling ? IdleWaitMs() : 0;
      if (Idle == 0) {
        QuietPass = Idling || (Quiet && !MayIdle);
        return;
      }
      Idling = true;
      Deadline = Clock::now() + std::chrono::milliseconds(Idle);
    }
  }
}

void SyncClose() {
  if (SyncCloseHook)
    SyncCloseHook();
}

void SyncData() {
  if (!Running)
    return;
  try {
    // Commands may queue further commands; those run in this call too.
    while (cmd_list->GetCount() > 0)
      for (const TNapDoubleCmd &Item : cmd_list->TakeAll()) {
        try {
          WindowHooks.ExecuteGUICommand(Item);
        } catch (const std::exception &E) {
          DebugLog("Exception in SyncData (id1=" + std::to_string(Item.Id) + ") : " + E.what());
        }
      }
  } catch (const std::exception &E) {
    Log(Colors_clDebugData, std::string("Exception in SyncData: ") + E.what());
  }
}
