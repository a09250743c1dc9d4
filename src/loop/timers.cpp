/*
 * Keeps the registered periodic tasks, each with the tick its current period counts from, and runs
 * those that are due. StartTimers sets the stamps, RunTimers tests and moves them, and
 * TimersWaitMs reads them to limit how long the caller may sleep.
 */
#include "loop/timers.h"

#include <algorithm>
#include <utility>

#include "base/ticks.h"

namespace {

struct TRunning {
  TTimer Timer;
  uint32_t Stamp = 0;
};

std::vector<TRunning> Timers;

} // namespace

void SetTimers(std::vector<TTimer> Registered) {
  Timers.clear();
  for (TTimer &Timer : Registered)
    Timers.push_back({std::move(Timer)});
}

void StartTimers(uint32_t Now) {
  for (TRunning &T : Timers)
    T.Stamp = Now;
}

void RunTimers(TTimerStep Step, uint32_t Now) {
  using enum TTimerRestart::TFrom;
  for (TRunning &T : Timers) {
    if (T.Timer.Step.Get() != Step)
      continue;
    const uint32_t Period = T.Timer.Period();
    // Unsigned subtraction gives the right age across a wrap of the 32-bit tick: Stamp 0xFFFFFFF0
    // and Now 0x10 make 32 ms.
    if (Now - T.Stamp < Period)
      continue;
    // The next period starts before the task runs: a task that throws is not run again at once.
    if (T.Timer.Restart.From() == Due)
      T.Stamp += Period;
    else if (T.Timer.Restart.From() == Run)
      T.Stamp = Now;
    T.Timer.Run();
    if (T.Timer.Restart.From() == Cycle && !T.Timer.Restart.UnderWay())
      T.Stamp = Now;
  }
}

bool TimerCycleUnderWay() {
  return std::any_of(Timers.begin(), Timers.end(),
                     [](const TRunning &T) { return T.Timer.Restart.UnderWay(); });
}

int64_t TimersWaitMs(int64_t Cap) {
  int64_t Left = Cap;
  // Timers whose Wakes answers False are left out, so they cannot shorten the wait.
  for (const TRunning &T : Timers)
    if (!T.Timer.Wakes || T.Timer.Wakes())
      Left = std::min(Left, MsUntilTick(T.Stamp + T.Timer.Period()));
  return Left;
}

uint32_t TimerStamp(std::string_view Name) {
  for (const TRunning &T : Timers)
    if (Name == T.Timer.Name.Get())
      return T.Stamp;
  return 0;
}
