#pragma once
// Memory for share records and keyword blocks, the bulk of what a sharing server holds. Pieces are cut
// from 2 MiB regions the system may back with large pages: a share costs no allocation header, and a
// burst of shares touches a few large pages rather than thousands of small ones. A freed piece waits
// in a list of its size for the next piece of that size; the regions are never given back. Pieces of
// more than MaxPooledPiece bytes come from the ordinary heap. Server thread only.

#include <cstddef>

constexpr size_t MaxPooledPiece = 512;

// Bytes of memory aligned for pointers; throws std::bad_alloc when the system has none.
void *AllocShareMemory(size_t Bytes);
// Gives back a piece of AllocShareMemory with the same Bytes. Nil is ignored.
void FreeShareMemory(void *Piece, size_t Bytes);
// 64 bytes aligned to a cache line, for records a look-up should find in one read; freed pieces wait
// for the next such request only.
void *AllocShareLine();
void FreeShareLine(void *Piece);
// Bytes of the pieces handed out from the regions and not given back (the larger pieces are the heap's).
size_t ShareMemoryInUse();
