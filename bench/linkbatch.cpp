// linkbatch: the compressed link batches at zlib levels 1, -1 (zlib's default) and 9, on the user
// records of a state exchange and on search result lines. For each level it queues the messages on a
// link record exactly as the server does (frames, batches of at most 4091 bytes, one 8016 frame per
// batch) and reports the compression ratio, the megabytes of frames packed per second and the time the
// whole exchange takes to pack; it then unpacks every batch and checks that the frames come back.
//
// Usage: bench_linkbatch [--users N] [--results R]
// Defaults: 10000 users (the exchange) and 20000 result lines.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/class_cmdlist.h"
#include "base/classes2.h"
#include "base/framereader.h"
#include "base/ticks.h"
#include "config/settings.h"
#include "link/linkio.h"
#include "protocol/reply.h"
#include "transport/linkwire.h"
#include "transport/servers.h"

namespace {

using Clock = std::chrono::steady_clock;

struct TSample {
  int32_t Id;
  std::string Text;
};

std::vector<TSample> UserRecords(int N) {
  std::mt19937 Gen(7);
  std::vector<TSample> Out;
  for (int I = 0; I < N; I++) {
    const uint32_t Ip = 0x0A000000u + Gen() % 0xFFFFFF;
    Out.push_back({8012, "user" + std::to_string(I) + " " + std::to_string(Gen()) + std::to_string(Gen()) +
                             " \"TestClient 1.0\" 1 " + std::to_string(Ip) + " 6699 " + std::to_string(Gen() % 50) +
                             " " + std::to_string(Gen() % 50) + " 0 0 0 0 " + std::to_string(Gen() % 10) + " " +
                             std::to_string(Gen() % 500) + " 4711 0 " + std::to_string(1700000000 + Gen() % 100000) +
                             " 0 0 0"});
  }
  return Out;
}

std::vector<TSample> ResultLines(int N) {
  static const char *Words[] = {"love", "night", "remix", "live", "girl", "dance", "summer", "blue",
                                "heart", "rain", "acoustic", "version", "radio", "edit", "club", "mix"};
  std::mt19937 Gen(11);
  std::vector<TSample> Out;
  for (int I = 0; I < N; I++) {
    std::string Name = "C:\\Music\\";
    for (int W = 0; W < 4; W++)
      Name += std::string(Words[Gen() % 16]) + (W < 3 ? " " : ".mp3");
    Out.push_back({8018, "searcher \"" + Name + "\" 0123456789abcdef0123456789abcdef " +
                             std::to_string(3000000 + Gen() % 5000000) + " 128 44100 " +
                             std::to_string(120 + Gen() % 300) + " user" + std::to_string(Gen() % 1000) + " " +
                             std::to_string(Gen()) + " 3"});
  }
  return Out;
}

void Run(const char *Name, const std::vector<TSample> &Messages, int32_t Level) {
  auto *Link = new TServer();
  Link->Name = "bench.link";
  Link->State = ssConnected;
  Link->LoggedIn = true;
  Link->Compression = Level;
  db_servers->Add(Link);
  int64_t Plain = 0;
  const auto Start = Clock::now();
  for (const TSample &M : Messages) {
    SendServerCommand(Link, M.Id, M.Text, false);
    Plain += 4 + static_cast<int64_t>(M.Text.size());
  }
  CompressQueue(Link);
  const double Seconds = std::chrono::duration<double>(Clock::now() - Start).count();
  // The send queue joins small frames in its entries: the frames are cut out of its bytes.
  std::string Wire;
  for (int32_t I = 0; I < Link->SendQueue->Count; I++)
    Wire += Link->SendQueue->Text(I);
  const int64_t Packed = static_cast<int64_t>(Wire.size());
  int64_t Frames = 0, OnWire = 0;
  for (size_t At = 0; At + 4 <= Wire.size(); OnWire++) {
    const std::string_view F = std::string_view(Wire).substr(At, 4 + FrameWord(Wire.data() + At, true));
    At += F.size();
    if (FrameWord(F.data() + 2, true) == 8016) {
      std::string Out;
      if (!InflateBuf(F.substr(4), MaxInflated, Out)) {
        std::fprintf(stderr, "a batch did not unpack\n");
        std::exit(1);
      }
      for (size_t P = 0; P + 4 <= Out.size(); P += 4 + FrameWord(Out.data() + P, true))
        Frames++;
    } else {
      Frames++;
    }
  }
  if (Frames != static_cast<int64_t>(Messages.size())) {
    std::fprintf(stderr, "%lld frames came back of %zu\n", static_cast<long long>(Frames), Messages.size());
    std::exit(1);
  }
  std::printf("%-10s level %2d: %8lld -> %8lld bytes, ratio %5.2f:1, %7.1f MB/s, %7.1f ms, %d frames on the wire\n",
              Name, Level, static_cast<long long>(Plain), static_cast<long long>(Packed),
              static_cast<double>(Plain) / static_cast<double>(Packed), Plain / 1e6 / Seconds, Seconds * 1000,
              static_cast<int>(OnWire));
  FreeServers();
}

} // namespace

int main(int argc, char **argv) {
  int Users = 10000, Results = 20000;
  for (int I = 1; I + 1 < argc; I += 2) {
    if (std::strcmp(argv[I], "--users") == 0)
      Users = std::atoi(argv[I + 1]);
    else if (std::strcmp(argv[I], "--results") == 0)
      Results = std::atoi(argv[I + 1]);
    else {
      std::fprintf(stderr, "usage: bench_linkbatch [--users N] [--results R]\n");
      return 2;
    }
  }
  db_servers = NewList();
  const std::vector<TSample> Exchange = UserRecords(Users), Lines = ResultLines(Results);
  for (int32_t Level : {1, -1, 9}) {
    Run("exchange", Exchange, Level);
    Run("results", Lines, Level);
  }
  delete db_servers;
  return 0;
}
