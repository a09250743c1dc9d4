#pragma once
// TNapCmd (a number and a text) and TNapCmdList, the list that owns such records: tokens, directory
// names, batches of link messages. TNapCmd is also the type of the current protocol command.

#include "base/classes2.h"

#include <cstdint>
#include <string>
#include <string_view>

struct TNapCmd {
  int32_t id = 0;
  std::string cmd;
};

class TNapCmdList : public TMyList {
public:
  TNapCmdList() = default;
  ~TNapCmdList() override;

  int32_t AddCmd(int32_t Id, std::string Text);
  int32_t Add(const TNapCmd &Cmd) { return AddCmd(Cmd.id, Cmd.cmd); }
  // Disposes of the item and removes its slot; an index out of range is ignored.
  void Delete(int32_t Index);
  // A copy of the item; out of range gives id -1 and an empty text.
  void GetCmd(int32_t Index, TNapCmd &Cmd) const;
  // The item itself (index checked like TMyList.Get).
  TNapCmd *Get(int32_t Index) const { return static_cast<TNapCmd *>(TMyList::Get(Index)); }
  // The item's id, -1 out of range.
  int32_t Id(int32_t Index) const;
  // The item's text, empty out of range.
  const std::string &Text(int32_t Index) const;
  int32_t IndexOfId(int32_t Id) const;
  // First item with that id whose text equals S exactly, -1.
  int32_t IndexOf(int32_t Id, std::string_view S) const;
  // First item whose text equals S (A..Z / a..z folded when IgnoreCase), -1.
  int32_t IndexOfText(std::string_view S, bool IgnoreCase) const;
  // The sum of the lengths of all texts.
  int64_t TextSize() const;
  // Ids in descending order; equal ids with their texts in descending byte order.
  void SortByIdDesc();
  void Clear() override;

private:
  TNapCmd *Item(int32_t Index) const { return static_cast<TNapCmd *>(List[Index]); }
};

TNapCmdList *NewCmdList();
// Releases the list and its items (nothing for an absent list).
void FreeCmdList(TNapCmdList *L);
