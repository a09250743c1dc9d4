#pragma once
// Pieces the load programs share: starting brenvoltd on a temporary application directory, framed
// client connections from distinct loopback addresses, and the figures of a sample of times.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

inline double MsSince(Clock::time_point Start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - Start).count();
}

inline uint16_t FreePort() {
  int S = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Len = sizeof A;
  bind(S, reinterpret_cast<sockaddr *>(&A), sizeof A);
  getsockname(S, reinterpret_cast<sockaddr *>(&A), &Len);
  close(S);
  return ntohs(A.sin_port);
}

inline double Median(std::vector<double> V) {
  if (V.empty())
    return 0;
  std::sort(V.begin(), V.end());
  return V[V.size() / 2];
}

inline double Percentile(std::vector<double> V, double P) {
  if (V.empty())
    return 0;
  std::sort(V.begin(), V.end());
  return V[std::min(V.size() - 1, static_cast<size_t>(P * static_cast<double>(V.size())))];
}

// One little-endian client frame.
inline std::string Frame(uint16_t Id, const std::string &Text) {
  std::string F(4, '\0');
  F[0] = static_cast<char>(Text.size() & 0xFF);
  F[1] = static_cast<char>(Text.size() >> 8);
  F[2] = static_cast<char>(Id & 0xFF);
  F[3] = static_cast<char>(Id >> 8);
  return F + Text;
}

// A blocking connection from Source (host order) to the loopback port, with Nagle off; -1 on failure.
inline int Connect(uint32_t Source, uint16_t Port) {
  int S = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (S < 0)
    return -1;
  sockaddr_in From{};
  From.sin_family = AF_INET;
  From.sin_addr.s_addr = htonl(Source);
  sockaddr_in To{};
  To.sin_family = AF_INET;
  To.sin_port = htons(Port);
  To.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(S, reinterpret_cast<sockaddr *>(&From), sizeof From) != 0 ||
      connect(S, reinterpret_cast<sockaddr *>(&To), sizeof To) != 0) {
    close(S);
    return -1;
  }
  int On = 1;
  setsockopt(S, IPPROTO_TCP, TCP_NODELAY, &On, sizeof On);
  return S;
}

// A framed client connection: frames are cut out of what has been read.
struct TClient {
  int Fd = -1;
  std::string Buf;
  size_t Head = 0;

  bool Send(uint16_t Id, const std::string &Text) const {
    const std::string F = Frame(Id, Text);
    size_t Done = 0;
    while (Done < F.size()) {
      const ssize_t N = send(Fd, F.data() + Done, F.size() - Done, MSG_NOSIGNAL);
      if (N <= 0)
        return false;
      Done += static_cast<size_t>(N);
    }
    return true;
  }

  // Reads what the socket holds (waiting up to TimeoutMs for the first byte); False on close, error or
  // timeout.
  bool Fill(int TimeoutMs) {
    pollfd P{Fd, POLLIN, 0};
    if (poll(&P, 1, TimeoutMs) != 1)
      return false;
    if (Head > 0 && Head * 2 > Buf.size()) {
      Buf.erase(0, Head);
      Head = 0;
    }
    char Chunk[65536];
    const ssize_t N = recv(Fd, Chunk, sizeof Chunk, MSG_DONTWAIT);
    if (N <= 0)
      return false;
    Buf.append(Chunk, static_cast<size_t>(N));
    return true;
  }

  // The next complete frame already read; False when there is none.
  bool Take(uint16_t &Id, std::string &Text) {
    if (Buf.size() - Head < 4)
      return false;
    const auto *P = reinterpret_cast<const uint8_t *>(Buf.data() + Head);
    const size_t Len = P[0] | P[1] << 8;
    if (Buf.size() - Head < 4 + Len)
      return false;
    Id = static_cast<uint16_t>(P[2] | P[3] << 8);
    Text.assign(Buf, Head + 4, Len);
    Head += 4 + Len;
    return true;
  }

  // Reads until a frame numbered Id arrives (its text in Text); False at the deadline.
  bool WaitFor(uint16_t Id, std::string &Text, int TimeoutMs = 10000) {
    const auto Deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
    uint16_t Got;
    for (;;) {
      while (Take(Got, Text))
        if (Got == Id)
          return true;
      const auto Left =
          std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
      if (Left <= 0 || !Fill(static_cast<int>(Left)))
        return false;
    }
  }
};

// brenvoltd started on a fresh directory holding the language files and Config as "config.tzl",
// listening on Port. Stop ends it.
struct TServerProcess {
  pid_t Pid = -1;
  fs::path Dir;

  bool Start(const fs::path &Program, uint16_t Port, const std::string &Config) {
    const fs::path Here = fs::read_symlink("/proc/self/exe").parent_path();
    char Pattern[] = "/tmp/brenvolt-load-XXXXXX";
    Dir = mkdtemp(Pattern);
    for (const char *Name : {"english.lng", "brenvolt.msg"})
      if (fs::exists(Here / Name))
        fs::copy_file(Here / Name, Dir / Name);
    std::ofstream(Dir / "config.tzl") << Config;
    Pid = fork();
    if (Pid == 0) {
      const int Out = open((Dir / "server.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(Out, 1);
      dup2(Out, 2);
      execl(Program.c_str(), Program.c_str(), "-dir", Dir.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    for (int I = 0; I < 100; I++) {
      const int Probe = Connect(0x7F000001u, Port);
      if (Probe >= 0) {
        close(Probe);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Stop();
    return false;
  }

  void Stop() {
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
      Pid = -1;
    }
    std::error_code Ec;
    fs::remove_all(Dir, Ec);
  }
};
