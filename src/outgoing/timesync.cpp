/*
 * Two one-shot queries over TCP, each of which resolves, connects, waits for one read and closes
 * its socket before looking at the answer. TimeSyncWith turns a four-byte answer into a Unix time
 * for SetSystemClockHook, and CheckReleaseInfo compares the build that ReleaseBuildOf cuts out of
 * a page. At program start both can run one after the other on the StartupChecks worker, whose
 * stop flag they receive.
 */
#include "outgoing/timesync.h"

#include <mutex>

#include "base/classes2.h"
#include "base/logging.h"
#include "base/quendstrings.h"
#include "base/slxsock.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "loop/thread.h"
#include "outgoing/outgoing.h"
#include "state/statelock.h"

const char *const ProgramBuild = "115";

namespace {

// Seconds from 1900-01-01 to 1970-01-01.
constexpr uint32_t TimeProtocolOffset = 2208988800u;

TWorker StartupChecks;

} // namespace

void TimeSync() {
  std::string Server;
  {
    // The lock covers only the copy; holding it through the query would block other users of the
    // state for up to the 10 second connect bound and the 3 second receive time-out.
    std::lock_guard<std::mutex> Guard(StateLock);
    Server = Timesync_Server;
  }
  TimeSyncWith(Server);
}

void TimeSyncWith(const std::string &Server, const std::atomic<bool> *Stop) {
  // No time server configured: nothing to ask, nothing to say.
  if (Trim(Server).empty())
    return;
  const std::string Address = FirstAddressOf(Server);
  if (Address.empty()) {
    DebugLog(GetThreadMsg1(TIMESYNC_NORESOLVE, Server));
    return;
  }
  const TOutgoingEndpoints &E = OutgoingEndpoints;
  const int Sock = NewTcpSocket();
  int32_t Error = SockConnectWithin(Sock, Address, E.TimePort, E.ConnectTimeoutMs, Stop);
  if (Error != 0) {
    DebugLog(GetThreadMsg5(TIMESYNC_NOCONNECT, Server, std::to_string(Error)));
    ShutAndClose(Sock);
    return;
  }
  unsigned char Buffer[16];
  // Stays -1 when the wait fails, so a time-out takes the same path as an answer of the wrong
  // length.
  int Got = -1;
  Error = SockWaitReadable(Sock, E.TimeReceiveMs, Stop);
  if (Error == 0)
    Got = SockRecv(Sock, Buffer, sizeof Buffer, Error);
  ShutAndClose(Sock);
  // The protocol's answer is exactly four bytes, and the larger buffer lets a longer one show. A
  // wrong length is logged with 0, as no socket error lies behind it.
  if (Got != 4) {
    DebugLog(GetThreadMsg5(TIMESYNC_NORECEIVE, Server, std::to_string(Got > 0 ? 0 : Error)));
    return;
  }
  // 32-bit arithmetic: after the counter wraps in 2036 the difference is still the right Unix time.
  const uint32_t Since1900 =
      uint32_t{Buffer[0]} << 24 | uint32_t{Buffer[1]} << 16 | uint32_t{Buffer[2]} << 8 | uint32_t{Buffer[3]};
  // The bytes arrive highest first. A counter just wrapped to 0 gives 0 - 2208988800 = 2085978496
  // modulo 2^32.
  const uint32_t UnixTime = Since1900 - TimeProtocolOffset;
  // A time before this program existed is a broken answer, not a clock to set.
  if (UnixTime < ProgramBuildTime) {
    DebugLog(GetThreadMsg5(TIMESYNC_NORECEIVE, Server, "0"));
    return;
  }
  // An empty hook counts as success, since calling an empty std::function would throw.
  Error = SetSystemClockHook ? SetSystemClockHook(UnixTime) : 0;
  if (Error == 0)
    ConsoleLog(Colors_clDebugData, GetThreadMsg(TIMESYNC_CHANGED));
  else
    DebugLog("TimeSync: cannot set the clock from " + Server + " (error " + std::to_string(Error) + ")");
}

std::string ReleaseBuildOf(const std::string &Received, bool &Found) {
  const size_t Word = Received.find("build");
  Found = Word != std::string::npos;
  if (!Found || Received.empty())
    return {};
  // The page without its last byte; a "build" near the end leaves nothing after it.
  const std::string Body = Received.substr(0, Received.size() - 1);
  if (Word + 6 >= Body.size())
    return {};
  // The 6 is the word's five letters and one separator: "build 116 out" followed by a last byte
  // leaves "116 out" here and returns "116".
  const std::string Rest = Body.substr(Word + 6);
  const size_t Blank = Rest.find(' ');
  return Blank == std::string::npos ? std::string() : Rest.substr(0, Blank);
}

void CheckReleaseInfo(const std::string &Host, const std::atomic<bool> *Stop) {
  const TOutgoingEndpoints &E = OutgoingEndpoints;
  const std::string Address = FirstAddressOf(Host);
  if (Address.empty())
    return;
  const int Sock = NewTcpSocket();
  int32_t Error = SockConnectWithin(Sock, Address, E.HttpPort, E.ConnectTimeoutMs, Stop);
  if (Error == 0)
    SockSendText(Sock, "GET http://" + Host + "/releaseinfo.html\r\n", Error);
  char Buffer[256];
  int Got = 0;
  // One read of at most 256 bytes, so the build must stand near the start of the answer. Failures
  // up to here end without a log line.
  if (Error == 0 && SockWaitReadable(Sock, E.HttpReceiveMs, Stop) == 0)
    Got = SockRecv(Sock, Buffer, sizeof Buffer, Error);
  ShutAndClose(Sock);
  if (Got <= 0)
    return;
  const std::string Received(Buffer, static_cast<size_t>(Got));
  bool Found = false;
  const std::string Build = ReleaseBuildOf(Received, Found);
  // Received holds at least one byte at this point, so size() - 1 cannot wrap.
  if (Found && Build != ProgramBuild)
    Log(Colors_clError, GetGuiText1(INVALIDBUILD, Received.substr(0, Received.size() - 1)));
}

void StartStartupChecks(bool SyncClock, const std::string &Server, const std::string &ReleaseHost) {
  const bool CheckRelease = !Trim(ReleaseHost).empty();
  if (!CheckRelease)
    Log(Colors_clText, "Release check is off: no release host is set ([Outgoing] ReleaseHost)");
  // Captured by value, because the worker goes on after this function and its reference parameters
  // are gone.
  StartupChecks.Start([SyncClock, Server, ReleaseHost, CheckRelease](const std::atomic<bool> &Stop) {
    if (CheckRelease)
      CheckReleaseInfo(ReleaseHost, &Stop);
    if (SyncClock && !Stop)
      TimeSyncWith(Server, &Stop);
  });
}

void StopStartupChecks() { StartupChecks.Stop(); }
