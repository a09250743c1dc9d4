#pragma once
// The commands with which moderators and higher levels act on other users' accounts and connections:
// cloaking oneself, another user's password, deleting an account (nuke), removing a registration,
// setting a level and ending a connection (kill). The sender's server checks and applies a command and
// relays it; every server applies it to its own copy and disconnects only its own users. A linked
// server's owner is protected from levels below his. Server thread only.

// 652: "1" cloaks, "0" uncloaks, any other text toggles.
void Handler_Cloak();
// 753: <nick> <password>.
void Handler_AlterPassword();
// 611: <nick> [<reason ...>].
void Handler_Nuke();
// 8124: <nick> [<reason ...>].
void Handler_Unregister();
// 606: <nick> <level>.
void Handler_SetUserLevel();
// 610: <nick> [<reason ...>].
void Handler_Kill();
