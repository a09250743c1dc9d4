#include "state/loginshare.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "base/quendstrings.h"
#include "config/settings.h"

namespace {

// Logins counted this minute, per address that logged in this minute.
std::unordered_map<uint32_t, int32_t> Counted;
// Owner passes taken this minute, per account (lower-cased nick) and per address.
std::unordered_map<std::string, int32_t> Passes;
std::unordered_map<uint32_t, int32_t> AddressPasses;

// The passes one address may take in a minute: its share of the logins, so that the accounts it holds
// do not multiply them. Without a cap there is no share, and an address gets what one account gets.
int32_t AddressPassShare() {
  const int32_t Share = LoginShare();
  return Share > 0 ? Share : OwnerPassesPerMinute;
}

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

bool TakeOwnerPass(std::string_view Nick, uint32_t IP) {
  int32_t &Taken = Passes[LowerCase(Nick)];
  int32_t &FromAddress = AddressPasses[IP];
  if (Taken >= OwnerPassesPerMinute || FromAddress >= AddressPassShare())
    return false;
  Taken++;
  FromAddress++;
  return true;
}

void ResetLoginShares() {
  Counted.clear();
  Passes.clear();
  AddressPasses.clear();
}
