#include "link/packer.h"

#include "link/linkio.h"
#include "server/readiness.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace {

class TPacker {
public:
  ~TPacker() {
    {
      std::lock_guard<std::mutex> Guard(M);
      Stop = true;
    }
    Wake.notify_all();
    if (Worker.joinable())
      Worker.join();
    if (Signal != -1)
      ::close(Signal);
  }

  bool Start() {
    if (Failed)
      return false;
    if (Signal == -1) {
      Signal = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
      if (Signal == -1) {
        Failed = true;
        return false;
      }
    }
    if (!Worker.joinable()) {
      try {
        Worker = std::thread([this] { Run(); });
      } catch (const std::exception &) {
        Failed = true;
        return false;
      }
    }
    // Registered again after the readiness set was reopened; the kernel is asked only then.
    if (WatchEvents(Signal) != EPOLLIN)
      WatchSocket(Signal, TSocketKind::Link, nullptr, EPOLLIN);
    return true;
  }

  // A busy worker finds the job itself: only an idle one is woken (waking costs a system call).
  void Submit(const std::shared_ptr<TPackJob> &Job) {
    bool WakeIt;
    {
      std::lock_guard<std::mutex> Guard(M);
      Jobs.push_back(Job);
      WakeIt = Idle;
    }
    if (WakeIt)
      Wake.notify_one();
  }

  void Await(const TPackJob &Job) {
    std::unique_lock<std::mutex> Guard(M);
    Awaiting++;
    Finished.wait(Guard, [&Job] { return Job.Done.load(std::memory_order_acquire); });
    Awaiting--;
  }

  // One read takes the whole count, and only a raised signal is read: the server thread calls this on
  // every visit to the links.
  void Drain() {
    uint64_t Count;
    if (Signal != -1 && Raised.exchange(false, std::memory_order_acq_rel) &&
        ::read(Signal, &Count, sizeof Count) != sizeof Count)
      Raised.store(true, std::memory_order_release); // raised but not yet written: read it next time
  }

private:
  void Run() {
    for (;;) {
      std::shared_ptr<TPackJob> Job;
      {
        std::unique_lock<std::mutex> Guard(M);
        Idle = true;
        Wake.wait(Guard, [this] { return Stop || !Jobs.empty(); });
        Idle = false;
        if (Stop)
          return;
        Job = std::move(Jobs.front());
        Jobs.pop_front();
      }
      try {
        Job->Packed = CompressBuf(Job->Plain, Job->Level);
      } catch (const std::exception &) {
        Job->Failed = true;
      }
      bool Waited;
      {
        std::lock_guard<std::mutex> Guard(M);
        Job->Done.store(true, std::memory_order_release);
        Waited = Awaiting > 0;
      }
      if (Waited)
        Finished.notify_all();
      // A signal not yet drained already ends the main loop's wait: no second write.
      if (!Raised.exchange(true, std::memory_order_acq_rel)) {
        const uint64_t One = 1;
        [[maybe_unused]] const ssize_t Written = ::write(Signal, &One, sizeof One);
      }
    }
  }

  std::mutex M;
  std::condition_variable Wake, Finished;
  std::deque<std::shared_ptr<TPackJob>> Jobs;
  std::thread Worker;
  int Signal = -1;
  bool Stop = false;
  bool Failed = false;
  bool Idle = false;    // the worker waits for a job
  std::atomic<bool> Raised{false}; // Signal was (or is about to be) written since the last drain
  int32_t Awaiting = 0; // server-thread callers waiting for a job to be done
};

TPacker &Packer() {
  static TPacker Instance;
  return Instance;
}

} // namespace

bool PackerAvailable() { return ReadinessOpen() && Packer().Start(); }

void SubmitPack(const std::shared_ptr<TPackJob> &Job) {
  if (Job->Alone) {
    Job->Done.store(true, std::memory_order_release);
    return;
  }
  Packer().Submit(Job);
}

void AwaitPack(const TPackJob &Job) {
  if (!Job.Done.load(std::memory_order_acquire))
    Packer().Await(Job);
}

void DrainPackSignal() { Packer().Drain(); }
