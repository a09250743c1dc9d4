#pragma once
// The system's growable containers: TMyList (an array of untyped pointers, base of every typed record
// list) and TMyStrings / TMyStringList (a list of text and object pairs that loads and saves text
// files line by line), the creation routines, ReadFileText, which reads a file whole, and
// WriteFileAtomic, the file writer of every saver.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

// The largest Count and Capacity a list may reach.
constexpr int32_t MaxListSize = 0x7FFFFFF;

class EListError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class EStringListError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A file that cannot be opened for reading, or cannot be written.
class EFOpenError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class EFCreateError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The one case-insensitive comparison of the string lists: only A..Z / a..z fold (to upper case, so
// "_", "[", "]" and "^" sort after the letters), every byte compares unsigned; no locale involved.
int CompareTextAZ(std::string_view A, std::string_view B);
// The same comparison reduced to equality (lengths are compared first).
bool SameTextAZ(std::string_view A, std::string_view B);

// The capacity a full list grows to: +8 below 64, +32 below 256, +64 below 1024, else +128.
inline int32_t GrowCapacity(int32_t Capacity) {
  if (Capacity < 64)
    return Capacity + 8;
  if (Capacity < 256)
    return Capacity + 32;
  if (Capacity < 1024)
    return Capacity + 64;
  return Capacity + 128;
}

// Growable array of untyped pointers. It never owns what its slots point to; typed descendants own
// their items and override Clear to dispose of them (and call their own Clear from their destructor).
class TMyList {
public:
  void **List = nullptr;
  int32_t Count = 0;
  int32_t Capacity = 0;

  TMyList() = default;
  TMyList(const TMyList &) = delete;
  TMyList &operator=(const TMyList &) = delete;
  virtual ~TMyList();

  int32_t Add(void *Item) {
    if (Count == Capacity)
      Grow();
    List[Count] = Item;
    return Count++;
  }
  void Insert(int32_t Index, void *Item);
  void Delete(int32_t Index);
  void *Get(int32_t Index) const {
    if (Index < 0 || Index >= Count)
      Error("List index out of bounds (%d)", Index);
    return List[Index];
  }
  void Put(int32_t Index, void *Item) {
    if (Index < 0 || Index >= Count)
      Error("List index out of bounds (%d)", Index);
    List[Index] = Item;
  }
  int32_t IndexOf(const void *Item) const;
  void SetCapacity(int32_t NewCapacity);
  void SetCount(int32_t NewCount);
  virtual void Clear();

protected:
  virtual void Grow();
  // Raises EListError with Msg, its "%d" replaced by Data.
  [[noreturn]] virtual void Error(const char *Msg, int32_t Data) const;
};

class TMyStrings;
using TNotifyEvent = std::function<void(TMyStrings *Sender)>;

enum TDuplicates : uint8_t { dupIgnore = 0, dupAccept = 1, dupError = 2 };

// The shared behaviour of every string list. The storage operations are left to the descendant; the
// routines built on them (objects, merging, line text, files, update nesting) live here.
class TMyStrings {
public:
  int32_t UpdateCount = 0;

  TMyStrings() = default;
  TMyStrings(const TMyStrings &) = delete;
  TMyStrings &operator=(const TMyStrings &) = delete;
  virtual ~TMyStrings() = default;

  virtual const std::string &Get(int32_t Index) const = 0;
  virtual int32_t GetCount() const = 0;
  virtual void *GetObject(int32_t Index) const = 0;
  virtual int32_t GetCapacity() const = 0;
  virtual void SetCapacity(int32_t NewCapacity) = 0;
  virtual void Put(int32_t Index, std::string S) = 0;
  virtual void PutObject(int32_t Index, void *Obj) = 0;
  virtual int32_t Add(std::string S) = 0;
  virtual void Clear() = 0;
  virtual void Delete(int32_t Index) = 0;
  virtual void Exchange(int32_t Index1, int32_t Index2) = 0;
  // First entry equal to S ignoring case (CompareTextAZ), -1 when none.
  virtual int32_t IndexOf(std::string_view S) const = 0;
  virtual void Insert(int32_t Index, std::string S) = 0;

  int32_t AddObject(std::string S, void *Obj);
  void InsertObject(int32_t Index, std::string S, void *Obj);
  // Every (text, object) pair of Other in order, inside one update.
  void AddStrings(const TMyStrings &Other);
  // Clear, then AddStrings (Source), inside one update.
  void Assign(const TMyStrings &Source);
  void Move(int32_t CurIndex, int32_t NewIndex);
  // Same count and every text equal byte for byte (the only comparison that minds case).
  bool Equals(const TMyStrings &Other) const;
  // Every text followed by CR LF, the last one included.
  std::string GetTextStr() const;
  // Clear, then one entry per line: CR, LF and CR LF each end a line; a final line break adds no empty
  // line. A NUL byte is an ordinary byte.
  void SetTextStr(std::string_view Text);
  // SetTextStr of the text up to its first NUL byte.
  void SetText(const char *Text);
  // Raises EFOpenError when the file cannot be read (the list is then unchanged).
  void LoadFromFile(const std::string &FileName);
  // Writes GetTextStr through WriteFileAtomic; raises EFCreateError when that fails.
  void SaveToFile(const std::string &FileName) const;
  void BeginUpdate();
  void EndUpdate();
  const std::string &operator[](int32_t Index) const { return Get(Index); }

protected:
  virtual void SetUpdateState(bool Updating) {}
};

struct TStringItem {
  std::string FString;
  void *FObject = nullptr;
};

class TMyStringList : public TMyStrings {
public:
  // Holds at least Capacity items (see Grow).
  TStringItem *List = nullptr;
  int32_t Count = 0;
  int32_t Capacity = 0;
  // Matters only while the list is sorted.
  TDuplicates Duplicates = dupIgnore;
  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

  TMyStringList() = default;
  ~TMyStringList() override;

  const std::string &Get(int32_t Index) const override {
    if (Index < 0 || Index >= Count)
      Error("List index out of bounds (%d)", Index);
    return List[Index].FString;
  }
  int32_t GetCount() const override { return Count; }
  void *GetObject(int32_t Index) const override {
    if (Index < 0 || Index >= Count)
      Error("List index out of bounds (%d)", Index);
    return List[Index].FObject;
  }
  int32_t GetCapacity() const override { return Capacity; }
  void SetCapacity(int32_t NewCapacity) override;
  void Put(int32_t Index, std::string S) override;
  void PutObject(int32_t Index, void *Obj) override;
  int32_t Add(std::string S) override;
  void Clear() override;
  void Delete(int32_t Index) override;
  void Exchange(int32_t Index1, int32_t Index2) override;
  int32_t IndexOf(std::string_view S) const override;
  void Insert(int32_t Index, std::string S) override;

  // Bisection over a sorted list: True when S is there; Index is its position, or where it belongs.
  virtual bool Find(std::string_view S, int32_t &Index) const;
  virtual void Sort();
  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);

protected:
  virtual void Changed();
  virtual void Changing();
  void SetUpdateState(bool Updating) override;

private:
  bool FSorted = false;
  int32_t FAllocated = 0;

  void Reallocate(int32_t Slots);
  void Grow();
  void InsertItem(int32_t Index, std::string S);
  void QuickSort(int32_t L, int32_t R);
  [[noreturn]] static void Error(const char *Msg, int32_t Data);
};

TMyList *NewList();
void FreeList(TMyList *L);
// Every text-file loader and saver takes its line list from here (unsorted, dupIgnore).
TMyStringList *NewStringList();
void FreeStringList(TMyStringList *L);

// The whole content of FileName; raises EFOpenError, with the file's name and the system's reason,
// when it cannot be opened or read.
std::string ReadFileText(const std::string &FileName);
// Writes Data to a temporary file in the folder of FileName and renames it over FileName, keeping the
// old file's permission bits, so a crash or a full disk never leaves a cut file. Returns False (errno
// tells why, no temporary file is left) when anything fails.
// A failure is also logged with the file's name and the system's reason, and counted.
bool WriteFileAtomic(const std::string &FileName, std::string_view Data);
// How many WriteFileAtomic calls of this process have failed.
uint32_t FileWriteFailures();
// Deletes the temporary files (regular files only) that interrupted WriteFileAtomic calls left in Dir,
// each named after its target + ".tmp" + the writer's process id + "_" + digits, unless their writer
// still runs; returns how many.
int32_t RemoveStaleTempFiles(const std::string &Dir);
