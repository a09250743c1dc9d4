/*
 * Exercises the 50 ms tick clock, the bandwidth limiter and the CPU throttle. Their state lives in
 * globals, so the fixtures put it back around each test, and most limiter tests hold the clock
 * with SetTestTicks to get exact numbers. The limiter compares bytes counted in a 10-second window
 * with a budget that grows during that window, refreshed on every twentieth counted call. Ticks
 * are unsigned 32-bit milliseconds, so several cases cross the wrap at 4294967296.
 */
#include "base/ticks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "config/settings.h"

namespace {

class BandwidthTest : public testing::Test {
protected:
  void SetUp() override { Reset(); }
  void TearDown() override {
    Reset();
    ClearTestClock();
  }
  static void Reset() {
    Server_MaxBandwidthUp = Server_MaxBandwidthDown = 0;
    Server_LimitServersBandwidth = false;
    // A window start of 0 lets tests read the held tick directly as the time spent in the window.
    BytesSentWindow = BytesRecvWindow = SendBudget = RecvBudget = BandwidthWindowStart = 0;
    BandwidthCalls = 0;
    BandwidthOverload = false;
  }
};

TEST(TicksTest, StartsAtFiftyAndStepsByFifty) {
  ClearTestClock();
  const auto Before = std::chrono::steady_clock::now();
  InitTicks();
  const uint32_t First = GetTicks();
  const auto Slack = std::chrono::steady_clock::now() - Before;
  EXPECT_EQ(First % 50, 0u);
  EXPECT_GE(First, 50u);
  // Before is taken ahead of InitTicks, so Slack covers at least the time the clock has run. The
  // division counts whole steps: a delay of 120 ms allows 50 + 2 * 50 = 150.
  EXPECT_LE(First, 50u + 50u * static_cast<uint32_t>(Slack / std::chrono::milliseconds(50)));

  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  const uint32_t Later = GetTicks();
  EXPECT_EQ(Later % 50, 0u);
  // 120 ms contain at least two step boundaries wherever the first reading fell within its step.
  EXPECT_GE(Later - First, 100u);
}

TEST(TicksTest, TestHooksFreezeBothClocks) {
  SetTestTicks(4294967250u);
  SetTestUnixTime(1000000000u);
  EXPECT_EQ(GetTicks(), 4294967250u);
  EXPECT_EQ(UnixClock(), 1000000000u);
  // Zero is a real held value, not a sign that the hook is off.
  SetTestTicks(0);
  EXPECT_EQ(GetTicks(), 0u);

  ClearTestClock();
  const uint32_t Real = UnixClock();
  EXPECT_GT(Real, 1600000000u);
  EXPECT_NE(GetTicks(), 0u);
}

// A wait of MsUntilTick(X) ends with the clock at X or later: the ticks move in 50 ms steps, so the wait
// covers the rest of the step and those before the one that brings X.
TEST(TicksTest, WaitForATickEndsOnceTheTickHasCome) {
  ClearTestClock();
  // One tick ahead needs the next step, 50 needs exactly one step and 101 needs three, as the
  // clock moves in fifties.
  for (const uint32_t Ahead : {1u, 50u, 101u}) {
    const uint32_t Due = GetTicks() + Ahead;
    const int64_t Wait = MsUntilTick(Due);
    EXPECT_LE(Wait, int64_t{Ahead} + 50) << Ahead;
    std::this_thread::sleep_for(std::chrono::milliseconds(Wait));
    // The signed difference stays right when the counter wraps between the two readings.
    EXPECT_GE(static_cast<int32_t>(GetTicks() - Due), 0) << Ahead;
  }
  EXPECT_EQ(MsUntilTick(GetTicks()), 0);
  EXPECT_EQ(MsUntilTick(GetTicks() - 500), 0);

  // A held clock does not move by itself: the ticks left, across the wrap too.
  SetTestTicks(4294967250u);
  // The sum wraps to 54, yet the distance is still 100.
  EXPECT_EQ(MsUntilTick(4294967250u + 100u), 100);
  EXPECT_EQ(MsUntilTick(4294967000u), 0);
  ClearTestClock();
}

TEST(TicksTest, LoginTimeoutThresholdWrapsUnsigned) {
  const int32_t SavedTimeout = Server_TimeoutLogin;
  Server_TimeoutLogin = 60000;
  SetTestTicks(1000);
  EXPECT_EQ(LoginTimeoutThreshold(), 1000u - 60000u + 2000u);
  // 1000 - 60000 + 2000 is -57000, which as an unsigned value is 4294967296 - 57000.
  EXPECT_EQ(LoginTimeoutThreshold(), 4294910296u);
  SetTestTicks(100000);
  EXPECT_EQ(LoginTimeoutThreshold(), 42000u);
  Server_TimeoutLogin = SavedTimeout;
  ClearTestClock();
}

TEST_F(BandwidthTest, NoLimitAllowsWithoutCounting) {
  for (int I = 0; I < 50; ++I) {
    EXPECT_TRUE(BandwidthAllowUp(false));
    EXPECT_TRUE(BandwidthAllowDown(false));
  }
  // A hundred calls pass without the counter moving, so an unlimited direction returns before any
  // counting.
  EXPECT_EQ(BandwidthCalls, 0u);
}

TEST_F(BandwidthTest, BudgetGrowsWithTimeInWindowAndRaisesOverload) {
  Server_MaxBandwidthUp = 1000;
  BandwidthWindowStart = 20000;
  // 3000 ms into the window at 1000 bytes per second gives a budget of 3000.
  SetTestTicks(23000);
  BytesSentWindow = 2000;
  CheckBandwidthTime();
  EXPECT_EQ(SendBudget, 3000u);
  EXPECT_EQ(RecvBudget, 0u);       // no download limit: untouched
  EXPECT_FALSE(BandwidthOverload); // 2000 * 3 / 2 = 3000 is not above the budget
  // 2001 * 3 / 2 is 3001 in whole numbers, the first count above 3000.
  BytesSentWindow = 2001;
  CheckBandwidthTime();
  EXPECT_TRUE(BandwidthOverload);
}

TEST_F(BandwidthTest, BudgetOfHugeLimitDoesNotWrapToSmall) {
  Server_MaxBandwidthDown = 2000000000;
  SetTestTicks(10000);
  CheckBandwidthTime();
  // 2000000000 * 10000 / 1000 is 20 billion, so the budget stops at the largest 32-bit value.
  EXPECT_EQ(RecvBudget, 4294967295u);
}

TEST_F(BandwidthTest, TwentiethCheckUpdatesBudgetButAnswersWithTheOldOne) {
  Server_MaxBandwidthDown = 1000;
  SetTestTicks(5000);
  // The budget is still 0, and 0 bytes used is not below it, so even the first calls are refused.
  for (int I = 1; I < 20; ++I)
    EXPECT_FALSE(BandwidthAllowDown(false)) << I;
  EXPECT_EQ(BandwidthCalls, 19u);
  EXPECT_EQ(RecvBudget, 0u);
  EXPECT_FALSE(BandwidthAllowDown(false)); // answered before the update
  EXPECT_EQ(BandwidthCalls, 0u);
  EXPECT_EQ(RecvBudget, 5000u);
  EXPECT_TRUE(BandwidthAllowDown(false));
  // Usage equal to the budget is already refused.
  BytesRecvWindow = 5000;
  EXPECT_FALSE(BandwidthAllowDown(false));
}

TEST_F(BandwidthTest, ServerLinksCountAgainstTheLimitOnlyWhenAsked) {
  Server_MaxBandwidthUp = 1000;
  BytesSentWindow = 100000;
  EXPECT_TRUE(BandwidthAllowUp(true));
  EXPECT_FALSE(BandwidthAllowUp(false));
  Server_LimitServersBandwidth = true;
  EXPECT_FALSE(BandwidthAllowUp(true));
  EXPECT_EQ(BandwidthCalls, 3u); // server links are counted either way
}

TEST_F(BandwidthTest, UploadAndDownloadShareTheCallCounter) {
  Server_MaxBandwidthUp = Server_MaxBandwidthDown = 1000;
  SetTestTicks(2000);
  // Ten rounds of two calls bring the shared counter to 20, and that one refresh sets both
  // budgets.
  for (int I = 0; I < 10; ++I) {
    BandwidthAllowUp(false);
    BandwidthAllowDown(false);
  }
  EXPECT_EQ(BandwidthCalls, 0u);
  EXPECT_EQ(SendBudget, 2000u);
  EXPECT_EQ(RecvBudget, 2000u);
}

TEST_F(BandwidthTest, WindowsCatchUpOnePerCallAcrossTheWrap) {
  Server_MaxBandwidthUp = 1000;
  BandwidthWindowStart = 4294960000u; // 7296 ms before the tick wraps
  SetTestTicks(25000);                // 32296 ms later
  BytesSentWindow = BytesRecvWindow = 99;
  SendBudget = 7;
  BandwidthOverload = true;
  CheckBandwidthTime();
  // One call moves the start by 10000, here past the wrap to 2704. It clears counts, budgets and
  // overload but computes no new budget.
  EXPECT_EQ(BandwidthWindowStart, 4294970000u - 4294967296u);
  EXPECT_EQ(BytesSentWindow, 0u);
  EXPECT_EQ(BytesRecvWindow, 0u);
  EXPECT_EQ(SendBudget, 0u);
  EXPECT_FALSE(BandwidthOverload);
  CheckBandwidthTime();
  CheckBandwidthTime();
  // 2704 + 2 * 10000; the held tick of 25000 is then 2296 ms into the window.
  EXPECT_EQ(BandwidthWindowStart, 22704u);
  CheckBandwidthTime(); // 2296 ms into the current window: budgets again
  EXPECT_EQ(BandwidthWindowStart, 22704u);
  EXPECT_EQ(SendBudget, 2296u);
}

TEST_F(BandwidthTest, ExactlyOneWindowStillComputesBudgets) {
  Server_MaxBandwidthUp = 1;
  SetTestTicks(10000);
  CheckBandwidthTime();
  // A window ends only after more than 10000 ms, so at exactly 10000 it is still the current one.
  EXPECT_EQ(BandwidthWindowStart, 0u);
  EXPECT_EQ(SendBudget, 10u);
}

class ThrottleTest : public testing::Test {
protected:
  void SetUp() override {
    SavedUsage = Server_CPUUsage5;
    SavedDisable = Server_CPUDisable;
    Server_CPUDisable = false;
    CPUThrottleCounter = 0;
  }
  void TearDown() override {
    Server_CPUUsage5 = SavedUsage;
    Server_CPUDisable = SavedDisable;
    CPUThrottleCounter = 0;
  }
  int32_t SavedUsage = 0;
  bool SavedDisable = false;
};

TEST_F(ThrottleTest, FixedSequenceFromZero) {
  // The step adds 10 to the counter, XORs it with 30000, keeps the low 16 bits and takes the
  // remainder by the setting. From 0 that is 30010 % 500 = 10; from 10 it is 29988 % 500 = 488,
  // stored as 489. A setting of 0 gives the same sequence as 500.
  for (int32_t N : {500, 0}) {
    Server_CPUUsage5 = N;
    CPUThrottleCounter = 0;
    EXPECT_EQ(CpuThrottleAdvance(), 10);
    EXPECT_EQ(CPUThrottleCounter.load(), 10u);
    EXPECT_EQ(CpuThrottleAdvance(), -1);
    EXPECT_EQ(CPUThrottleCounter.load(), 489u);
  }
}

TEST_F(ThrottleTest, PauseByCounterValue) {
  // A divisor above 65535 leaves the value unreduced, so the table can aim at exact values.
  Server_CPUUsage5 = 100000;
  struct Case {
    uint32_t Value; // the counter value the step computes
    int32_t Pause;
    uint32_t Stored;
  };
  // The rows sit on both sides of each boundary: above 200 no pause and the value stored plus one,
  // 101 to 200 a pause of 0, 51 to 100 of 1, 21 to 50 of 5, and up to 20 of 10.
  const Case
      Cases[] = {{201, -1, 202}, {65535, -1, 65536}, {200, 0, 200},      {101, 0, 101},
                 {100, 1, 100},  {51, 1, 51},        {50, 5, 50},        {21, 5, 21},
                 {20, 10, 20},   {0, 10, 0},         {65536 + 60, 1, 60}}; // reduced to the low 16 bits
  for (const Case &C : Cases) {
    // Runs the step backwards: XOR undoes itself, so the next call arrives at C.Value.
    CPUThrottleCounter = (C.Value ^ 30000u) - 10u;
    EXPECT_EQ(CpuThrottleAdvance(), C.Pause) << C.Value;
    EXPECT_EQ(CPUThrottleCounter.load(), C.Stored) << C.Value;
  }
}

TEST_F(ThrottleTest, DisabledNeverPausesNorCounts) {
  Server_CPUDisable = true;
  CPUThrottleCounter = 7;
  EXPECT_EQ(CpuThrottleAdvance(), -1);
  CpuThrottle();
  EXPECT_EQ(CPUThrottleCounter.load(), 7u);
}

TEST_F(ThrottleTest, NegativeDivisorDoesNotFault) {
  // A signed remainder by -1 would be 0 and ask for a pause of 10, so the result of -1 shows that
  // no such reduction took place.
  Server_CPUUsage5 = -1;
  CPUThrottleCounter = 0;
  EXPECT_EQ(CpuThrottleAdvance(), -1); // 30010 is kept whole
  EXPECT_EQ(CPUThrottleCounter.load(), 30011u);
}

} // namespace
