#include "state/loginshare.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "base/quendstrings.h"
#include "config/settings.h"

namespace {

// Logins counted this minute, per address that logged in this minute.
std::unordered_map<uint32_t, int32_t> Counted;
// Owner passes taken this minute, per account (lower-cased nick).
std::unordered_map<std::string, int32_t> Passes;

} // namespace

int32_t LoginShare() { return Server_MaxUsersPerMinute > 0 ? std::max(1, Server_MaxUsersPerMinute / 4) : 0; }

bool LoginShareSpent(uint32_t IP) {
  const int32_t Share = LoginShare();
  if (Share == 0)
    return false;
  const auto It = Counted.find(IP);
  return It != Counted.end() && It->second >= Share;
}

bool CountLoginShare(uint32_t IP) {
  if (LoginShare() == 0)
    return true;
  if (LoginShareSpent(IP))
    return false;
  Counted[IP]++;
  return true;
}

bool TakeOwnerPass(std::string_view Nick) {
  int32_t &Taken = Passes[LowerCase(Nick)];
  if (Taken >= OwnerPassesPerMinute)
    return false;
  Taken++;
  return true;
}

void ResetLoginShares() {
  Counted.clear();
  Passes.clear();
}
