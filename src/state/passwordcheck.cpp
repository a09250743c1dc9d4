#include "state/passwordcheck.h"

#include <string>
#include <unordered_map>

#include "base/quendstrings.h"
#include "base/vars.h"
#include "state/guesslimit.h"
#include "state/notify.h"
#include "state/registered.h"

namespace {

struct TOwnerLogin {
  uint32_t From = 0;     // the connection's address
  uint32_t Recorded = 0; // the address recorded for the login
};

// The last login here of each registered nick (lower-cased) that logged in since the start.
std::unordered_map<std::string, TOwnerLogin> OwnerLogins;

// The account's lock does not hold where its owner last logged in from.
bool AtOwnersAddress(const TRegisteredUser &Reg, const TPasswordTry &Try) {
  const auto It = OwnerLogins.find(LowerCase(Reg.Nick));
  const uint32_t Owners = It != OwnerLogins.end() && It->second.Recorded == Reg.IP ? It->second.From : Reg.IP;
  return Owners != 0 && Owners == Try.Address;
}

void TellModerators(const TRegisteredUser &Reg, std::string_view Door) {
  if (Reg.Level >= 2)
    StateNotify.AccountLocked(std::string(Door) + " refused for nick " + Reg.Nick +
                              ": too many wrong passwords");
}

} // namespace

bool PasswordAccepted(const TPasswordTry &Try, const std::function<bool()> &Right) {
  const TRegisteredUser *Reg = db_registered ? db_registered->FindUser(Try.Nick) : nullptr;
  if (GuessRefused(Try.Address, CurrentTick, Try.Door))
    return false;
  if (Reg && !AtOwnersAddress(*Reg, Try)) {
    bool Report = false;
    if (NickGuessRefused(Reg->Nick, CurrentTick, Try.Door, &Report)) {
      if (Report)
        TellModerators(*Reg, Try.Door);
      return false;
    }
  }
  if (Right())
    return true;
  GuessFailed(Try.Address, CurrentTick);
  if (Reg && NickGuessFailed(Reg->Nick, CurrentTick, Try.Door))
    TellModerators(*Reg, Try.Door);
  return false;
}

void NoteOwnerLogin(std::string_view Nick, uint32_t From, uint32_t Recorded) {
  OwnerLogins[LowerCase(Nick)] = {From, Recorded};
}

void ForgetOwnerLogins() { OwnerLogins.clear(); }
