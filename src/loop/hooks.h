#pragma once
// What the server thread calls in the floors above it, in one table per concern: the work of its start,
// its pass and its stop (PassHooks), the protocol's handling of client frames (ClientHooks), the
// serving of the links and the answers drawn from them (LinkHooks) and the window's commands
// (WindowHooks). The periodic tasks are timers of their own (loop/timers.h). The tables belong to the
// loop; the floor that sees them all fills them at start-up (InstallHooks, link/loophooks.h), before
// the server thread starts, each with one value that gives every entry: one left out does not compile
// (base/required.h). Until then every entry only says it was not installed (the NotInstalled tables
// below, base/hookdefault.h). A call costs one indirect jump.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/hookdefault.h"
#include "base/required.h"

class TLocalUser;
struct TNapDoubleCmd;

struct TPassHooks {
  // link/serverthread.h: the start of the services once the listening sockets are open, the message
  // to the links when the server stops, and the ordered shutdown after the loop.
  THook<void()> StartServices;
  THook<void()> TellLinksOfStop;
  THook<void()> ShutDown;
  // outgoing/directory.h, outgoing/dyndns.h: the outgoing services' look in every pass;
  // ServicesQuiet: neither directory service has work.
  THook<void()> CheckNapigator;
  THook<void()> CheckDagsta;
  THook<void()> NudgeDyndns;
  THook<bool()> ServicesQuiet;
};

struct TClientHooks {
  // protocol/handler.h, protocol/session.h. ProcessClientFrame runs message Id with the data Data as a
  // command of the client Conn, its answer left queued while Defer; false as ProcessCommand's.
  THook<bool(TLocalUser *Conn, uint16_t Id, std::string_view Data, bool Defer)> ProcessClientFrame;
  THook<bool(TLocalUser *Conn, const std::string &Command)> ProcessRemoteAdminCommand;
  THook<void(TLocalUser *Conn, const std::string &Reason, const std::string &Text, const std::string &Sender,
             bool Immediate, bool Notify)>
      DisconnectUser;
};

struct TLinkHooks {
  // link/linkio.h, link/linkping.h: the serving of the links, the lag meter's step of every pass, and
  // what they wait for on the clock (ms; -1 for nothing).
  THook<void()> ServeLinks;
  THook<void()> FlushLinks;
  THook<int64_t()> LinkWaitMs;
  THook<bool()> LinkReadsWaiting;
  THook<void()> LagMeter;
  THook<int64_t()> LagMeterWaitMs;
  // transport/reports.h: the answers of the new report port and of the redirector port.
  THook<std::string()> NewReportText;
  THook<std::string()> RedirectorAnswer;
  // transport/servers.h: a pong (752) that answers a network ping turns into the channel line of its
  // round trip (MsgType and Data changed); any other is left as it is.
  THook<void(int32_t &MsgType, std::string &Data)> PingAllReply;
};

struct TWindowHooks {
  // link/guicommands.h: one cmd_list item.
  THook<void(const TNapDoubleCmd &Cmd)> ExecuteGUICommand;
};

// The tables before InstallHooks: no link waits, the services are quiet, a frame is not handled.
inline constexpr TPassHooks NotInstalledPassHooks{
    .StartServices = NotInstalled<"StartServices">,
    .TellLinksOfStop = NotInstalled<"TellLinksOfStop">,
    .ShutDown = NotInstalled<"ShutDown">,
    .CheckNapigator = NotInstalled<"CheckNapigator">,
    .CheckDagsta = NotInstalled<"CheckDagsta">,
    .NudgeDyndns = NotInstalled<"NudgeDyndns">,
    .ServicesQuiet = NotInstalledGives<"ServicesQuiet", true>,
};
inline constexpr TClientHooks NotInstalledClientHooks{
    .ProcessClientFrame = NotInstalled<"ProcessClientFrame">,
    .ProcessRemoteAdminCommand = NotInstalled<"ProcessRemoteAdminCommand">,
    .DisconnectUser = NotInstalled<"DisconnectUser">,
};
inline constexpr TLinkHooks NotInstalledLinkHooks{
    .ServeLinks = NotInstalled<"ServeLinks">,
    .FlushLinks = NotInstalled<"FlushLinks">,
    .LinkWaitMs = NotInstalledGives<"LinkWaitMs", int64_t{-1}>,
    .LinkReadsWaiting = NotInstalled<"LinkReadsWaiting">,
    .LagMeter = NotInstalled<"LagMeter">,
    .LagMeterWaitMs = NotInstalledGives<"LagMeterWaitMs", int64_t{-1}>,
    .NewReportText = NotInstalled<"NewReportText">,
    .RedirectorAnswer = NotInstalled<"RedirectorAnswer">,
    .PingAllReply = NotInstalled<"PingAllReply">,
};
inline constexpr TWindowHooks NotInstalledWindowHooks{
    .ExecuteGUICommand = NotInstalled<"ExecuteGUICommand">,
};

// Defined in loop/thread.cpp, each from its NotInstalled table.
extern TPassHooks PassHooks;
extern TClientHooks ClientHooks;
extern TLinkHooks LinkHooks;
extern TWindowHooks WindowHooks;
