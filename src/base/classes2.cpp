/*
 * Keeps growable lists of pointers and of text and object pairs, and reads and replaces whole
 * files. The pointer list shifts bare pointers with realloc and memmove, while the string list
 * moves real strings and so has its own array and growth. Merging, line splitting and saving are
 * built on the virtual storage calls of the descendant, so its rules for sorted lists apply to
 * loads as well. OnChanging and OnChange announce a change before and after it, and nested updates
 * reduce them to one pair. Saving goes through WriteFileAtomic, whose leftover temporary files
 * RemoveStaleTempFiles recognises by name.
 */
#include "base/classes2.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

#include "base/logging.h"
#include "base/vars.h"

namespace {

// Built at compile time: 'a' (97) maps to 65, and bytes outside a..z, those from 128 up included,
// map to themselves.
constexpr std::array<unsigned char, 256> MakeUpperTable() {
  std::array<unsigned char, 256> T{};
  for (int i = 0; i < 256; i++)
    T[i] = static_cast<unsigned char>(i >= 'a' && i <= 'z' ? i - 32 : i);
  return T;
}
constexpr std::array<unsigned char, 256> UpperAZ = MakeUpperTable();

// Replaces the first "%d" only; a message without one comes back unchanged and Data is not used.
std::string FormatError(const char *Msg, int32_t Data) {
  std::string S(Msg);
  size_t P = S.find("%d");
  if (P != std::string::npos)
    S.replace(P, 2, std::to_string(Data));
  return S;
}

std::string FileErrorText(const char *What, const std::string &FileName, int Err) {
  return std::string(What) + " \"" + FileName + "\". " + std::system_category().message(Err);
}

// Keeps a string list inside one update while a routine runs, also when it raises.
class TUpdateScope {
public:
  explicit TUpdateScope(TMyStrings &S) : S_(S) { S_.BeginUpdate(); }
  ~TUpdateScope() { S_.EndUpdate(); }
  TUpdateScope(const TUpdateScope &) = delete;
  TUpdateScope &operator=(const TUpdateScope &) = delete;

private:
  TMyStrings &S_;
};

} // namespace

// The first differing folded byte decides: "a_" against "ab" gives 95 - 66 = 29, so "a_" sorts
// later. When one text is the start of the other, the shorter sorts first: "ab" against "ABC"
// gives -1.
int CompareTextAZ(std::string_view A, std::string_view B) {
  size_t N = std::min(A.size(), B.size());
  for (size_t i = 0; i < N; i++) {
    int Ca = UpperAZ[static_cast<unsigned char>(A[i])];
    int Cb = UpperAZ[static_cast<unsigned char>(B[i])];
    if (Ca != Cb)
      return Ca - Cb;
  }
  return A.size() < B.size() ? -1 : (A.size() > B.size() ? 1 : 0);
}

bool SameTextAZ(std::string_view A, std::string_view B) {
  if (A.size() != B.size())
    return false;
  for (size_t i = 0; i < A.size(); i++)
    if (UpperAZ[static_cast<unsigned char>(A[i])] != UpperAZ[static_cast<unsigned char>(B[i])])
      return false;
  return true;
}

// ---- TMyList ----

TMyList::~TMyList() { std::free(List); }

// Index may equal Count, which appends.
void TMyList::Insert(int32_t Index, void *Item) {
  if (Index < 0 || Index > Count)
    Error("List index out of bounds (%d)", Index);
  // Growing comes before the shift, which writes one slot past the last item, and it may replace
  // List.
  if (Count == Capacity)
    Grow();
  if (Index < Count)
    std::memmove(List + Index + 1, List + Index, (Count - Index) * sizeof(void *));
  List[Index] = Item;
  Count++;
}

void TMyList::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count)
    Error("List index out of bounds (%d)", Index);
  // With Count already lowered, Count - Index is the number of slots behind the removed one: of 5
  // items, deleting index 1 moves 3 pointers. The capacity stays, and the item pointed to is left
  // to the caller.
  Count--;
  if (Index < Count)
    std::memmove(List + Index, List + Index + 1, (Count - Index) * sizeof(void *));
}

int32_t TMyList::IndexOf(const void *Item) const {
  for (int32_t i = 0; i < Count; i++)
    if (List[i] == Item)
      return i;
  return -1;
}

void TMyList::SetCapacity(int32_t NewCapacity) {
  if (NewCapacity < Count || NewCapacity > MaxListSize)
    Error("List capacity out of bounds (%d)", NewCapacity);
  if (NewCapacity == Capacity)
    return;
  if (NewCapacity == 0) {
    std::free(List);
    List = nullptr;
  } else {
    // The result goes to P first: when realloc fails, the old array is still valid and List must
    // keep pointing to it.
    void *P = std::realloc(List, static_cast<size_t>(NewCapacity) * sizeof(void *));
    if (!P)
      throw std::bad_alloc();
    List = static_cast<void **>(P);
  }
  Capacity = NewCapacity;
}

// Slots gained by raising the count hold null; lowering the count keeps the capacity.
void TMyList::SetCount(int32_t NewCount) {
  if (NewCount < 0 || NewCount > MaxListSize)
    Error("List count out of bounds (%d)", NewCount);
  if (NewCount > Capacity)
    SetCapacity(NewCount);
  if (NewCount > Count)
    std::memset(List + Count, 0, (NewCount - Count) * sizeof(void *));
  Count = NewCount;
}

void TMyList::Clear() {
  // The count goes first, because SetCapacity refuses a value below Count.
  SetCount(0);
  SetCapacity(0);
}

void TMyList::Grow() { SetCapacity(GrowCapacity(Capacity)); }

void TMyList::Error(const char *Msg, int32_t Data) const { throw EListError(FormatError(Msg, Data)); }

// ---- TMyStrings ----

int32_t TMyStrings::AddObject(std::string S, void *Obj) {
  int32_t Index = Add(std::move(S));
  // On a sorted list with dupIgnore, Add may return the index of an entry that was already there;
  // that entry's object is then replaced by Obj.
  PutObject(Index, Obj);
  return Index;
}

void TMyStrings::InsertObject(int32_t Index, std::string S, void *Obj) {
  Insert(Index, std::move(S));
  PutObject(Index, Obj);
}

void TMyStrings::AddStrings(const TMyStrings &Other) {
  TUpdateScope Scope(*this);
  // The count is read once, so the loop ends even when a list is added to itself.
  int32_t N = Other.GetCount();
  for (int32_t i = 0; i < N; i++)
    AddObject(Other.Get(i), Other.GetObject(i));
}

void TMyStrings::Assign(const TMyStrings &Source) {
  // Without this test, Clear would empty the source before it is copied.
  if (&Source == this)
    return;
  TUpdateScope Scope(*this);
  Clear();
  AddStrings(Source);
}

void TMyStrings::Move(int32_t CurIndex, int32_t NewIndex) {
  if (CurIndex == NewIndex)
    return;
  TUpdateScope Scope(*this);
  // Text and object are taken out before Delete drops the entry. NewIndex counts in the list after
  // the removal: moving 0 to 2 in a, b, c gives b, c, a.
  std::string S = Get(CurIndex);
  void *Obj = GetObject(CurIndex);
  Delete(CurIndex);
  InsertObject(NewIndex, std::move(S), Obj);
}

bool TMyStrings::Equals(const TMyStrings &Other) const {
  int32_t N = GetCount();
  if (N != Other.GetCount())
    return false;
  for (int32_t i = 0; i < N; i++)
    if (Get(i) != Other.Get(i))
      return false;
  return true;
}

// The first pass adds up the final size, 2 bytes per entry being the line break, so the second
// appends without reallocating.
std::string TMyStrings::GetTextStr() const {
  int32_t N = GetCount();
  size_t Size = 0;
  for (int32_t i = 0; i < N; i++)
    Size += Get(i).size() + 2;
  std::string Result;
  Result.reserve(Size);
  for (int32_t i = 0; i < N; i++) {
    Result += Get(i);
    Result += "\r\n";
  }
  return Result;
}

void TMyStrings::SetTextStr(std::string_view Text) {
  TUpdateScope Scope(*this);
  // Text must not point into this list's own entries, since they are released here before it is
  // read.
  Clear();
  size_t P = 0, Size = Text.size();
  while (P < Size) {
    size_t End = Text.find_first_of("\r\n", P);
    if (End == std::string_view::npos)
      End = Size;
    Add(std::string(Text.substr(P, End - P)));
    // One CR and then one LF at most are skipped, so CR LF is a single break but LF CR is two.
    // "a\r\n\nb" gives "a", an empty entry and "b".
    P = End;
    if (P < Size && Text[P] == '\r')
      P++;
    if (P < Size && Text[P] == '\n')
      P++;
  }
}

// A null pointer counts as an empty text, so the list ends up empty.
void TMyStrings::SetText(const char *Text) { SetTextStr(Text ? std::string_view(Text) : std::string_view()); }

void TMyStrings::LoadFromFile(const std::string &FileName) { SetTextStr(ReadFileText(FileName)); }

void TMyStrings::SaveToFile(const std::string &FileName) const {
  if (!WriteFileAtomic(FileName, GetTextStr()))
    throw EFCreateError(FileErrorText("Cannot create file", FileName, errno));
}

void TMyStrings::BeginUpdate() {
  // The state call comes while the count is still 0, because Changing stays silent at any other
  // value.
  if (UpdateCount == 0)
    SetUpdateState(true);
  UpdateCount++;
}

void TMyStrings::EndUpdate() {
  // The count drops first, so the outermost EndUpdate reaches Changed with 0 and the notification
  // gets through.
  UpdateCount--;
  if (UpdateCount == 0)
    SetUpdateState(false);
}

// ---- TMyStringList ----

TMyStringList::~TMyStringList() {
  OnChange = nullptr;
  OnChanging = nullptr;
  // The texts go with the array; what the FObject pointers refer to is not freed, as the list does
  // not own it.
  delete[] List;
}

void TMyStringList::Error(const char *Msg, int32_t Data) { throw EStringListError(FormatError(Msg, Data)); }

// Slots must be at least Count. The new array is allocated before the old one is touched, so
// running out of memory there leaves the list as it was. FAllocated is the true array size, which
// may exceed Capacity.
void TMyStringList::Reallocate(int32_t Slots) {
  TStringItem *NewList = Slots > 0 ? new TStringItem[Slots] : nullptr;
  std::move(List, List + Count, NewList);
  delete[] List;
  List = NewList;
  FAllocated = Slots;
}

void TMyStringList::SetCapacity(int32_t NewCapacity) {
  // Never below Count: that would leave entries outside the array.
  if (NewCapacity < Count || NewCapacity > MaxListSize)
    Error("List capacity out of bounds (%d)", NewCapacity);
  if (NewCapacity == Capacity)
    return;
  Reallocate(NewCapacity);
  Capacity = NewCapacity;
}

// Capacity follows the fixed steps of TMyList. The array itself grows by half when the steps outrun
// it: unlike pointers, texts cannot be moved by a plain reallocation, and copying the whole array at
// every step of 128 makes loading a long file quadratic.
void TMyStringList::Grow() {
  int32_t NewCapacity = GrowCapacity(Capacity);
  if (NewCapacity > MaxListSize)
    Error("List capacity out of bounds (%d)", NewCapacity);
  // With Capacity and FAllocated both 1024, the next step is 1152 and the array grows to 1536; the
  // steps to 1280, 1408 and 1536 then need no copying.
  if (NewCapacity > FAllocated)
    Reallocate(static_cast<int32_t>(
        std::min<int64_t>(MaxListSize, std::max<int64_t>(NewCapacity, FAllocated + FAllocated / 2))));
  Capacity = NewCapacity;
}

// Add and Insert both end here. Index must already lie in 0..Count, and on a sorted list it must
// be the place Find gave.
void TMyStringList::InsertItem(int32_t Index, std::string S) {
  Changing();
  if (Count == Capacity)
    Grow();
  // The ranges overlap and move up, so copying starts from the last entry; going forward would
  // overwrite entries not yet moved.
  if (Index < Count)
    std::move_backward(List + Index, List + Count, List + Count + 1);
  List[Index].FString = std::move(S);
  // After a shift the slot still holds the object of the entry that moved up.
  List[Index].FObject = nullptr;
  Count++;
  Changed();
}

int32_t TMyStringList::Add(std::string S) {
  int32_t Index = Count;
  // Find sets Index even when it fails, to the place where S belongs: "b" in the list "a", "c"
  // gets 1. An unsorted list skips Find and appends at Count. With dupAccept a duplicate goes in
  // front of its equals.
  if (FSorted && Find(S, Index)) {
    if (Duplicates == dupIgnore)
      return Index;
    if (Duplicates == dupError)
      Error("String list does not allow duplicates", 0);
  }
  InsertItem(Index, std::move(S));
  return Index;
}

void TMyStringList::Insert(int32_t Index, std::string S) {
  // A position or text chosen by the caller could break the order that Find bisects.
  if (FSorted)
    Error("Operation not allowed on sorted list", 0);
  if (Index < 0 || Index > Count)
    Error("List index out of bounds (%d)", Index);
  InsertItem(Index, std::move(S));
}

void TMyStringList::Put(int32_t Index, std::string S) {
  if (FSorted)
    Error("Operation not allowed on sorted list", 0);
  if (Index < 0 || Index >= Count)
    Error("List index out of bounds (%d)", Index);
  Changing();
  List[Index].FString = std::move(S);
  Changed();
}

void TMyStringList::PutObject(int32_t Index, void *Obj) {
  if (Index < 0 || Index >= Count)
    Error("List index out of bounds (%d)", Index);
  Changing();
  List[Index].FObject = Obj;
  Changed();
}

void TMyStringList::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count)
    Error("List index out of bounds (%d)", Index);
  Changing();
  std::move(List + Index + 1, List + Count, List + Index);
  Count--;
  // The slot behind the last entry stays allocated, so its text is swapped with an empty one to
  // release the memory, and its object is reset.
  std::string().swap(List[Count].FString);
  List[Count].FObject = nullptr;
  Changed();
}

void TMyStringList::Clear() {
  // An empty list stays silent: neither event fires.
  if (Count == 0)
    return;
  Changing();
  for (int32_t i = 0; i < Count; i++)
    std::string().swap(List[i].FString);
  // SetCapacity moves Count entries and rejects a capacity below Count, so the count must be 0
  // before the array is dropped.
  Count = 0;
  SetCapacity(0);
  Changed();
}

void TMyStringList::Exchange(int32_t Index1, int32_t Index2) {
  if (Index1 < 0 || Index1 >= Count)
    Error("List index out of bounds (%d)", Index1);
  if (Index2 < 0 || Index2 >= Count)
    Error("List index out of bounds (%d)", Index2);
  Changing();
  std::swap(List[Index1], List[Index2]);
  Changed();
}

int32_t TMyStringList::IndexOf(std::string_view S) const {
  // Both ways ignore case and find the first match; bisection relies on the sorted order.
  if (FSorted) {
    int32_t Index;
    return Find(S, Index) ? Index : -1;
  }
  for (int32_t i = 0; i < Count; i++)
    if (SameTextAZ(List[i].FString, S))
      return i;
  return -1;
}

bool TMyStringList::Find(std::string_view S, int32_t &Index) const {
  bool Found = false;
  int32_t Low = 0, High = Count - 1;
  while (Low <= High) {
    int32_t Mid = (Low + High) >> 1;
    int C = CompareTextAZ(List[Mid].FString, S);
    if (C < 0) {
      Low = Mid + 1;
    } else {
      High = Mid - 1;
      if (C == 0) {
        Found = true;
        // Unless duplicates are accepted, a match is unique enough to stop at: Low = Mid passes
        // High and ends the loop. With dupAccept the search goes on to the left: "b" in "a", "b",
        // "b", "c" matches at 1, then "a" at 0 is smaller, and Index ends as 1.
        if (Duplicates != dupAccept)
          Low = Mid;
      }
    }
  }
  Index = Low;
  return Found;
}

// Sorts L..R inclusive. Equal texts, such as "a" and "A", may change their relative order.
void TMyStringList::QuickSort(int32_t L, int32_t R) {
  while (L < R) {
    int32_t I = L, J = R;
    // The pivot is a copy, because the swaps below may move the entry it came from.
    const std::string Pivot = List[(L + R) >> 1].FString;
    do {
      while (CompareTextAZ(List[I].FString, Pivot) < 0)
        I++;
      while (CompareTextAZ(List[J].FString, Pivot) > 0)
        J--;
      // Both indexes step on even when they meet, otherwise the loop would not end. Afterwards
      // L..J holds nothing above the pivot and I..R nothing below it.
      if (I <= J) {
        if (I != J)
          std::swap(List[I], List[J]);
        I++;
        J--;
      }
    } while (I <= J);
    // The two parts are independent: recurse into the smaller one so the depth stays logarithmic.
    if (J - L < R - I) {
      if (L < J)
        QuickSort(L, J);
      L = I;
    } else {
      if (I < R)
        QuickSort(I, R);
      R = J;
    }
  }
}

void TMyStringList::Sort() {
  if (FSorted || Count < 2)
    return;
  Changing();
  QuickSort(0, Count - 1);
  Changed();
}

void TMyStringList::SetSorted(bool Value) {
  if (Value == FSorted)
    return;
  // Sorting comes before the flag is set, as Sort does nothing on a list already marked sorted.
  // Turning the flag off keeps the order.
  if (Value)
    Sort();
  FSorted = Value;
}

void TMyStringList::Changed() {
  if (UpdateCount == 0 && OnChange)
    OnChange(this);
}

void TMyStringList::Changing() {
  if (UpdateCount == 0 && OnChanging)
    OnChanging(this);
}

void TMyStringList::SetUpdateState(bool Updating) {
  if (Updating)
    Changing();
  else
    Changed();
}

// ---- creation routines ----

TMyList *NewList() { return new TMyList; }
void FreeList(TMyList *L) { delete L; }
TMyStringList *NewStringList() { return new TMyStringList; }
void FreeStringList(TMyStringList *L) { delete L; }

// ---- file writer ----

namespace {
std::atomic<uint32_t> FileWriteFailureCount{0};
} // namespace

std::string ReadFileText(const std::string &FileName) {
  int Fd = open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0)
    throw EFOpenError(FileErrorText("Cannot open file", FileName, errno));
  std::string Data;
  struct stat St;
  // The size only reserves memory; the loop reads until the end of the file, so a file that
  // reports size 0 or grows meanwhile is still read to its end.
  if (fstat(Fd, &St) == 0 && St.st_size > 0)
    Data.reserve(static_cast<size_t>(St.st_size));
  char Buf[65536];
  for (;;) {
    ssize_t N = read(Fd, Buf, sizeof Buf);
    if (N > 0) {
      Data.append(Buf, static_cast<size_t>(N));
    } else if (N == 0) {
      break;
    } else if (errno != EINTR) {
      // The reason is saved before close, which may change errno.
      int Err = errno;
      close(Fd);
      throw EFOpenError(FileErrorText("Cannot read file", FileName, Err));
    }
  }
  close(Fd);
  return Data;
}

bool WriteFileAtomic(const std::string &FileName, std::string_view Data) {
  static std::atomic<uint32_t> Serial{0};
  struct stat Old;
  bool HaveOld = stat(FileName.c_str(), &Old) == 0;
  std::string Temp;
  int Fd = -1;
  for (int Try = 0; Fd < 0; Try++) {
    // The process id keeps processes apart and the serial keeps the calls within one apart, so
    // parallel saves of the same file use different names.
    Temp = FileName + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(Serial++);
    Fd = open(Temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // A name already taken moves on to the next serial, up to 101 attempts in all; any other error
    // gives up at once.
    if (Fd < 0 && (errno != EEXIST || Try >= 100))
      return false;
  }
  // The mode is copied only from an existing regular file; a new file keeps 0666 less the umask.
  // If the mode cannot be set, nothing is written.
  bool Ok = !HaveOld || !S_ISREG(Old.st_mode) || fchmod(Fd, Old.st_mode & 07777) == 0;
  const char *P = Data.data();
  size_t Left = Data.size();
  while (Ok && Left > 0) {
    ssize_t N = write(Fd, P, Left);
    // A write may take only part of the data; the rest follows in the next round.
    if (N > 0) {
      P += N;
      Left -= static_cast<size_t>(N);
    } else if (N < 0 && errno == EINTR) {
      continue;
    } else {
      // A write of 0 bytes sets no errno, so it is reported as a full disk instead of being
      // retried forever.
      if (N == 0)
        errno = ENOSPC;
      Ok = false;
    }
  }
  if (Ok)
    Ok = fsync(Fd) == 0;
  // Taken before close can overwrite it; a close error counts only when nothing failed earlier.
  int Err = errno;
  if (close(Fd) != 0 && Ok) {
    Ok = false;
    Err = errno;
  }
  if (Ok && rename(Temp.c_str(), FileName.c_str()) != 0) {
    Ok = false;
    Err = errno;
  }
  if (!Ok) {
    unlink(Temp.c_str());
    FileWriteFailureCount++;
    Log(LogErrorColour(), FileErrorText("Cannot write file", FileName, Err), !Running);
    // Removing the file and logging may have changed errno, which the caller reads for the reason.
    errno = Err;
  }
  return Ok;
}

uint32_t FileWriteFailures() { return FileWriteFailureCount; }

namespace {
// "<name>.tmp<pid>_<serial>": what an interrupted WriteFileAtomic leaves. The writer's process id, 0
// when Name is no such name (or its id is out of range).
pid_t TempFileWriter(std::string_view Name) {
  // The last ".tmp" counts, so a target whose own name contains it still works. "a.txt.tmp812_5"
  // leaves "812_5" and gives 812; a name that starts with the mark has no target and is refused.
  const size_t Mark = Name.rfind(".tmp");
  if (Mark == std::string_view::npos || Mark == 0)
    return 0;
  const std::string_view Tail = Name.substr(Mark + 4);
  const size_t Sep = Tail.find('_');
  auto Digits = [](std::string_view S) {
    return !S.empty() && std::all_of(S.begin(), S.end(), [](char C) { return C >= '0' && C <= '9'; });
  };
  if (Sep == std::string_view::npos || !Digits(Tail.substr(0, Sep)) || !Digits(Tail.substr(Sep + 1)))
    return 0;
  pid_t Pid = 0;
  // A number too large for a process id comes back as an error here and gives 0.
  const auto [End, Error] = std::from_chars(Tail.data(), Tail.data() + Sep, Pid);
  return Error == std::errc() && End == Tail.data() + Sep && Pid > 0 ? Pid : 0;
}

// True while a process other than this one runs under Pid: its save may still be under way. This
// process has begun no save when it looks, so a file with its own id is left from an earlier run.
bool WriterRunning(pid_t Pid) {
  struct stat Info;
  return Pid != getpid() && stat(("/proc/" + std::to_string(Pid)).c_str(), &Info) == 0;
}
} // namespace

int32_t RemoveStaleTempFiles(const std::string &Dir) {
  // A folder that cannot be opened gives 0, the same as one with nothing to remove.
  DIR *D = opendir(Dir.c_str());
  if (!D)
    return 0;
  int32_t Removed = 0;
  const std::string Prefix = Dir.empty() || Dir.back() == '/' ? Dir : Dir + "/";
  while (const dirent *Entry = readdir(D)) {
    const pid_t Writer = TempFileWriter(Entry->d_name);
    if (Writer == 0 || WriterRunning(Writer))
      continue;
    const std::string Path = Prefix + Entry->d_name;
    struct stat Info;
    // lstat does not follow links, so a symbolic link with such a name stays; a file counts only
    // once it is really deleted.
    if (lstat(Path.c_str(), &Info) == 0 && S_ISREG(Info.st_mode) && unlink(Path.c_str()) == 0)
      Removed++;
  }
  closedir(D);
  return Removed;
}
