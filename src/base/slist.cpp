/*
 * Keeps strings in a singly linked list that owns its items: the two add functions create them,
 * and removing, popping or clearing deletes them. First, Last and Count must change together, as
 * appending relies on Last and an empty list has both pointers null. Loading and saving go through
 * a temporary TMyStringList and report a caught exception as false. No function here takes a lock.
 */
#include "base/slist.h"

#include "base/classes2.h"

#include <utility>

namespace {

bool TextMatches(const std::string &Stored, std::string_view Text, bool IgnoreCase) {
  return IgnoreCase ? SameTextAZ(Stored, Text) : std::string_view(Stored) == Text;
}

bool SaveLines(const TSList &List, const std::string &FileName, bool Sorted) {
  TMyStringList Lines;
  // Sorting works on this copy, so the order of List itself does not change.
  SListToStrings(List, Lines);
  if (Sorted)
    Lines.Sort();
  try {
    Lines.SaveToFile(FileName);
  } catch (const std::exception &) {
    return false;
  }
  return true;
}

} // namespace

TSList::~TSList() { SListClear(*this); }

// Only resets the fields and frees nothing; on a filled list the items would leak, so SListClear
// deletes them first.
void SListInit(TSList &List) {
  List.Count = 0;
  List.First = nullptr;
  List.Last = nullptr;
}

void SListClear(TSList &List) {
  TStringHashItem *P = List.First;
  while (P) {
    // Next has to be read before the item holding it is deleted.
    TStringHashItem *Next = P->Next;
    delete P;
    P = Next;
  }
  SListInit(List);
}

TStringHashItem *SListAddFirst(TSList &List, std::string Text) {
  auto *P = new TStringHashItem{std::move(Text), List.First};
  if (!List.First)
    List.Last = P;
  List.First = P;
  List.Count++;
  return P;
}

TStringHashItem *SListAddLast(TSList &List, std::string Text) {
  auto *P = new TStringHashItem{std::move(Text), nullptr};
  if (List.Last)
    List.Last->Next = P;
  else
    List.First = P;
  List.Last = P;
  List.Count++;
  return P;
}

// Removes just the first match; later duplicates stay.
bool SListRemove(TSList &List, std::string_view Text, bool IgnoreCase) {
  TStringHashItem *Prev = nullptr;
  for (TStringHashItem *P = List.First; P; Prev = P, P = P->Next) {
    if (!TextMatches(P->Str, Text, IgnoreCase))
      continue;
    (Prev ? Prev->Next : List.First) = P->Next;
    // Prev is null when the only item goes, which leaves both ends null as in a fresh list.
    if (List.Last == P)
      List.Last = Prev;
    delete P;
    List.Count--;
    return true;
  }
  return false;
}

void SListPop(TSList &List) {
  TStringHashItem *P = List.First;
  if (!P)
    return;
  List.First = P->Next;
  // Without this, Last would point to the deleted item and the next SListAddLast would write
  // through it.
  if (!List.First)
    List.Last = nullptr;
  delete P;
  List.Count--;
}

bool SListContains(const TSList &List, std::string_view Text, bool IgnoreCase) {
  for (const TStringHashItem *P = List.First; P; P = P->Next)
    if (TextMatches(P->Str, Text, IgnoreCase))
      return true;
  return false;
}

// Returns the stored spelling, which may differ from Text when IgnoreCase is set. An empty result
// can mean no match or a matching empty entry.
std::string SListFind(const TSList &List, std::string_view Text, bool IgnoreCase) {
  for (const TStringHashItem *P = List.First; P; P = P->Next)
    if (TextMatches(P->Str, Text, IgnoreCase))
      return P->Str;
  return std::string();
}

bool SListLoadFromFile(TSList &List, const std::string &FileName) {
  // Cleared before reading, so a failed load leaves the list empty rather than with its old
  // content.
  SListClear(List);
  TMyStringList Lines;
  try {
    Lines.LoadFromFile(FileName);
  } catch (const std::exception &) {
    return false;
  }
  for (int32_t i = 0; i < Lines.Count; i++)
    SListAddLast(List, std::move(Lines.List[i].FString));
  return true;
}

bool SListSaveToFile(const TSList &List, const std::string &FileName) {
  return SaveLines(List, FileName, false);
}

bool SListSaveSorted(const TSList &List, const std::string &FileName) {
  return SaveLines(List, FileName, true);
}

void SListToStrings(const TSList &List, TMyStringList &Strings) {
  Strings.Clear();
  for (const TStringHashItem *P = List.First; P; P = P->Next)
    Strings.Add(P->Str);
}

void SListAssign(const TSList &Source, TSList &Dest) {
  // Assigning a list to itself must not empty it.
  if (&Source == &Dest)
    return;
  SListClear(Dest);
  for (const TStringHashItem *P = Source.First; P; P = P->Next)
    SListAddLast(Dest, P->Str);
}
