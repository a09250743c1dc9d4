#pragma once
// Joining and leaving channels (messages 400 and 401) and the invitations that let a user join a
// channel by a numeric join. Server thread only.

#include <string>

// Message 400: a local user's join with every check (name, muzzle, creation, level, bans, limits), or
// a remote user's join as his own server allowed it.
void Handler_JoinChannel();
// Message 401.
void Handler_PartChannel();

// Deletes from PendingEntries every invitation of Nick (exact nick) and every invitation older than an
// hour, walking from the newest entry to the oldest; returns the channel of the oldest invitation of
// Nick that was deleted, or the empty text.
std::string TakeInvitations(const std::string &Nick);
