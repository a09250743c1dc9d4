/*
 * Receives through SockRecv and counts only positive results, so errors and closed connections
 * leave the traffic counters unchanged.
 */
#include "base/framereader.h"

#include "base/slxsock.h"
#include "base/ticks.h"
#include "base/vars.h"

int RecvFrameBytes(int32_t Sock, char *To, int32_t Want, int32_t &Error) {
  const int Got = SockRecv(Sock, To, Want, Error);
  if (Got > 0) {
    BytesInMinute += Got;
    BytesRecvWindow += static_cast<uint32_t>(Got);
  }
  return Got;
}
