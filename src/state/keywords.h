#pragma once
// The keyword index. Every file a local user shares is entered, when it is shared, under up to 12
// keywords cut from its path; searches look their words up here and never scan the users' lists.
// The table has one cell per keyword category (30), first character (39) and length (2 to 16); a cell
// finds its keywords by hash. Each keyword holds its shares in blocks of 29 slots, full blocks in one
// list and blocks with free slots in another, and stores at most 8000 shares (plus the free slots
// left at that point); beyond that a share is only counted. Shares point back at their keywords and
// blocks, so removing one touches only its own blocks. A slot keeps a 19-bit fingerprint of its
// share's keywords in the bits its share's address leaves free, so that a search rejects most
// candidates without reading the shares themselves. Server thread only.

#include "state/keywords2.h"
#include "state/share.h"

#include <bit>
#include <cstdint>
#include <string_view>
#include <vector>

class TConnRecord;

constexpr int32_t KeywordLengths = MaxKeywordLength - MinKeywordLength + 1;
constexpr int32_t KeywordBlockSlots = 29;
constexpr int32_t MaxKeywordShares = 8000;
constexpr uint32_t FullBlockMask = (1u << KeywordBlockSlots) - 1;

// A slot: the share's address (a record is aligned to 8 bytes and lies below 2^48; TShare records are
// made so) in bits 3 to 47, the fingerprint of the share's keywords in the other 19 bits: the 3 low ones
// and the 16 above the address. Each keyword of the share sets two of them (KeywordPrintBits), more may
// be set. A share of six keywords passes the test for a keyword it lacks about one time in five (with one
// bit a keyword out of 16 it would pass one time in three). 0 is a free slot.
using TKeywordSlot = uint64_t;
static_assert(sizeof(void *) == sizeof(TKeywordSlot));
// Fingerprint bits, in their places in a slot.
using TKeywordPrint = uint64_t;
constexpr uint64_t SlotAddressMask = ((uint64_t{1} << 48) - 1) & ~uint64_t{7};
constexpr TKeywordPrint SlotPrintMask = ~SlotAddressMask;
// A fingerprint that rejects nothing.
constexpr TKeywordPrint AnyKeywordPrint = SlotPrintMask;

// The two fingerprint bits of a keyword, different ones, chosen by hashing its id.
inline TKeywordPrint KeywordPrintBits(uint32_t KeywordId) {
  constexpr uint64_t Places = 19;
  const uint64_t H = KeywordId * 0x9E3779B97F4A7C15ull;
  const uint64_t First = ((H >> 32) * Places) >> 32;
  const uint64_t Second = (First + 1 + ((((H >> 8) & 0xFFFFFF) * (Places - 1)) >> 24)) % Places;
  // Places 0 to 2 are the low bits, 3 to 18 the bits 48 to 63.
  auto Bit = [](uint64_t Place) { return uint64_t{1} << (Place < 3 ? Place : Place + 45); };
  return Bit(First) | Bit(Second);
}
inline TKeywordSlot MakeKeywordSlot(TShare *Share, TKeywordPrint Print) {
  return reinterpret_cast<uintptr_t>(Share) | (Print & SlotPrintMask);
}
inline TShare *SlotShare(TKeywordSlot Slot) { return reinterpret_cast<TShare *>(Slot & SlotAddressMask); }
inline TKeywordPrint SlotPrint(TKeywordSlot Slot) { return Slot & SlotPrintMask; }

// A block of 29 slots. Its storage grows with the highest slot it has had to use (3, 7, 15, 29
// slots), so the one sparse block of a rare keyword stays small; slots beyond the storage are free.
struct TKeywordBlock {
  int32_t count;              // shares in the block
  uint32_t used;              // bit i set when slot i holds a share
  uint32_t id;                // the block's id, which the shares' pairs hold
  int32_t capacity;           // slots of storage
  TKeywordBlock *prev, *next; // neighbours in the keyword's full or incomplete list

  // Slot i (below capacity); 0: a free slot.
  TKeywordSlot *items() { return reinterpret_cast<TKeywordSlot *>(this + 1); }
  const TKeywordSlot *items() const { return reinterpret_cast<const TKeywordSlot *>(this + 1); }
  // The share of slot i (below capacity); nil for a free slot.
  TShare *share(int32_t I) const { return SlotShare(items()[I]); }
};

// A keyword is one cache line, aligned to it: a look-up that finds it reads the counters and list heads
// that entering a share then changes in the same read.
struct alignas(64) TKeyword {
  TToken text;                         // lower case, 2 to 16 bytes
  uint32_t id = 0;                     // the keyword's id, which the shares' pairs hold
  int32_t count = 0;                   // shares stored in the keyword's blocks
  int32_t total = 0;                   // shares that carry the keyword, the ones over the cap included
  int32_t available = 0;               // free slots of the incomplete blocks
  TKeywordBlock *full = nullptr;       // blocks of 29 shares
  TKeywordBlock *incomplete = nullptr; // blocks with free slots, never empty
  uint8_t category = 0;
};
static_assert(sizeof(TKeyword) == 64);

// Keywords and blocks by id (0 is none; ids of freed records are reused). Shares name them by id, which
// keeps a pair at 8 bytes and lets a block move when its storage grows.
extern std::vector<TKeyword *> KeywordIds;
extern std::vector<TKeywordBlock *> BlockIds;
inline TKeyword *PairKeyword(const TKeywordPair &P) { return KeywordIds[P.Keyword]; }
inline TKeywordBlock *PairBlock(const TKeywordPair &P) { return BlockIds[P.Block]; }

// One cell of the table: its keywords in an open-addressed table. A slot holds a keyword's address
// (below 2^48, as a share's) and, in the 16 bits above it, the top bits of its text's hash, so that a
// look-up reads no keyword but the one it finds; 0 is a free slot. A keyword whose slot is taken goes
// to the next free one (linear probing); a removal moves later keywords back so that no run is cut.
using TKeywordCellSlot = uint64_t;
struct TKeywordList {
  TKeywordCellSlot *Slots = nullptr;
  uint32_t Mask = 0; // number of slots - 1; 0 while there are none
  int32_t Count = 0;
};

constexpr uint64_t CellAddressMask = (uint64_t{1} << 48) - 1;
inline TKeyword *CellSlotKeyword(TKeywordCellSlot Slot) {
  return reinterpret_cast<TKeyword *>(Slot & CellAddressMask);
}
// The hash bits a slot keeps beside the address, in their place.
inline uint64_t CellSlotTag(uint64_t Hash) { return Hash & ~CellAddressMask; }
// The slot where the look-up for a word of this hash starts.
inline uint32_t CellHome(const TKeywordList *List, uint64_t Hash) {
  return static_cast<uint32_t>(Hash) & List->Mask;
}

// Calls Visit(TKeyword *) for every keyword of the cell, in slot order.
template <typename Fn> void ForEachCellKeyword(const TKeywordList *List, Fn &&Visit) {
  for (uint32_t I = 0; List->Slots && I <= List->Mask; I++)
    if (List->Slots[I])
      Visit(CellSlotKeyword(List->Slots[I]));
}

// [category][first-character index][length - 2], every cell from InitKeywords to FreeKeywords; nil
// outside that time.
extern TKeywordList *KeywordTable;

// The cell for a category, first-character index and length; nil when any is out of range or the
// table is not built.
TKeywordList *KeywordCell(int32_t Category, int32_t CharIndex, int32_t Length);
TKeywordList *KeywordCellOf(int32_t Category, const TToken &Word);

// Builds the empty table (freeing one that is left); called once by the server thread before its loop.
void InitKeywords();
// Frees every keyword and block and the table; the shares are not touched. Called by the shutdown.
void FreeKeywords();

// A new keyword without shares in List, which must not hold Text yet.
TKeyword *AddKeyword(TKeywordList *List, int32_t Category, const TToken &Text);
TKeyword *FindKeyword(const TKeywordList *List, const TToken &Text);
// The keyword Text of Category; nil when there is none.
TKeyword *FindKeyword(int32_t Category, const TToken &Text);
// Unlinks the keyword and frees it with its blocks.
void DeleteKeyword(TKeywordList *List, TKeyword *Keyword);

// Stores Share under Keyword with the fingerprint Print of its keywords; the block that holds it, or nil
// when it is only counted (over the cap).
TKeywordBlock *KWList_AddShare(TKeyword *Keyword, TShare *Share, TKeywordPrint Print = AnyKeywordPrint);
// Undoes one KWList_AddShare. Sparse blocks are merged into others, empty blocks freed, and a keyword
// left without shares deleted.
void KWList_DeleteShare(TKeyword *Keyword, TKeywordBlock *Block, TShare *Share);

// Enters Share under the first 12 of Tokens in Category (taking it out first if it is indexed); False
// when no token could be a keyword. Share may move to a larger record (SetShareKeywordSlots): only for
// a share that is in no list yet.
bool AddShareKeywords(int32_t Category, TShare *&Share, const TTokenList &Tokens);
// Takes Share out of every keyword it is indexed under; it has no keywords afterwards.
void RemoveShareKeywords(TShare *Share);
// Indexes a new share of Owner under the keywords of FileName. A blocked file is refused (False) unless
// the settings let its owner share it, and then it is indexed without counting. False also when the
// path gives no keyword: the share must then be dropped. Share may move, as for AddShareKeywords.
bool IndexShare(std::string_view FileName, int32_t Category, const TConnRecord *Owner, TShare *&Share);
// The same with Tokens, the keywords ExtractKeywords gave for FileName.
bool IndexShare(std::string_view FileName, const TTokenList &Tokens, int32_t Category,
                const TConnRecord *Owner, TShare *&Share);

// The keywords of one search in one category: the rarest include keyword (Driver) whose shares are
// walked, the other include keywords and the exclude words that are keywords there.
struct TKeywordQuery {
  TKeyword *Driver = nullptr;
  TKeywordPrint Print = 0; // the fingerprint bits of the required keywords
  std::vector<const TKeyword *> Required;
  std::vector<const TKeyword *> Forbidden;
};
// Asks the memory for what looking Words up in the categories Selected (ShareCategories of them) reads,
// level by level for all at once, so that the misses of the look-ups that follow overlap.
void PrefetchKeywordLookups(const bool *Selected, const TTokenList &Words);
// Looks the words up in Category. False when there is no include word or one of them is no keyword
// there (nothing to find); the first of equally rare words drives.
bool PrepareKeywordQuery(int32_t Category, const TTokenList &Include, const TTokenList &Exclude,
                         TKeywordQuery &Query);

inline bool ShareHasKeyword(const TShare *Share, const TKeyword *Keyword) {
  const TKeywordPair *Pairs = Share->Keywords();
  for (uint32_t I = 0, N = ShareKeywordCount(Share->Info); I < N; I++)
    if (Pairs[I].Keyword == Keyword->id)
      return true;
  return false;
}

// The share carries every required keyword and no forbidden one.
inline bool MatchesKeywordQuery(const TShare *Share, const TKeywordQuery &Query) {
  for (const TKeyword *K : Query.Required)
    if (!ShareHasKeyword(Share, K))
      return false;
  for (const TKeyword *K : Query.Forbidden)
    if (ShareHasKeyword(Share, K))
      return false;
  return true;
}

// Bytes of a block of 29 slots, the largest.
constexpr size_t KeywordBlockBytes = sizeof(TKeywordBlock) + sizeof(TKeywordSlot) * KeywordBlockSlots;

// The block KWList_ForEachShare starts with; nil when Keyword stores no share.
inline const TKeywordBlock *FirstKeywordBlock(const TKeyword *Keyword) {
  return Keyword->full ? Keyword->full : Keyword->incomplete;
}

// Asks the memory for the share records of Block that pass Print; the slots that pass, a bit each.
inline uint32_t PrefetchPassingShares(const TKeywordBlock *Block, TKeywordPrint Print) {
  const TKeywordSlot *Items = Block->items();
  uint32_t Pass = 0;
  for (uint32_t Used = Block->used; Used; Used &= Used - 1) {
    const int Slot = std::countr_zero(Used);
    if ((Items[Slot] & Print) == Print) {
      Pass |= 1u << Slot;
      // The record's first 64 bytes (its fields and first keyword pairs) may span two lines.
      const char *Share = reinterpret_cast<const char *>(SlotShare(Items[Slot]));
      __builtin_prefetch(Share);
      __builtin_prefetch(Share + 63);
    }
  }
  return Pass;
}

// Asks the memory for the whole of Block (a prefetch past the end of a smaller block does no harm).
inline void PrefetchKeywordBlock(const TKeywordBlock *Block) {
  for (size_t At = 0; At < KeywordBlockBytes; At += 64)
    __builtin_prefetch(reinterpret_cast<const char *>(Block) + At);
}

// A walk that has only one block has nothing to overlap its misses with. A search walks one keyword per
// category: it asks for every walk's first block (PrefetchFirstBlock), then for the shares of each of
// those blocks that pass its fingerprint (PrefetchFirstCandidates), so that all these misses come
// together rather than walk after walk.
inline void PrefetchFirstBlock(const TKeyword *Keyword) {
  if (const TKeywordBlock *B = FirstKeywordBlock(Keyword))
    PrefetchKeywordBlock(B);
}
inline void PrefetchFirstCandidates(const TKeyword *Keyword, TKeywordPrint Print) {
  if (const TKeywordBlock *B = FirstKeywordBlock(Keyword))
    PrefetchPassingShares(B, Print);
}

// Calls Visit(TShare *) for the stored shares of Keyword in the order searches return them: the full
// blocks, then the incomplete ones, from the head of each list, each block's slots from 0 up. Shares
// whose fingerprint lacks a bit of Print (so that they lack a keyword it stands for) are passed over.
// Visit returns False to stop; the result is False when it did.
template <typename Fn>
bool KWList_ForEachShare(const TKeyword *Keyword, Fn &&Visit, TKeywordPrint Print = 0) {
  // The shares lie anywhere in memory. The walk runs one block ahead of the visits: the shares of a
  // block that pass the fingerprint are asked for, then those of the block before are visited, so that
  // each share has a block's worth of work to arrive in.
  const TKeywordSlot *Items = nullptr; // the block whose shares are visited next
  uint32_t Pass = 0;
  for (const TKeywordBlock *Head : {Keyword->full, Keyword->incomplete})
    for (const TKeywordBlock *B = Head; B; B = B->next) {
      // Blocks lie anywhere in memory too: ask for the next one (after the last full block, the first
      // incomplete one) while this one is read.
      const TKeywordBlock *Next = B->next;
      if (!Next && Head == Keyword->full)
        Next = Keyword->incomplete;
      if (Next)
        PrefetchKeywordBlock(Next);
      const uint32_t BlockPass = PrefetchPassingShares(B, Print);
      for (; Pass; Pass &= Pass - 1)
        if (!Visit(SlotShare(Items[std::countr_zero(Pass)])))
          return false;
      Items = B->items();
      Pass = BlockPass;
    }
  for (; Pass; Pass &= Pass - 1)
    if (!Visit(SlotShare(Items[std::countr_zero(Pass)])))
      return false;
  return true;
}
