/*
 * Turns host and port texts into IPv4 addresses, then connects, binds, waits and moves bytes on a
 * socket the caller supplies. SockMakeAddr serves the connect and bind routines and shares its
 * dotted-text check and its resolver loop with ResolveHost. The waits that can be stopped go
 * through WaitFor, while SockCanRead runs a poll loop of its own. Failures are read from errno
 * right after the call that set it, mostly through SockCheck, and SockErrorText turns the number
 * into words. Nothing here opens or closes a socket; that stays with the caller.
 */
#include "base/slxsock.h"

#include "base/classes2.h"
#include "base/quendstrings.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iterator>
#include <system_error>

namespace {

// A peer that resets the connection must not kill the process: every send uses MSG_NOSIGNAL, and
// SIGPIPE is ignored for the calls that cannot take that flag.
[[maybe_unused]] const bool SigpipeIgnored = [] {
  // The setting holds for the whole process, not only for sockets: a write to a broken pipe
  // anywhere then fails with EPIPE instead of raising the signal.
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}();

bool ParseDotted(const std::string &Host, in_addr &Address) { return inet_aton(Host.c_str(), &Address) != 0; }

// Runs Visit on each IPv4 address of a host name in the order the resolver returns them.
template <typename F> void LookUpName(const std::string &Host, F Visit) {
  // Visit returns true to go on and false to stop at the address it was given. When the lookup
  // fails Visit is not called at all, so callers must set their fallback beforehand.
  addrinfo Hints{};
  Hints.ai_family = AF_INET;
  // Without a socket type the resolver may return the same address once for each type, which would
  // put duplicates in ResolveHost's list.
  Hints.ai_socktype = SOCK_STREAM;
  addrinfo *Result = nullptr;
  if (getaddrinfo(Host.c_str(), nullptr, &Hints, &Result) != 0)
    return;
  for (addrinfo *Ai = Result; Ai; Ai = Ai->ai_next)
    if (Ai->ai_family == AF_INET && !Visit(reinterpret_cast<const sockaddr_in *>(Ai->ai_addr)->sin_addr))
      break;
  // The addresses handed to Visit live in this list, so Visit must copy what it wants to keep.
  freeaddrinfo(Result);
}

} // namespace

// Only ResolveHost asks the hook. SockMakeAddr goes straight to the system's resolver, so
// connecting or binding by name is not affected by it.
std::function<void(const std::string &Host, TMyStrings &List)> ResolveHostHook;

void SockMakeAddr(sockaddr_in &Address, const std::string &Host, const std::string &Port) {
  std::memset(&Address, 0, sizeof(Address));
  Address.sin_family = AF_INET;
  Address.sin_port = htons(static_cast<uint16_t>(StrToIntDef(Port, 0)));
  // Set before the lookup because LookUpName leaves the address alone when it finds nothing; a
  // zero here would mean "any address" and let a bind succeed on a name that does not resolve.
  Address.sin_addr.s_addr = INADDR_NONE;
  if (ParseDotted(Host, Address.sin_addr))
    return;
  LookUpName(Host, [&](const in_addr &Found) {
    Address.sin_addr = Found;
    // The first address wins; the others are not tried when a connect to it fails.
    return false;
  });
}

void ResolveHost(const std::string &Host, TMyStrings &List) {
  List.Clear();
  in_addr Dotted;
  if (ParseDotted(Host, Dotted)) {
    List.Add(Host);
    return;
  }
  if (ResolveHostHook) {
    ResolveHostHook(Host, List);
    return;
  }
  LookUpName(Host, [&](const in_addr &Found) {
    char Text[INET_ADDRSTRLEN];
    List.Add(inet_ntop(AF_INET, &Found, Text, sizeof(Text)));
    return true;
  });
}

int SockConnect(int Socket, const std::string &Host, const std::string &Port, int32_t &Error) {
  sockaddr_in Address;
  SockMakeAddr(Address, Host, Port);
  int Result = connect(Socket, reinterpret_cast<const sockaddr *>(&Address), sizeof(Address));
  // Taken straight after connect, before another call can change errno.
  Error = SockCheck(Result);
  return Result;
}

namespace {
// The time left until Deadline in ms, never below 0; never above Slice.
int SliceUntil(std::chrono::steady_clock::time_point Deadline, int Slice) {
  // The cast drops fractions of a millisecond, so less than 1 ms left counts as 0. With a Slice of
  // 50 and 130 ms left, successive waits are about 50, 50 and 30 ms.
  const auto Left =
      std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now()).count();
  return static_cast<int>(std::clamp<int64_t>(Left, 0, Slice));
}

// Polls for Events until they come, the deadline or Stop: 0, 110 (time-out), 4 (stopped) or poll's error.
int32_t WaitFor(int Socket, short Events, int32_t TimeoutMs, const std::atomic<bool> *Stop, int32_t TimeoutError) {
  constexpr int Slice = 50;
  // A steady clock keeps the limit right when the system time is changed. A TimeoutMs of 0 or less
  // puts the deadline at now, which still allows one poll that does not wait.
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(TimeoutMs, 0));
  for (;;) {
    if (Stop && *Stop)
      return EINTR;
    pollfd Fd{Socket, Events, 0};
    const int Wait = SliceUntil(Deadline, Slice);
    const int Result = poll(&Fd, 1, Wait);
    // An interrupted poll is no failure: it falls through to the deadline check and the loop goes
    // on with the time that is left.
    if (Result < 0 && errno != EINTR)
      return errno;
    if (Result > 0)
      return (Fd.revents & POLLNVAL) ? EBADF : 0;
    if (Wait == 0 || SliceUntil(Deadline, Slice) == 0)
      return TimeoutError;
  }
}
} // namespace

int32_t SockConnectWithin(int Socket, const std::string &Host, const std::string &Port, int32_t TimeoutMs,
                          const std::atomic<bool> *Stop) {
  sockaddr_in Address;
  SockMakeAddr(Address, Host, Port);
  // Only a non-blocking connect returns at once with EINPROGRESS and leaves the waiting to
  // WaitFor, where the time limit and Stop apply. A connect that ends at once, well or badly,
  // skips the wait.
  SockSetBlocking(Socket, false);
  int32_t Error = SockCheck(connect(Socket, reinterpret_cast<const sockaddr *>(&Address), sizeof(Address)));
  if (Error == EINPROGRESS) {
    Error = WaitFor(Socket, POLLOUT, TimeoutMs, Stop, ETIMEDOUT);
    // POLLOUT only tells that the attempt has ended, not how. SO_ERROR holds the outcome, for
    // example 0 when connected or 111 when refused, and overwrites Error with it.
    if (Error == 0) {
      socklen_t Length = sizeof(Error);
      if (getsockopt(Socket, SOL_SOCKET, SO_ERROR, &Error, &Length) != 0)
        Error = errno;
    }
  }
  // Reached on every path, also after a time-out or a stop. In those two cases the system may
  // still be working on the connect, so the socket is not fit for a new attempt.
  SockSetBlocking(Socket, true);
  return Error;
}

int32_t SockWaitReadable(int Socket, int32_t TimeoutMs, const std::atomic<bool> *Stop) {
  return WaitFor(Socket, POLLIN, TimeoutMs, Stop, EAGAIN);
}

int32_t SockBind(int Socket, const std::string &Host, const std::string &Port) {
  sockaddr_in Address;
  SockMakeAddr(Address, Host, Port);
  return SockCheck(bind(Socket, reinterpret_cast<const sockaddr *>(&Address), sizeof(Address)));
}

void SockSetBlocking(int Socket, bool Blocking) {
  int NonBlocking = Blocking ? 0 : 1;
  ioctl(Socket, FIONBIO, &NonBlocking);
}

int SockSendText(int Socket, const std::string &Data, int32_t &Error) {
  return SockSend(Socket, Data.data(), static_cast<int>(Data.size()), Error);
}

int SockSend(int Socket, const void *Buffer, int Length, int32_t &Error) {
  // Checked before the cast to size_t, which would turn -1 into a huge length.
  if (Length < 0) {
    Error = EINVAL;
    return -1;
  }
  // May accept fewer bytes than Length; the count comes back and sending the rest is up to the
  // caller.
  int Result = static_cast<int>(send(Socket, Buffer, static_cast<size_t>(Length), MSG_NOSIGNAL));
  Error = SockCheck(Result);
  return Result;
}

int SockRecv(int Socket, void *Buffer, int Size, int32_t &Error) {
  if (Size < 0) {
    Error = EINVAL;
    return -1;
  }
  int Result = static_cast<int>(recv(Socket, Buffer, static_cast<size_t>(Size), 0));
  // A return of 0 is no error to the system, so errno is not touched then; the close is given its
  // own number here so that callers can test Error alone.
  if (Result < 0)
    Error = errno;
  else
    Error = Result == 0 ? ENOTCONN : 0;
  return Result;
}

bool SockCanRead(int Socket, int32_t TimeoutMs, int32_t &Error) {
  using Clock = std::chrono::steady_clock;
  // Used only to shorten a positive wait after a signal. Waits of -1 and 0 are repeated unchanged,
  // since they have no remaining time to work out.
  const auto Deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs < 0 ? 0 : TimeoutMs);
  pollfd Fd{Socket, POLLIN, 0};
  int Wait = TimeoutMs < 0 ? -1 : TimeoutMs;
  int Result;
  // A signal that interrupts the wait is not a socket failure: wait out the rest of the time.
  while ((Result = poll(&Fd, 1, Wait)) < 0 && errno == EINTR)
    if (Wait > 0)
      Wait = static_cast<int>(std::max<int64_t>(
          0, std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count()));
  // poll reports a bad descriptor as an event with a positive result, not as -1, so SockCheck
  // below would take it for success.
  if (Result > 0 && (Fd.revents & POLLNVAL)) {
    Error = EBADF;
    return false;
  }
  // A time-out leaves Error at 0 and returns false, so false alone does not mean failure.
  Error = SockCheck(Result);
  // A hang-up or a pending error counts as readable: the read that follows reports it.
  return Result > 0 && (Fd.revents & (POLLIN | POLLHUP | POLLERR));
}

namespace {
void SetIntOption(int Socket, int Option, int32_t Value, int Level = SOL_SOCKET) {
  setsockopt(Socket, Level, Option, &Value, sizeof(Value));
}
} // namespace

void SockSetRecvBuf(int Socket, int32_t Size) { SetIntOption(Socket, SO_RCVBUF, Size); }

void SockSetSendBuf(int Socket, int32_t Size) { SetIntOption(Socket, SO_SNDBUF, Size); }

void SockSetKeepAlive(int Socket, bool Enable) { SetIntOption(Socket, SO_KEEPALIVE, Enable ? 1 : 0); }

void SockSetDeadPeerLimits(int Socket) {
  // The three probe settings have no effect unless keep-alive itself is on. The first two are in
  // seconds, while the limit on unacknowledged output is in milliseconds.
  SockSetKeepAlive(Socket, true);
  SetIntOption(Socket, TCP_KEEPIDLE, DeadPeerIdleS, IPPROTO_TCP);
  SetIntOption(Socket, TCP_KEEPINTVL, DeadPeerProbeIntervalS, IPPROTO_TCP);
  SetIntOption(Socket, TCP_KEEPCNT, DeadPeerProbes, IPPROTO_TCP);
  SetIntOption(Socket, TCP_USER_TIMEOUT, DeadPeerUnackedMs, IPPROTO_TCP);
}

void SockPeerAddr(int Socket, sockaddr_in &Address) {
  // Length goes in as the room in Address and comes back as the size used. When the call fails, as
  // on an unconnected socket, Address keeps what the caller put there.
  socklen_t Length = sizeof(Address);
  getpeername(Socket, reinterpret_cast<sockaddr *>(&Address), &Length);
}

void SockLocalAddr(int Socket, sockaddr_in &Address) {
  socklen_t Length = sizeof(Address);
  getsockname(Socket, reinterpret_cast<sockaddr *>(&Address), &Length);
}

// errno is meaningful only directly after the failing call, so nothing that might set it may come
// between that call and this one.
int32_t SockCheck(int Result) { return Result == -1 ? errno : 0; }

std::string SockErrorText(int32_t Code) {
  struct Row {
    int32_t Code;
    const char *Text;
  };
  // The table is searched first, so its wording wins over the system's: 2 gives "Non authoritative
  // - host not found", not the system's text for a missing file. The numbers above 0 that are
  // absent, such as 32, get the system's text.
  static constexpr Row Table[] = {
      {-6, "Valid name, no data record of requested type"},
      {-5, "WSAEDISCON-10101"},
      {-4, "Winsock not initialized"},
      {-3, "Winsock DLL cannot support this application"},
      {-2, "Network subsystem is unusable"},
      {-1, "Too many processes"},
      {0, "OK"},
      {1, "Host not found"},
      {2, "Non authoritative - host not found"},
      {3, "Non recoverable error"},
      {4, "Interrupted system call"},
      {9, "Bad file number"},
      {11, "Operation would block"},
      {13, "Permission denied"},
      {14, "Bad address"},
      {22, "Invalid argument"},
      {24, "Too many open files"},
      {36, "File name is too long"},
      {39, "Directory is not empty"},
      {40, "Too many levels of symbolic links"},
      {66, "Too many levels of remote in path"},
      {87, "Too many users"},
      {88, "Socket operation on nonsocket"},
      {89, "Destination address required"},
      {90, "Message too long"},
      {91, "Protocol wrong type for socket"},
      {92, "Protocol not available"},
      {93, "Protocol not supported"},
      {94, "Socket not supported"},
      {95, "Operation not supported on socket"},
      {96, "Protocol family not supported"},
      {97, "Address family not supported"},
      {98, "Address already in use"},
      {99, "Can't assign requested address"},
      {100, "Network is down"},
      {101, "Network is unreachable"},
      {102, "Network dropped connection on reset"},
      {103, "Software caused connection abort"},
      {104, "Connection reset by peer"},
      {105, "No buffer space available"},
      {106, "Socket is already connected"},
      {107, "Socket is not connected"},
      {108, "Can't send after socket shutdown"},
      {109, "Too many references:can't splice"},
      {110, "Connection timed out"},
      {111, "Connection refused"},
      {112, "Host is down"},
      {113, "No route to host"},
      {114, "Operation already in progress"},
      {115, "Operation now in progress"},
      {116, "Stale NFS file handle"},
      {122, "Disk quota exceeded"},
  };
  // Adding or removing a row means changing this count as well.
  static_assert(std::size(Table) == 52);
  for (const Row &R : Table)
    if (R.Code == Code)
      return R.Text;
  // Any other error number is named as the system names it.
  if (Code > 0)
    return std::generic_category().message(Code);
  // Reached only by negative codes below the table's range: -7 gives "Not a known error (-7)".
  return "Not a known error (" + std::to_string(Code) + ")";
}
