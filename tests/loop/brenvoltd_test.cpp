#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/napclient.h"
#include "support/tempdir.h"

namespace {

// The program and its shipped texts are built beside the test programs.
std::string ProgramDir() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
}

std::string ReadFile(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  std::ostringstream Text;
  Text << In.rdbuf();
  return Text.str();
}

std::string Shipped(const std::string &Name) {
  const char *Source = std::getenv("BRENVOLT_SOURCE_DIR");
  return ReadFile(std::string(Source ? Source : "") + "/data/" + Name);
}

std::string Replaced(std::string Text, const std::string &From, const std::string &To) {
  const size_t Pos = Text.find(From);
  EXPECT_NE(Pos, std::string::npos) << From;
  return Pos == std::string::npos ? Text : Text.replace(Pos, From.size(), To);
}

// An application directory (Root + "srv/") serving on a free loopback port; the program's output goes
// to Root + "stdout.txt" and "stderr.txt", outside that directory.
struct ServerDir {
  TempDir Root;
  std::string Dir = Root.Path() + "srv/";
  uint16_t Port = FreeLoopbackPort();

  explicit ServerDir(const std::string &MoreServerKeys = "") {
    std::filesystem::create_directory(Dir);
    Write("config.tzl", "[Server]\r\nPorts=" + std::to_string(Port) + "\r\nSocketsInterface=127.0.0.1\r\n" +
                            MoreServerKeys);
  }
  void Write(const std::string &Name, const std::string &Text) const {
    std::ofstream(Dir + Name, std::ios::binary) << Text;
  }
  std::string Read(const std::string &Name) const { return ReadFile(Dir + Name); }
  std::string Out() const { return Root.Read("stdout.txt"); }
  std::string Err() const { return Root.Read("stderr.txt"); }
};

// brenvoltd as a child process; killed at the end of the test should it still run.
class Daemon {
public:
  Daemon(const TempDir &Output, const std::string &AppDir) {
    const std::string Program = ProgramDir() + "brenvoltd";
    EXPECT_TRUE(std::filesystem::exists(Program)) << Program;
    Pid = fork();
    if (Pid == 0) {
      const int Out = open(Output.File("stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int Err = open(Output.File("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(Out, 1);
      dup2(Err, 2);
      execl(Program.c_str(), Program.c_str(), "-dir", AppDir.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    EXPECT_GT(Pid, 0);
  }
  ~Daemon() {
    if (Pid > 0 && Status == -1) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
  }
  Daemon(const Daemon &) = delete;
  Daemon &operator=(const Daemon &) = delete;

  // The wait status once the child has ended within TimeoutMs, else -1.
  int Wait(int TimeoutMs = 30000) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (Status == -1 && std::chrono::steady_clock::now() < Deadline) {
      int Got = 0;
      if (waitpid(Pid, &Got, WNOHANG) == Pid)
        Status = Got;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Status;
  }
  // Sends Signal and gives the exit code of a normal end (-1 for any other).
  int Stop(int Signal = SIGTERM) {
    kill(Pid, Signal);
    const int Got = Wait();
    return Got != -1 && WIFEXITED(Got) ? WEXITSTATUS(Got) : -1;
  }

  pid_t Pid = -1;
  int Status = -1;
};

// Connects as soon as the server listens.
bool ConnectWhenUp(NapClient &Client, uint16_t Port) {
  for (int I = 0; I < 600; I++) {
    if (Client.Connect(Port, "", 100))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

} // namespace

// A closed terminal (SIGHUP) stops the server as SIGTERM does: in order, exit code 0, the
// configuration and every list saved, a nick registered during the run included.
TEST(Brenvoltd, StopSignalsSaveEveryList) {
  for (int Signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(Signal);
    ServerDir S("RegisteredOnly=1\r\nAllowRegister=1\r\n");
    S.Write("hotlist.tzl", "friend1\r\n");
    Daemon Server(S.Root, S.Dir);
    NapClient Client;
    ASSERT_TRUE(ConnectWhenUp(Client, S.Port));
    ASSERT_TRUE(Client.Send(6, "newcomer secret 6699 \"nap v1.0\" 3"));
    ASSERT_TRUE(Client.Expect(3, 10000)) << "the new nick was not taken";

    EXPECT_EQ(Server.Stop(Signal), 0);
    EXPECT_TRUE(Client.ExpectClose(5000));
    EXPECT_NE(S.Read("users.tzl").find("newcomer"), std::string::npos) << S.Read("users.tzl");
    EXPECT_EQ(S.Read("hotlist.tzl"), "friend1\r\n");
    for (const char *File : {"ignored.tzl", "clientstats.tzl", "bans.tzl", "motd.tzl"})
      EXPECT_TRUE(std::filesystem::exists(S.Dir + File)) << File;
    EXPECT_NE(S.Read("config.tzl").find("Version=3.0.0"), std::string::npos);
    EXPECT_NE(S.Out().find("Listening for clients on port " + std::to_string(S.Port)), std::string::npos)
        << S.Out();
    EXPECT_NE(S.Out().find("Server is shutting down"), std::string::npos) << S.Out();
  }
}

// A directory without language files speaks with the texts shipped beside the program; a language
// file of the operator's own wins key by key, and a key that an older copy lacks still reads right.
// "startup.log", in the directory, names each file read.
TEST(Brenvoltd, TextsComeFromTheProgramFolderUnderTheDirectorysOwn) {
  const std::string English = Shipped("english.lng");
  const std::string Init = "SERVER_INIT=$1 is starting\n";
  const std::string Listen = "SERVER_LISTEN=Listening for clients on port $1\n";
  struct Case {
    const char *Name;
    std::string OwnFile; // "" for none
    const char *InitEnd, *ListenText;
  } Cases[] = {
      {"none", "", " is starting", "Listening for clients on port "},
      {"own", Replaced(English, Init, "SERVER_INIT=$1 wakes up\n"), " wakes up",
       "Listening for clients on port "},
      {"older copy", Replaced(Replaced(English, Init, ""), Listen, "SERVER_LISTEN=Own port $1\n"),
       " is starting", "Own port "},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    ServerDir S;
    if (!C.OwnFile.empty())
      S.Write("english.lng", C.OwnFile);
    Daemon Server(S.Root, S.Dir);
    NapClient Client;
    ASSERT_TRUE(ConnectWhenUp(Client, S.Port));
    ASSERT_TRUE(Client.Send(2, "bad*nick pw 6699 \"nap v1.0\" 3"));
    EXPECT_EQ(Client.Expect(0, 10000).value_or("no refusal"), "Invalid nick: bad*nick");
    EXPECT_EQ(Server.Stop(), 0);

    EXPECT_NE(
        S.Out().find("]: Brenvolt 3.0.0 (build 115 - 28 February 2004)" + std::string(C.InitEnd) + "\n"),
        std::string::npos)
        << S.Out();
    EXPECT_NE(S.Out().find(C.ListenText + std::to_string(S.Port)), std::string::npos) << S.Out();
    const std::string Startup = S.Read("startup.log");
    EXPECT_NE(Startup.find("\"" + ProgramDir() + "english.lng\""), std::string::npos) << Startup;
    EXPECT_NE(Startup.find("\"" + ProgramDir() + "brenvolt.msg\""), std::string::npos) << Startup;
    EXPECT_EQ(Startup.find("\"" + S.Dir + "english.lng\"") != std::string::npos, !C.OwnFile.empty())
        << Startup;
  }
}

// A directory that cannot be made stops the start before any port opens, with the reason on stderr.
TEST(Brenvoltd, DirectoryThatCannotBeMadeEndsTheStart) {
  TempDir Root;
  Root.Write("file", "x");
  Daemon Server(Root, Root.Path() + "file/srv");
  const int Status = Server.Wait();
  ASSERT_NE(Status, -1) << "brenvoltd did not stop";
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_NE(WEXITSTATUS(Status), 0);
  EXPECT_NE(Root.Read("stderr.txt").find("cannot create the directory \"" + Root.Path() + "file/srv/\""),
            std::string::npos)
      << Root.Read("stderr.txt");
  EXPECT_EQ(Root.Read("stdout.txt"), "") << "the server started";
}

// Two servers run from one program file, each on its own directory: each keeps its backup copies,
// and its start-up trace, in that directory.
TEST(Brenvoltd, EachDirectoryKeepsItsOwnBackups) {
  ServerDir A, B;
  A.Write("users.tzl", "# VERSION 3\r\namy \"\" 2 0 0 0.0.0.0 1100000000 0 1000000000 server \"\"\r\n");
  B.Write("users.tzl", "# VERSION 3\r\nbob \"\" 3 0 0 0.0.0.0 1100000000 0 1000000000 server \"\"\r\n");
  Daemon ServerA(A.Root, A.Dir), ServerB(B.Root, B.Dir);
  NapClient ClientA, ClientB;
  ASSERT_TRUE(ConnectWhenUp(ClientA, A.Port));
  ASSERT_TRUE(ConnectWhenUp(ClientB, B.Port));
  EXPECT_EQ(ServerA.Stop(), 0);
  EXPECT_EQ(ServerB.Stop(), 0);
  for (const ServerDir *S : {&A, &B}) {
    const std::string Backup = S->Read("backup/users.tzl");
    EXPECT_EQ(Backup.find(S == &A ? "bob" : "amy"), std::string::npos) << Backup;
    EXPECT_NE(Backup.find(S == &A ? "amy" : "bob"), std::string::npos) << Backup;
    EXPECT_NE(S->Read("startup.log").find("brenvoltd: Starting app in " + S->Dir), std::string::npos);
  }
}

// With every client port taken by another program the server stops in order and exits non-zero, so
// that whoever started it sees the failure.
TEST(Brenvoltd, NoListeningClientPortEndsTheServer) {
  ServerDir S;
  struct Socket {
    int Fd = socket(AF_INET, SOCK_STREAM, 0);
    ~Socket() { close(Fd); }
  } Busy;
  ASSERT_GE(Busy.Fd, 0);
  sockaddr_in Addr{};
  Addr.sin_family = AF_INET;
  Addr.sin_port = htons(S.Port);
  Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(Busy.Fd, reinterpret_cast<sockaddr *>(&Addr), sizeof Addr), 0);
  ASSERT_EQ(listen(Busy.Fd, 1), 0);

  Daemon Server(S.Root, S.Dir);
  const int Status = Server.Wait();
  ASSERT_NE(Status, -1) << "brenvoltd runs on without a port";
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_NE(WEXITSTATUS(Status), 0);
  EXPECT_NE(S.Out().find("Cannot listen on port " + std::to_string(S.Port)), std::string::npos) << S.Out();
  EXPECT_NE(S.Out().find("Server is shutting down"), std::string::npos) << S.Out();
  EXPECT_NE(S.Err().find("no client port is listening"), std::string::npos) << S.Err();
  EXPECT_NE(S.Read("config.tzl").find("Version=3.0.0"), std::string::npos) << "not stopped in order";
}

// A list that cannot be written at shutdown (its file became a directory while the server ran) is
// logged with the file and the system's reason, the other lists are still saved, and the exit status
// tells the failure.
TEST(Brenvoltd, FailedShutdownSaveGivesNonZeroExit) {
  ServerDir S;
  Daemon Server(S.Root, S.Dir);
  NapClient Client;
  ASSERT_TRUE(ConnectWhenUp(Client, S.Port));
  std::filesystem::create_directories(S.Dir + "bans.tzl/taken");
  EXPECT_EQ(Server.Stop(), 1);
  const std::string Log = S.Read("server.log");
  EXPECT_NE(Log.find("Cannot write file \"" + S.Dir + "bans.tzl\". Is a directory"), std::string::npos)
      << Log;
  EXPECT_TRUE(std::filesystem::exists(S.Dir + "users.tzl"));
  EXPECT_NE(S.Out().find("Not everything could be saved at shutdown"), std::string::npos) << S.Out();
}
