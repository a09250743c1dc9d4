#pragma once
// The shared files of one connection: a TShare record per announced file in the connection's
// TShareList, which stores each directory text once (Dirs) and lets records refer to it by index.
// Server thread only.

#include "base/class_cmdlist.h"
#include "base/classes2.h"
#include "state/share2.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TLocalUser;

// A keyword under which a share is indexed and the block that holds it (0 when the keyword had
// reached its cap and the share is only counted), by their ids in the keyword index.
struct TKeywordPair {
  uint32_t Keyword;
  uint32_t Block;
};

// One shared file. A record is one allocation: this fixed part, then room for KeywordSlots pairs, then
// the name's bytes, so that a search reads a share's flags and keywords from one place. Made by
// NewShare, freed by DisposeShare or by the list that holds it; never copied.
struct TShare {
  TLocalUser *Owner = nullptr;
  uint64_t Size = 0; // the announced size, whole
  uint32_t Info = 0; // packed audio information, keyword count and counted flag (state/share2.h)
  // Three small fields in one word, so that the record stays at 24 bytes: a server holds one per
  // shared file of every local user.
  uint32_t DirIndex : 15 = 0;    // entry of the owner list's Dirs (at most MaxDirIndex)
  uint32_t NameLength : 13 = 0;  // at most MaxShareName
  uint32_t KeywordSlots : 4 = 0; // pairs the record has room for

  TShare(const TShare &) = delete;
  TShare &operator=(const TShare &) = delete;

  // The share's keyword pairs (as many as the keyword count of Info); nil when it has none.
  TKeywordPair *Keywords() {
    return ShareKeywordCount(Info) ? reinterpret_cast<TKeywordPair *>(this + 1) : nullptr;
  }
  const TKeywordPair *Keywords() const {
    return ShareKeywordCount(Info) ? reinterpret_cast<const TKeywordPair *>(this + 1) : nullptr;
  }
  // The file name part of the announced path.
  std::string_view Name() const {
    return {reinterpret_cast<const char *>(this + 1) + KeywordSlots * sizeof(TKeywordPair), NameLength};
  }

private:
  TShare() = default;
  static TShare *Alloc(std::string_view Name, int32_t KeywordSlots);
  friend TShare *NewShare(std::string_view Name, int32_t KeywordSlots);
  friend void SetShareKeywordSlots(TShare *&Share, int32_t N);
};
static_assert(sizeof(TShare) == 24, "a share record grew");

// The longest name a record holds: more than a client's frame can carry.
constexpr size_t MaxShareName = 8191;

// A record with every number 0, no owner, no keywords and the given name (at most MaxShareName
// bytes), with room for KeywordSlots pairs.
TShare *NewShare(std::string_view Name, int32_t KeywordSlots = 0);
// Frees the record; the keyword index is not touched (for a share that was never indexed). Nil is
// ignored.
void DisposeShare(TShare *Share);
// Sets the keyword count to N (0..15). A record without room for N pairs is moved to a larger one, so
// Share may change: only for a record that no list and no keyword block holds yet.
void SetShareKeywordSlots(TShare *&Share, int32_t N);
// Keyword count 0.
void FreeShareKeywords(TShare *Share);

// Cuts a path after its last '/' or '\' that is not among its last three characters: Dir keeps the
// separator, Name the rest; without such a separator Dir is empty and Name the whole path.
void SplitPath(std::string_view Path, std::string_view &Dir, std::string_view &Name);

// The largest directory index a share can hold.
constexpr int32_t MaxDirIndex = 32767;

// The directories of a share list: Id = the number of shares using the entry, Text = the directory as
// announced, with its separator. The entries come from the share memory, beside the records, rather
// than the heap (a sharer adds one for nearly every directory it names): add and remove them only
// through this class.
class TDirList : public TNapCmdList {
public:
  TDirList() = default;
  ~TDirList() override;

  // A new entry with Id 0; its index.
  int32_t AddDir(std::string_view Dir);
  // Removes entry Index; an index out of range is ignored.
  void Delete(int32_t Index);
  void Clear() override;
  // Destroys and frees one entry taken out of the list.
  static void Dispose(TNapCmd *Entry);

protected:
  // Doubling: a sharer's directories arrive one by one.
  void Grow() override;
};

// The shares of one connection, in the order announced. Change it only through its own methods: it
// keeps a key per share and per directory beside the items for its backward searches.
class TShareList : public TMyList {
public:
  TDirList *Dirs;
  // Some entry of Dirs may be unused; PackDirs removes such entries.
  bool NeedsPack = false;

  TShareList();
  ~TShareList() override;

  TShare *Get(int32_t Index) const { return static_cast<TShare *>(TMyList::Get(Index)); }
  // References the share's directory entry and appends it; the list owns it from now on.
  int32_t Add(TShare *Share) { return Add(Share, NameKey(Share->Name())); }
  // The same with NameKey(Share->Name()) known.
  int32_t Add(TShare *Share, uint32_t Key);
  // The key a share's name is kept and looked up by.
  static uint32_t NameKey(std::string_view Name);
  // Removes share Index: releases its directory entry when ReleaseDir, takes it out of the keyword
  // index while the server is running, frees it; later items move down. An index out of range is
  // ignored.
  void Delete(int32_t Index, bool ReleaseDir);
  // Removes every share, last first. While the server is running each leaves the keyword index; once
  // it is not (shutdown, the index is freed as a whole) the records are freed without touching it.
  void Clear() override;

  // The last share whose directory text and name, as announced, make up FullName exactly.
  TShare *FindShare(std::string_view FullName) const;
  int32_t IndexOf(std::string_view FullName) const;
  // The last share with this directory entry and name; -1 when none.
  int32_t IndexOfName(int32_t DirIndex, std::string_view Name) const {
    return IndexOfName(DirIndex, Name, NameKey(Name));
  }
  // The same with Key = NameKey(Name).
  int32_t IndexOfName(int32_t DirIndex, std::string_view Name, uint32_t Key) const;

  // The entry of Dirs that holds Dir (case matters); a new unused entry when none does. The new
  // entry marks the list for packing, so that it goes again if no share comes to use it; when the
  // table is full, unused entries are packed away first.
  int32_t DirIndex(std::string_view Dir);
  void ReferenceDir(int32_t Index);
  // One share less uses entry Index; an entry already unused is removed at once (later shares' indexes
  // move down). An entry that becomes unused stays until PackDirs.
  void ReleaseDir(int32_t Index);
  // Directory text and name of share Index.
  std::string FullName(int32_t Index) const;
  // Removes every unused directory entry and renumbers the shares' entries.
  void PackDirs();

protected:
  void Grow() override;

private:
  std::vector<uint32_t> NameKeys; // per share: hash of its name
  std::vector<uint32_t> DirKeys;  // per Dirs entry: hash of its text
  int32_t LastDir = -1;           // the entry DirIndex returned last

  // The entry of Dirs that holds Dir (Key = its hash); -1 when none does.
  int32_t FindDir(std::string_view Dir, uint32_t Key) const;
  void RemoveDir(int32_t Index);
  void ThrottleAfterMiss() const;
};
