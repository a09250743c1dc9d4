#pragma once
// TNapCmdEx (a number and two texts) and TNapCmdExList. Items and lists are recycled through two pools
// instead of being freed: channels and handlers take and give back such lists on every message.
// The pools belong to the server thread.

#include "base/classes2.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

struct TNapCmdEx {
  int32_t Id = 0;
  std::string Text1;
  std::string Text2;
};

class TNapCmdExList : public TMyList {
public:
  TNapCmdExList() = default;
  ~TNapCmdExList() override;

  // Fills a pooled item and appends it.
  int32_t AddCmd(int32_t Id, std::string Text1, std::string Text2);
  int32_t Add(const TNapCmdEx &Cmd) { return AddCmd(Cmd.Id, Cmd.Text1, Cmd.Text2); }
  // Returns the item to the pool and removes its slot; an index out of range is ignored.
  void Delete(int32_t Index);
  // A copy of the item; out of range gives Id -1 and empty texts.
  void GetCmd(int32_t Index, TNapCmdEx &Cmd) const;
  // The item itself (index checked like TMyList.Get).
  TNapCmdEx *Get(int32_t Index) const { return static_cast<TNapCmdEx *>(TMyList::Get(Index)); }
  // First item whose Text1 equals S exactly, -1.
  int32_t IndexOfText1(std::string_view S) const;
  void Clear() override;

private:
  TNapCmdEx *Item(int32_t Index) const { return static_cast<TNapCmdEx *>(List[Index]); }
};

// A list of TNapCmdEx with at most one item per Text1 and an index from Text1 to its item, so that
// finding or replacing an item does not compare every text. Items come and go only through Put and
// Clear; they stay in the order they were put.
class TKeyedCmdExList : private TNapCmdExList {
public:
  using TNapCmdExList::Count;
  using TNapCmdExList::Get;
  using TNapCmdExList::IndexOfText1;

  // Removes the item whose Text1 equals the new one's, if any, and appends the new item.
  void Put(int32_t Id, std::string Text1, std::string Text2);
  // The item whose Text1 equals Key, or nullptr.
  const TNapCmdEx *Find(std::string_view Key) const;
  void Clear() override;

private:
  // Keys are views of the items' own Text1, which stays put while the item is listed.
  std::unordered_map<std::string_view, TNapCmdEx *> Index;
};

// Free records (texts emptied) and free, empty lists; created on first use, no size limit.
extern TMyList *CmdExItemPool;
extern TMyList *CmdExListPool;

// The most recently released list, or a new one when the pool is empty.
TNapCmdExList *GetCmdExList();
// Clears L (its items go to the item pool) and keeps it for GetCmdExList; nothing for an absent list.
void ReleaseCmdExList(TNapCmdExList *L);
// The last record of the item pool, or a new zero-filled one.
TNapCmdEx *NewNapCmdEx();
// Empties both texts and keeps the record for NewNapCmdEx.
void ReleaseNapCmdEx(TNapCmdEx *Item);
// Program end: destroys every pooled list, then frees every pooled record, then both pools.
void FreeCmdExPools();
