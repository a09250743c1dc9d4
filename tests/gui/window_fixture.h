#pragma once
// The operator window in the test process, offscreen, on a temporary application directory with a
// free loopback port. The window's creation runs the server's start-up; the server thread is created
// but not started, so a test can read cmd_list after a click, then start it.

#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/class_doublecmdlist.h"
#include "base/logging.h"
#include "base/quendstrings.h"
#include "base/vars.h"
#include "config/settings.h"
#include "gui/interface.h"
#include "gui/mainwindow.h"
#include "gui/qtext.h"
#include "link/startup.h"
#include "loop/thread.h"
#include "support/napclient.h"
#include "support/tempdir.h"

inline void CopyDataFiles(const std::string &ToDir) {
  const std::string Source = std::string(std::getenv("BRENVOLT_SOURCE_DIR")) + "/data/";
  for (const char *Name : {"english.lng", "brenvolt.msg"})
    std::filesystem::copy_file(Source + Name, ToDir + Name, std::filesystem::copy_options::overwrite_existing);
}

class WindowTest : public ::testing::Test {
protected:
  TempDir Dir;
  uint16_t Port = 0;
  std::unique_ptr<TBrenvoltWindow> W;
  bool ThreadStarted = false;

  static void SetUpTestSuite() {
    if (!qApp) {
      static int Argc = 1;
      static char Arg0[] = "test_gui";
      static char *Argv[] = {Arg0, nullptr};
      auto *App = new QApplication(Argc, Argv);
      App->setQuitOnLastWindowClosed(false);
    }
  }

  void SetUp() override {
    // Run again after a TearDown within a test: the next window's thread is not started yet.
    ThreadStarted = false;
    CopyDataFiles(Dir.Path());
    Port = FreeLoopbackPort();
    AppDir = Dir.Path();
    BackupDir = AppDir + "backup/";
    InitStartupLog();
    ShutdownPauseMs = 0;
    // A dialog no test answers is cancelled (an empty directory brings up the first-run wizard).
    TBrenvoltWindow::RunModalHook = [](QDialog *) { return 0; };
  }

  // Creates the window (the server's start-up); Configure runs under the state lock afterwards.
  void Create(const std::function<void()> &Configure = {}) {
    W = std::make_unique<TBrenvoltWindow>();
    std::lock_guard<std::mutex> Guard(StateLock);
    for (int I = 0; I < ListenPortCount; I++)
      Server_Ports[I] = 0;
    Server_Ports[0] = Port;
    Server_SocketsInterface = "127.0.0.1";
    if (Configure)
      Configure();
  }

  void StartThread() {
    const uint64_t Passes = PassCount;
    MainThread->Start();
    ThreadStarted = true;
    ASSERT_TRUE(WaitFor([&] { return PassCount > Passes; }));
  }

  // Polls Cond (with the window's events handled in between) until it holds; False at the deadline.
  static bool WaitFor(const std::function<bool()> &Cond, int TimeoutMs = 10000) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (!Cond()) {
      if (std::chrono::steady_clock::now() >= Deadline)
        return false;
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Runs the window's drain until Cond holds.
  bool DrainUntil(const std::function<bool()> &Cond, int TimeoutMs = 10000) {
    return WaitFor([&] {
      W->ProcessGUIEvents();
      return Cond();
    }, TimeoutMs);
  }

  std::vector<TNapDoubleCmd> TakeCommands() { return cmd_list->TakeAll(); }

  void TearDown() override {
    TBrenvoltWindow::RunModalHook = nullptr;
    ScreenAreaHook = nullptr;
    if (!W)
      return;
    if (!ThreadStarted && MainThread)
      StartThread();
    StopServer();
    if (MainThread)
      MainThread->WaitFor();
    // The server thread's end queued a close for the window it knows as BrenvoltWindow: run later, it
    // would close the next test's window. This one goes with the fixture.
    QCoreApplication::removePostedEvents(qApp, QEvent::MetaCall);
    W.reset();
    FreeServer();
    ShutdownPauseMs = 5000;
  }
};

// (Id, Text) pairs of queue items.
using TItems = std::vector<std::pair<int32_t, std::string>>;
inline TItems Items(const std::vector<TNapDoubleCmd> &Cmds) {
  TItems Out;
  for (const TNapDoubleCmd &C : Cmds)
    Out.emplace_back(C.Id, C.Text1);
  return Out;
}
