#pragma once
// Password guessing: after GuessLimitFailures wrong passwords within GuessLimitWindow ms a key is
// refused, even with the right password, until GuessLimitWindow ms have passed since its last failure.
// Three tables: the IPv4 addresses of clients, shared by every password a client gives (web page, ghost
// kill, client login and password check); the addresses of peer servers at the link login, kept apart
// so that a client's guesses never block a server that links from the same address; and registered
// nicks, so that guesses spread over many addresses still lock the account they aim at. Times are
// ticks (ms). A lock holds for its whole time: entries are forgotten once the window has passed since
// their last failure. Only registered nicks are counted, so the nick table never holds more keys than
// there are accounts and never drops one. An address table keeps GuessLimitAddresses keys; when a new
// address finds it full, the oldest key that is not locked goes, and a lock only when every key is one
// (about 130 bytes a key with what the allocator keeps: some 9 MB for a full table).

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr uint32_t GuessLimitFailures = 5;
constexpr uint32_t GuessLimitWindow = 600000;
constexpr size_t GuessLimitAddresses = 65536;

// True: refuse this attempt from IP. The refusal is logged, as Subject + " refused for " + the address,
// at most once per address and minute; Report (when given) is True for the refusal that was logged.
bool GuessRefused(uint32_t IP, uint32_t Now, std::string_view Subject, bool *Report = nullptr);
// A wrong password from IP.
void GuessFailed(uint32_t IP, uint32_t Now);
// The same for a peer server's link password, logged as "Server link".
bool LinkGuessRefused(uint32_t IP, uint32_t Now, bool *Report = nullptr);
void LinkGuessFailed(uint32_t IP, uint32_t Now);
// The same for a registered nick (letter case ignored); the log line names the nick.
bool NickGuessRefused(std::string_view Nick, uint32_t Now, std::string_view Subject, bool *Report = nullptr);
// A wrong password for Nick. True when it is the failure that locks the nick and the first report of
// the nick in this minute; it is then logged as a refusal (Subject names where it was given).
bool NickGuessFailed(std::string_view Nick, uint32_t Now, std::string_view Subject);
// Forgets every address and nick (tests, shutdown).
void GuessReset();
