#pragma once
// Link login: the login message a connecting server sends, the checks and the two ways of
// authenticating on the accepting side, the take-over of the connection's socket by the server's
// record, the acknowledgement, the refusal, the shutdown request and the moderator notices of other
// servers. Server thread only.

#include <string>

// The nine words of the login message 8000.
std::string LinkLoginText();

// Client messages on a connection that becomes a link (accepting side).
void Handler_ServerLogin();      // 8000
void Handler_ServerCheckPass2(); // 8006
// Link messages.
void Handler_ServerPassChallenge(); // 8005, on our own link before its login ends
void Handler_ServerLoginAck();      // 8001, likewise
void Handler_ServerLoginError();    // 0
void Handler_ServerShutDown();      // 8027
void Handler_RelayModMessage();     // 8015
