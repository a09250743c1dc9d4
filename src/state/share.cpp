/*
 * Keeps the record of each shared file as one block of share memory, holding header, keyword pairs
 * and name bytes, in a list beside a table of directory texts. Add takes ownership of a record
 * whose DirIndex names its directory entry and raises that entry's use count in id. Lookups find
 * the directory first, then the name within it, comparing hashes before texts. NameKeys runs
 * parallel to the shares and DirKeys to Dirs, so an item and its key change together. Removing or
 * packing directory entries renumbers the shares, which makes indexes kept elsewhere stale.
 */
#include "state/share.h"

#include "base/class_cmdlist.h"
#include "base/logging.h"
#include "base/quendstrings.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "state/keywords.h"
#include "state/sharemem.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <stdexcept>

namespace {

// The hash is cut to 32 bits and different texts may share a key, so a match only picks candidates
// whose text is then compared.
uint32_t TextKey(std::string_view S) { return static_cast<uint32_t>(std::hash<std::string_view>()(S)); }

constexpr int32_t MaxKeywordSlots = 15;

// The lists of a sharer grow by doubling rather than in the fixed steps of other lists: a client
// announces its files one after the other, and each step of a long list would move it again.
int32_t DoubledCapacity(int32_t Capacity) {
  const int64_t Doubled = std::max<int64_t>(8, int64_t{Capacity} * 2);
  // At the ceiling one more than allowed, so that the list reports being full as any list does.
  return static_cast<int32_t>(
      std::min<int64_t>(Doubled, std::max<int64_t>(MaxListSize, int64_t{Capacity} + 1)));
}

// Allocation and release both size a record here, so they must agree: 3 slots and a 10-byte name
// take 24 + 3 * 8 + 10 = 58 bytes.
size_t RecordBytes(size_t KeywordSlots, size_t NameLength) {
  return sizeof(TShare) + KeywordSlots * sizeof(TKeywordPair) + NameLength;
}

} // namespace

TShare *TShare::Alloc(std::string_view Name, int32_t KeywordSlots) {
  if (Name.size() > MaxShareName)
    throw std::length_error("share name too long");
  const size_t Slots = static_cast<size_t>(std::clamp(KeywordSlots, 0, MaxKeywordSlots));
  const size_t Bytes = RecordBytes(Slots, Name.size());
  void *P = AllocShareMemory(Bytes);
  // The keyword blocks keep a fingerprint above a share's address: it must fit in their 48 bits.
  if (reinterpret_cast<uintptr_t>(P) & ~SlotAddressMask) {
    FreeShareMemory(P, Bytes);
    throw std::bad_alloc();
  }
  auto *S = new (P) TShare();
  S->NameLength = static_cast<uint32_t>(Name.size());
  S->KeywordSlots = static_cast<uint32_t>(Slots);
  auto *Pairs = reinterpret_cast<TKeywordPair *>(S + 1);
  for (size_t I = 0; I < Slots; I++)
    Pairs[I] = {0, 0};
  if (!Name.empty())
    std::memcpy(Pairs + Slots, Name.data(), Name.size());
  return S;
}

TShare *NewShare(std::string_view Name, int32_t KeywordSlots) { return TShare::Alloc(Name, KeywordSlots); }

void DisposeShare(TShare *Share) {
  if (!Share)
    return;
  // The size is derived from the record's own fields, so it is read before the destructor ends the
  // record.
  const size_t Bytes = RecordBytes(Share->KeywordSlots, Share->NameLength);
  Share->~TShare();
  FreeShareMemory(Share, Bytes);
}

void SetShareKeywordSlots(TShare *&Share, int32_t N) {
  N = std::clamp(N, 0, MaxKeywordSlots);
  if (N > Share->KeywordSlots) {
    // The name follows the pairs directly, so slots cannot be added in place.
    TShare *S = TShare::Alloc(Share->Name(), N);
    S->Owner = Share->Owner;
    S->Size = Share->Size;
    // Must precede the copying of the pairs: Keywords() of the new record is nil until its Info
    // holds a count above 0.
    S->Info = Share->Info;
    S->DirIndex = Share->DirIndex;
    const uint32_t Old = ShareKeywordCount(Share->Info);
    for (uint32_t I = 0; I < Old; I++)
      S->Keywords()[I] = Share->Keywords()[I];
    DisposeShare(Share);
    Share = S;
  }
  SetShareKeywordCount(Share->Info, static_cast<uint32_t>(N));
}

void FreeShareKeywords(TShare *Share) { SetShareKeywordCount(Share->Info, 0); }

void SplitPath(std::string_view Path, std::string_view &Dir, std::string_view &Name) {
  // Starting three characters before the end gives "a/b/c.mp3" the Dir "a/b/" and the Name
  // "c.mp3", while "music/ab" stays whole because its separator is third from the end.
  for (size_t I = Path.size() > 3 ? Path.size() - 3 : 0; I-- > 0;)
    if (Path[I] == '/' || Path[I] == '\\') {
      Dir = Path.substr(0, I + 1);
      Name = Path.substr(I + 1);
      return;
    }
  Dir = {};
  Name = Path;
}

// ---- TDirList ----

TDirList::~TDirList() { TDirList::Clear(); }

int32_t TDirList::AddDir(std::string_view Dir) {
  std::string Text(Dir);
  auto *Entry = new (AllocShareMemory(sizeof(TNapCmd))) TNapCmd{0, std::move(Text)};
  try {
    return TMyList::Add(Entry);
  } catch (...) {
    Dispose(Entry);
    throw;
  }
}

void TDirList::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count)
    return;
  Dispose(Get(Index));
  TMyList::Delete(Index);
}

void TDirList::Clear() {
  for (int32_t I = 0; I < Count; I++)
    Dispose(Get(I));
  Count = 0;
  TMyList::Clear();
}

void TDirList::Dispose(TNapCmd *Entry) {
  Entry->~TNapCmd();
  FreeShareMemory(Entry, sizeof(TNapCmd));
}

void TDirList::Grow() { SetCapacity(DoubledCapacity(Capacity)); }

// ---- TShareList ----

TShareList::TShareList() : Dirs(new TDirList()) {}

void TShareList::Grow() { SetCapacity(DoubledCapacity(Capacity)); }

TShareList::~TShareList() {
  Clear();
  delete Dirs;
  Dirs = nullptr;
}

uint32_t TShareList::NameKey(std::string_view Name) { return TextKey(Name); }

int32_t TShareList::Add(TShare *Share, uint32_t Key) {
  // The key goes in first and comes out again if the list cannot take the share, so both stay the
  // same length; the directory is counted only once the share is held.
  NameKeys.push_back(Key);
  int32_t Index;
  try {
    Index = TMyList::Add(Share);
  } catch (...) {
    NameKeys.pop_back();
    throw;
  }
  ReferenceDir(Share->DirIndex);
  return Index;
}

void TShareList::Delete(int32_t Index, bool ReleaseDir) {
  if (Index < 0 || Index >= Count)
    return;
  TShare *Share = Get(Index);
  if (ReleaseDir)
    this->ReleaseDir(Share->DirIndex);
  // The keyword blocks refer to a share by its address, so it leaves them before its memory is
  // freed.
  if (Running)
    RemoveShareKeywords(Share);
  DisposeShare(Share);
  TMyList::Delete(Index);
  NameKeys.erase(NameKeys.begin() + Index);
}

void TShareList::Clear() {
  int Step = 1;
  try {
    if (Running) {
      Step = 2;
      // Working from the end spares the later items and keys a move at each step; directory counts
      // are left alone because Dirs is emptied as a whole below.
      while (Count > 0)
        Delete(Count - 1, false);
    } else {
      Step = 3;
      for (int32_t I = 0; I < Count; I++)
        DisposeShare(Get(I));
      Step = 4;
      TMyList::SetCount(0);
    }
    Step = 5;
    if (Dirs)
      Dirs->Clear();
    Step = 6;
    DirKeys.clear();
    LastDir = -1;
    Step = 7;
    NameKeys.clear();
    TMyList::Clear();
    Step = 8;
  } catch (const std::exception &) {
    DebugLog("Exception in TShareList.Clear (pos=" + std::to_string(Step) + ")");
  }
}

void TShareList::ThrottleAfterMiss() const {
  if (Count > 50)
    CpuThrottle();
}

int32_t TShareList::IndexOf(std::string_view FullName) const {
  std::string_view Dir, Name;
  SplitPath(FullName, Dir, Name);
  // Directory texts are kept once per list: the path's own entry, then its name within it.
  const int32_t Entry = FindDir(Dir, TextKey(Dir));
  if (Entry < 0) {
    ThrottleAfterMiss();
    return -1;
  }
  return IndexOfName(Entry, Name);
}

TShare *TShareList::FindShare(std::string_view FullName) const {
  const int32_t I = IndexOf(FullName);
  return I < 0 ? nullptr : Get(I);
}

int32_t TShareList::IndexOfName(int32_t DirIndex, std::string_view Name, uint32_t Key) const {
  // Backward, so the latest of several equal names wins; a differing key skips a share without
  // reading its record.
  for (int32_t I = Count - 1; I >= 0; I--) {
    if (NameKeys[I] != Key)
      continue;
    const auto *Share = static_cast<const TShare *>(List[I]);
    if (static_cast<int32_t>(Share->DirIndex) == DirIndex && Share->Name() == Name)
      return I;
  }
  ThrottleAfterMiss();
  return -1;
}

int32_t TShareList::FindDir(std::string_view Dir, uint32_t Key) const {
  // Files announced in a row often share a directory, so the last answer is tried first; its key
  // and text are checked again before it is trusted.
  if (LastDir >= 0 && LastDir < Dirs->Count && DirKeys[LastDir] == Key && Dirs->Text(LastDir) == Dir)
    return LastDir;
  for (int32_t I = Dirs->Count - 1; I >= 0; I--)
    if (DirKeys[I] == Key && Dirs->Text(I) == Dir)
      return I;
  return -1;
}

// Packing drops unused entries, including one made by an earlier call, and renumbers the rest, so
// a result must reach Add before DirIndex is called for another directory.
int32_t TShareList::DirIndex(std::string_view Dir) {
  const uint32_t Key = TextKey(Dir);
  if (const int32_t Found = FindDir(Dir, Key); Found >= 0)
    return LastDir = Found;
  if (Dirs->Count > MaxDirIndex && NeedsPack)
    PackDirs();
  Dirs->AddDir(Dir);
  DirKeys.push_back(Key);
  NeedsPack = true;
  return LastDir = Dirs->Count - 1;
}

void TShareList::ReferenceDir(int32_t Index) {
  if (Dirs && Index >= 0 && Index < Dirs->Count)
    Dirs->Get(Index)->id++;
}

void TShareList::ReleaseDir(int32_t Index) {
  if (!Dirs || Index < 0 || Index >= Dirs->Count)
    return;
  TNapCmd *Entry = Dirs->Get(Index);
  // The count is tested before it drops: 2 becomes 1 and 1 becomes 0, both keeping the entry, and
  // only one already at 0 is removed.
  if (Entry->id-- <= 0)
    RemoveDir(Index);
}

void TShareList::RemoveDir(int32_t Index) {
  Dirs->Delete(Index);
  DirKeys.erase(DirKeys.begin() + Index);
  LastDir = -1;
  for (int32_t I = 0; I < Count; I++) {
    auto *Share = static_cast<TShare *>(List[I]);
    // Entries above the removed one have moved down: without entry 3, a share at 5 now belongs at
    // 4.
    if (Share->DirIndex > Index)
      Share->DirIndex--;
  }
}

std::string TShareList::FullName(int32_t Index) const {
  const TShare *Share = Get(Index);
  std::string S = Dirs->Text(Share->DirIndex);
  S += Share->Name();
  return S;
}

void TShareList::PackDirs() {
  NeedsPack = false;
  // New index of every entry: the old one less the unused entries below it.
  std::vector<uint16_t> NewIndex(static_cast<size_t>(Dirs->Count));
  int32_t Kept = 0;
  for (int32_t I = 0; I < Dirs->Count; I++) {
    // Use counts 2, 0, 1, 0, 3 give the new indexes 0, 1, 1, 2, 2, so a share at entry 4 moves to
    // 2.
    NewIndex[I] = static_cast<uint16_t>(Kept);
    auto *Entry = static_cast<TNapCmd *>(Dirs->List[I]);
    if (Entry->id == 0) {
      TDirList::Dispose(Entry);
      continue;
    }
    Dirs->List[Kept] = Entry;
    DirKeys[Kept] = DirKeys[I];
    Kept++;
  }
  if (Kept == Dirs->Count)
    return;
  const int32_t Removed = Dirs->Count - Kept;
  Dirs->SetCount(Kept);
  DirKeys.resize(static_cast<size_t>(Kept));
  LastDir = -1;
  for (int32_t I = 0; I < Count; I++) {
    auto *Share = static_cast<TShare *>(List[I]);
    Share->DirIndex = Share->DirIndex < NewIndex.size() ? NewIndex[Share->DirIndex]
                                                        : static_cast<uint16_t>(Share->DirIndex - Removed);
  }
}
