#pragma once
// The short-lived worker threads of the server (the outgoing services, the background name lookups)
// and how a worker takes the state mutex without ever blocking a shutdown.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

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
