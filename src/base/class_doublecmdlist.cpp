/*
 * Passes records of two numbers and two texts between threads as heap items that the list owns.
 * Adding builds the item first, links it under the mutex and then calls the hook; removal unlinks
 * under the mutex and deletes afterwards. TakeAll and Clear swap the whole array into a local
 * list, so other threads wait only for the swap.
 */
#include "base/class_doublecmdlist.h"

#include <utility>

TNapDoubleCmdList::~TNapDoubleCmdList() { Clear(); }

int32_t TNapDoubleCmdList::AddCmd(int32_t Id, int32_t Data, std::string Text1, std::string Text2) {
  return Add(TNapDoubleCmd{Id, Data, std::move(Text1), std::move(Text2)});
}

int32_t TNapDoubleCmdList::Add(TNapDoubleCmd Cmd) {
  auto *P = new TNapDoubleCmd(std::move(Cmd));
  int32_t Index;
  try {
    std::lock_guard<std::mutex> Guard(Lock);
    Index = TMyList::Add(P);
  } catch (...) {
    delete P;
    throw;
  }
  // The mutex is not recursive, so the hook runs after its release and may itself read the queue.
  if (void (*Hook)() = OnAdd.load())
    Hook();
  return Index;
}

void TNapDoubleCmdList::Delete(int32_t Index) {
  TNapDoubleCmd *P;
  {
    std::lock_guard<std::mutex> Guard(Lock);
    if (Index < 0 || Index >= Count)
      return;
    P = static_cast<TNapDoubleCmd *>(List[Index]);
    TMyList::Delete(Index);
  }
  delete P;
}

void TNapDoubleCmdList::GetCmd(int32_t Index, TNapDoubleCmd &Cmd) const {
  std::lock_guard<std::mutex> Guard(Lock);
  if (Index < 0 || Index >= Count) {
    Cmd.Id = -1;
    Cmd.Data = -1;
    Cmd.Text1.clear();
    Cmd.Text2.clear();
    return;
  }
  Cmd = *static_cast<const TNapDoubleCmd *>(List[Index]);
}

int32_t TNapDoubleCmdList::GetCount() const {
  std::lock_guard<std::mutex> Guard(Lock);
  return Count;
}

// Into must be a fresh list: its empty array becomes the queue's, and its destructor later frees
// the old one.
void TNapDoubleCmdList::Detach(TMyList &Into) {
  std::lock_guard<std::mutex> Guard(Lock);
  std::swap(List, Into.List);
  std::swap(Count, Into.Count);
  std::swap(Capacity, Into.Capacity);
}

std::vector<TNapDoubleCmd> TNapDoubleCmdList::TakeAll() {
  TMyList Taken;
  Detach(Taken);
  std::vector<TNapDoubleCmd> Items;
  Items.reserve(static_cast<size_t>(Taken.Count));
  for (int32_t i = 0; i < Taken.Count; i++) {
    auto *P = static_cast<TNapDoubleCmd *>(Taken.List[i]);
    Items.push_back(std::move(*P));
    delete P;
  }
  return Items;
}

void TNapDoubleCmdList::Clear() {
  TMyList Taken;
  Detach(Taken);
  for (int32_t i = Taken.Count - 1; i >= 0; i--)
    delete static_cast<TNapDoubleCmd *>(Taken.List[i]);
}
