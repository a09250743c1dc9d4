#pragma once
// The registered nicks: one TRegisteredUser per nick with its encoded password and level, in
// db_registered, 2116 buckets addressed like the online users' nick buckets, kept in "users.tzl".

#include "base/classes2.h"
#include "config/listfiles.h"
#include "state/users.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

// The time a record stands for when it was never seen or its creation time is unknown (1 January 2000,
// 05:00 UTC): a registration made before its first login, a record line without a creation time.
constexpr uint32_t RegisteredNeverSeen = 946702800;

struct TRegisteredUser {
  std::string Nick;
  std::string Password; // encoded
  uint8_t Level = 1;    // 0..4; the console level is never stored
  uint32_t Downloads = 0;
  uint32_t Uploads = 0;
  uint32_t IP = 0;
  uint32_t LastSeen = 0;
  uint32_t Flags = 0; // the online user's flags: muzzle, cloak, user modes
  uint32_t Created = 0;
  std::string CreatedBy; // "server" for records made at logout
  std::string LastSetBy;
};

// Nick and texts empty, the encoding of the empty password, level 1, numbers 0, no flags.
void ResetRegisteredUser(TRegisteredUser &Rec);

// A table kept in a data file of AppDir: the registered nicks and the bans.
class TDataFileTable {
public:
  // The last LoadFromFile found the file but could not read it. The operator's file must then survive:
  // the savers refuse to write it or its backup for the rest of the run.
  bool LoadFailed = false;

  virtual ~TDataFileTable() = default;
  // Every record in the file's layout.
  virtual std::string FileText() const = 0;
  // Replaces the records by those of the file. A missing file leaves the table empty and returns True;
  // a file that is unreadable (TListReader) also leaves it empty, sets LoadFailed and returns False.
  virtual bool LoadFromFile(const std::string &FileName) = 0;
  // FileText written to a file; False when it could not be written.
  bool SaveToFile(const std::string &FileName) const;
};

// One bucket; it owns its records, kept in the order they were added, with an index by nick (its
// letters A to Z folded to lower case) so that a bucket holding every nick of the table is searched as
// fast as one holding a few.
class TRegUserList : public TMyList {
public:
  ~TRegUserList() override;
  TRegisteredUser *Get(int32_t Index) const { return static_cast<TRegisteredUser *>(TMyList::Get(Index)); }
  // Appends a copy of Rec (no duplicate test).
  void AddUser(const TRegisteredUser &Rec);
  // Disposes of record Index and removes it; nothing for an index outside the list.
  void Delete(int32_t Index);
  // The record whose nick equals Nick without regard to case, or -1 / nil.
  int32_t IndexOf(std::string_view Nick) const;
  TRegisteredUser *FindUser(std::string_view Nick) const;
  // True when the nick is not in the bucket, or when the stored password equals Encoded or is the
  // encoding of the empty password.
  bool CheckPassword(std::string_view Nick, std::string_view Encoded) const;
  void Clear() override;

private:
  std::unordered_map<std::string, TRegisteredUser *> ByNick;
};

class TRegUserDataBase : public TDataFileTable {
public:
  TRegUserList Buckets[NickBucketCount];

  // Nil for an unregistered nick or a nick without a bucket.
  TRegisteredUser *FindUser(std::string_view Nick) const;
  // False for a nick without a bucket, else the bucket's CheckPassword: an unregistered nick passes.
  bool CheckPassword(std::string_view Nick, std::string_view Encoded) const;
  // Adds a copy to the nick's bucket; ignored for the console level and for a nick without a bucket.
  // An existing record is not replaced: callers delete it first.
  void AddUser(const TRegisteredUser &Rec);
  // Removes the nick's record; nothing when there is none.
  void DeleteUser(std::string_view Nick);
  int32_t Count() const;
  void Clear();
  // Every record in the "users.tzl" layout.
  std::string FileText() const override;
  // Reads either layout.
  bool LoadFromFile(const std::string &FileName) override;
};

// Nil until the start-up creates it.
extern TRegUserDataBase *db_registered;

// The data-file helpers of the users and bans files.
// A chosen text as one field of a data-file line: double quotes become a backquote, control
// characters are dropped, and the field is put in double quotes when it holds a blank, starts with "#"
// (it would read as a comment) or is empty.
std::string FileField(std::string_view S);
// The text FileField keeps of S, unquoted: what a load reads back.
std::string FileFieldText(std::string_view S);
// S as an unsigned 32-bit decimal; 0 when it is not one.
uint32_t CardinalOf(std::string_view S);
// The frames of a data file Name ("users", "bans") and its table.
// Start-up: loads Table from the data file Name, then copies it to BackupDir + Name + ".tzl"; an
// unreadable file is logged and copied nowhere.
void LoadTableFile(TDataFileTable &Table, const std::string &Name);
// Writes Table to AppDir + Name + ".tzl"; the state mutex is held (the server thread's shutdown).
// SaveTableFileLocked, for the save of every list from another thread, takes the table (what Table
// returns) and its text under the state mutex and writes the text after releasing it. A nil table is
// nothing to save (True). Both return False when the file could not be read at start-up (nothing is
// written) or when writing failed; either is logged.
bool SaveTableFile(const TDataFileTable *Table, const std::string &Name);
bool SaveTableFileLocked(const TDataFileTable *(*Table)(), const std::string &Name);

// Those frames for db_registered and "users".
void LoadUsersFile();
bool SaveUsersFile();
bool SaveUsersFileLocked();
