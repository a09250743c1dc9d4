#pragma once
// Keeping the linked servers' picture of this server's users: the user record that every login
// announces.

class TServer;
struct TOnlineUser;

// The user's record (message 8012) to Server, or, with Server nil, flooded to every link as 8013.
void SendUserTo(TServer *Server, const TOnlineUser *User);
