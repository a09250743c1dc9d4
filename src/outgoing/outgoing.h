#pragma once
// What the outgoing services share: the built-in endpoints (tests point them at fakes on loopback),
// the hook that sets the system clock, the short-lived worker threads and how a worker takes the
// state mutex without ever blocking a shutdown.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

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

// One short-lived thread. Start runs Body on a new thread (a finished earlier one is joined first);
// Body sees Stop and should end soon after it is set. Stop sets it and joins.
class TWorker {
public:
  TWorker() = default;
  TWorker(const TWorker &) = delete;
  TWorker &operator=(const TWorker &) = delete;
  ~TWorker() { Stop(); }

  void Start(std::function<void(const std::atomic<bool> &Stop)> Body);
  // Started and its body has not returned yet.
  bool Busy() const { return Thread.joinable() && !Done; }
  // Joins a thread whose body has returned; True when none is left.
  bool Reap();
  void Stop();
  // From the body: sleeps for Time, or until Stop or Wake is called (a Wake before the nap ends the next
  // nap at once).
  void Nap(std::chrono::milliseconds Time);
  void Wake();

private:
  std::thread Thread;
  std::atomic<bool> StopFlag{false};
  std::atomic<bool> Done{true};
  bool Woken = false; // under NapLock
  std::mutex NapLock;
  std::condition_variable NapEnd;
};

// Takes StateLock into Guard, retrying until it gets it; False (without the lock) once Stop is set, so
// a worker never keeps the server thread waiting in a join.
bool LockStateUnlessStopped(std::unique_lock<std::mutex> &Guard, const std::atomic<bool> &Stop);

// The first address ResolveHost finds for Host, empty when none.
std::string FirstAddressOf(const std::string &Host);
// A new blocking IPv4 TCP socket, -1 on failure.
int NewTcpSocket();
// Shuts the socket down both ways and closes it.
void ShutAndClose(int Socket);
