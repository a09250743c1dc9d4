#pragma once
// Setting the system clock from the configured time server.

// Sets the clock once from [Timesync] Server. Nothing is done yet: the time client is not built.
void TimeSync();
