/*
 * Binds the Dagsta settings and message ids to a directory client and exposes its start, periodic
 * check and disconnect as plain functions.
 */
#include "server/dagsta.h"

#include "config/settings.h"
#include "config/textids.h"
#include "server/directory.h"

namespace {
const TDirectorySettings DagstaSettings{
    "CheckDagsta",
    Dagsta_Host,
    Dagsta_Port,
    Dagsta_User,
    Dagsta_Password,
    Dagsta_Enabled,
    Dagsta_ReportPort,
    Dagsta_ReportIP,
    Dagsta_AutoDisconnect,
    Dagsta_Delay,
    nullptr,
    Log_Dagsta,
    true,
    {DAGSTA_ERROR, DAGSTA_REPLY, DAGSTA_SEND, DAGSTA_RESOLVED, DAGSTA_DISCONNECT, DAGSTA_NORESOLVE,
     DAGSTA_CONNECTED, DAGSTA_CONNECTING, DAGSTA_NOCONNECT, DAGSTA_NOWELCOME, DAGSTA_AUTODISCONNECT}};
} // namespace

// Must stay below DagstaSettings: objects in one source file are initialised in order of
// definition.
TDirectoryClient Dagsta(DagstaSettings);

void InitDagsta() { Dagsta.Init(); }
void CheckDagsta() { Dagsta.Check(); }
void DagstaDisconnect() { Dagsta.Disconnect(); }
