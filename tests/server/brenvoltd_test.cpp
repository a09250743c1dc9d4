#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/napclient.h"
#include "support/tempdir.h"

namespace {

std::string EnvPath(const char *Name) {
  const char *Value = std::getenv(Name);
  return Value ? Value : "";
}

// Waits up to TimeoutMs for the child to end; its wait status, or -1 when it did not end in time (it
// is then killed and reaped).
int WaitExit(pid_t Pid, int TimeoutMs) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  int Status = 0;
  while (std::chrono::steady_clock::now() < Deadline) {
    if (waitpid(Pid, &Status, WNOHANG) == Pid)
      return Status;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(Pid, SIGKILL);
  waitpid(Pid, nullptr, 0);
  return -1;
}

// Starts the program (built beside the test programs) on Dir with Port configured; its pid, its output
// going to Dir's "stdout.txt".
pid_t StartProgram(const TempDir &Dir, uint16_t Port) {
  const std::string Program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "brenvoltd";
  EXPECT_TRUE(std::filesystem::exists(Program)) << Program;
  for (const char *Name : {"english.lng", "brenvolt.msg"})
    std::filesystem::copy_file(EnvPath("BRENVOLT_SOURCE_DIR") + "/data/" + Name, Dir.File(Name));
  Dir.Write("config.tzl", "[Server]\r\nPorts=" + std::to_string(Port) + "\r\n");
  const pid_t Pid = fork();
  if (Pid == 0) {
    const int Out = open(Dir.File("stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(Out, 1);
    dup2(Out, 2);
    execl(Program.c_str(), Program.c_str(), "-dir", Dir.Path().c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  return Pid;
}

// Connects once the program listens on Port, trying for about 5 s.
bool ConnectWhenListening(NapClient &Client, uint16_t Port) {
  for (int I = 0; I < 100; I++) {
    if (Client.Connect(Port, "", 100))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

} // namespace

// The headless program serves on its configured port, stops on SIGTERM with exit code 0 after the
// shutdown, and leaves the configuration and the list files saved.
TEST(Brenvoltd, StopsOnSigtermWithListsSaved) {
  TempDir Dir;
  const uint16_t Port = FreeLoopbackPort();
  Dir.Write("hotlist.tzl", "friend1\r\n");
  const pid_t Pid = StartProgram(Dir, Port);
  ASSERT_GE(Pid, 0);
  NapClient Client;
  EXPECT_TRUE(ConnectWhenListening(Client, Port));
  ASSERT_EQ(kill(Pid, SIGTERM), 0);
  EXPECT_TRUE(Client.ExpectClose(15000));
  const int Status = WaitExit(Pid, 15000);
  ASSERT_NE(Status, -1) << "brenvoltd did not stop";
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 0);

  EXPECT_EQ(Dir.Read("hotlist.tzl"), "friend1\r\n");
  for (const char *File : {"ignored.tzl", "clientstats.tzl"})
    EXPECT_TRUE(Dir.Exists(File)) << File;
  EXPECT_NE(Dir.Read("config.tzl").find("Version=3.0.0"), std::string::npos);
  const std::string Out = Dir.Read("stdout.txt");
  EXPECT_NE(Out.find("Listening for clients on port " + std::to_string(Port)), std::string::npos) << Out;
  EXPECT_NE(Out.find("Server is shutting down"), std::string::npos) << Out;
}

// A list that cannot be written at shutdown (its file became a directory while the server ran) is
// logged with the file and the system's reason, the other lists are still saved, and the exit status
// tells the failure.
TEST(Brenvoltd, FailedShutdownSaveGivesNonZeroExit) {
  TempDir Dir;
  const uint16_t Port = FreeLoopbackPort();
  const pid_t Pid = StartProgram(Dir, Port);
  ASSERT_GT(Pid, 0);
  NapClient Client;
  EXPECT_TRUE(ConnectWhenListening(Client, Port));
  std::filesystem::create_directories(Dir.File("bans.tzl/taken"));
  ASSERT_EQ(kill(Pid, SIGTERM), 0);
  const int Status = WaitExit(Pid, 15000);
  ASSERT_NE(Status, -1) << "brenvoltd did not stop";
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_NE(WEXITSTATUS(Status), 0);
  const std::string Log = Dir.Read("server.log");
  EXPECT_NE(Log.find("Cannot write file \"" + Dir.File("bans.tzl") + "\". Is a directory"), std::string::npos)
      << Log;
  EXPECT_TRUE(Dir.Exists("users.tzl"));
  EXPECT_NE(Dir.Read("stdout.txt").find("Not everything could be saved at shutdown"), std::string::npos);
}
