#pragma once
// Transfers and browsing. The server never carries file data: it hands two peers each other's address.
// A downloader asks (203, or 500 when the uploader is firewalled), the uploader is told (607 or 501)
// and accepts (608), refuses (609) or reports a full queue (619); the downloader then gets the
// uploader's address (204) or the refusal. Browsing lists one user's shares through the server (211:
// 212 lines and 213) or asks the two clients to connect for a direct browse (640, 641, 642).
// Every handler serves a local sender and a user command relayed by a linked server; a local sender's
// message for a user of another server is passed on to that server with the sender's nick in front.
// Server thread only.

#include <cstdint>

class TLocalUser;

// Browse lines built in one read step. A requester of this server gets a longer list in pieces, one
// per read step, and his own next requests wait until its 213; the other connections are read in
// between. When the browsed user leaves or the share last sent leaves his list meanwhile, the browse
// ends there with its 213; other changes of the list show in the lines still to come.
constexpr int32_t BrowsePieceLines = 1000;

// The minimum-share rule of searching and browsing for a connection's user: short of bytes ([Share]
// MinShareSize) or of counted files ([Share] MinShare); with [Share] NumberAndSize either shortfall
// counts, without it only both together.
bool ShortOfMinShare(const TLocalUser *Conn);

void Handler_DownloadRequest();    // 203 <uploader> "<file>"
void Handler_AltDownloadRequest(); // 500 <uploader> "<file>"
void Handler_UploadAccept();       // 608 / 609 <downloader> "<file>" (sent by the uploader)
void Handler_QueueLimit();         // 619 <downloader> "<file>" [<limit>]
void Handler_Browse();             // 211 <nick>
void Handler_DirectBrowse();       // 640 <nick>
void Handler_DirectBrowseAccept(); // 641 <requester> (sent by the browsed user)
