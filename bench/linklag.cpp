// linklag: the lag of server links under load. It starts three brenvoltd servers a, b and c on
// temporary directories and loopback ports, b accepting the links of a and c (a chain a - b - c), and
// logs in:
//   - on a: talkers, each in a channel of its own ("#lag<i>"), searchers, a moderator who pings the
//     network and an admin who asks for the links' queue ages;
//   - on b and c: one listener that joins every talk channel (so every line crosses a - b, and b - c),
//     and sharers whose files make every search find exactly one file on b and one on c.
// Then, step after step at rising rates, the talkers say Rate lines per second in total and the
// searchers send Rate x SearchPercent / 100 searches per second (each searcher one at a time), while
// every --ping-ms the moderator sends 10120 (ping all servers) and 750 to b and to c, and the admin
// asks 8138 for a's links and (through 8041) for b's and c's.
//
// Reported per run of a step:
//   - lines and searches offered per second, lines delivered at c per second and their latency;
//   - searches answered, how many of them came back with both results ("full"), one ("short") or
//     none ("empty"): a server that takes a link as lagging ends a search without forwarding it or
//     its results, so short and empty answers are the searches the lag rules shed;
//   - the pong times of b and c (10120, from sending the ping to the moderator's notice) and of 750,
//     median and 99th percentile;
//   - the largest queue age each server reported for each of its links (8138 / 8041, ms) - a -> b is
//     the age at a of the oldest frame queued for b;
//   - the largest number of bytes the kernel held on each link direction: the sender's send queue plus
//     the receiver's receive queue of the link's two sockets, from /proc/net/tcp (the servers report no
//     byte count of their own queues; those are bounded, and a link whose queue passes the bound is
//     dropped, which shows here as a link missing from a's 8138 answer);
//   - the servers' CPU use and largest resident size.
// A step is saturated when the lines or searches actually sent fall below 90 % of the offered rate, a
// link drops, or the median pong passes one second; the bench stops after a saturated step.
//
// Usage: bench_linklag [--steps LIST] [--repeat N] [--seconds S] [--talkers T] [--searchers S]
//                      [--search-percent P] [--sharers N] [--files F] [--ping-ms MS] [--lag-rules 0|1]
//                      [--warmup S] [--freeze-ms MS] [--pad BYTES]
// Defaults: steps 0,1000,2000,5000,10000,20000,50000,100000 lines/s, 2 runs of 15 s each, 50 talkers,
// 200 searchers, searches at 10 % of the line rate, 10 sharers x 100 files on b and on c, pings every
// 1000 ms, the lag rules on (SearchLagNoForwardRequests and SearchLagNoForwardResults) and 65 s of
// waiting after the links came up, so that no link is in its first minute. With --freeze-ms the bench
// stops b (SIGSTOP, then SIGCONT) for that long a third into each run: a's link to b blocks in sending,
// which is when the lag rules shed searches and the link's queue grows toward its bound; --pad makes
// each line that many random letters longer, so that the queue reaches its bound within seconds.

#include "loadclient.h"

#include <sys/epoll.h>

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

namespace {

constexpr const char *UsageText = "bench_linklag [--steps LIST] [--repeat N] [--seconds S] [--talkers T] "
                                  "[--searchers S] [--search-percent P]\n"
                                  "              [--sharers N] [--files F] [--ping-ms MS] [--lag-rules 0|1] "
                                  "[--warmup S] [--freeze-ms MS] [--pad BYTES]";

// With --freeze-ms, b stops for that long a third into each run: a's link to it fills up.
int FreezeMs = 0;
// With --pad, every line carries that many random letters more: the link batches barely shrink them.
int PadBytes = 0;
std::string PadSource;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

struct TNode {
  std::string Name;
  int Handle;
  uint16_t Port;
  TServerProcess Process;
};

std::string NodeConfig(const TNode &N, int LagRules) {
  const std::string Lag = LagRules ? "1" : "0";
  return LinkNodeConfig(N.Name, N.Handle, N.Port, 5000,
                        "\r\nMaxSearchesPM=100000000\r\nMaxSearchResults=500\r\nSearchLagNoForwardRequests=" + Lag +
                            "\r\nSearchLagNoForwardResults=" + Lag + "\r\nTimeoutRemoteSearch=60000",
                        "\r\n[Channels]\r\nAllowCreate=1\r\nMaxChatMessage=3000\r\nFloodRepeat=100000000"
                        "\r\nMaxChannels=100000\r\nMaxChannelsTotal=100000");
}

// The word of the J-th shared file: a search for it finds that file and no other.
std::string Key(int J) { return "q" + std::to_string(J) + "z"; }

std::vector<int> ParseList(const std::string &Text) {
  std::vector<int> Out;
  std::stringstream In(Text);
  std::string Item;
  while (std::getline(In, Item, ','))
    if (!Item.empty())
      Out.push_back(std::atoi(Item.c_str()));
  return Out;
}

// ---- what the kernel holds on the links ----

struct TSockEntry {
  uint32_t LocalAddr, RemoteAddr;
  uint16_t LocalPort, RemotePort;
  long TxQueue, RxQueue;
  unsigned long Inode;
};

std::vector<TSockEntry> ReadTcpTable() {
  std::vector<TSockEntry> Out;
  std::ifstream In("/proc/net/tcp");
  std::string Line;
  std::getline(In, Line);
  while (std::getline(In, Line)) {
    TSockEntry E{};
    unsigned Sl, State;
    unsigned long Tx, Rx;
    unsigned La, Ra, Lp, Rp;
    if (std::sscanf(Line.c_str(), " %u: %8X:%4X %8X:%4X %2X %8lX:%8lX %*s %*s %*s %*s %lu", &Sl, &La, &Lp,
                    &Ra, &Rp, &State, &Tx, &Rx, &E.Inode) != 9)
      continue;
    E.LocalAddr = La;
    E.RemoteAddr = Ra;
    E.LocalPort = static_cast<uint16_t>(Lp);
    E.RemotePort = static_cast<uint16_t>(Rp);
    E.TxQueue = static_cast<long>(Tx);
    E.RxQueue = static_cast<long>(Rx);
    Out.push_back(E);
  }
  return Out;
}

std::set<unsigned long> SocketInodes(pid_t Pid) {
  std::set<unsigned long> Out;
  std::error_code Ec;
  for (const auto &Fd : fs::directory_iterator("/proc/" + std::to_string(Pid) + "/fd", Ec)) {
    std::error_code Ec2;
    const std::string Target = fs::read_symlink(Fd.path(), Ec2).string();
    if (Target.rfind("socket:[", 0) == 0)
      Out.insert(std::strtoul(Target.c_str() + 8, nullptr, 10));
  }
  return Out;
}

// The four link sockets by their local ports: a's and c's outgoing ends, and b's ends of each.
struct TLinkSockets {
  uint16_t AOut = 0, COut = 0; // local ports of a's and c's connection to b
  bool Found = false;
};

TLinkSockets FindLinkSockets(pid_t A, pid_t C, uint16_t BPort) {
  TLinkSockets L;
  const auto InA = SocketInodes(A), InC = SocketInodes(C);
  for (const TSockEntry &E : ReadTcpTable()) {
    if (E.RemotePort != BPort || E.LocalAddr != E.RemoteAddr)
      continue;
    if (InA.count(E.Inode))
      L.AOut = E.LocalPort;
    if (InC.count(E.Inode))
      L.COut = E.LocalPort;
  }
  L.Found = L.AOut && L.COut;
  return L;
}

// Bytes in the kernel per direction: a->b, b->a, b->c, c->b.
std::array<long, 4> KernelQueued(const TLinkSockets &L, uint16_t BPort) {
  std::array<long, 4> Q{};
  for (const TSockEntry &E : ReadTcpTable()) {
    if (E.LocalAddr != E.RemoteAddr)
      continue;
    if (E.LocalPort == L.AOut && E.RemotePort == BPort) { // a's end
      Q[0] += E.TxQueue;
      Q[1] += E.RxQueue;
    } else if (E.LocalPort == BPort && E.RemotePort == L.AOut) { // b's end toward a
      Q[0] += E.RxQueue;
      Q[1] += E.TxQueue;
    } else if (E.LocalPort == L.COut && E.RemotePort == BPort) { // c's end
      Q[3] += E.TxQueue;
      Q[2] += E.RxQueue;
    } else if (E.LocalPort == BPort && E.RemotePort == L.COut) { // b's end toward c
      Q[3] += E.RxQueue;
      Q[2] += E.TxQueue;
    }
  }
  return Q;
}

// utime + stime of the process in clock ticks.
long CpuTicks(pid_t Pid) {
  std::ifstream In("/proc/" + std::to_string(Pid) + "/stat");
  std::string Line;
  std::getline(In, Line);
  const size_t Close = Line.rfind(')');
  if (Close == std::string::npos)
    return 0;
  std::stringstream S(Line.substr(Close + 2));
  std::string Field;
  long Utime = 0, Stime = 0;
  for (int I = 3; S >> Field; I++) {
    if (I == 14)
      Utime = std::atol(Field.c_str());
    if (I == 15) {
      Stime = std::atol(Field.c_str());
      break;
    }
  }
  return Utime + Stime;
}

std::string LoadAverage() {
  std::ifstream In("/proc/loadavg");
  std::string A, B, C;
  In >> A >> B >> C;
  return A + " " + B + " " + C;
}

// ---- one run ----

struct TProbeResult {
  std::vector<double> PongB, PongC, PingB, PingC; // ms at the moderator: 10120 pongs, 750 answers
  std::vector<double> TickB, TickC;               // ms: the pong time a measured itself (the notice's figure)
  std::vector<double> LinkB, LinkC; // ms: the pong after a's answer to its own 750 of that round
  int PongLostB = 0, PongLostC = 0;
  uint32_t Age[4] = {}; // a->b, b->a, b->c, c->b: largest queue age reported, ms
  int AgeAnswers = 0;
  bool LinkLost = false;
  std::string LinkNotice; // the first notice that a link closed or was lost
  std::array<long, 4> Kernel{};
  long Rss[3] = {};
};

struct TRunResult {
  int Rate = 0;
  double LinesSent = 0, LinesPerS = 0, SearchesSent = 0, SearchesPerS = 0;
  uint64_t LinesAtC = 0;
  std::vector<float> LineMs;
  int Answered = 0, Full = 0, Short = 0, Empty = 0, Unanswered = 0;
  std::vector<double> SearchMs;
  TProbeResult Probe;
  double Cpu[3] = {};
  double Seconds = 0;
  std::string Load;
  bool Saturated = false;
};

// The listeners on b and c: count the talk lines that reach c and their latency (the line's third
// word is the moment it was sent).
void Listen(TClient &OnB, TClient &OnC, const std::atomic<bool> &Stop, std::atomic<uint64_t> &AtC,
            std::vector<float> &LatencyMs, std::mutex &M) {
  pollfd Fds[2] = {{OnB.Fd, POLLIN, 0}, {OnC.Fd, POLLIN, 0}};
  uint16_t Id;
  std::string Text;
  while (!Stop.load(std::memory_order_relaxed)) {
    if (poll(Fds, 2, 50) <= 0)
      continue;
    if (Fds[0].revents & POLLIN)
      OnB.Discard();
    if (!(Fds[1].revents & POLLIN) || OnC.Receive() <= 0)
      continue;
    const int64_t Now = NowNs();
    while (OnC.Take(Id, Text)) {
      if (Id != 403)
        continue;
      // <channel> <nick> <sent ns> <sequence>
      const size_t A = Text.find(' '), B = A == std::string::npos ? A : Text.find(' ', A + 1);
      if (B == std::string::npos)
        continue;
      const int64_t Sent = std::strtoll(Text.c_str() + B + 1, nullptr, 10);
      if (Sent <= 0)
        continue;
      AtC.fetch_add(1, std::memory_order_relaxed);
      std::lock_guard<std::mutex> Guard(M);
      LatencyMs.push_back(static_cast<float>(static_cast<double>(Now - Sent) / 1e6));
    }
  }
}

// The queue age in "<name>      \t<ms> ms", or -1.
long AgeOf(const std::string &Line) {
  const size_t Tab = Line.find('\t');
  return Tab == std::string::npos ? -1 : std::atol(Line.c_str() + Tab + 1);
}

// The figure of "Pong from server <name> [<ms, thousands dotted> millisecs]".
double PongFigure(const std::string &Text) {
  std::string Digits;
  for (size_t I = Text.find('[') + 1; I > 0 && I < Text.size() && Text[I] != ' '; I++)
    if (Text[I] != '.')
      Digits += Text[I];
  return std::atof(Digits.c_str());
}

// The moderator's pings and the admin's queue questions, every PingMs, until Stop.
void Probe(TClient &Mod, TClient &Op, const TLinkSockets &Links, uint16_t BPort,
           const std::vector<TNode> &Nodes, int PingMs, const std::atomic<bool> &Stop, TProbeResult &R) {
  std::deque<Clock::time_point> PongWaitB, PongWaitC, PingWaitB, PingWaitC;
  // Per probe round: when it was sent and when a's own 750 answer came.
  struct TRound {
    Clock::time_point Sent, SelfAt;
  };
  std::vector<TRound> Rounds;
  size_t SelfAnswers = 0, PongsB = 0, PongsC = 0;
  auto NextProbe = Clock::now();
  // Reading /proc takes milliseconds: it runs beside the probes, not between a probe and its answers.
  std::atomic<bool> SamplerStop{false};
  std::thread Sampler([&] {
    while (!SamplerStop.load(std::memory_order_relaxed)) {
      const auto K = KernelQueued(Links, BPort);
      for (size_t I = 0; I < 4; I++)
        R.Kernel[I] = std::max(R.Kernel[I], K[I]);
      for (size_t I = 0; I < 3; I++)
        R.Rss[I] = std::max(R.Rss[I], ProcStatusKb(Nodes[I].Process.Pid, "VmRSS:"));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  bool SawB = false;
  uint16_t Id;
  std::string Text;
  // Once stopped, the answers still on their way are awaited (up to 10 s) so that none is taken for
  // an answer of the next run.
  std::optional<Clock::time_point> Stopped;
  auto Waiting = [&] {
    return !PongWaitB.empty() || !PongWaitC.empty() || !PingWaitB.empty() || !PingWaitC.empty();
  };
  for (;;) {
    const auto Now = Clock::now();
    if (!Stopped && Stop.load(std::memory_order_relaxed))
      Stopped = Now;
    if (Stopped && (!Waiting() || Now - *Stopped > std::chrono::seconds(10)))
      break;
    if (!Stopped && Now >= NextProbe) {
      // One write: a reads the four in one go, so the answer to the ping of a itself, which never
      // crosses a link, marks when the pings left.
      Mod.SendBytes(Frame(750, "a.test") + Frame(10120, "") + Frame(750, "b.test") + Frame(750, "c.test"));
      Rounds.push_back({Now, {}});
      PongWaitB.push_back(Now);
      PongWaitC.push_back(Now);
      PingWaitB.push_back(Now);
      PingWaitC.push_back(Now);
      Op.Send(8138, "");
      Op.Send(8138, "b.test");
      Op.Send(8138, "c.test");
      NextProbe += std::chrono::milliseconds(PingMs);
    }
    pollfd Fds[2] = {{Mod.Fd, POLLIN, 0}, {Op.Fd, POLLIN, 0}};
    if (poll(Fds, 2, 5) <= 0)
      continue;
    const auto At = Clock::now();
    if ((Fds[0].revents & POLLIN) && Mod.Receive() > 0)
      while (Mod.Take(Id, Text)) {
        std::deque<Clock::time_point> *Wait = nullptr;
        std::vector<double> *Into = nullptr;
        // The link part of a pong: from a's own answer of the same round to the pong.
        auto LinkPart = [&](size_t &Count, std::vector<double> &Links) {
          const size_t K = Count++;
          if (K < SelfAnswers)
            Links.push_back(std::chrono::duration<double, std::milli>(At - Rounds[K].SelfAt).count());
        };
        if (Id == 750 && Text == "a.test") {
          if (SelfAnswers < Rounds.size())
            Rounds[SelfAnswers++].SelfAt = At;
          continue;
        }
        if (Id == 404 && Text.rfind("Link to ", 0) == 0 && R.LinkNotice.empty())
          R.LinkNotice = Text;
        if (Id == 404 && Text.rfind("Pong from server b.test ", 0) == 0) {
          Wait = &PongWaitB;
          Into = &R.PongB;
          R.TickB.push_back(PongFigure(Text));
          LinkPart(PongsB, R.LinkB);
        } else if (Id == 404 && Text.rfind("Pong from server c.test ", 0) == 0) {
          Wait = &PongWaitC;
          Into = &R.PongC;
          R.TickC.push_back(PongFigure(Text));
          LinkPart(PongsC, R.LinkC);
        } else if (Id == 750 && Text.find("b.test") != std::string::npos) {
          Wait = &PingWaitB;
          Into = &R.PingB;
        } else if (Id == 750 && Text.find("c.test") != std::string::npos) {
          Wait = &PingWaitC;
          Into = &R.PingC;
        }
        if (Wait && !Wait->empty()) {
          Into->push_back(std::chrono::duration<double, std::milli>(At - Wait->front()).count());
          Wait->pop_front();
        }
      }
    if ((Fds[1].revents & POLLIN) && Op.Receive() > 0)
      while (Op.Take(Id, Text)) {
        if (Id != 404)
          continue;
        // The end of a's own list: b must have been on it.
        if (Text == ".") {
          R.LinkLost = R.LinkLost || !SawB;
          SawB = false;
          continue;
        }
        const long Age = AgeOf(Text);
        if (Age < 0)
          continue;
        R.AgeAnswers++;
        // a's own answer: "b.test      \t..."; b's and c's: "<server> <link>      \t...".
        const std::string Head = Text.substr(0, Text.find(' '));
        const std::string Rest = Text.substr(Head.size());
        int Slot = -1;
        if (Head == "b.test" && Rest.find("      \t") == 0) {
          Slot = 0;
          SawB = true;
        } else if (Head == "b.test" && Rest.rfind(" a.test", 0) == 0) {
          Slot = 1;
        } else if (Head == "b.test" && Rest.rfind(" c.test", 0) == 0) {
          Slot = 2;
        } else if (Head == "c.test" && Rest.rfind(" b.test", 0) == 0) {
          Slot = 3;
        }
        if (Slot >= 0)
          R.Age[Slot] = std::max(R.Age[Slot], static_cast<uint32_t>(Age));
      }
  }
  SamplerStop = true;
  Sampler.join();
  // Pings still waiting at the end never had an answer.
  const auto End = Clock::now();
  auto Late = [&](std::deque<Clock::time_point> &Wait, std::vector<double> &Into, int *Lost) {
    for (const auto &Sent : Wait) {
      Into.push_back(std::chrono::duration<double, std::milli>(End - Sent).count()); // at least this long
      if (Lost)
        (*Lost)++;
    }
  };
  Late(PongWaitB, R.PongB, &R.PongLostB);
  Late(PongWaitC, R.PongC, &R.PongLostC);
  Late(PingWaitB, R.PingB, nullptr);
  Late(PingWaitC, R.PingC, nullptr);
}

// A client whose frames are handed to the kernel without waiting; what did not fit waits in Out.
struct TSender {
  TClient *C;
  std::string Out;
  // Sends what waits; True when nothing waits any more.
  bool Flush() {
    while (!Out.empty()) {
      const ssize_t N = send(C->Fd, Out.data(), Out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (N <= 0)
        return false;
      Out.erase(0, static_cast<size_t>(N));
    }
    return true;
  }
  bool Offer(uint16_t Id, const std::string &Text) {
    if (!Out.empty() && !Flush())
      return false;
    Out = Frame(Id, Text);
    Flush();
    return true;
  }
};

TRunResult RunStep(int Rate, int Seconds, int SearchPercent, int PingMs, int Keys,
                   std::vector<TClient> &Talkers, std::vector<TClient> &Searchers, TClient &ListenB,
                   TClient &ListenC, TClient &Mod, TClient &Op, const TLinkSockets &Links,
                   const std::vector<TNode> &Nodes, std::mt19937 &Gen) {
  TRunResult R;
  R.Rate = Rate;
  std::atomic<bool> Stop{false}, StopProbe{false};
  std::atomic<uint64_t> AtC{0};
  std::mutex M;
  std::thread Listener(Listen, std::ref(ListenB), std::ref(ListenC), std::cref(Stop), std::ref(AtC),
                       std::ref(R.LineMs), std::ref(M));
  std::thread Prober(Probe, std::ref(Mod), std::ref(Op), std::cref(Links), Nodes[1].Port, std::cref(Nodes),
                     PingMs, std::cref(StopProbe), std::ref(R.Probe));
  long CpuStart[3];
  for (int I = 0; I < 3; I++)
    CpuStart[I] = CpuTicks(Nodes[static_cast<size_t>(I)].Process.Pid);

  const int Ep = epoll_create1(EPOLL_CLOEXEC);
  std::vector<TSender> TalkOut, SearchOut;
  for (size_t I = 0; I < Talkers.size(); I++) {
    Talkers[I].Discard();
    TalkOut.push_back({&Talkers[I], {}});
    epoll_event E{};
    E.events = EPOLLIN;
    E.data.u64 = I;
    epoll_ctl(Ep, EPOLL_CTL_ADD, Talkers[I].Fd, &E);
  }
  std::vector<int> Results(Searchers.size(), -1); // -1: idle
  std::vector<Clock::time_point> SentAt(Searchers.size());
  for (size_t I = 0; I < Searchers.size(); I++) {
    Searchers[I].Discard();
    SearchOut.push_back({&Searchers[I], {}});
    epoll_event E{};
    E.events = EPOLLIN;
    E.data.u64 = (1ull << 32) | I;
    epoll_ctl(Ep, EPOLL_CTL_ADD, Searchers[I].Fd, &E);
  }
  const double SearchRate = Rate * SearchPercent / 100.0;
  uint64_t Lines = 0, Searches = 0, Seq = 0;
  size_t NextTalker = 0, NextSearcher = 0;
  std::vector<epoll_event> Events(512);
  uint16_t Id;
  std::string Text;
  const auto Start = Clock::now();
  const auto SendEnd = Start + std::chrono::seconds(Seconds);
  std::thread Freezer;
  if (FreezeMs > 0)
    Freezer = std::thread([&Nodes, Seconds] {
      std::this_thread::sleep_for(std::chrono::milliseconds(Seconds * 1000 / 3));
      kill(Nodes[1].Process.Pid, SIGSTOP);
      std::this_thread::sleep_for(std::chrono::milliseconds(FreezeMs));
      kill(Nodes[1].Process.Pid, SIGCONT);
    });
  // After the offering ends, answers are awaited a little longer.
  const auto End = SendEnd + std::chrono::seconds(3);
  while (Clock::now() < End) {
    const auto Now = Clock::now();
    if (Now < SendEnd) {
      const double Elapsed = std::chrono::duration<double>(Now - Start).count();
      const auto LinesDue = static_cast<uint64_t>(Elapsed * Rate);
      for (size_t Tries = 0; Lines < LinesDue && Tries < Talkers.size(); Tries++) {
        TSender &S = TalkOut[NextTalker];
        NextTalker = (NextTalker + 1) % Talkers.size();
        if (S.Out.empty() || S.Flush()) {
          std::string Line = "#lag" + std::to_string(&S - TalkOut.data()) + " " + std::to_string(NowNs()) +
                             " " + std::to_string(Seq++);
          if (PadBytes > 0)
            Line += " " + PadSource.substr(Gen() % (PadSource.size() - static_cast<size_t>(PadBytes)),
                                           static_cast<size_t>(PadBytes));
          S.Offer(402, Line);
          Lines++;
          Tries = 0;
        }
      }
      const auto SearchesDue = static_cast<uint64_t>(Elapsed * SearchRate);
      for (size_t Tries = 0; Searches < SearchesDue && Tries < Searchers.size(); Tries++) {
        const size_t K = NextSearcher;
        NextSearcher = (NextSearcher + 1) % Searchers.size();
        if (Results[K] >= 0 || !(SearchOut[K].Out.empty() || SearchOut[K].Flush()))
          continue;
        SearchOut[K].Offer(200, "FILENAME CONTAINS \"" +
                                    Key(static_cast<int>(Gen() % static_cast<uint32_t>(Keys))) +
                                    "\" MAX_RESULTS 10");
        Results[K] = 0;
        SentAt[K] = Clock::now();
        Searches++;
        Tries = 0;
      }
    }
    const int N = epoll_wait(Ep, Events.data(), static_cast<int>(Events.size()), 1);
    for (int E = 0; E < N; E++) {
      const uint64_t Tag = Events[E].data.u64;
      if (!(Tag >> 32)) {
        Talkers[Tag].Discard();
        continue;
      }
      const size_t K = Tag & 0xFFFFFFFF;
      TClient &C = Searchers[K];
      if (C.Receive() <= 0)
        continue;
      while (C.Take(Id, Text)) {
        if (Id == 201 && Results[K] >= 0)
          Results[K]++;
        if (Id != 202 || Results[K] < 0)
          continue;
        R.Answered++;
        R.SearchMs.push_back(MsSince(SentAt[K]));
        (Results[K] >= 2 ? R.Full : Results[K] == 1 ? R.Short : R.Empty)++;
        Results[K] = -1;
      }
    }
    for (TSender &S : TalkOut)
      S.Flush();
  }
  if (Freezer.joinable())
    Freezer.join();
  R.Seconds = static_cast<double>(Seconds);
  for (int V : Results)
    if (V >= 0)
      R.Unanswered++;
  close(Ep);
  StopProbe = true;
  Prober.join();
  Stop = true;
  Listener.join();
  const double Ticks = static_cast<double>(sysconf(_SC_CLK_TCK)) * MsSince(Start) / 1000;
  for (int I = 0; I < 3; I++)
    R.Cpu[I] = 100.0 *
               static_cast<double>(CpuTicks(Nodes[static_cast<size_t>(I)].Process.Pid) - CpuStart[I]) / Ticks;
  R.LinesSent = static_cast<double>(Lines);
  R.LinesPerS = static_cast<double>(Lines) / Seconds;
  R.SearchesSent = static_cast<double>(Searches);
  R.SearchesPerS = static_cast<double>(Searches) / Seconds;
  R.LinesAtC = AtC.load();
  R.Load = LoadAverage();
  R.Saturated = R.LinesPerS < 0.9 * Rate || R.SearchesPerS < 0.9 * SearchRate || R.Probe.LinkLost ||
                static_cast<double>(R.LinesAtC) < 0.9 * R.LinesSent ||
                (!R.LineMs.empty() && Median(R.LineMs) > 500) ||
                (!R.Probe.TickC.empty() && Median(R.Probe.TickC) > 1000);
  return R;
}

template <typename T> std::string P5099(std::vector<T> V) {
  if (V.empty())
    return "-";
  char Buf[64];
  const double P50 = Percentile(V, 0.5), P99 = Percentile(V, 0.99);
  std::snprintf(Buf, sizeof Buf, "%.2f/%.2f", P50, P99);
  return Buf;
}

void Print(const TRunResult &R, int Run) {
  std::printf(
      "rate %6d run %d | lines %7.0f/s at-c %7.0f/s lat %s | searches %6.0f/s answered %d full %d short %d "
      "empty %d open %d lat %s\n",
      R.Rate, Run, R.LinesPerS, static_cast<double>(R.LinesAtC) / R.Seconds, P5099(R.LineMs).c_str(),
      R.SearchesPerS, R.Answered, R.Full, R.Short, R.Empty, R.Unanswered, P5099(R.SearchMs).c_str());
  const TProbeResult &P = R.Probe;
  std::printf(
      "                  | pong over the links b %s c %s | a's figure b %s c %s | at the moderator b %s c %s "
      "(n %zu/%zu, unanswered %d/%d) | 750 b %s c %s\n",
      P5099(P.LinkB).c_str(), P5099(P.LinkC).c_str(), P5099(P.TickB).c_str(), P5099(P.TickC).c_str(),
      P5099(P.PongB).c_str(), P5099(P.PongC).c_str(), P.PongB.size(), P.PongC.size(), P.PongLostB,
      P.PongLostC, P5099(P.PingB).c_str(), P5099(P.PingC).c_str());
  std::printf(
      "                  | queue age ms a>b %u b>a %u b>c %u c>b %u (%d answers)%s | kernel bytes a>b %ld "
      "b>a %ld b>c %ld c>b %ld\n",
      P.Age[0], P.Age[1], P.Age[2], P.Age[3], P.AgeAnswers, P.LinkLost ? " LINK LOST" : "", P.Kernel[0],
      P.Kernel[1], P.Kernel[2], P.Kernel[3]);
  if (!P.LinkNotice.empty())
    std::printf("                  | notice: %s\n", P.LinkNotice.c_str());
  std::printf("                  | cpu %% a %.0f b %.0f c %.0f | rss MB a %ld b %ld c %ld | load %s%s\n",
              R.Cpu[0], R.Cpu[1], R.Cpu[2], P.Rss[0] / 1024, P.Rss[1] / 1024, P.Rss[2] / 1024, R.Load.c_str(),
              R.Saturated ? " | SATURATED" : "");
  std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
  fs::path Steps = "0,1000,2000,5000,10000,20000,50000,100000";
  int Repeat = 2, Seconds = 15, TalkerCount = 50, SearcherCount = 200, SearchPercent = 10, Sharers = 10,
      Files = 100, PingMs = 1000, LagRules = 1, Warmup = 65;
  ParseOptions(argc, argv, UsageText,
               {{"--steps", &Steps},
                {"--repeat", &Repeat},
                {"--seconds", &Seconds},
                {"--talkers", &TalkerCount},
                {"--searchers", &SearcherCount},
                {"--search-percent", &SearchPercent},
                {"--sharers", &Sharers},
                {"--files", &Files},
                {"--ping-ms", &PingMs},
                {"--lag-rules", &LagRules},
                {"--warmup", &Warmup},
                {"--freeze-ms", &FreezeMs},
                {"--pad", &PadBytes}});
  if (PadBytes < 0 || PadBytes > 2000)
    Usage(UsageText);
  {
    std::mt19937 Letters(3);
    PadSource.resize(1 << 20);
    for (char &C : PadSource)
      C = static_cast<char>('a' + Letters() % 26);
  }
  if (TalkerCount < 1 || SearcherCount < 1 || Sharers < 1 || Files < 1 || PingMs < 10)
    Usage(UsageText);
  RaiseFileLimit();
  signal(SIGPIPE, SIG_IGN);
  const fs::path Program = ProgramDir() / "brenvoltd";
  std::vector<TNode> Nodes = {
      {"a.test", 101, FreePort(), {}}, {"b.test", 102, FreePort(), {}}, {"c.test", 103, FreePort(), {}}};
  const std::string Users = "# VERSION 3\r\n" + RegisteredLine("op", 4) + RegisteredLine("mod", 2);
  for (size_t I = 0; I < Nodes.size(); I++) {
    const std::string Servers = "# Version 2\r\n" + (I == 1 ? LinkListLine(Nodes[0].Name, Nodes[0].Port) +
                                                                  LinkListLine(Nodes[2].Name, Nodes[2].Port)
                                                            : LinkListLine(Nodes[1].Name, Nodes[1].Port));
    if (!Nodes[I].Process.Start(Program, Nodes[I].Port, NodeConfig(Nodes[I], LagRules),
                                {{"users.tzl", Users}, {"servers.tzl", Servers}}, 15000))
      return 1;
  }
  int Address = 0;
  auto Next = [&] { return SourceAddress(Address++); };
  for (int Leaf : {0, 2}) {
    TClient Op = LogInOrExit(Next(), Nodes[static_cast<size_t>(Leaf)].Port, "op");
    Op.Send(10100, "b.test");
    if (!WaitNotice(Op, "Server b.test logged in", 20000)) {
      std::fprintf(stderr, "%s did not link\n", Nodes[static_cast<size_t>(Leaf)].Name.c_str());
      return 1;
    }
    close(Op.Fd);
  }
  const auto Linked = Clock::now();
  const TLinkSockets Links = FindLinkSockets(Nodes[0].Process.Pid, Nodes[2].Process.Pid, Nodes[1].Port);
  std::printf("linked: a - b - c%s\n", Links.Found ? "" : " (link sockets not found: no kernel figures)");

  // Listeners and sharers on b and c.
  TClient ListenB = LogInOrExit(Next(), Nodes[1].Port, "listenb"),
          ListenC = LogInOrExit(Next(), Nodes[2].Port, "listenc");
  std::vector<TClient> Sharing;
  for (size_t Node : {size_t{1}, size_t{2}})
    for (int S = 0; S < Sharers; S++) {
      Sharing.push_back(
          LogInOrExit(Next(), Nodes[Node].Port, "share" + Nodes[Node].Name.substr(0, 1) + std::to_string(S)));
      std::string Batch;
      for (int F = 0; F < Files; F++)
        Batch += Frame(100, "\"C:\\Music\\" + Key(S * Files + F) +
                                " song.mp3\" 00000000000000000000000000000000 " +
                                std::to_string(3000000 + F) + " 128 44100 240");
      Sharing.back().SendBytes(Batch);
    }
  // Talkers, each in its own channel that both listeners join; searchers; the moderator and the admin.
  std::vector<TClient> Talkers, Searchers;
  for (int T = 0; T < TalkerCount; T++) {
    Talkers.push_back(LogInOrExit(Next(), Nodes[0].Port, "talk" + std::to_string(T)));
    const std::string Channel = "#lag" + std::to_string(T);
    Talkers.back().Send(400, Channel);
    ListenB.Send(400, Channel);
    ListenC.Send(400, Channel);
  }
  for (int S = 0; S < SearcherCount; S++)
    Searchers.push_back(LogInOrExit(Next(), Nodes[0].Port, "seek" + std::to_string(S)));
  TClient Mod = LogInOrExit(Next(), Nodes[0].Port, "mod"), Op = LogInOrExit(Next(), Nodes[0].Port, "op");
  // No link may be in its first minute when the lag rules are on: the searches would be shed.
  while (LagRules && MsSince(Linked) < Warmup * 1000.0)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The shares are in when a search finds its file on both b and c.
  {
    TClient &Probe = Searchers[0];
    bool Ready = false;
    for (int Try = 0; Try < 100 && !Ready; Try++) {
      Probe.Discard();
      Probe.Send(200, "FILENAME CONTAINS \"" + Key(Sharers * Files - 1) + "\" MAX_RESULTS 10");
      uint16_t Id;
      std::string Text;
      int Results = 0;
      while (Probe.Next(Id, Text, 60000) && Id != 202)
        Results += Id == 201;
      Ready = Results == 2;
      if (!Ready)
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    if (!Ready) {
      std::fprintf(stderr, "the shares did not reach a's searches\n");
      return 1;
    }
  }
  for (TClient *C : {&ListenB, &ListenC, &Mod, &Op})
    C->Discard();
  std::printf(
      "%d talkers and %d searchers on a, %d x %d files on b and on c, lag rules %s, b frozen %d ms a run, "
      "load %s\n",
      TalkerCount, SearcherCount, Sharers, Files, LagRules ? "on" : "off", FreezeMs, LoadAverage().c_str());
  std::printf(
      "times in ms as p50/p99; pong = 10120 ping to the moderator's notice, 750 = ping of one server\n");
  std::mt19937 Gen(9);
  bool Saturated = false;
  for (int Rate : ParseList(Steps.string())) {
    for (int Run = 1; Run <= Repeat; Run++) {
      const TRunResult R = RunStep(Rate, Seconds, SearchPercent, PingMs, Sharers * Files, Talkers, Searchers,
                                   ListenB, ListenC, Mod, Op, Links, Nodes, Gen);
      Print(R, Run);
      Saturated = Saturated || R.Saturated;
      if (R.Probe.LinkLost)
        break;
      // The queues drain before the next run.
      std::this_thread::sleep_for(std::chrono::seconds(3));
    }
    // A frozen b makes every step look saturated: then every step runs.
    if (Saturated && FreezeMs == 0)
      break;
  }
  for (TNode &N : Nodes)
    N.Process.Stop();
  return 0;
}
