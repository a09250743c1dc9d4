#include "loop/timers.h"

#include <gtest/gtest.h>

#include <string>

#include "base/ticks.h"
#include "link/tasks.h"

namespace {

// What the timers of a test did, in order, and what they are told.
std::string Ran;
bool CycleBusy = false;
bool SleeperWakes = false;

void Note(const char *Name) { Ran += Ran.empty() ? Name : std::string(" ") + Name; }

class Timers : public testing::Test {
protected:
  void SetUp() override {
    Ran.clear();
    CycleBusy = SleeperWakes = false;
  }
  // The server's own timers come back for whatever runs next in this program.
  void TearDown() override {
    RegisterPeriodicTasks();
    ClearTestClock();
  }
};

constexpr uint32_t Second() { return 1000; }

// A timer is registered with its name, place, period and function, or the registration does not build.
template <class T>
concept BuiltWithoutPeriod = requires {
  T{.Name = "t", .Step = TTimerStep::AfterRead, .Run = [] {}};
};
template <class T>
concept BuiltWithoutRun = requires {
  T{.Name = "t", .Step = TTimerStep::AfterRead, .Period = Second};
};
template <class T>
concept BuiltWithoutStep = requires {
  T{.Name = "t", .Period = Second, .Run = [] {}};
};
static_assert(!BuiltWithoutPeriod<TTimer> && !BuiltWithoutRun<TTimer> && !BuiltWithoutStep<TTimer>);

} // namespace

// Each kind of restart counts the next period from its own point, a step runs only its own timers, in
// the order given, and a cycle keeps running in every pass until its work is done.
TEST_F(Timers, EachRestartCountsFromItsOwnPoint) {
  using enum TTimerStep;
  SetTimers({
      {.Name = "due", .Step = AfterRead, .Period = Second, .Run = [] { Note("due"); }},
      {.Name = "end", .Step = EndOfPass, .Period = Second, .Run = [] { Note("end"); }},
      {.Name = "run",
       .Step = AfterRead,
       .Period = Second,
       .Restart = TTimerRestart::Run(),
       .Run = [] { Note("run"); }},
      {.Name = "cycle",
       .Step = AfterRead,
       .Period = Second,
       .Restart = TTimerRestart::Cycle([] { return CycleBusy; }),
       .Run = [] { Note("cycle"); }},
  });
  StartTimers(5000);
  struct Case {
    uint32_t Now;
    bool Busy;
    const char *Ran;
    uint32_t Due, Run, Cycle;
  };
  for (const Case &C : {
           Case{5999, false, "", 5000, 5000, 5000},
           // Late by 1.5 periods: "due" moves one period, "run" to now, "cycle" stays while under way.
           Case{7500, true, "due run cycle", 6000, 7500, 5000},
           // "due" catches up a run; "cycle" runs again and, done, starts its period at its last run.
           Case{7600, false, "due cycle", 7000, 7500, 7600},
           Case{7999, false, "", 7000, 7500, 7600},
       }) {
    Ran.clear();
    CycleBusy = C.Busy;
    RunTimers(AfterRead, C.Now);
    EXPECT_EQ(Ran, C.Ran) << C.Now;
    EXPECT_EQ(TimerStamp("due"), C.Due) << C.Now;
    EXPECT_EQ(TimerStamp("run"), C.Run) << C.Now;
    EXPECT_EQ(TimerStamp("cycle"), C.Cycle) << C.Now;
    EXPECT_EQ(TimerCycleUnderWay(), C.Busy) << C.Now;
  }
  EXPECT_EQ(TimerStamp("end"), 5000u);
  Ran.clear();
  RunTimers(EndOfPass, 7999);
  EXPECT_EQ(Ran, "end");
  EXPECT_EQ(TimerStamp("end"), 6000u);
}

// The idle wait ends when the first timer that wakes falls due, never later than the cap; a timer that
// does not wake is left for the next pass, and a due one leaves no wait at all.
TEST_F(Timers, IdleWaitEndsAtTheFirstTimerThatWakes) {
  using enum TTimerStep;
  SetTimers({
      {.Name = "slow", .Step = AfterRead, .Period = [] { return 3000u; }, .Run = [] {}},
      {.Name = "sleeper",
       .Step = AfterLinks,
       .Period = [] { return 500u; },
       .Run = [] {},
       .Wakes = [] { return SleeperWakes; }},
  });
  SetTestTicks(10000);
  StartTimers(9000);
  EXPECT_EQ(TimersWaitMs(60000), 2000);
  EXPECT_EQ(TimersWaitMs(1500), 1500);
  SleeperWakes = true;
  EXPECT_EQ(TimersWaitMs(60000), 0);
  SleeperWakes = false;
  SetTestTicks(12000);
  EXPECT_EQ(TimersWaitMs(60000), 0);
}
