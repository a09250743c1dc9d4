#pragma once
// What the state model tells the floors above it. The tables change themselves at times (a timed ban
// runs out while it is looked up) and somebody may have to hear of it; the state calls the entry here
// and knows nothing of who is told or how. The protocol floor fills the entries in (RegisterStateNotify,
// run by InstallHooks at start-up); until then an entry tells nobody and says it was not installed.
// Server thread only.

#include <cstdint>
#include <string>

#include "base/hookdefault.h"

struct TBan;
struct TOnlineUser;

struct TStateNotify {
  // A timed ban ran out at Now (Unix time) and is about to be removed.
  void (*BanExpired)(const TBan &Ban, uint32_t Now) = NotInstalled<"BanExpired">;
  // User's record is about to be freed: the connection it is logged in on must let go of it, or it
  // keeps a pointer to freed memory.
  void (*UserGone)(TOnlineUser &User) = NotInstalled<"UserGone">;
  // The server's own address was set or resolved (under the state lock, from the resolver too).
  void (*OwnIpFound)(uint32_t Ip) = NotInstalled<"OwnIpFound">;
  // A moderator's or administrator's account is locked against password guessing; Text says so. At
  // most once a minute per account.
  void (*AccountLocked)(const std::string &Text) = NotInstalled<"AccountLocked">;
};

extern TStateNotify StateNotify;
