// Where the windows go: every window's frame inside the screen's area, a question above the warnings
// window, room for the users list on a small screen.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include "gui/dialogs.h"
#include "gui/program.h"
#include "gui/settingsdialog.h"
#include "window_fixture.h"

namespace {

std::string WindowConfig(const std::string &Interface) {
  return "[Server]\r\nVersion=3.0.0\r\nLanguage=english\r\n[Interface]\r\n" + Interface;
}

// Every window and menu of the program at one font size.
std::string FontConfig(int Size) {
  std::string Keys;
  for (const char *Key : {"Main", "Menus", "Channels", "Chat", "Whois", "Browse", "Others", "Settings"})
    Keys += "FontSize" + std::string(Key) + "=" + std::to_string(Size) + "\r\n";
  return WindowConfig(Keys);
}

// A client port that another program holds: a socket listening on it.
struct THeldPort {
  int Socket = -1;
  uint16_t Port = 0;
  THeldPort() {
    Socket = socket(AF_INET, SOCK_STREAM, 0);
    Port = FreeLoopbackPort();
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(Port);
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(Socket, reinterpret_cast<sockaddr *>(&Address), sizeof Address) != 0 || listen(Socket, 1) != 0)
      ADD_FAILURE() << "port " << Port << " not held";
  }
  ~THeldPort() { close(Socket); }
};

// Counts the presses that reach a widget.
struct TPressCount : QObject {
  int Presses = 0;
  bool eventFilter(QObject *, QEvent *Event) override {
    if (Event->type() == QEvent::MouseButtonPress)
      Presses++;
    return false;
  }
};

// A click as the window system delivers it: a window that a dialog holds up does not take it.
void Click(QWidget *Widget) {
  QWindow *Native = Widget->window()->windowHandle();
  ASSERT_NE(Native, nullptr);
  QTest::mouseClick(Native, Qt::LeftButton, {}, Widget->mapTo(Widget->window(), Widget->rect().center()));
}

bool StaysOnTop(const QWidget *Window) {
  return Window->windowHandle() && Window->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
}

// More than 500 bans and both client ports held: the box naming the ports stands above the warnings
// window, which still takes input; the main window waits for the answer. Answered, and the warnings
// window closed, the main window takes clicks again.
TEST_F(WindowTest, TheBusyPortsBoxStandsAboveTheWarningsWindowAndBothGo) {
  const THeldPort First, Second;
  std::string Bans;
  for (int I = 0; I < 501; I++)
    Bans += "nick" + std::to_string(I) + " * op 1700000000 0 \"spam\"\r\n";
  Dir.Write("bans.tzl", Bans);
  Create([&] {
    Server_Ports[0] = First.Port;
    Server_Ports[1] = Second.Port;
  });
  StartThread();
  W->show();
  const std::unique_ptr<TBrenvoltWarnWindow> Warn = ShowStartupWarnings();
  ASSERT_NE(Warn, nullptr);
  QCoreApplication::processEvents();
  ASSERT_TRUE(Warn->isVisible());
  ASSERT_TRUE(StaysOnTop(Warn.get()));
  TPressCount WarnPresses;
  Warn->Memo->viewport()->installEventFilter(&WarnPresses);
  QWidget *UsersButton = W->toolbar->widgetForAction(W->toolbar->actions().value(1));
  ASSERT_NE(UsersButton, nullptr);

  int Boxes = 0;
  TBrenvoltWindow::RunModalHook = [&](QDialog *Dialog) {
    auto *Box = qobject_cast<QMessageBox *>(Dialog);
    if (!Box)
      return 0;
    Boxes++;
    QTimer::singleShot(0, Box, [&, Box] {
      EXPECT_TRUE(Box->isVisible());
      EXPECT_NE(Box->text().indexOf(QString::number(First.Port)), -1) << B(Box->text());
      // Nothing of the program stays above the question.
      EXPECT_TRUE(StaysOnTop(Box));
      EXPECT_FALSE(StaysOnTop(Warn.get()));
      // The main window waits for the answer; the warnings window does not.
      Click(UsersButton);
      EXPECT_EQ(W->pages->currentWidget(), W->sh_Log);
      Click(Warn->Memo->viewport());
      EXPECT_EQ(WarnPresses.Presses, 1);
      Box->button(QMessageBox::Ok)->click();
    });
    return Dialog->exec();
  };
  W->Timer1Timer();
  EXPECT_EQ(Boxes, 1);
  EXPECT_TRUE(StaysOnTop(Warn.get()));
  Warn->close();
  EXPECT_FALSE(Warn->isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  Click(UsersButton);
  EXPECT_EQ(W->pages->currentWidget(), W->sh_Users);
}

// A screen of 800 x 600 with a 30-pixel panel at its top and every font at 14 points: the main window,
// the per-nick and per-channel windows, the settings dialog, the small dialogs, a message box and the
// warnings window each lie inside the area with their frames.
TEST_F(WindowTest, EveryWindowLiesInsideTheAreaWithItsFrame) {
  const QRect Area(0, 30, 800, 570);
  ScreenAreaHook = [Area] { return Area; };
  Dir.Write("config.tzl", FontConfig(14));
  Create();
  W->show();
  std::vector<std::pair<const char *, QWidget *>> Windows = {{"main", W.get()}};
  TBrenvoltWhoisWindow *Whois = W->OpenWhoisWindow("somebody");
  Whois->ApplyTexts();
  Whois->show();
  Windows.insert(Windows.end(), {{"whois", Whois},
                                 {"browse", W->OpenBrowseWindow("somebody")},
                                 {"chat", W->OpenChatWindow("somebody")},
                                 {"second chat", W->OpenChatWindow("another")},
                                 {"channel", W->OpenChannelWindow("#room")}});
  W->ShowSettings();
  Windows.emplace_back("settings", W->Settings);
  BrenvoltEdit()->Prepare(0);
  Windows.emplace_back("input", BrenvoltEdit());
  BrenvoltMode()->show();
  Windows.emplace_back("user modes", BrenvoltMode());
  W->Invitation->show();
  Windows.emplace_back("invitation", W->Invitation);
  TBrenvoltWarnWindow Warn;
  Warn.setAttribute(Qt::WA_DeleteOnClose, false);
  Warn.show();
  Windows.emplace_back("warnings", &Warn);
  for (int Pass = 0; Pass < 3; Pass++)
    QCoreApplication::processEvents();
  for (const auto &[Name, Window] : Windows) {
    ASSERT_TRUE(Window->isVisible()) << Name;
    const QRect Frame = Window->frameGeometry();
    EXPECT_TRUE(Area.contains(Frame)) << Name << ": " << Frame.x() << "," << Frame.y() << " " << Frame.width()
                                      << "x" << Frame.height();
  }
  // A dialog run modally: the about box and a message box.
  std::vector<std::string> Outside;
  TBrenvoltWindow::RunModalHook = [&](QDialog *Dialog) {
    Dialog->show();
    QCoreApplication::processEvents();
    if (!Area.contains(Dialog->frameGeometry()))
      Outside.push_back(B(Dialog->windowTitle()));
    return 0;
  };
  ShowAbout();
  QMessageBox Box(QMessageBox::Warning, "Brenvolt",
                  "Cannot listen on port 3456: Address already in use\nCannot listen on port 8888: Address already in use",
                  QMessageBox::Ok, W.get());
  TBrenvoltWindow::RunModal(&Box);
  EXPECT_TRUE(Outside.empty()) << Outside.front();
}

// At 14 points the whois window's buttons need more than the width of an 800-pixel screen in one line:
// the window narrows to less than half that, its buttons taking further lines, every one inside it.
TEST_F(WindowTest, TheWhoisWindowNarrowsWithItsButtonsOnMoreLines) {
  Dir.Write("config.tzl", FontConfig(14));
  Create();
  TBrenvoltWhoisWindow *Whois = W->OpenWhoisWindow("somebody");
  Whois->ApplyTexts();
  Whois->show();
  int OneLine = 0;
  for (QPushButton *Button : Whois->findChildren<QPushButton *>())
    OneLine += Button->sizeHint().width();
  ASSERT_GT(OneLine, 2 * 360);
  Whois->resize(360, Whois->height());
  for (int Pass = 0; Pass < 3; Pass++)
    QCoreApplication::processEvents();
  EXPECT_EQ(Whois->width(), 360);
  for (QPushButton *Button : Whois->findChildren<QPushButton *>())
    EXPECT_TRUE(Whois->rect().contains(QRect(Button->mapTo(Whois, QPoint(0, 0)), Button->size())))
        << B(Button->text());
}

// An 800 x 600 screen with a 30-pixel panel, under a desktop whose title bar and border take 25 pixels
// of the height: at 12 and 14 points the users list shows five rows or more, the console pane giving
// way, and the window with its frame stays inside the area.
TEST_F(WindowTest, TheUsersListShowsFiveRowsOnASmallScreen) {
  QWidget Probe;
  Probe.show();
  QCoreApplication::processEvents();
  const int TestFrame = Probe.frameGeometry().height() - Probe.height();
  Probe.hide();
  const QRect Area(0, 30, 800, 570 - (25 - TestFrame));
  for (int Size : {12, 14}) {
    ScreenAreaHook = [Area] { return Area; };
    Dir.Write("config.tzl", FontConfig(Size));
    Create();
    W->show();
    W->ShowPage(W->sh_Users);
    W->ConsoleListUsers();
    W->UpdateStatusBars();
    for (int Pass = 0; Pass < 3; Pass++)
      QCoreApplication::processEvents();
    ASSERT_EQ(W->font().pointSize(), Size);
    EXPECT_TRUE(Area.contains(W->frameGeometry())) << Size << " points";
    const int Row = W->list_users->sizeHintForRow(0);
    ASSERT_GT(Row, 0);
    EXPECT_GE(W->list_users->viewport()->height(), 5 * Row) << Size << " points";
    TearDown();
    SetUp();
  }
}

} // namespace
