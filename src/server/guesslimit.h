#pragma once
// Password guessing from one address: after GuessLimitFailures wrong passwords within
// GuessLimitWindow seconds an IPv4 address is refused, even with the right password, until
// GuessLimitWindow seconds have passed since its last failure. The table is bounded: entries older
// than the window are forgotten and at most GuessLimitEntries addresses are kept.

#include <cstddef>
#include <cstdint>

constexpr uint32_t GuessLimitFailures = 5;
constexpr uint32_t GuessLimitWindow = 600;
constexpr size_t GuessLimitEntries = 4096;

// True: refuse this attempt. Such a refusal is logged at most once per address and minute.
bool GuessRefused(uint32_t IP, uint32_t Now);
// A wrong password from IP.
void GuessFailed(uint32_t IP, uint32_t Now);
// Forgets every address (tests, shutdown).
void GuessReset();
