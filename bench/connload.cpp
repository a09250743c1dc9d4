// connload: a load generator for the server. It starts brenvoltd on a temporary application directory
// and a free loopback port, then measures
//   - the round trip of a cheap message (message 7 before login) on the idle server,
//   - how many connections per second the server accepts, opening them from distinct loopback
//     addresses (127.x.y.z) and holding them all at once,
//   - the server's resident memory per idle connection (VmRSS from /proc),
//   - how many logins per second the server completes when every held connection logs in at once
//     (message 2, each with its own nick, until its statistics message 214 arrives), against a server
//     that admits them all (no clone limit, no reconnect guard, no per-minute limit, no CPU throttle),
//   - the server's resident memory per logged-in idle user,
//   - the server's CPU time while the connections idle (before and after login), over a fixed span,
//   - the round trip of a search (message 200 to its end, 202) of one more client while all are held,
//   - how long the server takes to close every connection when all clients leave at once, and the CPU
//     time it spends on it.
// With --burst 1 every client connects at once and logs in as soon as its connection is made, and the
// logins per second are counted from the first connect to the last statistics message; T threads (2
// unless given) drive the clients.
//
// Usage: bench_connload [--connections N] [--samples K] [--server PATH] [--log-login 0|1]
//                       [--save-to-file 0|1] [--burst 0|1] [--burst-threads T] [--idle-seconds S]
// ([Log] Login and [Log] SaveToFile of the server; 1 and 0 unless given).
// The server defaults to the brenvoltd beside this program; the language files are taken from there too.

#include "loadclient.h"

#include <sys/epoll.h>

#include <fstream>
#include <optional>
#include <sstream>

namespace {

constexpr const char *UsageText =
    "bench_connload [--connections N] [--samples K] [--server PATH] [--log-login 0|1] [--save-to-file 0|1] "
    "[--burst 0|1] [--burst-threads T] [--idle-seconds S]";

// The server's share of one core while nothing happens, over Seconds.
void ReportIdleCpu(pid_t Pid, int Seconds, const std::string &What) {
  // The server keeps its busy rhythm for a moment after the last activity: the span starts after it.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double Before = ServerCpuSeconds(Pid);
  const auto Start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(Seconds));
  const double Used = ServerCpuSeconds(Pid) - Before;
  std::printf("server CPU with %s, over %.1f s: %.3f%% of a core\n", What.c_str(), MsSince(Start) / 1000,
              Used * 100000 / MsSince(Start));
}

// Round trips of a search that finds nothing, from message 200 to its 202, in ms, on a new client.
std::vector<double> SearchRoundTrips(uint16_t Port, uint32_t Source, int Samples) {
  std::vector<double> Times;
  TClient C(Connect(Source, Port));
  std::string Text;
  uint16_t Id;
  if (C.Fd < 0 || !C.Send(2, "lonesearcher password 6699 \"BenchClient 1.0\" 7") || !C.WaitFor(214, Text))
    return Times;
  for (int I = 0; I < Samples; I++) {
    const auto Start = Clock::now();
    if (!C.Send(200, "FILENAME CONTAINS \"nothing" + std::to_string(I) + "\" MAX_RESULTS 100"))
      break;
    bool Ended = false;
    while (!Ended && C.Next(Id, Text, 5000))
      Ended = Id == 202;
    if (!Ended)
      break;
    Times.push_back(MsSince(Start));
  }
  close(C.Fd);
  return Times;
}

// The server's CPU time while Users logged-in users idle, then the round trips of a lone search.
void IdleAndSearch(pid_t Pid, int IdleSeconds, uint16_t Port, uint32_t Source, int Samples, int Users) {
  ReportIdleCpu(Pid, IdleSeconds, std::to_string(Users) + " idle logged-in users");
  std::vector<double> Searches = SearchRoundTrips(Port, Source, Samples);
  std::printf("search round trip of one client with %d others held: median %.3f ms, 99th percentile %.3f ms "
              "(%zu samples)\n",
              Users, Median(Searches), Percentile(Searches, 0.99), Searches.size());
}

// Reset rather than closed: thousands of closed connections would hold their ports in TIME_WAIT, and the
// next run could not bind its listening port.
void ResetAll(const std::vector<TClient> &Clients) {
  const linger Reset{1, 0};
  for (const TClient &C : Clients) {
    setsockopt(C.Fd, SOL_SOCKET, SO_LINGER, &Reset, sizeof Reset);
    close(C.Fd);
  }
}

// Every client connects at once and sends its login as soon as its connection is made; the clients
// whose statistics message (214) came, and the seconds from the first connect to the last 214. The
// clients are driven by several threads, each owning a slice of them: one thread alone spends as much
// processor time on its side of the handshakes as the server does on its side, and was the bound.
std::pair<int, double> BurstLogins(std::vector<TClient> &Clients, uint16_t Port, int Count, int Threads) {
  Clients.resize(static_cast<size_t>(Count));
  const auto Start = Clock::now();
  std::vector<int> DoneOf(static_cast<size_t>(Threads), 0);
  std::vector<Clock::time_point> LastOf(static_cast<size_t>(Threads), Start);
  auto Drive = [&](int T) {
    const int First = Count * T / Threads, End = Count * (T + 1) / Threads;
    const int Poller = epoll_create1(EPOLL_CLOEXEC);
    size_t Waiting = 0;
    for (int I = First; I < End; I++) {
      const int S = StartConnect(SourceAddress(I), Port);
      if (S < 0) {
        std::fprintf(stderr, "connect %d failed: %s\n", I, std::strerror(errno));
        break;
      }
      Clients[static_cast<size_t>(I)] = TClient(S);
      epoll_event Event{};
      Event.events = EPOLLOUT;
      Event.data.u64 = static_cast<uint64_t>(I);
      epoll_ctl(Poller, EPOLL_CTL_ADD, S, &Event);
      Waiting++;
    }
    std::vector<char> Sent(static_cast<size_t>(End - First), 0);
    uint16_t Id;
    std::string Text;
    epoll_event Events[256];
    const auto Deadline = Clock::now() + std::chrono::seconds(120);
    while (Waiting > 0 && Clock::now() < Deadline) {
      const int Ready = epoll_wait(Poller, Events, 256, 1000);
      for (int E = 0; E < Ready; E++) {
        const size_t I = Events[E].data.u64;
        TClient &C = Clients[I];
        bool Finished = false;
        if (!Sent[I - static_cast<size_t>(First)]) {
          int Error = 0;
          socklen_t Len = sizeof Error;
          getsockopt(C.Fd, SOL_SOCKET, SO_ERROR, &Error, &Len);
          Sent[I - static_cast<size_t>(First)] = 1;
          Finished = Error != 0 || !C.Send(2, Nick(static_cast<int>(I)) + " password 6699 \"BenchClient 1.0\" 7");
          if (Finished) {
            std::fprintf(stderr, "connection %zu failed: %s\n", I, std::strerror(Error ? Error : errno));
          } else {
            Events[E].events = EPOLLIN;
            epoll_ctl(Poller, EPOLL_CTL_MOD, C.Fd, &Events[E]);
            continue;
          }
        }
        const ssize_t N = Finished ? 0 : C.Receive();
        Finished = Finished || N == 0 || (N < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        while (N > 0 && !Finished && C.Take(Id, Text))
          if (Id == 214) {
            Finished = true;
            DoneOf[static_cast<size_t>(T)]++;
            LastOf[static_cast<size_t>(T)] = Clock::now();
          }
        if (Finished) {
          epoll_ctl(Poller, EPOLL_CTL_DEL, C.Fd, nullptr);
          Waiting--;
        }
      }
    }
    close(Poller);
  };
  std::vector<std::thread> Drivers;
  for (int T = 0; T < Threads; T++)
    Drivers.emplace_back(Drive, T);
  for (std::thread &Driver : Drivers)
    Driver.join();
  std::erase_if(Clients, [](const TClient &C) { return C.Fd < 0; });
  int Done = 0;
  auto Last = Start;
  for (int T = 0; T < Threads; T++) {
    Done += DoneOf[static_cast<size_t>(T)];
    Last = std::max(Last, LastOf[static_cast<size_t>(T)]);
  }
  return {Done, std::chrono::duration<double>(Last - Start).count()};
}

long OpenDescriptors(pid_t Pid) {
  long N = 0;
  std::error_code Ec;
  for (auto It = fs::directory_iterator("/proc/" + std::to_string(Pid) + "/fd", Ec);
       !Ec && It != fs::directory_iterator(); It.increment(Ec))
    N++;
  return N;
}

// Every client leaves at once (its connection reset); reports how long the server took to close all
// their connections and the CPU time it spent meanwhile.
void LeaveAll(pid_t Pid, const std::vector<TClient> &Clients, long FdBefore) {
  const double CpuBefore = ServerCpuSeconds(Pid);
  const auto Start = Clock::now();
  ResetAll(Clients);
  const auto Deadline = Start + std::chrono::seconds(120);
  long Open = OpenDescriptors(Pid);
  while (Open > FdBefore && Clock::now() < Deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Open = OpenDescriptors(Pid);
  }
  std::printf("%zu clients left at once: the server closed their connections in %.3f s (%ld still open), "
              "using %.3f s of CPU\n",
              Clients.size(), MsSince(Start) / 1000, std::max(Open - FdBefore, 0L),
              ServerCpuSeconds(Pid) - CpuBefore);
}

// Round trips of message 7 on one connection, in ms; nothing when the server does not answer it.
std::optional<std::vector<double>> MessageRoundTrips(uint16_t Port, int Samples) {
  TClient C(Connect(0x7F000001u, Port));
  if (C.Fd < 0)
    return std::nullopt;
  std::vector<double> Times;
  uint16_t Id;
  std::string Answer;
  for (int I = 0; I < Samples; I++) {
    const auto Start = Clock::now();
    if (!C.Send(7, "bench" + std::to_string(I)) || !C.Next(Id, Answer, 1000)) {
      close(C.Fd);
      if (Times.empty())
        return std::nullopt;
      return Times;
    }
    Times.push_back(MsSince(Start));
  }
  close(C.Fd);
  return Times;
}

// Connect-to-answer times of the old report port, in ms: accept, answer and flush on an idle server.
std::vector<double> ReportRoundTrips(uint16_t Port, int Samples) {
  std::vector<double> Times;
  for (int I = 0; I < Samples; I++) {
    const auto Start = Clock::now();
    TClient C(Connect(0x7F000001u, Port));
    if (C.Fd < 0)
      break;
    if (C.Fill(2000))
      Times.push_back(MsSince(Start));
    close(C.Fd);
  }
  return Times;
}

// Logs every client in (message 2), all at once, and waits until each has its 214; the number of
// completed logins and the seconds it took.
std::pair<int, double> LoginAll(std::vector<TClient> &Clients) {
  const int Poller = epoll_create1(EPOLL_CLOEXEC);
  for (size_t I = 0; I < Clients.size(); I++) {
    epoll_event Event{};
    Event.events = EPOLLIN;
    Event.data.u64 = I;
    epoll_ctl(Poller, EPOLL_CTL_ADD, Clients[I].Fd, &Event);
  }
  const auto Start = Clock::now();
  for (size_t I = 0; I < Clients.size(); I++)
    if (!Clients[I].Send(2, Nick(static_cast<int>(I)) + " password 6699 \"BenchClient 1.0\" 7"))
      std::fprintf(stderr, "login %zu could not be sent\n", I);
  size_t Waiting = Clients.size();
  int Done = 0;
  uint16_t Id;
  std::string Text;
  epoll_event Events[256];
  const auto Deadline = Clock::now() + std::chrono::seconds(60);
  while (Waiting > 0 && Clock::now() < Deadline) {
    const int Ready = epoll_wait(Poller, Events, 256, 1000);
    for (int E = 0; E < Ready; E++) {
      TClient &C = Clients[Events[E].data.u64];
      const ssize_t N = C.Receive();
      bool Finished = N == 0 || (N < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
      while (N > 0 && !Finished && C.Take(Id, Text))
        if (Id == 214) {
          Finished = true;
          Done++;
        }
      if (Finished) {
        epoll_ctl(Poller, EPOLL_CTL_DEL, C.Fd, nullptr);
        Waiting--;
      }
    }
  }
  const double Seconds = MsSince(Start) / 1000;
  close(Poller);
  return {Done, Seconds};
}

} // namespace

int main(int argc, char **argv) {
  int Connections = 10000;
  int Samples = 1000;
  int LogLogin = 1;
  int SaveToFile = 0;
  int Burst = 0;
  int BurstThreads = 2;
  int IdleSeconds = 10;
  fs::path Program = ProgramDir() / "brenvoltd";
  ParseOptions(argc, argv, UsageText,
               {{"--connections", &Connections},
                {"--samples", &Samples},
                {"--server", &Program},
                {"--log-login", &LogLogin},
                {"--save-to-file", &SaveToFile},
                {"--burst", &Burst},
                {"--burst-threads", &BurstThreads},
                {"--idle-seconds", &IdleSeconds}});
  BurstThreads = std::clamp(BurstThreads, 1, 64);
  const long FileLimit = RaiseFileLimit();
  if (FileLimit < Connections + 64) {
    std::fprintf(stderr, "the open-files limit (%ld) is too small for %d connections\n", FileLimit,
                 Connections);
    return 1;
  }

  const uint16_t Port = FreePort();
  uint16_t ReportPort = FreePort();
  while (ReportPort == Port)
    ReportPort = FreePort();
  const std::string Config =
      "[Server]\r\nPorts=" + std::to_string(Port) +
      "\r\nMaxConnections=" + std::to_string(Connections + 100) +
      "\r\nTimeoutLogin=600000\r\nMaxUsersPerMinute=0\r\nMaxClones=0\r\nReconnectDelay=0\r\nCPUDisable=1"
      "\r\n[Log]\r\nLogin=" +
      std::to_string(LogLogin) + "\r\nSaveToFile=" + std::to_string(SaveToFile) +
      "\r\n[OldReport]\r\nEnabled=1\r\nPort=" + std::to_string(ReportPort) + "\r\n";
  TServerProcess Server;
  if (!Server.Start(Program, Port, Config))
    return 1;
  const pid_t Pid = Server.Pid;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  std::printf("server: %s (pid %d), port %u\n", Program.c_str(), Pid, Port);
  if (auto Times = MessageRoundTrips(Port, Samples))
    std::printf(
        "round trip of message 7, idle server: median %.3f ms, 99th percentile %.3f ms (%zu samples)\n",
        Median(*Times), Percentile(*Times, 0.99), Times->size());
  else
    std::printf("round trip of message 7, idle server: no answer (the server does not handle message 7)\n");
  std::vector<double> Report = ReportRoundTrips(ReportPort, Samples / 10 + 1);
  std::printf(
      "connect-to-answer of the old report port, idle server: median %.3f ms, 99th percentile %.3f ms "
      "(%zu samples)\n",
      Median(Report), Percentile(Report, 0.99), Report.size());

  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long RssBefore = ProcStatusKb(Pid, "VmRSS:");
  const long FdBefore = OpenDescriptors(Pid);

  std::vector<TClient> Clients;
  Clients.reserve(static_cast<size_t>(Connections));
  if (Burst) {
    const double ServerCpu = ServerCpuSeconds(Pid), ClientCpu = OwnCpuSeconds();
    const auto [Done, Seconds] = BurstLogins(Clients, Port, Connections, BurstThreads);
    std::printf("burst: %d of %d clients connected and logged in at once in %.3f s: %.0f logins per second "
                "([Log] Login %s; processor time: server %.3f s, clients %.3f s)\n",
                Done, Connections, Seconds, static_cast<double>(Done) / Seconds, LogLogin ? "on" : "off",
                ServerCpuSeconds(Pid) - ServerCpu, OwnCpuSeconds() - ClientCpu);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    IdleAndSearch(Pid, IdleSeconds, Port, SourceAddress(Connections), Samples, Done);
    LeaveAll(Pid, Clients, FdBefore);
    PrintExit(Server.Terminate());
    return 0;
  }

  // Connections go out in batches no larger than the listen backlog; the next batch waits until the
  // server has accepted the last one, so a full backlog never drops a handshake.
  constexpr int Batch = 100;
  const auto Start = Clock::now();
  bool Stalled = false;
  while (static_cast<int>(Clients.size()) < Connections && !Stalled) {
    const int Target = std::min(Connections, static_cast<int>(Clients.size()) + Batch);
    for (int I = static_cast<int>(Clients.size()); I < Target; I++) {
      const int S = StartConnect(SourceAddress(I), Port);
      if (S < 0) {
        std::fprintf(stderr, "connect %d failed: %s\n", I, std::strerror(errno));
        Stalled = true;
        break;
      }
      Clients.emplace_back(S);
    }
    const auto Deadline = Clock::now() + std::chrono::seconds(10);
    while (OpenDescriptors(Pid) < FdBefore + static_cast<long>(Clients.size())) {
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
  for (const TClient &C : Clients)
    Fds.push_back({C.Fd, POLLIN, 0});
  const int Closed = poll(Fds.data(), Fds.size(), 0);
  const long RssAfter = ProcStatusKb(Pid, "VmRSS:");
  std::printf("connections held at once: %ld (%d closed or readable)\n", OpenDescriptors(Pid) - FdBefore,
              std::max(Closed, 0));
  if (Accepted > 0)
    std::printf(
        "server resident memory: %ld kB idle, %ld kB with %ld connections: %.0f bytes per idle connection\n",
        RssBefore, RssAfter, Accepted,
        static_cast<double>(RssAfter - RssBefore) * 1024 / static_cast<double>(Accepted));

  ReportIdleCpu(Pid, IdleSeconds, std::to_string(Accepted) + " idle connections (not logged in)");

  const auto [LoggedIn, LoginSeconds] = LoginAll(Clients);
  std::printf("logged in %d of %zu held connections in %.3f s: %.0f logins per second "
              "([Log] Login %s, [Log] SaveToFile %s)\n",
              LoggedIn, Clients.size(), LoginSeconds, static_cast<double>(LoggedIn) / LoginSeconds,
              LogLogin ? "on" : "off", SaveToFile ? "on" : "off");
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const long RssLoggedIn = ProcStatusKb(Pid, "VmRSS:");
  if (LoggedIn > 0)
    std::printf("server resident memory: %ld kB with %d logged-in idle users: %.0f bytes per user, "
                "%.0f bytes per user beyond its idle connection\n",
                RssLoggedIn, LoggedIn, static_cast<double>(RssLoggedIn - RssBefore) * 1024 / LoggedIn,
                static_cast<double>(RssLoggedIn - RssAfter) * 1024 / LoggedIn);
  IdleAndSearch(Pid, IdleSeconds, Port, SourceAddress(Connections), Samples, LoggedIn);
  LeaveAll(Pid, Clients, FdBefore);
  PrintExit(Server.Terminate());
  return 0;
}
