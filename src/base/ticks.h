#pragma once
// The program-wide millisecond clock, the Unix clock, the bandwidth budget and the CPU throttle.

#include <atomic>
#include <cstdint>

// Milliseconds since the clock started, in steps of 50 ms: 50 right after InitTicks, wrapping as an
// unsigned 32-bit value. Taken from a monotonic clock, so it advances with or without a window.
uint32_t GetTicks();
// Starts the clock at its first tick (GetTicks gives 50).
void InitTicks();
// Milliseconds of real time until GetTicks reaches Tick (0 once it has): a wait for a tick must last
// until the step that brings it, not wake every millisecond of the step before. While a test holds the
// clock, the ticks left.
int64_t MsUntilTick(uint32_t Tick);
// The current Unix time in seconds: the platform's clock, or the time a test has set.
uint32_t UnixClock();

// Test hooks: freeze GetTicks and UnixClock at the given values until ClearTestClock.
void SetTestTicks(uint32_t Ms);
void SetTestUnixTime(uint32_t Time);
void ClearTestClock();
// Called, from the calling thread, after a test moved the clock: the server thread may be waiting for a
// tick that has just come. Set by the server thread's readiness set; nil until then.
extern std::atomic<void (*)()> ClockMovedHook;

// The settings the bandwidth budget, the login time-out and the CPU throttle follow. The configuration
// points them at its settings once, before the server runs, so a changed setting takes effect at once;
// until then every value is 0 (no bandwidth limit, the throttle on with a period of 500).
struct TTickSettings {
  const int32_t *MaxBandwidthUp;     // bytes per second, 0 = no limit
  const int32_t *MaxBandwidthDown;   // bytes per second, 0 = no limit
  const bool *LimitServersBandwidth; // the limits also hold links to other servers
  const int32_t *TimeoutLogin;       // ms
  const bool *CPUDisable;            // no throttle
  const int32_t *CPUUsage;           // the throttle's period in steps, 0 = 500
};
void SetTickSettings(const TTickSettings &Settings);

// Bandwidth budget over windows of 10000 ms (server thread only). The socket readers and writers add
// what they move to BytesRecvWindow and BytesSentWindow.
extern uint32_t BytesSentWindow;
extern uint32_t BytesRecvWindow;
extern uint32_t SendBudget;
extern uint32_t RecvBudget;
extern uint32_t BandwidthWindowStart;
extern uint32_t BandwidthCalls;
extern bool BandwidthOverload;
// Every this many allow checks bring the budgets up to date; the checks in between answer from the
// budget as it stands.
constexpr uint32_t BandwidthChecksPerUpdate = 20;

// Whether more may be read / sent now; every 20 checks the budgets are brought up to date.
bool BandwidthAllowDown(bool IsServerLink);
bool BandwidthAllowUp(bool IsServerLink);
// Recomputes the budgets, or starts the next window when the current one is over.
void CheckBandwidthTime();

// A connection stamp that makes the login time-out drop a connection about 2000 ms later.
uint32_t LoginTimeoutThreshold();

// The CPU throttle's counter, shared by every site that takes a step.
extern std::atomic<uint32_t> CPUThrottleCounter;
// Advances the throttle counter and returns the pause it calls for in ms, or -1 for none.
int32_t CpuThrottleAdvance();
// One step of the CPU throttle: advances the counter and sleeps 0 to 10 ms by its value.
void CpuThrottle();
