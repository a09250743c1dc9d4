/*
 * Ties one TDirectoryClient to this directory's settings and passes three plain functions on to
 * it.
 */
#include "outgoing/napigator.h"

#include "config/settings.h"
#include "outgoing/directory.h"

namespace {
// Must stay above Napigator, whose constructor takes it: globals of one source file are
// initialised in the order of their definitions.
const TDirectorySettings NapigatorSettings{
    "CheckNapigator", Napigator_Host,     Napigator_Port,           Napigator_User,  Napigator_Password,
    Napigator_Enabled, Napigator_ReportPort, Napigator_ReportIP,    Napigator_AutoDisconnect,
    Napigator_Delay,  &Napigator_FakeIP,  Log_Napigator,            false,
    {25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 594}};
} // namespace

TDirectoryClient Napigator(NapigatorSettings);

void InitNapigator() { Napigator.Init(); }
void CheckNapigator() { Napigator.Check(); }
void NapigatorDisconnect() { Napigator.Disconnect(); }
