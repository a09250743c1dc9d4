#pragma once
// A thin layer over the system's IPv4 TCP socket calls. Every routine reports failure through an error
// number (0 for success, else the system error number), never through an exception.

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

class TMyStrings;

// Fills Address from a host (dotted text or a name) and a decimal port text; a name that does not
// resolve gives the all-ones address, so the connect or bind that follows fails.
void SockMakeAddr(sockaddr_in &Address, const std::string &Host, const std::string &Port);
// Clears List, then adds the host's IPv4 addresses as dotted texts (a dotted host is added unchanged).
// Callable from any thread.
void ResolveHost(const std::string &Host, TMyStrings &List);
// When set, ResolveHost asks it instead of the system's resolver (List is already empty). Tests put a
// table, a slow answer or no answer here; set it only while no thread resolves.
extern std::function<void(const std::string &Host, TMyStrings &List)> ResolveHostHook;
// Returns connect's result (0, or -1 on failure); Error gets the error number.
int SockConnect(int Socket, const std::string &Host, const std::string &Port, int32_t &Error);
// Connects a blocking socket within TimeoutMs, giving up early once Stop (when given) is set; the
// socket is blocking again afterwards. Returns the error number: 0, the connect's own error, 110 at
// the time-out, 4 when stopped.
int32_t SockConnectWithin(int Socket, const std::string &Host, const std::string &Port, int32_t TimeoutMs,
                          const std::atomic<bool> *Stop = nullptr);
// Waits up to TimeoutMs for the socket to turn readable, looking at Stop (when given) every 50 ms.
// Returns 0 when readable, 11 at the time-out (as a receive time-out reports it), 4 when stopped, or
// the poll's error.
int32_t SockWaitReadable(int Socket, int32_t TimeoutMs, const std::atomic<bool> *Stop = nullptr);
// Returns the error number of bind.
int32_t SockBind(int Socket, const std::string &Host, const std::string &Port);
void SockSetBlocking(int Socket, bool Blocking);
// Send and receive return the number of bytes moved, or -1.
int SockSendText(int Socket, const std::string &Data, int32_t &Error);
int SockSend(int Socket, const void *Buffer, int Length, int32_t &Error);
// A peer that closed the connection gives 0 with Error 107.
int SockRecv(int Socket, void *Buffer, int Size, int32_t &Error);
// Whether the socket is readable (data, the peer's close or a pending error) within TimeoutMs;
// -1 waits without limit, 0 only polls.
bool SockCanRead(int Socket, int32_t TimeoutMs, int32_t &Error);
void SockSetRecvBuf(int Socket, int32_t Size);
void SockSetSendBuf(int Socket, int32_t Size);
void SockSetKeepAlive(int Socket, bool Enable);

// A peer whose line drops without a close (a modem hangs up, a NAT forgets the connection, a laptop
// sleeps) tells nothing. Left to the system's defaults, output waits about 15 minutes for its
// acknowledgement and a silent connection is first probed after two hours; meanwhile the peer's nick
// stays online and its every retry is refused. A client or link connection is given up within two
// minutes either way:
// - output unacknowledged this long (or held back this long by a peer whose window stays shut) ends
//   the connection;
constexpr int32_t DeadPeerUnackedMs = 120000;
// - a connection silent for a minute is probed every 20 seconds; one that answers none of three
//   probes is ended two minutes after its peer was last heard. The probes also keep a NAT's mapping of
//   an idle connection alive.
constexpr int32_t DeadPeerIdleS = 60;
constexpr int32_t DeadPeerProbeIntervalS = 20;
constexpr int32_t DeadPeerProbes = 3;
static_assert((DeadPeerIdleS + DeadPeerProbes * DeadPeerProbeIntervalS) * 1000 == DeadPeerUnackedMs,
              "the last unanswered probe ends the connection when unacknowledged output would");
// Keep-alive with the probes above and the limit on unacknowledged output; a listening socket hands
// them on to every connection it accepts.
void SockSetDeadPeerLimits(int Socket);
void SockPeerAddr(int Socket, sockaddr_in &Address);
void SockLocalAddr(int Socket, sockaddr_in &Address);
// The system error number when Result is -1, else 0.
int32_t SockCheck(int Result);
// The text of a socket error: the table's own text for Code, else the system's text for the error
// number, else "Not a known error (<Code>)".
std::string SockErrorText(int32_t Code);
