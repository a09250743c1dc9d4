#pragma once
// The one judge of a password given for a nick, wherever a client gives one: the login (2), the
// password check (11), ghost kill and the web page. Wrong passwords count against the address they
// come from and, for a registered nick, against the account, so that guesses spread over many
// addresses still lock the account; a locked address or account is refused before its password is
// looked at, with the answer of a wrong one. An account's lock does not hold at the address its owner
// last logged in from: there the address's own count alone judges, so that strangers who lock an
// account do not lock its owner out. That is the address his connection came from, not the one a
// replacement line records for him, which a whole range of addresses may share. Server thread only.

#include <cstdint>
#include <functional>
#include <string_view>

struct TPasswordTry {
  std::string_view Door; // names the door in the log: "Login", "Ghost kill", "Remote administration"
  std::string_view Nick; // whose password is given
  uint32_t Address = 0;  // the address the try comes from; its guesses count here
};

// True: the password is accepted. Right tells whether the password is right by the door's own test;
// it is asked only when neither the address nor the account is locked. A wrong one is counted.
bool PasswordAccepted(const TPasswordTry &Try, const std::function<bool()> &Right);

// A login of the registered Nick completed here: From is the address its connection came from,
// Recorded the one its registered record shows for it. Until the record shows another address (a
// login elsewhere in the network), the account's lock spares From. Without such a login the record's
// own address is spared.
void NoteOwnerLogin(std::string_view Nick, uint32_t From, uint32_t Recorded);
// Forgets every login noted (shutdown).
void ForgetOwnerLogins();
