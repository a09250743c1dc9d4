/*
 * Runs the program from the command line to exit, and keeps at most one process id in a lock file
 * beside the program file. ProgramMain sets the order: application object, directories, start-up
 * log, signals, lock file, window, server thread, event loop, then the same things undone. The
 * lock functions rely on /proc to tell a live copy from a stale id. A stop signal only sets a flag
 * and writes to a pipe; ActOnStopRequest does the real work on the window's thread.
 */
#include "gui/program.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "base/logging.h"
#include "base/quendstrings.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/cmdline.h"
#include "config/lang.h"
#include "config/textids.h"
#include "gui/dialogs.h"
#include "gui/mainwindow.h"
#include "gui/qtext.h"
#include "link/startup.h"
#include "loop/thread.h"
#include "outgoing/timesync.h"
#include "state/bans.h"
#include "state/blocks.h"
#include "state/friends.h"

namespace {

// A count equal to the limit gives no warning: 500 bans are silent, 501 are reported.
constexpr int BanLimit = 500;
constexpr int ListLimit = 750;

std::atomic<bool> StopRequested{false};
// A signal handler may touch an atomic only if it is lock-free, since a lock could be held by the
// very code it interrupted.
static_assert(std::atomic<bool>::is_always_lock_free);
// Written by the signal handler, read by the window's thread.
int StopPipe[2] = {-1, -1};

void OnStopSignal(int) {
  // The handler can interrupt code that is about to read errno, so the value is put back after
  // write.
  const int SavedErrno = errno;
  // Set before the byte is written, so that the thread woken by the pipe finds the flag.
  StopRequested = true;
  // A full pipe already holds a wake-up.
  const char Byte = 0;
  if (write(StopPipe[1], &Byte, 1) < 0) {
  }
  errno = SavedErrno;
}

// Exceptions of event handlers end up here and the application goes on.
class TBrenvoltApplication : public QApplication {
public:
  using QApplication::QApplication;
  bool notify(QObject *Receiver, QEvent *Event) override {
    try {
      return QApplication::notify(Receiver, Event);
    } catch (const std::exception &E) {
      DebugLog(std::string("AppException: ") + E.what());
    }
    // The event counts as not handled when its handler threw.
    return false;
  }
};

// A missing or unreadable file gives an empty string, just as an empty file does.
std::string ReadFirstLine(const std::string &File) {
  std::ifstream In(File);
  std::string Line;
  std::getline(In, Line);
  return Trim(Line);
}

std::string RealPath(const std::string &Path) {
  char Buf[PATH_MAX];
  // A path that cannot be resolved is returned unchanged.
  return realpath(Path.c_str(), Buf) ? std::string(Buf) : Path;
}

void WriteId(const std::string &LockFile, pid_t Id) {
  const int Fd = open(LockFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (Fd < 0)
    return;
  const std::string Text = std::to_string(Id) + "\n";
  if (write(Fd, Text.data(), Text.size()) < 0) {
  }
  close(Fd);
}

} // namespace

std::string LockFileName(const std::string &ProgramFile) { return ProgramFile + ".lock"; }

bool ProcessRunsProgram(pid_t Pid, const std::string &ProgramFile) {
  char Buf[PATH_MAX];
  const std::string Link = "/proc/" + std::to_string(Pid) + "/exe";
  const ssize_t N = readlink(Link.c_str(), Buf, sizeof Buf - 1);
  // readlink adds no terminating zero, so the string is built from the returned length. The link
  // names the resolved file, hence RealPath on the other side.
  return N > 0 && std::string(Buf, static_cast<size_t>(N)) == RealPath(ProgramFile);
}

namespace {

// The live copy of ProgramFile (not this process) whose id the lock file holds, else 0.
pid_t LockHolder(const std::string &LockFile, const std::string &ProgramFile) {
  int64_t Id = 0;
  const std::string Line = ReadFirstLine(LockFile);
  // The range check comes before the cast to pid_t. The /proc check is needed because the id of an
  // ended copy may since have gone to an unrelated process.
  if (!Line.empty() && ParseInt64(Line, Id) && Id > 0 && Id <= INT_MAX && Id != getpid() &&
      ProcessRunsProgram(static_cast<pid_t>(Id), ProgramFile))
    return static_cast<pid_t>(Id);
  return 0;
}

} // namespace

bool CheckSingleInstance(const std::string &LockFile, const std::string &ProgramFile, bool Copy, pid_t &Replaced) {
  Replaced = LockHolder(LockFile, ProgramFile);
  if (!Copy && access(LockFile.c_str(), F_OK) == 0) {
    const union sigval Value = {};
    // The signal can still fail, for instance when the copy ended after the check; the lock file
    // then counts as stale and this start goes on.
    if (Replaced != 0 && sigqueue(Replaced, SIGUSR1, Value) == 0)
      return false;
    Replaced = 0;
    unlink(LockFile.c_str());
  }
  WriteId(LockFile, getpid());
  return true;
}

pid_t OldestOtherCopy(const std::string &ProgramFile) {
  pid_t Oldest = 0;
  unsigned long long OldestStart = 0;
  std::error_code Error;
  // With the error code passed, an unreadable /proc gives an empty loop and the answer 0 instead
  // of an exception.
  for (const auto &Entry : std::filesystem::directory_iterator("/proc", Error)) {
    int64_t Id = 0;
    if (!ParseInt64(Entry.path().filename().string(), Id) || Id <= 0 || Id > INT_MAX || Id == getpid() ||
        !ProcessRunsProgram(static_cast<pid_t>(Id), ProgramFile))
      continue;
    // The start time is the 20th field after the command name, which is in parentheses and may
    // hold blanks itself: 19 fields are skipped.
    std::ifstream Stat(Entry.path() / "stat");
    std::string Line;
    std::getline(Stat, Line);
    // The last parenthesis is searched for because the command name may contain one itself. A
    // process that ended meanwhile leaves Line empty and is skipped.
    const size_t Close = Line.rfind(')');
    if (Close == std::string::npos)
      continue;
    std::istringstream Fields(Line.substr(Close + 1));
    std::string Field;
    // The first field read here is field 3 of the line, so skipping 19 passes fields 3 to 21 and
    // leaves field 22, the start time in clock ticks since boot.
    for (int N = 0; N < 19 && Fields >> Field; N++) {
    }
    unsigned long long Start = 0;
    if (!(Fields >> Start))
      continue;
    // Copies started in the same tick are ordered by the lower id, so the result does not depend
    // on the directory's order.
    if (Oldest == 0 || Start < OldestStart || (Start == OldestStart && Id < Oldest)) {
      Oldest = static_cast<pid_t>(Id);
      OldestStart = Start;
    }
  }
  return Oldest;
}

void ReleaseLockFile(const std::string &LockFile, const std::string &ProgramFile, pid_t Replaced) {
  // A copy started later beside this one has written its own id; that entry must survive this
  // process's end.
  if (ReadFirstLine(LockFile) != std::to_string(getpid()))
    return;
  // The copy this one replaced may have ended before it while an older one still runs.
  if (Replaced == 0 || !ProcessRunsProgram(Replaced, ProgramFile))
    Replaced = OldestOtherCopy(ProgramFile);
  if (Replaced != 0)
    WriteId(LockFile, Replaced);
  else
    unlink(LockFile.c_str());
}

std::string DirOption(int Count, const char *const *Args) {
  std::string Dir;
  // The search starts behind the program name and needs a following argument, so a final "-dir"
  // without a value is ignored. Of several pairs the last one counts.
  for (int I = 1; I + 1 < Count; I++)
    if (LowerCase(Args[I]) == "-dir") {
      Dir = Args[++I];
    }
  return Dir;
}

std::vector<std::string> RestartArgs(const std::string &Dir) {
  std::vector<std::string> Args = {"-copy"};
  if (!Dir.empty()) {
    Args.push_back("-dir");
    Args.push_back(Dir);
  }
  return Args;
}

pid_t RestartProgram(const std::string &ProgramFile, const std::string &Dir) {
  // Everything the child needs is built before the fork: the child only calls execl.
  const std::vector<std::string> Args = RestartArgs(Dir);
  const char *Path = ProgramFile.c_str();
  const char *A0 = Args[0].c_str();
  const char *A1 = Args.size() > 1 ? Args[1].c_str() : nullptr;
  const char *A2 = Args.size() > 2 ? Args[2].c_str() : nullptr;
  const pid_t Child = fork();
  if (Child == 0) {
    // The first null pointer ends the argument list: without a directory A1 is null and the new
    // copy gets "-copy" alone. With "/srv/b" it gets "-copy", "-dir", "/srv/b", where DirOption
    // finds the pair at index 1.
    execl(Path, A0, A1, A2, static_cast<char *>(nullptr));
    // Reached only when execl failed. _exit skips the exit handlers and buffered output that the
    // child shares with its parent.
    _exit(127);
  }
  return Child;
}

std::string StartupWarnings(int Bans, int FriendsCount, int Friends2Count, int Blocks) {
  std::string Text;
  auto Add = [&Text](int32_t Index, int Count, int Limit) {
    if (Count > Limit)
      Text += GetGuiText5(Index, std::to_string(Count), std::to_string(Limit)) + "\r\n";
  };
  Add(WARNINGS_BANS, Bans, BanLimit);
  Add(WARNINGS_FRIENDS, FriendsCount, ListLimit);
  Add(WARNINGS_FRIENDS2, Friends2Count, ListLimit);
  Add(WARNINGS_BLOCKS, Blocks, ListLimit);
  return Text;
}

std::unique_ptr<TBrenvoltWarnWindow> ShowStartupWarnings() {
  std::string Warnings;
  {
    // The lock covers only the reading of the counts and is released before a window is built.
    std::lock_guard<std::mutex> Guard(StateLock);
    Warnings = StartupWarnings(db_bans ? db_bans->Count : 0, Friends.Count, Friends2.Count,
                               BlockList ? BlockList->Count : 0);
  }
  if (Warnings.empty())
    return nullptr;
  auto Warn = std::make_unique<TBrenvoltWarnWindow>();
  // The returned unique_ptr owns the window; deletion on close would free it a second time.
  Warn->setAttribute(Qt::WA_DeleteOnClose, false);
  Warn->Memo->setPlainText(Q(Warnings));
  Warn->setWindowTitle(Q(GetGuiText(WARNINGS_CAPTION)));
  Warn->show();
  return Warn;
}

void InstallStopSignals() {
  // A repeated call makes no second pipe or notifier. Non-blocking ends let the handler's write
  // return at once on a full pipe, and let the read loop below end when the pipe is empty.
  // Close-on-exec keeps the pipe out of a restarted copy.
  if (StopPipe[0] < 0 && pipe2(StopPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    auto *Notifier = new QSocketNotifier(StopPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(Notifier, &QSocketNotifier::activated, Notifier, [] {
      char Bytes[64];
      while (read(StopPipe[0], Bytes, sizeof Bytes) > 0) {
      }
      ActOnStopRequest();
    });
  }
  struct sigaction Action = {};
  // Installed after the pipe, so that a signal finds it ready to carry the wake-up.
  Action.sa_handler = OnStopSignal;
  sigemptyset(&Action.sa_mask);
  Action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &Action, nullptr);
  sigaction(SIGHUP, &Action, nullptr);
}

bool StopRequestPending() { return StopRequested; }

void ActOnStopRequest() {
  if (!StopRequested)
    return;
  if (Closing) {
    StopRequested = false;
  } else if (Running && BrenvoltWindow) {
    // Cleared before the call, so that a signal arriving during it is not lost.
    StopRequested = false;
    BrenvoltWindow->mnu_tray_exitClick();
  } else {
    // The start-up waits for a dialog (the first start's wizard or language choice, or a box of one).
    for (QWidget *Window : QApplication::topLevelWidgets())
      if (auto *Dialog = qobject_cast<QDialog *>(Window); Dialog && Dialog->isModal() && Dialog->isVisible())
        Dialog->reject();
  }
}

int ProgramMain(int argc, char **argv) {
  const std::string ProgramFile = ProgramFileName();
  InitBackupDir(ProgramFile);
  // Qt takes its own options out of argc and argv here, so the command line readers below see only
  // what is left.
  TBrenvoltApplication App(argc, argv);
  // The window may be hidden to the tray, which must not end the event loop.
  App.setQuitOnLastWindowClosed(false);
  // "-dir" decides where "startup.log" goes, so the command line is read before that log is opened.
  initcommandline(argc, argv, ProgramFile);
  std::string Error;
  if (!PrepareAppDir(Error)) {
    // The start-up log is not open yet, so the error goes to stderr.
    std::fprintf(stderr, "brenvolt: %s\n", Error.c_str());
    return 1;
  }
  InitStartupLog();
  StartupLog("brenvolt: Starting app");
  StartupLog("brenvolt: Application.Initialize");
  StartupLog("brenvolt: InitCommandLine");
  InstallStopSignals();
  StartupLog("brenvolt: checking multiple instances");
  const std::string LockFile = LockFileName(ProgramFile);
  pid_t Replaced = 0;
  if (!CheckSingleInstance(LockFile, ProgramFile, CopyStart, Replaced))
    return 0;
  const std::string Dir = DirOption(argc, argv);

  InitTicks();
  StartupLog("brenvolt: Application.CreateForm(TBrenvoltWindow, BrenvoltWindow);");
  InstallDialogHooks();
  auto *Window = new TBrenvoltWindow();
  // This loop only writes log lines; it creates no windows.
  for (const char *Form : {"TBrenvoltLanguage, BrenvoltLanguage", "TBrenvoltInvitation, BrenvoltInvitation",
                           "TBrenvoltMode, BrenvoltMode", "TBrenvoltSettings, BrenvoltSettings",
                           "TBrenvoltEdit, BrenvoltEdit", "TBrenvoltChannelAttr, BrenvoltChannelAttr",
                           "TBrenvoltServerAttr, BrenvoltServerAttr", "TBrenvoltChatWindow, BrenvoltChatWindow",
                           "TBrenvoltAbout, BrenvoltAbout", "TBrenvoltBrowseWindow, BrenvoltBrowseWindow"})
    StartupLog(std::string("brenvolt: Application.CreateForm(") + Form + ");");
  QObject::connect(&App, &QGuiApplication::commitDataRequest, Window, [Window] { Window->WMQueryEndSession(); });

  StartupLog("brenvolt: BrenvoltWindow.Show;");
  // After a stop signal during the start-up the window is not shown: the server stops at once.
  if (!StopRequestPending())
    Window->show();
  StartupLog("brenvolt: if not ShowForm then BrenvoltWindow.Hide;");
  if (HideStart)
    Window->hide();

  std::unique_ptr<TBrenvoltWarnWindow> Warn = ShowStartupWarnings();
  TimeSync();

  StartupLog("brenvolt: Application.Run;");
  // Started only after the window exists. The explicit ActOnStopRequest that follows is needed
  // because a signal during a start-up dialog has already used up its byte in the pipe while the
  // flag stayed set.
  MainThread->Start();
  // A stop signal taken during the start-up; its thread saves the lists and closes the window.
  ActOnStopRequest();
  App.exec();
  // A window closed by a second click: the server thread still saves every list before the end.
  MainThread->WaitFor();
  Warn.reset();
  // Deleted only after the server thread has ended, because that thread posts to the window.
  delete Window;
  FreeServer();
  // Given up before the restart, so that the new copy writes its id into a file this process no
  // longer touches.
  ReleaseLockFile(LockFile, ProgramFile, Replaced);
  if (RestartOnClose)
    RestartProgram(ProgramFile, Dir);
  return 0;
}
