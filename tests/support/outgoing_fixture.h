#pragma once
// Fakes for the outgoing services: a resolver table, a line- or byte-level service on an ephemeral
// loopback port, and guards that put the built-in endpoints and the clock hook back after a test.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/classes2.h"
#include "base/slxsock.h"
#include "outgoing/outgoing.h"

// Answers ResolveHost from a table while it lives; names in Blocked wait until Release (at most 10 s).
class ResolverTable {
public:
  explicit ResolverTable(std::map<std::string, std::string> Table, std::set<std::string> Blocked = {})
      : Table_(std::move(Table)), Blocked_(std::move(Blocked)) {
    ResolveHostHook = [this](const std::string &Host, TMyStrings &List) {
      if (Blocked_.count(Host)) {
        std::unique_lock<std::mutex> Guard(Lock_);
        Waiting_++;
        Changed_.notify_all();
        Changed_.wait_for(Guard, std::chrono::seconds(10), [this] { return Released_; });
      }
      const auto Found = Table_.find(Host);
      if (Found != Table_.end())
        List.Add(Found->second);
    };
  }
  ~ResolverTable() {
    Release();
    ResolveHostHook = nullptr;
  }
  void Release() {
    std::lock_guard<std::mutex> Guard(Lock_);
    Released_ = true;
    Changed_.notify_all();
  }
  // Waits until a blocked name is being resolved.
  bool WaitBlocked(int TimeoutMs = 5000) {
    std::unique_lock<std::mutex> Guard(Lock_);
    return Changed_.wait_for(Guard, std::chrono::milliseconds(TimeoutMs), [this] { return Waiting_ > 0; });
  }

private:
  std::map<std::string, std::string> Table_;
  std::set<std::string> Blocked_;
  std::mutex Lock_;
  std::condition_variable Changed_;
  int Waiting_ = 0;
  bool Released_ = false;
};

// Puts OutgoingEndpoints and SetSystemClockHook back as they were.
class OutgoingGuard {
public:
  OutgoingGuard() : Saved_(OutgoingEndpoints), Clock_(SetSystemClockHook) {}
  ~OutgoingGuard() {
    OutgoingEndpoints = Saved_;
    SetSystemClockHook = Clock_;
  }

private:
  TOutgoingEndpoints Saved_;
  std::function<int32_t(uint32_t)> Clock_;
};

// A service on 127.0.0.1 and an ephemeral port. Each accepted connection runs Serve on a thread of its
// own; Serve gets the socket and the service (to read what came). The socket is closed when Serve
// returns.
class FakeService {
public:
  using Handler = std::function<void(int Fd, FakeService &Self)>;
  explicit FakeService(Handler Serve) : Serve_(std::move(Serve)) {
    Listener_ = socket(AF_INET, SOCK_STREAM, 0);
    int On = 1;
    setsockopt(Listener_, SOL_SOCKET, SO_REUSEADDR, &On, sizeof On);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(Listener_, reinterpret_cast<sockaddr *>(&A), sizeof A);
    listen(Listener_, 16);
    socklen_t Len = sizeof A;
    getsockname(Listener_, reinterpret_cast<sockaddr *>(&A), &Len);
    Port_ = ntohs(A.sin_port);
    Thread_ = std::thread([this] { Run(); });
  }
  ~FakeService() {
    Stop_ = true;
    Thread_.join();
    for (std::thread &T : Served_)
      T.join();
    close(Listener_);
  }
  std::string Port() const { return std::to_string(Port_); }
  int Accepted() const { return Accepted_; }
  bool Stopping() const { return Stop_; }

  // Everything received on every connection so far.
  std::string Received() {
    std::lock_guard<std::mutex> Guard(Lock_);
    return Received_;
  }
  // Waits until Received() holds Text.
  bool WaitReceived(const std::string &Text, int TimeoutMs = 5000) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (Received().find(Text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= Deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // Reads what the peer sends into Received() until it closes, Stop, or MaxMs passes; False when the
  // peer closed.
  bool ReadFor(int Fd, int MaxMs) {
    std::string Own;
    return Read(Fd, MaxMs, {}, Own);
  }
  // Reads until Received() holds Text (or MaxMs).
  bool ReadUntil(int Fd, const std::string &Text, int MaxMs = 5000) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(MaxMs);
    while (Received().find(Text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= Deadline || !ReadFor(Fd, 20))
        return Received().find(Text) != std::string::npos;
    }
    return true;
  }
  // Reads this connection until its own bytes hold Until (or MaxMs, or a close); they go to Received()
  // too. Returns this connection's bytes.
  std::string ReadOwn(int Fd, const std::string &Until, int MaxMs = 5000) {
    std::string Own;
    Read(Fd, MaxMs, Until, Own);
    return Own;
  }
  static void SendAll(int Fd, const std::string &Bytes) {
    size_t Done = 0;
    while (Done < Bytes.size()) {
      const ssize_t N = send(Fd, Bytes.data() + Done, Bytes.size() - Done, MSG_NOSIGNAL);
      if (N <= 0)
        return;
      Done += static_cast<size_t>(N);
    }
  }

private:
  // Reads into Own and Received() until Own holds Until (when not empty), the peer closes (False),
  // Stop, or MaxMs.
  bool Read(int Fd, int MaxMs, const std::string &Until, std::string &Own) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(MaxMs);
    while (!Stop_ && std::chrono::steady_clock::now() < Deadline) {
      if (!Until.empty() && Own.find(Until) != std::string::npos)
        return true;
      pollfd P{Fd, POLLIN, 0};
      if (poll(&P, 1, 20) <= 0)
        continue;
      char Buf[4096];
      const ssize_t N = recv(Fd, Buf, sizeof Buf, 0);
      if (N <= 0)
        return false;
      Own.append(Buf, static_cast<size_t>(N));
      std::lock_guard<std::mutex> Guard(Lock_);
      Received_.append(Buf, static_cast<size_t>(N));
    }
    return true;
  }

  void Run() {
    while (!Stop_) {
      pollfd P{Listener_, POLLIN, 0};
      if (poll(&P, 1, 20) <= 0)
        continue;
      const int Fd = accept(Listener_, nullptr, nullptr);
      if (Fd < 0)
        continue;
      Accepted_++;
      Served_.emplace_back([this, Fd] {
        Serve_(Fd, *this);
        close(Fd);
      });
    }
  }

  Handler Serve_;
  int Listener_ = -1;
  uint16_t Port_ = 0;
  std::thread Thread_;
  std::vector<std::thread> Served_;
  std::atomic<bool> Stop_{false};
  std::atomic<int> Accepted_{0};
  std::mutex Lock_;
  std::string Received_;
};
