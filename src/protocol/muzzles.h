#pragma once
// The moderator commands on another user: muzzling him in every channel (kept in his registered record
// too, so it outlasts his logout), lifting or toggling the muzzle, and changing his data port or link
// speed. A local sender's change is relayed to the links. Server thread only.

// 622: <nick> [<reason ...>].
void Handler_Muzzle();
// 623: <nick> [<reason ...>].
void Handler_Unmuzzle();
// 8108: <nick>; runs as 622 or 623 by the target's state.
void Handler_ToggleMuzzle();
// 613: <nick> <port> [<reason ...>].
void alter_port();
// 625: <nick> <speed>.
void Handler_AlterSpeed();
