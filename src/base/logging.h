#pragma once
// The log channels: Log (the window's log and "server.log"), DebugLog ("debug.log"), ConsoleLog (the
// console view), the start-up trace "startup.log", and DataFileName.

#include <cstdint>
#include <mutex>
#include <string>

// An appended log file. Several threads may write it at once; each line goes out whole.
class TLogFile {
public:
  TLogFile() = default;
  TLogFile(const TLogFile &) = delete;
  TLogFile &operator=(const TLogFile &) = delete;
  ~TLogFile();

  // Deletes the file, creates it empty and keeps it open for appending; False when it cannot be created.
  bool Recreate(const std::string &FileName);
  void Close();
  bool IsOpen() const;
  // Appends Line + CR LF; False when the file is not open or the write failed.
  bool WriteLine(const std::string &Line);

private:
  mutable std::mutex Lock;
  int Fd = -1;
};

// "server.log" (re-created by the main window's start-up) and "debug.log" (by the server thread's).
extern TLogFile ServerLogStream;
extern TLogFile DebugLogStream;
// AppDir + "startup.log", fixed by InitStartupLog.
extern std::string StartupLogPath;

// "[" + the local time of day as HH:MM:SS + "]: ".
std::string TimeStampPrefix();
// What the log channels follow: whether lines go to the files, the colour of debug lines and the colour
// of file errors. The configuration points them at its settings once, before anything logs, so a changed
// setting takes effect at once; until then no files are written and the colours are 0.
void SetLogSettings(const bool *SaveToFile, const int32_t *DebugColour, const int32_t *ErrorColour);
// The colour of file errors in the window's log.
int32_t LogErrorColour();

// Every line below is written as one line: control characters in its text become blanks.
// A time-stamped line for the window's log (queue item 1 in the given colour) and "server.log". Nothing
// while the server is not running, unless FileOnly (then only the file line).
void Log(int32_t Color, const std::string &Text, bool FileOnly = false);
// A line for "debug.log", also shown in the window's log unless FileOnly; only when saving to files.
void DebugLog(const std::string &Text, bool FileOnly = false);
// Inside a catch block: the DebugLog line "Exception in " + What + ": " + the exception's text.
void DebugLogException(const std::string &What, bool FileOnly = false);
// A line for the console view (queue item 2), and "server.log" with "Console: " after the time stamp.
void ConsoleLog(int32_t Color, const std::string &Text);
// AppDir + Name + ".tzl" when that file exists, else AppDir + Name.
std::string DataFileName(const std::string &Name);
// StartupLogPath := AppDir + "startup.log", and that file re-created empty.
void InitStartupLog();
// Appends Line + CR LF to "startup.log"; failures are swallowed.
void StartupLog(const std::string &Line);
