/*
 * Stamps log lines and sends them to the window's queue, to files, or to both. Running gates the
 * window and the setting behind SaveToFile gates the two log streams, with FileOnly lifting the
 * first gate. The start-up trace stands apart: it follows neither gate, has its own lock and opens
 * its file anew for each line.
 */
#include "base/logging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "base/class_doublecmdlist.h"
#include "base/ticks.h"
#include "base/vars.h"

TLogFile ServerLogStream;
TLogFile DebugLogStream;
std::string StartupLogPath;

namespace {

// Queue items of the window: a log line, a console-view line.
constexpr int32_t QueueLogLine = 1;
constexpr int32_t QueueConsoleLine = 2;

std::mutex StartupLogLock;

bool WriteAll(int Fd, const std::string &Bytes) {
  // write may take only part of the bytes or be interrupted by a signal, so the loop resumes after
  // what went out.
  size_t Done = 0;
  while (Done < Bytes.size()) {
    const ssize_t N = write(Fd, Bytes.data() + Done, Bytes.size() - Done);
    if (N < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    Done += static_cast<size_t>(N);
  }
  return true;
}

int OpenLog(const std::string &FileName, int ExtraFlags) {
  // O_APPEND puts each write at the file's current end, and O_CLOEXEC keeps the descriptor out of
  // programs started by exec.
  return open(FileName.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | ExtraFlags, 0644);
}

// A log line is one line: control characters (a line break in a service's answer, a link's or a
// client's text) become blanks, so that no text can start a line of its own that looks like ours.
std::string OneLine(std::string Text) {
  for (char &C : Text)
    if (static_cast<unsigned char>(C) < 32 || C == 127)
      C = ' ';
  return Text;
}

void PostToWindow(int32_t Id, int32_t Color, const std::string &Line) {
  // Without a queue the line is dropped for the window.
  if (sync_reply_list)
    sync_reply_list->AddCmd(Id, Color, std::string(), Line);
}

} // namespace

TLogFile::~TLogFile() { Close(); }

bool TLogFile::Recreate(const std::string &FileName) {
  std::lock_guard<std::mutex> Guard(Lock);
  if (Fd >= 0)
    close(Fd);
  unlink(FileName.c_str());
  // On failure Fd becomes -1, so the descriptor closed above is not used or closed again.
  Fd = OpenLog(FileName, O_CREAT | O_TRUNC);
  return Fd >= 0;
}

void TLogFile::Close() {
  std::lock_guard<std::mutex> Guard(Lock);
  if (Fd >= 0)
    close(Fd);
  // Makes a repeated Close harmless, such as the destructor's after an explicit one.
  Fd = -1;
}

bool TLogFile::IsOpen() const {
  std::lock_guard<std::mutex> Guard(Lock);
  return Fd >= 0;
}

// The lock keeps each line whole when several threads write the same file.
bool TLogFile::WriteLine(const std::string &Line) {
  const std::string Bytes = Line + "\r\n";
  std::lock_guard<std::mutex> Guard(Lock);
  return Fd >= 0 && WriteAll(Fd, Bytes);
}

std::string TimeStampPrefix() {
  const time_t Now = UnixClock();
  tm Local{};
  localtime_r(&Now, &Local);
  char Text[32];
  std::snprintf(Text, sizeof(Text), "[%02d:%02d:%02d]: ", Local.tm_hour, Local.tm_min, Local.tm_sec);
  return Text;
}

namespace {

const bool NoFiles = false;
const int32_t NoColour = 0;
const bool *SaveToFile = &NoFiles;
const int32_t *DebugColour = &NoColour;
const int32_t *ErrorColour = &NoColour;

} // namespace

// The pointers are kept and read at each log call, so their targets must stay valid as long as
// anything logs.
void SetLogSettings(const bool *ToFile, const int32_t *Debug, const int32_t *Error) {
  SaveToFile = ToFile;
  DebugColour = Debug;
  ErrorColour = Error;
}

int32_t LogErrorColour() { return *ErrorColour; }

void Log(int32_t Color, const std::string &Text, bool FileOnly) {
  if (!Running && !FileOnly)
    return;
  const std::string Line = TimeStampPrefix() + OneLine(Text);
  if (!FileOnly)
    PostToWindow(QueueLogLine, Color, Line);
  if (*SaveToFile)
    ServerLogStream.WriteLine(Line);
}

void DebugLog(const std::string &Text, bool FileOnly) {
  if (!(Running || FileOnly) || !*SaveToFile)
    return;
  // Log writes to the server log as well, so this line reaches the window and both files.
  if (!FileOnly)
    Log(*DebugColour, Text, false);
  DebugLogStream.WriteLine(TimeStampPrefix() + OneLine(Text));
}

void DebugLogException(const std::string &What, bool FileOnly) {
  std::string Reason;
  try {
    // Rethrows the exception being handled to learn its type; called outside a catch block, this
    // would end the program through std::terminate.
    throw;
  } catch (const std::exception &E) {
    Reason = E.what();
  } catch (...) {
    Reason = "unknown exception";
  }
  DebugLog("Exception in " + What + ": " + Reason, FileOnly);
}

void ConsoleLog(int32_t Color, const std::string &Text) {
  if (!Running)
    return;
  // Taken once, so the window and the file show the same time.
  const std::string Prefix = TimeStampPrefix();
  const std::string Line = OneLine(Text);
  PostToWindow(QueueConsoleLine, Color, Prefix + Line);
  if (*SaveToFile)
    ServerLogStream.WriteLine(Prefix + "Console: " + Line);
}

std::string DataFileName(const std::string &Name) {
  const std::string Base = AppDir + Name;
  struct stat Info;
  // A directory with that name does not count as the file.
  const bool Exists = stat((Base + ".tzl").c_str(), &Info) == 0 && !S_ISDIR(Info.st_mode);
  return Exists ? Base + ".tzl" : Base;
}

void InitStartupLog() {
  std::lock_guard<std::mutex> Guard(StartupLogLock);
  StartupLogPath = AppDir + "startup.log";
  unlink(StartupLogPath.c_str());
  const int Fd = OpenLog(StartupLogPath, O_CREAT | O_TRUNC);
  if (Fd >= 0)
    close(Fd);
}

void StartupLog(const std::string &Line) {
  std::lock_guard<std::mutex> Guard(StartupLogLock);
  // Opened without O_CREAT, so nothing is written unless the file exists; InitStartupLog has to
  // run first to set the path and create it.
  const int Fd = OpenLog(StartupLogPath, 0);
  if (Fd < 0)
    return;
  WriteAll(Fd, Line + "\r\n");
  close(Fd);
}
