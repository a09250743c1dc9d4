#include "state/passwordcheck.h"

#include <string>

#include "base/vars.h"
#include "state/guesslimit.h"
#include "state/notify.h"
#include "state/registered.h"

namespace {

// The account's lock does not hold where its owner last logged in from.
bool AtOwnersAddress(const TRegisteredUser &Reg, const TPasswordTry &Try) {
  return Reg.IP != 0 && (Reg.IP == Try.Address || Reg.IP == Try.Recorded);
}

void TellModerators(const TRegisteredUser &Reg, std::string_view Door) {
  if (Reg.Level >= 2 && StateNotify.AccountLocked)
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
