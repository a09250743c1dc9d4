#pragma once
// What the server thread calls in the floors above it: the steps of its pass and of its start and stop
// that work there (as an event loop holds its timers), the window's commands, and the hooks of its hot
// path: the protocol's dispatch and disconnect, the serving of the links, the outgoing services' checks
// and the answers the service ports give from the list of linked servers. The table belongs to the
// loop; the floor that sees them all fills it at start-up (InstallHooks, link/loophooks.h), before the
// server thread starts. A call costs one indirect jump.

#include <cstdint>
#include <string>
#include <string_view>

class TLocalUser;
class TMainThread;
struct TNapDoubleCmd;

struct TLoopHooks {
  // link/tasks.h: the periodic tasks of the pass; the thread holds their stamps.
  void (*Every30s)(TMainThread &Thread);
  void (*Announcements)();
  void (*Every60s)(TMainThread &Thread);
  void (*BroadcastStats)(TMainThread &Thread);
  // link/serverthread.h: the start of the services once the listening sockets are open, the message
  // to the links when the server stops, and the ordered shutdown after the loop.
  void (*StartServices)();
  void (*TellLinksOfStop)();
  void (*ShutDown)();
  // link/guicommands.h: one cmd_list item.
  void (*ExecuteGUICommand)(const TNapDoubleCmd &Cmd);
  // protocol/handler.h, protocol/session.h. ProcessClientFrame runs message Id with the data Data as a
  // command of the client Conn, its answer left queued while Defer; false as ProcessCommand's.
  bool (*ProcessClientFrame)(TLocalUser *Conn, uint16_t Id, std::string_view Data, bool Defer);
  bool (*ProcessRemoteAdminCommand)(TLocalUser *Conn, const std::string &Command);
  void (*DisconnectUser)(TLocalUser *Conn, const std::string &Reason, const std::string &Text,
                         const std::string &Sender, bool Immediate, bool Notify);
  // link/linkio.h, link/linkping.h
  void (*ServeLinks)();
  void (*FlushLinks)();
  int64_t (*LinkWaitMs)();
  bool (*LinkReadsWaiting)();
  int64_t (*LagMeterWaitMs)();
  // outgoing/directory.h, outgoing/dyndns.h; ServicesQuiet: neither directory service has work.
  void (*CheckNapigator)();
  void (*CheckDagsta)();
  void (*NudgeDyndns)();
  bool (*ServicesQuiet)();
  // transport/reports.h: the answers of the new report port and of the redirector port.
  std::string (*NewReportText)();
  std::string (*RedirectorAnswer)();
  // transport/servers.h: a pong (752) that answers a network ping turns into the channel line of its
  // round trip (MsgType and Data changed); any other is left as it is.
  void (*PingAllReply)(int32_t &MsgType, std::string &Data);
};

// Defined in loop/thread.cpp; empty until InstallHooks.
extern TLoopHooks LoopHooks;
