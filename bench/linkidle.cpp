// linkidle: what idle links cost. It starts three brenvoltd servers on temporary directories and
// loopback ports, the hub h and the leaves a and b; an admin on each leaf links it to h (10100), so h
// holds two links and each leaf one. Optionally N clients log in on h and stay idle too. Once every
// link is in and the servers have been left alone for a few seconds, the bench measures the processor
// time of each server over a fixed span (as a share of one core) while nothing happens.
//
// Usage: bench_linkidle [--users N] [--seconds S] [--server PATH]
// Defaults: 0 users, 20 s. The server defaults to the brenvoltd beside this program; the language files
// are taken from there too.

#include "loadclient.h"

namespace {

constexpr const char *UsageText = "bench_linkidle [--users N] [--seconds S] [--server PATH]";

// Links the admin's server to h; False when h is not reported logged in in time.
bool LinkToHub(TClient &Op) {
  Op.Discard();
  return Op.Send(10100, "h.test") && WaitNotice(Op, "Server h.test logged in", 30000);
}

} // namespace

int main(int argc, char **argv) {
  int Users = 0, Seconds = 20;
  fs::path Program = ProgramDir() / "brenvoltd";
  ParseOptions(argc, argv, UsageText, {{"--users", &Users}, {"--seconds", &Seconds}, {"--server", &Program}});
  if (Users < 0 || Seconds < 1) {
    std::fprintf(stderr, "bad arguments\n");
    return 1;
  }
  RaiseFileLimit();
  signal(SIGPIPE, SIG_IGN);
  const uint16_t PortH = FreePort(), PortA = FreePort(), PortB = FreePort();
  const std::string Admin = "# VERSION 3\r\n" + RegisteredLine("op", 4);
  const std::string HubList =
      "# Version 2\r\n" + LinkListLine("a.test", PortA) + LinkListLine("b.test", PortB);
  const std::string LeafList = "# Version 2\r\n" + LinkListLine("h.test", PortH);
  TServerProcess H, A, B;
  if (!H.Start(Program, PortH, LinkNodeConfig("h.test", 100, PortH, Users + 100),
               {{"users.tzl", Admin}, {"servers.tzl", HubList}}, 15000) ||
      !A.Start(Program, PortA, LinkNodeConfig("a.test", 101, PortA, 100),
               {{"users.tzl", Admin}, {"servers.tzl", LeafList}}, 15000) ||
      !B.Start(Program, PortB, LinkNodeConfig("b.test", 102, PortB, 100),
               {{"users.tzl", Admin}, {"servers.tzl", LeafList}}, 15000))
    return 1;
  std::vector<TClient> Clients;
  Clients.reserve(static_cast<size_t>(Users));
  for (int I = 0; I < Users; I++)
    Clients.push_back(LogInOrExit(SourceAddress(I), PortH, Nick(I)));
  TClient OpA = LogInOrExit(SourceAddress(Users + 1), PortA, "op");
  TClient OpB = LogInOrExit(SourceAddress(Users + 2), PortB, "op");
  if (!LinkToHub(OpA) || !LinkToHub(OpB)) {
    std::fprintf(stderr, "a leaf did not link to h\n");
    return 1;
  }
  std::printf("h: %d idle users, links to a and b; a and b: one link each\n", Users);
  // The exchange of the new links and the first passes after it settle.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  for (TClient *C : {&OpA, &OpB})
    C->Discard();
  const double Before[3] = {ServerCpuSeconds(H.Pid), ServerCpuSeconds(A.Pid), ServerCpuSeconds(B.Pid)};
  const auto Start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(Seconds));
  const double Span = MsSince(Start) / 1000;
  const double After[3] = {ServerCpuSeconds(H.Pid), ServerCpuSeconds(A.Pid), ServerCpuSeconds(B.Pid)};
  const char *Names[3] = {"h (2 links)", "a (1 link)", "b (1 link)"};
  for (int I = 0; I < 3; I++)
    std::printf("server CPU of %s over %.1f s idle: %.4f%% of a core (%.2f ms)\n", Names[I], Span,
                (After[I] - Before[I]) * 100 / Span, (After[I] - Before[I]) * 1000);
  for (TClient &C : Clients)
    close(C.Fd);
  H.Stop();
  A.Stop();
  B.Stop();
  return 0;
}
