#include "state/friends.h"

#include "base/classes2.h"
#include "base/convert.h"
#include "base/logging.h"
#include "base/quendstrings.h"
#include "base/vars.h"
#include "config/listfiles.h"
#include "state/statelock.h"

#include <mutex>
#include <unordered_set>

TSList Friends;
TSList Friends2;

namespace {

struct TFriendsFile {
  TSList &List;
  const char *Name;
};

TFriendsFile Files[] = {{Friends, "friends"}, {Friends2, "friends2"}};

const TFriendsFile &FileOf(const TSList &List) { return &List == &Friends2 ? Files[1] : Files[0]; }

std::string FileName(const TFriendsFile &File) { return std::string(File.Name) + ".tzl"; }

// One nick per line, as the add command takes it. The lines are kept as they stand, one per nick
// (letter case aside: two would trade places at every save, which sorts without case). Reads the file
// of File into List; false when the file could not be used (List is then empty).
bool ReadFriendsFile(const TFriendsFile &File, TSList &List) {
  SListClear(List);
  TMyStringList Lines;
  TListReader Reader(DataFileToLoad(File.Name));
  if (Reader.Read(Lines)) {
    std::unordered_set<std::string> Seen;
    for (int32_t I = 0; I < Lines.Count; I++) {
      const std::string &Line = Lines[I];
      if (TrimView(Line).empty() || !Reader.Clean(I, Line))
        continue;
      std::string Key = FriendKey(Line);
      if (Key.empty()) {
        Reader.Skip(I, "not a nick");
        continue;
      }
      if (!Seen.insert(Key).second) {
        Reader.Skip(I, "the nick " + Key + " was read before");
        continue;
      }
      Reader.Take();
      SListAddLast(List, Line);
    }
    if (!Reader.Finish())
      SListClear(List);
  }
  return !Reader.Unreadable();
}

void LoadFile(const TFriendsFile &File) {
  if (!ReadFriendsFile(File, File.List))
    StartupLog("mainform::create: cannot read \"" + FileName(File) + "\" !!!");
  else
    SListSaveToFile(File.List, BackupDir + FileName(File));
}

} // namespace

bool FitsOnOneLine(std::string_view Nick) {
  for (char C : Nick)
    if (static_cast<unsigned char>(C) < 32 || C == 127)
      return false;
  return true;
}

bool IsFriend(std::string_view Nick) { return SListContains(Friends, Nick, true); }

bool IsServerFriend(std::string_view Nick) { return SListContains(Friends2, Nick, true); }

std::string FriendKey(std::string_view Nick) {
  std::string Key = LowerCase(TrimView(Nick));
  // An entry no user can log in with would never match anybody.
  return IsValidNick(Key, true) ? Key : std::string();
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
  const std::string Path = AppDir + FileName(FileOf(List));
  return ListFileWritable(Path) && SListSaveSorted(List, Path);
}

bool SaveFriendsLocked(const TSList &List) {
  const std::string Path = AppDir + FileName(FileOf(List));
  if (!ListFileWritable(Path))
    return false;
  TSList Copy;
  {
    std::lock_guard<std::mutex> Guard(StateLock);
    SListAssign(List, Copy);
  }
  return SListSaveSorted(Copy, Path);
}

bool ReloadFriendsLocked() {
  TSList Fresh;
  if (!ReadFriendsFile(Files[0], Fresh))
    return false;
  std::lock_guard<std::mutex> Guard(StateLock);
  SListAssign(Fresh, Friends);
  return true;
}

void FreeFriends() {
  SListClear(Friends);
  SListClear(Friends2);
}
