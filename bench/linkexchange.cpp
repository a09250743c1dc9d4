// linkexchange: the state exchange of a new link. It starts two brenvoltd servers, a and the hub b, on
// temporary directories and loopback ports, logs N clients in on a (each from its own loopback address,
// with F shared files each), and one watcher on b; then an admin on a asks a to link to b (10100) and
// the bench measures
//   - how long until the admin is told that b logged in (connect and link login),
//   - how long until the exchange is through: the admin is in a channel, and a server sends the
//     channels after every user, so the bench waits until b's whois of the admin (asked by the watcher
//     every millisecond) names that channel,
//   - the bytes the link carried from a to b meanwhile (the kernel's count for a's link socket), per
//     user; at level 0 that is the size of the plain frames, so a run with 0 beside a level gives the
//     ratio the compression reached on the wire.
// Each level of --levels runs on fresh servers.
//
// Usage: bench_linkexchange [--users N] [--files F] [--levels L1,L2,...]
// Defaults: 10000 users, 0 files, levels 1,-1,9 (zlib's fastest, default and best; 0 sends plain).

#include "loadclient.h"

#include <sstream>

namespace {

constexpr const char *UsageText = "bench_linkexchange [--users N] [--files F] [--levels L1,L2,...]";

// One run at zlib level Level; False when a step failed.
bool RunLevel(int Users, int Files, int Level) {
  const fs::path Program = ProgramDir() / "brenvoltd";
  const uint16_t PortA = FreePort(), PortB = FreePort();
  const std::string Admin = "# VERSION 3\r\n" + RegisteredLine("op", 4);
  TServerProcess A, B;
  if (!A.Start(Program, PortA, LinkNodeConfig("a.test", 101, PortA, Users + 100),
               {{"users.tzl", Admin}, {"servers.tzl", "# Version 2\r\n" + LinkListLine("b.test", PortB, Level)}},
               15000) ||
      !B.Start(Program, PortB, LinkNodeConfig("b.test", 102, PortB, 110),
               {{"users.tzl", Admin}, {"servers.tzl", "# Version 2\r\n" + LinkListLine("a.test", PortA, Level)}},
               15000))
    return false;
  std::vector<TClient> Clients;
  Clients.reserve(static_cast<size_t>(Users));
  std::mt19937 Gen(7);
  for (int I = 0; I < Users; I++) {
    Clients.push_back(LogInOrExit(SourceAddress(I), PortA, Nick(I)));
    std::string Batch;
    for (int F = 0; F < Files; F++)
      Batch += Frame(100, "\"C:\\Music\\w" + std::to_string(Gen() % 10000) + " " + std::to_string(F) +
                              ".mp3\" 00000000000000000000000000000000 " + std::to_string(3000000 + Gen() % 1000000) +
                              " 128 44100 240");
    if (!Batch.empty())
      Clients.back().SendBytes(Batch);
  }
  TClient Op = LogInOrExit(SourceAddress(Users + 1), PortA, "op");
  TClient Watcher = LogInOrExit(SourceAddress(Users + 2), PortB, "watcher");
  const std::string Last = Nick(Users - 1);
  // The shares are in once a's last user's whois on a names them all.
  for (int Try = 0; Files > 0; Try++) {
    std::string Text;
    if (Try == 600 || !Op.Send(603, Last) || !Op.WaitFor(604, Text)) {
      std::fprintf(stderr, "a did not take the shares\n");
      return false;
    }
    std::istringstream Words(Text);
    std::string Word;
    std::vector<std::string> W;
    while (Words >> Word)
      W.push_back(Word);
    // 604: nick "level" time "channels" "status" shared ...
    if (W.size() > 5 && std::atoi(W[5].c_str()) >= Files)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Channels go after the users in the exchange: b names this one in the admin's whois once every user
  // has come.
  Op.Send(400, "#exchange");
  std::string Joined;
  if (!Op.WaitFor(405, Joined)) {
    std::fprintf(stderr, "the admin did not join\n");
    return false;
  }
  Op.Discard();
  Watcher.Discard();
  const auto Start = Clock::now();
  Op.Send(10100, "b.test");
  if (!WaitNotice(Op, "Server b.test logged in", 30000)) {
    std::fprintf(stderr, "a did not link\n");
    return false;
  }
  const double LoggedIn = MsSince(Start);
  const uint16_t Port = LinkPort(PortB, 0);
  double Known = -1;
  while (MsSince(Start) < 60000) {
    Watcher.Send(603, "op");
    uint16_t Id;
    std::string Text;
    bool Answered = false;
    while (!Answered && Watcher.Next(Id, Text, 5000))
      Answered = Id == 604 || Id == 404 || Id == 605;
    if (Answered && Id == 604 && Text.find("#exchange") != std::string::npos) {
      Known = MsSince(Start);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const uint64_t Sent = Port ? LinkBytes(Port, PortB).first : 0;
  if (Known < 0) {
    std::fprintf(stderr, "the exchange did not end within a minute\n");
    return false;
  }
  std::printf("level %2d: %d users x %d files: b logged in after %.0f ms, the exchange through after %.0f ms;"
              " link a -> b %.2f MB (%.1f bytes a user)\n",
              Level, Users, Files, LoggedIn, Known, static_cast<double>(Sent) / 1e6,
              static_cast<double>(Sent) / Users);
  std::fflush(stdout);
  for (TClient &C : Clients)
    close(C.Fd);
  A.Stop();
  B.Stop();
  return true;
}

} // namespace

int main(int argc, char **argv) {
  int Users = 10000, Files = 0;
  fs::path Levels = "1,-1,9";
  ParseOptions(argc, argv, UsageText, {{"--users", &Users}, {"--files", &Files}, {"--levels", &Levels}});
  Users = std::max(Users, 1);
  RaiseFileLimit();
  signal(SIGPIPE, SIG_IGN);
  std::istringstream List(Levels.string());
  for (std::string Level; std::getline(List, Level, ',');)
    if (!RunLevel(Users, Files, std::atoi(Level.c_str())))
      return 1;
  return 0;
}
