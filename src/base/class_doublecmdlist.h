#pragma once
// TNapDoubleCmd (two numbers and two texts) and TNapDoubleCmdList, the queue type of the two queues
// between the window and the server thread (cmd_list and sync_reply_list). Any thread may add; the
// slot array is only touched under the queue's mutex, never while an item is built or disposed of.

#include "base/classes2.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct TNapDoubleCmd {
  int32_t Id = 0;
  int32_t Data = 0;
  std::string Text1;
  std::string Text2;
};

class TNapDoubleCmdList : public TMyList {
public:
  TNapDoubleCmdList() = default;
  ~TNapDoubleCmdList() override;

  // Appends a copy of the record; returns its index at the time of the append.
  int32_t AddCmd(int32_t Id, int32_t Data, std::string Text1, std::string Text2);
  int32_t Add(TNapDoubleCmd Cmd);
  // Unlinks the item under the lock, then disposes of it; an index out of range is ignored.
  void Delete(int32_t Index);
  // A copy of the item, taken under the lock; out of range gives Id -1, Data -1 and empty texts.
  void GetCmd(int32_t Index, TNapDoubleCmd &Cmd) const;
  // Count read under the lock (Count itself may be changing under another thread).
  int32_t GetCount() const;
  // Empties the queue in one step and hands back every item in order: the drainer's way to read it.
  std::vector<TNapDoubleCmd> TakeAll();
  // Called after every Add, from the adding thread, outside the lock: the drainer may be waiting.
  std::atomic<void (*)()> OnAdd{nullptr};
  void Clear() override;

private:
  mutable std::mutex Lock;

  // The unguarded slot operations of TMyList are not for a shared queue.
  using TMyList::Get;
  using TMyList::IndexOf;
  using TMyList::Insert;
  using TMyList::Put;
  using TMyList::SetCapacity;
  using TMyList::SetCount;

  // Moves the slot array out under the lock, leaving the queue empty.
  void Detach(TMyList &Into);
};
