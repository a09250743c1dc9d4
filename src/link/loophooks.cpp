/*
 * Joins the lower layers to the code they call back into, by filling their global hook tables and
 * registering the timers, state notices and message handlers. The one function with work of its
 * own, ProcessClientFrame, puts a client's frame into the shared cmd and dispatches it.
 */
#include "link/loophooks.h"

#include "link/guicommands.h"
#include "link/linkio.h"
#include "link/linkping.h"
#include "link/serverthread.h"
#include "link/tasks.h"
#include "loop/hooks.h"
#include "outgoing/directory.h"
#include "outgoing/dyndns.h"
#include "protocol/handler.h"
#include "protocol/session.h"
#include "protocol/statenotify.h"
#include "transport/reports.h"
#include "transport/servers.h"

namespace {

bool ProcessClientFrame(TLocalUser *Conn, uint16_t Id, std::string_view Data, bool Defer) {
  cmd.id = Id;
  cmd.cmd.assign(Data);
  SenderFlushDeferred = Defer;
  // The destructor clears the flag on every way out, an exception included, so the deferral of one
  // frame does not reach the next command.
  struct TRestore {
    ~TRestore() { SenderFlushDeferred = false; }
  } Restore;
  return ProcessCommand(Conn, qClient);
}

} // namespace

void InstallHooks() {
  // Designated initialisers must keep the order in which the struct declares its members; a hook
  // left out gets its default value.
  PassHooks = TPassHooks{
      .StartServices = StartServices,
      .TellLinksOfStop = TellLinksOfStop,
      .ShutDown = ShutDown,
      .CheckNapigator = CheckNapigator,
      .CheckDagsta = CheckDagsta,
      .NudgeDyndns = NudgeDyndns,
      .ServicesQuiet = [] { return Napigator.Quiet() && Dagsta.Quiet(); },
  };
  ClientHooks = TClientHooks{
      .ProcessClientFrame = ProcessClientFrame,
      .ProcessRemoteAdminCommand = ProcessRemoteAdminCommand,
      .DisconnectUser = DisconnectUser,
  };
  LinkHooks = TLinkHooks{
      .ServeLinks = ServeLinks,
      .FlushLinks = FlushLinks,
      .LinkWaitMs = LinkWaitMs,
      .LinkReadsWaiting = LinkReadsWaiting,
      .LagMeter = RunLagMeter,
      .LagMeterWaitMs = LagMeterWaitMs,
      .NewReportText = NewReportText,
      .RedirectorAnswer = RedirectorAnswer,
      .PingAllReply = PingAllReply,
  };
  WindowHooks = TWindowHooks{.ExecuteGUICommand = ExecuteGUICommand};
  RegisterPeriodicTasks();
  RegisterStateNotify();
  InstallHandlerTable();
}
