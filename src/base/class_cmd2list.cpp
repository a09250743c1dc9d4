/*
 * Keeps a list of heap records, each two numbers and a text, and reads and writes them as text
 * lines. AddCmd hands a record to the list and Delete frees it, so Clear and the destructor work
 * through Delete. LoadClientStats empties the list, then feeds each line to AddClientStatsLine,
 * which appends through AddCmd; SaveToFile writes the lines back.
 */
#include "base/class_cmd2list.h"

#include "base/quendstrings.h"
#include "base/ticks.h"

#include <algorithm>
#include <charconv>
#include <utility>

TNapCmd2List::~TNapCmd2List() { Clear(); }

int32_t TNapCmd2List::AddCmd(int32_t Id, int32_t Data, std::string Text) {
  auto *P = new TNapCmd2{Id, Data, std::move(Text)};
  // The list owns the record only once Add has returned, so when Add throws the record is freed
  // here.
  try {
    return TMyList::Add(P);
  } catch (...) {
    delete P;
    throw;
  }
}

void TNapCmd2List::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count)
    return;
  delete Item(Index);
  TMyList::Delete(Index);
}

int32_t TNapCmd2List::IndexOf(int32_t Id, int32_t Data, std::string_view S) const {
  for (int32_t i = 0; i < Count; i++) {
    const TNapCmd2 *P = Item(i);
    if (P->Id == Id && P->Data == Data && P->Text == S)
      return i;
  }
  return -1;
}

void TNapCmd2List::SortById() {
  std::stable_sort(List, List + Count, [](const void *A, const void *B) {
    return static_cast<const TNapCmd2 *>(A)->Id < static_cast<const TNapCmd2 *>(B)->Id;
  });
}

void TNapCmd2List::SaveToFile(const std::string &FileName, int32_t Mode) const {
  TMyStringList Lines;
  if (Mode >= 0 && Mode <= 2) {
    Lines.SetCapacity(Count);
    for (int32_t i = 0; i < Count; i++) {
      // Indexes 50, 250, 450 and so on call CpuThrottle; a list of 50 items or fewer never does.
      if (i % 200 == 50)
        CpuThrottle();
      const TNapCmd2 *P = Item(i);
      std::string Line = std::to_string(P->Id);
      Line += ' ';
      if (Mode == 0) {
        Line += std::to_string(P->Data);
        Line += ' ';
      }
      Line += P->Text;
      Lines.Add(std::move(Line));
    }
  }
  Lines.SaveToFile(FileName);
}

void TNapCmd2List::Clear() {
  // Counting down keeps the indexes still to be visited valid as slots are removed.
  for (int32_t i = Count - 1; i >= 0; i--)
    Delete(i);
  TMyList::Clear();
}

bool AddClientStatsLine(TNapCmd2List &List, const std::string &Line, int32_t Mode) {
  std::string W = FirstParam(Line);
  if (!IsNumeric(W))
    return false;
  int32_t Id = StrToIntDef(W, 0);
  std::string Rest = GetParamTail(Line, 1);
  int32_t Data;
  if (Mode == 0) {
    Data = StrToIntDef(FirstParam(Rest), 0);
    Rest = GetParamTail(Rest, 1);
  } else {
    // Outside mode 0 the line carries no Data, so it is computed again from the text.
    Data = NickHash(Rest, Mode != 1);
  }
  List.AddCmd(Id, Data, std::move(Rest));
  return true;
}

void LoadClientStats(TNapCmd2List &List, const std::string &FileName, int32_t Mode) {
  List.Clear();
  TMyStringList Lines;
  try {
    Lines.LoadFromFile(FileName);
  } catch (const std::exception &) {
    return;
  }
  for (int32_t i = 0; i < Lines.Count; i++)
    AddClientStatsLine(List, Lines.List[i].FString, Mode);
}

TNapCmd2List *db_software = nullptr;
