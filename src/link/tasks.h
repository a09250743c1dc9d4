#pragma once
// The periodic tasks of the server thread: the 30-, 60- and 180-second task groups with the
// minimum-share check, the automatic restart and automatic linking, the announcement bot, the
// statistics broadcast, the per-minute counters with their "serverstats" file and the scheduler of
// timed console commands. Each is one timer of the server thread (loop/timers.h), registered here; the
// loop keeps when each ran. Server thread only.

#include <cstdint>
#include <string>

class TMainThread;

// The one-minute warning of the automatic restart has been given.
extern bool RestartWarned;
// The lag meter's channel: "LagFrom_" and this server's alias; empty until the lag meter sets it up.
extern std::string LagmeterChannel;
// The next db_local index the statistics broadcast serves; 0 while no cycle is under way.
extern int32_t StatsCursor;

// Hands the server thread its timers: every periodic task, where in the pass it runs and how often.
// Part of InstallHooks (link/loophooks.h).
void RegisterPeriodicTasks();

// The restart warning one minute before [Server] AutoRestartInterval, and the restart request from
// then on; part of the 30-second group while [Server] AutoRestart is on.
void AutoRestart(TMainThread &Thread);
// One line of the "serverstats" file (without its LF), as the per-minute task appends it.
std::string ServerStatsLine();
