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
void SockPeerAddr(int Socket, sockaddr_in &Address);
void SockLocalAddr(int Socket, sockaddr_in &Address);
// The system error number when Result is -1, else 0.
int32_t SockCheck(int Result);
// The text of a socket error: the table's own text for Code, else the system's text for the error
// number, else "Not a known error (<Code>)".
std::string SockErrorText(int32_t Code);
