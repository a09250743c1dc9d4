#include "link/packer.h"

#include "link/linkio.h"
#include "server/readiness.h"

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
  }

  bool Start() {
    if (Failed)
      return false;
    if (!Worker.joinable()) {
      try {
        Worker = std::thread([this] { Run(); });
      } catch (const std::exception &) {
        Failed = true;
        return false;
      }
    }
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

  // The server thread calls this on every visit to the links, before it looks for packed batches.
  void Drain() { Raised.store(false, std::memory_order_release); }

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
      bool Waited, More;
      {
        std::lock_guard<std::mutex> Guard(M);
        Job->Done.store(true, std::memory_order_release);
        Waited = Awaiting > 0;
        More = !Jobs.empty();
      }
      if (Waited)
        Finished.notify_all();
      // While more batches wait to be packed, the last of them wakes the server thread: it then takes
      // them all in one visit and one send instead of a wake-up and a send per batch. A wake-up since
      // the last visit to the links already brings the server thread there: no second one (each costs
      // a system call).
      if (!More && !Raised.exchange(true, std::memory_order_acq_rel))
        WakeServerThread();
    }
  }

  std::mutex M;
  std::condition_variable Wake, Finished;
  std::deque<std::shared_ptr<TPackJob>> Jobs;
  std::thread Worker;
  bool Stop = false;
  bool Failed = false;
  bool Idle = false;    // the worker waits for a job
  std::atomic<bool> Raised{false}; // the server thread was woken for a batch since the last drain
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
