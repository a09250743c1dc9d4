/*
 * Defines the one mutex that the includers of statelock.h share.
 */
#include "state/statelock.h"

std::mutex StateLock;
