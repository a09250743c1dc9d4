// One running copy per program file: the lock file, SIGUSR1, a second start, and the restart.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>

#include "config/cmdline.h"
#include "gui/program.h"
#include "support/child.h"
#include "window_fixture.h"

namespace {

std::string SelfExe() { return std::filesystem::read_symlink("/proc/self/exe"); }

std::string ReadFile(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

// SIGTERM, then SIGKILL when the copy has not ended within a minute: its wait status, -1 after SIGKILL.
int Stop(pid_t Pid) {
  kill(Pid, SIGTERM);
  const int Status = WaitExit(Pid, 60000);
  if (Status == -1) {
    kill(Pid, SIGKILL);
    waitpid(Pid, nullptr, 0);
  }
  return Status;
}

// A child of this test that ends with exit code 42 on SIGUSR1: a live copy of this program file.
pid_t LiveCopy() {
  // The child has its handler from its first instruction on: installed before the fork, then put
  // back in this process.
  struct sigaction Action = {}, Old = {};
  Action.sa_handler = [](int) { _exit(42); };
  sigemptyset(&Action.sa_mask);
  sigaction(SIGUSR1, &Action, &Old);
  const pid_t Pid = fork();
  if (Pid == 0) {
    for (;;)
      pause();
  }
  sigaction(SIGUSR1, &Old, nullptr);
  return Pid;
}

TEST(LockFile, OnlyALiveCopyOfTheSameProgramIsSignalled) {
  TempDir Dir;
  const std::string Lock = Dir.File("prog.lock");
  const std::string Own = std::to_string(getpid()) + "\n";

  // A process that has ended.
  const pid_t Dead = fork();
  if (Dead == 0)
    _exit(0);
  waitpid(Dead, nullptr, 0);
  // An unrelated program: SIGUSR1 would kill it.
  const pid_t Unrelated = fork();
  if (Unrelated == 0) {
    execl("/bin/sleep", "sleep", "60", static_cast<char *>(nullptr));
    _exit(127);
  }
  // Until its exec the child still runs this program.
  for (int I = 0; I < 500 && ProcessRunsProgram(Unrelated, SelfExe()); I++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  struct TCase {
    const char *Name;
    std::optional<std::string> Content;
  };
  const std::vector<TCase> Stale = {{"missing", std::nullopt},
                                    {"empty", ""},
                                    {"own id", Own},
                                    {"no number", "12abc\n"},
                                    {"dead id", std::to_string(Dead) + "\n"},
                                    {"unrelated program", std::to_string(Unrelated) + "\n"}};
  pid_t Replaced = -1;
  for (const TCase &C : Stale) {
    unlink(Lock.c_str());
    if (C.Content)
      Dir.Write("prog.lock", *C.Content);
    EXPECT_TRUE(CheckSingleInstance(Lock, SelfExe(), false, Replaced)) << C.Name;
    EXPECT_EQ(Dir.Read("prog.lock"), Own) << C.Name;
    EXPECT_EQ(Replaced, 0) << C.Name;
  }
  EXPECT_EQ(waitpid(Unrelated, nullptr, WNOHANG), 0) << "the unrelated process was signalled";
  kill(Unrelated, SIGKILL);
  waitpid(Unrelated, nullptr, 0);

  const pid_t Copy = LiveCopy();
  const std::string CopyId = std::to_string(Copy) + "\n";
  Dir.Write("prog.lock", CopyId);
  EXPECT_FALSE(CheckSingleInstance(Lock, SelfExe(), false, Replaced));
  EXPECT_EQ(Dir.Read("prog.lock"), CopyId);
  const int Status = WaitExit(Copy, 10000);
  ASSERT_NE(Status, -1);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 42);
}

// A program of the test's own: a copy of sleep in the test's directory.
std::string PrivateProgram(const TempDir &Dir) {
  const std::string Program = Dir.File("prog");
  std::filesystem::copy_file("/bin/sleep", Program);
  std::filesystem::permissions(Program, std::filesystem::perms::owner_all);
  return Program;
}

// Copies of a program of the test's own, which no other process on the machine runs: started one
// after another, each running once this returns.
std::vector<pid_t> StartCopies(const std::string &ProgramFile, int Count) {
  std::vector<pid_t> Copies;
  for (int N = 0; N < Count; N++) {
    const pid_t Pid = fork();
    if (Pid == 0) {
      execl(ProgramFile.c_str(), "prog", "60", static_cast<char *>(nullptr));
      _exit(127);
    }
    for (int I = 0; I < 500 && !ProcessRunsProgram(Pid, ProgramFile); I++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Copies.push_back(Pid);
    // Copies started in one clock tick are told apart by their ids only.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  return Copies;
}

void End(pid_t Pid) {
  kill(Pid, SIGKILL);
  waitpid(Pid, nullptr, 0);
}

// "-copy" and "-new" skip the check and write the own id; at the end the lock goes back to the live
// copy it replaced, so that a later start still finds that copy. An end leaves alone a lock file that
// another copy has written since.
TEST(LockFile, ACopyStartedBesideAnotherHandsTheLockBackAtItsEnd) {
  TempDir Dir;
  const std::string Lock = Dir.File("prog.lock");
  const std::string Program = PrivateProgram(Dir);
  const std::string Own = std::to_string(getpid()) + "\n";
  const pid_t Copy = StartCopies(Program, 1)[0];
  const std::string CopyId = std::to_string(Copy) + "\n";
  Dir.Write("prog.lock", CopyId);
  pid_t Replaced = 0;
  EXPECT_TRUE(CheckSingleInstance(Lock, Program, true, Replaced));
  EXPECT_EQ(Dir.Read("prog.lock"), Own);
  EXPECT_EQ(Replaced, Copy);
  ReleaseLockFile(Lock, Program, Replaced);
  EXPECT_EQ(Dir.Read("prog.lock"), CopyId);
  // Another copy's lock stays; the own one goes when the replaced copy has ended.
  ReleaseLockFile(Lock, Program, Replaced);
  EXPECT_EQ(Dir.Read("prog.lock"), CopyId);
  End(Copy);
  Dir.Write("prog.lock", Own);
  ReleaseLockFile(Lock, Program, Replaced);
  EXPECT_FALSE(Dir.Exists("prog.lock"));
}

// First, second and third copy, the later two started beside the earlier: when the second ends
// first, the third's end gives the lock to the first, still running, instead of deleting it. With
// several left it goes to the one that has run longest.
TEST(LockFile, TheLastCopyToEndGivesTheLockToTheOldestStillRunning) {
  TempDir Dir;
  const std::string Lock = Dir.File("prog.lock");
  const std::string Program = PrivateProgram(Dir);
  const std::string Own = std::to_string(getpid()) + "\n";
  const std::vector<pid_t> Copies = StartCopies(Program, 3);
  const pid_t First = Copies[0], Second = Copies[1], Third = Copies[2];

  // This process ends after the copy it replaced (Second) while First and Third run.
  Dir.Write("prog.lock", Own);
  End(Second);
  ReleaseLockFile(Lock, Program, Second);
  EXPECT_EQ(Dir.Read("prog.lock"), std::to_string(First) + "\n");
  // First has ended too: Third is the only copy left.
  End(First);
  Dir.Write("prog.lock", Own);
  ReleaseLockFile(Lock, Program, Second);
  EXPECT_EQ(Dir.Read("prog.lock"), std::to_string(Third) + "\n");
  End(Third);
  Dir.Write("prog.lock", Own);
  ReleaseLockFile(Lock, Program, Second);
  EXPECT_FALSE(Dir.Exists("prog.lock"));
}

TEST_F(WindowTest, Sigusr1ShowsAHiddenWindow) {
  const std::string Path = Dir.Path();
  const char *Args[] = {"brenvolt", "-dir", Path.c_str()};
  initcommandline(3, Args, Dir.File("brenvolt"));
  Create();
  W->hide();
  raise(SIGUSR1);
  W->Timer1Timer();
  EXPECT_TRUE(W->isVisible());
}

// The real program, copied into its own directory so that its lock file and start-up log stay there.
class ProgramTest : public ::testing::Test {
protected:
  TempDir Dir;
  std::string Program;
  uint16_t Port = 0;
  void SetUp() override {
    CopyDataFiles(Dir.Path());
    Program = Dir.File("brenvolt");
    std::filesystem::copy_file(std::getenv("BRENVOLT_PROGRAM"), Program);
    Port = FreeLoopbackPort();
    // A chosen language: the program starts without asking anything.
    Dir.Write("config.tzl", "[Server]\r\nLanguage=english\r\nPorts=" + std::to_string(Port) + "\r\n");
  }
  pid_t Run(std::vector<std::string> Args) {
    const pid_t Pid = fork();
    if (Pid == 0) {
      std::vector<char *> Argv;
      for (std::string &A : Args)
        Argv.push_back(A.data());
      Argv.push_back(nullptr);
      execv(Program.c_str(), Argv.data());
      _exit(127);
    }
    return Pid;
  }
  bool LockHolds(pid_t Pid) { return Dir.Read("brenvolt.lock") == std::to_string(Pid) + "\n"; }
  bool WaitServing() {
    for (int I = 0; I < 400; I++) {
      NapClient C;
      if (C.Connect(Port, "", 100))
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

TEST_F(ProgramTest, SecondStartSignalsTheFirstAndEnds) {
  const pid_t First = Run({Program, "-dir", Dir.Path(), "-hide"});
  ASSERT_TRUE(WaitServing());
  EXPECT_TRUE(LockHolds(First));
  const pid_t Second = Run({Program, "-dir", Dir.Path()});
  const int Status = WaitExit(Second, 30000);
  ASSERT_NE(Status, -1);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
  const std::string Log = Dir.Read("startup.log");
  const std::string Last = "brenvolt: checking multiple instances\r\n";
  EXPECT_TRUE(Log.size() >= Last.size() && Log.compare(Log.size() - Last.size(), Last.size(), Last) == 0) << Log;
  EXPECT_EQ(waitpid(First, nullptr, WNOHANG), 0) << "the first copy ended";
  EXPECT_TRUE(LockHolds(First));
  Stop(First);
  EXPECT_FALSE(Dir.Exists("brenvolt.lock"));
}

// "-new" copies (each on its own directory and port) that end leave the lock to the first copy, also
// when the second ends before the third: a later start signals the first and ends instead of starting
// a second server on the first one's ports.
TEST_F(ProgramTest, AfterTheNewCopiesEndALaterStartStillFindsTheFirst) {
  const pid_t First = Run({Program, "-dir", Dir.Path(), "-hide"});
  ASSERT_TRUE(WaitServing());
  TempDir SecondDir, ThirdDir;
  auto StartNew = [&](const TempDir &Other) {
    CopyDataFiles(Other.Path());
    const uint16_t OtherPort = FreeLoopbackPort();
    Other.Write("config.tzl", "[Server]\r\nLanguage=english\r\nPorts=" + std::to_string(OtherPort) + "\r\n");
    const pid_t Pid = Run({Program, "-new", "-dir", Other.Path(), "-hide"});
    for (int I = 0; I < 400 && !LockHolds(Pid); I++)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(LockHolds(Pid));
    bool Serving = false;
    for (int I = 0; I < 400 && !Serving; I++) {
      NapClient Probe;
      Serving = Probe.Connect(OtherPort, "", 100);
      if (!Serving)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(Serving);
    return Pid;
  };
  const pid_t Second = StartNew(SecondDir);
  const pid_t Third = StartNew(ThirdDir);
  Stop(Second);
  EXPECT_TRUE(LockHolds(Third));
  Stop(Third);
  EXPECT_TRUE(LockHolds(First));
  const pid_t Later = Run({Program, "-dir", Dir.Path()});
  const int Status = WaitExit(Later, 30000);
  ASSERT_NE(Status, -1);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
  EXPECT_EQ(waitpid(First, nullptr, WNOHANG), 0) << "the first copy ended";
  EXPECT_TRUE(LockHolds(First));
  Stop(First);
  EXPECT_FALSE(Dir.Exists("brenvolt.lock"));
}

TEST_F(ProgramTest, RestartKeepsTheApplicationDirectory) {
  const pid_t Child = RestartProgram(Program, Dir.Path());
  ASSERT_GT(Child, 0);
  ASSERT_TRUE(WaitServing());
  EXPECT_TRUE(LockHolds(Child));
  EXPECT_EQ(ReadFile("/proc/" + std::to_string(Child) + "/cmdline"), "-copy" + std::string(1, '\0') + "-dir" +
                                                                         std::string(1, '\0') + Dir.Path() +
                                                                         std::string(1, '\0'));
  Stop(Child);
}

// A stop signal while a first-start question waits for its answer: the question closes as if cancelled,
// no other one opens, and the program ends as on any stop, its lists saved and its lock file released.
// A configuration of an old version brings the wizard (the language choice would follow it), one
// without a language the language choice alone.
TEST_F(ProgramTest, AStopSignalDuringAFirstStartQuestionEndsTheProgramWithItsListsSaved) {
  const std::string Ports = "Ports=" + std::to_string(Port) + "\r\n";
  const struct {
    std::string Config;
    // Holds once the question is up.
    std::function<bool()> Asking;
  } Cases[] = {
      {"[Server]\r\nVersion=1.9.0\r\n" + Ports,
       [&] { return Dir.Read("config.tzl").find("Version=3.0.0") != std::string::npos; }},
      {"[Server]\r\n" + Ports,
       [&] {
         return Dir.Read("startup.log").find("maininit::loadconfig: selecting language for the first time") !=
                std::string::npos;
       }},
  };
  for (const auto &Case : Cases) {
    for (const char *File : {"hotlist.tzl", "clientstats.tzl", "startup.log"})
      std::filesystem::remove(Dir.File(File));
    Dir.Write("config.tzl", Case.Config);
    const pid_t Pid = Run({Program, "-dir", Dir.Path()});
    bool Asking = false;
    for (int I = 0; I < 600 && !Asking; I++) {
      Asking = Case.Asking();
      if (!Asking)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(Asking) << Case.Config;
    const int Status = Stop(Pid);
    EXPECT_TRUE(Status != -1 && WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Case.Config;
    for (const char *File : {"hotlist.tzl", "clientstats.tzl"})
      EXPECT_TRUE(Dir.Exists(File)) << Case.Config << File;
    EXPECT_FALSE(Dir.Exists("brenvolt.lock")) << Case.Config;
  }
}

} // namespace
