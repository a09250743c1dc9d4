// chanload: a load generator for channel talk. It starts brenvoltd on a temporary application directory
// and a free loopback port, with the channels registered beforehand in "channels.tzl" (level 0, limit
// 65535), logs its clients in (message 2, each from a loopback address of its own) and measures two
// runs:
//   - one channel: every client is a member of "#big" and the members talk at a fixed offered rate;
//   - small channels: the clients move to channels of 10 members ("#s0", "#s1", ...) and talk at a
//     fixed offered rate in total.
// A line carries the moment it was sent; every member that receives it (the sender too) counts one
// delivery and its latency. Reported: lines offered, deliveries per second while the lines were
// offered and in all, and the delivery latency's median and 99th percentile.
// Flood control stays on, set so that no member reaches it: [Channels] FloodRepeat 1000000, and every
// line differs from the others.
//
// Usage: bench_chanload [--members N] [--big-rate R] [--small-rate R] [--seconds S] [--server PATH]
// (defaults 1000 members, 1000 and 10000 lines per second, 10 s per run). The server defaults to the
// brenvoltd beside this program; the language files are taken from there too.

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
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int ReaderThreads = 4;
constexpr size_t SmallChannelSize = 10;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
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

// The I-th client's address, 127.b.c.d, spread over the server's address buckets.
uint32_t SourceAddress(int I) {
  const uint32_t Bucket = static_cast<uint32_t>(I) % 1024, Round = static_cast<uint32_t>(I) / 1024;
  const uint32_t B = (Bucket & 15) << 4 | (1 + Round / 250), C = Bucket >> 4, D = 1 + Round % 250;
  return 0x7F000000u | B << 16 | C << 8 | D;
}

std::string Nick(int I) {
  static const char Alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  return std::string{Alphabet[I % 26], Alphabet[(I / 26) % 36]} + std::to_string(I);
}

std::string Frame(uint16_t Id, const std::string &Text) {
  std::string F(4, '\0');
  F[0] = static_cast<char>(Text.size() & 0xFF);
  F[1] = static_cast<char>(Text.size() >> 8);
  F[2] = static_cast<char>(Id & 0xFF);
  F[3] = static_cast<char>(Id >> 8);
  return F + Text;
}

// A connected non-blocking socket from Source to the port, or -1.
int Connect(uint32_t Source, uint16_t Port) {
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
  pollfd P{S, POLLOUT, 0};
  int Error = 0;
  socklen_t Len = sizeof Error;
  if (poll(&P, 1, 5000) != 1 || getsockopt(S, SOL_SOCKET, SO_ERROR, &Error, &Len) != 0 || Error != 0) {
    close(S);
    return -1;
  }
  int On = 1;
  setsockopt(S, IPPROTO_TCP, TCP_NODELAY, &On, sizeof On);
  return S;
}

// Sends all of Bytes, waiting while the socket is full; False on error.
bool SendAll(int S, const std::string &Bytes) {
  size_t Done = 0;
  while (Done < Bytes.size()) {
    const ssize_t N = send(S, Bytes.data() + Done, Bytes.size() - Done, MSG_NOSIGNAL);
    if (N > 0) {
      Done += static_cast<size_t>(N);
    } else if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd P{S, POLLOUT, 0};
      poll(&P, 1, 100);
    } else {
      return false;
    }
  }
  return true;
}

// One client's receive buffer, cut into frames.
struct TClient {
  int Socket = -1;
  std::string Buffer;
};

// Cuts the complete frames out of the client's buffer and hands each to Take(Id, Text).
template <typename Fn> void TakeFrames(TClient &C, Fn Take) {
  size_t At = 0;
  while (C.Buffer.size() - At >= 4) {
    const size_t Len = static_cast<uint8_t>(C.Buffer[At]) | static_cast<uint8_t>(C.Buffer[At + 1]) << 8;
    const uint16_t Id = static_cast<uint8_t>(C.Buffer[At + 2]) | static_cast<uint8_t>(C.Buffer[At + 3]) << 8;
    if (C.Buffer.size() - At < 4 + Len)
      break;
    Take(Id, std::string_view(C.Buffer).substr(At + 4, Len));
    At += 4 + Len;
  }
  C.Buffer.erase(0, At);
}

// Reads every client until each has seen a frame for which Done(index, Id, Text) holds, or the
// deadline passes; the number of clients that got there.
template <typename Fn> size_t WaitForAll(std::vector<TClient> &Clients, int Seconds, Fn Done) {
  std::vector<bool> Finished(Clients.size());
  size_t Count = 0;
  std::vector<pollfd> Fds;
  for (const TClient &C : Clients)
    Fds.push_back({C.Socket, POLLIN, 0});
  char Chunk[65536];
  const auto Deadline = Clock::now() + std::chrono::seconds(Seconds);
  while (Count < Clients.size() && Clock::now() < Deadline) {
    if (poll(Fds.data(), Fds.size(), 200) <= 0)
      continue;
    for (size_t I = 0; I < Clients.size(); I++) {
      if (!(Fds[I].revents & POLLIN))
        continue;
      const ssize_t N = recv(Clients[I].Socket, Chunk, sizeof Chunk, 0);
      if (N <= 0)
        continue;
      Clients[I].Buffer.append(Chunk, static_cast<size_t>(N));
      TakeFrames(Clients[I], [&](uint16_t Id, std::string_view Text) {
        if (!Finished[I] && Done(I, Id, Text)) {
          Finished[I] = true;
          Count++;
        }
      });
    }
  }
  return Count;
}

// Reads and drops whatever arrives until nothing has come for QuietMs.
void DrainUntilQuiet(std::vector<TClient> &Clients, int QuietMs) {
  std::vector<pollfd> Fds;
  for (const TClient &C : Clients)
    Fds.push_back({C.Socket, POLLIN, 0});
  char Chunk[65536];
  while (poll(Fds.data(), Fds.size(), QuietMs) > 0)
    for (size_t I = 0; I < Clients.size(); I++)
      if (Fds[I].revents & POLLIN)
        while (recv(Clients[I].Socket, Chunk, sizeof Chunk, 0) > 0) {
        }
  for (TClient &C : Clients)
    C.Buffer.clear();
}

struct TRunResult {
  uint64_t Lines = 0;
  uint64_t InWindow = 0; // deliveries received while lines were offered
  uint64_t Total = 0;    // ... until the end of the drain
  double Seconds = 0;
  std::vector<float> LatencyMs;
};

// One reader thread: receives its clients' frames until Stop, counting the channel lines and their
// latencies (the sent moment is the line's second word).
void ReadLines(std::vector<TClient> &Clients, size_t From, size_t To, const std::atomic<bool> &Stop,
               const std::atomic<int64_t> &WindowEnd, TRunResult &Result) {
  const int Ep = epoll_create1(EPOLL_CLOEXEC);
  for (size_t I = From; I < To; I++) {
    epoll_event E{};
    E.events = EPOLLIN;
    E.data.u64 = I;
    epoll_ctl(Ep, EPOLL_CTL_ADD, Clients[I].Socket, &E);
  }
  std::vector<epoll_event> Events(256);
  char Chunk[65536];
  while (!Stop.load(std::memory_order_relaxed)) {
    const int N = epoll_wait(Ep, Events.data(), static_cast<int>(Events.size()), 50);
    for (int K = 0; K < N; K++) {
      TClient &C = Clients[Events[K].data.u64];
      const ssize_t Got = recv(C.Socket, Chunk, sizeof Chunk, 0);
      if (Got <= 0)
        continue;
      C.Buffer.append(Chunk, static_cast<size_t>(Got));
      const int64_t Now = NowNs();
      TakeFrames(C, [&](uint16_t Id, std::string_view Text) {
        if (Id != 403)
          return;
        // <channel> <nick> <sent ns> <padding>
        const size_t A = Text.find(' '), B = A == std::string_view::npos ? A : Text.find(' ', A + 1);
        if (B == std::string_view::npos)
          return;
        const int64_t Sent = std::strtoll(std::string(Text.substr(B + 1, 20)).c_str(), nullptr, 10);
        if (Sent <= 0)
          return;
        Result.Total++;
        if (Now <= WindowEnd.load(std::memory_order_relaxed))
          Result.InWindow++;
        Result.LatencyMs.push_back(static_cast<float>(static_cast<double>(Now - Sent) / 1e6));
      });
    }
  }
  close(Ep);
}

// Offers Rate lines per second for Seconds, member after member, each to the channel ChannelOf(i).
template <typename Fn> TRunResult Run(std::vector<TClient> &Clients, double Rate, int Seconds, Fn ChannelOf) {
  std::atomic<bool> Stop{false};
  std::atomic<int64_t> WindowEnd{INT64_MAX};
  std::vector<TRunResult> Parts(ReaderThreads);
  std::vector<std::thread> Readers;
  const size_t Share = (Clients.size() + ReaderThreads - 1) / ReaderThreads;
  for (int T = 0; T < ReaderThreads; T++) {
    const size_t From = std::min(Clients.size(), T * Share), To = std::min(Clients.size(), From + Share);
    Readers.emplace_back(ReadLines, std::ref(Clients), From, To, std::cref(Stop), std::cref(WindowEnd),
                         std::ref(Parts[T]));
  }
  TRunResult Result;
  const auto Start = Clock::now();
  const auto End = Start + std::chrono::seconds(Seconds);
  const std::string Padding(24, 'x');
  for (uint64_t I = 0;; I++) {
    const auto Due =
        Start + std::chrono::nanoseconds(static_cast<int64_t>(static_cast<double>(I) * 1e9 / Rate));
    if (Due >= End)
      break;
    std::this_thread::sleep_until(Due);
    const size_t Member = I % Clients.size();
    const std::string Line = ChannelOf(Member) + " " + std::to_string(NowNs()) + " " + Padding;
    if (SendAll(Clients[Member].Socket, Frame(402, Line)))
      Result.Lines++;
  }
  Result.Seconds = std::chrono::duration<double>(Clock::now() - Start).count();
  WindowEnd = NowNs();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  Stop = true;
  for (std::thread &T : Readers)
    T.join();
  for (TRunResult &P : Parts) {
    Result.InWindow += P.InWindow;
    Result.Total += P.Total;
    Result.LatencyMs.insert(Result.LatencyMs.end(), P.LatencyMs.begin(), P.LatencyMs.end());
  }
  return Result;
}

float Percentile(std::vector<float> &V, double P) {
  if (V.empty())
    return 0;
  const size_t K = std::min(V.size() - 1, static_cast<size_t>(P * static_cast<double>(V.size())));
  std::nth_element(V.begin(), V.begin() + static_cast<std::ptrdiff_t>(K), V.end());
  return V[K];
}

void Report(const char *Name, size_t Members, double Rate, TRunResult &R) {
  std::printf("%s: %llu lines offered at %.0f lines/s in %.2f s, %zu members per channel\n", Name,
              static_cast<unsigned long long>(R.Lines), Rate, R.Seconds, Members);
  std::printf("  deliveries: %llu of %llu expected; %.0f per second while offered, %llu in all\n",
              static_cast<unsigned long long>(R.InWindow), static_cast<unsigned long long>(R.Lines * Members),
              static_cast<double>(R.InWindow) / R.Seconds, static_cast<unsigned long long>(R.Total));
  const float Median = Percentile(R.LatencyMs, 0.5), P99 = Percentile(R.LatencyMs, 0.99);
  std::printf("  delivery latency: median %.3f ms, 99th percentile %.3f ms\n", Median, P99);
}

void Usage() {
  std::fprintf(stderr, "usage: bench_chanload [--members N] [--big-rate R] [--small-rate R] [--seconds S] "
                       "[--server PATH]\n");
  std::exit(2);
}

} // namespace

int main(int argc, char **argv) {
  int Members = 1000;
  double BigRate = 1000, SmallRate = 10000;
  int Seconds = 10;
  const fs::path Here = fs::read_symlink("/proc/self/exe").parent_path();
  fs::path Server = Here / "brenvoltd";
  for (int I = 1; I < argc; I++) {
    const std::string Arg = argv[I];
    if (I + 1 >= argc)
      Usage();
    if (Arg == "--members")
      Members = std::atoi(argv[++I]);
    else if (Arg == "--big-rate")
      BigRate = std::atof(argv[++I]);
    else if (Arg == "--small-rate")
      SmallRate = std::atof(argv[++I]);
    else if (Arg == "--seconds")
      Seconds = std::atoi(argv[++I]);
    else if (Arg == "--server")
      Server = argv[++I];
    else
      Usage();
  }
  if (Members < 1 || BigRate <= 0 || SmallRate <= 0 || Seconds < 1 || !fs::exists(Server)) {
    std::fprintf(stderr, "bad arguments or no server program at %s\n", Server.c_str());
    return 1;
  }
  rlimit Limit;
  getrlimit(RLIMIT_NOFILE, &Limit);
  Limit.rlim_cur = Limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &Limit);

  char Pattern[] = "/tmp/chanload-XXXXXX";
  const fs::path Dir = mkdtemp(Pattern);
  for (const char *Name : {"english.lng", "brenvolt.msg"})
    if (fs::exists(Here / Name))
      fs::copy_file(Here / Name, Dir / Name);
  const size_t SmallChannels = (static_cast<size_t>(Members) + SmallChannelSize - 1) / SmallChannelSize;
  {
    std::ofstream Channels(Dir / "channels.tzl");
    Channels << "#big \"bench\" 65535 0 0 0 0\r\n";
    for (size_t K = 0; K < SmallChannels; K++)
      Channels << "#s" << K << " \"bench\" 65535 0 0 0 0\r\n";
  }
  const uint16_t Port = FreePort();
  std::ofstream(Dir / "config.tzl") << "[Server]\r\nPorts=" << Port << "\r\nMaxConnections=" << Members + 100
                                    << "\r\nTimeoutLogin=600000\r\nMaxUsersPerMinute=0\r\nMaxClones=0"
                                    << "\r\nReconnectDelay=0\r\nCPUDisable=1\r\n[Log]\r\nSaveToFile=0\r\n"
                                    << "[Channels]\r\nFloodRepeat=1000000\r\nMaxChannelsTotal="
                                    << SmallChannels + 10 << "\r\n";

  const pid_t Pid = fork();
  if (Pid == 0) {
    const int Out = open((Dir / "server.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(Out, 1);
    dup2(Out, 2);
    execl(Server.c_str(), Server.c_str(), "-dir", Dir.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  auto Finish = [&](int Code) {
    kill(Pid, SIGTERM);
    int Status = 0;
    waitpid(Pid, &Status, 0);
    std::error_code Ec;
    fs::remove_all(Dir, Ec);
    return Code;
  };
  int Probe = -1;
  for (int I = 0; I < 100 && (Probe = Connect(0x7F000001u, Port)) < 0; I++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (Probe < 0) {
    std::ifstream Out(Dir / "server.out");
    std::fprintf(stderr, "the server did not start; its output:\n%s\n",
                 std::string(std::istreambuf_iterator<char>(Out), {}).c_str());
    return Finish(1);
  }
  close(Probe);
  std::printf("server: %s (pid %d), port %u\n", Server.c_str(), Pid, Port);

  std::vector<TClient> Clients(static_cast<size_t>(Members));
  for (int I = 0; I < Members; I++)
    if ((Clients[static_cast<size_t>(I)].Socket = Connect(SourceAddress(I + 1), Port)) < 0) {
      std::fprintf(stderr, "connection %d failed\n", I);
      return Finish(1);
    }
  for (int I = 0; I < Members; I++)
    SendAll(Clients[static_cast<size_t>(I)].Socket,
            Frame(2, Nick(I) + " password 6699 \"BenchClient 1.0\" 7"));
  const size_t LoggedIn =
      WaitForAll(Clients, 60, [](size_t, uint16_t Id, std::string_view) { return Id == 214; });
  std::printf("logged in: %zu of %d\n", LoggedIn, Members);

  auto JoinAll = [&](auto ChannelOf) {
    for (size_t I = 0; I < Clients.size(); I++)
      SendAll(Clients[I].Socket, Frame(400, ChannelOf(I)));
    const size_t Joined = WaitForAll(Clients, 120, [&](size_t I, uint16_t Id, std::string_view Text) {
      return Id == 409 && Text == ChannelOf(I);
    });
    DrainUntilQuiet(Clients, 1000);
    return Joined;
  };

  auto Big = [](size_t) { return std::string("#big"); };
  std::printf("joined #big: %zu\n", JoinAll(Big));
  TRunResult BigRun = Run(Clients, BigRate, Seconds, Big);
  Report("one channel", Clients.size(), BigRate, BigRun);

  for (TClient &C : Clients)
    SendAll(C.Socket, Frame(401, "#big"));
  DrainUntilQuiet(Clients, 1000);
  auto Small = [](size_t I) { return "#s" + std::to_string(I / SmallChannelSize); };
  std::printf("joined small channels: %zu\n", JoinAll(Small));
  TRunResult SmallRun = Run(Clients, SmallRate, Seconds, Small);
  Report("small channels", SmallChannelSize, SmallRate, SmallRun);

  for (TClient &C : Clients)
    close(C.Socket);
  return Finish(0);
}
