#include "transport/packer.h"

#include "loop/readiness.h"
#include "transport/linkwire.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class TPacker {
public:
  ~TPacker() {
    {
      std::lock_guard<std::mutex> Guard(M);
      Stop = true;
    }
    Wake.notify_all();
    for (std::thread &Worker : Workers)
      Worker.join();
  }

  bool Start() {
    std::lock_guard<std::mutex> Guard(M);
    return Spawn();
  }

  // A busy worker finds the job itself: an idle one is woken (waking costs a system call) only when no
  // worker is busy, or when jobs pile up behind the busy ones; then, with none idle, another starts if
  // it may, and one link's batches pack side by side. Received batches are not worth a wake-up while
  // a worker naps: it finds them within a nap.
  void Submit(const std::shared_ptr<TPackJob> *Job, size_t Count) {
    bool WakeIt = false;
    {
      std::lock_guard<std::mutex> Guard(M);
      Jobs.insert(Jobs.end(), Job, Job + Count);
      Queued.fetch_add(Count, std::memory_order_release);
      const bool Busy = Workers.size() > Idle;
      const bool Napped = Job[0]->Inflate && Napping > 0;
      if (!Napped && (!Busy || Jobs.size() > 1)) {
        WakeIt = Idle > 0;
        if (!WakeIt && Workers.size() < MaxWorkers)
          Spawn();
      }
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

  // The server thread calls this on every visit to the links, before it looks for packed batches. It
  // and a worker's raise below are sequentially consistent: either the visit sees the worker's batch
  // done, or the worker sees the signal cleared and wakes the server thread again.
  void Drain() { Raised.store(false, std::memory_order_seq_cst); }

private:
  // Starts one more worker (under M). The first failure to start one leaves the pool as it is; with no
  // worker at all, batches are packed on the server thread.
  bool Spawn() {
    if (!Workers.empty() && Workers.size() >= MaxWorkers)
      return true;
    if (Failed)
      return !Workers.empty();
    try {
      Workers.emplace_back([this] { Run(); });
    } catch (const std::exception &) {
      Failed = true;
    }
    return !Workers.empty();
  }

  void Run() {
    for (;;) {
      std::shared_ptr<TPackJob> Job;
      {
        std::unique_lock<std::mutex> Guard(M);
        while (!Stop && Jobs.empty()) {
          // Shortly after a job, a worker naps instead of sleeping: a server thread that receives
          // batches then hands them over without waking anyone, and they wait at most a nap. The nap
          // looks at the queue's length without the lock, so a nap that finds nothing takes no lock
          // the server thread may then wait for (a wake-up more for it each time). One napping worker
          // finds the batches as well as several would, at a fraction of the naps.
          const Clock::time_point WarmUntil = LastJob + WarmFor;
          const bool Warm = Napping == 0 && Clock::now() < WarmUntil;
          Idle++;
          Napping += Warm;
          if (Warm) {
            Guard.unlock();
            do
              std::this_thread::sleep_for(Nap);
            while (Queued.load(std::memory_order_acquire) == 0 && Clock::now() < WarmUntil);
            Guard.lock();
          } else {
            Wake.wait(Guard);
          }
          Napping -= Warm;
          Idle--;
        }
        if (Stop)
          return;
        Job = std::move(Jobs.front());
        Jobs.pop_front();
        Queued.fetch_sub(1, std::memory_order_relaxed);
        if (Job->Inflate)
          LastJob = Clock::now();
      }
      try {
        if (Job->Inflate)
          Job->Failed = !InflateBuf(Job->Packed, MaxInflated, Job->Plain);
        else if (Job->Packed = CompressBuf(Job->Plain, Job->Level);
                 static_cast<int64_t>(Job->Packed.size()) <= MaxLinkText)
          // The batch leaves packed: its plain frames need no memory while it waits to be sent.
          std::string().swap(Job->Plain);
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
      if (!More && !Raised.exchange(true, std::memory_order_seq_cst))
        WakeServerThread();
    }
  }

  // Deflate at a high level costs a hub more than all its other work; a few workers keep up with one
  // busy link (or inflate what a searching server's links bring back) while leaving cores to the rest
  // of the machine.
  const size_t MaxWorkers = std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 1, 3);
  std::mutex M;
  std::condition_variable Wake, Finished;
  std::deque<std::shared_ptr<TPackJob>> Jobs;
  std::atomic<size_t> Queued{0}; // Jobs' length, for napping workers
  std::vector<std::thread> Workers;
  bool Stop = false;
  bool Failed = false;
  size_t Idle = 0;    // workers waiting for a job
  size_t Napping = 0; // of them, those that look for jobs again after a nap
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::microseconds Nap{200};
  static constexpr std::chrono::milliseconds WarmFor{20};
  Clock::time_point LastJob;       // when a worker last took a received batch
  std::atomic<bool> Raised{false}; // the server thread was woken for a batch since the last drain
  int32_t Awaiting = 0;            // server-thread callers waiting for a job to be done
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
  Packer().Submit(&Job, 1);
}

void SubmitPacks(std::vector<std::shared_ptr<TPackJob>> &Jobs) {
  if (!Jobs.empty())
    Packer().Submit(Jobs.data(), Jobs.size());
  Jobs.clear();
}

void AwaitPack(const TPackJob &Job) {
  if (!Job.Done.load(std::memory_order_acquire))
    Packer().Await(Job);
}

void DrainPackSignal() { Packer().Drain(); }
