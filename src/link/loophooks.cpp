#include "loop/hooks.h"

#include "link/linkio.h"
#include "link/linkping.h"
#include "outgoing/directory.h"
#include "outgoing/dyndns.h"
#include "protocol/handler.h"
#include "protocol/session.h"

namespace {

bool ProcessClientFrame(TLocalUser *Conn, uint16_t Id, std::string_view Data, bool Defer) {
  cmd.id = Id;
  cmd.cmd.assign(Data);
  SenderFlushDeferred = Defer;
  struct TRestore {
    ~TRestore() { SenderFlushDeferred = false; }
  } Restore;
  return ProcessCommand(Conn, qClient);
}

} // namespace

constinit const TLoopHooks LoopHooks{
    .ProcessClientFrame = ProcessClientFrame,
    .ProcessRemoteAdminCommand = ProcessRemoteAdminCommand,
    .DisconnectUser = DisconnectUser,
    .ServeLinks = ServeLinks,
    .FlushLinks = FlushLinks,
    .LinkWaitMs = LinkWaitMs,
    .LinkReadsWaiting = LinkReadsWaiting,
    .LagMeterWaitMs = LagMeterWaitMs,
    .CheckNapigator = CheckNapigator,
    .CheckDagsta = CheckDagsta,
    .NudgeDyndns = NudgeDyndns,
    .ServicesQuiet = [] { return Napigator.Quiet() && Dagsta.Quiet(); },
};
