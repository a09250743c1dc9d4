#pragma once
// What the state model tells the floors above it. The tables change themselves at times (a timed ban
// runs out while it is looked up) and somebody may have to hear of it; the state calls the entry here
// and knows nothing of who is told or how. The protocol floor fills the table in with one value that
// gives every entry (RegisterStateNotify, run by InstallHooks at start-up; one left out does not
// compile); until then an entry tells nobody and says it was not installed. Server thread only.

#include <cstdint>
#include <string>

#include "base/hookdefault.h"
#include "base/required.h"

struct TBan;
struct TOnlineUser;

struct TStateNotify {
  // A timed ban ran out at Now (Unix time) and is about to be removed.
  THook<void(const TBan &Ban, uint32_t Now)> BanExpired;
  // User's record is about to be freed: the connection it is logged in on must let go of it, or it
  // keeps a pointer to freed memory.
  THook<void(TOnlineUser &User)> UserGone;
  // The server's own address was set or resolved (under the state lock, from the resolver too).
  THook<void(uint32_t Ip)> OwnIpFound;
  // A moderator's or administrator's account is locked against password guessing; Text says so. At
  // most once a minute per account.
  THook<void(const std::string &Text)> AccountLocked;
};

// The table before RegisterStateNotify.
inline constexpr TStateNotify NotInstalledStateNotify{
    .BanExpired = NotInstalled<"BanExpired">,
    .UserGone = NotInstalled<"UserGone">,
    .OwnIpFound = NotInstalled<"OwnIpFound">,
    .AccountLocked = NotInstalled<"AccountLocked">,
};

extern TStateNotify StateNotify;
