#pragma once
// What the server thread calls in the floors above it, in one table per concern: the work of its start,
// its pass and its stop (PassHooks), the protocol's handling of client frames (ClientHooks), the
// serving of the links and the answers drawn from them (LinkHooks) and the window's commands
// (WindowHooks). The periodic tasks are timers of their own (loop/timers.h). The tables belong to the
// loop; the floor that sees them all fills them at start-up (InstallHooks, link/loophooks.h), before
// the server thread starts. Until then every entry only says it was not installed (base/hookdefault.h).
// A call costs one indirect jump.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/hookdefault.h"

class TLocalUser;
struct TNapDoubleCmd;

struct TPassHooks {
  // link/serverthread.h: the start of the services once the listening sockets are open, the message
  // to the links when the server stops, and the ordered shutdown after the loop.
  void (*StartServices)() = NotInstalled<"StartServices">;
  void (*TellLinksOfStop)() = NotInstalled<"TellLinksOfStop">;
  void (*ShutDown)() = NotInstalled<"ShutDown">;
  // outgoing/directory.h, outgoing/dyndns.h: the outgoing services' look in every pass;
  // ServicesQuiet: neither directory service has work.
  void (*CheckNapigator)() = NotInstalled<"CheckNapigator">;
  void (*CheckDagsta)() = NotInstalled<"CheckDagsta">;
  void (*NudgeDyndns)() = NotInstalled<"NudgeDyndns">;
  bool (*ServicesQuiet)() = NotInstalledGives<"ServicesQuiet", true>;
};

struct TClientHooks {
  // protocol/handler.h, protocol/session.h. ProcessClientFrame runs message Id with the data Data as a
  // command of the client Conn, its answer left queued while Defer; false as ProcessCommand's.
  bool (*ProcessClientFrame)(TLocalUser *Conn, uint16_t Id, std::string_view Data, bool Defer) =
      NotInstalled<"ProcessClientFrame">;
  bool (*ProcessRemoteAdminCommand)(TLocalUser *Conn, const std::string &Command) =
      NotInstalled<"ProcessRemoteAdminCommand">;
  void (*DisconnectUser)(TLocalUser *Conn, const std::string &Reason, const std::string &Text,
                         const std::string &Sender, bool Immediate, bool Notify) = NotInstalled<"DisconnectUser">;
};

struct TLinkHooks {
  // link/linkio.h, link/linkping.h: the serving of the links, the lag meter's step of every pass, and
  // what they wait for on the clock (ms; -1 for nothing).
  void (*ServeLinks)() = NotInstalled<"ServeLinks">;
  void (*FlushLinks)() = NotInstalled<"FlushLinks">;
  int64_t (*LinkWaitMs)() = NotInstalledGives<"LinkWaitMs", int64_t{-1}>;
  bool (*LinkReadsWaiting)() = NotInstalled<"LinkReadsWaiting">;
  void (*LagMeter)() = NotInstalled<"LagMeter">;
  int64_t (*LagMeterWaitMs)() = NotInstalledGives<"LagMeterWaitMs", int64_t{-1}>;
  // transport/reports.h: the answers of the new report port and of the redirector port.
  std::string (*NewReportText)() = NotInstalled<"NewReportText">;
  std::string (*RedirectorAnswer)() = NotInstalled<"RedirectorAnswer">;
  // transport/servers.h: a pong (752) that answers a network ping turns into the channel line of its
  // round trip (MsgType and Data changed); any other is left as it is.
  void (*PingAllReply)(int32_t &MsgType, std::string &Data) = NotInstalled<"PingAllReply">;
};

struct TWindowHooks {
  // link/guicommands.h: one cmd_list item.
  void (*ExecuteGUICommand)(const TNapDoubleCmd &Cmd) = NotInstalled<"ExecuteGUICommand">;
};

// Defined in loop/thread.cpp.
extern TPassHooks PassHooks;
extern TClientHooks ClientHooks;
extern TLinkHooks LinkHooks;
extern TWindowHooks WindowHooks;
