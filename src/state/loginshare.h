#pragma once
// The logins of one minute per address: [Server] MaxUsersPerMinute caps the logins of a minute, and
// without a share per address one address cycling through logins would spend the whole minute for
// everybody. An address may take at most a quarter of the cap (at least 1); its further logins are
// refused, and the logins counted toward the cap are at most that share per address. A registered
// nick with the right password counts like anybody, but once the minute or its address's share is
// spent, or its address was noted as reconnecting too fast, it still gets in a few times a minute, as
// an owner reconnecting would: others at a shared address (a household, an office) must not keep him
// out. Those passes are bounded per account and per address, the address's share of them a minute,
// so that an address holding many accounts does not multiply its logins. Server thread only.

#include <cstdint>
#include <string_view>

// The logins of one account a minute past a spent minute or share.
constexpr int32_t OwnerPassesPerMinute = 3;

// The logins one address may make in a minute; 0 when the minute has no cap.
int32_t LoginShare();
// The address has made its share of this minute's logins.
bool LoginShareSpent(uint32_t IP);
// A login completed from IP: True when it counts toward the minute's cap (UsersThisMinute).
bool CountLoginShare(uint32_t IP);
// A login of the registered Nick from IP past a spent minute, share or reconnect note: True, and
// counted, while its account has had fewer than OwnerPassesPerMinute of them this minute and IP fewer
// than its share (OwnerPassesPerMinute when the minute has no cap).
bool TakeOwnerPass(std::string_view Nick, uint32_t IP);
// A new minute: every address and account starts from nothing.
void ResetLoginShares();
