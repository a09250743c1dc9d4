#pragma once
// The program block: start-up log, command line, one running copy per program file (its lock file
// and SIGUSR1), the windows, the event loop, and the restart.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

class TBrenvoltWarnWindow;

// The program file's path + ".lock".
std::string LockFileName(const std::string &ProgramFile);
// Whether process Pid runs the program file ProgramFile (its /proc entry names that file).
bool ProcessRunsProgram(pid_t Pid, const std::string &ProgramFile);
// Unless Copy: a lock file naming another live copy of ProgramFile gets SIGUSR1 and the answer is
// False (this copy must end). A lock file that is empty, holds this process's id, holds no number or
// names a process that is not this program is stale. Then the lock file is written anew with this
// process's id and the answer is True; Replaced is the live copy whose id it held ("-copy" and "-new"
// start beside it), else 0.
bool CheckSingleInstance(const std::string &LockFile, const std::string &ProgramFile, bool Copy, pid_t &Replaced);
// The longest-running process of ProgramFile other than this one, else 0.
pid_t OldestOtherCopy(const std::string &ProgramFile);
// At the end: the lock file is left alone unless it holds this process's id. Then it goes back to
// Replaced while that copy still runs, else to the oldest other copy still running, so that a later
// start finds it; with no other copy it is deleted.
void ReleaseLockFile(const std::string &LockFile, const std::string &ProgramFile, pid_t Replaced);
// The "-dir" value of the command line, empty when there is none.
std::string DirOption(int Count, const char *const *Args);
// The argument vector of a restarted copy: "-copy" in the program-name position, then the "-dir" pair
// when Dir is not empty.
std::vector<std::string> RestartArgs(const std::string &Dir);
// Forks; the child runs ProgramFile with RestartArgs(Dir). The child's id, or -1.
pid_t RestartProgram(const std::string &ProgramFile, const std::string &Dir);
// The warnings text: one line per list past its limit, each ended by CR LF.
std::string StartupWarnings(int Bans, int Friends, int Friends2, int Blocks);
// The warnings window, shown (not modal), when a list of the server is past its limit; else nothing.
std::unique_ptr<TBrenvoltWarnWindow> ShowStartupWarnings();
// SIGTERM, SIGHUP: a flag, and a byte down a pipe that wakes the window's thread in whatever event loop
// it runs (the application's or a dialog's), where ActOnStopRequest takes it. Needs the application.
void InstallStopSignals();
// A stop signal came that has not been acted on yet.
bool StopRequestPending();
// A running server stops as through the shut-down menu item (every list saved by the server thread).
// During the start-up, the open dialogs close as if cancelled, no other opens, and the request waits
// until the start-up is done. While the server is already stopping, the request is dropped.
void ActOnStopRequest();

int ProgramMain(int argc, char **argv);
