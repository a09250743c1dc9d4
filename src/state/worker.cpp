#include "state/worker.h"

#include <algorithm>

#include "base/logging.h"
#include "state/statelock.h"

void TWorker::Start(std::function<void(const std::atomic<bool> &Stop)> Body) {
  Stop();
  StopFlag = false;
  Done = false;
  Thread = std::thread([this, Body = std::move(Body)] {
    try {
      Body(StopFlag);
    } catch (...) {
      DebugLogException("an outgoing worker");
    }
    Done = true;
  });
}

bool TWorker::Reap() {
  if (!Thread.joinable())
    return true;
  if (!Done)
    return false;
  Thread.join();
  return true;
}

void TWorker::Stop() {
  {
    std::lock_guard<std::mutex> Guard(NapLock);
    StopFlag = true;
  }
  NapEnd.notify_all();
  if (Thread.joinable())
    Thread.join();
}

void TWorker::Nap(std::chrono::milliseconds Time) {
  std::unique_lock<std::mutex> Guard(NapLock);
  NapEnd.wait_for(Guard, Time, [this] { return StopFlag.load() || Woken; });
  Woken = false;
}

void TWorker::Wake() {
  {
    std::lock_guard<std::mutex> Guard(NapLock);
    Woken = true;
  }
  NapEnd.notify_all();
}

bool LockStateUnlessStopped(std::unique_lock<std::mutex> &Guard, const std::atomic<bool> &Stop) {
  Guard = std::unique_lock<std::mutex>(StateLock, std::defer_lock);
  // A busy server thread holds the mutex for most of each pass: the pauses between tries grow, so that
  // a worker waiting through a long burst of load wakes a few dozen times a second, not hundreds.
  auto Pause = std::chrono::milliseconds(2);
  while (!Stop) {
    if (Guard.try_lock())
      return true;
    std::this_thread::sleep_for(Pause);
    Pause = std::min(Pause * 2, std::chrono::milliseconds(16));
  }
  return false;
}
