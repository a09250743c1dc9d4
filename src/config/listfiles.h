#pragma once
// The files of the application directory that the server reads at start-up and writes back ("config.tzl",
// "announcements.tzl", the lists "users.tzl", "bans.tzl", "channels.tzl", "block.tzl", "friends.tzl",
// ..., and the channels' "chmotd." files) are written over at shutdown and by the hourly save. A file
// its loader could not use must come through the run untouched: the loaders read through TListReader,
// which judges the file and logs what it could not read, and every saver asks ListFileWritable first.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/class_cmd2list.h"
#include "base/classes2.h"
#include "base/slist.h"

// AppDir + Name + ".tzl" when anything of that name exists (even what cannot be read), else
// AppDir + Name.
std::string DataFileToLoad(const std::string &Name);

// One reading of a list file. A file that exists but cannot be opened or read, or more of whose lines
// gave no record than gave one (comments and blank lines aside), is unreadable: this server did not
// write it. It is logged with its name and the reason, and ListFileWritable refuses it (and its ".tzl"
// twin) until a later reading succeeds.
class TListReader {
public:
  explicit TListReader(std::string FileName);
  // The file's lines. False when there is nothing to use: the file is missing, or it is unreadable.
  bool Read(TMyStringList &Lines);
  // The same for a file read whole.
  bool ReadText(std::string &Text);
  // Line Index (from 0) is neither a comment nor a record: logged with its number and Why (the first
  // few such lines of a file; then how many more there were).
  void Skip(int32_t Index, std::string_view Why);
  // No file this server writes holds a control character (tabs aside) in a line: such a line is
  // skipped (Skip) and False.
  bool Clean(int32_t Index, std::string_view Line);
  // A record was taken from a line.
  void Take() { Records++; }
  // Records were taken, but from fewer lines than were skipped (a file without records is judged by
  // Finish alone).
  bool MostlySkipped() const { return Records > 0 && Skipped > Records; }
  // Ends the reading and judges the file whole. True when it may be written over and its records used.
  bool Finish();
  bool Unreadable() const { return Failed; }
  const std::string &Name() const { return FileName; }
  // The file cannot be used (Reason tells why): it is unreadable.
  void Fail(const std::string &Reason);

private:
  std::string FileName;
  int32_t Records = 0;
  int32_t Skipped = 0;
  bool Failed = false;
};

// False, with a log line, when FileName (or its twin with or without ".tzl") was found unreadable
// during this run: it must not be written over.
bool ListFileWritable(const std::string &FileName);
// Forgets every unreadable file (a new start-up reads them again).
void ForgetUnreadableLists();

// A list file whose every line is one entry, kept as it stands (the console user's hotlist and ignore
// list, the address masks exempt from the clone limit): List holds the lines of FileName, or nothing
// when the file is missing or unreadable. With IsEntry, a line it refuses is no entry (logged and
// dropped); blank lines are passed over.
void LoadLineList(TSList &List, const std::string &FileName, bool (*IsEntry)(std::string_view) = nullptr);
// Writes List to FileName line by line; false, writing nothing, when the file was unreadable.
bool SaveLineList(const TSList &List, const std::string &FileName);

// The client statistics (mode 2 lines, "count text"): List from FileName, each line's count (within
// what an Id holds) and the whole text after the blank that follows it, as the saver wrote them; a line
// without a count is logged and dropped, a blank one passed over; an unreadable file leaves List empty.
void LoadClientStatsFile(TNapCmd2List &List, const std::string &FileName);
// Sorts List by count and writes it to FileName; false, writing nothing, when the file was unreadable.
bool SaveClientStatsFile(TNapCmd2List &List, const std::string &FileName);
