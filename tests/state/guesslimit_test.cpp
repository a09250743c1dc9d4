#include <gtest/gtest.h>

#include "state/guesslimit.h"

#include <string>

namespace {

constexpr uint32_t A = 0x0100007F, B = 0x0200007F;
constexpr uint32_t T0 = 1000000;
constexpr uint32_t Second = 1000;

class GuessLimit : public ::testing::Test {
protected:
  void SetUp() override { GuessReset(); }
  void TearDown() override { GuessReset(); }
  static void Fail(uint32_t IP, uint32_t Now, int Times = 1) {
    for (int I = 0; I < Times; I++)
      GuessFailed(IP, Now);
  }
  static bool Refused(uint32_t IP, uint32_t Now) { return GuessRefused(IP, Now, "Test"); }
};

} // namespace

// The fifth wrong password locks that address alone; the lock lasts ten minutes from the last failure,
// and after it the address starts from nothing.
TEST_F(GuessLimit, FifthFailureLocksTheAddressForTenMinutes) {
  Fail(A, T0, 4);
  EXPECT_FALSE(Refused(A, T0));
  Fail(A, T0 + 30 * Second);
  EXPECT_TRUE(Refused(A, T0 + 30 * Second));
  EXPECT_FALSE(Refused(B, T0 + 30 * Second));
  EXPECT_TRUE(Refused(A, T0 + 30 * Second + GuessLimitWindow - 1));
  EXPECT_FALSE(Refused(A, T0 + 30 * Second + GuessLimitWindow));
  Fail(A, T0 + 700 * Second);
  EXPECT_FALSE(Refused(A, T0 + 700 * Second));
}

// Five failures count only when they fall within ten minutes of each other, on a sliding window.
TEST_F(GuessLimit, FailuresCountWithinASlidingWindow) {
  Fail(A, T0);
  Fail(A, T0 + 590 * Second, 3);
  Fail(A, T0 + 605 * Second);
  EXPECT_FALSE(Refused(A, T0 + 605 * Second));
  Fail(A, T0 + 606 * Second);
  EXPECT_TRUE(Refused(A, T0 + 606 * Second));

  for (uint32_t I = 0; I < 20; I++) {
    Fail(B, T0 + I * 200 * Second);
    EXPECT_FALSE(Refused(B, T0 + I * 200 * Second)) << I;
  }
}

// The address table stays bounded, and filling it with new addresses does not free one that is locked.
TEST_F(GuessLimit, FullTableKeepsLockedAddresses) {
  Fail(A, T0, 5);
  for (uint32_t I = 0; I < GuessLimitAddresses + 100; I++)
    Fail(0x0A000000 + I, T0 + 1);
  EXPECT_TRUE(Refused(A, T0 + 2));
  // Old entries expire: long after, a single new failure leaves everybody free.
  Fail(B, T0 + 2000 * Second);
  EXPECT_FALSE(Refused(A, T0 + 2000 * Second));
  EXPECT_FALSE(Refused(B, T0 + 2000 * Second));
}

// Every lock of a full address table holds; only when all its keys are locked does a new address
// drop one, the lock whose last failure is oldest.
TEST_F(GuessLimit, AddressTableDropsALockOnlyWhenAllAreLocked) {
  constexpr uint32_t First = 0x0A000000;
  for (uint32_t I = 0; I < GuessLimitAddresses; I++)
    Fail(First + I, T0 + I / 1024, 5);
  const uint32_t Now = T0 + 100 * Second;
  for (uint32_t I : {0u, 1u, 4095u, 4096u, 40000u, static_cast<uint32_t>(GuessLimitAddresses) - 1})
    EXPECT_TRUE(Refused(First + I, Now)) << I;
  Fail(B, Now);
  EXPECT_FALSE(Refused(First, Now));
  EXPECT_TRUE(Refused(First + 1, Now));
  Fail(B, Now, 4);
  EXPECT_TRUE(Refused(B, Now)) << "the new address kept its count";
}

// Nicks are registered accounts, all kept: guesses that lock thousands of them free none, nor wipe
// the count of an account being guessed.
TEST_F(GuessLimit, AccountLocksAreNeverDropped) {
  for (int I = 0; I < 4; I++)
    NickGuessFailed("counted", T0, "Test");
  for (int I = 0; I < 10000; I++)
    for (int K = 0; K < 5; K++)
      NickGuessFailed("r" + std::to_string(I), T0 + static_cast<uint32_t>(I), "Test");
  const uint32_t Now = T0 + 100 * Second;
  EXPECT_TRUE(NickGuessRefused("r0", Now, "Test"));
  EXPECT_TRUE(NickGuessRefused("r9999", Now, "Test"));
  EXPECT_FALSE(NickGuessRefused("counted", Now, "Test"));
  EXPECT_TRUE(NickGuessFailed("counted", Now, "Test")) << "the fifth failure locks";
}

// A lock lasts ten minutes from the last failure, even when the failures it meets meanwhile (a wrong
// password at the owner's address) push those that locked it out of the window.
TEST_F(GuessLimit, LockLastsTenMinutesFromItsLastFailure) {
  for (int I = 0; I < 5; I++)
    NickGuessFailed("owner", T0 + static_cast<uint32_t>(I), "Test");
  NickGuessFailed("owner", T0 + 590 * Second, "Test");
  NickGuessFailed("owner", T0 + 1000 * Second, "Test");
  EXPECT_TRUE(NickGuessRefused("owner", T0 + 1000 * Second, "Test"));
  EXPECT_TRUE(NickGuessRefused("owner", T0 + 1000 * Second + GuessLimitWindow - 1, "Test"));
  EXPECT_FALSE(NickGuessRefused("owner", T0 + 1000 * Second + GuessLimitWindow, "Test"));
}

// A refusal is reported once per key and minute; nicks count apart from addresses and without regard
// to letter case, the addresses of link logins apart from those of clients. The failure that locks a
// nick is reported, within the same once a minute as its refusals.
TEST_F(GuessLimit, ReportsOncePerMinuteAndCountsNicksApart) {
  constexpr uint32_t MinuteStart = 17 * 60 * Second;
  Fail(A, MinuteStart, 5);
  bool Report = false;
  EXPECT_TRUE(GuessRefused(A, MinuteStart, "Test", &Report));
  EXPECT_TRUE(Report);
  EXPECT_TRUE(GuessRefused(A, MinuteStart + 59 * Second, "Test", &Report));
  EXPECT_FALSE(Report);
  EXPECT_TRUE(GuessRefused(A, MinuteStart + 60 * Second, "Test", &Report));
  EXPECT_TRUE(Report);

  for (const char *Nick : {"Admin", "ADMIN", "admin", "aDmin"})
    EXPECT_FALSE(NickGuessFailed(Nick, MinuteStart, "Test"));
  EXPECT_FALSE(NickGuessRefused("admin", MinuteStart, "Test"));
  EXPECT_TRUE(NickGuessFailed("Admin", MinuteStart, "Test"));
  EXPECT_TRUE(NickGuessRefused("aDMIN", MinuteStart, "Test", &Report));
  EXPECT_FALSE(Report) << "the lock was reported this minute";
  EXPECT_FALSE(NickGuessFailed("Admin", MinuteStart + 1, "Test")) << "locked already";
  EXPECT_FALSE(NickGuessRefused("other", MinuteStart, "Test"));
  EXPECT_FALSE(Refused(B, MinuteStart)) << "a nick's failures are not an address's";

  for (int I = 0; I < 5; I++)
    LinkGuessFailed(B, MinuteStart);
  EXPECT_TRUE(LinkGuessRefused(B, MinuteStart));
  EXPECT_FALSE(Refused(B, MinuteStart)) << "a link's failures are not a client's";
  EXPECT_FALSE(LinkGuessRefused(A, MinuteStart)) << "nor a client's a link's";
}
