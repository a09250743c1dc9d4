/*
 * Defines the shared hook table, whose entries start out telling nobody.
 */
#include "state/notify.h"

TStateNotify StateNotify = NotInstalledStateNotify;
