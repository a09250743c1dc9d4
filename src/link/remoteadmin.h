#pragma once
// Remote administration: operators inspect and change the link settings this server keeps for other
// servers, and ask any server of the network for its figures, its settings and a few actions (shut
// down, restart, connect, disconnect, forget a server) without logging in there. A request for
// another server travels as a link message (8033 to 8044); its answers come back as 8034 lines that
// carry the operator's nick and the reply route ("1": a notice to him; a channel: a line there).
// Server thread only.

#include <string>
#include <vector>

// The statistics lines of this server (8146 and 8043), the closing "." included.
std::vector<std::string> StatsLines();
// The wallop of a stop ordered by Nick (relayed to the other servers with Relay), then the stop.
void ShutdownFor(const std::string &Nick, bool Relay);

// Client messages.
void Handler_QueryServerVar1(); // 8126
void Handler_QueryServerVar2(); // 8144
void Handler_QueryServerVar3(); // 8145
void Handler_SetVarAll();       // 8127
void Handler_ServerAutolink();  // 8129
void Handler_ServerSettings();  // 8130
void Handler_ServerPort();      // 8131
void Handler_ShutdownServer();  // 8132
void Handler_RemoteConnect();   // 8133
void Handler_RemoveServerAll(); // 8134
void Handler_RemoteAutolink();  // 8135
void Handler_ServerUptime();    // 8136
void Handler_RemoteList();      // 8138
void Handler_NetworkStats();    // 8146
void Handler_ServerCounts();    // 8147
void Handler_SendSearches();    // 15432

// Link messages.
void Handler_SrvVarRequest();   // 8033
void Handler_SrvTextToUser();   // 8034
void Handler_SrvShutdown();     // 8035
void Handler_SrvRestart();      // 8036
void Handler_SrvConnect();      // 8037
void Handler_SrvRemoveServer(); // 8038
void Handler_SrvAutolink();     // 8039
void Handler_SrvUptime();       // 8040
void Handler_SrvList();         // 8041
void Handler_SrvStats();        // 8043
void Handler_SrvCounts();       // 8044
