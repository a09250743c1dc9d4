// connload: a load generator for the server. It starts brenvoltd on a temporary application directory
// and a free loopback port, then measures
//   - the round trip of a cheap message (message 7 before login) on the idle server,
//   - how many connections per second the server accepts, opening them from distinct loopback
//     addresses (127.x.y.z) and holding them all at once,
//   - the server's resident memory per idle connection (VmRSS from /proc),
//   - how many logins per second the server completes when every held connection logs in at once
//     (message 2, each with its own nick, until its statistics message 214 arrives), against a server
//     that admits them all (no clone limit, no reconnect guard, no per-minute limit, no CPU throttle),
//   - the server's resident memory per logged-in idle user.
//
// Usage: bench_connload [--connections N] [--samples K] [--server PATH] [--log-login 0|1]
//                       [--save-to-file 0|1]
// ([Log] Login and [Log] SaveToFile of the server; 1 and 0 unless given).
// The server defaults to the brenvoltd beside this program; the language files are taken from there too.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double MsSince(Clock::time_point Start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - Start).count();
}

uint16_t FreePort() {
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

// The IPv4 address (host order) of the I-th client, 127.b.c.d. The server files users by bits 4..7 of
// b and bits 0..5 of c, so consecutive clients go to consecutive of its 1024 address buckets; d counts
// the rounds over the buckets.
uint32_t SourceAddress(int I) {
  const uint32_t Bucket = static_cast<uint32_t>(I) % 1024, Round = static_cast<uint32_t>(I) / 1024;
  const uint32_t B = (Bucket & 15) << 4 | (1 + Round / 250), C = Bucket >> 4, D = 1 + Round % 250;
  return 0x7F000000u | B << 16 | C << 8 | D;
}

// The I-th client's nick: two characters that spread the nicks over the server's nick buckets, then
// the number.
std::string Nick(int I) {
  static const char Alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  return std::string{Alphabet[I % 26], Alphabet[(I / 26) % 36]} + std::to_string(I);
}

// A non-blocking socket whose connect from Source to the server's port is under way; -1 on failure.
int StartConnect(uint32_t Source, uint16_t Port) {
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

// A blocking connection to the port, or -1.
int ConnectBlocking(uint16_t Port) {
  int S = StartConnect(0x7F000001u, Port);
  if (S < 0)
    return -1;
  pollfd P{S, POLLOUT, 0};
  int Error = 0;
  socklen_t Len = sizeof Error;
  if (poll(&P, 1, 2000) != 1 || getsockopt(S, SOL_SOCKET, SO_ERROR, &Error, &Len) != 0 || Error != 0) {
    close(S);
    return -1;
  }
  fcntl(S, F_SETFL, fcntl(S, F_GETFL) & ~O_NONBLOCK);
  int On = 1;
  setsockopt(S, IPPROTO_TCP, TCP_NODELAY, &On, sizeof On);
  return S;
}

// Waits up to TimeoutMs for at least Count bytes; False when they do not come.
bool ReadAtLeast(int S, std::string &Buffer, size_t Count, int TimeoutMs) {
  const auto Deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
  char Chunk[4096];
  while (Buffer.size() < Count) {
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
    pollfd P{S, POLLIN, 0};
    if (Left <= 0 || poll(&P, 1, static_cast<int>(Left)) != 1)
      return false;
    const ssize_t N = recv(S, Chunk, sizeof Chunk, 0);
    if (N <= 0)
      return false;
    Buffer.append(Chunk, static_cast<size_t>(N));
  }
  return true;
}

long ProcStatusKb(pid_t Pid, const char *Field) {
  std::ifstream In("/proc/" + std::to_string(Pid) + "/status");
  std::string Line;
  while (std::getline(In, Line))
    if (Line.rfind(Field, 0) == 0)
      return std::strtol(Line.c_str() + std::strlen(Field), nullptr, 10);
  return -1;
}

long OpenDescriptors(pid_t Pid) {
  long N = 0;
  std::error_code Ec;
  for (auto It = fs::directory_iterator("/proc/" + std::to_string(Pid) + "/fd", Ec);
       !Ec && It != fs::directory_iterator(); It.increment(Ec))
    N++;
  return N;
}

double Median(std::vector<double> V) {
  if (V.empty())
    return 0;
  std::sort(V.begin(), V.end());
  return V[V.size() / 2];
}

double Percentile(std::vector<double> V, double P) {
  if (V.empty())
    return 0;
  std::sort(V.begin(), V.end());
  return V[std::min(V.size() - 1, static_cast<size_t>(P * static_cast<double>(V.size())))];
}

std::string Frame(uint16_t Id, const std::string &Text) {
  std::string F(4, '\0');
  F[0] = static_cast<char>(Text.size() & 0xFF);
  F[1] = static_cast<char>(Text.size() >> 8);
  F[2] = static_cast<char>(Id & 0xFF);
  F[3] = static_cast<char>(Id >> 8);
  return F + Text;
}

// Round trips of message 7 on one connection, in ms; nothing when the server does not answer it.
std::optional<std::vector<double>> MessageRoundTrips(uint16_t Port, int Samples) {
  int S = ConnectBlocking(Port);
  if (S < 0)
    return std::nullopt;
  std::vector<double> Times;
  for (int I = 0; I < Samples; I++) {
    const std::string Request = Frame(7, "bench" + std::to_string(I));
    const auto Start = Clock::now();
    std::string Answer;
    if (send(S, Request.data(), Request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(Request.size()) ||
        !ReadAtLeast(S, Answer, 4, 1000)) {
      close(S);
      if (Times.empty())
        return std::nullopt;
      break;
    }
    const size_t Len = static_cast<uint8_t>(Answer[0]) | static_cast<uint8_t>(Answer[1]) << 8;
    ReadAtLeast(S, Answer, 4 + Len, 1000);
    Times.push_back(MsSince(Start));
  }
  close(S);
  return Times;
}

// Connect-to-answer times of the old report port, in ms: accept, answer and flush on an idle server.
std::vector<double> ReportRoundTrips(uint16_t Port, int Samples) {
  std::vector<double> Times;
  for (int I = 0; I < Samples; I++) {
    const auto Start = Clock::now();
    int S = ConnectBlocking(Port);
    if (S < 0)
      break;
    std::string Answer;
    if (ReadAtLeast(S, Answer, 1, 2000))
      Times.push_back(MsSince(Start));
    close(S);
  }
  return Times;
}

// Whether the complete frames at the start of Buffer hold message Id; they are taken off the buffer.
bool TakeFramesUntil(std::string &Buffer, uint16_t Id) {
  size_t At = 0;
  bool Seen = false;
  while (!Seen && Buffer.size() - At >= 4) {
    const size_t Len = static_cast<uint8_t>(Buffer[At]) | static_cast<uint8_t>(Buffer[At + 1]) << 8;
    const uint16_t Got = static_cast<uint8_t>(Buffer[At + 2]) | static_cast<uint8_t>(Buffer[At + 3]) << 8;
    if (Buffer.size() - At < 4 + Len)
      break;
    At += 4 + Len;
    Seen = Got == Id;
  }
  Buffer.erase(0, At);
  return Seen;
}

// Logs every socket in (message 2), all at once, and waits until each has its 214; the number of
// completed logins and the seconds it took.
std::pair<int, double> LoginAll(const std::vector<int> &Sockets) {
  const int Poller = epoll_create1(EPOLL_CLOEXEC);
  for (size_t I = 0; I < Sockets.size(); I++) {
    epoll_event Event{};
    Event.events = EPOLLIN;
    Event.data.u64 = I;
    epoll_ctl(Poller, EPOLL_CTL_ADD, Sockets[I], &Event);
  }
  std::vector<std::string> Buffers(Sockets.size());
  const auto Start = Clock::now();
  for (size_t I = 0; I < Sockets.size(); I++) {
    const std::string Login = Frame(2, Nick(static_cast<int>(I)) + " password 6699 \"BenchClient 1.0\" 7");
    if (send(Sockets[I], Login.data(), Login.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(Login.size()))
      std::fprintf(stderr, "login %zu could not be sent\n", I);
  }
  size_t Waiting = Sockets.size();
  int Done = 0;
  char Chunk[4096];
  epoll_event Events[256];
  const auto Deadline = Clock::now() + std::chrono::seconds(60);
  while (Waiting > 0 && Clock::now() < Deadline) {
    const int Ready = epoll_wait(Poller, Events, 256, 1000);
    for (int E = 0; E < Ready; E++) {
      const size_t I = Events[E].data.u64;
      const ssize_t N = recv(Sockets[I], Chunk, sizeof Chunk, 0);
      bool Finished = N == 0 || (N < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
      if (N > 0 && TakeFramesUntil(Buffers[I].append(Chunk, static_cast<size_t>(N)), 214)) {
        Finished = true;
        Done++;
      }
      if (Finished) {
        epoll_ctl(Poller, EPOLL_CTL_DEL, Sockets[I], nullptr);
        Waiting--;
      }
    }
  }
  const double Seconds = MsSince(Start) / 1000;
  close(Poller);
  return {Done, Seconds};
}

void Usage() {
  std::fprintf(stderr, "usage: bench_connload [--connections N] [--samples K] [--server PATH] "
                       "[--log-login 0|1] [--save-to-file 0|1]\n");
  std::exit(2);
}

} // namespace

int main(int argc, char **argv) {
  int Connections = 10000;
  int Samples = 1000;
  int LogLogin = 1;
  int SaveToFile = 0;
  const fs::path Here = fs::read_symlink("/proc/self/exe").parent_path();
  fs::path Server = Here / "brenvoltd";
  for (int I = 1; I < argc; I++) {
    const std::string Arg = argv[I];
    if (I + 1 >= argc)
      Usage();
    if (Arg == "--connections")
      Connections = std::atoi(argv[++I]);
    else if (Arg == "--samples")
      Samples = std::atoi(argv[++I]);
    else if (Arg == "--server")
      Server = argv[++I];
    else if (Arg == "--log-login")
      LogLogin = std::atoi(argv[++I]);
    else if (Arg == "--save-to-file")
      SaveToFile = std::atoi(argv[++I]);
    else
      Usage();
  }
  if (!fs::exists(Server)) {
    std::fprintf(stderr, "no server program at %s\n", Server.c_str());
    return 1;
  }
  rlimit Limit;
  getrlimit(RLIMIT_NOFILE, &Limit);
  Limit.rlim_cur = Limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &Limit);
  if (static_cast<long>(Limit.rlim_cur) < Connections + 64) {
    std::fprintf(stderr, "the open-files limit (%ld) is too small for %d connections\n",
                 static_cast<long>(Limit.rlim_cur), Connections);
    return 1;
  }

  char Pattern[] = "/tmp/connload-XXXXXX";
  const fs::path Dir = mkdtemp(Pattern);
  for (const char *Name : {"english.lng", "brenvolt.msg"})
    if (fs::exists(Here / Name))
      fs::copy_file(Here / Name, Dir / Name);
  const uint16_t Port = FreePort();
  const uint16_t ReportPort = FreePort();
  std::ofstream(Dir / "config.tzl") << "[Server]\r\nPorts=" << Port
                                    << "\r\nMaxConnections=" << Connections + 100
                                    << "\r\nTimeoutLogin=600000\r\nMaxUsersPerMinute=0\r\nMaxClones=0"
                                    << "\r\nReconnectDelay=0\r\nCPUDisable=1\r\n[Log]\r\nLogin=" << LogLogin
                                    << "\r\nSaveToFile=" << SaveToFile
                                    << "\r\n[OldReport]\r\nEnabled=1\r\nPort=" << ReportPort << "\r\n";

  const pid_t Pid = fork();
  if (Pid == 0) {
    const int Out = open((Dir / "server.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(Out, 1);
    dup2(Out, 2);
    execl(Server.c_str(), Server.c_str(), "-dir", Dir.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  int Probe = -1;
  for (int I = 0; I < 100 && (Probe = ConnectBlocking(Port)) < 0; I++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (Probe < 0) {
    std::fprintf(stderr, "the server did not start (its output is in %s)\n", (Dir / "server.out").c_str());
    kill(Pid, SIGKILL);
    waitpid(Pid, nullptr, 0);
    return 1;
  }
  close(Probe);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  std::printf("server: %s (pid %d), port %u\n", Server.c_str(), Pid, Port);
  if (auto Times = MessageRoundTrips(Port, Samples))
    std::printf(
        "round trip of message 7, idle server: median %.3f ms, 99th percentile %.3f ms (%zu samples)\n",
        Median(*Times), Percentile(*Times, 0.99), Times->size());
  else
    std::printf("round trip of message 7, idle server: no answer (the server does not handle message 7)\n");
  const std::vector<double> Report = ReportRoundTrips(ReportPort, Samples / 10 + 1);
  std::printf(
      "connect-to-answer of the old report port, idle server: median %.3f ms, 99th percentile %.3f ms "
      "(%zu samples)\n",
      Median(Report), Percentile(Report, 0.99), Report.size());

  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long RssBefore = ProcStatusKb(Pid, "VmRSS:");
  const long FdBefore = OpenDescriptors(Pid);

  // Connections go out in batches no larger than the listen backlog; the next batch waits until the
  // server has accepted the last one, so a full backlog never drops a handshake.
  constexpr int Batch = 100;
  std::vector<int> Sockets;
  Sockets.reserve(static_cast<size_t>(Connections));
  const auto Start = Clock::now();
  bool Stalled = false;
  while (static_cast<int>(Sockets.size()) < Connections && !Stalled) {
    const int Target = std::min(Connections, static_cast<int>(Sockets.size()) + Batch);
    for (int I = static_cast<int>(Sockets.size()); I < Target; I++) {
      const int S = StartConnect(SourceAddress(I), Port);
      if (S < 0) {
        std::fprintf(stderr, "connect %d failed: %s\n", I, std::strerror(errno));
        Stalled = true;
        break;
      }
      Sockets.push_back(S);
    }
    const auto Deadline = Clock::now() + std::chrono::seconds(10);
    while (OpenDescriptors(Pid) < FdBefore + static_cast<long>(Sockets.size())) {
      if (Clock::now() > Deadline) {
        std::fprintf(stderr, "the server stopped accepting at %ld connections\n",
                     OpenDescriptors(Pid) - FdBefore);
        Stalled = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  const double Seconds = MsSince(Start) / 1000;
  const long Accepted = OpenDescriptors(Pid) - FdBefore;
  std::printf("accepted %ld of %d connections in %.2f s: %.0f connections per second\n", Accepted,
              Connections, Seconds, static_cast<double>(Accepted) / Seconds);

  // Let the server run its passes over the idle connections before its memory is read.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  std::vector<pollfd> Fds;
  for (int S : Sockets)
    Fds.push_back({S, POLLIN, 0});
  const int Closed = poll(Fds.data(), Fds.size(), 0);
  const long RssAfter = ProcStatusKb(Pid, "VmRSS:");
  std::printf("connections held at once: %ld (%d closed or readable)\n", OpenDescriptors(Pid) - FdBefore,
              std::max(Closed, 0));
  if (Accepted > 0)
    std::printf(
        "server resident memory: %ld kB idle, %ld kB with %ld connections: %.0f bytes per idle connection\n",
        RssBefore, RssAfter, Accepted,
        static_cast<double>(RssAfter - RssBefore) * 1024 / static_cast<double>(Accepted));

  const auto [LoggedIn, LoginSeconds] = LoginAll(Sockets);
  std::printf("logged in %d of %zu held connections in %.3f s: %.0f logins per second "
              "([Log] Login %s, [Log] SaveToFile %s)\n",
              LoggedIn, Sockets.size(), LoginSeconds, static_cast<double>(LoggedIn) / LoginSeconds,
              LogLogin ? "on" : "off", SaveToFile ? "on" : "off");
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const long RssLoggedIn = ProcStatusKb(Pid, "VmRSS:");
  if (LoggedIn > 0)
    std::printf("server resident memory: %ld kB with %d logged-in idle users: %.0f bytes per user, "
                "%.0f bytes per user beyond its idle connection\n",
                RssLoggedIn, LoggedIn, static_cast<double>(RssLoggedIn - RssBefore) * 1024 / LoggedIn,
                static_cast<double>(RssLoggedIn - RssAfter) * 1024 / LoggedIn);

  // Reset rather than closed: thousands of closed connections would hold their ports in TIME_WAIT, and
  // the next run could not bind its listening port.
  const linger Reset{1, 0};
  for (int S : Sockets) {
    setsockopt(S, SOL_SOCKET, SO_LINGER, &Reset, sizeof Reset);
    close(S);
  }
  kill(Pid, SIGTERM);
  int Status = 0;
  waitpid(Pid, &Status, 0);
  std::printf("server exit: %s %d\n", WIFEXITED(Status) ? "code" : "signal",
              WIFEXITED(Status) ? WEXITSTATUS(Status) : WTERMSIG(Status));
  std::error_code Ec;
  fs::remove_all(Dir, Ec);
  return 0;
}
