#pragma once
// The server thread's timers: the periodic tasks of the floors above. The floor that owns a task
// registers it once at start-up, before the server thread starts (SetTimers): where in the pass it
// runs, its period and its function. The loop keeps when each last ran, runs at each place of the pass
// the timers due there in the order they were given, and never sleeps past the next one that falls
// due. Every timer's first period starts when the server thread starts. Server thread only, but for
// SetTimers.

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/required.h"

// The places in the pass where timers run, in the pass's order.
enum class TTimerStep : uint8_t {
  AfterRead,     // after the first reading of the clients and the links
  AfterTimeouts, // after the time-outs, before the third serving of the links
  AfterLinks,    // after the third serving of the links
  EndOfPass,     // after the delayed close, last in the pass
};

// Where the next period of a timer counts from.
class TTimerRestart {
public:
  enum class TFrom : uint8_t { Due, Run, Cycle };
  // The time it fell due: a late timer catches up, one run per pass.
  static constexpr TTimerRestart Due() { return {TFrom::Due, nullptr}; }
  // The run.
  static constexpr TTimerRestart Run() { return {TFrom::Run, nullptr}; }
  // The run after which its work is no longer under way (UnderWay); until then it runs in every pass
  // that finds it due, and the loop does not idle meanwhile.
  static constexpr TTimerRestart Cycle(bool (*UnderWay)()) { return {TFrom::Cycle, UnderWay}; }

  TFrom From() const { return FFrom; }
  // A Cycle timer's work goes on in the next pass.
  bool UnderWay() const { return FFrom == TFrom::Cycle && FUnderWay(); }

private:
  constexpr TTimerRestart(TFrom From, bool (*UnderWay)()) : FFrom(From), FUnderWay(UnderWay) {}
  TFrom FFrom;
  bool (*FUnderWay)();
};

// One periodic task. Its name, place, period and function must be given: a registration that leaves
// one out does not compile (base/required.h).
struct TTimer {
  // Its name, for TimerStamp.
  TRequired<const char *> Name;
  TRequired<TTimerStep> Step;
  // The period in ms, asked in every pass: some follow settings that change while the server runs.
  THook<uint32_t()> Period;
  TTimerRestart Restart = TTimerRestart::Due();
  THook<void()> Run;
  // Whether the timer ends an idle wait when it falls due; nil: always. A timer that is only looked at
  // when the server wakes for something else (a task that is switched off) answers False.
  bool (*Wakes)() = nullptr;
};

// Replaces every timer.
void SetTimers(std::vector<TTimer> Timers);
// Every timer's period starts at Now.
void StartTimers(uint32_t Now);
// Runs the timers of Step that are due at Now.
void RunTimers(TTimerStep Step, uint32_t Now);
// Whether a Cycle timer has work left for the next pass.
bool TimerCycleUnderWay();
// The ms until the first timer that wakes falls due, at most Cap; 0 when one is due.
int64_t TimersWaitMs(int64_t Cap);
// The tick from which the period of the timer Name counts (0 for a name that is not registered).
uint32_t TimerStamp(std::string_view Name);
