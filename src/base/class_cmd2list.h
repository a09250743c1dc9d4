#pragma once
// TNapCmd2 (two numbers and a text) and TNapCmd2List, the list that owns such records: the client
// statistics, the blocked-file entries and the sockets waiting for a delayed close. The client
// statistics ("clientstats.tzl") are loaded here.

#include "base/classes2.h"

#include <cstdint>
#include <string>
#include <string_view>

struct TNapCmd2 {
  int32_t Id = 0;
  int32_t Data = 0;
  std::string Text;
};

class TNapCmd2List : public TMyList {
public:
  TNapCmd2List() = default;
  ~TNapCmd2List() override;

  int32_t AddCmd(int32_t Id, int32_t Data, std::string Text);
  int32_t Add(const TNapCmd2 &Cmd) { return AddCmd(Cmd.Id, Cmd.Data, Cmd.Text); }
  // Disposes of the item and removes its slot; an index out of range is ignored.
  void Delete(int32_t Index);
  // The item itself (index checked like TMyList.Get).
  TNapCmd2 *Get(int32_t Index) const { return static_cast<TNapCmd2 *>(TMyList::Get(Index)); }
  // First item with equal Id and Data whose text equals S exactly, -1.
  int32_t IndexOf(int32_t Id, int32_t Data, std::string_view S) const;
  // Ids ascending; items with equal Ids keep their order.
  void SortById();
  // One line per item: mode 0 "Id Data Text", modes 1 and 2 "Id Text", any other mode an empty file.
  // Raises when the file cannot be written.
  void SaveToFile(const std::string &FileName, int32_t Mode) const;
  void Clear() override;

private:
  TNapCmd2 *Item(int32_t Index) const { return static_cast<TNapCmd2 *>(List[Index]); }
};

// Appends the record of one client-statistics line; false (nothing added) when its first word is not
// a count.
bool AddClientStatsLine(TNapCmd2List &List, const std::string &Line, int32_t Mode);
// Replaces List by the lines of a client-statistics file ("count text" per line; mode 0 files carry
// Data between them). A file that cannot be read leaves the list empty, unreported.
void LoadClientStats(TNapCmd2List &List, const std::string &FileName, int32_t Mode);

// The client statistics: one item per client text seen at login (Id = logins, Data = the text's string
// key, Text = the client text); created by the main window's start-up, nil before.
extern TNapCmd2List *db_software;
