#pragma once
// Pieces the load programs share: their options, starting brenvoltd on a temporary application
// directory, framed client connections from distinct loopback addresses, the server's figures from
// /proc, and the figures of a sample of times.

#include "base/md5.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

inline double MsSince(Clock::time_point Start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - Start).count();
}

// Milliseconds left until Deadline; 0 once it has passed.
inline int MsUntil(Clock::time_point Deadline) {
  const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
  return static_cast<int>(std::max<decltype(Left)>(Left, 0));
}

// ---- options ----

// The folder of this program: the server and the language files are taken from there by default.
// Processor time this program (the clients) has used, in seconds.
inline double OwnCpuSeconds() {
  rusage Use{};
  getrusage(RUSAGE_SELF, &Use);
  auto Seconds = [](const timeval &T) { return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_usec) / 1e6; };
  return Seconds(Use.ru_utime) + Seconds(Use.ru_stime);
}

inline fs::path ProgramDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

[[noreturn]] inline void Usage(const char *Text) {
  std::fprintf(stderr, "usage: %s\n", Text);
  std::exit(2);
}

// One option "--name value" and the variable its value goes to.
struct TOption {
  const char *Name;
  std::variant<int *, double *, fs::path *> Target;
};

// Sets the options of argv; a name it does not know, or one without a value, ends the program with the
// usage line.
inline void ParseOptions(int argc, char **argv, const char *UsageText,
                         std::initializer_list<TOption> Options) {
  for (int I = 1; I < argc; I += 2) {
    const TOption *Found = nullptr;
    for (const TOption &O : Options)
      if (std::strcmp(argv[I], O.Name) == 0)
        Found = &O;
    if (!Found || I + 1 >= argc)
      Usage(UsageText);
    const char *Value = argv[I + 1];
    if (int *const *Int = std::get_if<int *>(&Found->Target))
      **Int = std::atoi(Value);
    else if (double *const *Real = std::get_if<double *>(&Found->Target))
      **Real = std::atof(Value);
    else
      *std::get<fs::path *>(Found->Target) = Value;
  }
}

// Raises the open-files limit to its hard limit; the limit now in force.
inline long RaiseFileLimit() {
  rlimit Limit;
  getrlimit(RLIMIT_NOFILE, &Limit);
  Limit.rlim_cur = Limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &Limit);
  return static_cast<long>(Limit.rlim_cur);
}

// ---- clients ----

// A port below the kernel's ephemeral range that is free on every address: no client connection of a
// program running beside this one can be holding it when the server binds it. Each call draws anew; 0
// when none was found.
inline uint16_t FreePort() {
  static std::mt19937 Rng(static_cast<uint32_t>(getpid()) * 2654435761u);
  for (int Try = 0; Try < 200; Try++) {
    const auto Port = static_cast<uint16_t>(10000 + Rng() % 22000);
    const int S = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_port = htons(Port);
    A.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool Free = bind(S, reinterpret_cast<sockaddr *>(&A), sizeof A) == 0;
    close(S);
    if (Free)
      return Port;
  }
  return 0;
}

// The IPv4 address (host order) of the I-th client, 127.b.c.d. The server files users by bits 4..7 of
// b and bits 0..5 of c, so consecutive clients go to consecutive of its 1024 address buckets; d counts
// the rounds over the buckets.
inline uint32_t SourceAddress(int I) {
  const uint32_t Bucket = static_cast<uint32_t>(I) % 1024, Round = static_cast<uint32_t>(I) / 1024;
  const uint32_t B = (Bucket & 15) << 4 | (1 + Round / 250), C = Bucket >> 4, D = 1 + Round % 250;
  return 0x7F000000u | B << 16 | C << 8 | D;
}

// The I-th client's nick: two characters that spread the nicks over the server's nick buckets, then
// the number.
inline std::string Nick(int I) {
  static const char Alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  return std::string{Alphabet[I % 26], Alphabet[(I / 26) % 36]} + std::to_string(I);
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

// A non-blocking socket whose connect from Source (host order) to the loopback port is under way; -1
// on failure.
inline int StartConnect(uint32_t Source, uint16_t Port) {
  int S = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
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
      (connect(S, reinterpret_cast<sockaddr *>(&To), sizeof To) != 0 && errno != EINPROGRESS)) {
    close(S);
    return -1;
  }
  return S;
}

// A connection from Source to the loopback port, with Nagle off, blocking unless NonBlocking; -1 when
// it is not made within 5 s.
inline int Connect(uint32_t Source, uint16_t Port, bool NonBlocking = false) {
  const int S = StartConnect(Source, Port);
  if (S < 0)
    return -1;
  pollfd P{S, POLLOUT, 0};
  int Error = 0;
  socklen_t Len = sizeof Error;
  if (poll(&P, 1, 5000) != 1 || getsockopt(S, SOL_SOCKET, SO_ERROR, &Error, &Len) != 0 || Error != 0) {
    close(S);
    return -1;
  }
  if (!NonBlocking)
    fcntl(S, F_SETFL, fcntl(S, F_GETFL) & ~O_NONBLOCK);
  int On = 1;
  setsockopt(S, IPPROTO_TCP, TCP_NODELAY, &On, sizeof On);
  return S;
}

// A framed client connection: frames are cut out of what has been read.
struct TClient {
  int Fd = -1;
  std::string Buf;
  size_t Head = 0;

  explicit TClient(int Socket = -1) : Fd(Socket) {}

  bool Send(uint16_t Id, const std::string &Text) const { return SendBytes(Frame(Id, Text)); }

  // Sends all of Bytes, waiting while a non-blocking socket is full; False on error.
  bool SendBytes(std::string_view Bytes) const {
    size_t Done = 0;
    while (Done < Bytes.size()) {
      const ssize_t N = send(Fd, Bytes.data() + Done, Bytes.size() - Done, MSG_NOSIGNAL);
      if (N > 0) {
        Done += static_cast<size_t>(N);
      } else if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd P{Fd, POLLOUT, 0};
        poll(&P, 1, 100);
      } else {
        return false;
      }
    }
    return true;
  }

  // Reads what the socket holds without waiting; recv's result: the bytes read, 0 when the peer
  // closed, -1 with errno EAGAIN when there was nothing, -1 on error.
  ssize_t Receive() {
    if (Head > 0 && Head * 2 > Buf.size()) {
      Buf.erase(0, Head);
      Head = 0;
    }
    char Chunk[65536];
    const ssize_t N = recv(Fd, Chunk, sizeof Chunk, MSG_DONTWAIT);
    if (N > 0)
      Buf.append(Chunk, static_cast<size_t>(N));
    return N;
  }

  // Reads what the socket holds (waiting up to TimeoutMs for the first byte); False on close, error or
  // timeout.
  bool Fill(int TimeoutMs) {
    pollfd P{Fd, POLLIN, 0};
    return poll(&P, 1, TimeoutMs) == 1 && Receive() > 0;
  }

  // Drops what has been read and what the socket holds now.
  void Discard() {
    do {
      Buf.clear();
      Head = 0;
    } while (Receive() > 0);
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

  // The next frame, reading up to TimeoutMs for it; False at the deadline or on close.
  bool Next(uint16_t &Id, std::string &Text, int TimeoutMs) {
    const auto Deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (!Take(Id, Text))
      if (MsUntil(Deadline) <= 0 || !Fill(MsUntil(Deadline)))
        return false;
    return true;
  }

  // Reads until a frame numbered Id arrives (its text in Text); False at the deadline.
  bool WaitFor(uint16_t Id, std::string &Text, int TimeoutMs = 10000) {
    const auto Deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
    uint16_t Got;
    do
      if (!Next(Got, Text, MsUntil(Deadline)))
        return false;
    while (Got != Id);
    return true;
  }
};

// A client logged in as Nick (password "pw") from Source on the loopback port; the program ends with a
// message when the login does not complete within 30 s.
inline TClient LogInOrExit(uint32_t Source, uint16_t Port, const std::string &Nick) {
  TClient C(Connect(Source, Port));
  std::string Text;
  if (C.Fd < 0 || !C.Send(2, Nick + " pw 6699 \"Bench 1.0\" 3") || !C.WaitFor(214, Text, 30000)) {
    std::fprintf(stderr, "%s did not log in\n", Nick.c_str());
    std::exit(1);
  }
  return C;
}

// Waits for a 404 notice holding Text; False at the deadline.
inline bool WaitNotice(TClient &C, const std::string &Text, int TimeoutMs) {
  const auto Deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
  uint16_t Id;
  std::string Got;
  while (C.Next(Id, Got, MsUntil(Deadline)))
    if (Id == 404 && Got.find(Text) != std::string::npos)
      return true;
  return false;
}

// A "servers.tzl" line for a peer on 127.0.0.1: password "pw" both ways, checked by password, at the
// zlib level Compression (9, the level a new link record gets, unless told otherwise).
inline std::string LinkListLine(const std::string &Name, uint16_t Port, int Compression = 9) {
  return Name + " " + std::to_string(Port) + " pw pw 1 " + std::to_string(Compression) +
         " 0 \"\" 127.0.0.1 \"\" 0 0\r\n";
}

// The "config.tzl" of a server of a linked bench network: named Name (also its alias and report host),
// with handle Handle, on Port, admitting MaxConnections and any login rate, no CPU throttle, no
// automatic linking (the bench links by hand) and 100,000 shares a user, logging nothing to files.
// ServerKeys are more lines of [Server] and Sections whole sections, each line led by "\r\n".
inline std::string LinkNodeConfig(const std::string &Name, int Handle, uint16_t Port, int MaxConnections,
                                  const std::string &ServerKeys = "", const std::string &Sections = "") {
  return "[Server]\r\nPorts=" + std::to_string(Port) + "\r\nReportHost=" + Name +
         "\r\nServerHandle=" + std::to_string(Handle) + "\r\nAlias=" + Name +
         "\r\nMaxConnections=" + std::to_string(MaxConnections) +
         "\r\nMaxUsersPerMinute=0\r\nMaxClones=0\r\nReconnectDelay=0\r\nCPUDisable=1\r\nTimeoutLogin=600000"
         "\r\nAutoLinkEnabled=0" +
         ServerKeys + "\r\n[Share]\r\nMaxShare=100000\r\nMaxMP3=100000" + Sections +
         "\r\n[Log]\r\nSaveToFile=0\r\nLogin=0\r\nSearch=0\r\n[Console]\r\nUser=cons" + Name.substr(0, 1) + "\r\n";
}

// A "users.tzl" record of Nick, registered at Level with password "pw".
inline std::string RegisteredLine(const std::string &Nick, int Level) {
  return Nick + " " + EncodePassword("pw") + " " + std::to_string(Level) +
         " 0 0 10.0.0.1 1600000000 0 1000000000 a b\r\n";
}

// ---- links, as the kernel sees them ----

// Bytes sent and received so far on the established connections from Port's local side to PeerPort
// (the kernel's counts, read through ss); zeros when there is no such connection.
inline std::pair<uint64_t, uint64_t> LinkBytes(uint16_t Port, uint16_t PeerPort) {
  const std::string Command = "ss -tinH state established '( sport = :" + std::to_string(Port) +
                              " and dport = :" + std::to_string(PeerPort) + " )' 2>/dev/null";
  uint64_t Sent = 0, Received = 0;
  FILE *Pipe = popen(Command.c_str(), "r");
  if (!Pipe)
    return {0, 0};
  std::string Out;
  char Chunk[4096];
  for (size_t N; (N = fread(Chunk, 1, sizeof Chunk, Pipe)) > 0;)
    Out.append(Chunk, N);
  pclose(Pipe);
  auto Field = [&](const char *Name) -> uint64_t {
    const size_t At = Out.find(Name);
    return At == std::string::npos ? 0 : std::strtoull(Out.c_str() + At + std::strlen(Name), nullptr, 10);
  };
  Sent = Field(" bytes_sent:");
  Received = Field(" bytes_received:");
  return {Sent, Received};
}

// The local port of a leaf's link to the hub: the leaf's connection to the hub's port that does not
// come from one of the bench's client addresses (the link comes from 127.0.0.1), other than Except.
inline uint16_t LinkPort(uint16_t HubPort, uint16_t Except) {
  const std::string Command = "ss -tnH state established '( dport = :" + std::to_string(HubPort) +
                              " )' src 127.0.0.1 2>/dev/null";
  FILE *Pipe = popen(Command.c_str(), "r");
  if (!Pipe)
    return 0;
  char Line[512];
  uint16_t Port = 0;
  while (!Port && fgets(Line, sizeof Line, Pipe)) {
    // "0 0 127.0.0.1:PORT 127.0.0.1:HUBPORT"
    const char *Local = std::strstr(Line, "127.0.0.1:");
    if (Local && std::atoi(Local + 10) != Except)
      Port = static_cast<uint16_t>(std::atoi(Local + 10));
  }
  pclose(Pipe);
  return Port;
}

// ---- the server ----

// brenvoltd started on a fresh directory holding the language files, Config as "config.tzl" and the
// other Files (name, content), listening on Port. Terminate ends it as an operator would, Stop kills
// it; both remove the directory.
struct TServerProcess {
  pid_t Pid = -1;
  fs::path Dir;

  // False, the reason and the server's output told on stderr, when the program is missing or the port
  // does not accept connections within WaitMs.
  bool Start(const fs::path &Program, uint16_t Port, const std::string &Config,
             std::initializer_list<std::pair<const char *, std::string>> Files = {}, int WaitMs = 5000) {
    if (!fs::exists(Program)) {
      std::fprintf(stderr, "no server program at %s\n", Program.c_str());
      return false;
    }
    char Pattern[] = "/tmp/brenvolt-load-XXXXXX";
    Dir = mkdtemp(Pattern);
    for (const char *Name : {"english.lng", "brenvolt.msg"})
      if (fs::exists(ProgramDir() / Name))
        fs::copy_file(ProgramDir() / Name, Dir / Name);
    std::ofstream(Dir / "config.tzl") << Config;
    for (const auto &[Name, Content] : Files)
      std::ofstream(Dir / Name) << Content;
    const pid_t Parent = getpid();
    Pid = fork();
    if (Pid == 0) {
      // The server goes with the load program, however that ends (an early exit leaves no server behind).
      if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != Parent)
        _exit(127);
      const int Out = open((Dir / "server.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(Out, 1);
      dup2(Out, 2);
      execl(Program.c_str(), Program.c_str(), "-dir", Dir.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    for (int I = 0; I < WaitMs / 50; I++) {
      const int Probe = Connect(0x7F000001u, Port);
      if (Probe >= 0) {
        close(Probe);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::ifstream Out(Dir / "server.out");
    std::fprintf(stderr, "the server did not start; its output:\n%s\n",
                 std::string(std::istreambuf_iterator<char>(Out), {}).c_str());
    Stop();
    return false;
  }

  // SIGTERM, then waits for the server; its wait status.
  int Terminate() {
    int Status = 0;
    if (Pid > 0) {
      kill(Pid, SIGTERM);
      waitpid(Pid, &Status, 0);
      Pid = -1;
    }
    RemoveDir();
    return Status;
  }

  void Stop() {
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
      Pid = -1;
    }
    RemoveDir();
  }

private:
  void RemoveDir() {
    std::error_code Ec;
    fs::remove_all(Dir, Ec);
  }
};

inline void PrintExit(int Status) {
  std::printf("server exit: %s %d\n", WIFEXITED(Status) ? "code" : "signal",
              WIFEXITED(Status) ? WEXITSTATUS(Status) : WTERMSIG(Status));
}

// A figure of the server process from /proc/<pid>/status in kB (Field "VmRSS:" and the like); -1 when
// it is not there.
inline long ProcStatusKb(pid_t Pid, const char *Field) {
  std::ifstream In("/proc/" + std::to_string(Pid) + "/status");
  std::string Line;
  while (std::getline(In, Line))
    if (Line.rfind(Field, 0) == 0)
      return std::strtol(Line.c_str() + std::strlen(Field), nullptr, 10);
  return -1;
}

// Processor time the process Pid has used so far, in seconds: the sum over its threads of the time the
// scheduler counted them on a processor (nanoseconds, so that an idle server's few milliseconds over a
// span show; the clock ticks of /proc/<pid>/stat count in steps of 10 ms). Threads that ended are not
// counted: read it across spans in which the server starts no threads.
inline double ServerCpuSeconds(pid_t Pid) {
  const fs::path Tasks = "/proc/" + std::to_string(Pid) + "/task";
  std::error_code Ec;
  uint64_t Ns = 0;
  for (const fs::directory_entry &Task : fs::directory_iterator(Tasks, Ec)) {
    std::ifstream In(Task.path() / "schedstat");
    uint64_t OnCpu = 0;
    if (In >> OnCpu)
      Ns += OnCpu;
  }
  return static_cast<double>(Ns) / 1e9;
}

// ---- figures ----

// The value at fraction P of the sorted sample (0.5 the median, 1 the largest); 0 for an empty one. The
// sample's order changes.
template <typename T> T Percentile(std::vector<T> &V, double P) {
  if (V.empty())
    return 0;
  const size_t K = std::min(V.size() - 1, static_cast<size_t>(P * static_cast<double>(V.size())));
  std::nth_element(V.begin(), V.begin() + static_cast<std::ptrdiff_t>(K), V.end());
  return V[K];
}

template <typename T> T Median(std::vector<T> &V) { return Percentile(V, 0.5); }
