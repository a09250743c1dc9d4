#pragma once
// Keeping one picture of the network: the state exchange that runs once a link has logged in, the
// announcements of the server tree, the user, figure and registration records, and the receivers of
// every synchronisation message, with the rules that settle a nick online twice. Server thread only.

#include <string>

class TServer;
struct TOnlineUser;
struct TRegisteredUser;

// The state exchange towards a link that has just logged in; Accepted on the accepting side.
void SendLinkState(TServer *Server, bool Accepted);
// Announces Server and everything behind it to Link.
void SendServerTree(TServer *Link, TServer *Server);
// The user's figures (8017) flooded to every link but the one toward Except.
void SendUserInfo(const TOnlineUser *User, TServer *Except);
// The registered record (8020): with Flood to every link (Server nil) or through an 8003 to Server;
// without, directly to Server.
void SendRegisteredUser(TServer *Server, const TRegisteredUser *Reg, bool Flood);
// This server's figures (214: local users, files, bytes and its user limit) to every link.
void SendOwnFigures();
// Every ASCII letter changes case.
std::string InvertCase(std::string Text);

void Handler_RemoteInvite();      // 8002
void Handler_SyncChannel();       // 8008
void Handler_SyncVoice();         // 8009
void Handler_SyncChanOp();        // 8010
void Handler_SyncServer();        // 8011
void Handler_SyncUser();          // 8012, 8013
void Handler_RemoteUserKick();    // 8014
void Handler_SyncUserInfo();      // 8017
void Handler_SyncRegistered();    // 8020
void Handler_AddBan();            // 8021
void Handler_ServerBan();         // 8022
void Handler_ClearBans();         // 8023
void Handler_SyncBan();           // 8024
void Handler_ClearRegistered();   // 8025
void Handler_AddRegistered();     // 8026
void Handler_ServerInfo();        // 8029, also a client message of level 3 and up
void Handler_BanHit();            // 8030
void Handler_ClearBlocks();       // 8031
void Handler_AddBlock();          // 8032
void Handler_SyncChannelMotd();   // 8042
