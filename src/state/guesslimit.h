#pragma once
// Password guessing: after GuessLimitFailures wrong passwords within GuessLimitWindow ms a key is
// refused, even with the right password, until GuessLimitWindow ms have passed since its last failure.
// Two kinds of key: an IPv4 address, shared by every password checked for a client or a peer server
// (web page, ghost kill, client login, link login), and a registered nick, so that guesses spread over
// many addresses still lock the account they aim at. Times are ticks (ms). Each table is bounded:
// entries older than the window are forgotten and at most GuessLimitEntries keys are kept.

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr uint32_t GuessLimitFailures = 5;
constexpr uint32_t GuessLimitWindow = 600000;
constexpr size_t GuessLimitEntries = 4096;

// True: refuse this attempt from IP. The refusal is logged, as Subject + " refused for " + the address,
// at most once per address and minute; Report (when given) is True for the refusal that was logged.
bool GuessRefused(uint32_t IP, uint32_t Now, std::string_view Subject, bool *Report = nullptr);
// A wrong password from IP.
void GuessFailed(uint32_t IP, uint32_t Now);
// The same for a registered nick (letter case ignored); the log line names the nick.
bool NickGuessRefused(std::string_view Nick, uint32_t Now, std::string_view Subject);
void NickGuessFailed(std::string_view Nick, uint32_t Now);
// Forgets every address and nick (tests, shutdown).
void GuessReset();
