#pragma once
// The messages a client sends before it is logged in: 2 (login), 6 (login of a new nick), 7 (is the
// nick free?), 11 (is the password right?) and 4 (echo). A login runs a fixed chain of checks; the
// first that fails refuses it with message 0 and a reason and closes the connection. A login that
// passes creates the user's online record, answers 3, sends the MOTD and completes the login.

#include <string_view>

// A nick a user may log in with: valid, and with a bucket in the user tables (two characters or more).
bool IsLoginNick(std::string_view Nick);

void Handler_Login();
void Handler_NewUserLogin();
void Handler_NickCheck();
void Handler_CheckPassword();
void Handler_Echo();
