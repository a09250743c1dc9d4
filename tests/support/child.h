#pragma once
// Child processes a test starts.

#include <sys/types.h>

// Waits up to TimeoutMs for the child to end; its wait status, or -1 while it still runs.
int WaitExit(pid_t Pid, int TimeoutMs);
