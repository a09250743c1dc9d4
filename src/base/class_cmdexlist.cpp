/*
 * Holds records of a number and two texts, and recycles both records and whole lists through two
 * shared pools. AddCmd draws a record from the item pool and Delete returns it, so clearing a list
 * refills that pool. The keyed list adds a hash index whose keys are views into the records, so
 * index and list must change together.
 */
#include "base/class_cmdexlist.h"

#include <utility>

TMyList *CmdExItemPool = nullptr;
TMyList *CmdExListPool = nullptr;

namespace {

TMyList &Pool(TMyList *&P) {
  if (!P)
    P = new TMyList;
  return *P;
}

// Takes the last entry of a pool, or nullptr when it is empty.
void *TakeLast(TMyList *P) {
  if (!P || P->Count == 0)
    return nullptr;
  void *Item = P->List[P->Count - 1];
  P->Count--;
  return Item;
}

} // namespace

TNapCmdExList::~TNapCmdExList() { Clear(); }

int32_t TNapCmdExList::AddCmd(int32_t Id, std::string Text1, std::string Text2) {
  TNapCmdEx *P = NewNapCmdEx();
  P->Id = Id;
  P->Text1 = std::move(Text1);
  P->Text2 = std::move(Text2);
  try {
    return TMyList::Add(P);
  } catch (...) {
    ReleaseNapCmdEx(P);
    throw;
  }
}

void TNapCmdExList::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count)
    return;
  ReleaseNapCmdEx(Item(Index));
  TMyList::Delete(Index);
}

void TNapCmdExList::GetCmd(int32_t Index, TNapCmdEx &Cmd) const {
  if (Index < 0 || Index >= Count) {
    Cmd.Id = -1;
    Cmd.Text1.clear();
    Cmd.Text2.clear();
    return;
  }
  Cmd = *Item(Index);
}

int32_t TNapCmdExList::IndexOfText1(std::string_view S) const {
  for (int32_t i = 0; i < Count; i++)
    if (Item(i)->Text1 == S)
      return i;
  return -1;
}

void TNapCmdExList::Clear() {
  for (int32_t i = Count - 1; i >= 0; i--)
    Delete(i);
  TMyList::Clear();
}

void TKeyedCmdExList::Put(int32_t Id, std::string Text1, std::string Text2) {
  if (const auto Old = Index.find(Text1); Old != Index.end()) {
    TNapCmdEx *Item = Old->second;
    // The key is a view of this item's Text1, which Delete empties on release, so the index entry
    // has to go first.
    Index.erase(Old);
    TNapCmdExList::Delete(IndexOf(Item));
  }
  const int32_t At = AddCmd(Id, std::move(Text1), std::move(Text2));
  TNapCmdEx *Item = TNapCmdExList::Get(At);
  try {
    // The key must view the listed item's own text: the parameter was moved from and ends with
    // this call.
    Index.emplace(Item->Text1, Item);
  } catch (...) {
    TNapCmdExList::Delete(At);
    throw;
  }
}

const TNapCmdEx *TKeyedCmdExList::Find(std::string_view Key) const {
  const auto It = Index.find(Key);
  return It == Index.end() ? nullptr : It->second;
}

void TKeyedCmdExList::Clear() {
  Index.clear();
  TNapCmdExList::Clear();
}

TNapCmdExList *GetCmdExList() {
  void *L = TakeLast(CmdExListPool);
  return L ? static_cast<TNapCmdExList *>(L) : new TNapCmdExList;
}

// L must not be used or released again afterwards, or two later callers of GetCmdExList could be
// given the same list.
void ReleaseCmdExList(TNapCmdExList *L) {
  if (!L)
    return;
  L->Clear();
  Pool(CmdExListPool).Add(L);
}

// A recycled record still carries its old Id, so the caller must set it, as AddCmd does.
TNapCmdEx *NewNapCmdEx() {
  void *P = TakeLast(CmdExItemPool);
  return P ? static_cast<TNapCmdEx *>(P) : new TNapCmdEx;
}

void ReleaseNapCmdEx(TNapCmdEx *Item) {
  Item->Text1.clear();
  Item->Text2.clear();
  Pool(CmdExItemPool).Add(Item);
}

void FreeCmdExPools() {
  // Lists go first: destroying one runs Clear, which hands any items it holds to the item pool.
  if (CmdExListPool) {
    for (int32_t i = 0; i < CmdExListPool->Count; i++)
      delete static_cast<TNapCmdExList *>(CmdExListPool->List[i]);
    delete CmdExListPool;
    CmdExListPool = nullptr;
  }
  if (CmdExItemPool) {
    for (int32_t i = 0; i < CmdExItemPool->Count; i++)
      delete static_cast<TNapCmdEx *>(CmdExItemPool->List[i]);
    delete CmdExItemPool;
    CmdExItemPool = nullptr;
  }
}
