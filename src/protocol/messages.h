#pragma once
// Hotlists, ignore lists, private messages and the server list. A connection's hotlist holds the nicks
// whose arrival and departure it wants to hear of (as sent, compared without case, newest first); its
// ignore list the lower-cased nicks whose messages, requests and browses it refuses. Private messages
// (205) go to any user of the network; the service nicks take commands through them.

void Handler_Hotlist();        // 207 add, 208 add at login, 303 remove
void Handler_Ignore();         // 320 list, 322 add, 323 remove, 326 clear
void Handler_PrivateMessage(); // 205
void Handler_ServerMsg();      // 8121: a private message as if from the user "Server"
void Handler_ResumeRequest();  // 215
void Handler_LinkSpeed();      // 600
void Handler_LinkList();       // 10112
