#pragma once
// Two small outbound queries: setting the system clock from a time server (the Time Protocol on TCP)
// and comparing this program's build with the one on the maker's release page. Neither keeps state
// and neither stops the server: a failure is a log line at most.

#include <atomic>
#include <string>

// The program's build, also carried by the language files.
extern const char *const ProgramBuild;
// Unix time of the program's build date (2004-02-28 00:00 UTC): a time server's answer before it is
// refused.
constexpr uint32_t ProgramBuildTime = 1077926400;

// Sets the clock from [Timesync] Server. Blocks its caller (the window's thread at program start and
// hourly) for at most the connect bound and the receive time-out. Takes StateLock to read the setting:
// never call it while holding that lock.
void TimeSync();
// The same against a given server, giving up early once Stop (when given) is set.
void TimeSyncWith(const std::string &Server, const std::atomic<bool> *Stop = nullptr);
// Fetches the release page from Host and logs text 831 when its build differs from ProgramBuild.
void CheckReleaseInfo(const std::string &Host, const std::atomic<bool> *Stop = nullptr);
// The build named by a release page: the text 6 characters after "build", without the page's last
// byte, cut before its first blank (empty without a blank). Found is False when the page holds no
// "build".
std::string ReleaseBuildOf(const std::string &Received, bool &Found);

// The server thread's start: the release check against ReleaseHost (with none set it only says so in
// the log), then the clock when SyncClock, on a worker of their own; StopStartupChecks (the shutdown)
// ends and joins it.
void StartStartupChecks(bool SyncClock, const std::string &Server, const std::string &ReleaseHost);
void StopStartupChecks();
