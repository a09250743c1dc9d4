/*
 * Holds the storage for the run-time state that the server's threads and subsystems share; there
 * is no logic here, and other code fills and reads the values.
 */
#include "base/vars.h"

std::atomic<bool> Running{false};
std::atomic<bool> Closing{false};
bool RestartOnClose = false;

// Both stay empty until InitBackupDir runs; PrepareAppDir sets BackupDir again once the command
// line has settled AppDir.
std::string AppDir;
std::string BackupDir;

// Null until start-up creates the queues, so code that can run earlier has to test them first.
TNapDoubleCmdList *cmd_list = nullptr;
TNapDoubleCmdList *sync_reply_list = nullptr;

// These stay 0 until the server thread's first pass, although GetTicks already gives at least 50
// by then.
uint32_t CurrentTick = 0;
uint32_t CurrentTime = 0;
uint32_t ServerStartTick = 0;
uint32_t ServerStartTime = 0;

int32_t LocalUsers = 0;
int32_t MaxLocalUsers = 0;
int32_t NetworkUsers = 0;
int32_t MaxNetworkUsers = 0;
int32_t NetworkMaxUsers = 0;
int64_t LocalFiles = 0;
TByteTotal LocalBytes = 0;
int64_t MaxLocalFiles = 0;
TByteTotal MaxLocalBytes = 0;
int64_t NetworkFiles = 0;
TByteTotal NetworkBytes = 0;
int64_t MaxNetworkFiles = 0;
TByteTotal MaxNetworkBytes = 0;
int32_t num_servers = 0;
int32_t direct_links = 0;
int32_t ConnectionsTotal = 0;
int32_t UsersThisMinute = 0;
int64_t SearchesSuccessful = 0;
int64_t SearchHitsTotal = 0;
int64_t FilesBrowsedTotal = 0;
std::atomic<int32_t> OpenSockets{0};

int64_t BytesInMinute = 0;
int64_t BytesOutMinute = 0;
int64_t SearchesMinute = 0;
int64_t BrowsesMinute = 0;
int64_t TransfersMinute = 0;
int32_t LoginsMinute = 0;
int32_t LoginsRefusedMinute = 0;
int64_t BytesInLastMinute = 0;
int64_t BytesOutLastMinute = 0;
int64_t SearchesLastMinute = 0;
int64_t BrowsesLastMinute = 0;
int64_t TransfersLastMinute = 0;
int32_t LoginsLastMinute = 0;
int32_t LoginsRefusedLastMinute = 0;
int64_t BytesInTotal = 0;
int64_t BytesOutTotal = 0;
int64_t SearchesTotal = 0;
int64_t BrowsesTotal = 0;
int64_t TransfersTotal = 0;
int64_t MinShareKills = 0;
int32_t MemoryUsage = 0;
