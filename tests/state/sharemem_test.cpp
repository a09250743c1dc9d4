#include "state/sharemem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace {

struct TPiece {
  char *At;
  size_t Bytes;
  unsigned char Fill;
};

void FillPiece(TPiece &P) { std::memset(P.At, P.Fill, P.Bytes); }

bool Intact(const TPiece &P) {
  return std::all_of(P.At, P.At + P.Bytes, [&](char C) { return static_cast<unsigned char>(C) == P.Fill; });
}

// Random sizes across the pooled classes and beyond, freed and taken again in a random order over
// several regions: every live piece is aligned for pointers, keeps its bytes and overlaps no other.
TEST(ShareMemoryTest, LivePiecesStayApartAndKeepTheirBytes) {
  std::mt19937 Rng(7);
  std::vector<TPiece> Live;
  size_t Taken = 0;
  auto Take = [&] {
    size_t Bytes = 1 + Rng() % (MaxPooledPiece + 64);
    TPiece P{static_cast<char *>(AllocShareMemory(Bytes)), Bytes, static_cast<unsigned char>(Rng())};
    ASSERT_EQ(reinterpret_cast<uintptr_t>(P.At) % alignof(void *), 0u);
    FillPiece(P);
    Live.push_back(P);
    Taken += Bytes;
  };
  // More than two regions' worth in all, with frees mixed in so that freed pieces are taken again.
  while (Taken < (size_t{5} << 20)) {
    for (int I = 0; I < 64; I++)
      Take();
    std::shuffle(Live.begin(), Live.end(), Rng);
    for (int I = 0; I < 24; I++) {
      ASSERT_TRUE(Intact(Live.back()));
      FreeShareMemory(Live.back().At, Live.back().Bytes);
      Live.pop_back();
    }
  }
  std::vector<std::pair<char *, char *>> Spans;
  for (const TPiece &P : Live) {
    EXPECT_TRUE(Intact(P));
    Spans.emplace_back(P.At, P.At + P.Bytes);
  }
  std::sort(Spans.begin(), Spans.end());
  for (size_t I = 1; I < Spans.size(); I++)
    ASSERT_LE(Spans[I - 1].second, Spans[I].first);
  for (const TPiece &P : Live)
    FreeShareMemory(P.At, P.Bytes);
  FreeShareMemory(nullptr, 40);
}

// A freed piece serves the next request of its size class first.
TEST(ShareMemoryTest, FreedPieceIsTakenAgainBySameSize) {
  void *A = AllocShareMemory(100);
  FreeShareMemory(A, 100);
  void *B = AllocShareMemory(97); // the same 8-byte class
  EXPECT_EQ(A, B);
  FreeShareMemory(B, 97);
}

} // namespace
