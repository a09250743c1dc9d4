/*
 * Provides an empty TimeSync, so calling it changes nothing.
 */
#include "server/timesync.h"

void TimeSync() {}
