/*
 * Keeps two lists of nicks in memory, each with its own data file, and loads, edits and saves
 * them. Edits go through FriendKey, so stored and removed nicks have one form. The Locked
 * functions take StateLock themselves and must not be called with it held.
 */
#include "server/friends.h"

#include "base/classes2.h"
#include "base/logging.h"
#include "base/quendstrings.h"
#include "base/vars.h"
#include "server/registered.h"
#include "server/thread.h"

#include <mutex>

TSList Friends;
TSList Friends2;

namespace {

struct TFriendsFile {
  TSList &List;
  const char *Name;
  // The file existed but could not be read: it is never written over during this run.
  bool LoadFailed = false;
};

TFriendsFile Files[] = {{Friends, "friends"}, {Friends2, "friends2"}};

// Goes by address, so a copy of Friends2 would count as the first list.
TFriendsFile &FileOf(const TSList &List) { return &List == &Friends2 ? Files[1] : Files[0]; }

std::string FileName(const TFriendsFile &File) { return std::string(File.Name) + ".tzl"; }

void LoadFile(TFriendsFile &File) {
  SListClear(File.List);
  TMyStringList Lines;
  if (ReadDataFile(DataFileToLoad(File.Name), Lines, File.LoadFailed))
    for (int32_t I = 0; I < Lines.Count; I++)
      SListAddLast(File.List, Lines[I]);
  if (File.LoadFailed)
    StartupLog("mainform::create: cannot read \"" + FileName(File) + "\" !!!");
  else
    SListSaveToFile(File.List, BackupDir + FileName(File));
}

} // namespace

// The cast keeps bytes from 128 up out of the control range where char is signed.
bool FitsOnOneLine(std::string_view Nick) {
  for (char C : Nick)
    if (static_cast<unsigned char>(C) < 32 || C == 127)
      return false;
  return true;
}

bool IsFriend(std::string_view Nick) { return SListContains(Friends, Nick, true); }

bool IsServerFriend(std::string_view Nick) { return SListContains(Friends2, Nick, true); }

// " Bob " becomes "bob"; an empty key means the nick cannot be stored.
std::string FriendKey(std::string_view Nick) {
  std::string Key = LowerCase(TrimView(Nick));
  return FitsOnOneLine(Key) ? Key : std::string();
}

bool AddFriendNick(TSList &List, std::string_view Nick) {
  std::string Key = FriendKey(Nick);
  if (Key.empty() || SListContains(List, Key, true))
    return false;
  SListAddFirst(List, std::move(Key));
  return true;
}

bool RemoveFriendNick(TSList &List, std::string_view Nick) {
  const std::string Key = FriendKey(Nick);
  return !Key.empty() && SListRemove(List, Key, true);
}

void LoadFriends() {
  for (TFriendsFile &File : Files)
    LoadFile(File);
}

bool SaveFriends(const TSList &List) {
  const TFriendsFile &File = FileOf(List);
  return !File.LoadFailed && SListSaveSorted(List, AppDir + FileName(File));
}

bool SaveFriendsLocked(const TSList &List) {
  TSList Copy;
  {
    // Only the copying needs the lock; the disk write runs without it. The file is still chosen by
    // List, as Copy has another address.
    std::lock_guard<std::mutex> Guard(StateLock);
    if (FileOf(List).LoadFailed)
      return false;
    SListAssign(List, Copy);
  }
  return SListSaveSorted(Copy, AppDir + FileName(FileOf(List)));
}

bool ReloadFriendsLocked() {
  TMyStringList Lines;
  bool Failed = false;
  if (!ReadDataFile(DataFileToLoad(Files[0].Name), Lines, Failed) || Failed)
    return false;
  // Filled before the lock is taken, so a failed read leaves Friends as it was. Friends2 is not
  // reloaded.
  TSList Fresh;
  for (int32_t I = 0; I < Lines.Count; I++)
    SListAddLast(Fresh, Lines[I]);
  std::lock_guard<std::mutex> Guard(StateLock);
  SListAssign(Fresh, Friends);
  return true;
}

void FreeFriends() {
  SListClear(Friends);
  SListClear(Friends2);
}
