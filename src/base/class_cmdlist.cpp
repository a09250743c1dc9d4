/*
 * Stores records of a number and a text in a list that owns them: AddCmd allocates, Delete frees,
 * and Clear and the destructor work through Delete. The lookups scan from the front and return the
 * first match or -1, while GetCmd, Id and Text answer a bad index with a default instead of
 * raising.
 */
#include "base/class_cmdlist.h"

#include <algorithm>
#include <utility>

namespace {
// Text returns a reference, so a bad index needs a string that outlives the call.
const std::string EmptyText;
}

TNapCmdList::~TNapCmdList() { Clear(); }

int32_t TNapCmdList::AddCmd(int32_t Id, std::string Text) {
  auto *P = new TNapCmd{Id, std::move(Text)};
  try {
    return TMyList::Add(P);
  } catch (...) {
    delete P;
    throw;
  }
}

void TNapCmdList::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count)
    return;
  delete Item(Index);
  TMyList::Delete(Index);
}

void TNapCmdList::GetCmd(int32_t Index, TNapCmd &Cmd) const {
  if (Index < 0 || Index >= Count) {
    Cmd.id = -1;
    Cmd.cmd.clear();
    return;
  }
  Cmd = *Item(Index);
}

int32_t TNapCmdList::Id(int32_t Index) const { return Index < 0 || Index >= Count ? -1 : Item(Index)->id; }

const std::string &TNapCmdList::Text(int32_t Index) const {
  return Index < 0 || Index >= Count ? EmptyText : Item(Index)->cmd;
}

int32_t TNapCmdList::IndexOfId(int32_t Id) const {
  for (int32_t i = 0; i < Count; i++)
    if (Item(i)->id == Id)
      return i;
  return -1;
}

int32_t TNapCmdList::IndexOf(int32_t Id, std::string_view S) const {
  for (int32_t i = 0; i < Count; i++) {
    const TNapCmd *P = Item(i);
    if (P->id == Id && P->cmd == S)
      return i;
  }
  return -1;
}

int32_t TNapCmdList::IndexOfText(std::string_view S, bool IgnoreCase) const {
  for (int32_t i = 0; i < Count; i++) {
    const std::string &T = Item(i)->cmd;
    // Lengths are compared first, so texts of unequal length never match, even with IgnoreCase.
    if (T.size() == S.size() && (IgnoreCase ? SameTextAZ(T, S) : T == S))
      return i;
  }
  return -1;
}

int64_t TNapCmdList::TextSize() const {
  int64_t Size = 0;
  for (int32_t i = 0; i < Count; i++)
    Size += static_cast<int64_t>(Item(i)->cmd.size());
  return Size;
}

// Equal ids go by text, also descending: (2, a), (5, b), (5, c) becomes (5, c), (5, b), (2, a).
void TNapCmdList::SortByIdDesc() {
  // Items equal in both id and text are interchangeable, so the order below fixes the result.
  std::sort(List, List + Count, [](const void *A, const void *B) {
    auto *X = static_cast<const TNapCmd *>(A);
    auto *Y = static_cast<const TNapCmd *>(B);
    return X->id != Y->id ? X->id > Y->id : X->cmd > Y->cmd;
  });
}

void TNapCmdList::Clear() {
  for (int32_t i = Count - 1; i >= 0; i--)
    Delete(i);
  TMyList::Clear();
}

TNapCmdList *NewCmdList() { return new TNapCmdList; }

// Deleting a null list does nothing; otherwise the destructor frees the items too.
void FreeCmdList(TNapCmdList *L) { delete L; }
