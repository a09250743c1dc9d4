#pragma once
// What the server thread calls in the floors above it on its hot path: the protocol's dispatch and
// disconnect, the serving of the links and the outgoing services' checks. The table is defined and
// filled where those live (link/loophooks.cpp) by constant initialisation, so it is complete before
// any code runs and in every program that calls through it; a call costs one indirect jump.

#include <cstdint>
#include <string>
#include <string_view>

class TLocalUser;

struct TLoopHooks {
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
};

extern const TLoopHooks LoopHooks;
