/*
 * Small socket and resolver helpers for the outgoing clients, along with the endpoints and clock
 * hook they share.
 */
#include "outgoing/outgoing.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>

#include "base/classes2.h"
#include "base/logging.h"
#include "base/slxsock.h"
#include "state/statelock.h"

TOutgoingEndpoints OutgoingEndpoints;

// Setting the clock needs a privilege; without it the call fails and the error number goes back to
// the caller.
std::function<int32_t(uint32_t UnixTime)> SetSystemClockHook = [](uint32_t UnixTime) -> int32_t {
  timespec Now{static_cast<time_t>(UnixTime), 0};
  return clock_settime(CLOCK_REALTIME, &Now) == 0 ? 0 : errno;
};

std::string FirstAddressOf(const std::string &Host) {
  TMyStringList Addresses;
  ResolveHost(Host, Addresses);
  return Addresses.Count > 0 ? Addresses[0] : std::string();
}

int NewTcpSocket() { return socket(AF_INET, SOCK_STREAM, IPPROTO_TCP); }

void ShutAndClose(int Socket) {
  // Lets callers pass on the -1 of a failed NewTcpSocket without testing it.
  if (Socket < 0)
    return;
  shutdown(Socket, SHUT_RDWR);
  close(Socket);
}
