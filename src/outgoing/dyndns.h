#pragma once
// The dynamic-DNS client: a worker that finds the server's public address every ten minutes by asking
// the service's address-check host, and sends the service an authenticated update when the address or
// an update option changed, or the last update is 28 days old. A refused update switches the client
// off ([Dyndns] Enabled) until an operator enables it again.

#include <atomic>
#include <cstdint>
#include <string>

// The client's state: Check, Decide, Update, Wait.
enum TDyndnsState : int32_t { dsCheck = 0, dsDecide = 1, dsUpdate = 2, dsWait = 5 };
extern std::atomic<int32_t> DyndnsState;

// Standard Base64 of the bytes of S, "=" filling the last group.
std::string Base64Encode(const std::string &S);
// The address of an address-check answer: the text after "Address:" and one more character, without
// the answer's last character, cut before its first line feed (empty without one), trimmed; anything
// but a dotted address counts as none (empty). Found is False when the answer holds no "Address:".
std::string CheckedAddress(const std::string &Answer, bool &Found);

// Starts the client's worker (whatever Enabled says): once before the server thread's loop.
void InitDyndns();
// Ends and joins the worker (the shutdown).
void StopDyndns();
// On the server thread: wakes a worker that sleeps while off once Enabled and both hosts are set.
void NudgeDyndns();
