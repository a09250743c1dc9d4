// msgload: the private-message load. N clients (default 1,000) log in and send private messages (205)
// to random others:
//   - throughput: every client sends M messages (default 200) at once; reported are the messages per
//     second from the first send to the last delivery;
//   - latency: messages go out at a fixed offered rate (default 10,000 per second) for S seconds;
//     reported are the median and the 99th percentile of the time from send to delivery.
// The server runs without CPU throttle and bandwidth budget, with its limits raised.
//
// Usage: bench_msgload [--clients N] [--burst M] [--rate R] [--seconds S] [--server PATH]
// The server defaults to the brenvoltd beside this program; the language files are taken from there too.

#include "loadclient.h"

namespace {

constexpr const char *UsageText =
    "bench_msgload [--clients N] [--burst M] [--rate R] [--seconds S] [--server PATH]";

// The I-th client's address: 127.2.x.y, distinct for every client.
uint32_t SourceAddress(int I) { return 0x7F020000u + static_cast<uint32_t>(I / 250) * 256 + I % 250 + 1; }

// Microseconds since the bench started: the time stamp a message carries.
const Clock::time_point Epoch = Clock::now();
int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - Epoch).count();
}

// Connects every client and logs it in; all logins are sent before the first answer is awaited.
bool LogInAll(std::vector<TClient> &Clients, uint16_t Port) {
  for (size_t I = 0; I < Clients.size(); I++) {
    Clients[I].Fd = Connect(SourceAddress(static_cast<int>(I)), Port);
    if (Clients[I].Fd < 0 ||
        !Clients[I].Send(2, Nick(static_cast<int>(I)) + " pw 6699 \"BenchClient 1.0\" 3")) {
      std::fprintf(stderr, "client %zu could not connect or log in: %s\n", I, std::strerror(errno));
      return false;
    }
  }
  std::string Text;
  for (size_t I = 0; I < Clients.size(); I++)
    if (!Clients[I].WaitFor(214, Text)) {
      std::fprintf(stderr, "client %zu got no login answer\n", I);
      return false;
    }
  return true;
}

// Reads every client that has something and hands each private message's text to Seen; waits at
// most TimeoutMs for the first readable socket.
template <typename Fn>
void ReadReady(std::vector<TClient> &Clients, std::vector<pollfd> &Fds, int TimeoutMs, Fn Seen) {
  if (poll(Fds.data(), Fds.size(), TimeoutMs) <= 0)
    return;
  uint16_t Id;
  std::string Text;
  for (size_t I = 0; I < Fds.size(); I++) {
    if ((Fds[I].revents & POLLIN) == 0 || !Clients[I].Fill(0))
      continue;
    while (Clients[I].Take(Id, Text))
      if (Id == 205)
        Seen(Text);
  }
}

// A random recipient other than the sender.
int Other(std::mt19937 &Random, int Sender, int Count) {
  const int R = static_cast<int>(Random() % static_cast<uint32_t>(Count - 1));
  return R >= Sender ? R + 1 : R;
}

void Throughput(std::vector<TClient> &Clients, std::vector<pollfd> &Fds, int Burst, std::mt19937 &Random) {
  const int Count = static_cast<int>(Clients.size());
  const int64_t Total = static_cast<int64_t>(Count) * Burst;
  std::vector<std::string> Batches(Clients.size());
  for (int S = 0; S < Count; S++)
    for (int M = 0; M < Burst; M++)
      Batches[S] += Frame(205, Nick(Other(Random, S, Count)) + " burst message " + std::to_string(M));
  int64_t Delivered = 0;
  auto Count205 = [&](const std::string &) { Delivered++; };
  const auto Start = Clock::now();
  // Each client's whole burst leaves in one write; the answers are read between the writes.
  for (int S = 0; S < Count; S++) {
    const std::string &B = Batches[S];
    size_t Done = 0;
    while (Done < B.size()) {
      const ssize_t N = send(Clients[S].Fd, B.data() + Done, B.size() - Done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (N > 0)
        Done += static_cast<size_t>(N);
      else
        ReadReady(Clients, Fds, 1, Count205);
    }
    ReadReady(Clients, Fds, 0, Count205);
  }
  const auto Deadline = Clock::now() + std::chrono::seconds(60);
  while (Delivered < Total && Clock::now() < Deadline)
    ReadReady(Clients, Fds, 100, Count205);
  const double Seconds = MsSince(Start) / 1000;
  std::printf("throughput: %lld of %lld messages delivered in %.3f s: %.0f messages per second\n",
              static_cast<long long>(Delivered), static_cast<long long>(Total), Seconds,
              static_cast<double>(Delivered) / Seconds);
}

void Latency(std::vector<TClient> &Clients, std::vector<pollfd> &Fds, int Rate, int Seconds,
             std::mt19937 &Random) {
  const int Count = static_cast<int>(Clients.size());
  const int64_t Total = static_cast<int64_t>(Rate) * Seconds;
  std::vector<double> Times;
  Times.reserve(static_cast<size_t>(Total));
  auto Record = [&](const std::string &Text) {
    const size_t Blank = Text.rfind(' ');
    if (Blank != std::string::npos)
      Times.push_back(static_cast<double>(NowUs() - std::atoll(Text.c_str() + Blank + 1)) / 1000);
  };
  const int64_t Start = NowUs();
  int64_t Sent = 0;
  while (Sent < Total) {
    const int64_t Due = std::min<int64_t>(Total, (NowUs() - Start) * Rate / 1000000);
    for (; Sent < Due; Sent++) {
      const int S = static_cast<int>(Random() % static_cast<uint32_t>(Count));
      Clients[S].Send(205, Nick(Other(Random, S, Count)) + " " + std::to_string(NowUs()));
    }
    ReadReady(Clients, Fds, 0, Record);
  }
  const auto Deadline = Clock::now() + std::chrono::seconds(30);
  while (static_cast<int64_t>(Times.size()) < Total && Clock::now() < Deadline)
    ReadReady(Clients, Fds, 100, Record);
  const double Elapsed = static_cast<double>(NowUs() - Start) / 1e6;
  std::printf("latency at %d messages per second offered: %zu of %lld delivered in %.2f s; median %.3f ms, "
              "99th percentile %.3f ms, worst %.3f ms\n",
              Rate, Times.size(), static_cast<long long>(Total), Elapsed, Median(Times),
              Percentile(Times, 0.99), Percentile(Times, 1.0));
}

} // namespace

int main(int argc, char **argv) {
  int Clients = 1000, Burst = 200, Rate = 10000, Seconds = 5;
  fs::path Program = ProgramDir() / "brenvoltd";
  ParseOptions(argc, argv, UsageText,
               {{"--clients", &Clients},
                {"--burst", &Burst},
                {"--rate", &Rate},
                {"--seconds", &Seconds},
                {"--server", &Program}});
  if (Clients < 2 || Burst < 1 || Rate < 1 || Seconds < 1)
    Usage(UsageText);
  RaiseFileLimit();

  const uint16_t Port = FreePort();
  TServerProcess Server;
  const std::string Config = "[Server]\r\nPorts=" + std::to_string(Port) +
                             "\r\nMaxConnections=" + std::to_string(Clients + 100) +
                             "\r\nMaxUsersPerMinute=0\r\nMaxClones=0\r\nReconnectDelay=0\r\nCPUDisable=1"
                             "\r\nMaxBandwidthUp=0\r\nMaxBandwidthDown=0\r\n[Log]\r\nLogin=0\r\n";
  if (!Server.Start(Program, Port, Config))
    return 1;
  std::printf("server: %s (pid %d), port %u, %d clients\n", Program.c_str(), Server.Pid, Port, Clients);
  std::vector<TClient> Conns(static_cast<size_t>(Clients));
  if (!LogInAll(Conns, Port)) {
    Server.Stop();
    return 1;
  }
  std::vector<pollfd> Fds;
  for (const TClient &C : Conns)
    Fds.push_back({C.Fd, POLLIN, 0});
  std::mt19937 Random(12345);
  Throughput(Conns, Fds, Burst, Random);
  Latency(Conns, Fds, Rate, Seconds, Random);
  for (const TClient &C : Conns)
    close(C.Fd);
  Server.Stop();
  return 0;
}
