// startload: the start-up with large lists. It writes a "users.tzl" of N registered users (all in one nick
// bucket, their nicks sharing the first two letters, or spread over the buckets) and a "bans.tzl" of B
// bans, starts brenvoltd on them and measures the time from the start of the program until its port
// accepts connections, once for each layout of the users (to within the 50 ms between probes).
//
// Usage: bench_startload [--users N] [--bans B] [--server PATH]
// Defaults: 100,000 users and 20,000 bans. The server defaults to the brenvoltd beside this program.

#include "loadclient.h"

namespace {

constexpr const char *UsageText = "bench_startload [--users N] [--bans B] [--server PATH]";

std::string UsersFile(int Count, bool OneBucket) {
  std::string Text = "# VERSION 3\r\n";
  for (int I = 0; I < Count; I++) {
    std::string Nick =
        OneBucket ? "ab" : std::string{static_cast<char>('a' + I % 26), static_cast<char>('a' + I / 26 % 26)};
    Nick += std::to_string(I);
    Nick.resize(std::max<size_t>(22, Nick.size() + 1), ' ');
    Text += Nick + "5ebe2294ecd0e0f08eab7690d2a6ee69 2 0 0 0.0.0.0 0 0 946702800 \"\" \"\"\r\n";
  }
  return Text;
}

std::string BansFile(int Count) {
  std::string Text;
  for (int I = 0; I < Count; I++)
    Text += "ban" + std::to_string(I) + " 10." + std::to_string(I / 65536 % 256) + "." +
            std::to_string(I / 256 % 256) + "." + std::to_string(I % 256) +
            " admin 946702800 0 test 946702800 * 0\r\n";
  return Text;
}

} // namespace

int main(int argc, char **argv) {
  int Users = 100000;
  int Bans = 20000;
  fs::path Program = ProgramDir() / "brenvoltd";
  ParseOptions(argc, argv, UsageText, {{"--users", &Users}, {"--bans", &Bans}, {"--server", &Program}});
  const std::string BanText = BansFile(Bans);
  for (bool OneBucket : {true, false}) {
    const std::string UserText = UsersFile(Users, OneBucket);
    const uint16_t Port = FreePort();
    const std::string Config = "[Server]\r\nPorts=" + std::to_string(Port) + "\r\nCPUDisable=1\r\n";
    TServerProcess Server;
    const auto Start = Clock::now();
    if (!Server.Start(Program, Port, Config, {{"users.tzl", UserText}, {"bans.tzl", BanText}}, 120000))
      return 1;
    // Counted from before the two files are written (a few milliseconds); the port is probed every 50 ms.
    std::printf("start-up with %d registered users (%s) and %d bans: port open after %.3f s\n", Users,
                OneBucket ? "one bucket" : "spread over the buckets", Bans, MsSince(Start) / 1000);
    PrintExit(Server.Terminate());
  }
  return 0;
}
