/*
 * Files shares under words cut from their paths and prepares the word look-ups of searches. A
 * share enters through IndexShare, which applies the block list, and AddShareKeywords, which finds
 * or creates each keyword in its hashed cell and stores the share in one of that keyword's blocks.
 * Shares refer back by keyword id and block id, resolved through KeywordIds and BlockIds, so
 * removal reaches its blocks directly and blocks may change address. InitKeywords must run before
 * anything is indexed, and after FreeKeywords the ids held by shares no longer resolve.
 */
#include "state/keywords.h"

#include "base/logging.h"
#include "config/settings.h"
#include "state/blocks.h"
#include "state/sharemem.h"

#include <algorithm>
#include <bit>
#include <new>
#include <string>

TKeywordList *KeywordTable = nullptr;
std::vector<TKeyword *> KeywordIds;
std::vector<TKeywordBlock *> BlockIds;

namespace {

// With 30 categories, 39 first characters and 15 lengths this is 17550 cells.
constexpr int32_t CellCount = ShareCategories * KeywordChars * KeywordLengths;
// A cell's slots double before more than three in four would be taken.
constexpr uint32_t FirstSlots = 4;
// A block this sparse is merged into the others once the keyword has this many free slots.
constexpr int32_t SparseBlock = 10;
constexpr int32_t MergeAvailable = 30;

// Ids given back by DropId, reused last in, first out.
std::vector<uint32_t> FreeKeywordIds, FreeBlockIds;

// Entry 0 is filled with nil before the first id is handed out, so id 0 can mean "none" and
// PairBlock yields nil for a share that is only counted.
template <typename T> uint32_t TakeId(std::vector<T *> &Ids, std::vector<uint32_t> &Free, T *Item) {
  if (Ids.empty())
    Ids.push_back(nullptr);
  if (Free.empty()) {
    Ids.push_back(Item);
    return static_cast<uint32_t>(Ids.size() - 1);
  }
  const uint32_t Id = Free.back();
  Free.pop_back();
  Ids[Id] = Item;
  return Id;
}

// The id may be handed out again by the very next TakeId, so no indexed share may still name it.
template <typename T> void DropId(std::vector<T *> &Ids, std::vector<uint32_t> &Free, uint32_t Id) {
  Ids[Id] = nullptr;
  Free.push_back(Id);
}

// In ascending order, because Reserve takes the first size that exceeds the slot it needs.
constexpr int32_t BlockSizes[] = {3, 7, 15, KeywordBlockSlots};

// The slots follow the 32-byte header directly: 3 slots take 32 + 3 * 8 = 56 bytes, 29 take 264.
// FreeShareMemory is given the same size again, so capacity must not change during a block's life.
size_t BlockBytes(int32_t Capacity) {
  return sizeof(TKeywordBlock) + static_cast<size_t>(Capacity) * sizeof(TKeywordSlot);
}

// The block comes back with id 0 and in no list; the caller gives it an id or, in Reserve, takes
// over the old one.
TKeywordBlock *AllocBlock(int32_t Capacity) {
  void *P = AllocShareMemory(BlockBytes(Capacity));
  auto *B = new (P) TKeywordBlock{};
  B->capacity = Capacity;
  std::fill_n(B->items(), Capacity, TKeywordSlot{0});
  return B;
}

void FreeBlock(TKeywordBlock *B) {
  DropId(BlockIds, FreeBlockIds, B->id);
  FreeShareMemory(B, BlockBytes(B->capacity));
}

// Block B (in the list at Head) with storage for Slot: moved to a larger record when it has none.
TKeywordBlock *Reserve(TKeywordBlock *&Head, TKeywordBlock *B, int32_t Slot) {
  if (Slot < B->capacity)
    return B;
  int32_t Capacity = KeywordBlockSlots;
  for (int32_t Size : BlockSizes)
    if (Size > Slot) {
      Capacity = Size;
      break;
    }
  // Slot 3 of a 3-slot block leads to a 7-slot one. The copy keeps the old id, so the pairs of the
  // shares inside stay valid once BlockIds points at the new record. The old record is freed, so
  // callers must go on with the returned pointer.
  TKeywordBlock *N = AllocBlock(Capacity);
  N->count = B->count;
  N->used = B->used;
  N->id = B->id;
  N->prev = B->prev;
  N->next = B->next;
  std::copy_n(B->items(), B->capacity, N->items());
  if (N->prev)
    N->prev->next = N;
  else
    Head = N;
  if (N->next)
    N->next->prev = N;
  BlockIds[N->id] = N;
  FreeShareMemory(B, BlockBytes(B->capacity));
  return N;
}

// Head must be the list that B is in: when B is its first block, Head is what gets changed.
void Unlink(TKeywordBlock *&Head, TKeywordBlock *B) {
  if (B->prev)
    B->prev->next = B->next;
  else
    Head = B->next;
  if (B->next)
    B->next->prev = B->prev;
  B->prev = B->next = nullptr;
}

void PushFront(TKeywordBlock *&Head, TKeywordBlock *B) {
  B->prev = nullptr;
  B->next = Head;
  if (Head)
    Head->prev = B;
  Head = B;
}

void FreeBlockList(TKeywordBlock *B) {
  while (B) {
    TKeywordBlock *Next = B->next;
    FreeBlock(B);
    B = Next;
  }
}

// Leaves the cell's slot and Count alone; DeleteKeyword and FreeKeywords take care of those. The
// blocks go without a look at the shares in them.
void FreeKeyword(TKeyword *K) {
  FreeBlockList(K->full);
  FreeBlockList(K->incomplete);
  DropId(KeywordIds, FreeKeywordIds, K->id);
  K->~TKeyword();
  FreeShareLine(K);
}

// Puts K into the first free slot from its home on.
void PlaceKeyword(TKeywordList *List, TKeyword *K) {
  // The text must be set by now. The caller also guarantees a free slot, without which the probe
  // would not end, and that the text is not in the list yet.
  const uint64_t Hash = TokenHash(K->text);
  uint32_t I = CellHome(List, Hash);
  while (List->Slots[I])
    I = (I + 1) & List->Mask;
  List->Slots[I] = CellSlotTag(Hash) | reinterpret_cast<uintptr_t>(K);
}

// Count must be a power of two, since Count - 1 serves as the bit mask that wraps the probing.
// Each keyword is placed afresh because its home depends on the mask.
void SetSlots(TKeywordList *List, uint32_t Count) {
  TKeywordCellSlot *Old = List->Slots;
  const uint32_t OldCount = Old ? List->Mask + 1 : 0;
  List->Slots = new TKeywordCellSlot[Count]();
  List->Mask = Count - 1;
  for (uint32_t I = 0; I < OldCount; I++)
    if (Old[I])
      PlaceKeyword(List, CellSlotKeyword(Old[I]));
  delete[] Old;
}

// Whether a taken slot keeps the top bits of this hash.
bool SlotTagged(TKeywordCellSlot S, uint64_t Hash) { return (S & ~CellAddressMask) == CellSlotTag(Hash); }

// The slot of Text (whose hash is Hash) in List, or of the free slot that ends its search.
uint32_t SlotOf(const TKeywordList *List, const TToken &Text, uint64_t Hash) {
  uint32_t I = CellHome(List, Hash);
  // The load limit in AddKeyword keeps at least one slot free, which ends this loop for an absent
  // word. The tag is compared first, so a keyword's memory is read only when the upper 16 hash
  // bits agree.
  for (TKeywordCellSlot S; (S = List->Slots[I]) != 0; I = (I + 1) & List->Mask)
    if (SlotTagged(S, Hash) && CellSlotKeyword(S)->text == Text)
      break;
  return I;
}
uint32_t SlotOf(const TKeywordList *List, const TToken &Text) { return SlotOf(List, Text, TokenHash(Text)); }

// The keyword of Text (whose hash is Hash) in List; nil when it has none.
TKeyword *FindHashed(const TKeywordList *List, const TToken &Text, uint64_t Hash) {
  if (!List || !List->Slots)
    return nullptr;
  // A search that ends on a free slot reads 0 there, which converts to nil.
  return CellSlotKeyword(List->Slots[SlotOf(List, Text, Hash)]);
}

// A look-up's two misses, asked for ahead of it: first the home slot of a word's hash (for every word
// of a batch), then the keyword that slot holds when its tag matches.
void PrefetchHomeSlot(const TKeywordList *List, uint64_t Hash) {
  if (List->Slots)
    __builtin_prefetch(&List->Slots[CellHome(List, Hash)]);
}
void PrefetchHomeKeyword(const TKeywordList *List, uint64_t Hash) {
  if (List->Slots)
    if (const TKeywordCellSlot S = List->Slots[CellHome(List, Hash)]; S && SlotTagged(S, Hash))
      __builtin_prefetch(CellSlotKeyword(S));
}

// Puts the share of Block's slot into Target's first free slot and tells the share; Target (an
// incomplete block) may move.
TKeywordBlock *MoveShare(TKeyword *K, TKeywordBlock *Block, int Slot, TKeywordBlock *Target) {
  const TKeywordSlot Item = Block->items()[Slot];
  TShare *Share = SlotShare(Item);
  // Target must not be full: the lowest clear bit among the 29 is taken, and there has to be one.
  const int To = std::countr_zero(~Target->used & FullBlockMask);
  Target = Reserve(K->incomplete, Target, To);
  Target->items()[To] = Item;
  Target->used |= 1u << To;
  Target->count++;
  Block->items()[Slot] = 0;
  Block->used &= ~(1u << Slot);
  Block->count--;
  TKeywordPair *Pairs = Share->Keywords();
  // A block belongs to one keyword and a share names a keyword once, so at most one pair can
  // match. The keyword's available count stays as it is, since one slot is filled and another
  // freed.
  for (uint32_t I = 0, N = ShareKeywordCount(Share->Info); I < N; I++)
    if (Pairs[I].Block == Block->id) {
      Pairs[I].Block = Target->id;
      break;
    }
  return Target;
}

// A keyword with stored shares gone but total above 0 is kept, because shares that were only
// counted still name its id.
void DeleteIfUnused(TKeyword *K) {
  if (K->count == 0 && K->total == 0)
    DeleteKeyword(KeywordCellOf(K->category, K->text), K);
}

} // namespace

TKeywordList *KeywordCell(int32_t Category, int32_t CharIndex, int32_t Length) {
  if (!KeywordTable || Category < 0 || Category >= ShareCategories || CharIndex < 0 ||
      CharIndex >= KeywordChars || Length < MinKeywordLength || Length > MaxKeywordLength)
    return nullptr;
  // Category 1, character index 2 and length 5 give (1 * 39 + 2) * 15 + 5 - 2 = 618.
  return &KeywordTable[(Category * KeywordChars + CharIndex) * KeywordLengths + Length - MinKeywordLength];
}

TKeywordList *KeywordCellOf(int32_t Category, const TToken &Word) {
  return KeywordCell(Category, KeywordCharIndex(Word.Text()), Word.Len);
}

void InitKeywords() {
  FreeKeywords();
  KeywordTable = new TKeywordList[CellCount]();
}

void FreeKeywords() {
  if (!KeywordTable)
    return;
  for (int32_t C = 0; C < CellCount; C++) {
    TKeywordList &List = KeywordTable[C];
    // The walk reads only the slots, not the keywords, so a keyword can be freed while it is being
    // visited.
    ForEachCellKeyword(&List, FreeKeyword);
    delete[] List.Slots;
  }
  delete[] KeywordTable;
  KeywordTable = nullptr;
  // Swapping with an empty vector releases the storage, and an empty id table makes TakeId reserve
  // entry 0 again.
  std::vector<TKeyword *>().swap(KeywordIds);
  std::vector<TKeywordBlock *>().swap(BlockIds);
  std::vector<uint32_t>().swap(FreeKeywordIds);
  std::vector<uint32_t>().swap(FreeBlockIds);
}

TKeyword *AddKeyword(TKeywordList *List, int32_t Category, const TToken &Text) {
  // The check counts the new keyword: with 4 slots a third one fits (3 * 4 is not above 4 * 3),
  // while a fourth doubles the table to 8.
  if (!List->Slots)
    SetSlots(List, FirstSlots);
  else if (uint64_t{static_cast<uint32_t>(List->Count) + 1} * 4 > uint64_t{List->Mask + 1} * 3)
    SetSlots(List, (List->Mask + 1) * 2);
  void *P = AllocShareLine();
  // A slot keeps the hash's top bits above the address: it must fit in 48 bits.
  if (reinterpret_cast<uintptr_t>(P) & ~CellAddressMask) {
    FreeShareLine(P);
    throw std::bad_alloc();
  }
  auto *K = new (P) TKeyword();
  K->id = TakeId(KeywordIds, FreeKeywordIds, K);
  K->category = static_cast<uint8_t>(Category);
  // Set before PlaceKeyword, which hashes the text to find the slot.
  K->text = Text;
  PlaceKeyword(List, K);
  List->Count++;
  return K;
}

TKeyword *FindKeyword(const TKeywordList *List, const TToken &Text) {
  return FindHashed(List, Text, TokenHash(Text));
}

TKeyword *FindKeyword(int32_t Category, const TToken &Text) {
  return FindKeyword(KeywordCellOf(Category, Text), Text);
}

void DeleteKeyword(TKeywordList *List, TKeyword *Keyword) {
  // The slot has to be found first, as the search compares the text that FreeKeyword destroys.
  uint32_t Hole = SlotOf(List, Keyword->text);
  FreeKeyword(Keyword);
  if (--List->Count == 0) {
    delete[] List->Slots;
    List->Slots = nullptr;
    List->Mask = 0;
    return;
  }
  // Every later keyword of the run whose home does not lie between the hole and itself moves into
  // the hole, which then moves to where it was.
  List->Slots[Hole] = 0;
  for (uint32_t I = (Hole + 1) & List->Mask; List->Slots[I]; I = (I + 1) & List->Mask) {
    const uint32_t Home = CellHome(List, TokenHash(CellSlotKeyword(List->Slots[I])->text));
    // Both distances are taken modulo the table size, so runs that wrap past the end work too.
    // With 8 slots and the hole at 2, a keyword at 4 with home 1 moves (3 >= 2), but one with home
    // 3 stays (1 < 2): in slot 2 it would lie before its home and not be found.
    if (((I - Home) & List->Mask) >= ((I - Hole) & List->Mask)) {
      List->Slots[Hole] = List->Slots[I];
      List->Slots[I] = 0;
      Hole = I;
    }
  }
}

TKeywordBlock *KWList_AddShare(TKeyword *Keyword, TShare *Share, TKeywordPrint Print) {
  // A new block is started only while fewer than 8000 are stored, and one already started is
  // filled up. 275 full blocks hold 7975 shares, so a 276th is allowed and the most stored is
  // 8004.
  if (Keyword->count >= MaxKeywordShares && Keyword->available == 0) {
    Keyword->total++;
    return nullptr;
  }
  if (Keyword->available > 0) {
    TKeywordBlock *B = Keyword->incomplete;
    if (!B) {
      DebugLog("Warning: KWList_AddShare(): result->incomplete==NULL while keyword->availabe=" +
               std::to_string(Keyword->available) + ". Please report this error to developers!!!");
      // Counted like a share over the cap, so that its removal leaves the counters right.
      Keyword->total++;
      return nullptr;
    }
    // Taking the lowest free slot means the storage grows only when every slot it has is in use.
    if (const uint32_t Free = ~B->used & FullBlockMask) {
      const int Slot = std::countr_zero(Free);
      B = Reserve(Keyword->incomplete, B, Slot);
      B->items()[Slot] = MakeKeywordSlot(Share, Print);
      B->used |= 1u << Slot;
      B->count++;
      Keyword->available--;
      Keyword->total++;
      Keyword->count++;
      // Only now does the block change lists, so blocks on the incomplete list keep at least one
      // free slot.
      if (B->count == KeywordBlockSlots) {
        Unlink(Keyword->incomplete, B);
        PushFront(Keyword->full, B);
      }
      return B;
    }
    DebugLog("Warning: KWList_AddShare(): cannot find empty item. Please report this error to developers!!!");
  }
  TKeywordBlock *B = AllocBlock(BlockSizes[0]);
  B->id = TakeId(BlockIds, FreeBlockIds, B);
  B->items()[0] = MakeKeywordSlot(Share, Print);
  B->used = 1;
  B->count = 1;
  PushFront(Keyword->incomplete, B);
  // Storage starts at 3 slots, yet 28 are counted as free: slots not yet backed by memory count
  // too.
  Keyword->available += KeywordBlockSlots - 1;
  Keyword->total++;
  Keyword->count++;
  return B;
}

void KWList_DeleteShare(TKeyword *Keyword, TKeywordBlock *Block, TShare *Share) {
  // The share was only counted when it was added, so only total goes down.
  if (!Block) {
    Keyword->total--;
    DeleteIfUnused(Keyword);
    return;
  }
  int Slot = -1;
  for (uint32_t Used = Block->used; Used; Used &= Used - 1)
    if (Block->share(std::countr_zero(Used)) == Share) {
      Slot = std::countr_zero(Used);
      break;
    }
  if (Slot < 0) {
    DebugLog("Warning: KWList_DeleteShare(): cannot find item. Please report this error to developers!!!");
    return;
  }
  // Read before the count drops, because it tells which of the two lists the block is in.
  const bool WasFull = Block->count == KeywordBlockSlots;
  Block->items()[Slot] = 0;
  Block->used &= ~(1u << Slot);
  Block->count--;
  Keyword->total--;
  Keyword->count--;
  Keyword->available++;
  if (WasFull) {
    Unlink(Keyword->full, Block);
    PushFront(Keyword->incomplete, Block);
    return;
  }
  if (Block->count > 0) {
    // The limit of 30 ensures that the other blocks can take everything. A block with 10 shares
    // has 19 free slots, which leaves at least 11 elsewhere; one with 5 has 24, which leaves at
    // least 6.
    if (Block->count > SparseBlock || Keyword->available < MergeAvailable)
      return;
    // Used is a copy, so the bits MoveShare clears in the block do not disturb the loop. The
    // target is fetched anew each time, since it may have moved or gone to the full list.
    for (uint32_t Used = Block->used; Used; Used &= Used - 1) {
      TKeywordBlock *Target = Keyword->incomplete;
      if (Target == Block)
        Target = Target->next;
      if (!Target || Target->count >= KeywordBlockSlots)
        break;
      Target = MoveShare(Keyword, Block, std::countr_zero(Used), Target);
      if (Target->count == KeywordBlockSlots) {
        Unlink(Keyword->incomplete, Target);
        PushFront(Keyword->full, Target);
      }
    }
    if (Block->count > 0)
      return;
  }
  // The block is empty here, and its 29 free slots leave the count along with it. The keyword
  // itself may be deleted next, so callers must not use it afterwards.
  Keyword->available -= KeywordBlockSlots;
  Unlink(Keyword->incomplete, Block);
  FreeBlock(Block);
  DeleteIfUnused(Keyword);
}

bool AddShareKeywords(int32_t Category, TShare *&Share, const TTokenList &Tokens) {
  if (ShareKeywordCount(Share->Info))
    RemoveShareKeywords(Share);
  // Cells first: the record may have to grow before any block points at it.
  TKeywordList *Cells[MaxShareKeywords];
  const TToken *Words[MaxShareKeywords];
  int32_t N = 0;
  for (const TToken &T : Tokens) {
    if (N == MaxShareKeywords)
      break;
    TKeywordList *Cell = KeywordCellOf(Category, T);
    __builtin_prefetch(Cell);
    bool Seen = false;
    for (int32_t I = 0; I < N && !Seen; I++)
      Seen = *Words[I] == T;
    // A repeated word is dropped, as it would enter the share twice under one keyword.
    if (!Cell || Seen)
      continue;
    Cells[N] = Cell;
    Words[N++] = &T;
  }
  if (N == 0)
    return false;
  // This may move the record, and the blocks store its address, so Share must have its final place
  // before KWList_AddShare runs.
  SetShareKeywordSlots(Share, N);
  // The slots, keywords and blocks lie anywhere in memory: each level is asked for for every word at
  // once, so that the misses overlap instead of coming one after the other.
  uint64_t Hashes[MaxShareKeywords];
  for (int32_t I = 0; I < N; I++) {
    Hashes[I] = TokenHash(*Words[I]);
    PrefetchHomeSlot(Cells[I], Hashes[I]);
  }
  for (int32_t I = 0; I < N; I++)
    PrefetchHomeKeyword(Cells[I], Hashes[I]);
  // Every keyword first: each slot of the share carries the fingerprint of all of them.
  TKeyword *Keywords[MaxShareKeywords];
  TKeywordPrint Print = 0;
  for (int32_t I = 0; I < N; I++) {
    TKeyword *K = FindHashed(Cells[I], *Words[I], Hashes[I]);
    if (!K)
      K = AddKeyword(Cells[I], Category, *Words[I]);
    if (K->incomplete)
      __builtin_prefetch(K->incomplete);
    Keywords[I] = K;
    Print |= KeywordPrintBits(K->id);
  }
  TKeywordPair *Pairs = Share->Keywords();
  for (int32_t I = 0; I < N; I++) {
    const TKeywordBlock *B = KWList_AddShare(Keywords[I], Share, Print);
    // Block id 0 records that the share was only counted, which KWList_DeleteShare later
    // recognises by the nil block.
    Pairs[I] = {Keywords[I]->id, B ? B->id : 0};
  }
  return true;
}

void RemoveShareKeywords(TShare *Share) {
  const TKeywordPair *Pairs = Share->Keywords();
  // Without a table the ids lead nowhere, so the share just gives up its pairs.
  if (KeywordTable)
    for (uint32_t I = 0, N = ShareKeywordCount(Share->Info); I < N; I++)
      KWList_DeleteShare(PairKeyword(Pairs[I]), PairBlock(Pairs[I]), Share);
  FreeShareKeywords(Share);
}

bool IndexShare(std::string_view FileName, int32_t Category, const TConnRecord *Owner, TShare *&Share) {
  static thread_local TTokenList Tokens;
  ExtractKeywords(FileName, Tokens);
  return IndexShare(FileName, Tokens, Category, Owner, Share);
}

bool IndexShare(std::string_view FileName, const TTokenList &Tokens, int32_t Category,
                const TConnRecord *Owner, TShare *&Share) {
  if (Tokens.empty())
    return false;
  if (IsBlocked(Owner, FileName, Tokens)) {
    // Owners below level 3 follow one setting, those from level 3 up the other.
    if (!(BlockOwnerLevel(Owner) < 3 ? BlockList_AllowShare : BlockList_AllowShareAdmins))
      return false;
    SetShareInfoFlag(Share->Info, false);
  }
  return AddShareKeywords(Category, Share, Tokens);
}

void PrefetchKeywordLookups(const bool *Selected, const TTokenList &Words) {
  // Look-ups beyond 64 are just not fetched ahead: 12 words in 6 categories make 72, and the last
  // 8 run without the help. Results do not depend on it.
  constexpr size_t Most = 64;
  const TKeywordList *Cells[Most];
  uint64_t Hashes[Most];
  size_t N = 0;
  for (int32_t Category = 0; Category < ShareCategories; Category++)
    if (Selected[Category])
      for (const TToken &T : Words)
        if (N < Most)
          if (const TKeywordList *Cell = KeywordCellOf(Category, T)) {
            __builtin_prefetch(Cell);
            Cells[N] = Cell;
            Hashes[N++] = TokenHash(T);
          }
  for (size_t I = 0; I < N; I++)
    PrefetchHomeSlot(Cells[I], Hashes[I]);
  for (size_t I = 0; I < N; I++)
    PrefetchHomeKeyword(Cells[I], Hashes[I]);
}

bool PrepareKeywordQuery(int32_t Category, const TTokenList &Include, const TTokenList &Exclude,
                         TKeywordQuery &Query) {
  Query.Driver = nullptr;
  Query.Required.clear();
  Query.Forbidden.clear();
  for (const TToken &T : Include) {
    TKeyword *K = FindKeyword(Category, T);
    // The query is left half filled here, so it must not be used after False.
    if (!K)
      return false;
    // With stored counts of 500, 20 and 20, the first word starts as driver, the second replaces
    // it and sends it to Required, and the third, not being rarer, goes to Required as well.
    if (!Query.Driver) {
      Query.Driver = K;
    } else if (K->count < Query.Driver->count) {
      Query.Required.push_back(Query.Driver);
      Query.Driver = K;
    } else {
      Query.Required.push_back(K);
    }
  }
  if (!Query.Driver)
    return false;
  // The driver's bits are left out because every share in its blocks carries it.
  Query.Print = 0;
  for (const TKeyword *K : Query.Required)
    Query.Print |= KeywordPrintBits(K->id);
  // An excluded word that is no keyword here cannot be on any share, so it is skipped. Excluded
  // words add nothing to Print, since other keywords may set the same bits.
  for (const TToken &T : Exclude)
    if (const TKeyword *K = FindKeyword(Category, T))
      Query.Forbidden.push_back(K);
  return true;
}
