// chanload: a load generator for channel talk. It starts brenvoltd on a temporary application directory
// and a free loopback port, with the channels registered beforehand in "channels.tzl" (level 0, limit
// 65535), logs its clients in (message 2, each from a loopback address of its own) and measures two
// runs:
//   - one channel: every client is a member of "#big" and the members talk at a fixed offered rate;
//   - small channels: the clients move to channels of 10 members ("#s0", "#s1", ...) and talk at a
//     fixed offered rate in total.
// A line carries the moment it was sent; every member that receives it (the sender too) counts one
// delivery and its latency. Reported: lines offered, deliveries per second while the lines were
// offered and in all, the delivery latency's median and 99th percentile, and the server's processor
// time per delivery. The clients acknowledge what they read at once (no delayed acknowledgements), and
// are read by threads of their own beside the one that sends the lines.
// Flood control stays on, set so that no member reaches it: [Channels] FloodRepeat 1000000, and every
// line differs from the others.
//
// Usage: bench_chanload [--members N] [--big-rate R] [--small-rate R] [--seconds S] [--server PATH]
// (defaults 1000 members, 1000 and 10000 lines per second, 10 s per run; a rate of 0 skips that run). The
// server defaults to the brenvoltd beside this program; the language files are taken from there too.

#include "loadclient.h"

#include <netinet/tcp.h>
#include <sys/epoll.h>

#include <atomic>

namespace {

constexpr const char *UsageText =
    "bench_chanload [--members N] [--big-rate R] [--small-rate R] [--seconds S] [--server PATH]";

constexpr int ReaderThreads = 4;
constexpr size_t SmallChannelSize = 10;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Reads every client until each has seen a frame for which Done(index, Id, Text) holds, or the
// deadline passes; the number of clients that got there.
template <typename Fn> size_t WaitForAll(std::vector<TClient> &Clients, int Seconds, Fn Done) {
  std::vector<bool> Finished(Clients.size());
  size_t Count = 0;
  std::vector<pollfd> Fds;
  for (const TClient &C : Clients)
    Fds.push_back({C.Fd, POLLIN, 0});
  uint16_t Id;
  std::string Text;
  const auto Deadline = Clock::now() + std::chrono::seconds(Seconds);
  while (Count < Clients.size() && Clock::now() < Deadline) {
    if (poll(Fds.data(), Fds.size(), 200) <= 0)
      continue;
    for (size_t I = 0; I < Clients.size(); I++) {
      if (!(Fds[I].revents & POLLIN) || Clients[I].Receive() <= 0)
        continue;
      while (Clients[I].Take(Id, Text))
        if (!Finished[I] && Done(I, Id, Text)) {
          Finished[I] = true;
          Count++;
        }
    }
  }
  return Count;
}

// Reads and drops whatever arrives until nothing has come for QuietMs.
void DrainUntilQuiet(std::vector<TClient> &Clients, int QuietMs) {
  std::vector<pollfd> Fds;
  for (const TClient &C : Clients)
    Fds.push_back({C.Fd, POLLIN, 0});
  while (poll(Fds.data(), Fds.size(), QuietMs) > 0)
    for (size_t I = 0; I < Clients.size(); I++)
      if (Fds[I].revents & POLLIN)
        Clients[I].Discard();
  for (TClient &C : Clients)
    C.Discard();
}

struct TRunResult {
  uint64_t Lines = 0;
  uint64_t InWindow = 0; // deliveries received while lines were offered
  uint64_t Total = 0;    // ... until the end of the drain
  double Seconds = 0;
  double ServerCpu = 0; // the server's processor time from the first line to the end of the drain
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
    epoll_ctl(Ep, EPOLL_CTL_ADD, Clients[I].Fd, &E);
  }
  std::vector<epoll_event> Events(256);
  uint16_t Id;
  std::string Text;
  while (!Stop.load(std::memory_order_relaxed)) {
    const int N = epoll_wait(Ep, Events.data(), static_cast<int>(Events.size()), 50);
    for (int K = 0; K < N; K++) {
      TClient &C = Clients[Events[K].data.u64];
      if (C.Receive() <= 0)
        continue;
      // The acknowledgement of what was read leaves now rather than with a delay.
      int On = 1;
      setsockopt(C.Fd, IPPROTO_TCP, TCP_QUICKACK, &On, sizeof On);
      const int64_t Now = NowNs();
      while (C.Take(Id, Text)) {
        if (Id != 403)
          continue;
        // <channel> <nick> <sent ns> <padding>
        const size_t A = Text.find(' '), B = A == std::string::npos ? A : Text.find(' ', A + 1);
        if (B == std::string::npos)
          continue;
        const int64_t Sent = std::strtoll(Text.substr(B + 1, 20).c_str(), nullptr, 10);
        if (Sent <= 0)
          continue;
        Result.Total++;
        if (Now <= WindowEnd.load(std::memory_order_relaxed))
          Result.InWindow++;
        Result.LatencyMs.push_back(static_cast<float>(static_cast<double>(Now - Sent) / 1e6));
      }
    }
  }
  close(Ep);
}

// Offers Rate lines per second for Seconds, member after member, each to the channel ChannelOf(i).
template <typename Fn>
TRunResult Run(pid_t Server, std::vector<TClient> &Clients, double Rate, int Seconds, Fn ChannelOf) {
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
  const double CpuBefore = ServerCpuSeconds(Server);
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
    if (Clients[Member].Send(402, Line))
      Result.Lines++;
  }
  Result.Seconds = std::chrono::duration<double>(Clock::now() - Start).count();
  WindowEnd = NowNs();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  Result.ServerCpu = ServerCpuSeconds(Server) - CpuBefore;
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

void Report(const char *Name, size_t Members, double Rate, TRunResult &R) {
  std::printf("%s: %llu lines offered at %.0f lines/s in %.2f s, %zu members per channel\n", Name,
              static_cast<unsigned long long>(R.Lines), Rate, R.Seconds, Members);
  std::printf("  deliveries: %llu of %llu expected; %.0f per second while offered, %llu in all\n",
              static_cast<unsigned long long>(R.InWindow), static_cast<unsigned long long>(R.Lines * Members),
              static_cast<double>(R.InWindow) / R.Seconds, static_cast<unsigned long long>(R.Total));
  const float Median = Percentile(R.LatencyMs, 0.5), P99 = Percentile(R.LatencyMs, 0.99);
  std::printf("  delivery latency: median %.3f ms, 99th percentile %.3f ms\n", Median, P99);
  std::printf("  server processor time: %.2f s, %.2f us per delivery\n", R.ServerCpu,
              R.Total > 0 ? R.ServerCpu * 1e6 / static_cast<double>(R.Total) : 0.0);
}

} // namespace

int main(int argc, char **argv) {
  int Members = 1000;
  double BigRate = 1000, SmallRate = 10000;
  int Seconds = 10;
  fs::path Program = ProgramDir() / "brenvoltd";
  ParseOptions(argc, argv, UsageText,
               {{"--members", &Members},
                {"--big-rate", &BigRate},
                {"--small-rate", &SmallRate},
                {"--seconds", &Seconds},
                {"--server", &Program}});
  if (Members < 1 || BigRate < 0 || SmallRate < 0 || Seconds < 1) {
    std::fprintf(stderr, "bad arguments\n");
    return 1;
  }
  RaiseFileLimit();

  const size_t SmallChannels = (static_cast<size_t>(Members) + SmallChannelSize - 1) / SmallChannelSize;
  std::string Channels = "#big \"bench\" 65535 0 0 0 0\r\n";
  for (size_t K = 0; K < SmallChannels; K++)
    Channels += "#s" + std::to_string(K) + " \"bench\" 65535 0 0 0 0\r\n";
  const uint16_t Port = FreePort();
  const std::string Config = "[Server]\r\nPorts=" + std::to_string(Port) +
                             "\r\nMaxConnections=" + std::to_string(Members + 100) +
                             "\r\nTimeoutLogin=600000\r\nMaxUsersPerMinute=0\r\nMaxClones=0"
                             "\r\nReconnectDelay=0\r\nCPUDisable=1\r\n[Log]\r\nSaveToFile=0\r\n"
                             "[Channels]\r\nFloodRepeat=1000000\r\nMaxChannelsTotal=" +
                             std::to_string(SmallChannels + 10) + "\r\n";
  TServerProcess Server;
  if (!Server.Start(Program, Port, Config, {{"channels.tzl", Channels}}))
    return 1;
  std::printf("server: %s (pid %d), port %u\n", Program.c_str(), Server.Pid, Port);

  std::vector<TClient> Clients(static_cast<size_t>(Members));
  for (int I = 0; I < Members; I++)
    if ((Clients[static_cast<size_t>(I)].Fd = Connect(SourceAddress(I + 1), Port, true)) < 0) {
      std::fprintf(stderr, "connection %d failed\n", I);
      Server.Terminate();
      return 1;
    }
  for (int I = 0; I < Members; I++)
    Clients[static_cast<size_t>(I)].Send(2, Nick(I) + " password 6699 \"BenchClient 1.0\" 7");
  const size_t LoggedIn =
      WaitForAll(Clients, 60, [](size_t, uint16_t Id, const std::string &) { return Id == 214; });
  std::printf("logged in: %zu of %d\n", LoggedIn, Members);

  auto JoinAll = [&](auto ChannelOf) {
    for (size_t I = 0; I < Clients.size(); I++)
      Clients[I].Send(400, ChannelOf(I));
    const size_t Joined = WaitForAll(Clients, 120, [&](size_t I, uint16_t Id, const std::string &Text) {
      return Id == 409 && Text == ChannelOf(I);
    });
    DrainUntilQuiet(Clients, 1000);
    return Joined;
  };

  if (BigRate > 0) {
    auto Big = [](size_t) { return std::string("#big"); };
    std::printf("joined #big: %zu\n", JoinAll(Big));
    TRunResult BigRun = Run(Server.Pid, Clients, BigRate, Seconds, Big);
    Report("one channel", Clients.size(), BigRate, BigRun);
    for (TClient &C : Clients)
      C.Send(401, "#big");
    DrainUntilQuiet(Clients, 1000);
  }
  if (SmallRate > 0) {
    auto Small = [](size_t I) { return "#s" + std::to_string(I / SmallChannelSize); };
    std::printf("joined small channels: %zu\n", JoinAll(Small));
    TRunResult SmallRun = Run(Server.Pid, Clients, SmallRate, Seconds, Small);
    Report("small channels", SmallChannelSize, SmallRate, SmallRun);
  }

  for (TClient &C : Clients)
    close(C.Fd);
  Server.Terminate();
  return 0;
}
