#pragma once
// Small requests for information and the account and bookkeeping commands that go with them: the
// statistics line, the client-program statistics, which server a user is on, the extended user
// information (also for users who left), the servers' console nicks, registering a nick, the transfer
// counters that clients report, killing one's own ghost, and creating a permanent channel. Users below
// level 2 learn nothing of a cloaked user. Server thread only.

// 10115: the statistics line (level 2).
void Handler_StatsLine();
// 10118: the client programs by number of logins.
void Handler_ClientStats();
// 10119: <nick>, the server he is on (level 2).
void Handler_WhichServer();
// 10121: <nick>, the extended information of a user online, registered or gone recently.
void Handler_UserInfo();
// 8109: the console nick of every server (level 2).
void Handler_ListServerConsoles();
// 10200: <nick> (an online user), or <nick> <password> [<e-mail> [<level>]].
void Handler_RegisterNick();
// 218 to 221: a transfer of the sender starts or ends.
void Handler_TransferCount();
// 8112: <downloads> <uploads> <value 3> <value 4>.
void Handler_SetClientCounters();
// 8113: <nick>.
void Handler_GetClientCounters();
// 8120: <nick> <password>: the sender's ghost is killed.
void Handler_GhostKill();
// 8114: <channel>, a registered channel (level 2).
void Handler_CreateChannel();
