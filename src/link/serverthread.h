#pragma once
// The services around the server thread's loop, which it starts and stops through its table
// (loop/hooks.h). Server thread only.

// The start of the services once the listening sockets are open: the directory and dynamic-DNS
// clients, the time and release checks, the statistics, the language build check, the console user's
// automatic channels and the lag meter's first step.
void StartServices();
// The linked servers learn who stopped this one (ShutdownBy), and the links are served once more so
// that it leaves.
void TellLinksOfStop();
// The ordered shutdown after the loop: every list saved, every connection and table freed.
void ShutDown();
