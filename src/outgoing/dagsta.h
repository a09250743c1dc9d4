#pragma once
// The client of the second server directory, which lists this server and its statistics.

class TDirectoryClient;
extern TDirectoryClient Dagsta;

// Connects when enabled and fully configured: once before the server thread's loop.
void InitDagsta();
// Serves the directory connection: once per pass of the server thread.
void CheckDagsta();
// Drops the connection (the operator's button, the shutdown).
void DagstaDisconnect();
