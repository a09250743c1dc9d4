#include <gtest/gtest.h>

#include "server/guesslimit.h"

namespace {

constexpr uint32_t A = 0x0100007F, B = 0x0200007F;
constexpr uint32_t T0 = 1800000000;

class GuessLimit : public ::testing::Test {
protected:
  void SetUp() override { GuessReset(); }
  void TearDown() override { GuessReset(); }
  static void Fail(uint32_t IP, uint32_t Now, int Times = 1) {
    for (int I = 0; I < Times; I++)
      GuessFailed(IP, Now);
  }
};

} // namespace

// The fifth wrong password locks that address alone; the lock lasts ten minutes from the last failure,
// and after it the address starts from nothing.
TEST_F(GuessLimit, FifthFailureLocksTheAddressForTenMinutes) {
  Fail(A, T0, 4);
  EXPECT_FALSE(GuessRefused(A, T0));
  Fail(A, T0 + 30);
  EXPECT_TRUE(GuessRefused(A, T0 + 30));
  EXPECT_FALSE(GuessRefused(B, T0 + 30));
  EXPECT_TRUE(GuessRefused(A, T0 + 30 + 599));
  EXPECT_FALSE(GuessRefused(A, T0 + 30 + 600));
  Fail(A, T0 + 700);
  EXPECT_FALSE(GuessRefused(A, T0 + 700));
}

// Five failures count only when they fall within ten minutes of each other, on a sliding window.
TEST_F(GuessLimit, FailuresCountWithinASlidingWindow) {
  Fail(A, T0);
  Fail(A, T0 + 590, 3);
  Fail(A, T0 + 605);
  EXPECT_FALSE(GuessRefused(A, T0 + 605));
  Fail(A, T0 + 606);
  EXPECT_TRUE(GuessRefused(A, T0 + 606));

  for (uint32_t I = 0; I < 20; I++) {
    Fail(B, T0 + I * 200);
    EXPECT_FALSE(GuessRefused(B, T0 + I * 200)) << I;
  }
}

// The table stays bounded, and filling it with new addresses does not free one that is locked.
TEST_F(GuessLimit, FullTableKeepsLockedAddresses) {
  Fail(A, T0, 5);
  for (uint32_t I = 0; I < GuessLimitEntries + 100; I++)
    Fail(0x0A000000 + I, T0 + 1);
  EXPECT_TRUE(GuessRefused(A, T0 + 2));
  // Old entries expire: long after, a single new failure leaves everybody free.
  Fail(B, T0 + 2000);
  EXPECT_FALSE(GuessRefused(A, T0 + 2000));
  EXPECT_FALSE(GuessRefused(B, T0 + 2000));
}
