#pragma once
// Showing and setting server variables by name: for a sender of this server (messages 810, 8141 and
// 8142) and for an operator on another server (answered with 8034 messages to his server). Setting
// takes level 4; the restricted variables only the console user and the server's owner. A change
// takes effect at once and reaches "config.tzl" with the next save. Server thread only.

#include <cstdint>
#include <string>

struct TOnlineUser;

// The lag meter's step (0 setup, 1 ping run, 2 waiting, 3 summary, 4 pause); setting the variable
// lagmeter_enabled starts it over at 0.
extern uint8_t LagmeterState;

// Selector 1 general, 2 share, 3 restricted: the group an empty command lists; 3 also restricts setting
// to the console user and the owner.
void VariableCommand(TOnlineUser *User, std::string Text, int32_t Selector);
// Text: <route> [<name> [<value>]]; every answer goes to the user's server as 8034, beginning with his
// nick, the route and this server's name.
void RemoteVariableCommand(TOnlineUser *User, std::string Text, int32_t Selector);
// Parses Value for the variable Name (lower case) and stores it; True when the setting changed.
bool SetServerVar(TOnlineUser *User, const std::string &Name, const std::string &Value);

// 810, 8141, 8142: VariableCommand with selector 1, 2, 3 for a sender of level 3 or more.
void Handler_ServerVars();
void Handler_ServerVars2();
void Handler_ServerVars3();
