#include "state/guesslimit.h"

#include <array>
#include <limits>
#include <list>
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
  uint32_t LastFailure = 0;
  uint32_t LoggedMinute = 0; // Now / 60000 + 1 of the last refusal logged; 0: none yet
  uint8_t Count = 0;         // failures held in Times, at most GuessLimitFailures
  uint8_t Next = 0;          // ring slot of the next failure (the oldest one once full)
  // Locked: refused until the window has passed since the last failure, whatever failures come meanwhile.
  bool Locked = false;
};

bool Expired(const TGuesses &G, uint32_t Now) { return Now - G.LastFailure >= GuessLimitWindow; }

// The last GuessLimitFailures failures all fell within one window.
bool FailuresLock(const TGuesses &G) {
  return G.Count == GuessLimitFailures && G.LastFailure - G.Times[G.Next] < GuessLimitWindow;
}

// The keys of a table with their failures. Each key stands in one of two queues, the locked and the
// others, in the order of their last failures, so that the expired keys are found at their fronts and
// room is made without a search.
template <typename Key> class TGuessTable {
public:
  explicit TGuessTable(size_t Capacity) : Capacity(Capacity) {}

  // True: refused; Logged: this refusal is the first of its key in this minute.
  bool Refused(const Key &K, uint32_t Now, bool &Logged) {
    Logged = false;
    auto It = Map.find(K);
    if (It == Map.end())
      return false;
    TGuesses &G = It->second.G;
    if (Expired(G, Now)) {
      Erase(It);
      return false;
    }
    if (!G.Locked)
      return false;
    Logged = FirstThisMinute(G, Now);
    return true;
  }

  // True: this failure locked the key.
  bool Failed(const Key &K, uint32_t Now) {
    ForgetExpired(Now);
    auto It = Map.find(K);
    if (It == Map.end()) {
      MakeRoom();
      It = Map.emplace(K, TEntry{}).first;
      It->second.Place = Open.insert(Open.end(), &It->first);
    }
    TEntry &E = It->second;
    TGuesses &G = E.G;
    G.Times[G.Next] = Now;
    G.Next = static_cast<uint8_t>((G.Next + 1) % GuessLimitFailures);
    if (G.Count < GuessLimitFailures)
      G.Count++;
    G.LastFailure = Now;
    const bool Locks = !G.Locked && FailuresLock(G);
    TQueue &From = QueueOf(G);
    G.Locked = G.Locked || Locks;
    QueueOf(G).splice(QueueOf(G).end(), From, E.Place);
    return Locks;
  }

  // True: the key is known and has not been reported in this minute; it is now.
  bool Report(const Key &K, uint32_t Now) {
    auto It = Map.find(K);
    return It != Map.end() && FirstThisMinute(It->second.G, Now);
  }

  void Clear() {
    Map.clear();
    Open.clear();
    Held.clear();
  }

private:
  using TQueue = std::list<const Key *>;
  struct TEntry {
    TGuesses G;
    typename TQueue::iterator Place; // in Held when locked, else in Open
  };
  using TMap = std::unordered_map<Key, TEntry>;

  size_t Capacity;
  TMap Map;
  TQueue Open, Held; // the keys, oldest last failure first

  TQueue &QueueOf(const TGuesses &G) { return G.Locked ? Held : Open; }

  void Erase(typename TMap::iterator It) {
    QueueOf(It->second.G).erase(It->second.Place);
    Map.erase(It);
  }

  void ForgetExpired(uint32_t Now) {
    for (TQueue *Q : {&Open, &Held})
      while (!Q->empty()) {
        auto It = Map.find(*Q->front());
        if (!Expired(It->second.G, Now))
          break;
        Erase(It);
      }
  }

  // Room for one more key: the key whose last failure is oldest among those not locked goes, and a
  // locked one only when all are.
  void MakeRoom() {
    if (Map.size() < Capacity)
      return;
    TQueue &Q = Open.empty() ? Held : Open;
    Erase(Map.find(*Q.front()));
  }

  static bool FirstThisMinute(TGuesses &G, uint32_t Now) {
    const uint32_t Minute = Now / 60000 + 1;
    if (G.LoggedMinute == Minute)
      return false;
    G.LoggedMinute = Minute;
    return true;
  }
};

std::mutex Lock;
TGuessTable<uint32_t> ByAddress(GuessLimitAddresses);
TGuessTable<uint32_t> ByLinkAddress(GuessLimitAddresses);
// Keys are registered nicks alone: the table holds at most one a registered account.
TGuessTable<std::string> ByNick(std::numeric_limits<size_t>::max());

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
