/*
 * Checks the keyword index in two passes and returns text naming the first mismatch, or an empty
 * string. The first pass walks every table cell, its slots and each keyword's two block lists, and
 * records the keywords it reached and, for each keyword and share, the block and fingerprint
 * found. The second walks the pairs held by the listed shares and looks each one up in those
 * records, so it has to come after the first. Closing comparisons of totals catch what neither
 * pass sees alone. The index is only read.
 */
#include "state/keywords_check.h"

#include "state/keywords.h"
#include "state/share.h"

#include <bit>
#include <map>
#include <set>
#include <utility>

namespace {

// Where a keyword stores a share: the block and the slot's fingerprint.
struct TStoredSlot {
  const TKeywordBlock *Block;
  TKeywordPrint Print;
};
using TStoredMap = std::map<std::pair<const TKeyword *, const TShare *>, TStoredSlot>;

// The category is part of the name because one word can be a separate keyword in several
// categories.
std::string Name(const TKeyword *K) {
  return std::string(K->text.Text()) + "/" + std::to_string(K->category);
}

// Checks one list of blocks; adds its shares to Stored.
std::string CheckBlocks(const TKeyword *K, const TKeywordBlock *Head, bool Full, int &Shares, int &Blocks,
                        TStoredMap &Stored) {
  const TKeywordBlock *Prev = nullptr;
  for (const TKeywordBlock *B = Head; B; Prev = B, B = B->next) {
    // Prev starts as null, so this also requires the head of a list to have no predecessor.
    if (B->prev != Prev)
      return Name(K) + ": broken block chain";
    if (B->id == 0 || B->id >= BlockIds.size() || BlockIds[B->id] != B)
      return Name(K) + ": block id does not lead back";
    if (B->capacity != 3 && B->capacity != 7 && B->capacity != 15 && B->capacity != KeywordBlockSlots)
      return Name(K) + ": block of " + std::to_string(B->capacity) + " slots";
    int Occupied = 0;
    // A block may have storage for fewer than KeywordBlockSlots shares, so only slots below its
    // capacity are read.
    for (int I = 0; I < B->capacity; I++) {
      const bool Used = (B->used >> I) & 1u;
      if (Used != (B->items()[I] != 0))
        return Name(K) + ": used bits differ from the slots";
      if (!Used)
        continue;
      if (!B->share(I))
        return Name(K) + ": a slot with a fingerprint but no share";
      Occupied++;
      // Stored is shared by both of a keyword's lists, so a share held once in each is caught too.
      // The same share under another keyword is a different key.
      if (!Stored.emplace(std::make_pair(K, B->share(I)), TStoredSlot{B, SlotPrint(B->items()[I])}).second)
        return Name(K) + ": a share stored twice";
    }
    if ((B->used >> B->capacity) != 0)
      return Name(K) + ": used bit beyond the block's storage";
    if (Occupied != B->count)
      return Name(K) + ": block count differs from its slots";
    // Fullness is measured against KeywordBlockSlots, not capacity: a 7-slot block holding 7
    // shares still belongs in the incomplete list.
    if (Full && B->count != KeywordBlockSlots)
      return Name(K) + ": a block in the full list is not full";
    if (!Full && (B->count < 1 || B->count >= KeywordBlockSlots))
      return Name(K) + ": an incomplete block with " + std::to_string(B->count) + " shares";
    Shares += B->count;
    Blocks++;
  }
  return "";
}

} // namespace

int CountKeywords() {
  int N = 0;
  for (int C = 0; C < ShareCategories; C++)
    for (int Ch = 0; Ch < KeywordChars; Ch++)
      for (int L = MinKeywordLength; L <= MaxKeywordLength; L++)
        N += KeywordCell(C, Ch, L)->Count;
  return N;
}

// Lists must cover every list with indexed shares; a share left out is reported as stored without
// a pair.
std::string CheckKeywordIndex(const std::vector<const TShareList *> &Lists) {
  if (!KeywordTable)
    return "no table";
  std::set<const TKeyword *> Live;
  TStoredMap Stored;
  for (int C = 0; C < ShareCategories; C++)
    for (int Ch = 0; Ch < KeywordChars; Ch++)
      for (int L = MinKeywordLength; L <= MaxKeywordLength; L++) {
        const TKeywordList *Cell = KeywordCell(C, Ch, L);
        int InCell = 0;
        std::set<std::string> Texts;
        for (uint32_t Sl = 0; Cell->Slots && Sl <= Cell->Mask; Sl++) {
          if (!Cell->Slots[Sl])
            continue;
          const TKeyword *K = CellSlotKeyword(Cell->Slots[Sl]);
          InCell++;
          if (K->category != C || KeywordCharIndex(K->text.Text()) != Ch || K->text.Len != L)
            return Name(K) + ": keyword in the wrong cell";
          const uint64_t Hash = TokenHash(K->text);
          if ((Cell->Slots[Sl] & ~CellAddressMask) != CellSlotTag(Hash))
            return Name(K) + ": slot tag differs from the keyword's hash";
          // Collisions go to the next slot, wrapping at the end, and a probe that stops at a free
          // slot would miss a keyword beyond it. With Mask 7, home 6 and slot 1, slots 6, 7 and 0
          // must be taken.
          for (uint32_t At = CellHome(Cell, Hash); At != Sl; At = (At + 1) & Cell->Mask)
            if (!Cell->Slots[At])
              return Name(K) + ": a free slot between the keyword's home and its slot";
          if (!Texts.insert(std::string(K->text.Text())).second)
            return Name(K) + ": keyword twice in its cell";
          // A count of 0 with a positive total is accepted: the stored shares may be gone while
          // shares over the cap remain.
          if (K->count == 0 && K->total == 0)
            return Name(K) + ": keyword without shares";
          if (K->id == 0 || K->id >= KeywordIds.size() || KeywordIds[K->id] != K)
            return Name(K) + ": keyword id does not lead back";
          int Shares = 0, FullBlocks = 0, Incomplete = 0, IncompleteShares = 0;
          if (auto E = CheckBlocks(K, K->full, true, Shares, FullBlocks, Stored); !E.empty())
            return E;
          if (auto E = CheckBlocks(K, K->incomplete, false, IncompleteShares, Incomplete, Stored); !E.empty())
            return E;
          Shares += IncompleteShares;
          if (Shares != K->count)
            return Name(K) + ": count differs from the blocks";
          // Every incomplete block counts as 29 slots whatever its present capacity. Two blocks
          // with 15 and 11 shares give 58 - 26 = 32.
          if (K->available != KeywordBlockSlots * Incomplete - IncompleteShares)
            return Name(K) + ": available differs from the blocks";
          // Free slots are still filled once the cap is reached; the margin is the most that one
          // incomplete block can have free.
          if (K->count > MaxKeywordShares + KeywordBlockSlots - 1)
            return Name(K) + ": more shares than the cap";
          Live.insert(K);
        }
        if (InCell != Cell->Count)
          return "cell count differs from its keywords";
        if ((Cell->Count == 0) != (Cell->Slots == nullptr))
          return "slots of an empty cell";
        // Three quarters in whole numbers: of 8 slots, 6 may be taken (24 against 24) but not 7
        // (28 against 24).
        if (Cell->Slots && static_cast<uint32_t>(Cell->Count) * 4 > (Cell->Mask + 1) * 3)
          return "cell slots more than three in four taken";
      }

  // From the shares' side.
  std::map<const TKeyword *, int> OverCap;
  size_t Paired = 0;
  for (const TShareList *List : Lists)
    for (int32_t I = 0; I < List->Count; I++) {
      const TShare *S = List->Get(I);
      const uint32_t N = ShareKeywordCount(S->Info);
      if (N == 0 || N > static_cast<uint32_t>(MaxShareKeywords))
        return "a listed share with " + std::to_string(N) + " keywords";
      // Has to precede the loops below, which read N pairs from the share.
      if (N > S->KeywordSlots)
        return "more keywords than room for pairs";
      std::set<const TKeyword *> Own;
      // Gathered over all the share's keywords before any slot is compared, since each of its
      // slots must carry the bits of every keyword, not just the one it is stored under.
      TKeywordPrint Print = 0;
      for (uint32_t P = 0; P < N; P++)
        Print |= KeywordPrintBits(S->Keywords()[P].Keyword);
      int Category = -1;
      for (uint32_t P = 0; P < N; P++) {
        const TKeywordPair &Pair = S->Keywords()[P];
        if (Pair.Keyword == 0 || Pair.Keyword >= KeywordIds.size())
          return "a pair names no keyword";
        const TKeyword *K = PairKeyword(Pair);
        // Looks up the pointer alone, so one that is not a live keyword is rejected before its
        // fields are read.
        if (!Live.count(K))
          return "a pair names a keyword that is not in the table";
        if (!Own.insert(K).second)
          return "a share paired twice with one keyword";
        if (Category >= 0 && K->category != Category)
          return "a share in two categories";
        Category = K->category;
        // Block 0 marks a share that the keyword counts in its total but holds in no block.
        if (Pair.Block == 0) {
          OverCap[K]++;
          if (Stored.count({K, S}))
            return "a share counted over the cap is stored too";
          continue;
        }
        auto It = Stored.find({K, S});
        if (It == Stored.end())
          return Name(K) + ": a pair's share is not stored";
        if (Pair.Block >= BlockIds.size() || It->second.Block != PairBlock(Pair))
          return Name(K) + ": a pair names the wrong block";
        // A missing bit would hide the share from searches for that keyword.
        if ((It->second.Print & Print) != Print)
          return Name(K) + ": a slot's fingerprint lacks one of the share's keywords";
        Paired++;
      }
    }
  // Each counted pair matched its own stored entry, so a lower count means some entry was never
  // named by a share.
  if (Paired != Stored.size())
    return "a stored share has no pair";
  // OverCap yields 0 for a keyword with no such shares. With 8004 stored and 96 over the cap,
  // total must be 8100.
  for (const TKeyword *K : Live)
    if (K->total != K->count + OverCap[K])
      return Name(K) + ": total differs from the shares";
  return "";
}
