// The registered-users table with one crowded bucket: N nicks that all start with the same two letters
// are written in the users-file layout, loaded, looked up one by one and saved again. Prints the time
// of each step and its cost a nick; a load or a lookup that grows with the bucket shows at once as a
// cost a nick that climbs with N.
//
//   bench_registered [nicks...]   (default: 5000 50000 200000)

#include "state/registered.h"
#include "base/md5.h"
#include "base/vars.h"
#include "config/settings.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

double Seconds(std::chrono::steady_clock::time_point Since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Since).count();
}

void Run(int Count) {
  char Template[] = "/tmp/bench_registered.XXXXXX";
  const char *Dir = mkdtemp(Template);
  if (!Dir) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  const std::string File = std::string(Dir) + "/users.tzl";
  {
    std::ofstream Out(File, std::ios::binary);
    Out << "# VERSION 3\r\n";
    const std::string Password = EncodePassword("secret");
    for (int I = 0; I < Count; I++)
      Out << "ab" << I << " " << Password << " 2 0 0 0.0.0.0 0 0 0 \"\" \"\"\r\n";
  }
  TRegUserDataBase Db;
  auto Start = std::chrono::steady_clock::now();
  if (!Db.LoadFromFile(File) || Db.Count() != Count) {
    std::fprintf(stderr, "load failed: %d of %d\n", Db.Count(), Count);
    std::exit(1);
  }
  const double Load = Seconds(Start);
  Start = std::chrono::steady_clock::now();
  int Found = 0;
  for (int I = 0; I < Count; I++)
    Found += Db.FindUser("AB" + std::to_string(I)) != nullptr;
  const double Find = Seconds(Start);
  Start = std::chrono::steady_clock::now();
  const bool Saved = Db.SaveToFile(File);
  const double Save = Seconds(Start);
  std::printf("%7d nicks: load %.3f s (%.2f us a nick), find %.3f s (%.2f us), save %.3f s%s%s\n", Count,
              Load, Load * 1e6 / Count, Find, Find * 1e6 / Count, Save,
              Found == Count ? "" : " LOOKUPS FAILED", Saved ? "" : " SAVE FAILED");
  std::remove(File.c_str());
  rmdir(Dir);
}

} // namespace

int main(int argc, char **argv) {
  Server_CPUDisable = true;
  if (argc > 1)
    for (int I = 1; I < argc; I++)
      Run(std::atoi(argv[I]));
  else
    for (int Count : {5000, 50000, 200000})
      Run(Count);
  return 0;
}
