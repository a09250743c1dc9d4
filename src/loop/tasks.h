#pragma once
// The housekeeping of the server thread between reading and writing sockets: the 30-, 60- and
// 180-second task groups, the automatic restart, the announcement bot, the time-out of finished and
// silent connections, the statistics broadcast, the per-minute counters with their "serverstats"
// file, the scheduler of timed console commands and the serving of the links. The task groups are
// methods of TMainThread (loop/thread.h), whose fields hold their stamps; they are defined in
// link/tasks.cpp, above the floors they call into. Server thread only.

#include <cstdint>
#include <string>

// The announcement bot: tick of the last check, slot of the last announcement sent in order.
extern uint32_t AnnouncementStamp;
extern int32_t AnnouncementIndex;
// The one-minute warning of the automatic restart has been given.
extern bool RestartWarned;
// The lag meter's step (0 setup, 1 ping run, 2 waiting, 3 summary, 4 pause).
extern uint8_t LagmeterState;
// The lag meter's channel: "LagFrom_" and this server's alias; empty until the lag meter sets it up.
extern std::string LagmeterChannel;

// Moves each per-minute counter into its last-minute copy and its total.
void RotateMinuteCounters();
// One line of "serverstats" (without its LF).
std::string ServerStatsLine();
