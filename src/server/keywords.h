#pragma once
// The keyword index. Every file a local user shares is entered, when it is shared, under up to 12
// keywords cut from its path; searches look their words up here and never scan the users' lists.
// The table has one cell per keyword category (30), first character (39) and length (2 to 16); a cell
// finds its keywords by hash. Each keyword holds its shares in blocks of 29 slots, full blocks in one
// list and blocks with free slots in another, and stores at most 8000 shares (plus the free slots
// left at that point); beyond that a share is only counted. Shares point back at their keywords and
// blocks, so removing one touches only its own blocks. Server thread only.

#include "server/keywords2.h"
#include "server/share.h"

#include <bit>
#include <cstdint>
#include <string_view>
#include <vector>

class TLocalUser;

constexpr int32_t KeywordLengths = MaxKeywordLength - MinKeywordLength + 1;
constexpr int32_t KeywordBlockSlots = 29;
constexpr int32_t MaxKeywordShares = 8000;
constexpr uint32_t FullBlockMask = (1u << KeywordBlockSlots) - 1;

// A block of 29 slots. Its storage grows with the highest slot it has had to use (3, 7, 15, 29
// slots), so the one sparse block of a rare keyword stays small; slots beyond the storage are free.
struct TKeywordBlock {
  int32_t count;              // shares in the block
  uint32_t used;              // bit i set when slot i holds a share
  uint32_t id;                // the block's id, which the shares' pairs hold
  int32_t capacity;           // slots of storage
  TKeywordBlock *prev, *next; // neighbours in the keyword's full or incomplete list

  // Slot i (below capacity); nil: a free slot.
  TShare **items() { return reinterpret_cast<TShare **>(this + 1); }
  TShare *const *items() const { return reinterpret_cast<TShare *const *>(this + 1); }
};

struct TKeyword {
  int32_t count = 0;     // shares stored in the keyword's blocks
  int32_t total = 0;     // shares that carry the keyword, the ones over the cap included
  int32_t available = 0; // free slots of the incomplete blocks
  uint32_t id = 0;       // the keyword's id, which the shares' pairs hold
  uint8_t category = 0;
  TToken text;                               // lower case, 2 to 16 bytes
  TKeywordBlock *full = nullptr;             // blocks of 29 shares
  TKeywordBlock *incomplete = nullptr;       // blocks with free slots, never empty
  TKeyword *prev = nullptr, *next = nullptr; // neighbours in the cell's hash chain
};

// Keywords and blocks by id (0 is none; ids of freed records are reused). Shares name them by id, which
// keeps a pair at 8 bytes and lets a block move when its storage grows.
extern std::vector<TKeyword *> KeywordIds;
extern std::vector<TKeywordBlock *> BlockIds;
inline TKeyword *PairKeyword(const TKeywordPair &P) { return KeywordIds[P.Keyword]; }
inline TKeywordBlock *PairBlock(const TKeywordPair &P) { return BlockIds[P.Block]; }

// One cell of the table: its keywords in hash chains.
struct TKeywordList {
  TKeyword **Buckets = nullptr;
  uint32_t Mask = 0; // number of buckets - 1; 0 while there are none
  int32_t Count = 0;
};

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

// A new keyword without shares at the head of its chain in List.
TKeyword *AddKeyword(TKeywordList *List, int32_t Category, const TToken &Text);
TKeyword *FindKeyword(const TKeywordList *List, const TToken &Text);
// The keyword Text of Category; nil when there is none.
TKeyword *FindKeyword(int32_t Category, const TToken &Text);
// Unlinks the keyword and frees it with its blocks.
void DeleteKeyword(TKeywordList *List, TKeyword *Keyword);

// Stores Share under Keyword; the block that holds it, or nil when it is only counted (over the cap).
TKeywordBlock *KWList_AddShare(TKeyword *Keyword, TShare *Share);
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
bool IndexShare(std::string_view FileName, int32_t Category, TLocalUser *Owner, TShare *&Share);

// The keywords of one search in one category: the rarest include keyword (Driver) whose shares are
// walked, the other include keywords and the exclude words that are keywords there.
struct TKeywordQuery {
  TKeyword *Driver = nullptr;
  std::vector<const TKeyword *> Required;
  std::vector<const TKeyword *> Forbidden;
};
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

// Calls Visit(TShare *) for the stored shares of Keyword in the order searches return them: the full
// blocks, then the incomplete ones, from the head of each list, each block's slots from 0 up. Visit
// returns False to stop; the result is False when it did.
template <typename Fn> bool KWList_ForEachShare(const TKeyword *Keyword, Fn &&Visit) {
  for (const TKeywordBlock *Head : {Keyword->full, Keyword->incomplete})
    for (const TKeywordBlock *B = Head; B; B = B->next) {
      TShare *const *Items = B->items();
      // The shares lie anywhere in memory: ask for all of them before the first is read.
      for (uint32_t Used = B->used; Used; Used &= Used - 1)
        __builtin_prefetch(Items[std::countr_zero(Used)]);
      for (uint32_t Used = B->used; Used; Used &= Used - 1)
        if (!Visit(Items[std::countr_zero(Used)]))
          return false;
    }
  return true;
}
