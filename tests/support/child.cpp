/*
 * Polls the child every 20 ms without blocking; the poll that finds it ended also reaps it and
 * yields its raw wait status.
 */
#include "support/child.h"

#include <sys/wait.h>

#include <chrono>
#include <thread>

int WaitExit(pid_t Pid, int TimeoutMs) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  int Status = 0;
  while (std::chrono::steady_clock::now() < Deadline) {
    if (waitpid(Pid, &Status, WNOHANG) == Pid)
      return Status;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}
