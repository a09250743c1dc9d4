/*
 * Checks where each logging call ends up: the window queue, server.log, debug.log or the start-up
 * log. The fixture pins the clock and the zone, opens both log streams in a temporary directory
 * and hangs a fresh queue on the global pointer, so expected lines can be compared byte for byte.
 * A test logs, drains the queue and reads the files back. Running, Log_SaveToFile, AppDir and the
 * streams are process-wide state, so tests change them freely and TearDown puts them back for the
 * next one.
 */
#include "base/logging.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/class_doublecmdlist.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/settings.h"
#include "support/tempdir.h"

namespace {

// 2001-09-09 01:46:40 UTC.
constexpr uint32_t FixedTime = 1000000000u;

class LoggingTest : public testing::Test {
protected:
  // The streams are opened last, and with ASSERT, since without them the file comparisons in the
  // tests would mean nothing.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    SetTestUnixTime(FixedTime);
    AppDir = Dir.Path();
    SavedSaveToFile = Log_SaveToFile;
    Log_SaveToFile = true;
    Running = true;
    sync_reply_list = new TNapDoubleCmdList;
    ASSERT_TRUE(ServerLogStream.Recreate(Dir.File("server.log")));
    ASSERT_TRUE(DebugLogStream.Recreate(Dir.File("debug.log")));
  }
  // The streams are closed here, before the Dir member is destroyed with the fixture. The delete
  // also copes with a test that freed the queue itself, provided that test left the pointer null.
  void TearDown() override {
    ServerLogStream.Close();
    DebugLogStream.Close();
    delete sync_reply_list;
    sync_reply_list = nullptr;
    Running = false;
    Log_SaveToFile = SavedSaveToFile;
    AppDir.clear();
    ClearTestClock();
  }
  // Draining empties the queue, so a second call in the same test sees just what was logged since
  // the first.
  std::vector<TNapDoubleCmd> Queued() { return sync_reply_list->TakeAll(); }
  static void ExpectItem(const TNapDoubleCmd &Item, int32_t Id, int32_t Data, const std::string &Text2) {
    EXPECT_EQ(Item.Id, Id);
    EXPECT_EQ(Item.Data, Data);
    EXPECT_EQ(Item.Text1, "");
    EXPECT_EQ(Item.Text2, Text2);
  }

  TempDir Dir;
  bool SavedSaveToFile = false;
};

TEST_F(LoggingTest, TimeStampIsLocalTimeOfDay) {
  EXPECT_EQ(TimeStampPrefix(), "[01:46:40]: ");
  // POSIX zone strings count westwards, so "-5:30" lies east of UTC: 01:46:40 plus 5:30 gives
  // 07:16:40. Twelve hours more gives 19, which shows the 24-hour clock.
  setenv("TZ", "IST-5:30", 1); // a half-hour zone
  tzset();
  EXPECT_EQ(TimeStampPrefix(), "[07:16:40]: ");
  SetTestUnixTime(FixedTime + 12 * 3600);
  EXPECT_EQ(TimeStampPrefix(), "[19:16:40]: ");
}

TEST_F(LoggingTest, LogGoesToWindowAndServerLog) {
  Log(255, "hello world");
  auto Items = Queued();
  ASSERT_EQ(Items.size(), 1u);
  // The queued item carries the colour in Data and the stamped line without a line end; the CR LF
  // is added for the file.
  ExpectItem(Items[0], 1, 255, "[01:46:40]: hello world");
  EXPECT_EQ(Dir.Read("server.log"), "[01:46:40]: hello world\r\n");
  EXPECT_EQ(Dir.Read("debug.log"), "");
}

TEST_F(LoggingTest, LogWhileNotRunning) {
  // With Running off nothing is queued, and the third argument decides whether the line still
  // reaches server.log.
  Running = false;
  Log(1, "dropped", false);
  EXPECT_TRUE(Queued().empty());
  EXPECT_EQ(Dir.Read("server.log"), "");
  Log(1, "file only", true);
  EXPECT_TRUE(Queued().empty());
  EXPECT_EQ(Dir.Read("server.log"), "[01:46:40]: file only\r\n");
}

TEST_F(LoggingTest, LogWithoutSavingOrStreamOrQueue) {
  Log_SaveToFile = false;
  Log(3, "window only");
  // Switching saving off stops the file write but not the window item.
  ASSERT_EQ(Queued().size(), 1u);
  EXPECT_EQ(Dir.Read("server.log"), "");

  Log_SaveToFile = true;
  ServerLogStream.Close();
  // Log has to cope with a closed stream and a null queue at once. The pointer is cleared after
  // the delete because both Log and TearDown look at it again.
  delete sync_reply_list;
  sync_reply_list = nullptr;
  Log(3, "nowhere");
  EXPECT_EQ(Dir.Read("server.log"), "");
}

TEST_F(LoggingTest, DebugLogReachesAllThreeUnlessFileOnly) {
  DebugLog("first");
  auto Items = Queued();
  ASSERT_EQ(Items.size(), 1u);
  ExpectItem(Items[0], 1, Colors_clDebugData, "[01:46:40]: first");
  EXPECT_EQ(Dir.Read("server.log"), "[01:46:40]: first\r\n");
  EXPECT_EQ(Dir.Read("debug.log"), "[01:46:40]: first\r\n");

  // Once stopped, "second" (false) is lost and "third" (true) goes to debug.log alone, not to
  // server.log as a Log line would.
  Running = false;
  DebugLog("second", false);
  DebugLog("third", true);
  EXPECT_TRUE(Queued().empty());
  EXPECT_EQ(Dir.Read("server.log"), "[01:46:40]: first\r\n");
  EXPECT_EQ(Dir.Read("debug.log"), "[01:46:40]: first\r\n[01:46:40]: third\r\n");
}

// Running is still on here, so unlike Log, DebugLog queues nothing for the window when saving is
// off.
TEST_F(LoggingTest, DebugLogWithSavingOffWritesNothingAnywhere) {
  Log_SaveToFile = false;
  DebugLog("quiet", false);
  DebugLog("quiet", true);
  EXPECT_TRUE(Queued().empty());
  EXPECT_EQ(Dir.Read("server.log"), "");
  EXPECT_EQ(Dir.Read("debug.log"), "");
}

TEST_F(LoggingTest, DebugLogExceptionNamesTheOperationAndTheReason) {
  try {
    throw std::runtime_error("disk full");
  } catch (...) {
    // No exception is passed in, so the call has to be made inside the catch block, where the
    // current exception can still be found. A thrown int has no what() text and is reported as
    // unknown.
    DebugLogException("saving \"motd\"", true);
  }
  try {
    throw 7;
  } catch (...) {
    DebugLogException("TOnlineUsers::Clear", true);
  }
  EXPECT_EQ(Dir.Read("debug.log"), "[01:46:40]: Exception in saving \"motd\": disk full\r\n"
                                   "[01:46:40]: Exception in TOnlineUsers::Clear: unknown exception\r\n");
}

TEST_F(LoggingTest, ConsoleLogMarksTheFileLineOnly) {
  ConsoleLog(42, "Task : !ping");
  auto Items = Queued();
  ASSERT_EQ(Items.size(), 1u);
  // Console items are queued with Id 2, where Log and DebugLog use 1. The "Console: " mark goes
  // into the file line because the window text does without it.
  ExpectItem(Items[0], 2, 42, "[01:46:40]: Task : !ping");
  EXPECT_EQ(Dir.Read("server.log"), "[01:46:40]: Console: Task : !ping\r\n");

  // There is no file-only form of ConsoleLog: once stopped, the line reaches neither the window
  // nor the file.
  Running = false;
  ConsoleLog(42, "later");
  EXPECT_TRUE(Queued().empty());
  EXPECT_EQ(Dir.Read("server.log"), "[01:46:40]: Console: Task : !ping\r\n");
}

// A text from outside (a service's answer, a page, a link's or a client's text) cannot start a line of
// its own: its control characters become blanks, in the window and in both files.
TEST_F(LoggingTest, TextsWithLineBreaksStayOneLine) {
  // Each control byte becomes one blank, so the length stays the same: CR LF gives two blanks, the
  // tab one, and the closing 0x1b and 0x7f two.
  const std::string Forged = "answer\r\n[05:00:00]: Forged\tline\x1b\x7f";
  const std::string Blanked = "answer  [05:00:00]: Forged line  ";
  Log(7, Forged);
  DebugLog(Forged);
  ConsoleLog(7, Forged);
  auto Items = Queued();
  ASSERT_EQ(Items.size(), 3u);
  for (const TNapDoubleCmd &Item : Items)
    EXPECT_EQ(Item.Text2, "[01:46:40]: " + Blanked);
  EXPECT_EQ(Dir.Read("server.log"), "[01:46:40]: " + Blanked + "\r\n[01:46:40]: " + Blanked +
                                        "\r\n[01:46:40]: Console: " + Blanked + "\r\n");
  EXPECT_EQ(Dir.Read("debug.log"), "[01:46:40]: " + Blanked + "\r\n");
}

TEST_F(LoggingTest, RecreateEmptiesTheFile) {
  Log(1, "old");
  // Recreating a stream that is already open empties the file and leaves the stream ready for the
  // next Log.
  ASSERT_TRUE(ServerLogStream.Recreate(Dir.File("server.log")));
  EXPECT_TRUE(ServerLogStream.IsOpen());
  EXPECT_EQ(Dir.Read("server.log"), "");
  Log(1, "new");
  EXPECT_EQ(Dir.Read("server.log"), "[01:46:40]: new\r\n");
  // The directory does not exist, so opening fails, and the stream that was open before is left
  // closed instead of staying on the old file.
  EXPECT_FALSE(DebugLogStream.Recreate(Dir.File("missing/debug.log")));
  EXPECT_FALSE(DebugLogStream.IsOpen());
}

// Lines of different lengths per thread, so a torn or interleaved write cannot pass for a whole line.
std::string LineText(int T, int I) {
  return "thread " + std::to_string(T) + " line " + std::to_string(I) + " " +
         std::string(100 + T * 37, static_cast<char>('a' + T));
}

TEST_F(LoggingTest, LinesStayWholeWhenThreadsLogTogether) {
  constexpr int Threads = 8, Lines = 300;
  std::vector<std::thread> Workers;
  for (int T = 0; T < Threads; ++T)
    Workers.emplace_back([T] {
      for (int I = 0; I < Lines; ++I) {
        // Odd lines go to the queue and server.log, even ones to debug.log alone. Each destination
        // thus gets 150 lines per thread, 1200 in total.
        if (I % 2)
          Log(T, LineText(T, I));
        else
          DebugLog(LineText(T, I), true);
      }
    });
  for (auto &W : Workers)
    W.join();

  EXPECT_EQ(Queued().size(), static_cast<size_t>(Threads * Lines / 2));
  for (const char *Name : {"server.log", "debug.log"}) {
    std::istringstream In(Dir.Read(Name));
    std::string Line;
    int Count = 0;
    while (std::getline(In, Line)) {
      // The numbers are read from the line and the full text is rebuilt from them, so the order in
      // which threads wrote does not matter. The range check comes first because a negative T
      // could make LineText ask for a string of impossible length. getline removes the LF and
      // leaves the CR.
      int T = -1, I = -1;
      ASSERT_EQ(std::sscanf(Line.c_str(), "[01:46:40]: thread %d line %d ", &T, &I), 2)
          << Name << ": " << Line;
      ASSERT_TRUE(T >= 0 && T < Threads) << Line;
      EXPECT_EQ(Line, "[01:46:40]: " + LineText(T, I) + "\r") << Name;
      ++Count;
    }
    EXPECT_EQ(Count, Threads * Lines / 2) << Name;
  }
}

// The ".tzl" name wins as soon as that file exists, even beside a plain one. Otherwise the plain
// name is returned, whether or not such a file is there.
TEST_F(LoggingTest, DataFileNamePrefersTheTzlFile) {
  EXPECT_EQ(DataFileName("users"), Dir.Path() + "users");
  Dir.Write("users", "");
  EXPECT_EQ(DataFileName("users"), Dir.Path() + "users");
  Dir.Write("users.tzl", "");
  EXPECT_EQ(DataFileName("users"), Dir.Path() + "users.tzl");
}

TEST_F(LoggingTest, StartupLogIsRecreatedThenAppended) {
  Dir.Write("startup.log", "previous run\r\n");
  // This has to come before InitStartupLog, which sets the path from AppDir and empties the file
  // of the previous run. Start-up lines carry no time stamp.
  StartupLog("not yet initialised"); // no path yet: nothing happens
  InitStartupLog();
  EXPECT_EQ(StartupLogPath, Dir.Path() + "startup.log");
  EXPECT_EQ(Dir.Read("startup.log"), "");
  StartupLog("brenvolt: starting");
  StartupLog("initcommandline: done");
  EXPECT_EQ(Dir.Read("startup.log"), "brenvolt: starting\r\ninitcommandline: done\r\n");

  AppDir = Dir.Path() + "other/"; // the start-up log does not follow a later application directory
  StartupLog("mainform::create: RUNNING !!!!!");
  EXPECT_EQ(Dir.Read("startup.log"),
            "brenvolt: starting\r\ninitcommandline: done\r\nmainform::create: RUNNING !!!!!\r\n");
}

} // namespace
