#pragma once
// The dispatcher of client messages and the current command. Every client message, window and
// console command, service-nick and typed text command and every user command a linked server relays
// runs through ProcessCommand, which records the sender and the source kind (the form replies take),
// picks the handler by message number from one table, flushes the sender and takes a throttle step.
// Handlers are parameterless and read the current command; they live in per-area files of
// src/protocol and src/link and are registered by one line each in the table of link/handlers.cpp,
// the floor that sees them all, which hands the table to the dispatcher at start-up. Server thread only.

#include "base/class_cmdlist.h"
#include "base/classes2.h"

#include <cstdint>
#include <span>
#include <string>

struct TOnlineUser;
class TLocalUser;
class TServer;

// Source kinds (query): the form in which replies go back.
enum : uint8_t {
  qClient = 0,   // a client connection, the console user, the web page's command
  qOperServ = 1, // a command given to OperServ
  qNickServ = 2, // ... to NickServ
  qChanServ = 3, // ... to ChanServ
  qText = 4,     // a text command typed in a channel, on the web page or on the console
  qServer = 5,   // a message of a linked server itself
  qRelayed = 6,  // a user command relayed by a linked server
};

// The current command: valid during one dispatch, overwritten by every (re-)dispatch.
extern TNapCmd cmd;
extern uint8_t query;
extern TOnlineUser *CmdUser;     // the sender; nil before login and for a linked server's own commands
extern TLocalUser *CmdLocal;     // the connection it came on; nil for link and relayed commands
extern TServer *CmdServer;       // the link a link command came from (set by the link dispatcher)
extern TMyStringList CmdParams;  // the words of cmd.cmd once a handler has split them
extern TMyStringList CmdParams2; // a second word list for handlers that need two
extern std::string CmdChannel;   // the channel a typed text command was given in
extern bool CmdCompressed;       // a message unpacked from a compressed link batch is running

using THandlerProc = void (*)();

// Runs cmd (set by the caller) for the connection Local as source kind Query. False when the
// connection is closing or finished or the handler raised; True otherwise, also when nothing ran.
// Message 8143 (a console line with the console user's powers) runs only as a command the console
// user's window queued; 8140 only through ProcessRemoteAdminCommand.
bool ProcessCommand(TLocalUser *Local, uint8_t Query);
// While set (by the read step of a client connection), the outermost dispatch leaves the sender's
// answer queued instead of flushing it, unless it is long: it leaves with the other answers of the
// step, or before the sender's next frame runs.
extern bool SenderFlushDeferred;
// The web page's own dispatch: runs Command as message 8140 on the requester's connection Conn,
// whose AdminNick and AdminLevel name the registered user it runs for.
bool ProcessRemoteAdminCommand(TLocalUser *Conn, const std::string &Command);

// Whether message Id may run for this way in. 8143 runs a line with the console user's powers and
// 8140 one with the web requester's: 8143 only as the outermost dispatch of a plain command on the
// console user's connection (the window's queue), 8140 only as the web page's own (outermost)
// dispatch. Every other way in (a client frame, a typed raw command, a relayed command) does nothing.
bool CommandEntryAllowed(int32_t Id, const TLocalUser *Local, uint8_t Query, bool Outermost, bool WebEntry);

// The text of message Id (a client message, or the link messages that carry a password) as the
// command logs show it: every password word replaced by "*****".
std::string MaskCommandText(int32_t Id, const std::string &Text);

// One line of the table from message number to handler.
struct THandlerLine {
  int32_t Id;
  THandlerProc Proc;
};
// Hands the dispatcher its table, one line per message number sorted by number; the lines must outlive
// every dispatch. The floor that sees every handler fills it at start-up (InstallHooks,
// link/loophooks.h); until then no number is dispatched.
void SetHandlerTable(std::span<const THandlerLine> Lines);
// The handler the table holds for a message number; nil for a number that is not dispatched.
THandlerProc FindHandler(int32_t Id);
