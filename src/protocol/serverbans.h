#pragma once
// The server-wide bans made, listed, changed and lifted by moderators (612, 8116, 614, 615, 8117), and
// the two ways every ban is made: BanUser for the sender of the current command and BanByServer for
// a ban the server makes by itself (a blocked client, a user who shares too little) or that a linked
// server announces. Server thread only.

#include <cstdint>
#include <string>

// Mask banned by the current sender for Duration seconds (0: for ever); with Relay the received
// command goes to the links.
void BanUser(std::string Mask, const std::string &Reason, int32_t Duration, bool Relay);
// Mask banned by the server ServerName; a Duration below 1 makes no ban. With Relay the ban goes to the
// links as 8022.
void BanByServer(std::string Mask, const std::string &ServerName, int32_t Duration, bool Relay,
                 const std::string &Reason);

// 612: <mask> [<reason ...>], or <mask> <reason> <seconds> (run as 8116).
void Handler_Ban();
// 8116: <mask> [<seconds> [<reason ...>]].
void Handler_BanEx();
// 614: <mask> [<reason ...>].
void Handler_Unban();
// 615: the ban list; a text longer than two characters is a 612.
void Handler_BanList();
// 8117: <mask> <expires> [<reason>].
void Handler_ChangeBan();
