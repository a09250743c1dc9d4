// loginattack: the login guards under attack from loopback. It starts brenvoltd on a temporary
// application directory and a free loopback port, with registered level-1 accounts r0, r1, ...
// (password "pw") in its users.tzl and the server's own defaults otherwise (at most 100 logins a
// minute, the reconnect guard on), and runs one of three attacks:
//   --attack logins: N registered nicks (--nicks, 1 unless given) each connect from one address, log in
//     with the right password and close at once, over and over, for S seconds (--seconds, 20). Prints
//     the logins let in and the refusals by text, then whether a newcomer from another address and a
//     registered owner from a third still get in.
//   --attack guesses: K accounts (--accounts, 4100); address i gives account i five wrong passwords,
//     T connections at a time (--threads, 8). Prints the time taken, then which of the first accounts
//     (r0 to r3) the right password opens from fresh addresses, and the server's resident memory
//     before and after.
//   --attack addresses: the server asks unregistered nicks for a password of its own (ForcedPw); A
//     addresses (--addresses, 70000) each give it wrong five times. Prints the time taken for each
//     stretch of 10,000 addresses and the server's resident memory before and after, then which of a
//     few early addresses are still refused the right password.
//
// Usage: bench_loginattack --attack logins|guesses|addresses [--nicks N] [--seconds S] [--accounts K]
//                          [--addresses A] [--threads T] [--server PATH]
// The server defaults to the brenvoltd beside this program; the language files are taken from there too.

#include "loadclient.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

namespace {

constexpr const char *UsageText =
    "bench_loginattack --attack logins|guesses|addresses [--nicks N] [--seconds S] [--accounts K] "
    "[--addresses A] [--threads T] [--server PATH]";

std::string LoginLine(const std::string &Nick, const std::string &Password) {
  return Nick + " " + Password + " 6699 \"Bench 1.0\" 3";
}

// Closed with a reset: tens of thousands of connections from one address would otherwise hold its
// ports in TIME_WAIT.
void ResetClose(int Fd) {
  const linger Reset{1, 0};
  setsockopt(Fd, SOL_SOCKET, SO_LINGER, &Reset, sizeof Reset);
  close(Fd);
}

// One login from Source: "in" when the statistics message (214) came, else the text of the refusal
// (message 0), "closed" or "no answer"; the connection is reset either way.
std::string TryLogin(uint32_t Source, uint16_t Port, const std::string &Nick, const std::string &Password) {
  TClient C(Connect(Source, Port));
  if (C.Fd < 0)
    return "no connection";
  std::string Result = "no answer", Text;
  uint16_t Id;
  if (C.Send(2, LoginLine(Nick, Password)))
    while (C.Next(Id, Text, 10000)) {
      if (Id == 214 || Id == 0) {
        Result = Id == 214 ? "in" : Text;
        break;
      }
    }
  ResetClose(C.Fd);
  return Result;
}

std::string Config(uint16_t Port, const std::string &More = "") {
  return "[Server]\r\nPorts=" + std::to_string(Port) + "\r\nReportHost=attack.test\r\nAlias=attack" + More +
         "\r\n[Log]\r\nSaveToFile=0\r\n[Console]\r\nUser=console\r\n";
}

std::string Accounts(int Count) {
  std::string Users = "# VERSION 3\r\n";
  for (int I = 0; I < Count; I++)
    Users += RegisteredLine("r" + std::to_string(I), 1);
  return Users;
}

// Runs Work(I) for I in [0, Count) on Threads threads, each taking the next I as it is free.
template <typename Fn> void InParallel(int Count, int Threads, Fn Work) {
  std::atomic<int> Next{0};
  std::vector<std::thread> Pool;
  for (int T = 0; T < Threads; T++)
    Pool.emplace_back([&] {
      for (int I; (I = Next++) < Count;)
        Work(I);
    });
  for (std::thread &T : Pool)
    T.join();
}

void PrintCounts(const std::map<std::string, int> &Counts) {
  for (const auto &[Text, Count] : Counts)
    std::printf("  %6d  %s\n", Count, Text.c_str());
}

int LoginLoop(const fs::path &Program, int Nicks, int Seconds) {
  const uint16_t Port = FreePort();
  TServerProcess Server;
  if (!Server.Start(Program, Port, Config(Port), {{"users.tzl", Accounts(Nicks + 1)}}, 15000))
    return 1;
  const uint32_t Attacker = SourceAddress(1);
  std::mutex CountsLock;
  std::map<std::string, int> Counts;
  const auto Start = Clock::now();
  const auto End = Start + std::chrono::seconds(Seconds);
  std::vector<std::thread> Loops;
  for (int N = 0; N < Nicks; N++)
    Loops.emplace_back([&, N] {
      std::map<std::string, int> Mine;
      while (Clock::now() < End)
        Mine[TryLogin(Attacker, Port, "r" + std::to_string(N), "pw")]++;
      std::lock_guard<std::mutex> Guard(CountsLock);
      for (const auto &[Text, Count] : Mine)
        Counts[Text] += Count;
    });
  for (std::thread &T : Loops)
    T.join();
  std::printf("%d registered nick(s) from one address for %.1f s: %d logins let in; all answers:\n", Nicks,
              MsSince(Start) / 1000, Counts["in"]);
  PrintCounts(Counts);
  std::printf("meanwhile an unregistered newcomer from another address: %s\n",
              TryLogin(SourceAddress(2), Port, "newcomer", "pw").c_str());
  std::printf("and the registered owner r%d from a third: %s\n", Nicks,
              TryLogin(SourceAddress(3), Port, "r" + std::to_string(Nicks), "pw").c_str());
  PrintExit(Server.Terminate());
  return 0;
}

int GuessAccounts(const fs::path &Program, int Accounts_, int Threads) {
  const uint16_t Port = FreePort();
  TServerProcess Server;
  if (!Server.Start(Program, Port, Config(Port), {{"users.tzl", Accounts(Accounts_)}}, 30000))
    return 1;
  const long RssBefore = ProcStatusKb(Server.Pid, "VmRSS:");
  std::mutex CountsLock;
  std::map<std::string, int> Counts;
  const auto Start = Clock::now();
  InParallel(Accounts_ * 5, Threads, [&](int I) {
    const int Account = I / 5;
    const std::string Answer =
        TryLogin(SourceAddress(Account + 10), Port, "r" + std::to_string(Account), "wrong" + std::to_string(I));
    std::lock_guard<std::mutex> Guard(CountsLock);
    Counts[Answer]++;
  });
  const double Ms = MsSince(Start);
  std::printf("%d wrong logins (5 for each of %d accounts, each from an address of its own) in %.2f s; answers:\n",
              Accounts_ * 5, Accounts_, Ms / 1000);
  PrintCounts(Counts);
  std::printf("server resident memory: %ld kB before, %ld kB after\n", RssBefore,
              ProcStatusKb(Server.Pid, "VmRSS:"));
  for (int Account = 0; Account < 4; Account++)
    std::printf("right password of r%d from a fresh address: %s\n", Account,
                TryLogin(SourceAddress(Accounts_ + 20 + Account), Port, "r" + std::to_string(Account), "pw")
                    .c_str());
  PrintExit(Server.Terminate());
  return 0;
}

int GuessAddresses(const fs::path &Program, int Addresses, int Threads) {
  const uint16_t Port = FreePort();
  TServerProcess Server;
  if (!Server.Start(Program, Port, Config(Port, "\r\nForcedPwEnabled=1\r\nForcedPw=secret"), {}, 15000))
    return 1;
  const long RssBefore = ProcStatusKb(Server.Pid, "VmRSS:");
  std::mutex CountsLock;
  std::map<std::string, int> Counts;
  constexpr int Stretch = 10000;
  for (int First = 0; First < Addresses; First += Stretch) {
    const int Count = std::min(Stretch, Addresses - First);
    const auto Start = Clock::now();
    InParallel(Count * 5, Threads, [&](int I) {
      const std::string Answer = TryLogin(SourceAddress(First + I / 5 + 10), Port, "n" + std::to_string(I), "wrong");
      std::lock_guard<std::mutex> Guard(CountsLock);
      Counts[Answer]++;
    });
    std::printf("addresses %6d to %6d: %d wrong logins in %.2f s\n", First, First + Count - 1, Count * 5,
                MsSince(Start) / 1000);
  }
  std::printf("answers:\n");
  PrintCounts(Counts);
  std::printf("server resident memory: %ld kB before, %ld kB after\n", RssBefore,
              ProcStatusKb(Server.Pid, "VmRSS:"));
  for (int Address : {0, 1, Addresses - 65536, Addresses - 65535, Addresses / 2, Addresses - 1})
    if (Address >= 0)
      std::printf("the right password from address %d: %s\n", Address,
                  TryLogin(SourceAddress(Address + 10), Port, "late" + std::to_string(Address), "secret").c_str());
  PrintExit(Server.Terminate());
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  fs::path Attack, Program = ProgramDir() / "brenvoltd";
  int Nicks = 1, Seconds = 20, AccountCount = 4100, Addresses = 70000, Threads = 8;
  ParseOptions(argc, argv, UsageText,
               {{"--attack", &Attack},
                {"--nicks", &Nicks},
                {"--seconds", &Seconds},
                {"--accounts", &AccountCount},
                {"--addresses", &Addresses},
                {"--threads", &Threads},
                {"--server", &Program}});
  if (Nicks < 1 || Seconds < 1 || AccountCount < 4 || Addresses < 1 || Threads < 1)
    Usage(UsageText);
  RaiseFileLimit();
  signal(SIGPIPE, SIG_IGN);
  if (Attack == "logins")
    return LoginLoop(Program, Nicks, Seconds);
  if (Attack == "guesses")
    return GuessAccounts(Program, AccountCount, Threads);
  if (Attack == "addresses")
    return GuessAddresses(Program, Addresses, Threads);
  Usage(UsageText);
}
