#pragma once
// The servers this server knows of: one TServer per configured, directly linked or announced server,
// all kept in db_servers. A record without a parent is a direct link (or a configured server that is
// not linked); a record with a parent is announced behind that parent.

#include <cstdint>
#include <string>
#include <string_view>

class TMyList;

// TServer.State values.
enum : uint8_t { ssIdle = 0, ssConnecting = 1, ssConnected = 2 };

class TServer {
public:
  std::string Name;  // host name, lower case; the key of the record
  std::string Alias; // display alias; empty: Name serves
  int32_t Port = 8888;
  std::string IP; // dotted address text
  TServer *Parent = nullptr;
  uint8_t State = ssIdle;
  bool LoggedIn = false;
  std::string ConsoleNick;
  int32_t Users = 0;
  int32_t Files = 0;
  int32_t MaxUsers = 0;
  int64_t Bytes = 0;
  int32_t Handle = 0; // the peer's network-wide server handle
  int32_t Socket = -1;
  uint32_t StateTick = 0; // tick of the last change of link state
  int32_t Redirects = 0;  // clients the redirector port sent to this server
  bool TrueStats = false; // statistics name it by Name instead of its alias
  bool AcceptSearches = true; // searches (200) are relayed to this link
  bool SendBlocked = false;   // the last flush found the socket unable to take more data
  std::string Version;        // the peer's version text as it sent it
  uint8_t Authentication = 0; // 0 resolve the host name, 1 check the password
  int32_t Compression = 9;    // zlib level of the link; 0 none
  uint32_t RelinkTime = 0;    // ms between automatic link attempts; 0 never
  std::string Comments;
  uint32_t LinkedSince = 0; // Unix time the server was announced or linked
  // Lag meter: a ping is awaited; the server was pinged at least once; the last four answer times
  // (newest first), the answers of the current run and the sum of their times, all in ms.
  bool PingPending = false;
  bool LagMeterPinged = false;
  uint32_t LagHistory[4] = {0, 0, 0, 0};
  int32_t PongCount = 0;
  uint32_t PongTotal = 0;

  virtual ~TServer() = default;
};

// Every TServer; owns the records. Nil until the start-up creates it.
extern TMyList *db_servers;
// An outgoing link is being opened or a link's state exchange runs.
extern bool LinkPending;
// Link commands dispatched from the link being served in this pass.
extern int32_t ServerCmdCount;

// The record named Name (lower-cased, compared exactly) or, with AllowHandle, whose Alias is Name, or
// "#" and a decimal handle (a "#" followed by no number finds nothing); the first in list order.
TServer *FindServer(std::string_view Name, bool AllowHandle);
TServer *FindServerByHandle(int32_t Handle);
// The record's Alias, or its Name when the alias is empty; [Server] Alias for nil (this server).
std::string ServerAlias(const TServer *Server);
// Frees every record of db_servers and empties the list.
void FreeServers();
// The direct link through which Server is reached (the record itself when it has no parent); nil for nil.
TServer *FindRootServer(TServer *Server);
// 1 plus CountSubtree of every record whose parent is Server: the server and everything behind it.
int32_t CountSubtree(const TServer *Server);
// The link toward Server is not connected, is in its first minute after its state exchange began, or
// could not take more data at its last flush. False for nil.
bool IsLinkLagging(TServer *Server);
// Recomputes the network totals from this server's figures and the logged-in servers'.
void CountStats();
// Queues one link message to Server, direct or behind a link; nothing for an idle record. Until the
// link I/O exists no record ever connects, so nothing is queued.
void SendServerCommand(TServer *Server, int32_t MsgType, const std::string &Text, bool Log);
// Milliseconds the oldest frame queued for the link toward Server has waited; 0 while nothing waits
// (until the link I/O exists nothing is ever queued).
uint32_t QueueAge(const TServer *Server);
// The time since this server started: "<m> min.", with "<h> hours, " and "<d> days, " in front once
// they are not 0.
std::string FormatUptime();
// The text holds "\rtf" in any letter case: such texts are dropped from chat.
bool IsRtfText(std::string_view Text);
