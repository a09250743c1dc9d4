#include "server/guesslimit.h"

#include <array>
#include <mutex>
#include <unordered_map>

#include "base/convert.h"
#include "base/logging.h"
#include "base/vars.h"
#include "config/settings.h"

namespace {

struct TGuesses {
  // Times of the last GuessLimitFailures wrong passwords, oldest first once the ring is full.
  std::array<uint32_t, GuessLimitFailures> Times{};
  uint32_t Count = 0; // failures held in Times, at most GuessLimitFailures
  uint32_t Next = 0;  // ring slot of the next failure (the oldest one once full)
  uint32_t LastFailure = 0;
  uint32_t LoggedMinute = 0; // Now / 60 + 1 of the last refusal logged; 0: none yet
};

std::mutex Lock;
std::unordered_map<uint32_t, TGuesses> Table;

bool Expired(const TGuesses &G, uint32_t Now) { return Now - G.LastFailure >= GuessLimitWindow; }

// The last GuessLimitFailures failures all fell within one window.
bool Locked(const TGuesses &G) {
  return G.Count == GuessLimitFailures && G.LastFailure - G.Times[G.Next] < GuessLimitWindow;
}

// Makes room for one more address: expired entries go first, then the address whose last failure is
// oldest among those not refused, so that a flood of new addresses cannot free a refused one early.
void MakeRoom(uint32_t Now) {
  if (Table.size() < GuessLimitEntries)
    return;
  std::erase_if(Table, [Now](const auto &Entry) { return Expired(Entry.second, Now); });
  if (Table.size() < GuessLimitEntries)
    return;
  auto Victim = Table.end();
  for (auto It = Table.begin(); It != Table.end(); ++It) {
    if (Victim == Table.end()) {
      Victim = It;
      continue;
    }
    const bool ItLocked = Locked(It->second), VictimLocked = Locked(Victim->second);
    if (ItLocked != VictimLocked ? VictimLocked
                                 : Now - It->second.LastFailure > Now - Victim->second.LastFailure)
      Victim = It;
  }
  Table.erase(Victim);
}

} // namespace

bool GuessRefused(uint32_t IP, uint32_t Now) {
  std::lock_guard<std::mutex> Guard(Lock);
  auto It = Table.find(IP);
  if (It == Table.end())
    return false;
  TGuesses &G = It->second;
  if (Expired(G, Now)) {
    Table.erase(It);
    return false;
  }
  if (!Locked(G))
    return false;
  const uint32_t Minute = Now / 60 + 1;
  if (G.LoggedMinute != Minute) {
    G.LoggedMinute = Minute;
    Log(Colors_clError, "Remote administration refused for " + IpToStr(IP) + ": too many wrong passwords",
        !Running);
  }
  return true;
}

void GuessFailed(uint32_t IP, uint32_t Now) {
  std::lock_guard<std::mutex> Guard(Lock);
  auto It = Table.find(IP);
  if (It == Table.end()) {
    MakeRoom(Now);
    It = Table.emplace(IP, TGuesses{}).first;
  }
  TGuesses &G = It->second;
  G.Times[G.Next] = Now;
  G.Next = (G.Next + 1) % GuessLimitFailures;
  if (G.Count < GuessLimitFailures)
    G.Count++;
  G.LastFailure = Now;
}

void GuessReset() {
  std::lock_guard<std::mutex> Guard(Lock);
  Table.clear();
}
