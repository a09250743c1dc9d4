// The main window's life: start-up lines, hiding, shutdown, the saved files, the timers.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QMessageBox>
#include <sstream>

#include "config/lang.h"
#include "gui/interface.h"
#include "gui/program.h"
#include "gui/settingsdialog.h"
#include "window_fixture.h"

namespace {

std::vector<std::string> LinesStartingWith(const std::string &Text, const std::string &Prefix) {
  std::vector<std::string> Out;
  std::istringstream In(Text);
  std::string Line;
  while (std::getline(In, Line)) {
    if (!Line.empty() && Line.back() == '\r')
      Line.pop_back();
    if (Line.rfind(Prefix, 0) == 0)
      Out.push_back(Line);
  }
  return Out;
}

TEST_F(WindowTest, StartupLogHoldsTheWindowsLinesInOrder) {
  Create();
  const std::vector<std::string> Expected = {
      "mainform::create: creating main window", "mainform::create: Application.OnException:=AppException;",
      "mainform::create: resizing window", "mainform::create: changing active page",
      "mainform::create: resetting sockets", "mainform::create: clearing log",
      "mainform::create: creating main lists", "mainform::create: loading registered users", "mainform::create: loading bans",
      "mainform::create: loading MOTD", "mainform::create: loading friends list",
      "mainform::create: loading blocked files", "mainform::create: loading clientstats",
      "mainform::create: creating other lists...", "mainform::create: loading english.msg and english.lng",
      // The servers list is read once the configuration has given this server's own name, which it skips.
      "mainform::create: LoadConfig;", "mainform::create: loading servers list", "mainform::create: loading channels", "mainform::create: ChangeInterface;",
      "mainform::create: LogMain...", "mainform::create: refreshing lists", "mainform::create: activating timer",
      "mainform::create: creating main thread", "mainform::create: RUNNING !!!!!"};
  EXPECT_EQ(LinesStartingWith(Dir.Read("startup.log"), "mainform::create: "), Expected);
  // The first log line went straight into the view; the timer runs; the thread waits for its start.
  ASSERT_GE(W->log_main->count(), 1);
  EXPECT_NE(W->log_main->Line(0).find("Brenvolt 3.0.0 (build 115 - 28 February 2004)"), std::string::npos);
  EXPECT_TRUE(W->Timer1->isActive());
  EXPECT_EQ(W->windowTitle(), "Brenvolt");
  EXPECT_TRUE(LinesStartingWith(Dir.Read("startup.log"), "thread::execute:").empty());
  StartThread();
  EXPECT_EQ(LinesStartingWith(Dir.Read("startup.log"), "thread::execute: starting main thread").size(), 1u);
}

// With the default close setting the close box keeps the server running and the window within reach:
// hidden to the tray icon where the desktop has a tray, minimised where it has none.
TEST_F(WindowTest, CloseBoxHidesToTheTrayOrMinimisesAndTheServerStillAnswers) {
  for (bool HasTray : {true, false}) {
    TBrenvoltWindow::TrayAvailableHook = [HasTray] { return HasTray; };
    Create([] { Interface_CloseWindow = false; });
    TBrenvoltWindow::TrayAvailableHook = nullptr;
    StartThread();
    W->show();
    W->close();
    EXPECT_TRUE(Running) << HasTray;
    if (HasTray) {
      EXPECT_FALSE(W->isVisible());
      ASSERT_NE(W->Tray, nullptr);
      EXPECT_TRUE(W->Tray->isVisible());
      // A click on the icon shows the window again.
      emit W->Tray->activated(QSystemTrayIcon::Trigger);
      EXPECT_TRUE(W->isVisible());
      EXPECT_FALSE(W->isMinimized());
    } else {
      EXPECT_EQ(W->Tray, nullptr);
      EXPECT_TRUE(W->isVisible());
      EXPECT_TRUE(W->isMinimized());
    }
    NapClient C;
    ASSERT_TRUE(C.Connect(Port));
    ASSERT_TRUE(C.Send(2, "someone pw 6699 \"TestClient 1.0\" 3"));
    EXPECT_TRUE(C.Expect(214, 5000)) << HasTray;
    TearDown();
    SetUp();
  }
}

// The tray menu: settings, restart and shut down, in the language's texts.
TEST_F(WindowTest, TrayMenuOpensTheSettingsRestartsAndShutsDown) {
  TBrenvoltWindow::TrayAvailableHook = [] { return true; };
  Create();
  TBrenvoltWindow::TrayAvailableHook = nullptr;
  StartThread();
  ASSERT_NE(W->Tray, nullptr);
  ASSERT_EQ(W->Tray->contextMenu(), W->mnu_tray);
  const QList<QAction *> Items = W->mnu_tray->actions();
  ASSERT_EQ(Items.size(), 3);
  EXPECT_EQ(Items[0]->text(), Q(GuiCaption("Menu", "MENU_SETTINGS")));
  EXPECT_EQ(Items[1]->text(), Q(GuiCaption("Menu", "MENU_RESTART")));
  EXPECT_EQ(Items[2]->text(), Q(GuiCaption("Menu", "MENU_EXIT")));
  W->hide();
  Items[0]->trigger();
  EXPECT_TRUE(W->isVisible());
  ASSERT_NE(W->Settings, nullptr);
  EXPECT_TRUE(W->Settings->isVisible());
  W->Settings->hide();
  Items[1]->trigger();
  EXPECT_TRUE(RestartOnClose);
  EXPECT_TRUE(Closing);
  EXPECT_FALSE(Running);
  RestartOnClose = false;
  Items[2]->trigger();
  EXPECT_FALSE(RestartOnClose);
  EXPECT_TRUE(Closing);
}

// A client port another socket holds: the server runs on its other port, and the status bar and one
// message box name the port with the system's reason. A start on free ports shows neither.
TEST_F(WindowTest, AClientPortThatCannotOpenIsNamedWithTheSystemsReason) {
  const int Holder = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(Holder, 0);
  const uint16_t Busy = FreeLoopbackPort();
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(Busy);
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(Holder, reinterpret_cast<sockaddr *>(&Address), sizeof Address), 0);
  ASSERT_EQ(listen(Holder, 1), 0);
  std::vector<std::string> Boxes;
  TBrenvoltWindow::RunModalHook = [&Boxes](QDialog *Dialog) {
    if (auto *Box = qobject_cast<QMessageBox *>(Dialog))
      Boxes.push_back(B(Box->text()));
    return 0;
  };
  Create([Busy] { Server_Ports[1] = Busy; });
  StartThread();
  W->Timer1Timer();
  W->Timer1Timer();
  const std::string Expected = "Cannot listen on port " + std::to_string(Busy) + ": Address already in use";
  EXPECT_EQ(B(W->StatusBar1[1]->text()), Expected);
  EXPECT_EQ(Boxes, std::vector<std::string>{Expected});
  NapClient C;
  ASSERT_TRUE(C.Connect(Port));
  ASSERT_TRUE(C.Send(2, "someone pw 6699 \"TestClient 1.0\" 3"));
  EXPECT_TRUE(C.Expect(214, 5000));
  close(Holder);

  TearDown();
  SetUp();
  Boxes.clear();
  TBrenvoltWindow::RunModalHook = [&Boxes](QDialog *Dialog) {
    if (qobject_cast<QMessageBox *>(Dialog))
      Boxes.push_back("box");
    return 0;
  };
  Create();
  StartThread();
  W->Timer1Timer();
  EXPECT_TRUE(W->StatusBar1[1]->text().isEmpty());
  EXPECT_TRUE(Boxes.empty());
}

TEST_F(WindowTest, CloseBoxShutsDownWhenSetTo) {
  Create([] { Interface_CloseWindow = true; });
  StartThread();
  W->show();
  W->close();
  EXPECT_FALSE(Running);
  EXPECT_TRUE(Closing);
  EXPECT_TRUE(WaitFor([&] { return !W->isVisible(); }));
}

TEST_F(WindowTest, ShutDownLogsTwoLinesSavesAndClosesOnceTheThreadIsDone) {
  Create();
  StartThread();
  W->show();
  W->mnu_tray_exitClick();
  // The first click only stops the server: the window stays with the two lines.
  EXPECT_TRUE(W->isVisible());
  EXPECT_FALSE(Running);
  const int N = W->log_main->count();
  ASSERT_GE(N, 2);
  EXPECT_NE(W->log_main->Line(N - 2).find("Server is shutting down... please wait several seconds"), std::string::npos);
  EXPECT_NE(W->log_main->Line(N - 1).find("If server won't shut down in about 20 seconds click on \"Shut down\""),
            std::string::npos);
  // The server thread saves and then asks the window to close.
  EXPECT_TRUE(WaitFor([&] { return !W->isVisible(); }));
  EXPECT_TRUE(MainThread->Finished());
  for (const char *File : {"config.tzl", "hotlist.tzl", "clientstats.tzl"})
    EXPECT_TRUE(Dir.Exists(File)) << File;
}

TEST_F(WindowTest, SecondShutDownClickClosesAtOnceAndTheSavesStillHappen) {
  Create();
  ShutdownPauseMs = 1500;
  StartThread();
  W->show();
  W->mnu_tray_exitClick();
  W->mnu_tray_exitClick();
  EXPECT_FALSE(W->isVisible());
  EXPECT_FALSE(MainThread->Finished());
  MainThread->WaitFor();
  EXPECT_TRUE(Dir.Exists("clientstats.tzl"));
  // The server thread's close request finds the window closed and does nothing.
  QCoreApplication::processEvents();
  EXPECT_FALSE(W->isVisible());
}

TEST_F(WindowTest, OnlineFileIsWrittenOnThe121stTick) {
  Create();
  StartThread();
  for (int I = 0; I < 120; I++)
    W->Timer1Timer();
  EXPECT_FALSE(Dir.Exists("online.tzl") || Dir.Exists("online"));
  W->Timer1Timer();
  const std::string Online = Dir.Exists("online.tzl") ? Dir.Read("online.tzl") : Dir.Read("online");
  EXPECT_NE(Online.find("[console]"), std::string::npos) << Online;
  EXPECT_NE(Online.find("port=" + std::to_string(Port)), std::string::npos) << Online;
}

TEST_F(WindowTest, WarningsAboveTheLimitsOnly) {
  Create();
  EXPECT_EQ(StartupWarnings(500, 750, 750, 750), "");
  EXPECT_EQ(StartupWarnings(501, 751, 0, 0),
            GetGuiText5(876, "501", "500") + "\r\n" + GetGuiText5(877, "751", "750") + "\r\n");
}

} // namespace
