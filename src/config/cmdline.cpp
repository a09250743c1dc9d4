/*
 * Settles the directories the server works in and saves its list files. InitBackupDir gives
 * defaults from the program's path, initcommandline may replace AppDir, and PrepareAppDir then
 * creates it and moves BackupDir under it, so they have to run in that order. Owners of lists
 * register their savers through SetListSaver, and SaveAll runs whichever are present.
 */
#include "config/cmdline.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "base/class_cmd2list.h"
#include "base/logging.h"
#include "base/quendstrings.h"
#include "base/vars.h"
#include "config/listfiles.h"

bool CopyStart = false;
bool HideStart = false;

namespace {

// Only this flag is touched inside the signal handler; the window acts on it on its own thread.
std::atomic<bool> BringToFrontRequested{false};
// A signal handler may touch an atomic only when it is lock-free; a hidden lock could deadlock
// with the thread it interrupted.
static_assert(std::atomic<bool>::is_always_lock_free);

void OnSigUsr1(int) { BringToFrontRequested.store(true); }

std::string DirectoryOf(const std::string &File) {
  // The slash stays in the result: "/opt/app/server" gives "/opt/app/". A name without one gives
  // an empty string, which EnsureSlash turns into "/".
  size_t Slash = File.rfind('/');
  return Slash == std::string::npos ? std::string() : File.substr(0, Slash + 1);
}

void EnsureSlash(std::string &Dir) {
  if (Dir.empty() || Dir.back() != '/')
    Dir += '/';
}

bool SaveClientStats() {
  // Without a db_software there is nothing to write, and that counts as success.
  return !db_software || SaveClientStatsFile(*db_software, AppDir + "clientstats.tzl");
}

// Indexed by TListFile, so the order must match the enum; SaveAll uses these names for its log
// line only.
const char *const ListFileNames[lfCount] = {"users.tzl",    "bans.tzl",     "clientstats.tzl", "friends.tzl",
                                            "friends2.tzl", "channels.tzl", "motd.tzl",        "hotlist.tzl",
                                            "ignored.tzl",  "block.tzl",    "servers.tzl"};

// SaveClientStats must stand at the index of lfClientStats; the empty entries are skipped until
// SetListSaver fills them.
TListSaver Savers[lfCount] = {nullptr, nullptr, SaveClientStats};

} // namespace

std::string ProgramFileName() {
  char Buf[4096];
  ssize_t N = readlink("/proc/self/exe", Buf, sizeof Buf);
  // readlink adds no terminating zero, so the length comes from N; a failure gives an empty
  // string.
  return N > 0 ? std::string(Buf, size_t(N)) : std::string();
}

std::string ProgramDir() {
  std::string Dir = DirectoryOf(ProgramFileName());
  EnsureSlash(Dir);
  return Dir;
}

void InitBackupDir(const std::string &ProgramFile) {
  AppDir = DirectoryOf(ProgramFile);
  EnsureSlash(AppDir);
  BackupDir = AppDir + "backup/";
}

void CreateBackupDir() { mkdir(BackupDir.c_str(), 0755); }

void initcommandline(int Count, const char *const *Args, const std::string &ProgramFile) {
  StartupLog("initcommandline: starting");
  AppDir = DirectoryOf(ProgramFile);
  CopyStart = false;
  HideStart = false;

  StartupLog("initcommandline: main loop");
  for (int i = 1; i < Count; i++) {
    std::string Option = LowerCase(Args[i]);
    if (Option == "-hide") {
      HideStart = true;
    } else if (Option == "-copy" || Option == "-new") {
      CopyStart = true;
    } else if (Option == "-dir" && i + 1 < Count) {
      // Steps over the path so that it is not read as an option. The path comes from Args, since
      // Option is in lower case, and an empty one keeps the program's directory.
      i++;
      if (Args[i][0] != '\0')
        AppDir = Args[i];
    }
  }

  StartupLog("initcommandline: checking appdir");
  EnsureSlash(AppDir);

  struct sigaction Action = {};
  Action.sa_handler = OnSigUsr1;
  sigemptyset(&Action.sa_mask);
  Action.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &Action, nullptr);
}

bool PrepareAppDir(std::string &Error) {
  std::error_code Code, Ignored;
  std::filesystem::create_directories(AppDir, Code);
  // Covers a path that exists as something other than a directory where the creation itself
  // reported no error.
  if (!Code && !std::filesystem::is_directory(AppDir, Ignored))
    Code = std::make_error_code(std::errc::not_a_directory);
  if (Code) {
    Error = "cannot create the directory \"" + AppDir + "\": " + Code.message();
    return false;
  }
  BackupDir = AppDir + "backup/";
  return true;
}

// Reads and clears in one step, so a signal is not lost between the two; several signals before a
// call count as one request.
bool TakeBringToFrontRequest() { return BringToFrontRequested.exchange(false); }

void SetListSaver(TListFile File, TListSaver Saver) { Savers[File] = std::move(Saver); }

bool SaveAll() {
  bool AllSaved = true;
  for (int File = 0; File < lfCount; File++) {
    if (Savers[File]) {
      std::string Failure;
      // The try block is inside the loop so that an exception from one saver does not keep the
      // later lists from being written.
      try {
        if (!Savers[File]())
          Failure = "cannot write";
      } catch (const std::exception &E) {
        Failure = E.what();
      } catch (...) {
        Failure = "unknown exception";
      }
      if (!Failure.empty()) {
        AllSaved = false;
        DebugLog("Exception in SaveAll (\"" + std::string(ListFileNames[File]) + "\"): " + Failure, !Running);
      }
    }
  }
  return AllSaved;
}
