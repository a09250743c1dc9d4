/*
 * Holds the keyword combinations that may not be shared and tests files against them. Lines from
 * the file, additions and removals all go through ParseEntry, so that equal lines give equal
 * entries. BlockList is the shared state and owns its entries; the public functions cope with it
 * being null, while the helpers Entry and IndexOfEntry need it to exist.
 */
#include "state/blocks.h"

#include "base/classes2.h"
#include "base/logging.h"
#include "base/quendstrings.h"
#include "base/slist.h"
#include "base/vars.h"
#include "config/settings.h"
#include "state/share2.h"
#include "state/users.h"

#include <exception>
#include <memory>

TMyList *BlockList = nullptr;

namespace {

const char *const BlockFileHeader[] = {
    "# ! This file will be overwritten when server will be shut down next time.",
    "# make sure server is not working when you are editing this file.",
    "#",
    "# list of files to block from sharing.",
    "# each line is consists of a numeric mime type and one or more keywords.",
    "# case is ignored.",
    "# mime types are:",
    "# 0 = all  1 = MP3  2 = Other audio  3 = video  4 = images  5 = applications  6 = CD  7 = text  8 = "
    "types "
    "3-7 (all non audio)",
    "#",
    "# sample expression: 1 tarvel onquist",
    "# see \"sample.block\" for default list of blocked files.",
    "#",
};

TBlockEntry *Entry(int32_t Index) { return static_cast<TBlockEntry *>(BlockList->List[Index]); }

// The entry a line gives (lower-cased, at most 12 words); nil when it gives none.
std::unique_ptr<TBlockEntry> ParseEntry(std::string_view Line, bool NeedsMime) {
  auto E = std::make_unique<TBlockEntry>();
  std::string Text = LowerCase(Line);
  Text += ' ';
  if (ParseBlockLine(Text, *E, NeedsMime, MaxBlockWords) == 0)
    return nullptr;
  // SameAs and IsBlocked rely on Mask matching the words, so it must be rebuilt if the items ever
  // change.
  for (int32_t I = 0; I < E->Count; I++)
    E->Mask |= TokenBit(MakeToken(E->Get(I)->Text));
  return E;
}

int32_t IndexOfEntry(const TBlockEntry &E) {
  for (int32_t I = 0; I < BlockList->Count; I++)
    if (Entry(I)->SameAs(E))
      return I;
  return -1;
}

bool HoldsAllWords(const TBlockEntry &E, const TTokenList &Tokens) {
  for (int32_t I = 0; I < E.Count; I++)
    if (!HasToken(Tokens, MakeToken(E.Get(I)->Text)))
      return false;
  return true;
}

bool HasHighByte(std::string_view S) {
  // Where char is signed, bytes from 0x80 up are negative, and without the cast the comparison
  // would not find them.
  for (char C : S)
    if (static_cast<unsigned char>(C) >= 0x80)
      return true;
  return false;
}

} // namespace

std::string TBlockEntry::Line() const {
  std::string S = std::to_string(Mime());
  S += ' ';
  for (int32_t I = 0; I < Count; I++) {
    S += Get(I)->Text;
    S += ' ';
  }
  return S;
}

bool TBlockEntry::SameAs(const TBlockEntry &Other) const {
  // Different masks prove different words. Equal masks prove nothing, since words can share a bit,
  // so the items are compared too. Their order is free: "1 red blue" equals "1 blue red".
  if (Count != Other.Count || Mask != Other.Mask)
    return false;
  for (int32_t I = 0; I < Count; I++) {
    const TNapCmd2 *Item = Get(I);
    if (Other.IndexOf(Item->Id, Item->Data, Item->Text) < 0)
      return false;
  }
  return true;
}

void LoadBlocks() {
  FreeBlocks();
  // A duplicate returns 0 and still counts as an understood line; -1 marks a line without an
  // entry.
  BlockList = new TMyList();
  // The entries of a file judged unreadable are junk: none is kept.
  if (!ReadListFile("block", [](const std::string &Line) { return AddBlockLine(Line, false) >= 0; })) {
    FreeBlocks();
    BlockList = new TMyList();
  }
}

bool SaveBlocks() {
  // Without a list the file is left as it is, and that counts as success.
  if (!BlockList)
    return true;
  TMyStringList Entries;
  for (int32_t I = 0; I < BlockList->Count; I++)
    Entries.Add(Entry(I)->Line());
  return WriteListFile("block", BlockFileHeader, Entries);
}

void FreeBlocks() {
  if (!BlockList)
    return;
  for (int32_t I = 0; I < BlockList->Count; I++)
    delete Entry(I);
  delete BlockList;
  BlockList = nullptr;
}

void BlocksToList(TSList &List) {
  SListClear(List);
  if (!BlockList)
    return;
  for (int32_t I = 0; I < BlockList->Count; I++)
    SListAddFirst(List, Entry(I)->Line());
}

int32_t AddBlockLine(std::string_view Line, bool NeedsMime) {
  std::unique_ptr<TBlockEntry> E = ParseEntry(Line, NeedsMime);
  if (!E)
    return -1;
  if (!BlockList)
    BlockList = new TMyList();
  if (IndexOfEntry(*E) >= 0)
    return 0;
  // E gives up the entry after Add has returned; if Add throws, E still frees it.
  BlockList->Add(E.get());
  E.release();
  return 1;
}

int32_t RemoveBlockLine(std::string_view Line) {
  std::unique_ptr<TBlockEntry> E = ParseEntry(Line, true);
  if (!E)
    return -1;
  int32_t Removed = 0;
  // Starting at -1 skips the loop when there is no list. Going backwards keeps the indexes still
  // to be visited valid after a Delete.
  for (int32_t I = BlockList ? BlockList->Count - 1 : -1; I >= 0; I--)
    if (Entry(I)->SameAs(*E)) {
      delete Entry(I);
      BlockList->Delete(I);
      Removed++;
    }
  return Removed;
}

uint8_t BlockOwnerLevel(const TConnRecord *Owner) { return Owner ? Owner->GetLevel() : 0; }

bool IsBlocked(const TConnRecord *Owner, std::string_view FileName, const TTokenList &Tokens) {
  // Stands before the other tests, so it holds for every owner level and even with an empty list.
  if (BlockList_Extchar && HasHighByte(FileName))
    return true;
  if (!BlockList || BlockList->Count == 0)
    return false;
  if (BlockOwnerLevel(Owner) >= 2 && !BlockList_CheckMods)
    return false;
  uint64_t Mask = 0;
  for (const TToken &T : Tokens)
    Mask |= TokenBit(T);
  // Worked out at the first entry whose words all match, then kept, so a file that matches no
  // words costs no look at its extension.
  int32_t Type = -1;
  for (int32_t I = 0; I < BlockList->Count; I++) {
    const TBlockEntry *E = Entry(I);
    // A bit of the entry that the file lacks proves a missing word: entry bits 0110 against file
    // bits 0011 leave 0100, so the entry is passed over. No bit left over may be chance, and
    // HoldsAllWords then decides.
    if ((E->Mask & ~Mask) != 0 || !HoldsAllWords(*E, Tokens))
      continue;
    if (Type < 0)
      Type = TypeFromExtension(FileExtension(FileName)) + 1;
    const int32_t Mime = E->Mime();
    if (Mime == BlockMimeAll || Mime == Type || (Mime == BlockMimeNonAudio && Type >= 3))
      return true;
  }
  return false;
}
