/*
 * Starts the real server program as a child process in a temporary directory and follows it from
 * start to exit. The parent connects a client, sends SIGTERM, waits for the client's connection to
 * close and then for the process to end. The saved lists and the captured output are read only
 * after that, when the child can no longer change them.
 */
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

#include "support/child.h"
#include "support/napclient.h"
#include "support/tempdir.h"

namespace {

std::string EnvPath(const char *Name) {
  const char *Value = std::getenv(Name);
  return Value ? Value : "";
}

} // namespace

// The headless program serves on its configured port, stops on SIGTERM with exit code 0 after the
// shutdown, and leaves the configuration and the list files saved.
TEST(Brenvoltd, StopsOnSigtermWithListsSaved) {
  // The program is built beside the test programs.
  const std::string Program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "brenvoltd";
  ASSERT_TRUE(std::filesystem::exists(Program)) << Program;
  TempDir Dir;
  for (const char *Name : {"english.lng", "brenvolt.msg"})
    std::filesystem::copy_file(EnvPath("BRENVOLT_SOURCE_DIR") + "/data/" + Name, Dir.File(Name));
  const uint16_t Port = FreeLoopbackPort();
  Dir.Write("config.tzl", "[Server]\r\nPorts=" + std::to_string(Port) + "\r\n");
  Dir.Write("hotlist.tzl", "friend1\r\n");

  const pid_t Pid = fork();
  ASSERT_GE(Pid, 0);
  if (Pid == 0) {
    const int Out = open(Dir.File("stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(Out, 1);
    dup2(Out, 2);
    execl(Program.c_str(), Program.c_str(), "-dir", Dir.Path().c_str(), static_cast<char *>(nullptr));
    // Reached only if execl fails; _exit skips the exit handlers and buffers copied from the test
    // process.
    _exit(127);
  }
  NapClient Client;
  bool Connected = false;
  for (int I = 0; I < 100 && !Connected; I++) {
    Connected = Client.Connect(Port, "", 100);
    if (!Connected)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Does not stop the test on failure, so the child is still signalled and reaped below.
  EXPECT_TRUE(Connected);
  ASSERT_EQ(kill(Pid, SIGTERM), 0);
  EXPECT_TRUE(Client.ExpectClose(15000));
  const int Status = WaitExit(Pid, 15000);
  // FAIL returns at once, so a hanging child has to be killed and reaped first.
  if (Status == -1) {
    kill(Pid, SIGKILL);
    waitpid(Pid, nullptr, 0);
    FAIL() << "brenvoltd did not stop";
  }
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 0);

  EXPECT_EQ(Dir.Read("hotlist.tzl"), "friend1\r\n");
  for (const char *File : {"ignored.tzl", "clientstats.tzl"})
    EXPECT_TRUE(Dir.Exists(File)) << File;
  // The test wrote only a Ports line, so a version shows that the program saved its configuration.
  EXPECT_NE(Dir.Read("config.tzl").find("Version=3.0.0"), std::string::npos);
  const std::string Out = Dir.Read("stdout.txt");
  EXPECT_NE(Out.find("Listening for clients on port " + std::to_string(Port)), std::string::npos) << Out;
  EXPECT_NE(Out.find("Server is shutting down"), std::string::npos) << Out;
}
