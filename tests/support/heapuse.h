#pragma once
// The heap of the test process, for tests that bound what the server holds.

#include <cstdint>

// The bytes the process holds in heap blocks now.
int64_t HeapInUse();
