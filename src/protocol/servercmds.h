#pragma once
// The commands on a server and on a user's connection to it: restarting this or a linked server,
// asking a server's version, sending a user to another server; and the three commands with which any
// user changes his own link speed, password and data port. Server thread only.

// The version text of this server.
extern const char *const ServerVersionText;

// A local sender's speed, transfer or share figures changed: his connection takes them to the links
// with the next periodic run; a sender without a connection has the command relayed at once.
void OwnFiguresChanged();

// 800 and 8104: [<server>].
void Handler_RestartServer();
// 801: [<server>].
void Handler_ServerVersion();
// 821 <nick> <text ...> and 822 <nick> <text ...>: passed to the user as they are.
void Handler_RedirectUser();
// 700: <speed>.
void Handler_ChangeSpeed();
// 701: <password>.
void Handler_ChangePassword();
// 703: <port>.
void Handler_ChangeDataPort();
