#pragma once
// User modes (10203): each of 26 hide bits of the online user's flags hides one kind of server notice.
// Also the small user-to-user relays (626, 751 ping, 752 pong), the moderators' wallop (627) and the
// administrators' announcement to every local user (628).

#include <cstdint>

// The mode bits NONE sets and ALL clears: bits 2, 3 and 5 to 28 (never muzzled, in a channel, cloaked).
constexpr uint32_t AllUserModes = 0x1FFFFFECu;

void Handler_UserMode();      // 10203
void Handler_ForwardToUser(); // 626, and 752 not addressed to the server
void Handler_Ping();          // 751
void Handler_Pong();          // 752
void Handler_Wallop();        // 627
void Handler_Announce();      // 628
