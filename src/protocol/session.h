#pragma once
// A user's time online and the shared routines around it: flooding a change to the linked servers,
// notices to the moderators by their user modes, finishing a login, taking a user offline,
// disconnecting and kicking, the last-seen data of registered nicks, the whowas list, the message of
// the day with its variables, the reconnect list that slows refused clients down, the redirection of
// refused clients and the ping check of disguised clients. Server thread only, unless a comment says
// otherwise.

#include "base/slist.h"

#include <cstdint>
#include <string>

class TLocalUser;
class TMyStringList;
class TKeyedCmdExList;
class TNapCmdExList;
class TServer;
struct TOnlineUser;

// Dotted IPs refused or disconnected recently (sorted, duplicates allowed); emptied every 60 s, or
// every 180 s with [Server] Reconnect180. Nil until the start-up creates it.
extern TMyStringList *db_reconnect;
// One item per lower-cased nick that went offline: Id = IP, Text1 = the lower-cased nick, Text2 = the
// whowas line; the latest logout last; emptied every 180 s. Nil until the start-up creates it.
extern TKeyedCmdExList *Whowas;
// The server's message of the day, one line per node.
extern TSList ServerMotd;
// Channel invitations of this server's users (Id = tick, Text1 = channel, Text2 = invited nick) and
// the login lines of linked servers being accepted. Nil until the start-up creates it.
extern TNapCmdExList *PendingEntries;

// Start-up: the MOTD from the data file "motd" (a file that exists but cannot be read is logged and
// never written over during this run); the reconnect and whowas lists. FreeSessionLists frees the
// lists and empties the MOTD (shutdown). The pending-entries list is created and freed with them.
void LoadMotd();
void CreateSessionLists();
void FreeSessionLists();
// Writes the MOTD to AppDir + "motd.tzl"; False when that failed. SaveMotd runs on the server thread
// (or with the state mutex held); SaveMotdLocked copies the lines under the state mutex and writes
// after releasing it (the window's save of every list).
bool SaveMotd();
bool SaveMotdLocked();

// Every nick put into a logged-in connection's hotlist is also noted here by HotlistAdd (or, after the
// hotlist was filled another way, by IndexHotlist), so that a login or logout reaches its watchers
// without a walk over every connection. Removing entries needs nothing more.
void HotlistAdd(TLocalUser *Conn, const std::string &Nick);
void IndexHotlist(TLocalUser *Conn);
// 209 to every local connection whose hotlist holds the nick of a user that came online elsewhere.
void NotifyHotlistsOnline(const TOnlineUser *User);

// The text of message 214 to a client: users, files and whole gigabytes of the network.
std::string ServerStatsText();
// Message 214 to the sender.
void SendServerStats();
// Finishes the login of Conn's new user: announced, counted, logged, told its level, pinged, reported
// to the hotlists that watch it, sent the statistics.
void LoginComplete(TLocalUser *Conn);
// Takes the connection's user offline: counters, whowas, channels, shares, last-seen record, log line,
// hotlist notices, online record. Nothing for the console user while the server runs; a connection
// without a user only has its hotlist and ignore list emptied.
void UserOffline(TLocalUser *Conn, const std::string &Reason, const std::string &Text,
                 const std::string &SenderLabel, bool Notify);
// Logs the user out and closes the connection, now (Immediate) or after a final flush and the delayed
// close; the connection is then no longer read and the time-out check releases it. The console user
// is never disconnected.
void DisconnectUser(TLocalUser *Conn, const std::string &Reason, const std::string &Text,
                    const std::string &Sender, bool Immediate, bool Notify);
// Removes a user from this server wherever it is connected: a local user is told Text and
// disconnected, a remote user's record is dropped here.
void KickUser(TOnlineUser *User, const std::string &Text, bool Notify);
// Stores the user's current data as its registered record.
void SaveUserInfo(const TOnlineUser *User, const std::string &LastSetBy);
void AddWhowas(const TOnlineUser *User);

// Text with the MOTD variables ($user$, $users$, $uptime$, ...) replaced for User (nil: no user);
// with QuoteToBackquote every double quote becomes a backquote first.
std::string ExpandMotdVars(const TOnlineUser *User, std::string Text, bool QuoteToBackquote);
// Message 621: the version, the server's alias and the MOTD to the sender.
void Handler_Motd();

// Notes a dotted IP in the reconnect list ([Server] ReconnectDelay on).
void AddReconnector(const std::string &IPText);
// Refuses the login on the current connection: its IP to the reconnect list (unless NoteAddress is
// false: a refusal that holds nothing against the address), message 0 with Text, then a disconnect
// after the final flush.
void LoginError(const std::string &Text, bool NoteAddress = true);
// Sends a refused client to a linked server with free slots, when there is one, then LoginError.
void RedirectOrReject(const std::string &Text, bool NoteAddress = true);
// The ping check of a client that claims no disguised client: False when the connection was dropped.
bool CheckWinMX(TLocalUser *Conn);
