// The main window's life: start-up lines, hiding, shutdown, the saved files, the timers.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QMessageBox>
#include <QScreen>
#include <sstream>

#include "base/counts.h"
#include "config/inifile.h"
#include "config/lang.h"
#include "config/loadconfig.h"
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

namespace {

std::string WindowConfig(const std::string &Interface) {
  return "[Server]\r\nVersion=3.0.0\r\nLanguage=english\r\n[Interface]\r\n" + Interface;
}

bool InsideScreen(const QWidget *Window) {
  return QGuiApplication::primaryScreen()->availableGeometry().contains(Window->frameGeometry());
}

// The saved position, height and console pane come back at start; the width is what the texts need
// within the screen. A saved place off the screen comes back inside it, a maximised window opens
// maximised; a save writes the window's own place back, and nothing of it while maximised.
TEST_F(WindowTest, SavedGeometryIsRestoredInsideTheScreen) {
  const QRect Area = QGuiApplication::primaryScreen()->availableGeometry();
  const int Top = Area.top() + 30, Height = Area.height() - 120;
  Dir.Write("config.tzl",
            WindowConfig("Left=" + std::to_string(Area.left() + 10) + "\r\nTop=" + std::to_string(Top) +
                         "\r\nWidth=300\r\nHeight=" + std::to_string(Height) + "\r\nSplitter=140\r\n"));
  Create();
  W->show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(InsideScreen(W.get()));
  EXPECT_EQ(W->pos().y(), Top);
  EXPECT_EQ(W->height(), Height);
  EXPECT_GE(W->width(),
            std::min(W->StatusTextsWidth(), Area.width() - (W->frameGeometry().width() - W->width())));
  EXPECT_NEAR(W->splitter->sizes().value(1), 140, 3);

  W->move(Area.left() + 3, Area.top() + 5);
  W->resize(W->width(), Height - 50);
  {
    std::lock_guard<std::mutex> Guard(StateLock);
    Saveconfig();
  }
  const TIniFile Saved(Dir.File("config.tzl"));
  EXPECT_EQ(Saved.ReadInteger("Interface", "Left", -1), Area.left() + 3);
  EXPECT_EQ(Saved.ReadInteger("Interface", "Top", -1), Area.top() + 5);
  EXPECT_EQ(Saved.ReadInteger("Interface", "Width", -1), W->width());
  EXPECT_EQ(Saved.ReadInteger("Interface", "Height", -1), Height - 50);
  EXPECT_EQ(Saved.ReadInteger("Interface", "Splitter", -1), W->splitter->sizes().value(1));
  EXPECT_EQ(Saved.ReadInteger("Interface", "State", -1), 0);

  TearDown();
  SetUp();
  Dir.Write("config.tzl", WindowConfig("Left=5000\r\nTop=-4000\r\nWidth=20000\r\nHeight=20000\r\n"));
  Create();
  W->show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(InsideScreen(W.get())) << W->frameGeometry().x() << "," << W->frameGeometry().y();

  TearDown();
  SetUp();
  Dir.Write("config.tzl", WindowConfig("Left=40\r\nTop=50\r\nState=2\r\n"));
  Create();
  W->show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(W->isMaximized());
  {
    std::lock_guard<std::mutex> Guard(StateLock);
    Saveconfig();
  }
  const TIniFile Maximised(Dir.File("config.tzl"));
  EXPECT_EQ(Maximised.ReadInteger("Interface", "State", -1), 2);
  EXPECT_EQ(Maximised.ReadInteger("Interface", "Left", -1), 40);
}

// The status panels sit side by side, the uptime and links panels as wide as their texts + 25, the
// halves of the lower lines alike. A text that grows past the window's width widens the window as far
// as the screen allows, at once; a window made narrower afterwards stays so while no text grows.
TEST_F(WindowTest, StatusTextsHaveRoomAndWidenTheWindowWhenTheyGrow) {
  Dir.Write("config.tzl", WindowConfig(""));
  Create();
  W->show();
  W->UpdateStatusBars();
  QCoreApplication::processEvents();
  auto TextWidth = [](const QLabel *Label) { return Label->fontMetrics().horizontalAdvance(Label->text()); };
  for (int I : {2, 3})
    EXPECT_EQ(W->StatusBar1[I]->width(), TextWidth(W->StatusBar1[I]) + 25) << I;
  EXPECT_LT(W->StatusBar1[2]->geometry().right(), W->StatusBar1[3]->x());
  EXPECT_LE(W->StatusBar1[3]->geometry().right(), W->StatusBar1[4]->x());
  EXPECT_NEAR(W->StatusBar2[0]->width(), W->StatusBar2[2]->width(), 1);
  EXPECT_LT(W->StatusBar2[0]->geometry().right(), W->StatusBar2[2]->x());

  const QRect Area = QGuiApplication::primaryScreen()->availableGeometry();
  const int Frame = W->frameGeometry().width() - W->width();
  W->resize(400, W->height());
  QCoreApplication::processEvents();
  const int Narrow = W->width();
  ASSERT_LT(Narrow, Area.width() - Frame);
  W->UpdateStatusBars();
  EXPECT_EQ(W->width(), Narrow) << "no text grew";
  std::string Errors;
  for (const char *Port : {"65000", "65001", "65002"})
    Errors += std::string(Errors.empty() ? "" : "; ") + "Cannot listen on port " + Port +
              ": Address already in use";
  W->StatusBar1[1]->setText(Q(Errors));
  W->FitStatusTexts();
  QCoreApplication::processEvents();
  EXPECT_EQ(W->width(), std::min(W->StatusTextsWidth(), Area.width() - Frame));
  EXPECT_TRUE(InsideScreen(W.get()));
}

// At 12 points the window is as wide as its page buttons and label and its status texts need, or
// as wide as the screen: never narrower than both while texts are cut. The page label has room for
// the longest page name.
TEST_F(WindowTest, AtTwelvePointsTheWindowMakesRoomForItsTexts) {
  Dir.Write("config.tzl", WindowConfig("FontSizeMain=12\r\nFontSizeMenus=12\r\nWidth=300\r\nHeight=300\r\n"));
  Create();
  W->show();
  W->UpdateStatusBars();
  QCoreApplication::processEvents();
  const QRect Area = QGuiApplication::primaryScreen()->availableGeometry();
  const int Room = Area.width() - (W->frameGeometry().width() - W->width());
  EXPECT_EQ(W->font().pointSize(), 12);
  EXPECT_EQ(W->width(), std::min(std::max(W->StatusTextsWidth(), W->toolbar->sizeHint().width()), Room));
  EXPECT_GE(W->lbl_toolbar->width(), W->lbl_toolbar->fontMetrics().horizontalAdvance("Registered"));
  EXPECT_TRUE(InsideScreen(W.get()));
}

// At 14 points on an 800x600 screen the window, its frame and its least size fit the screen: the rows
// of buttons take more lines and every button of the users page lies inside the window. On a wider
// screen a window widened for 14 points narrows again when the font gets smaller.
TEST_F(WindowTest, AtFourteenPointsTheWindowFitsASmallScreen) {
  const QRect Screen(0, 0, 800, 600);
  ScreenAreaHook = [Screen] { return Screen; };
  Dir.Write("config.tzl", WindowConfig("FontSizeMain=14\r\nFontSizeMenus=14\r\n"));
  Create();
  W->show();
  W->ShowPage(W->sh_Users);
  W->UpdateStatusBars();
  for (int Pass = 0; Pass < 3; Pass++)
    QCoreApplication::processEvents();
  ASSERT_EQ(W->font().pointSize(), 14);
  const QSize Frame = W->frameGeometry().size() - W->size();
  EXPECT_TRUE(Screen.contains(W->frameGeometry())) << W->frameGeometry().width() << "x" << W->frameGeometry().height();
  EXPECT_LE(W->minimumSizeHint().width() + Frame.width(), Screen.width());
  EXPECT_LE(W->minimumSizeHint().height() + Frame.height(), Screen.height());
  for (QPushButton *Button : W->sh_Users->findChildren<QPushButton *>())
    EXPECT_TRUE(W->rect().contains(QRect(Button->mapTo(W.get(), QPoint(0, 0)), Button->size())))
        << B(Button->text());

  TearDown();
  SetUp();
  ScreenAreaHook = [] { return QRect(0, 0, 1280, 1024); };
  Dir.Write("config.tzl", WindowConfig("FontSizeMain=14\r\nFontSizeMenus=14\r\nWidth=900\r\n"));
  Create();
  W->show();
  W->UpdateStatusBars();
  QCoreApplication::processEvents();
  const int Wide = W->width();
  ASSERT_GT(Wide, 900);
  Interface_FontSizeMain = 8;
  Interface_FontSizeMenus = 8;
  W->ApplyFonts();
  W->KeepOnScreen();
  QCoreApplication::processEvents();
  EXPECT_LT(W->width(), Wide);
  EXPECT_EQ(W->width(), std::max({900, W->StatusTextsWidth(), W->sizeHint().width(), W->toolbar->sizeHint().width()}));
}

// The counters of a busy server, whose status texts are among the longest.
static void SetBusyCounters() {
  TransfersLastMinute = 1234;
  BrowsesLastMinute = 5678;
  SearchesLastMinute = 90123;
  LoginsLastMinute = 62;
  TransfersTotal = 1234567;
  BrowsesTotal = 2345678;
  SearchesTotal = 34567890;
  ConnectionsTotal = 4567;
}

// Where the screen has room, every status text reads on one line: the window is at least as wide as
// the label lays the text out, a fraction of a pixel past its rounded width included. An idle and a
// busy server at 8 points and an idle one at 10 on a 1280 pixel screen.
TEST_F(WindowTest, StatusTextsTakeOneLineWhereTheScreenHasRoom) {
  struct TCase {
    int Size;
    bool Busy;
  };
  for (const TCase &Case : {TCase{8, false}, TCase{8, true}, TCase{10, false}}) {
    const std::string Name = std::to_string(Case.Size) + (Case.Busy ? " points, busy" : " points, idle");
    ScreenAreaHook = [] { return QRect(0, 0, 1280, 1024); };
    Dir.Write("config.tzl", WindowConfig("FontSizeMain=" + std::to_string(Case.Size) + "\r\n"));
    Create([&Case] {
      if (!Case.Busy)
        return;
      SetBusyCounters();
    });
    W->show();
    W->UpdateStatusBars();
    for (int Pass = 0; Pass < 3; Pass++)
      QCoreApplication::processEvents();
    ASSERT_EQ(W->font().pointSize(), Case.Size) << Name;
    ASSERT_LT(W->frameGeometry().width(), 1280) << Name << ": the screen has room to spare";
    for (QLabel *Label : {W->StatusBar2[0], W->StatusBar2[2], W->StatusBar3[0], W->StatusBar3[2],
                          W->StatusBar4[0], W->StatusBar4[2], W->StatusBar5[0], W->StatusBar5[2]}) {
      if (Label->text().isEmpty())
        continue;
      const QFontMetrics Metrics = Label->fontMetrics();
      const int Line = Metrics.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft, Label->text()).height();
      const QRect Text = Metrics.boundingRect(QRect(0, 0, Label->contentsRect().width(), 100000),
                                              Qt::AlignLeft | Qt::TextWordWrap, Label->text());
      EXPECT_EQ(Text.height(), Line) << Name << ", window " << W->width() << ": " << B(Label->text());
    }
    TearDown();
    SetUp();
  }
}

// At 12 and 14 points the screen is too narrow for the status texts of a busy server and two port
// errors: each panel keeps its text whole, going on in a further line where the text is wider than
// the panel.
TEST_F(WindowTest, StatusTextsReadWholeWhereTheScreenIsTooNarrow) {
  for (int Size : {12, 14}) {
    Dir.Write("config.tzl", WindowConfig("FontSizeMain=" + std::to_string(Size) + "\r\n"));
    Create(SetBusyCounters);
    W->show();
    W->StatusBar1[1]->setStyleSheet(QStringLiteral("color: red"));
    W->StatusBar1[1]->setText(QStringLiteral("Cannot listen on port 3456: Cannot assign requested address; "
                                             "Cannot listen on port 8888: Cannot assign requested address"));
    W->UpdateStatusBars();
    for (int Pass = 0; Pass < 3; Pass++)
      QCoreApplication::processEvents();
    for (QLabel *Label :
         {W->StatusBar1[1], W->StatusBar2[0], W->StatusBar2[2], W->StatusBar3[0], W->StatusBar3[2],
          W->StatusBar4[0], W->StatusBar4[2], W->StatusBar5[0], W->StatusBar5[2]}) {
      if (Label->isHidden() || Label->text().isEmpty())
        continue;
      const QRect Room = Label->contentsRect();
      const QRect Text = Label->fontMetrics().boundingRect(QRect(0, 0, Room.width(), 100000),
                                                           Qt::AlignLeft | Qt::TextWordWrap, Label->text());
      EXPECT_LE(Text.width(), Room.width()) << Size << " points: " << B(Label->text());
      EXPECT_LE(Text.height(), Room.height()) << Size << " points: " << B(Label->text());
    }
    EXPECT_GT(W->StatusBar5[2]->height(), W->StatusBar5[2]->fontMetrics().height() * 3 / 2)
        << Size << " points: the longest text needs a second line";
    TearDown();
    SetUp();
  }
}

// Byte totals past what 64 bits hold: the status texts show whole gigabytes, and where even those pass
// a 64-bit figure, its largest value; never a wrapped or negative one.
TEST_F(WindowTest, StatusTextsShowTotalsPastSixtyFourBits) {
  Dir.Write("config.tzl", WindowConfig(""));
  Create([] {
    LocalUsers = NetworkUsers = 2;
    LocalBytes = TByteTotal{3} << 63;
    MaxLocalBytes = TByteTotal{3} << 64;
    NetworkBytes = MaxNetworkBytes = TByteTotal{1} << 100;
  });
  W->UpdateStatusBars();
  const std::string Local = B(W->StatusBar2[0]->text()), Network = B(W->StatusBar2[2]->text());
  const std::string LocalPeak = B(W->StatusBar3[0]->text()), NetworkPeak = B(W->StatusBar3[2]->text());
  EXPECT_TRUE(Local.ends_with(" 25769803776 GB (12.884.901.888 per user)")) << Local;
  EXPECT_TRUE(Network.ends_with(" 9223372036854775807 GB (4.611.686.018.427.387.903 per user)")) << Network;
  EXPECT_TRUE(LocalPeak.ends_with(" files, 51539607552 GB")) << LocalPeak;
  EXPECT_TRUE(NetworkPeak.ends_with(" files, 9223372036854775807 GB")) << NetworkPeak;
}

} // namespace
