#pragma once
// The client of the first server directory, which lists this server and its statistics.

class TDirectoryClient;
extern TDirectoryClient Napigator;

// Connects when enabled and fully configured: once before the server thread's loop.
void InitNapigator();
// Serves the directory connection: once per pass of the server thread.
void CheckNapigator();
// Drops the connection (the operator's button, the shutdown).
void NapigatorDisconnect();
