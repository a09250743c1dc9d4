#include "support/heapuse.h"

#if defined(__SANITIZE_ADDRESS__)
#include <cstddef>
// The address sanitizer's own count of the heap in use (its allocator replaces the C library's).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

int64_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  return static_cast<int64_t>(mallinfo2().uordblks);
#endif
}
