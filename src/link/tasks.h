#pragma once
// The housekeeping of the server thread between reading and writing sockets: the 30-, 60- and
// 180-second task groups, the automatic restart, the announcement bot, the statistics broadcast, the
// per-minute counters with their "serverstats" file, the scheduler of timed console commands and the
// serving of the links. The thread's pass runs the task groups through its table (loop/hooks.h); the
// thread's fields hold their stamps. Server thread only.

#include <cstdint>
#include <string>

class TMainThread;

// The announcement bot: slot of the last announcement sent in order (the thread holds the tick of the
// last check, AnnouncementStamp).
extern int32_t AnnouncementIndex;
// The one-minute warning of the automatic restart has been given.
extern bool RestartWarned;
// The lag meter's channel: "LagFrom_" and this server's alias; empty until the lag meter sets it up.
extern std::string LagmeterChannel;

// The periodic tasks.
void Every30s(TMainThread &Thread);
void Every60s(TMainThread &Thread);
void Every180s(TMainThread &Thread);
void AutoRestart(TMainThread &Thread);
void CheckMinShare();
void Announcements();
void LagMeter();
void BroadcastStats(TMainThread &Thread);
void RunScheduler();
void ResetSearchCounters();
// The ping check of every client accepted more than 300 s ago that has not answered the ping.
void CheckFakeMX();
// Counts the minutes without a linked server and sounds the alarm when they reach [Server] AlarmInterval.
void CountLinkAlarm();

// Moves each per-minute counter into its last-minute copy and its total.
void RotateMinuteCounters();
// One line of "serverstats" (without its LF).
std::string ServerStatsLine();
