#include "loop/readiness.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct TWatch {
  TSocketKind Kind = TSocketKind::None;
  void *Owner = nullptr;
  uint32_t Events = 0; // as registered with the kernel; 0: not in the set
  bool Ready = false;
};

int EpollFd = -1;
// Written by WakeServerThread from any thread; lives as long as the process, so a writer never meets a
// descriptor closed under it. It sits in every set under the data value WakeMark.
std::atomic<int> WakeFd{-1};
constexpr uint64_t WakeMark = ~uint64_t{0};
// The last wait was ended by WakeServerThread (server thread only).
bool Woken = false;
// The thread that opened the set: the one that waits on it.
std::atomic<std::thread::id> Waiter;
// Indexed by descriptor: descriptors are small and dense, so a vector beats a map.
std::vector<TWatch> Watches;

TWatch *Find(int32_t Fd) {
  if (Fd < 0 || static_cast<size_t>(Fd) >= Watches.size() || Watches[Fd].Kind == TSocketKind::None)
    return nullptr;
  return &Watches[Fd];
}

void Apply(int32_t Fd, TWatch &W, uint32_t Events) {
  if (W.Events == Events)
    return;
  epoll_event E{};
  E.events = Events;
  E.data.fd = Fd;
  if (Events == 0)
    epoll_ctl(EpollFd, EPOLL_CTL_DEL, Fd, nullptr);
  else
    epoll_ctl(EpollFd, W.Events == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, Fd, &E);
  W.Events = Events;
}

} // namespace

bool OpenReadiness() {
  CloseReadiness();
  EpollFd = epoll_create1(EPOLL_CLOEXEC);
  if (EpollFd == -1)
    return false;
  if (WakeFd == -1)
    WakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (WakeFd != -1) {
    epoll_event E{};
    E.events = EPOLLIN;
    E.data.u64 = WakeMark;
    epoll_ctl(EpollFd, EPOLL_CTL_ADD, WakeFd, &E);
  }
  Woken = false;
  Waiter = std::this_thread::get_id();
  return true;
}

void WakeFromOtherThread() {
  if (Waiter.load() != std::this_thread::get_id())
    WakeServerThread();
}

void WakeServerThread() {
  const int Fd = WakeFd.load();
  if (Fd == -1)
    return;
  const uint64_t One = 1;
  // A full counter already wakes the waiter: the result does not matter.
  [[maybe_unused]] const ssize_t Written = write(Fd, &One, sizeof One);
}

bool TakeWake() { return std::exchange(Woken, false); }

void CloseReadiness() {
  if (EpollFd != -1)
    close(EpollFd);
  EpollFd = -1;
  std::vector<TWatch>().swap(Watches);
}

bool ReadinessOpen() { return EpollFd != -1; }

void WatchSocket(int32_t Fd, TSocketKind Kind, void *Owner, uint32_t Events) {
  if (EpollFd == -1 || Fd < 0)
    return;
  if (static_cast<size_t>(Fd) >= Watches.size())
    Watches.resize(static_cast<size_t>(Fd) + 1 + Watches.size() / 2);
  // A new registration: whatever the table says, the kernel may still hold the descriptor of a socket
  // closed behind the table's back, so the kernel is asked in any case.
  TWatch &W = Watches[Fd];
  W.Kind = Kind;
  W.Owner = Owner;
  epoll_event E{};
  E.events = Events;
  E.data.fd = Fd;
  if (Events == 0)
    epoll_ctl(EpollFd, EPOLL_CTL_DEL, Fd, nullptr);
  else if (epoll_ctl(EpollFd, EPOLL_CTL_ADD, Fd, &E) != 0 && errno == EEXIST)
    epoll_ctl(EpollFd, EPOLL_CTL_MOD, Fd, &E);
  W.Events = Events;
}

void SetWatchEvents(int32_t Fd, uint32_t Events) {
  if (TWatch *W = Find(Fd))
    Apply(Fd, *W, Events);
}

uint32_t WatchEvents(int32_t Fd) {
  const TWatch *W = Find(Fd);
  return W ? W->Events : 0;
}

void UnwatchSocket(int32_t Fd) {
  TWatch *W = Find(Fd);
  if (!W)
    return;
  Apply(Fd, *W, 0);
  *W = TWatch{};
}

void SetReadyFlag(int32_t Fd, bool Ready) {
  if (TWatch *W = Find(Fd))
    W->Ready = Ready;
}

bool ReadyFlag(int32_t Fd) {
  const TWatch *W = Find(Fd);
  return W && W->Ready;
}

int32_t WaitReady(TReadyEvent *Events, int32_t Max, int32_t Ms) {
  if (EpollFd == -1 || Max <= 0)
    return 0;
  using Clock = std::chrono::steady_clock;
  const auto Deadline = Clock::now() + std::chrono::milliseconds(Ms);
  static std::vector<epoll_event> Raw;
  if (Raw.size() < static_cast<size_t>(Max))
    Raw.resize(static_cast<size_t>(Max));
  int N;
  while ((N = epoll_wait(EpollFd, Raw.data(), Max, Ms)) < 0 && errno == EINTR) {
    Ms = static_cast<int32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count());
    if (Ms <= 0)
      return 0;
  }
  int32_t Stored = 0;
  for (int I = 0; I < N; I++) {
    if (Raw[I].data.u64 == WakeMark) {
      uint64_t Count;
      [[maybe_unused]] const ssize_t Read = read(WakeFd, &Count, sizeof Count);
      Woken = true;
      continue;
    }
    Events[Stored++] = {Raw[I].data.fd, TSocketKind::None, nullptr, Raw[I].events};
  }
  return Stored;
}

bool ResolveReady(TReadyEvent &Event) {
  const TWatch *W = Find(Event.Fd);
  if (!W)
    return false;
  Event.Kind = W->Kind;
  Event.Owner = W->Owner;
  return true;
}
