/*
 * Builds the Dagsta client on its settings globals and forwards the start-up, per-pass and drop
 * calls to it.
 */
#include "outgoing/dagsta.h"

#include "config/settings.h"
#include "outgoing/directory.h"

namespace {
// The text numbers stand in the order of TText, because Say picks them by that index.
const TDirectorySettings DagstaSettings{
    "CheckDagsta",   Dagsta_Host,       Dagsta_Port,           Dagsta_User,  Dagsta_Password,
    Dagsta_Enabled,  Dagsta_ReportPort, Dagsta_ReportIP,       Dagsta_AutoDisconnect,
    Dagsta_Delay,    nullptr,           Log_Dagsta,            true,
    {732, 733, 734, 739, 735, 738, 731, 736, 737, 740, 741}};
} // namespace

TDirectoryClient Dagsta(DagstaSettings);

void InitDagsta() { Dagsta.Init(); }
void CheckDagsta() { Dagsta.Check(); }
void DagstaDisconnect() { Dagsta.Disconnect(); }
