#pragma once
// The program-wide globals block: run-time state that several subsystems share. Settings live in
// config/settings.h, the clock and the bandwidth budget in base/ticks.h, the log streams in
// base/logging.h. Everything starts zero or empty.

#include <atomic>
#include <cstdint>
#include <string>

#include "base/counts.h"

class TNapDoubleCmdList;

// Run state: the server runs while Running is set; Closing marks a requested shutdown. Both are read
// and written by the GUI thread, the server thread and the worker threads.
extern std::atomic<bool> Running;
extern std::atomic<bool> Closing;
extern bool RestartOnClose;

// Data directory and backup directory, each ending in "/".
extern std::string AppDir;
extern std::string BackupDir;

// The two queues between the window and the server thread: cmd_list (window to server) and
// sync_reply_list (server to window); nil until the main window's start-up creates them.
extern TNapDoubleCmdList *cmd_list;
extern TNapDoubleCmdList *sync_reply_list;

// Copies of GetTicks and of the Unix time, refreshed by the server thread at the start of each pass.
extern uint32_t CurrentTick;
extern uint32_t CurrentTime;

// GetTicks and Unix time when the server started; uptime is measured from them.
extern uint32_t ServerStartTick;
extern uint32_t ServerStartTime;

// Shared counters. The byte totals are exact sums (TByteTotal); a field shows them through Shown.
extern int32_t LocalUsers;
extern int32_t MaxLocalUsers;
extern int32_t NetworkUsers;
extern int32_t MaxNetworkUsers;
extern int32_t NetworkMaxUsers;
extern int64_t LocalFiles;
extern TByteTotal LocalBytes;
extern int64_t MaxLocalFiles;
extern TByteTotal MaxLocalBytes;
extern int64_t NetworkFiles;
extern TByteTotal NetworkBytes;
extern int64_t MaxNetworkFiles;
extern TByteTotal MaxNetworkBytes;
extern int32_t num_servers;
extern int32_t direct_links;
extern int32_t ConnectionsTotal;
extern int32_t UsersThisMinute;
extern int64_t SearchesSuccessful;
extern int64_t SearchHitsTotal;
extern int64_t FilesBrowsedTotal;
// Counted by the server thread and by the directory clients' connect workers.
extern std::atomic<int32_t> OpenSockets;

// Per-minute statistics: each "Minute" counter grows during the current minute, "LastMinute" holds the
// last full minute, "Total" everything before the current minute.
extern int64_t BytesInMinute;
extern int64_t BytesOutMinute;
extern int64_t SearchesMinute;
extern int64_t BrowsesMinute;
extern int64_t TransfersMinute;
extern int32_t LoginsMinute;
extern int32_t LoginsRefusedMinute;
extern int64_t BytesInLastMinute;
extern int64_t BytesOutLastMinute;
extern int64_t SearchesLastMinute;
extern int64_t BrowsesLastMinute;
extern int64_t TransfersLastMinute;
extern int32_t LoginsLastMinute;
extern int32_t LoginsRefusedLastMinute;
extern int64_t BytesInTotal;
extern int64_t BytesOutTotal;
extern int64_t SearchesTotal;
extern int64_t BrowsesTotal;
extern int64_t TransfersTotal;
extern int64_t MinShareKills;
// Shown by the statistics but never filled: always 0.
extern int32_t MemoryUsage;
