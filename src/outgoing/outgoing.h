#pragma once
// What the outgoing services share: the built-in endpoints (tests point them at fakes on loopback),
// the hook that sets the system clock; the short-lived worker threads they run on (state/worker.h).

#include "state/worker.h"

#include <cstdint>
#include <functional>
#include <string>

// The ports and time limits built into the program (the hosts are settings of [Outgoing]). Change
// them only while no worker runs.
struct TOutgoingEndpoints {
  std::string HttpPort = "80";
  std::string TimePort = "37";
  // The bound of every connect, and the receive time-outs of the time and HTTP clients.
  int32_t ConnectTimeoutMs = 10000;
  int32_t TimeReceiveMs = 3000;
  int32_t HttpReceiveMs = 30000;
};
extern TOutgoingEndpoints OutgoingEndpoints;

// Sets the system clock to a Unix time; returns 0 or the system error number. The program's own
// version calls clock_settime; tests record the value instead.
extern std::function<int32_t(uint32_t UnixTime)> SetSystemClockHook;

// The first address ResolveHost finds for Host, empty when none.
std::string FirstAddressOf(const std::string &Host);
// A new blocking IPv4 TCP socket, -1 on failure.
int NewTcpSocket();
// Shuts the socket down both ways and closes it.
void ShutAndClose(int Socket);
