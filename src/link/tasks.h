#pragma once
// The housekeeping of the server thread between reading and writing sockets: the 30-, 60- and
// 180-second task groups, the automatic restart, the announcement bot, the statistics broadcast, the
// per-minute counters with their "serverstats" file, the scheduler of timed console commands and the
// serving of the links. Each periodic task is one timer of the server thread (loop/timers.h), registered
// here; the loop keeps when each ran. Server thread only.

#include <cstdint>
#include <string>

class TMainThread;

// The announcement bot: slot of the last announcement sent in order.
extern int32_t AnnouncementIndex;
// The one-minute warning of the automatic restart has been given.
extern bool RestartWarned;
// The lag meter's channel: "LagFrom_" and this server's alias; empty until the lag meter sets it up.
extern std::string LagmeterChannel;

// The next db_local index the statistics broadcast serves; 0 while no cycle is under way.
extern int32_t StatsCursor;

// Hands the server thread its timers: every periodic task below, where in the pass it runs and how
// often. Part of InstallHooks (link/loophooks.h).
void RegisterPeriodicTasks();

// The periodic tasks.
void Every30s();
void Every60s();
void Every180s();
// Automatic linking, every 30 s.
void AutoLinkTask();
void AutoRestart(TMainThread &Thread);
void CheckMinShare();
void Announcements();
// The lag meter's step; it runs in every pass, after the announcement bot's timer.
void LagMeter();
// One batch of 100 connections of a statistics cycle.
void BroadcastStats();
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
