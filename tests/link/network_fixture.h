#pragma once
// Several linked servers for the tests: each one a brenvoltd child in a temporary directory of its
// own, on a loopback port of its own, with its own name, handle and console nick. Links are listed in
// "servers.tzl" (address 127.0.0.1, password check) and opened by an admin client's connect request.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

#include "base/md5.h"
#include "support/napclient.h"
#include "support/tempdir.h"

class LinkNode {
public:
  LinkNode(std::string Name, int Handle, std::string Console)
      : Name_(std::move(Name)), Handle_(Handle), Console_(std::move(Console)), Port_(FreeLoopbackPort()) {}
  ~LinkNode() { Kill(); }
  LinkNode(const LinkNode &) = delete;
  LinkNode &operator=(const LinkNode &) = delete;

  const std::string &Name() const { return Name_; }
  int Handle() const { return Handle_; }
  uint16_t Port() const { return Port_; }
  const TempDir &Dir() const { return Dir_; }

  // Lines added to [Server] of "config.tzl".
  void Config(const std::string &Lines) { Config_ += Lines; }
  // A registered nick with password "pw".
  void Register(const std::string &Nick, int Level) {
    Users_ += Nick + " " + EncodePassword("pw") + " " + std::to_string(Level) +
              " 0 0 10.0.0.1 1600000000 0 1000000000 a b\r\n";
  }
  // A line of "bans.tzl": user and IP masks, who set it, when, no expiry, the reason.
  void Ban(const std::string &User, const std::string &Ip) {
    Bans_ += User + " " + Ip + " op 1700000000 0 \"banned on the hub\"\r\n";
  }
  // A "servers.tzl" line for Peer: this side proves Mine, the peer must prove Theirs.
  void Knows(const LinkNode &Peer, int Compression, const std::string &Mine = "pw1", const std::string &Theirs = "pw1") {
    Servers_ += ServerLine(Peer.Name(), Peer.Port(), Compression, Mine, Theirs);
  }
  // The same for a peer that is not a brenvoltd child (an in-process server).
  void Knows(const std::string &Peer, uint16_t Port, int Compression) {
    Servers_ += ServerLine(Peer, Port, Compression, "pw1", "pw1");
  }
  static std::string ServerLine(const std::string &Peer, uint16_t Port, int Compression, const std::string &Mine,
                                const std::string &Theirs) {
    return Peer + " " + std::to_string(Port) + " " + Mine + " " + Theirs + " 1 " + std::to_string(Compression) +
           " 0 \"\" 127.0.0.1 \"\" 0 0\r\n";
  }

  void Start() {
    for (const char *File : {"english.lng", "brenvolt.msg"}) {
      std::filesystem::remove(Dir_.File(File));
      std::filesystem::copy_file(SourceDir() + "/data/" + File, Dir_.File(File));
    }
    Dir_.Write("config.tzl", "[Server]\r\nPorts=" + std::to_string(Port_) + "\r\nReportHost=" + Name_ +
                                 "\r\nServerHandle=" + std::to_string(Handle_) + "\r\nAlias=" + Name_ +
                                 "\r\nSocketsInterface=127.0.0.1\r\nSearchLagNoForwardRequests=0\r\n"
                                 "SearchLagNoForwardResults=0\r\nBrowseLagNoForwardResults=0\r\n"
                                 "BrowseLagNoForwardRequests=0\r\nAutoLinkEnabled=0\r\n" +
                                 Config_ + "[Channels]\r\nAllowCreate=1\r\n[Console]\r\nUser=" + Console_ + "\r\n");
    Dir_.Write("users.tzl", "# VERSION 3\r\n" + Users_);
    Dir_.Write("servers.tzl", "# Version 2\r\n" + Servers_);
    if (!Bans_.empty())
      Dir_.Write("bans.tzl", Bans_);
    const std::string Program =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "brenvoltd";
    Pid_ = fork();
    ASSERT_GE(Pid_, 0);
    if (Pid_ == 0) {
      const int Out = open(Dir_.File("stdout.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      dup2(Out, 1);
      dup2(Out, 2);
      execl(Program.c_str(), Program.c_str(), "-dir", Dir_.Path().c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    bool Up = false;
    for (int I = 0; I < 400 && !Up; I++) {
      NapClient Probe;
      Up = Probe.Connect(Port_, "", 100);
      if (!Up)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(Up) << Name_ << " did not start";
  }

  // The server stops running (its sockets stay open) until it is killed.
  // Returns once every thread of the server has stopped (the signal is taken by each thread on its own
  // time; a busy machine may let one run on for a moment).
  void Freeze() {
    if (Pid_ <= 0)
      return;
    kill(Pid_, SIGSTOP);
    const std::string Tasks = "/proc/" + std::to_string(Pid_) + "/task";
    for (int I = 0; I < 250; I++) {
      bool AllStopped = true;
      std::error_code Error;
      for (const auto &Task : std::filesystem::directory_iterator(Tasks, Error)) {
        std::ifstream Stat(Task.path() / "stat");
        std::string Line;
        std::getline(Stat, Line);
        const size_t Close = Line.rfind(')');
        if (Close == std::string::npos || Close + 2 >= Line.size() || (Line[Close + 2] != 'T' && Line[Close + 2] != 't'))
          AllStopped = false;
      }
      if (AllStopped && !Error)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the server did not stop";
  }

  // The server dies at once: its links see the connection drop.
  void Kill() {
    if (Pid_ <= 0)
      return;
    kill(Pid_, SIGKILL);
    waitpid(Pid_, nullptr, 0);
    Pid_ = -1;
  }

  // A client logged in from a loopback address of its own.
  NapClient LogIn(const std::string &Nick) {
    NapClient C;
    EXPECT_TRUE(C.Connect(Port_, NextAddress()));
    EXPECT_TRUE(C.Send(2, Nick + " pw 6699 \"TestClient 1.0\" 3"));
    EXPECT_TRUE(C.Expect(214, 10000)) << Nick << " did not log in on " << Name_ << ": " << ShowFrames(C.Skipped());
    return C;
  }

  // What the server printed, for a failing test's report.
  std::string Output() const { return Dir_.Read("stdout.txt"); }

  static std::string NextAddress() {
    static int N = 0;
    N++;
    return "127.0." + std::to_string(10 + N / 200) + "." + std::to_string(1 + N % 200);
  }

private:
  static std::string SourceDir() {
    const char *Dir = std::getenv("BRENVOLT_SOURCE_DIR");
    return Dir ? Dir : ".";
  }

  std::string Name_;
  int Handle_;
  std::string Console_;
  uint16_t Port_;
  TempDir Dir_;
  std::string Config_, Users_, Servers_, Bans_;
  pid_t Pid_ = -1;
};

// Asks Client (an admin) until Probe holds or the deadline passes; Probe is retried every 200 ms.
inline bool Eventually(const std::function<bool()> &Probe, int TimeoutMs = 20000) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (std::chrono::steady_clock::now() < Deadline) {
    if (Probe())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

// Whether Nick is online anywhere in the network as Client's server sees it (whois answers 604).
inline bool SeesUser(NapClient &Client, const std::string &Nick) {
  if (!Client.Send(603, Nick))
    return false;
  for (;;) {
    std::optional<NapFrame> F = Client.Next(2000);
    if (!F)
      return false;
    if (F->Id == 604)
      return F->Text.rfind(Nick + " ", 0) == 0;
    if (F->Id == 605 || (F->Id == 404 && F->Text.rfind("User ", 0) == 0))
      return false;
  }
}
