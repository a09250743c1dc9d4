#include "config/cmdline.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/class_cmd2list.h"
#include "base/vars.h"
#include "support/tempdir.h"

namespace {

class CmdLineTest : public testing::Test {
protected:
  TempDir Dir;
  std::string SavedAppDir, SavedBackupDir;

  void SetUp() override {
    SavedAppDir = AppDir;
    SavedBackupDir = BackupDir;
  }
  void TearDown() override {
    AppDir = SavedAppDir;
    BackupDir = SavedBackupDir;
    ClearSavers();
  }
  // Every saver but the built-in one of the client statistics.
  static void ClearSavers() {
    for (int F = 0; F < lfCount; F++)
      if (F != lfClientStats)
        SetListSaver(TListFile(F), nullptr);
  }
  void Run(std::vector<const char *> Args) {
    Args.insert(Args.begin(), "brenvolt");
    initcommandline(int(Args.size()), Args.data(), "/opt/brenvolt/bin/brenvolt");
  }
};

TEST_F(CmdLineTest, DirectoriesFollowTheProgramFile) {
  InitBackupDir("/opt/brenvolt/bin/brenvolt");
  EXPECT_EQ(AppDir, "/opt/brenvolt/bin/");
  EXPECT_EQ(BackupDir, "/opt/brenvolt/bin/backup/");
  EXPECT_EQ(ProgramFileName().substr(0, 1), "/");
}

TEST_F(CmdLineTest, Options) {
  struct Case {
    std::vector<const char *> Args;
    std::string AppDir;
    bool Hide, Copy;
  } Cases[] = {
      {{}, "/opt/brenvolt/bin/", false, false},
      {{"-DIR", "/srv/Data"}, "/srv/Data/", false, false}, // options in any case, the path keeps its case
      {{"-dir", "/srv/data/"}, "/srv/data/", false, false},
      {{"-hide", "-dir"}, "/opt/brenvolt/bin/", true, false}, // "-dir" as the last word changes nothing
      {{"-dir", "-hide"}, "-hide/", false, false},            // the word after "-dir" is the directory
      {{"-dir", ""}, "/opt/brenvolt/bin/", false, false},     // an empty directory is consumed, not taken
      {{"-Copy"}, "/opt/brenvolt/bin/", false, true},
      {{"-NEW", "-Hide", "-silent", "other"}, "/opt/brenvolt/bin/", true, true},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.AppDir);
    BackupDir = "/opt/brenvolt/bin/backup/";
    Run(C.Args);
    EXPECT_EQ(AppDir, C.AppDir);
    EXPECT_EQ(HideStart, C.Hide);
    EXPECT_EQ(CopyStart, C.Copy);
    EXPECT_EQ(BackupDir, "/opt/brenvolt/bin/backup/");
  }
}

// A missing directory is made with its parents and takes the backup copies; one that cannot be made
// is refused with the reason.
TEST_F(CmdLineTest, PrepareAppDirMakesTheDirectoryOrSaysWhyNot) {
  Dir.Write("file", "x");
  struct Case {
    std::string Sub;
    bool Ok;
  } Cases[] = {
      {"", true},              // exists already
      {"one/two/", true},      // two levels missing
      {"file/", false},        // a regular file in its place
      {"file/inside/", false}, // its parent is a regular file
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Sub);
    AppDir = Dir.Path() + C.Sub;
    BackupDir = "/opt/brenvolt/bin/backup/";
    std::string Error;
    EXPECT_EQ(PrepareAppDir(Error), C.Ok);
    if (C.Ok) {
      EXPECT_TRUE(std::filesystem::is_directory(AppDir));
      EXPECT_EQ(BackupDir, AppDir + "backup/");
      EXPECT_EQ(Error, "");
    } else {
      EXPECT_NE(Error.find("\"" + AppDir + "\": "), std::string::npos) << Error;
      EXPECT_EQ(BackupDir, "/opt/brenvolt/bin/backup/");
    }
  }
}

TEST_F(CmdLineTest, SecondInstanceSignalOnlyRaisesAFlag) {
  int Ready[2];
  ASSERT_EQ(pipe(Ready), 0);
  pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    const char *Args[] = {"brenvolt"};
    initcommandline(1, Args, "/tmp/brenvolt");
    char Byte = 1;
    if (write(Ready[1], &Byte, 1) != 1)
      _exit(3);
    for (int i = 0; i < 500; i++) {
      if (TakeBringToFrontRequest())
        _exit(TakeBringToFrontRequest() ? 2 : 0);
      usleep(10000);
    }
    _exit(1);
  }
  char Byte;
  ASSERT_EQ(read(Ready[0], &Byte, 1), 1);
  ASSERT_EQ(kill(Child, SIGUSR1), 0);
  int Status = 0;
  ASSERT_EQ(waitpid(Child, &Status, 0), Child);
  close(Ready[0]);
  close(Ready[1]);
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 0);
}

TEST_F(CmdLineTest, SaveAllRunsEverySaverInOrderPastFailures) {
  std::vector<int> Ran;
  for (int F = 0; F < lfCount; F++) {
    if (F == lfClientStats)
      continue;
    SetListSaver(TListFile(F), [&Ran, F] {
      Ran.push_back(F);
      if (F == lfUsers)
        throw std::runtime_error("disk full");
      return F != lfChannels;
    });
  }
  EXPECT_FALSE(SaveAll());
  EXPECT_EQ(Ran, (std::vector<int>{lfUsers, lfBans, lfFriends, lfFriends2, lfChannels, lfMotd, lfHotlist,
                                   lfIgnored, lfBlocks, lfServers}));

  ClearSavers();
  EXPECT_TRUE(SaveAll());
}

TEST_F(CmdLineTest, ClientStatisticsAreSavedSortedById) {
  AppDir = Dir.Path();
  TNapCmd2List Stats;
  Stats.AddCmd(5, 0, "Lopster");
  Stats.AddCmd(1, 0, "some client");
  db_software = &Stats;
  EXPECT_TRUE(SaveAll());
  db_software = nullptr;
  EXPECT_EQ(Dir.Read("clientstats.tzl"), "1 some client\r\n5 Lopster\r\n");

  db_software = &Stats;
  AppDir = Dir.Path() + "missing/";
  EXPECT_FALSE(SaveAll()); // reported, not thrown
  db_software = nullptr;
}

} // namespace
