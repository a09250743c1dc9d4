/*
 * Turns the monotonic clock into a tick that moves in 50 ms steps, and measures the bandwidth
 * windows and the login stamp by it. The allow checks compare the current window's bytes with a
 * budget, and every twentieth counted check calls CheckBandwidthTime, which either recalculates
 * the budgets or turns the window. A test can freeze either clock, and the hook then runs after
 * the new state is stored. The CPU throttle depends only on its shared counter and the settings.
 */
#include "base/ticks.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <limits>

namespace {

constexpr uint32_t TickStep = 50;
constexpr uint32_t BandwidthWindow = 10000;
constexpr uint32_t ChecksPerUpdate = BandwidthChecksPerUpdate;

int64_t MonotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// 0 until the clock is first read or InitTicks runs.
std::atomic<int64_t> ClockStart{0};

std::atomic<bool> TestTicksSet{false};
std::atomic<uint32_t> TestTicks{0};
std::atomic<bool> TestUnixTimeSet{false};
std::atomic<uint32_t> TestUnixTime{0};

int64_t StartOfClock() {
  int64_t Start = ClockStart.load(std::memory_order_acquire);
  if (Start == 0) {
    const int64_t Now = MonotonicNs();
    // When another thread has set the origin first, the failed exchange loads its value into
    // Start, so both count from the same moment.
    Start = ClockStart.compare_exchange_strong(Start, Now, std::memory_order_acq_rel) ? Now : Start;
  }
  return Start;
}

} // namespace

uint32_t GetTicks() {
  if (TestTicksSet.load(std::memory_order_acquire))
    return TestTicks.load(std::memory_order_relaxed);
  // Whole steps plus one: anything under 50 ms gives 50, and 120 ms gives (2 + 1) * 50 = 150.
  const uint64_t Steps = static_cast<uint64_t>(MonotonicNs() - StartOfClock()) / (TickStep * 1000000ull);
  return static_cast<uint32_t>((Steps + 1) * TickStep);
}

int64_t MsUntilTick(uint32_t Tick) {
  if (TestTicksSet.load(std::memory_order_acquire))
    return std::max<int64_t>(static_cast<int32_t>(Tick - TestTicks.load(std::memory_order_relaxed)), 0);
  constexpr int64_t StepNs = TickStep * 1000000ll;
  const int64_t Elapsed = MonotonicNs() - StartOfClock();
  const int64_t Steps = Elapsed / StepNs;
  // The signed difference keeps the order right across the 32-bit wrap, for ticks less than 2^31
  // ms apart.
  const int32_t Left = static_cast<int32_t>(Tick - static_cast<uint32_t>((Steps + 1) * TickStep));
  if (Left <= 0)
    return 0;
  // At 120 ms the tick is 150, so Tick 230 leaves 80, rounded up to two steps: due at (2 + 2) * 50
  // = 200 ms, a wait of 80 ms.
  const int64_t Due = (Steps + (Left + TickStep - 1) / TickStep) * StepNs;
  return (Due - Elapsed + 999999) / 1000000;
}

void InitTicks() { ClockStart.store(MonotonicNs(), std::memory_order_release); }

uint32_t UnixClock() {
  if (TestUnixTimeSet.load(std::memory_order_acquire))
    return TestUnixTime.load(std::memory_order_relaxed);
  return static_cast<uint32_t>(std::time(nullptr));
}

std::atomic<void (*)()> ClockMovedHook{nullptr};

namespace {
void ClockMoved() {
  if (void (*Hook)() = ClockMovedHook.load())
    Hook();
}
} // namespace

void SetTestTicks(uint32_t Ms) {
  // The value goes in before the flag is released, so a reader that sees the flag also sees this
  // value.
  TestTicks.store(Ms, std::memory_order_relaxed);
  TestTicksSet.store(true, std::memory_order_release);
  ClockMoved();
}

void SetTestUnixTime(uint32_t Time) {
  TestUnixTime.store(Time, std::memory_order_relaxed);
  TestUnixTimeSet.store(true, std::memory_order_release);
  ClockMoved();
}

void ClearTestClock() {
  TestTicksSet.store(false, std::memory_order_release);
  TestUnixTimeSet.store(false, std::memory_order_release);
  ClockMoved();
}

uint32_t BytesSentWindow = 0;
uint32_t BytesRecvWindow = 0;
uint32_t SendBudget = 0;
uint32_t RecvBudget = 0;
uint32_t BandwidthWindowStart = 0;
uint32_t BandwidthCalls = 0;
bool BandwidthOverload = false;

namespace {

const int32_t Zero = 0;
const bool No = false;
// Pointing at constants lets every check dereference Settings before SetTickSettings has run.
TTickSettings Settings{&Zero, &Zero, &No, &Zero, &No, &Zero};

// A limit of 0 (or a nonsensical negative one) means no limit, and then the call is not counted.
bool BandwidthAllow(int32_t Limit, bool IsServerLink, uint32_t WindowBytes, uint32_t Budget) {
  if (Limit <= 0)
    return true;
  // Decided before the update below, so the check that triggers an update still answers from the
  // old budget.
  const bool Allowed = (IsServerLink && !*Settings.LimitServersBandwidth) || WindowBytes < Budget;
  if (++BandwidthCalls >= ChecksPerUpdate)
    CheckBandwidthTime();
  return Allowed;
}

void UpdateBudget(int32_t Limit, uint32_t Elapsed, uint32_t WindowBytes, uint32_t &Budget) {
  if (Limit <= 0)
    return;
  // The product needs 64 bits. The budget grows with the window: 100000 bytes per second after
  // 2500 ms allows 250000 bytes.
  const uint64_t Allowed = uint64_t{Elapsed} * static_cast<uint32_t>(Limit) / 1000;
  Budget = Allowed > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                          : static_cast<uint32_t>(Allowed);
  if (WindowBytes * 3u / 2u > Budget)
    BandwidthOverload = true;
}

} // namespace

void SetTickSettings(const TTickSettings &S) { Settings = S; }

bool BandwidthAllowDown(bool IsServerLink) {
  return BandwidthAllow(*Settings.MaxBandwidthDown, IsServerLink, BytesRecvWindow, RecvBudget);
}

bool BandwidthAllowUp(bool IsServerLink) {
  return BandwidthAllow(*Settings.MaxBandwidthUp, IsServerLink, BytesSentWindow, SendBudget);
}

void CheckBandwidthTime() {
  const uint32_t Now = GetTicks();
  // Subtracting keeps the count of a direct call made between two updates, when fewer than 20
  // checks have gathered.
  if (BandwidthCalls >= ChecksPerUpdate)
    BandwidthCalls -= ChecksPerUpdate;
  const uint32_t Elapsed = Now - BandwidthWindowStart;
  if (Elapsed > BandwidthWindow) {
    // The start moves by exactly one window, so after a long pause the windows catch up one per call.
    BandwidthWindowStart += BandwidthWindow;
    BandwidthOverload = false;
    // With the budgets at 0, limited links are refused until the next update gives them a share of
    // the new window.
    BytesSentWindow = BytesRecvWindow = SendBudget = RecvBudget = 0;
    return;
  }
  UpdateBudget(*Settings.MaxBandwidthUp, Elapsed, BytesSentWindow, SendBudget);
  UpdateBudget(*Settings.MaxBandwidthDown, Elapsed, BytesRecvWindow, RecvBudget);
}

uint32_t LoginTimeoutThreshold() {
  // With a time-out of 30000 at tick 100000 the stamp is 72000, already 28000 ms old, which leaves
  // 2000.
  return GetTicks() - static_cast<uint32_t>(*Settings.TimeoutLogin) + 2000u;
}

std::atomic<uint32_t> CPUThrottleCounter{0};

int32_t CpuThrottleAdvance() {
  if (*Settings.CPUDisable)
    return -1;
  // The replacement for 0 also keeps the modulo below from dividing by zero.
  const uint32_t N = *Settings.CPUUsage == 0 ? 500u : static_cast<uint32_t>(*Settings.CPUUsage);
  // Every site shares the counter; a lost update between threads only shifts the pattern of pauses.
  uint32_t C = ((CPUThrottleCounter.load(std::memory_order_relaxed) + 10u) ^ 30000u) % N & 0xFFFFu;
  int32_t Pause = -1;
  // From counter 0 with period 500, 10 ^ 30000 = 30010 leaves 10, a pause of 10 ms; the next step
  // leaves 488, stored as 489, without a pause.
  if (C > 200)
    ++C;
  else if (C > 100)
    Pause = 0;
  else if (C > 50)
    Pause = 1;
  else if (C > 20)
    Pause = 5;
  else
    Pause = 10;
  CPUThrottleCounter.store(C, std::memory_order_relaxed);
  return Pause;
}

void CpuThrottle() {
  const int32_t Pause = CpuThrottleAdvance();
  if (Pause >= 0)
    usleep(static_cast<useconds_t>(Pause) * 1000);
}
