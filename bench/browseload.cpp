// browseload: the browse load. One client shares N files (default 10,000); K clients (default 100)
// browse it: one of them alone several times, then all of them in turn, then all at once. Meanwhile
// two other clients keep a private message going back and forth. Reported: the time from a browse
// request to its 213, the 212 lines per second, and the private-message round trip in each phase.
// The server runs without CPU throttle and bandwidth budget, with its limits raised.
//
// Usage: bench_browseload [--files N] [--browsers K] [--lone R] [--server PATH]
// The server defaults to the brenvoltd beside this program; the language files are taken from there too.

#include "loadclient.h"

#include <atomic>
#include <mutex>

namespace {

constexpr const char *UsageText = "bench_browseload [--files N] [--browsers K] [--lone R] [--server PATH]";

constexpr const char *Login = " pw 6699 \"BenchClient 1.0\" 3";

// The I-th client's address: 127.1.x.y, distinct for every client.
uint32_t SourceAddress(int I) { return 0x7F010000u + static_cast<uint32_t>(I / 250) * 256 + I % 250 + 1; }

bool LogIn(TClient &C, int Index, uint16_t Port, const std::string &Nick) {
  C.Fd = Connect(SourceAddress(Index), Port);
  std::string Text;
  return C.Fd >= 0 && C.Send(2, Nick + Login) && C.WaitFor(214, Text);
}

// A browse of one client in progress: its 212 lines so far and whether its 213 came.
struct TBrowse {
  TClient *C = nullptr;
  int64_t Lines = 0;
  bool Done = false;
  double Ms = 0;
};

// Reads every browse's frames until each has its 213 (or the deadline); the time of each 213 from
// Start goes into Ms.
void Collect(std::vector<TBrowse> &Browses, Clock::time_point Start, int TimeoutMs = 120000) {
  std::vector<pollfd> Fds;
  const auto Deadline = Start + std::chrono::milliseconds(TimeoutMs);
  size_t Open = Browses.size();
  uint16_t Id;
  std::string Text;
  while (Open > 0 && Clock::now() < Deadline) {
    Fds.clear();
    for (const TBrowse &B : Browses)
      Fds.push_back({B.Done ? -1 : B.C->Fd, POLLIN, 0});
    if (poll(Fds.data(), Fds.size(), 1000) <= 0)
      continue;
    for (size_t I = 0; I < Browses.size(); I++) {
      TBrowse &B = Browses[I];
      if (B.Done || (Fds[I].revents & (POLLIN | POLLHUP | POLLERR)) == 0 || !B.C->Fill(0))
        continue;
      while (!B.Done && B.C->Take(Id, Text)) {
        if (Id == 212) {
          B.Lines++;
        } else if (Id == 213) {
          B.Done = true;
          B.Ms = MsSince(Start);
          Open--;
        }
      }
    }
  }
}

TBrowse BrowseOnce(TClient &C) {
  std::vector<TBrowse> One{{&C}};
  const auto Start = Clock::now();
  C.Send(211, "sharer");
  Collect(One, Start);
  return One[0];
}

// The private-message round trips of two clients, each kept as its start and end (ms from Origin).
struct TPingPong {
  TClient X, Y;
  Clock::time_point Origin = Clock::now();
  std::atomic<bool> Stop{false};
  std::mutex Lock;
  std::vector<std::pair<double, double>> Samples;
  std::thread Thread;

  double Now() const { return MsSince(Origin); }

  void Run() {
    std::string Text;
    while (!Stop) {
      const double Start = Now();
      if (!X.Send(205, "pmy ping") || !Y.WaitFor(205, Text) || !Y.Send(205, "pmx pong") ||
          !X.WaitFor(205, Text))
        break;
      {
        std::lock_guard<std::mutex> Guard(Lock);
        Samples.push_back({Start, Now()});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // The round trips that overlap the window From..To; the one in flight at To is waited for (at most
  // 10 s), since the load of the window held it up.
  void Report(double From, double To, const char *Name) {
    const auto Deadline = Clock::now() + std::chrono::seconds(10);
    std::vector<double> V;
    for (bool Settled = false; !Settled && Clock::now() < Deadline;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::lock_guard<std::mutex> Guard(Lock);
      Settled = !Samples.empty() && Samples.back().second >= To;
      V.clear();
      for (const auto &[Start, End] : Samples)
        if (Start < To && End > From)
          V.push_back(End - Start);
    }
    std::printf("  private-message round trip %s: median %.3f ms, 99th percentile %.3f ms, max %.3f ms "
                "(%zu samples)\n",
                Name, Median(V), Percentile(V, 0.99), V.empty() ? 0.0 : *std::max_element(V.begin(), V.end()),
                V.size());
  }
};

} // namespace

int main(int argc, char **argv) {
  int Files = 10000;
  int Browsers = 100;
  int Lone = 20;
  fs::path Program = ProgramDir() / "brenvoltd";
  ParseOptions(argc, argv, UsageText,
               {{"--files", &Files}, {"--browsers", &Browsers}, {"--lone", &Lone}, {"--server", &Program}});
  RaiseFileLimit();

  const uint16_t Port = FreePort();
  const std::string Config =
      "[Server]\r\nPorts=" + std::to_string(Port) + "\r\nMaxConnections=" + std::to_string(Browsers + 100) +
      "\r\nTimeoutLogin=600000\r\nMaxUsersPerMinute=0\r\nMaxClones=0\r\nReconnectDelay=0\r\nCPUDisable=1"
      "\r\nMaxBandwidthUp=0\r\nMaxBandwidthDown=0\r\nMaxbrowsesP3M=1000000\r\nMaxBrowseResults=0"
      "\r\n[Share]\r\nMaxShare=" +
      std::to_string(Files + 1) + "\r\nMaxMP3=" + std::to_string(Files + 1) +
      "\r\n[Log]\r\nSaveToFile=0\r\nLogin=0\r\n";
  TServerProcess Server;
  if (!Server.Start(Program, Port, Config))
    return 1;
  std::printf("server: %s (pid %d), port %u; %d files, %d browsers\n", Program.c_str(), Server.Pid, Port,
              Files, Browsers);

  TClient Sharer;
  TPingPong Pm;
  std::vector<TClient> Clients(static_cast<size_t>(Browsers));
  bool Ok = LogIn(Sharer, 0, Port, "sharer") && LogIn(Pm.X, 1, Port, "pmx") && LogIn(Pm.Y, 2, Port, "pmy");
  for (int I = 0; Ok && I < Browsers; I++)
    Ok = LogIn(Clients[static_cast<size_t>(I)], I + 3, Port, "browser" + std::to_string(I));
  if (!Ok) {
    std::fprintf(stderr, "a client could not log in\n");
    Server.Stop();
    return 1;
  }

  auto Start = Clock::now();
  for (int I = 0; I < Files; I++)
    Sharer.Send(100, "\"C:\\share\\album " + std::to_string(I / 12) + "\\artist " + std::to_string(I) +
                         " - title " + std::to_string(I) + ".mp3\" 0 4000000 128 44100 200");
  std::string Text;
  Sharer.Send(600, "sharer");
  Sharer.WaitFor(601, Text, 120000);
  std::printf("shared %d files in %.0f ms\n", Files, MsSince(Start));

  Pm.Thread = std::thread([&] { Pm.Run(); });
  double Begin = Pm.Now();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Pm.Report(Begin, Pm.Now(), "on the idle server");

  Begin = Pm.Now();
  std::vector<double> Times;
  int64_t Lines = 0;
  for (int I = 0; I < Lone; I++) {
    const TBrowse B = BrowseOnce(Clients[0]);
    Times.push_back(B.Ms);
    Lines = B.Lines;
  }
  const double LoneMedian = Median(Times);
  std::printf("lone browse (%d runs): %lld lines, time to 213 median %.2f ms, min %.2f ms, max %.2f ms; "
              "%.0f lines per second\n",
              Lone, static_cast<long long>(Lines), LoneMedian, *std::min_element(Times.begin(), Times.end()),
              *std::max_element(Times.begin(), Times.end()), static_cast<double>(Lines) / LoneMedian * 1000);
  Pm.Report(Begin, Pm.Now(), "during lone browses");

  Begin = Pm.Now();
  Times.clear();
  Lines = 0;
  Start = Clock::now();
  for (TClient &C : Clients) {
    const TBrowse B = BrowseOnce(C);
    Times.push_back(B.Ms);
    Lines += B.Lines;
  }
  double Total = MsSince(Start);
  std::printf("%d browses in turn: %.0f ms in all, each median %.2f ms, 99th percentile %.2f ms; %lld lines, "
              "%.0f lines per second\n",
              Browsers, Total, Median(Times), Percentile(Times, 0.99), static_cast<long long>(Lines),
              static_cast<double>(Lines) / Total * 1000);
  Pm.Report(Begin, Pm.Now(), "during browses in turn");

  std::vector<TBrowse> All;
  for (TClient &C : Clients)
    All.push_back({&C});
  Begin = Pm.Now();
  Start = Clock::now();
  for (TClient &C : Clients)
    C.Send(211, "sharer");
  Collect(All, Start);
  Total = MsSince(Start);
  Times.clear();
  Lines = 0;
  int Complete = 0;
  for (const TBrowse &B : All) {
    Lines += B.Lines;
    if (B.Done) {
      Complete++;
      Times.push_back(B.Ms);
    }
  }
  std::printf("%d browses at once: %d complete, first 213 after %.0f ms, last after %.0f ms; %lld lines, "
              "%.0f lines per second\n",
              Browsers, Complete, Times.empty() ? 0.0 : *std::min_element(Times.begin(), Times.end()), Total,
              static_cast<long long>(Lines), static_cast<double>(Lines) / Total * 1000);
  Pm.Report(Begin, Begin + Total, "during browses at once");

  Pm.Stop = true;
  Pm.Thread.join();
  Server.Stop();
  return 0;
}
