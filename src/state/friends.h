#pragma once
// The server's two lists of friends, lower-cased trimmed nicks, newest first: Friends, whose members
// pass the minimum-share rules, the disguised-client block and the client blocks of login, and
// Friends2, the server friends, who may log in when the server is full. Both are read at start-up,
// copied to the backup directory, and written (sorted) by the save of every list and at shutdown.
// Server thread only, unless a comment says otherwise.

#include "base/slist.h"

#include <string>
#include <string_view>

extern TSList Friends;
extern TSList Friends2;

// Nick (any letter case) is on the list.
bool IsFriend(std::string_view Nick);
bool IsServerFriend(std::string_view Nick);

// Nick holds no control character, so a list saved line by line keeps it as one entry.
bool FitsOnOneLine(std::string_view Nick);
// The form a nick is stored in: lower-cased and trimmed; empty when it is no nick a user could log in
// with (IsValidNick, level names allowed).
std::string FriendKey(std::string_view Nick);
// Puts FriendKey(Nick) at the head of List; False (nothing changed) when the key is empty or already
// there.
bool AddFriendNick(TSList &List, std::string_view Nick);
// Removes FriendKey(Nick); False when it was not there.
bool RemoveFriendNick(TSList &List, std::string_view Nick);

// Start-up: both lists from the data files "friends" and "friends2", each then copied to the backup
// directory. Lines that are not a nick are logged and dropped; an unreadable file (TListReader) is
// logged, copied nowhere and never written over during this run.
void LoadFriends();
// Writes one list to AppDir, sorted without regard to case; False when writing failed or the file
// could not be read at start-up. SaveFriends runs on the server thread (shutdown); SaveFriendsLocked
// copies the list under the state mutex and writes after releasing it (the save of every list, from
// another thread; the caller must not hold the mutex).
bool SaveFriends(const TSList &List);
bool SaveFriendsLocked(const TSList &List);
// Reads the friends file again and, under the state mutex, replaces Friends by it; False (the list
// unchanged) when the file could not be read. For the window's thread; the caller must not hold the mutex.
bool ReloadFriendsLocked();
// Empties both lists (shutdown).
void FreeFriends();
