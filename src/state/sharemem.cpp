/*
 * Carves small pieces off the front of the newest region by advancing Cursor, unless a freed piece
 * of the same rounded size can be reused. A free piece carries its list link in its own first
 * bytes, so the lists need no memory of their own. Cache-line pieces come from the same regions
 * but return to a separate list. The state is global and unlocked, and under AddressSanitizer
 * pooled memory stays poisoned until handed out.
 */
#include "state/sharemem.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define SHAREMEM_POISON(P, N) ASAN_POISON_MEMORY_REGION(P, N)
#define SHAREMEM_UNPOISON(P, N) ASAN_UNPOISON_MEMORY_REGION(P, N)
#else
#define SHAREMEM_POISON(P, N) ((void)(P), (void)(N))
#define SHAREMEM_UNPOISON(P, N) ((void)(P), (void)(N))
#endif

namespace {

constexpr size_t Granule = 8;
constexpr size_t RegionBytes = size_t{2} << 20;
// List N holds pieces of N * 8 bytes, so 512 bytes need index 64; index 0 stays empty because no
// piece is smaller than 8.
constexpr size_t Classes = MaxPooledPiece / Granule + 1;
constexpr size_t LineBytes = 64;

struct TFreePiece {
  TFreePiece *Next;
};

TFreePiece *FreeLists[Classes];
TFreePiece *FreeLines = nullptr;
char *Cursor = nullptr; // the unused rest of the newest region
char *Limit = nullptr;
size_t InUse = 0;

// 20 becomes 24, and zero becomes 8 so that the piece can hold a link once freed.
size_t Rounded(size_t Bytes) { return Bytes < Granule ? Granule : (Bytes + Granule - 1) & ~(Granule - 1); }

void PushFree(void *Piece, size_t Bytes) {
  SHAREMEM_UNPOISON(Piece, sizeof(TFreePiece));
  auto *F = static_cast<TFreePiece *>(Piece);
  F->Next = FreeLists[Bytes / Granule];
  FreeLists[Bytes / Granule] = F;
  SHAREMEM_POISON(Piece, Bytes);
}

// A new region aligned to its size, so that the system can map it with one large page.
void NewRegion() {
  // Twice the size is sure to contain one aligned region: a map at 3 MiB keeps 4 to 6 MiB and
  // gives back 1 MiB on either side.
  void *Map = mmap(nullptr, 2 * RegionBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (Map == MAP_FAILED)
    throw std::bad_alloc();
  char *Start = static_cast<char *>(Map);
  char *Aligned =
      reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(Start) + RegionBytes - 1) & ~(RegionBytes - 1));
  if (Aligned > Start)
    munmap(Start, static_cast<size_t>(Aligned - Start));
  if (char *End = Aligned + RegionBytes; End < Start + 2 * RegionBytes)
    munmap(End, static_cast<size_t>(Start + 2 * RegionBytes - End));
  madvise(Aligned, RegionBytes, MADV_HUGEPAGE);
  // The rest of the old region still serves pieces of its size.
  if (Limit > Cursor)
    PushFree(Cursor, static_cast<size_t>(Limit - Cursor));
  Cursor = Aligned;
  Limit = Aligned + RegionBytes;
  SHAREMEM_POISON(Cursor, RegionBytes);
}

} // namespace

void *AllocShareMemory(size_t Bytes) {
  if (Bytes > MaxPooledPiece)
    return ::operator new(Bytes);
  Bytes = Rounded(Bytes);
  InUse += Bytes;
  void *Piece;
  if (TFreePiece *F = FreeLists[Bytes / Granule]) {
    SHAREMEM_UNPOISON(F, Bytes);
    FreeLists[Bytes / Granule] = F->Next;
    Piece = F;
  } else {
    // Both pointers start null, so the first request finds no bytes left and maps a region.
    if (static_cast<size_t>(Limit - Cursor) < Bytes)
      NewRegion();
    Piece = Cursor;
    Cursor += Bytes;
    SHAREMEM_UNPOISON(Piece, Bytes);
  }
  return Piece;
}

void FreeShareMemory(void *Piece, size_t Bytes) {
  if (!Piece)
    return;
  // Bytes alone tells heap pieces from pooled ones and picks the list, so it must be the size
  // asked for.
  if (Bytes > MaxPooledPiece) {
    ::operator delete(Piece);
    return;
  }
  InUse -= Rounded(Bytes);
  PushFree(Piece, Rounded(Bytes));
}

void *AllocShareLine() {
  InUse += LineBytes;
  if (TFreePiece *F = FreeLines) {
    SHAREMEM_UNPOISON(F, LineBytes);
    FreeLines = F->Next;
    return F;
  }
  // The bytes up to the next line boundary serve pieces of their size.
  const uintptr_t At = reinterpret_cast<uintptr_t>(Cursor);
  // With Cursor 40 bytes past a boundary Gap is 24, which goes to list 3.
  const size_t Gap = ((At + LineBytes - 1) & ~(LineBytes - 1)) - At;
  if (!Cursor || static_cast<size_t>(Limit - Cursor) < Gap + LineBytes) {
    NewRegion(); // regions start on a large page boundary
  } else if (Gap > 0) {
    PushFree(Cursor, Gap);
    Cursor += Gap;
  }
  char *Aligned = Cursor;
  Cursor += LineBytes;
  SHAREMEM_UNPOISON(Aligned, LineBytes);
  return Aligned;
}

void FreeShareLine(void *Piece) {
  if (!Piece)
    return;
  InUse -= LineBytes;
  SHAREMEM_UNPOISON(Piece, sizeof(TFreePiece));
  auto *F = static_cast<TFreePiece *>(Piece);
  // Kept apart from FreeLists, whose 64-byte pieces need not start on a line boundary.
  F->Next = FreeLines;
  FreeLines = F;
  SHAREMEM_POISON(Piece, LineBytes);
}

size_t ShareMemoryInUse() { return InUse; }
