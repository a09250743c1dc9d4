/*
 * Keeps registered accounts in memory, split into buckets by nick, and moves them to and from a
 * text file. Loading turns lines into records that AddUser copies into a bucket's list; the list
 * owns the copies and finds them through an index of folded nicks. FileText goes the other way.
 * LoadFailed ties the two directions together: once a load has failed, SaveTableFile and
 * SaveTableFileLocked refuse to write, so the emptied table cannot replace the file on disk.
 */
#include "state/registered.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "base/convert.h"
#include "base/counts.h"
#include "base/logging.h"
#include "base/md5.h"
#include "base/quendstrings.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/settings.h"
#include "state/statelock.h"

TRegUserDataBase *db_registered = nullptr;

namespace {

// From this many records on the saved lines keep bucket order.
constexpr int32_t SortLimit = 1000;

// LoadFromFile picks the column layout by the first of these lines; a record with no version line
// before it is skipped.
const char *const UsersHeader[] = {
    "# VERSION 3",
    "# ! This file will be overwritten when server will be shut down next time.",
    "# make sure server is not working when you are editing this file.",
    "#",
    "# format: name password level downloads uploads ip last-seen [muzzled] created createdby lastsetby",
    "# This file contains only mods+ and muzzled users. Other users will be removed from file.",
    "#",
};

// Word I of the line, or the empty text past its end.
const std::string &Word(const TMyStringList &Words, int32_t I) {
  // Static because Word returns a reference, which must outlive the call.
  static const std::string None;
  return I < Words.Count ? Words.List[I].FString : None;
}

std::string PaddedNick(const std::string &Nick) {
  std::string Field = FileField(Nick);
  // Pads to 22 bytes but leaves at least one blank before the password: "bob" gets 19 blanks, a
  // field of 25 bytes gets one.
  Field.resize(std::max<size_t>(Field.size() + 1, 22), ' ');
  return Field;
}

// The column order must match the word numbers in ReadVersion3. FileField writes an empty text as
// two quotes, so an empty CreatedBy still fills its column.
std::string RecordLine(const TRegisteredUser &R) {
  return PaddedNick(R.Nick) + FileField(R.Password) + " " + std::to_string(R.Level) + " " +
         std::to_string(R.Downloads) + " " + std::to_string(R.Uploads) + " " + IpToStr(R.IP) + " " +
         std::to_string(R.LastSeen) + " " + std::to_string(UserModesToWire(R.Flags)) + " " +
         std::to_string(R.Created) + " " + FileField(R.CreatedBy) + " " + FileField(R.LastSetBy);
}

// A version 3 line: nick password level downloads uploads ip last-seen [flags created createdby lastsetby].
void ReadVersion3(const TMyStringList &W, TRegisteredUser &R) {
  R.Level = StrToLevel(Word(W, 2));
  R.Downloads = CountOf<uint32_t>(Word(W, 3), 0);
  R.Uploads = CountOf<uint32_t>(Word(W, 4), 0);
  R.IP = StrToIp(Word(W, 5));
  R.LastSeen = CardinalOf(Word(W, 6));
  R.Flags = WireToUserModes(CardinalOf(Word(W, 7)), false);
  // The loader asks for just seven words, so this column may be absent. An absent one gives
  // RegisteredNeverSeen, one that is no number gives 0; version 2 lines take the current time
  // instead.
  R.Created = W.Count > 8 ? CardinalOf(Word(W, 8)) : RegisteredNeverSeen;
  R.CreatedBy = Word(W, 9);
  R.LastSetBy = Word(W, 10);
}

// A version 2 line: nick password - level downloads uploads - [ip last-seen flags created createdby
// lastsetby].
void ReadVersion2(const TMyStringList &W, TRegisteredUser &R) {
  // Words 2 and 6 are passed over, which shifts the columns against version 3: level is word 3 and
  // the address word 7.
  R.Level = StrToLevel(Word(W, 3));
  R.Downloads = CountOf<uint32_t>(Word(W, 4), 0);
  R.Uploads = CountOf<uint32_t>(Word(W, 5), 0);
  R.IP = StrToIp(Word(W, 7));
  R.LastSeen = CardinalOf(Word(W, 8));
  R.Flags = WireToUserModes(CardinalOf(Word(W, 9)), false);
  R.Created = W.Count > 10 ? CardinalOf(Word(W, 10)) : NowUnix();
  R.CreatedBy = Word(W, 11);
  R.LastSetBy = Word(W, 12);
}

} // namespace

std::string FileFieldText(std::string_view S) {
  std::string Text;
  Text.reserve(S.size());
  for (char C : S) {
    const auto B = static_cast<unsigned char>(C);
    // A line break kept here would split the record over two lines. The unsigned copy matters
    // where char is signed: bytes from 128 up would compare below 32 and be lost.
    if (B < 32 || B == 127)
      continue;
    Text += C == '"' ? '`' : C;
  }
  return Text;
}

std::string FileField(std::string_view S) {
  std::string Text = FileFieldText(S);
  // Quotes go around what would be misread bare: nothing at all, a leading '#' that makes the line
  // a comment, or a blank that starts a new word. An inner quote has already become a backtick, so
  // it cannot end the field early.
  if (Text.empty() || Text[0] == '#' || Text.find(' ') != std::string::npos)
    return '"' + Text + '"';
  return Text;
}

uint32_t CardinalOf(std::string_view S) {
  int64_t N;
  // Out-of-range numbers become 0 instead of wrapping: 4294967295 is kept, while 4294967296 and -1
  // give 0. N is read only after the parse succeeded.
  return ParseInt64(S, N) && N >= 0 && N <= int64_t{UINT32_MAX} ? static_cast<uint32_t>(N) : 0;
}

void ResetRegisteredUser(TRegisteredUser &Rec) {
  Rec = TRegisteredUser();
  Rec.Password = EmptyPasswordHash();
}

TRegUserList::~TRegUserList() { Clear(); }

namespace {
// The key of the nick index: only A to Z are folded, as nicks are compared.
std::string NickKey(std::string_view Nick) {
  std::string Key(Nick);
  for (char &C : Key)
    if (C >= 'A' && C <= 'Z')
      C = static_cast<char>(C - 'A' + 'a');
  return Key;
}
} // namespace

void TRegUserList::AddUser(const TRegisteredUser &Rec) {
  auto *Copy = new TRegisteredUser(Rec);
  Add(Copy);
  // Without a duplicate test the first record of a nick is the one found.
  ByNick.emplace(NickKey(Rec.Nick), Copy);
}

void TRegUserList::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count)
    return;
  TRegisteredUser *Rec = Get(Index);
  const auto It = ByNick.find(NickKey(Rec->Nick));
  // The index may point to another record of this nick, and then it stays. With "Bob" at 0 and 3,
  // deleting 3 leaves the index alone, while deleting 0 makes it point to the other one.
  if (It != ByNick.end() && It->second == Rec) {
    ByNick.erase(It);
    // A later record of the same nick (added without the duplicate test) becomes the one found.
    for (int32_t I = 0; I < Count; I++)
      if (I != Index && SameTextAZ(Get(I)->Nick, Rec->Nick)) {
        ByNick.emplace(NickKey(Rec->Nick), Get(I));
        break;
      }
  }
  // Freed only now, since the search above still reads its nick.
  delete Rec;
  TMyList::Delete(Index);
}

// The index gives the record, not its position, so the list is walked for the same pointer. Delete
// ignores the -1 of an unknown nick, and DeleteUser relies on that.
int32_t TRegUserList::IndexOf(std::string_view Nick) const {
  const TRegisteredUser *Rec = FindUser(Nick);
  if (!Rec)
    return -1;
  for (int32_t I = Count - 1; I >= 0; I--)
    if (List[I] == Rec)
      return I;
  return -1;
}

TRegisteredUser *TRegUserList::FindUser(std::string_view Nick) const {
  const auto It = ByNick.find(NickKey(Nick));
  return It == ByNick.end() ? nullptr : It->second;
}

bool TRegUserList::CheckPassword(std::string_view Nick, std::string_view Encoded) const {
  const TRegisteredUser *Rec = FindUser(Nick);
  // True also for a nick without a record and for a record with the empty password's hash, so True
  // does not prove that the nick is registered.
  return !Rec || Rec->Password == Encoded || Rec->Password == EmptyPasswordHash();
}

void TRegUserList::Clear() {
  for (int32_t I = 0; I < Count; I++)
    delete static_cast<TRegisteredUser *>(List[I]);
  // The index does not own its pointers; it is emptied along with the records so that no lookup
  // returns a freed one.
  ByNick.clear();
  TMyList::Clear();
}

TRegisteredUser *TRegUserDataBase::FindUser(std::string_view Nick) const {
  const int32_t B = NickBucket(Nick);
  return B < 0 ? nullptr : Buckets[B].FindUser(Nick);
}

bool TRegUserDataBase::CheckPassword(std::string_view Nick, std::string_view Encoded) const {
  const int32_t B = NickBucket(Nick);
  return B >= 0 && Buckets[B].CheckPassword(Nick, Encoded);
}

void TRegUserDataBase::AddUser(const TRegisteredUser &Rec) {
  const int32_t B = NickBucket(Rec.Nick);
  // A record of level 5, or one whose nick has no bucket, is dropped silently, so a FindUser
  // afterwards can return null. Duplicates are not tested here; LoadFromFile does that before it
  // calls.
  if (B >= 0 && Rec.Level != 5)
    Buckets[B].AddUser(Rec);
}

void TRegUserDataBase::DeleteUser(std::string_view Nick) {
  const int32_t B = NickBucket(Nick);
  if (B >= 0)
    Buckets[B].Delete(Buckets[B].IndexOf(Nick));
}

int32_t TRegUserDataBase::Count() const {
  int32_t N = 0;
  for (const TRegUserList &Bucket : Buckets)
    N += Bucket.Count;
  return N;
}

void TRegUserDataBase::Clear() {
  for (TRegUserList &Bucket : Buckets)
    Bucket.Clear();
}

std::string TRegUserDataBase::FileText() const {
  std::unique_ptr<TMyStringList, void (*)(TMyStringList *)> Lines(NewStringList(), FreeStringList);
  int32_t N = 0;
  for (const TRegUserList &Bucket : Buckets)
    for (int32_t I = 0; I < Bucket.Count; I++) {
      if (N++ % 30 == 0)
        CpuThrottle();
      Lines->Add(RecordLine(*Bucket.Get(I)));
    }
  // 999 records are sorted, 1000 are not. The header goes in after the sort, or it would be sorted
  // in among the records.
  if (N < SortLimit)
    Lines->Sort();
  int32_t At = 0;
  for (const char *Line : UsersHeader)
    Lines->Insert(At++, Line);
  return Lines->GetTextStr();
}

bool TRegUserDataBase::LoadFromFile(const std::string &FileName) {
  Clear();
  std::unique_ptr<TMyStringList, void (*)(TMyStringList *)> Lines(NewStringList(), FreeStringList);
  std::unique_ptr<TMyStringList, void (*)(TMyStringList *)> Words(NewStringList(), FreeStringList);
  TListReader Reader(FileName);
  LoadFailed = false;
  if (!Reader.Read(*Lines)) {
    // A failed Read that is not Unreadable() counts as a successful load of an empty table, so
    // later saves stay allowed.
    LoadFailed = Reader.Unreadable();
    return !LoadFailed;
  }
  int Version = 0;
  for (int32_t I = 0; I < Lines->Count; I++) {
    const std::string &Line = Lines->List[I].FString;
    if (I % 30 == 0)
      CpuThrottle();
    if (Line.size() <= 1)
      continue;
    if (Line[0] == '#') {
      // The whole line must match, apart from case. A version holds for the lines after it until
      // another version line changes it.
      const std::string Lower = LowerCase(Line);
      if (Lower == "# version 2")
        Version = 2;
      else if (Lower == "# version 3")
        Version = 3;
      continue;
    }
    if (!Reader.Clean(I, Line))
      continue;
    if (Version == 0) {
      Reader.Skip(I, "no version line before it");
      continue;
    }
    SplitLine(Line, *Words);
    // Words 0 to 6 must exist; the readers fill in for missing later ones.
    if (Words->Count <= 6) {
      Reader.Skip(I, "too few fields");
      continue;
    }
    // Such a nick would be saved changed (control characters are not written) or not at all.
    const std::string &Nick = Words->List[0].FString;
    if (!IsValidNick(Nick, true) || NickBucket(Nick) < 0) {
      Reader.Skip(I, "\"" + Nick + "\" is not a valid nick");
      continue;
    }
    if (FindUser(Nick)) {
      Reader.Skip(I, "the nick " + Nick + " was read before");
      continue;
    }
    Reader.Take();
    TRegisteredUser Rec;
    ResetRegisteredUser(Rec);
    Rec.Nick = Words->List[0].FString;
    Rec.Password = Words->List[1].FString;
    if (Version == 3)
      ReadVersion3(*Words, Rec);
    else
      ReadVersion2(*Words, Rec);
    AddUser(Rec);
  }
  // The file is judged after its records went in, so a failure here has to empty the table again.
  LoadFailed = !Reader.Finish();
  if (LoadFailed)
    Clear();
  return !LoadFailed;
}

bool TDataFileTable::SaveToFile(const std::string &FileName) const {
  try {
    return WriteFileAtomic(FileName, FileText());
  } catch (const std::exception &) {
    return false;
  }
}

void LoadTableFile(TDataFileTable &Table, const std::string &Name) {
  if (!Table.LoadFromFile(DataFileToLoad(Name))) {
    StartupLog("mainform::create: cannot read \"" + Name + ".tzl\" !!!");
    return;
  }
  // Reached only after a successful load, so an unreadable file does not overwrite the backup.
  Table.SaveToFile(BackupDir + Name + ".tzl");
}

bool SaveTableFile(const TDataFileTable *Table, const std::string &Name) {
  if (!Table)
    return true;
  const std::string FileName = AppDir + Name + ".tzl";
  return ListFileWritable(FileName) && !Table->LoadFailed && Table->SaveToFile(FileName);
}

// Takes a function instead of a pointer so that the global is read under the lock. The text is
// built under it too, but written after its release, so the disk does not hold up others waiting
// for StateLock.
bool SaveTableFileLocked(const TDataFileTable *(*Table)(), const std::string &Name) {
  std::string Text;
  {
    std::lock_guard<std::mutex> Guard(StateLock);
    const TDataFileTable *Locked = Table();
    if (!Locked)
      return true;
    if (!ListFileWritable(AppDir + Name + ".tzl") || Locked->LoadFailed)
      return false;
    Text = Locked->FileText();
  }
  return WriteFileAtomic(AppDir + Name + ".tzl", Text);
}

// The table must exist by now, as it is dereferenced here; both save functions accept null and
// report True.
void LoadUsersFile() { LoadTableFile(*db_registered, "users"); }

bool SaveUsersFile() { return SaveTableFile(db_registered, "users"); }

bool SaveUsersFileLocked() {
  return SaveTableFileLocked([]() -> const TDataFileTable * { return db_registered; }, "users");
}
