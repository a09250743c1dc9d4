#include "state/guesslimit.h"

#include <array>
#include <mutex>
#include <string>
#include <unordered_map>

#include "base/convert.h"
#include "base/logging.h"
#include "base/quendstrings.h"
#include "base/vars.h"
#include "config/settings.h"

namespace {

struct TGuesses {
  // Times of the last GuessLimitFailures wrong passwords, oldest first once the ring is full.
  std::array<uint32_t, GuessLimitFailures> Times{};
  uint32_t Count = 0; // failures held in Times, at most GuessLimitFailures
  uint32_t Next = 0;  // ring slot of the next failure (the oldest one once full)
  uint32_t LastFailure = 0;
  uint32_t LoggedMinute = 0; // Now / 60000 + 1 of the last refusal logged; 0: none yet
};

bool Expired(const TGuesses &G, uint32_t Now) { return Now - G.LastFailure >= GuessLimitWindow; }

// The last GuessLimitFailures failures all fell within one window.
bool Locked(const TGuesses &G) {
  return G.Count == GuessLimitFailures && G.LastFailure - G.Times[G.Next] < GuessLimitWindow;
}

template <typename Key> class TGuessTable {
public:
  // True: refused; Logged: this refusal is the first of its key in this minute.
  bool Refused(const Key &K, uint32_t Now, bool &Logged) {
    Logged = false;
    auto It = Map.find(K);
    if (It == Map.end())
      return false;
    TGuesses &G = It->second;
    if (Expired(G, Now)) {
      Map.erase(It);
      return false;
    }
    if (!Locked(G))
      return false;
    Logged = FirstThisMinute(G, Now);
    return true;
  }

  // True: this failure locked the key.
  bool Failed(const Key &K, uint32_t Now) {
    auto It = Map.find(K);
    if (It == Map.end()) {
      MakeRoom(Now);
      It = Map.emplace(K, TGuesses{}).first;
    }
    TGuesses &G = It->second;
    const bool WasLocked = Locked(G) && !Expired(G, Now);
    G.Times[G.Next] = Now;
    G.Next = (G.Next + 1) % GuessLimitFailures;
    if (G.Count < GuessLimitFailures)
      G.Count++;
    G.LastFailure = Now;
    return !WasLocked && Locked(G);
  }

  // True: the key is known and has not been reported in this minute; it is now.
  bool Report(const Key &K, uint32_t Now) {
    auto It = Map.find(K);
    return It != Map.end() && FirstThisMinute(It->second, Now);
  }

  void Clear() { Map.clear(); }

private:
  std::unordered_map<Key, TGuesses> Map;

  static bool FirstThisMinute(TGuesses &G, uint32_t Now) {
    const uint32_t Minute = Now / 60000 + 1;
    if (G.LoggedMinute == Minute)
      return false;
    G.LoggedMinute = Minute;
    return true;
  }

  // Makes room for one more key: expired entries go first, then the key whose last failure is oldest
  // among those not refused, so that a flood of new keys cannot free a refused one early.
  void MakeRoom(uint32_t Now) {
    if (Map.size() < GuessLimitEntries)
      return;
    std::erase_if(Map, [Now](const auto &Entry) { return Expired(Entry.second, Now); });
    if (Map.size() < GuessLimitEntries)
      return;
    auto Victim = Map.end();
    for (auto It = Map.begin(); It != Map.end(); ++It) {
      if (Victim == Map.end()) {
        Victim = It;
        continue;
      }
      const bool ItLocked = Locked(It->second), VictimLocked = Locked(Victim->second);
      if (ItLocked != VictimLocked ? VictimLocked
                                   : Now - It->second.LastFailure > Now - Victim->second.LastFailure)
        Victim = It;
    }
    Map.erase(Victim);
  }
};

std::mutex Lock;
TGuessTable<uint32_t> ByAddress;
TGuessTable<uint32_t> ByLinkAddress;
TGuessTable<std::string> ByNick;

void LogRefusal(std::string_view Subject, const std::string &Whom) {
  Log(Colors_clError, std::string(Subject) + " refused for " + Whom + ": too many wrong passwords", !Running);
}

} // namespace

bool GuessRefused(uint32_t IP, uint32_t Now, std::string_view Subject, bool *Report) {
  std::lock_guard<std::mutex> Guard(Lock);
  bool Logged = false;
  const bool Refused = ByAddress.Refused(IP, Now, Logged);
  if (Logged)
    LogRefusal(Subject, IpToStr(IP));
  if (Report)
    *Report = Logged;
  return Refused;
}

void GuessFailed(uint32_t IP, uint32_t Now) {
  std::lock_guard<std::mutex> Guard(Lock);
  ByAddress.Failed(IP, Now);
}

bool LinkGuessRefused(uint32_t IP, uint32_t Now, bool *Report) {
  std::lock_guard<std::mutex> Guard(Lock);
  bool Logged = false;
  const bool Refused = ByLinkAddress.Refused(IP, Now, Logged);
  if (Logged)
    LogRefusal("Server link", IpToStr(IP));
  if (Report)
    *Report = Logged;
  return Refused;
}

void LinkGuessFailed(uint32_t IP, uint32_t Now) {
  std::lock_guard<std::mutex> Guard(Lock);
  ByLinkAddress.Failed(IP, Now);
}

bool NickGuessRefused(std::string_view Nick, uint32_t Now, std::string_view Subject, bool *Report) {
  std::lock_guard<std::mutex> Guard(Lock);
  bool Logged = false;
  const bool Refused = ByNick.Refused(LowerCase(Nick), Now, Logged);
  if (Logged)
    LogRefusal(Subject, "nick " + std::string(Nick));
  if (Report)
    *Report = Logged;
  return Refused;
}

bool NickGuessFailed(std::string_view Nick, uint32_t Now, std::string_view Subject) {
  std::lock_guard<std::mutex> Guard(Lock);
  const std::string Key = LowerCase(Nick);
  const bool Report = ByNick.Failed(Key, Now) && ByNick.Report(Key, Now);
  if (Report)
    LogRefusal(Subject, "nick " + std::string(Nick));
  return Report;
}

void GuessReset() {
  std::lock_guard<std::mutex> Guard(Lock);
  ByAddress.Clear();
  ByLinkAddress.Clear();
  ByNick.Clear();
}
