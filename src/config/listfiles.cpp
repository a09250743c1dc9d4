#include "config/listfiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <set>

#include "base/class_doublecmdlist.h"
#include "base/counts.h"
#include "base/logging.h"
#include "base/quendstrings.h"
#include "base/vars.h"
#include "config/settings.h"

namespace {

// The window's queue item of a log line.
constexpr int32_t QueueLogLine = 1;
// The layout of the client statistics' lines: a count and the client text.
constexpr int32_t ClientStatsMode = 2;
// Skipped lines logged one by one per file; the rest are only counted.
constexpr int32_t SkipsLogged = 10;

std::mutex Lock;
// The unreadable files, without their ".tzl".
std::set<std::string> UnreadableFiles;

std::string KeyOf(std::string_view FileName) {
  if (FileName.size() > 4 && FileName.substr(FileName.size() - 4) == ".tzl")
    FileName.remove_suffix(4);
  return std::string(FileName);
}

// The loaders run before the server does, when Log reaches only "server.log": the window (or the
// console of the server without one) is told through its queue as well.
void ListLog(const std::string &Text) {
  if (Running) {
    Log(Colors_clError, Text);
    return;
  }
  Log(Colors_clError, Text, true);
  if (sync_reply_list)
    sync_reply_list->AddCmd(QueueLogLine, Colors_clError, "", TimeStampPrefix() + Text);
}

} // namespace

std::string DataFileToLoad(const std::string &Name) {
  const std::string Base = AppDir + Name;
  struct stat Info;
  return lstat((Base + ".tzl").c_str(), &Info) == 0 ? Base + ".tzl" : Base;
}

TListReader::TListReader(std::string AFileName) : FileName(std::move(AFileName)) {}

bool TListReader::Read(TMyStringList &Lines) {
  std::string Text;
  if (!ReadText(Text))
    return false;
  Lines.SetTextStr(Text);
  return true;
}

bool TListReader::ReadText(std::string &Text) {
  struct stat Info;
  if (lstat(FileName.c_str(), &Info) != 0)
    return false;
  try {
    Text = ReadFileText(FileName);
    return true;
  } catch (const std::exception &E) {
    Fail(E.what());
    return false;
  }
}

void TListReader::Skip(int32_t Index, std::string_view Why) {
  if (++Skipped <= SkipsLogged)
    ListLog("\"" + FileName + "\" line " + std::to_string(Index + 1) + " not read: " + std::string(Why));
}

bool TListReader::Clean(int32_t Index, std::string_view Line) {
  for (char C : Line) {
    const auto B = static_cast<unsigned char>(C);
    if ((B < 32 && C != '\t') || B == 127) {
      Skip(Index, "it holds a control character");
      return false;
    }
  }
  return true;
}

bool TListReader::Finish() {
  if (Failed)
    return false;
  if (Skipped > SkipsLogged)
    ListLog("\"" + FileName + "\": " + std::to_string(Skipped - SkipsLogged) + " more lines not read");
  // A file more of whose lines give no record than give one was not written by this server: what
  // records it seems to hold are not used, and the file is kept.
  if (Skipped > Records) {
    Fail("\"" + FileName +
         (Records == 0 ? "\" holds no record that could be read"
                       : "\": more lines give no record than give one"));
    return false;
  }
  std::lock_guard<std::mutex> Guard(Lock);
  UnreadableFiles.erase(KeyOf(FileName));
  return true;
}

void TListReader::Fail(const std::string &Reason) {
  Failed = true;
  {
    std::lock_guard<std::mutex> Guard(Lock);
    UnreadableFiles.insert(KeyOf(FileName));
  }
  ListLog("Error: " + Reason + " - the file is kept as it is and will not be saved during this run");
}

bool ListFileWritable(const std::string &FileName) {
  {
    std::lock_guard<std::mutex> Guard(Lock);
    if (!UnreadableFiles.contains(KeyOf(FileName)))
      return true;
  }
  ListLog("\"" + FileName + "\" not saved: the file could not be read at start-up");
  return false;
}

void ForgetUnreadableLists() {
  std::lock_guard<std::mutex> Guard(Lock);
  UnreadableFiles.clear();
}

void LoadLineList(TSList &List, const std::string &FileName, bool (*IsEntry)(std::string_view)) {
  SListClear(List);
  TMyStringList Lines;
  TListReader Reader(FileName);
  if (!Reader.Read(Lines))
    return;
  for (int32_t I = 0; I < Lines.Count; I++) {
    std::string &Line = Lines.List[I].FString;
    if (IsEntry) {
      if (TrimView(Line).empty() || !Reader.Clean(I, Line))
        continue;
      if (!IsEntry(Line)) {
        Reader.Skip(I, "not a valid entry");
        continue;
      }
    }
    Reader.Take();
    SListAddLast(List, std::move(Line));
  }
  if (!Reader.Finish())
    SListClear(List);
}

bool SaveLineList(const TSList &List, const std::string &FileName) {
  return ListFileWritable(FileName) && SListSaveToFile(List, FileName);
}

void LoadClientStatsFile(TNapCmd2List &List, const std::string &FileName) {
  List.Clear();
  TMyStringList Lines;
  TListReader Reader(FileName);
  if (!Reader.Read(Lines))
    return;
  for (int32_t I = 0; I < Lines.Count; I++) {
    const std::string_view Line = Lines[I];
    if (TrimView(Line).empty() || !Reader.Clean(I, Line))
      continue;
    // The count, then the text as the saver wrote it after one blank: a text of quotes or blanks is
    // not a word to unquote.
    const std::string_view Rest = Line.substr(Line.find_first_not_of(' '));
    const std::string_view Count = Rest.substr(0, Rest.find(' '));
    if (!IsNumeric(Count)) {
      Reader.Skip(I, "no count before the client text");
      continue;
    }
    const std::string Text(Rest.substr(std::min(Count.size() + 1, Rest.size())));
    List.AddCmd(CountOf<int32_t>(Count, 0), NickHash(Text, true), Text);
    Reader.Take();
  }
  if (!Reader.Finish())
    List.Clear();
}

bool SaveClientStatsFile(TNapCmd2List &List, const std::string &FileName) {
  if (!ListFileWritable(FileName))
    return false;
  List.SortById();
  List.SaveToFile(FileName, ClientStatsMode);
  return true;
}
