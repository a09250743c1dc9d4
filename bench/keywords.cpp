// The keyword index under load: many users share files whose names draw their words from a vocabulary
// with a Zipf-like frequency, then two-word searches (at most 100 results) run against the index, then
// every file is unshared. Prints shares per second, searches per second, search latency (median, 99th
// percentile), heap bytes per shared file and unshares per second.
//
//   bench_keywords [users files-per-user [searches]]   (default: the runs 1000 x 100 and 10000 x 20)

#include "state/keywords.h"
#include "base/class_cmdlist.h"
#include "base/quendstrings.h"
#include "base/vars.h"
#include "config/loadconfig.h"
#include "config/settings.h"
#include "loop/localusers.h"
#include "state/share.h"
#include "state/sharemem.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point From) { return std::chrono::duration<double>(Clock::now() - From).count(); }

// The heap's bytes in use and the pieces of the share regions.
size_t HeapInUse() { return mallinfo2().uordblks + ShareMemoryInUse(); }

// Words of 3 to 10 letters, drawn with probability proportional to 1 / rank.
class TVocabulary {
public:
  explicit TVocabulary(int Size, std::mt19937 &Rng) {
    std::uniform_int_distribution<int> Len(3, 10), Letter('a', 'z');
    double Sum = 0;
    for (int I = 0; I < Size; I++) {
      std::string W;
      for (int L = Len(Rng); L > 0; L--)
        W += static_cast<char>(Letter(Rng));
      Words.push_back(W);
      Sum += 1.0 / (I + 1);
      Cumulative.push_back(Sum);
    }
  }
  const std::string &Draw(std::mt19937 &Rng) const {
    const double X = std::uniform_real_distribution<double>(0, Cumulative.back())(Rng);
    return Words[std::lower_bound(Cumulative.begin(), Cumulative.end(), X) - Cumulative.begin()];
  }

private:
  std::vector<std::string> Words;
  std::vector<double> Cumulative;
};

struct TFile {
  std::string Path;
  int32_t Category;
};

// MP3 bitrate classes, 128 kbit/s the most common.
int32_t DrawCategory(std::mt19937 &Rng) {
  static constexpr int32_t Categories[] = {11, 11, 11, 11, 11, 11, 9, 9, 9, 6, 7, 14};
  return Categories[Rng() % std::size(Categories)];
}

// Keywords, blocks and how full the blocks are.
void PrintIndexFigures() {
  long Keywords = 0, Blocks = 0, Stored = 0;
  for (int32_t C = 0; C < ShareCategories; C++)
    for (int32_t Ch = 0; Ch < KeywordChars; Ch++)
      for (int32_t L = MinKeywordLength; L <= MaxKeywordLength; L++) {
        const TKeywordList *Cell = KeywordCell(C, Ch, L);
        ForEachCellKeyword(Cell, [&](const TKeyword *K) {
          Keywords++;
          Stored += K->count;
          for (const TKeywordBlock *Head : {K->full, K->incomplete})
            for (const TKeywordBlock *X = Head; X; X = X->next)
              Blocks++;
        });
      }
  std::printf("index: %ld keywords, %ld blocks, %ld stored references, blocks %.0f%% full\n", Keywords,
              Blocks, Stored,
              100.0 * static_cast<double>(Stored) / static_cast<double>(Blocks * KeywordBlockSlots));
}

// What the sharing handler does with the list and the index for one file.
bool ShareOne(TLocalUser *Conn, const TFile &F) {
  std::string_view Dir, Name;
  SplitPath(F.Path, Dir, Name);
  if (!Conn->Shares)
    Conn->Shares = new TShareList();
  TShareList &L = *Conn->Shares;
  const int32_t D = L.DirIndex(Dir);
  if (L.IndexOfName(D, Name) >= 0)
    return false;
  TShare *S = NewShare(Name);
  S->Owner = Conn;
  S->DirIndex = static_cast<uint16_t>(D);
  S->Size = 4000000;
  S->Info = PackShareInfo(128, 44100, 240, 0, true);
  if (!IndexShare(F.Path, F.Category, Conn, S)) {
    DisposeShare(S);
    return false;
  }
  L.Add(S);
  return true;
}

// One search as the handler runs it over the MP3 categories: hits up to MaxResults, never the
// searcher's own files.
int Search(const std::string &Text, const TLocalUser *Searcher, int MaxResults, TKeywordQuery &Q) {
  TTokenList Include, Exclude;
  ParseSearchQuery(Text, "", Include, Exclude, 8);
  int Hits = 0;
  for (int32_t C = 6; C <= 14 && Hits < MaxResults; C++) {
    if (!PrepareKeywordQuery(C, Include, Exclude, Q))
      continue;
    KWList_ForEachShare(
        Q.Driver,
        [&](TShare *S) {
          if (S->Owner == Searcher || !S->Owner || !ShareInfoFlag(S->Info))
            return true;
          if (!MatchesKeywordQuery(S, Q))
            return true;
          return ++Hits < MaxResults;
        },
        Q.Print);
  }
  return Hits;
}

void Run(int Users, int FilesPerUser, int Searches) {
  std::printf("== %d users x %d files = %d files\n", Users, FilesPerUser, Users * FilesPerUser);
  std::mt19937 Rng(20240601);
  TVocabulary Vocabulary(4000, Rng);

  std::vector<std::vector<TFile>> Files(Users);
  for (int U = 0; U < Users; U++) {
    std::vector<std::string> Dirs;
    for (int D = 0; D < 1 + FilesPerUser / 12; D++)
      Dirs.push_back("C:\\Music\\" + Vocabulary.Draw(Rng) + " " + Vocabulary.Draw(Rng) + "\\");
    for (int F = 0; F < FilesPerUser; F++) {
      std::string Path = Dirs[Rng() % Dirs.size()] + std::to_string(F % 20 + 1) + " - ";
      for (int W = 2 + static_cast<int>(Rng() % 3); W > 0; W--)
        Path += Vocabulary.Draw(Rng) + " ";
      Path.back() = '.';
      Path += "mp3";
      Files[U].push_back({Path, DrawCategory(Rng)});
    }
  }
  std::vector<std::unique_ptr<TLocalUser>> Conns;
  for (int U = 0; U < Users; U++)
    Conns.push_back(std::make_unique<TLocalUser>());

  InitKeywords();
  const size_t HeapBefore = HeapInUse();
  auto Start = Clock::now();
  int64_t Shared = 0;
  for (int U = 0; U < Users; U++)
    for (const TFile &F : Files[U])
      Shared += ShareOne(Conns[U].get(), F);
  const double ShareTime = Seconds(Start);
  const double HeapPerFile = static_cast<double>(HeapInUse() - HeapBefore) / static_cast<double>(Shared);
  std::printf("shares: %lld in %.3f s = %.0f per second; heap %.0f bytes per shared file\n",
              static_cast<long long>(Shared), ShareTime, Shared / ShareTime, HeapPerFile);

  PrintIndexFigures();
  std::vector<double> Latency;
  Latency.reserve(static_cast<size_t>(Searches));
  TKeywordQuery Q;
  int64_t TotalHits = 0;
  Start = Clock::now();
  for (int I = 0; I < Searches; I++) {
    const std::string Text = Vocabulary.Draw(Rng) + " " + Vocabulary.Draw(Rng) + " ";
    const auto T0 = Clock::now();
    TotalHits += Search(Text, Conns[static_cast<size_t>(I) % Conns.size()].get(), 100, Q);
    Latency.push_back(Seconds(T0) * 1e6);
  }
  const double SearchTime = Seconds(Start);
  std::sort(Latency.begin(), Latency.end());
  std::printf(
      "searches: %d in %.3f s = %.0f per second; latency median %.1f us, p99 %.1f us; %.1f hits each\n",
      Searches, SearchTime, Searches / SearchTime, Latency[Latency.size() / 2],
      Latency[Latency.size() * 99 / 100], static_cast<double>(TotalHits) / Searches);

  Start = Clock::now();
  for (auto &C : Conns) {
    delete C->Shares;
    C->Shares = nullptr;
  }
  const double UnshareTime = Seconds(Start);
  std::printf("unshares: %.0f per second\n", Shared / UnshareTime);
  FreeKeywords();
}

// One user announcing thousands of files with the duplicate check on.
void RunHeavySharer(int Files) {
  std::mt19937 Rng(7);
  TVocabulary Vocabulary(4000, Rng);
  TLocalUser Conn;
  InitKeywords();
  auto Start = Clock::now();
  int Shared = 0;
  for (int F = 0; F < Files; F++) {
    const std::string Path = "D:\\Share\\" + Vocabulary.Draw(Rng) + "\\" + std::to_string(F) + " " +
                             Vocabulary.Draw(Rng) + " " + Vocabulary.Draw(Rng) + ".mp3";
    Shared += ShareOne(&Conn, {Path, 11});
  }
  const double Time = Seconds(Start);
  std::printf("== one user sharing %d files: %.0f per second, %d directories\n", Shared, Shared / Time,
              Conn.Shares->Dirs->Count);
  delete Conn.Shares;
  Conn.Shares = nullptr;
  FreeKeywords();
}

} // namespace

int main(int argc, char **argv) {
  Running = true;
  Server_CPUDisable = true;
  RebuildExtensionLists();
  if (argc >= 3) {
    Run(std::atoi(argv[1]), std::atoi(argv[2]), argc >= 4 ? std::atoi(argv[3]) : 20000);
  } else {
    Run(1000, 100, 50000);
    Run(10000, 20, 50000);
    RunHeavySharer(10000);
  }
  Running = false;
  return 0;
}
