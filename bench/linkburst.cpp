// linkburst: a burst of logins relayed over a link without compression to a peer that reads slowly or
// not at all. It starts brenvoltd on a temporary directory and a free loopback port with one link record
// at zlib level 0; this program is that peer: it logs in over the link (by password) and reads what the
// server relays. Clients log in (message 2, each from a loopback address of its own, closing once the
// statistics message 214 came), and every login and logout is relayed to the peer. Two runs, each on a
// fresh server:
//   - slow reader: the peer reads --read-kbps KB a second while --logins clients log in at --rate a
//     second; reported: whether the link stood, when it fell, the bytes and the login relays the peer
//     read, and the server's resident memory (at the start and its peak);
//   - deaf peer: the peer reads nothing while clients log in as fast as --threads threads manage, until
//     the server drops the link (an operator watches for its notice) or --deaf-logins logins are done;
//     reported: the logins until then, the bytes they made (from the bytes a login cost in the first
//     run), what the peer's socket held, and the server's resident memory.
// With --pm-bytes B, a third run on a fresh server: the peer announces a user behind it and reads
// nothing, while --threads clients send that user private messages as fast as they manage, each relayed
// over the link as one frame whose text is B bytes (or the least the nicks take), until the server drops
// the link; reported: the messages and the bytes relayed until then, and the server's resident memory.
//
// Usage: bench_linkburst [--logins N] [--rate R] [--read-kbps K] [--deaf-logins M] [--threads T]
//                        [--pm-bytes B] [--server PATH]
// Defaults: 40,000 logins at 400 a second, a reader of 20 KB a second, at most 1,000,000 logins for the
// deaf peer, 4 threads, no private messages. A run of 0 logins is skipped. The server defaults to the
// brenvoltd beside this program; the language files are taken from there too.

#include "loadclient.h"

#include "base/framereader.h"

#include <atomic>
#include <functional>
#include <string_view>

namespace {

constexpr const char *UsageText = "bench_linkburst [--logins N] [--rate R] [--read-kbps K] [--deaf-logins M] "
                                  "[--threads T] [--pm-bytes B] [--server PATH]";

// One big-endian link frame.
std::string LinkFrameBytes(uint16_t Id, const std::string &Text) {
  std::string F(4, '\0');
  F[0] = static_cast<char>(Text.size() >> 8);
  F[1] = static_cast<char>(Text.size() & 0xFF);
  F[2] = static_cast<char>(Id >> 8);
  F[3] = static_cast<char>(Id & 0xFF);
  return F + Text;
}

// The big-endian frame at At of Buf, when it is complete: its number and text, and At moved past it.
bool TakeLinkFrame(const std::string &Buf, size_t &At, uint16_t &Id, std::string_view &Text) {
  if (!WholeFrame(Buf.data() + At, static_cast<int32_t>(Buf.size() - At), true))
    return false;
  Id = FrameWord(Buf.data() + At + 2, true);
  Text = std::string_view(Buf).substr(At + 4, FrameWord(Buf.data() + At, true));
  At += 4 + Text.size();
  return true;
}

// Cuts the complete frames from the front of Buf, counting the login relays among them.
void CountLoginRelays(std::string &Buf, int64_t &LoginRelays) {
  size_t At = 0;
  uint16_t Id;
  std::string_view Text;
  while (TakeLinkFrame(Buf, At, Id, Text))
    if (Id == 8003 && Text.substr(0, 5) == "8013 ")
      LoginRelays++;
  Buf.erase(0, At);
}

// The peer: connects from 127.0.0.1 and logs in as "peer.bench" with password "pw"; -1 on failure.
int LinkPeer(uint16_t Port) {
  TClient Peer(Connect(0x7F000001u, Port));
  if (Peer.Fd < 0)
    return -1;
  const std::string Login = "peer.bench 8888 \"Bench 1.0\" 20 700 peercons \"\" \"peercons\" \"700\"";
  if (!Peer.SendBytes(LinkFrameBytes(920, "00") + LinkFrameBytes(8000, Login)))
    return -1;
  std::string Buf;
  auto NextFrame = [&](uint16_t &Id, std::string &Text) {
    const auto Deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
      size_t At = 0;
      std::string_view View;
      if (TakeLinkFrame(Buf, At, Id, View)) {
        Text = View;
        Buf.erase(0, At);
        return true;
      }
      pollfd Wait{Peer.Fd, POLLIN, 0};
      char Chunk[4096];
      ssize_t N = 0;
      if (MsUntil(Deadline) <= 0 || poll(&Wait, 1, MsUntil(Deadline)) != 1 ||
          (N = recv(Peer.Fd, Chunk, sizeof Chunk, 0)) <= 0)
        return false;
      Buf.append(Chunk, static_cast<size_t>(N));
    }
  };
  uint16_t Id = 0;
  std::string Text;
  while (NextFrame(Id, Text) && Id != 8005 && Id != 8001) {
  }
  if (Id == 8005 && Peer.SendBytes(LinkFrameBytes(8006, StrMD5(Text + "pw"))))
    while (NextFrame(Id, Text) && Id != 8001) {
    }
  if (Id != 8001) {
    std::fprintf(stderr, "the peer did not log in over the link\n");
    close(Peer.Fd);
    return -1;
  }
  return Peer.Fd;
}

// Logs clients First, First + Step, ... below End in and out; with Rate above 0, login K starts at
// Start + K / Rate. Stops early once Stop is set. Counts what went wrong in Failed.
void LogIns(uint16_t Port, int First, int End, int Step, double Rate, Clock::time_point Start,
            const std::atomic<bool> &Stop, std::atomic<int> &Done, std::atomic<int> &Failed) {
  for (int K = First; K < End && !Stop; K += Step) {
    if (Rate > 0)
      std::this_thread::sleep_until(Start + std::chrono::microseconds(static_cast<int64_t>(K * 1e6 / Rate)));
    TClient C(Connect(SourceAddress(K + 10), Port));
    std::string Text;
    if (C.Fd < 0 || !C.Send(2, Nick(K) + " pw 6699 \"Bench 1.0\" 3") || !C.WaitFor(214, Text, 30000))
      Failed++;
    else
      Done++;
    if (C.Fd >= 0)
      close(C.Fd);
  }
}

// The server's resident memory in MB, sampled every 100 ms until Stop; its peak.
struct TMemoryWatch {
  std::atomic<bool> Stop{false};
  std::atomic<long> PeakKb{0};
  std::thread Thread;
  explicit TMemoryWatch(pid_t Pid)
      : Thread([this, Pid] {
          while (!Stop) {
            PeakKb = std::max(PeakKb.load(), ProcStatusKb(Pid, "VmRSS:"));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
        }) {}
  double Finish() {
    Stop = true;
    Thread.join();
    return static_cast<double>(PeakKb) / 1024;
  }
};

struct TServerRun {
  TServerProcess Server;
  uint16_t Port = 0;
  int PeerFd = -1;
  TClient Op;

  bool Start(const fs::path &Program, int Connections) {
    Port = FreePort();
    const std::string Users = "# VERSION 3\r\n" + RegisteredLine("op", 4);
    const std::string Links = "# Version 2\r\n" + LinkListLine("peer.bench", 8888, 0);
    if (!Server.Start(Program, Port, LinkNodeConfig("hub.bench", 100, Port, Connections),
                      {{"users.tzl", Users}, {"servers.tzl", Links}}, 15000))
      return false;
    Op = LogInOrExit(SourceAddress(0), Port, "op");
    PeerFd = LinkPeer(Port);
    // The exchange of the new link settles.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return PeerFd >= 0;
  }
  double RssMb() const { return static_cast<double>(ProcStatusKb(Server.Pid, "VmRSS:")) / 1024; }
};

// The first run; the bytes the peer read per login relay (0 when it read none).
double SlowReader(const fs::path &Program, int Logins, int Rate, int ReadKbps) {
  TServerRun Run;
  if (!Run.Start(Program, 1000))
    std::exit(1);
  // No operator is needed here: a reader of the notices would only take time from the clients.
  close(Run.Op.Fd);
  const double StartMb = Run.RssMb();
  TMemoryWatch Memory(Run.Server.Pid);
  std::atomic<bool> Stop{false}, Dropped{false};
  std::atomic<int> Done{0}, Failed{0};
  std::atomic<int64_t> Read{0}, Relays{0};
  double DroppedAt = 0;
  const auto Start = Clock::now();
  std::thread Reader([&] {
    std::string Buf;
    int64_t LoginRelays = 0;
    const size_t Slice = static_cast<size_t>(ReadKbps) * 1024 / 20;
    std::vector<char> Chunk(std::max<size_t>(Slice, 1));
    while (!Stop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const ssize_t N = recv(Run.PeerFd, Chunk.data(), Chunk.size(), MSG_DONTWAIT);
      if (N == 0 || (N < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        DroppedAt = MsSince(Start) / 1000;
        Dropped = true;
        break;
      }
      if (N > 0) {
        Read += N;
        Buf.append(Chunk.data(), static_cast<size_t>(N));
        CountLoginRelays(Buf, LoginRelays);
        Relays = LoginRelays;
      }
    }
  });
  std::vector<std::thread> Threads;
  const int Step = std::max(1, Rate / 100);
  for (int T = 0; T < Step; T++)
    Threads.emplace_back(LogIns, Run.Port, T, Logins, Step, static_cast<double>(Rate), Start,
                         std::cref(Dropped), std::ref(Done), std::ref(Failed));
  for (std::thread &T : Threads)
    T.join();
  const double Seconds = MsSince(Start) / 1000;
  // The link stands a moment longer: a drop made by the last logins shows.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  Stop = true;
  Reader.join();
  const double PeakMb = Memory.Finish();
  std::printf("slow reader: %d logins (%d failed) at %d/s over %.1f s; peer reading %d KB/s\n", Done.load(),
              Failed.load(), Rate, Seconds, ReadKbps);
  if (Dropped)
    std::printf("  link DROPPED after %.1f s, the peer having read %.0f KB (%lld login relays)\n", DroppedAt,
                static_cast<double>(Read) / 1024, static_cast<long long>(Relays.load()));
  else
    std::printf("  link UP; the peer read %.0f KB (%lld login relays) and is %.0f s behind\n",
                static_cast<double>(Read) / 1024, static_cast<long long>(Relays.load()),
                static_cast<double>(Done - Relays) / Rate);
  std::printf("  server memory: %.1f MB at the start, %.1f MB at its peak\n", StartMb, PeakMb);
  close(Run.PeerFd);
  Run.Server.Terminate();
  return Relays > 0 ? static_cast<double>(Read) / static_cast<double>(Relays) : 0;
}

// A thread that reads the operator Op's notices until the server says that the link to the peer failed
// at a flush (OnDrop then runs with the notice, and Dropped is set), Dropped is set otherwise, or ten
// minutes have passed since Start.
std::thread WatchForDrop(TClient &Op, Clock::time_point Start, std::atomic<bool> &Dropped,
                         std::function<void(const std::string &)> OnDrop) {
  return std::thread([&Op, Start, &Dropped, OnDrop = std::move(OnDrop)] {
    uint16_t Id;
    std::string Text;
    while (!Dropped && MsSince(Start) < 600000)
      if (Op.Next(Id, Text, 500) && Id == 404 && Text.find("peer.bench") != std::string::npos &&
          Text.find("Flush") != std::string::npos) {
        OnDrop(Text);
        Dropped = true;
      }
  });
}

void DeafPeer(const fs::path &Program, int MaxLogins, int Threads, double BytesPerLogin) {
  TServerRun Run;
  if (!Run.Start(Program, 1000))
    std::exit(1);
  const double StartMb = Run.RssMb();
  TMemoryWatch Memory(Run.Server.Pid);
  std::atomic<bool> Dropped{false};
  std::atomic<int> Done{0}, Failed{0};
  int DoneAtDrop = 0;
  double DroppedAt = 0;
  std::string Notice;
  const auto Start = Clock::now();
  std::thread Watch = WatchForDrop(Run.Op, Start, Dropped, [&](const std::string &Text) {
    DoneAtDrop = Done;
    DroppedAt = MsSince(Start) / 1000;
    Notice = Text;
  });
  std::vector<std::thread> Workers;
  for (int T = 0; T < Threads; T++)
    Workers.emplace_back(LogIns, Run.Port, T, MaxLogins, Threads, 0.0, Start, std::cref(Dropped),
                         std::ref(Done), std::ref(Failed));
  for (std::thread &T : Workers)
    T.join();
  const double Seconds = MsSince(Start) / 1000;
  if (!Dropped)
    std::this_thread::sleep_for(std::chrono::seconds(3));
  Dropped = true;
  Watch.join();
  const double PeakMb = Memory.Finish();
  const double AfterMb = Run.RssMb();
  // What the kernel held for the peer: it reads that now.
  int64_t InSocket = 0;
  char Chunk[65536];
  for (ssize_t N; (N = recv(Run.PeerFd, Chunk, sizeof Chunk, MSG_DONTWAIT)) > 0;)
    InSocket += N;
  std::printf("deaf peer: %d logins (%d failed) in %.1f s\n", Done.load(), Failed.load(), Seconds);
  if (DoneAtDrop > 0 || !Notice.empty())
    std::printf("  link DROPPED after %.1f s and %d logins: about %.1f MB of relays, %.0f KB of them in the "
                "peer's socket\n  notice: %s\n",
                DroppedAt, DoneAtDrop, DoneAtDrop * BytesPerLogin / 1048576,
                static_cast<double>(InSocket) / 1024, Notice.c_str());
  else
    std::printf("  link UP after %d logins (about %.1f MB of relays)\n", Done.load(),
                Done * BytesPerLogin / 1048576);
  std::printf("  server memory: %.1f MB at the start, %.1f MB at its peak, %.1f MB after\n", StartMb, PeakMb,
              AfterMb);
  close(Run.PeerFd);
  Run.Server.Terminate();
}

// The third run: private messages relayed to a user behind a peer that never reads.
void DeafPeerMessages(const fs::path &Program, int Threads, int FrameBytes) {
  TServerRun Run;
  if (!Run.Start(Program, 1000))
    std::exit(1);
  const TClient Peer(Run.PeerFd);
  if (!Peer.SendBytes(LinkFrameBytes(8013, "rita pwhash \"Bench 1.0\" 1 16777343 6699 0 0 0 0 0 0 3 5 700 0 "
                                           "1700000000 0 0 0"))) {
    std::fprintf(stderr, "the peer could not announce its user\n");
    std::exit(1);
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double StartMb = Run.RssMb();
  TMemoryWatch Memory(Run.Server.Pid);
  std::atomic<bool> Dropped{false};
  std::atomic<int64_t> Sent{0}, SentBytes{0};
  int64_t SentAtDrop = 0, BytesAtDrop = 0;
  double DroppedAt = 0;
  const auto Start = Clock::now();
  std::thread Watch = WatchForDrop(Run.Op, Start, Dropped, [&](const std::string &) {
    SentAtDrop = Sent;
    BytesAtDrop = SentBytes;
    DroppedAt = MsSince(Start) / 1000;
  });
  std::vector<std::thread> Senders;
  for (int T = 0; T < Threads; T++)
    Senders.emplace_back([&, T] {
      TClient C = LogInOrExit(SourceAddress(T + 10), Run.Port, Nick(T));
      // The relayed frame's text is "<sender> rita <text>".
      const size_t Prefix = Nick(T).size() + 6;
      const size_t TextBytes =
          static_cast<size_t>(FrameBytes) > Prefix ? static_cast<size_t>(FrameBytes) - Prefix : 1;
      const std::string Message = Frame(205, "rita " + std::string(TextBytes, 'p'));
      const int64_t Relayed = static_cast<int64_t>(4 + Prefix + TextBytes);
      // In slices of messages, so that the clients stop soon after the drop.
      std::string Slice;
      for (int I = 0; I < 16; I++)
        Slice += Message;
      while (!Dropped && MsSince(Start) < 600000 && C.SendBytes(Slice)) {
        Sent += 16;
        SentBytes += 16 * Relayed;
      }
      close(C.Fd);
    });
  for (std::thread &T : Senders)
    T.join();
  Dropped = true;
  Watch.join();
  const double PeakMb = Memory.Finish();
  const double AfterMb = Run.RssMb();
  std::printf("deaf peer, private messages relayed as frames of %d text bytes: %lld sent in %.1f s\n",
              FrameBytes, static_cast<long long>(Sent.load()), MsSince(Start) / 1000);
  if (SentAtDrop > 0)
    std::printf("  link DROPPED after %.1f s and %lld messages: %.1f MB of relays sent to the server\n",
                DroppedAt, static_cast<long long>(SentAtDrop), static_cast<double>(BytesAtDrop) / 1048576);
  else
    std::printf("  link UP\n");
  std::printf("  server memory: %.1f MB at the start, %.1f MB at its peak (%.1f MB more), %.1f MB after\n",
              StartMb, PeakMb, PeakMb - StartMb, AfterMb);
  close(Run.PeerFd);
  Run.Server.Terminate();
}

} // namespace

int main(int argc, char **argv) {
  int Logins = 40000, Rate = 400, ReadKbps = 20, DeafLogins = 1000000, Threads = 4, PmBytes = 0;
  fs::path Program = ProgramDir() / "brenvoltd";
  ParseOptions(argc, argv, UsageText,
               {{"--logins", &Logins},
                {"--rate", &Rate},
                {"--read-kbps", &ReadKbps},
                {"--deaf-logins", &DeafLogins},
                {"--threads", &Threads},
                {"--pm-bytes", &PmBytes},
                {"--server", &Program}});
  if (Logins < 0 || Rate < 1 || ReadKbps < 1 || DeafLogins < 0 || Threads < 1 || PmBytes < 0 ||
      PmBytes > 8000) {
    std::fprintf(stderr, "bad arguments\n");
    return 1;
  }
  RaiseFileLimit();
  signal(SIGPIPE, SIG_IGN);
  // A login and its logout, as the peer reads them, when the first run measures none.
  double BytesPerLogin = 0;
  if (Logins > 0)
    BytesPerLogin = SlowReader(Program, Logins, Rate, ReadKbps);
  if (DeafLogins > 0)
    DeafPeer(Program, DeafLogins, Threads, BytesPerLogin);
  if (PmBytes > 0)
    DeafPeerMessages(Program, Threads, PmBytes);
  return 0;
}
