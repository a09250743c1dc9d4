#pragma once
// The client of the first server directory, which lists this server and its statistics.

// Serves the directory connection: once per pass of the server thread.
void CheckNapigator();
