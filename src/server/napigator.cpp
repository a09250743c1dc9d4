/*
 * Binds one block of settings and text ids to one directory client, then offers that client as
 * three plain functions that pass each call straight on. The functions share the single client, so
 * whatever it keeps between calls carries over from one to the next.
 */
#include "server/napigator.h"

#include "config/settings.h"
#include "config/textids.h"
#include "server/directory.h"

namespace {
// The values are matched by position, the inner list of text ids included, so their order must
// follow TDirectorySettings.
const TDirectorySettings NapigatorSettings{"CheckNapigator",
                                           Napigator_Host,
                                           Napigator_Port,
                                           Napigator_User,
                                           Napigator_Password,
                                           Napigator_Enabled,
                                           Napigator_ReportPort,
                                           Napigator_ReportIP,
                                           Napigator_AutoDisconnect,
                                           Napigator_Delay,
                                           &Napigator_FakeIP,
                                           Log_Napigator,
                                           false,
                                           {NAPIGATOR_ERROR, NAPIGATOR_REPLY, NAPIGATOR_SEND,
                                            NAPIGATOR_RESOLVED, NAPIGATOR_DISCONNECT, NAPIGATOR_NORESOLVE,
                                            NAPIGATOR_CONNECTED, NAPIGATOR_CONNECTING, NAPIGATOR_NOCONNECT,
                                            NAPIGATOR_NOWELCOME, NAPIGATOR_AUTODISCONNECT}};
} // namespace

// Stands after NapigatorSettings because objects of one source file are initialized in the order
// written.
TDirectoryClient Napigator(NapigatorSettings);

void InitNapigator() { Napigator.Init(); }
void CheckNapigator() { Napigator.Check(); }
void NapigatorDisconnect() { Napigator.Disconnect(); }
