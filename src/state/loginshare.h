#pragma once
// The logins of one minute per address: [Server] MaxUsersPerMinute caps the logins of a minute, and
// without a share per address one address cycling through logins would spend the whole minute for
// everybody. An address may take at most a quarter of the cap (at least 1); its further logins are
// refused, and the logins counted toward the cap are at most that share per address. Server thread only.

#include <cstdint>

// The logins one address may make in a minute; 0 when the minute has no cap.
int32_t LoginShare();
// The address has made its share of this minute's logins.
bool LoginShareSpent(uint32_t IP);
// A login completed from IP: True when it counts toward the minute's cap (UsersThisMinute).
bool CountLoginShare(uint32_t IP);
// A new minute: every address starts from nothing.
void ResetLoginShares();
