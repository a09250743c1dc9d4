#pragma once
// TMainThread: the server's one thread that touches client sockets, link sockets and the state tables.
// It opens the listening sockets, runs its pass (accept, serve links, read clients, periodic tasks,
// housekeeping) until the server stops, then tells the links, disconnects everybody, saves every list
// file and frees the state.
//
// The thread holds the state mutex (state/statelock.h) while a pass works and releases it in every
// pause.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "state/statelock.h"

// The checkpoints of one pass, and the pass length beyond which their times go to "debug.log".
constexpr int CheckpointCount = 17;
constexpr uint32_t SlowPassMs = 2000;

class TMainThread {
public:
  // The creation steps ("debug.log", "serverstats"); the thread does not run until Start.
  TMainThread();
  TMainThread(const TMainThread &) = delete;
  TMainThread &operator=(const TMainThread &) = delete;
  // Waits for a started thread.
  ~TMainThread();

  void Start();
  // The loop ends after the current pass.
  void Terminate() { FTerminated = true; }
  bool Terminated() const { return FTerminated; }
  // Waits until the thread body has returned (at once when it never started).
  void WaitFor();
  bool Finished() const { return FFinished; }

  // Listening ports (loop/ports.cpp). The Accept* routines return False when accept failed.
  void CreateSockets();
  bool ListenOn(int32_t &Sock, int32_t Port);
  void Accept();
  bool AcceptClient(int32_t ListenSock);
  bool AcceptOldReport();
  bool AcceptNewReport();
  bool AcceptMeta();

  // Releases and removes every finished connection and every one silent beyond the login time-out.
  // The other periodic tasks work in the floors above and run as timers (loop/timers.h).
  void CheckTimeouts();
  // GetTicks − ServerStartTick in 64 bits: the 32-bit tick wraps after 1193 hours.
  uint64_t ElapsedSinceStart();

private:
  uint32_t ElapsedLast = 0;
  uint64_t ElapsedWraps = 0;
  std::thread Thread;
  // The state mutex as the thread holds it.
  std::unique_lock<std::mutex> StateGuard;
  // Tick of the last walk of every connection for time-outs (once a second, or when a socket closed).
  uint32_t TimeoutWalkTick = 0;
  // When a pause last ended for a ready socket or a wake-up.
  std::chrono::steady_clock::time_point LastActive;
  // The pass began with an idle wait that ran its course: nothing happened.
  bool QuietPass = false;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};

  void Execute();
  void StartOfExecute();
  void RunPass();
  void EndOfExecute();
  // Releases the state mutex for at most Ms, ending early when a socket the pass serves turns readable.
  // Output queued for other connections leaves first; output a full socket held back leaves as soon as
  // the socket takes more, and bulk output left by the fair share leaves in rounds meanwhile.
  // A pause that may idle (MayIdle) goes on past Ms while nothing is pending, until the next task falls
  // due (IdleWaitMs), so an idle server does not wake many times a second for nothing.
  void Pause(uint32_t Ms, bool MayIdle = false);
  uint32_t IdleWaitMs() const;
  // How long after the last walk of the connections for time-outs the next one is due.
  uint32_t TimeoutWalkMs() const;
  void Checkpoint(int K);
};

// The running server thread; nil before the start-up creates it.
extern TMainThread *MainThread;
// GetTicks at the start of the current pass, and the milliseconds since then at each checkpoint.
extern uint32_t PassStart;
extern uint32_t StepTimes[CheckpointCount];
// The nick that ordered the stop; the links are told.
extern std::string ShutdownBy;

// Asks the window to close once the server thread has shut down; the window installs SyncCloseHook,
// which only queues the close on the GUI thread and never waits for it.
void SyncClose();
extern std::function<void()> SyncCloseHook;

// Runs everything queued on cmd_list: protocol messages as the console user, housekeeping items
// directly (each through the table, loop/hooks.h).
void SyncData();

// The longest idle pause, in ms (1000 unless set). Other threads (the window, tests) change the server's
// state under the state mutex without telling the server thread, so it looks again at least this often;
// what they queue for it (window commands, output) wakes it at once. A program without such threads
// sets it longer before the server thread starts: the pause then lasts until the next task is due.
extern std::atomic<uint32_t> IdleWaitCapMs;

// Test hooks: the pause between telling the links and shutting down (5000 ms), and the passes run.
extern std::atomic<uint32_t> ShutdownPauseMs;
extern std::atomic<uint64_t> PassCount;
