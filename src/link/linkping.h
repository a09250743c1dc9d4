#pragma once
// Measuring the delay to linked servers: the network ping (10120, sent by users and between servers,
// also carrying the lag meter's pings and their answers), the ping of one server (750), and the lag
// meter that pings every server in turn and reports in a channel of its own. Server thread only.

#include <cstdint>

// 10120: from a user, a ping of every logged-in server; from a link, a ping to answer or an answer.
void Handler_PingAll();
// 750 <server>: a ping of this or a named server, and its answer travelling back.
void Handler_PingServer();

// One step of the lag meter, once per pass after the announcement bot's timer (LinkHooks.LagMeter).
void RunLagMeter();
// Milliseconds until the lag meter's next step is due: 0 when it is due now, -1 when it is off.
int64_t LagMeterWaitMs();
