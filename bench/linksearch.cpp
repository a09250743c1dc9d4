// linksearch: searching across linked servers. It starts three brenvoltd servers a, b and c on
// temporary directories and loopback ports, b accepting the links of a and c (a chain a - b - c), links
// them through an admin's connect request, logs N clients in round robin over the three, lets each
// share F files, then lets every client of one server search at once (each sending its next query as
// soon as the 202 of the last one arrived) and measures searches per second and the latency (send to
// 202) at the median and the 99th percentile, then the latency of one client searching alone.
// With --single 1 the same load runs on one server without links, for comparison: by default as many
// of its clients search as the chain's leaf has (a third of them, rounded up), over the same files, so
// that both runs compare like with like; --searchers N lets only the first N clients of the searching
// server search. Both runs report the result lines a search brought, which must agree. On the chain
// it also counts the bytes each link carried in the search phase (from the kernel's figures for the
// leaves' link sockets), per search. --wait S pauses S seconds before the search phase after telling
// the servers' process ids (to attach a profiler). --level L links the servers at zlib level L.
//
// Usage: bench_linksearch [--clients N] [--files F] [--searches S] [--from leaf|hub] [--single 0|1]
//                         [--vocabulary V] [--searchers N] [--wait S] [--level L]
// Defaults: 1000 clients, 100 files each, 40 searches per searcher (a shorter run is mostly noise),
// searching from the leaf a, every client of the searching server searching (a third of all on the
// single server), 10000 words, links at level 9.

#include "loadclient.h"

#include <map>

namespace {

constexpr const char *UsageText =
    "bench_linksearch [--clients N] [--files F] [--searches S] [--from leaf|hub] [--single 0|1] [--vocabulary V]"
    " [--searchers N] [--wait S] [--level L]";

// Words "w0" to "w<V-1>": with 3 words a file and one word a query, a search finds about 3 x F x
// clients / V files on each server, fewer than it asks for, so every search is relayed.
int VocabularySize = 10000;
std::string Word(std::mt19937 &Gen) {
  std::string Text = "w";
  Text += std::to_string(Gen() % static_cast<uint32_t>(VocabularySize));
  return Text;
}

struct TNode {
  std::string Name;
  int Handle;
  uint16_t Port;
  TServerProcess Process;
};

std::string NodeConfig(const TNode &N, int Clients) {
  return LinkNodeConfig(N.Name, N.Handle, N.Port, Clients + 100,
                        "\r\nMaxSearchesPM=1000000\r\nMaxSearchResults=500\r\nSearchLagNoForwardRequests=0"
                        "\r\nSearchLagNoForwardResults=0\r\nTimeoutRemoteSearch=60000");
}

// CPU time each thread of process Pid has used so far, in ns, by thread id (from /proc).
std::map<std::string, uint64_t> ThreadCpu(pid_t Pid) {
  std::map<std::string, uint64_t> Out;
  const fs::path Tasks = "/proc/" + std::to_string(Pid) + "/task";
  std::error_code Error;
  for (const auto &Task : fs::directory_iterator(Tasks, Error)) {
    std::ifstream Stat(Task.path() / "schedstat");
    uint64_t Ns = 0;
    if (Stat >> Ns)
      Out[Task.path().filename()] = Ns;
  }
  return Out;
}

std::string Query(std::mt19937 &Gen) { return "FILENAME CONTAINS \"" + Word(Gen) + "\" MAX_RESULTS 100"; }

// One search of C: its results and latency; False when no 202 came.
bool SearchOnce(TClient &C, const std::string &Q, int &Results, double &Ms) {
  const auto Start = Clock::now();
  if (!C.Send(200, Q))
    return false;
  uint16_t Id;
  std::string Text;
  Results = 0;
  while (C.Next(Id, Text, 60000)) {
    if (Id == 201)
      Results++;
    if (Id == 202) {
      Ms = MsSince(Start);
      return true;
    }
  }
  return false;
}

} // namespace

int main(int argc, char **argv) {
  int Clients = 1000, Files = 100, Searches = 40, Single = 0, SearcherCap = 0, Wait = 0, Level = 9;
  fs::path From = "leaf";
  ParseOptions(argc, argv, UsageText,
               {{"--clients", &Clients}, {"--files", &Files}, {"--searches", &Searches}, {"--from", &From},
                {"--single", &Single}, {"--vocabulary", &VocabularySize},
                {"--searchers", &SearcherCap}, {"--wait", &Wait}, {"--level", &Level}});
  RaiseFileLimit();
  signal(SIGPIPE, SIG_IGN);
  const fs::path Program = ProgramDir() / "brenvoltd";
  std::vector<TNode> Nodes = {{"a.test", 101, FreePort(), {}}, {"b.test", 102, FreePort(), {}},
                              {"c.test", 103, FreePort(), {}}};
  if (Single)
    Nodes.resize(1);
  const std::string Users = "# VERSION 3\r\n" + RegisteredLine("op", 4);
  for (size_t I = 0; I < Nodes.size(); I++) {
    std::string Servers = "# Version 2\r\n";
    if (Nodes.size() == 3)
      Servers += I == 1 ? LinkListLine(Nodes[0].Name, Nodes[0].Port, Level) +
                              LinkListLine(Nodes[2].Name, Nodes[2].Port, Level)
                        : LinkListLine(Nodes[1].Name, Nodes[1].Port, Level);
    if (!Nodes[I].Process.Start(Program, Nodes[I].Port, NodeConfig(Nodes[I], Clients),
                                {{"users.tzl", Users}, {"servers.tzl", Servers}}, 15000))
      return 1;
  }
  int Address = 0;
  uint16_t LeafLinkPort[3] = {0, 0, 0};
  if (Nodes.size() == 3) {
    for (int Leaf : {0, 2}) {
      TClient Op = LogInOrExit(SourceAddress(Clients + 10 + Address++), Nodes[Leaf].Port, "op");
      Op.Send(10100, "b.test");
      if (!WaitNotice(Op, "Server b.test logged in", 20000)) {
        std::ifstream Out(Nodes[Leaf].Process.Dir / "server.out");
        std::fprintf(stderr, "%s did not link; its output:\n%s\n", Nodes[Leaf].Name.c_str(),
                     std::string(std::istreambuf_iterator<char>(Out), {}).c_str());
        return 1;
      }
      close(Op.Fd);
      LeafLinkPort[Leaf] = LinkPort(Nodes[1].Port, LeafLinkPort[0]);
    }
    std::printf("linked: a - b - c\n");
  }
  // Clients round robin over the servers; each shares its files at once.
  std::vector<TClient> All;
  std::vector<int> ServerOf;
  // The words of the last file of the last client of each server: once a search finds each of them,
  // every server has indexed all it was sent.
  std::vector<std::string> LastFile(Nodes.size());
  std::mt19937 Gen(5);
  const auto LoginStart = Clock::now();
  for (int I = 0; I < Clients; I++) {
    const int S = I % static_cast<int>(Nodes.size());
    All.push_back(LogInOrExit(SourceAddress(I), Nodes[S].Port, Nick(I)));
    ServerOf.push_back(S);
    std::string Batch;
    for (int F = 0; F < Files; F++) {
      const std::string Words = Word(Gen) + " " + Word(Gen) + " " + Word(Gen);
      Batch += Frame(100, "\"C:\\Music\\" + Words + " " + std::to_string(F) +
                              ".mp3\" 00000000000000000000000000000000 " +
                              std::to_string(3000000 + Gen() % 1000000) + " 128 44100 240");
      LastFile[static_cast<size_t>(S)] = Words + " " + std::to_string(F);
    }
    All.back().SendBytes(Batch);
  }
  std::printf("logins and shares sent: %d clients x %d files in %.1f s\n", Clients, Files, MsSince(LoginStart) / 1000);
  const int Searching = Nodes.size() == 1 ? 0 : From == "hub" ? 1 : 0;
  // Waits until a search from the searching server finds the last file sent to each server: the shares
  // are in everywhere.
  {
    TClient &Probe = All[static_cast<size_t>(Searching)];
    Probe.Discard();
    const auto ProbeStart = Clock::now();
    for (size_t S = 0; S < Nodes.size(); S++) {
      int Results = 0;
      double Ms = 0;
      for (int Try = 0; Results == 0; Try++) {
        if (Try == 120 ||
            !SearchOnce(Probe, "FILENAME CONTAINS \"" + LastFile[S] + "\" MAX_RESULTS 500", Results, Ms)) {
          std::fprintf(stderr, "the shares of %s did not come in\n", Nodes[S].Name.c_str());
          return 1;
        }
        if (Results == 0)
          std::this_thread::sleep_for(std::chrono::milliseconds(250));
      }
    }
    std::printf("shares indexed everywhere after %.1f s\n", MsSince(ProbeStart) / 1000);
  }
  // The same number of searchers as the chain's leaf, unless told otherwise.
  if (Single && SearcherCap <= 0)
    SearcherCap = (Clients + 2) / 3;
  std::vector<size_t> Searchers;
  for (size_t I = 0; I < All.size(); I++)
    if (ServerOf[I] == Searching && (SearcherCap <= 0 || static_cast<int>(Searchers.size()) < SearcherCap)) {
      All[I].Discard();
      Searchers.push_back(I);
    }
  if (Wait > 0) {
    for (const TNode &N : Nodes)
      std::printf("%s pid %d\n", N.Name.c_str(), static_cast<int>(N.Process.Pid));
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(Wait));
  }
  std::pair<uint64_t, uint64_t> LinkBefore[3];
  for (int Leaf : {0, 2})
    if (LeafLinkPort[Leaf])
      LinkBefore[Leaf] = LinkBytes(LeafLinkPort[Leaf], Nodes[1].Port);
  std::vector<std::map<std::string, uint64_t>> CpuBefore;
  for (const TNode &N : Nodes)
    CpuBefore.push_back(ThreadCpu(N.Process.Pid));
  // All searchers at once, each waiting for its 202 before its next query.
  std::vector<double> Latency;
  uint64_t Lines = 0;
  std::vector<int> Left(Searchers.size(), Searches);
  std::vector<Clock::time_point> Sent(Searchers.size());
  std::vector<pollfd> Polls;
  for (size_t K = 0; K < Searchers.size(); K++) {
    Polls.push_back({All[Searchers[K]].Fd, POLLIN, 0});
    Sent[K] = Clock::now();
    All[Searchers[K]].Send(200, Query(Gen));
  }
  const auto Start = Clock::now();
  size_t Busy = Searchers.size();
  while (Busy > 0 && MsSince(Start) < 300000) {
    if (poll(Polls.data(), Polls.size(), 1000) <= 0)
      continue;
    for (size_t K = 0; K < Searchers.size(); K++) {
      if (!(Polls[K].revents & POLLIN))
        continue;
      TClient &C = All[Searchers[K]];
      C.Receive();
      uint16_t Id;
      std::string Text;
      while (C.Take(Id, Text)) {
        Lines += Id == 201;
        if (Id != 202)
          continue;
        Latency.push_back(MsSince(Sent[K]));
        if (--Left[K] > 0) {
          Sent[K] = Clock::now();
          C.Send(200, Query(Gen));
        } else {
          Busy--;
          Polls[K].events = 0;
        }
      }
    }
  }
  const double Seconds = MsSince(Start) / 1000;
  std::printf(
      "%zu searchers x %d searches from %s: %zu done in %.2f s, %.1f searches/s, p50 %.1f ms, p99 %.1f ms,"
      " %.2f result lines a search\n",
      Searchers.size(), Searches, Nodes[static_cast<size_t>(Searching)].Name.c_str(), Latency.size(), Seconds,
      static_cast<double>(Latency.size()) / Seconds, Percentile(Latency, 0.5), Percentile(Latency, 0.99),
      Latency.empty() ? 0.0 : static_cast<double>(Lines) / static_cast<double>(Latency.size()));
  // CPU per search of each server: all its threads, and its busiest one (the server thread).
  for (size_t I = 0; I < Nodes.size() && !Latency.empty(); I++) {
    uint64_t All = 0, Busiest = 0;
    for (const auto &[Tid, Ns] : ThreadCpu(Nodes[I].Process.Pid)) {
      const uint64_t Used = Ns - (CpuBefore[I].count(Tid) ? CpuBefore[I][Tid] : 0);
      All += Used;
      Busiest = std::max(Busiest, Used);
    }
    const double Done = static_cast<double>(Latency.size());
    std::printf("%s: %.1f us CPU per search, %.1f us of it in its busiest thread\n", Nodes[I].Name.c_str(),
                static_cast<double>(All) / 1000 / Done, static_cast<double>(Busiest) / 1000 / Done);
  }
  for (int Leaf : {0, 2})
    if (LeafLinkPort[Leaf] && !Latency.empty()) {
      const auto After = LinkBytes(LeafLinkPort[Leaf], Nodes[1].Port);
      const double Done = static_cast<double>(Latency.size());
      std::printf("link %s - b.test: %.0f bytes per search to b, %.0f from b (%.1f MB in all)\n",
                  Nodes[static_cast<size_t>(Leaf)].Name.c_str(),
                  static_cast<double>(After.first - LinkBefore[Leaf].first) / Done,
                  static_cast<double>(After.second - LinkBefore[Leaf].second) / Done,
                  static_cast<double>(After.first - LinkBefore[Leaf].first + After.second -
                                      LinkBefore[Leaf].second) / 1e6);
    }
  // One client alone: enough searches that the median holds still from run to run.
  std::vector<double> Lone;
  TClient &One = All[Searchers[0]];
  for (int I = 0; I < 1000; I++) {
    int Results = 0;
    double Ms = 0;
    if (SearchOnce(One, Query(Gen), Results, Ms))
      Lone.push_back(Ms);
  }
  std::printf("one searcher alone: p50 %.2f ms, p99 %.2f ms\n", Percentile(Lone, 0.5), Percentile(Lone, 0.99));
  for (TClient &C : All)
    close(C.Fd);
  for (TNode &N : Nodes)
    N.Process.Stop();
  return 0;
}
