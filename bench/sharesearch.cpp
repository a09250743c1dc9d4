// sharesearch: sharing and searching under load. It starts brenvoltd on a temporary application
// directory and a free loopback port, configured to admit the load (connections, no per-minute or clone
// limit, no reconnect guard, searches per minute and result caps raised, no CPU throttle), then
//   1. logs N clients in (message 2, each from its own loopback address, data port 6699),
//   2. lets every client share F files at once (one message 100 per file, names drawn from a vocabulary
//      with a Zipf-like word frequency) and measures the shares ingested per second and the server's
//      resident memory per shared file,
//   3. lets every client search at once, each sending its next two-word query with MAX_RESULTS 100 as
//      soon as the 202 of the last one arrived, and measures searches per second and the latency of a
//      search (send to 202) at the median and the 99th percentile,
//   4. measures the latency of one client searching alone.
//
// Usage: bench_sharesearch [--clients N] [--files F] [--searches S] [--vocabulary V] [--threads T]
//                          [--poll-us U] [--server PATH]
// Defaults: 1000 clients, 100 files each, 20 searches per client, 3000 words, 4 client threads that
// wait for their sockets (--poll-us U: they look every U microseconds instead).
// The two runs: the defaults, and --clients 10000 --files 20.

#include "loadclient.h"

#include <sys/epoll.h>

#include <atomic>
#include <functional>
#include <sstream>

namespace {

constexpr const char *UsageText =
    "bench_sharesearch [--clients N] [--files F] [--searches S] [--vocabulary V] "
    "[--threads T] [--poll-us U] [--server PATH]";

// Words of 3 to 9 letters, all different, and a Zipf-like draw of their indexes (rank r with weight 1/r).
class Vocabulary {
public:
  Vocabulary(int Count, uint32_t Seed) {
    std::mt19937 Rng(Seed);
    std::vector<double> Weights;
    while (static_cast<int>(Words.size()) < Count) {
      std::string W;
      const int Len = 3 + static_cast<int>(Rng() % 7);
      for (int I = 0; I < Len; I++)
        W += static_cast<char>('a' + Rng() % 26);
      if (std::find(Words.begin(), Words.end(), W) == Words.end()) {
        Words.push_back(W);
        Weights.push_back(1.0 / static_cast<double>(Words.size()));
      }
    }
    Draw = std::discrete_distribution<int>(Weights.begin(), Weights.end());
  }
  const std::string &Pick(std::mt19937 &Rng) { return Words[static_cast<size_t>(Draw(Rng))]; }

private:
  std::vector<std::string> Words;
  std::discrete_distribution<int> Draw;
};

// Message 100 for one file: a path of a directory word and 3 to 5 name words.
std::string ShareText(Vocabulary &Vocab, std::mt19937 &Rng, int File) {
  std::string Path = "C:\\Share\\" + Vocab.Pick(Rng) + "\\";
  const int Count = 3 + static_cast<int>(Rng() % 3);
  for (int I = 0; I < Count; I++)
    Path += Vocab.Pick(Rng) + " ";
  // The file's number keeps the names of one client apart without adding a keyword: these symbols
  // neither start nor end a word.
  for (int N = File; N > 0 || Path.back() == ' '; N /= 8)
    Path += "#$%^{|}~"[N % 8];
  Path += ".mp3";
  static const int Bitrates[] = {128, 128, 128, 160, 192, 256, 320, 96};
  return "\"" + Path + "\" 00000000000000000000000000000000 " + std::to_string(3000000 + Rng() % 5000000) +
         " " + std::to_string(Bitrates[Rng() % 8]) + " 44100 " + std::to_string(120 + Rng() % 300);
}

std::string SearchText(Vocabulary &Vocab, std::mt19937 &Rng) {
  const std::string A = Vocab.Pick(Rng);
  std::string B = Vocab.Pick(Rng);
  while (B == A)
    B = Vocab.Pick(Rng);
  return "FILENAME CONTAINS \"" + A + " " + B + "\" MAX_RESULTS 100";
}

// > 0: the client threads look for events every this many microseconds instead of waiting for them.
int PollMicros = 0;

// One client connection driven by a client thread.
struct Client : TClient {
  int Index = 0;
  std::string Out;      // bytes waiting to be written
  size_t OutSent = 0;   // of Out already written
  uint16_t Waiting = 0; // the message that ends the current step; 0 when idle
  int SearchesLeft = 0;
  int Results = 0;
  Clock::time_point Sent;
};

// The message that tells a client its shares are all ingested: 10123 is answered with 10124 after
// everything sent before it.
constexpr uint16_t SyncAsk = 10123;
constexpr uint16_t SyncAnswer = 10124;

// A group of clients served by one thread over one epoll set.
class ClientThread {
public:
  std::vector<Client *> Clients;
  std::vector<double> Latencies;
  long Searches = 0;
  long ResultLines = 0;
  std::function<void(Client &)> OnStepDone; // called when a client got the message it waited for

  // Runs until every client is idle; False when some client's connection failed or the deadline passed.
  bool Run(int TimeoutS) {
    const int Ep = epoll_create1(EPOLL_CLOEXEC);
    for (Client *C : Clients) {
      epoll_event Ev{};
      Ev.events = EPOLLIN | (C->OutSent < C->Out.size() ? uint32_t{EPOLLOUT} : 0u);
      Ev.data.ptr = C;
      epoll_ctl(Ep, EPOLL_CTL_ADD, C->Fd, &Ev);
    }
    long Busy = 0;
    for (Client *C : Clients)
      Busy += C->Waiting != 0;
    const auto Deadline = Clock::now() + std::chrono::seconds(TimeoutS);
    bool Ok = true;
    std::vector<epoll_event> Events(256);
    while (Busy > 0 && Ok) {
      if (Clock::now() > Deadline) {
        std::fprintf(stderr, "deadline passed with %ld clients busy\n", Busy);
        Ok = false;
        break;
      }
      // Polling: the thread sleeps on its own timer rather than in the wait, so the server's send finds
      // nobody to wake (on loopback the sender pays for waking the reader, which a client on another
      // machine does not cost it).
      int N = epoll_wait(Ep, Events.data(), static_cast<int>(Events.size()), PollMicros > 0 ? 0 : 100);
      if (N == 0 && PollMicros > 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(PollMicros));
        continue;
      }
      for (int I = 0; I < N && Ok; I++) {
        Client &C = *static_cast<Client *>(Events[I].data.ptr);
        if (Events[I].events & EPOLLOUT)
          Ok = Write(Ep, C);
        if (!(Events[I].events & (EPOLLIN | EPOLLHUP | EPOLLERR)))
          continue;
        const ssize_t Got = C.Receive();
        if (Got <= 0) {
          if (Got < 0 && errno == EAGAIN)
            continue;
          std::fprintf(stderr, "client %d: connection closed\n", C.Index);
          Ok = false;
          break;
        }
        while (Ok && C.Waiting && Parse(C)) {
          const bool WasBusy = C.Waiting != 0;
          C.Waiting = 0;
          OnStepDone(C);
          Busy -= WasBusy && C.Waiting == 0;
          if (C.OutSent < C.Out.size())
            Ok = Write(Ep, C);
        }
      }
    }
    close(Ep);
    return Ok;
  }

private:
  // Takes the complete frames up to the awaited message, counting the results among them; True when
  // it came (the rest stays).
  bool Parse(Client &C) {
    uint16_t Id;
    while (C.Take(Id, Text)) {
      if (Id == 201)
        C.Results++;
      if (Id == C.Waiting)
        return true;
    }
    return false;
  }

  std::string Text; // the text of the last frame taken, its buffer reused

  static bool Write(int Ep, Client &C) {
    while (C.OutSent < C.Out.size()) {
      const ssize_t N = send(C.Fd, C.Out.data() + C.OutSent, C.Out.size() - C.OutSent, MSG_NOSIGNAL);
      if (N < 0) {
        if (errno != EAGAIN)
          return false;
        break;
      }
      C.OutSent += static_cast<size_t>(N);
    }
    if (C.OutSent == C.Out.size()) {
      C.Out.clear();
      C.OutSent = 0;
    }
    epoll_event Ev{};
    Ev.events = EPOLLIN | (C.OutSent < C.Out.size() || !C.Out.empty() ? uint32_t{EPOLLOUT} : 0u);
    Ev.data.ptr = &C;
    epoll_ctl(Ep, EPOLL_CTL_MOD, C.Fd, &Ev);
    return true;
  }
};

// The client thread of the Index-th of Count clients: consecutive clients share a thread. The server
// answers its ready connections in their order, so a thread gets its answers in runs and is woken once
// per run rather than once per answer (on loopback the sender pays for waking the reader).
size_t ThreadOf(int Index, size_t Count, int Threads) {
  return static_cast<size_t>(Index) * static_cast<size_t>(Threads) / std::max<size_t>(Count, 1);
}

// Runs Step over every client spread on the threads: Prepare queues each client's first bytes and
// sets what it waits for; OnStepDone sees each awaited message. Returns the seconds it took.
double RunStep(std::vector<Client> &All, int Threads, int TimeoutS,
               const std::function<void(Client &)> &Prepare,
               const std::function<void(Client &, ClientThread &)> &OnStepDone,
               std::vector<ClientThread> &Groups) {
  Groups.assign(static_cast<size_t>(Threads), ClientThread());
  for (Client &C : All) {
    Groups[ThreadOf(C.Index, All.size(), Threads)].Clients.push_back(&C);
    Prepare(C);
  }
  for (ClientThread &G : Groups)
    G.OnStepDone = [&G, &OnStepDone](Client &C) { OnStepDone(C, G); };
  std::atomic<bool> Ok{true};
  const auto Start = Clock::now();
  std::vector<std::thread> Workers;
  for (ClientThread &G : Groups)
    Workers.emplace_back([&G, &Ok, TimeoutS] {
      if (!G.Run(TimeoutS))
        Ok = false;
    });
  for (std::thread &W : Workers)
    W.join();
  const double Seconds = MsSince(Start) / 1000;
  if (!Ok) {
    std::fprintf(stderr, "a step failed\n");
    std::exit(1);
  }
  return Seconds;
}

} // namespace

int main(int argc, char **argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int Clients = 1000, Files = 100, SearchesEach = 20, VocabularySize = 3000, Threads = 4;
  fs::path Program = ProgramDir() / "brenvoltd";
  ParseOptions(argc, argv, UsageText,
               {{"--clients", &Clients},
                {"--files", &Files},
                {"--searches", &SearchesEach},
                {"--vocabulary", &VocabularySize},
                {"--threads", &Threads},
                {"--poll-us", &PollMicros},
                {"--server", &Program}});
  Threads = std::max(1, Threads);
  const long FileLimit = RaiseFileLimit();
  if (FileLimit < Clients + 64) {
    std::fprintf(stderr, "the open-files limit (%ld) is too small for %d clients\n", FileLimit, Clients);
    return 1;
  }

  const uint16_t Port = FreePort();
  const std::string Config = "[Server]\r\nPorts=" + std::to_string(Port) +
                             "\r\nMaxConnections=" + std::to_string(Clients + 100) +
                             "\r\nMaxUsersPerMinute=0\r\nMaxClones=0\r\nReconnectDelay=0"
                             "\r\nMaxSearchesPM=1000000\r\nMaxSearchResults=500\r\nCPUDisable=1"
                             "\r\nTimeoutLogin=600000\r\n[Share]\r\nMaxShare=100000\r\nMaxMP3=100000"
                             "\r\n[Log]\r\nSaveToFile=0\r\nLogin=0\r\nSearch=0\r\n";
  TServerProcess Server;
  if (!Server.Start(Program, Port, Config, {}, 15000))
    return 1;
  const pid_t Pid = Server.Pid;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::printf("server: %s (pid %d), port %u; %d clients, %d files each, vocabulary of %d words\n",
              Program.c_str(), Pid, Port, Clients, Files, VocabularySize);

  Vocabulary Vocab(VocabularySize, 12345);
  std::vector<Client> All(static_cast<size_t>(Clients));
  std::vector<ClientThread> Groups;
  for (int I = 0; I < Clients; I++) {
    All[I].Index = I;
    // The listen backlog is 128: connect in small steps so that no handshake is dropped.
    for (int Try = 0; Try < 50 && (All[I].Fd = Connect(SourceAddress(I), Port, true)) < 0; Try++)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (All[I].Fd < 0) {
      std::fprintf(stderr, "client %d could not connect: %s\n", I, std::strerror(errno));
      Server.Stop();
      return 1;
    }
  }

  // 1. Logins: each waits for the statistics message that ends its login.
  const double LoginSeconds = RunStep(
      All, Threads, 120,
      [](Client &C) {
        C.Out += Frame(2, Nick(C.Index) + " password 6699 \"BenchClient 1.0\" 7");
        C.Waiting = 214;
      },
      [](Client &, ClientThread &) {}, Groups);
  std::printf("logins: %d in %.2f s\n", Clients, LoginSeconds);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long RssBefore = ProcStatusKb(Pid, "VmRSS:");

  // 2. Shares: every client sends its files, then asks for the sync answer.
  std::mt19937 ShareRng(777);
  std::vector<std::string> ShareBytes(All.size());
  for (Client &C : All) {
    for (int F = 0; F < Files; F++)
      ShareBytes[static_cast<size_t>(C.Index)] += Frame(100, ShareText(Vocab, ShareRng, F));
    ShareBytes[static_cast<size_t>(C.Index)] += Frame(SyncAsk, "");
  }
  const double ShareCpu = ServerCpuSeconds(Pid), ShareClientCpu = OwnCpuSeconds();
  const double ShareSeconds = RunStep(
      All, Threads, 600,
      [&](Client &C) {
        C.Out = std::move(ShareBytes[static_cast<size_t>(C.Index)]);
        C.Waiting = SyncAnswer;
      },
      [](Client &, ClientThread &) {}, Groups);
  const long TotalFiles = static_cast<long>(Clients) * Files;
  std::printf("shares: %ld files in %.2f s: %.0f shares per second (server processor time %.2f s; clients "
              "%.2f s)\n",
              TotalFiles, ShareSeconds, static_cast<double>(TotalFiles) / ShareSeconds,
              ServerCpuSeconds(Pid) - ShareCpu, OwnCpuSeconds() - ShareClientCpu);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const long RssAfter = ProcStatusKb(Pid, "VmRSS:");
  std::printf(
      "server resident memory: %ld kB after logins, %ld kB with the shares: %.0f bytes per shared file\n",
      RssBefore, RssAfter,
      static_cast<double>(RssAfter - RssBefore) * 1024 / static_cast<double>(TotalFiles));

  // 3. Everybody searches at once, each its next query as soon as the last one ended.
  std::vector<std::mt19937> SearchRngs;
  for (int T = 0; T < Threads; T++)
    SearchRngs.emplace_back(1000 + T);
  auto SendSearch = [&](Client &C, std::mt19937 &Rng) {
    C.Out += Frame(200, SearchText(Vocab, Rng));
    C.Waiting = 202;
    C.Sent = Clock::now();
  };
  // The vocabulary's draw is not thread-safe: each thread draws from its own copy.
  std::vector<Vocabulary> Vocabs(static_cast<size_t>(Threads), Vocab);
  const double SearchCpu = ServerCpuSeconds(Pid), ClientCpu = OwnCpuSeconds();
  const double SearchSeconds = RunStep(
      All, Threads, 600,
      [&](Client &C) {
        C.SearchesLeft = SearchesEach;
        C.Results = 0;
        C.Out += Frame(200, SearchText(Vocab, SearchRngs[0]));
        C.Waiting = 202;
        C.Sent = Clock::now();
      },
      [&](Client &C, ClientThread &G) {
        const size_t T = ThreadOf(C.Index, All.size(), Threads);
        G.Latencies.push_back(MsSince(C.Sent));
        G.Searches++;
        G.ResultLines += C.Results;
        C.Results = 0;
        if (--C.SearchesLeft > 0) {
          C.Out += Frame(200, SearchText(Vocabs[T], SearchRngs[T]));
          C.Waiting = 202;
          C.Sent = Clock::now();
        }
      },
      Groups);
  std::vector<double> Latencies;
  long Searches = 0, Lines = 0;
  for (ClientThread &G : Groups) {
    Latencies.insert(Latencies.end(), G.Latencies.begin(), G.Latencies.end());
    Searches += G.Searches;
    Lines += G.ResultLines;
  }
  const double SearchServerCpu = ServerCpuSeconds(Pid) - SearchCpu,
               SearchClientCpu = OwnCpuSeconds() - ClientCpu;
  std::printf("searches, all clients at once: %ld in %.2f s: %.0f searches per second (server processor time "
              "%.2f s, %.1f us a search; clients %.2f s), %.1f results each; latency median %.3f ms, 99th "
              "percentile %.3f ms\n",
              Searches, SearchSeconds, static_cast<double>(Searches) / SearchSeconds, SearchServerCpu,
              SearchServerCpu * 1e6 / static_cast<double>(std::max(Searches, 1L)), SearchClientCpu,
              static_cast<double>(Lines) / static_cast<double>(std::max(Searches, 1L)),
              Percentile(Latencies, 0.5), Percentile(Latencies, 0.99));

  // 4. One client searching alone.
  std::vector<Client> One(1);
  One[0].Fd = All[0].Fd;
  One[0].Index = 0;
  std::vector<double> Alone;
  long AloneLines = 0;
  RunStep(
      One, 1, 120,
      [&](Client &C) {
        C.SearchesLeft = 500;
        SendSearch(C, SearchRngs[0]);
      },
      [&](Client &C, ClientThread &) {
        Alone.push_back(MsSince(C.Sent));
        AloneLines += C.Results;
        C.Results = 0;
        if (--C.SearchesLeft > 0)
          SendSearch(C, SearchRngs[0]);
      },
      Groups);
  std::printf(
      "searches, one client alone: latency median %.3f ms, 99th percentile %.3f ms (%zu searches, %.1f "
      "results each)\n",
      Percentile(Alone, 0.5), Percentile(Alone, 0.99), Alone.size(),
      static_cast<double>(AloneLines) / static_cast<double>(std::max<size_t>(Alone.size(), 1)));

  for (Client &C : All)
    close(C.Fd);
  PrintExit(Server.Terminate());
  return 0;
}
