// The chat window: its log, its edit line and history, its menus, and the wallop window.

#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>

#include "window_fixture.h"

namespace {

class ChatWindowTest : public WindowTest {
protected:
  void SetUp() override {
    WindowTest::SetUp();
    Create(); // the server thread stays stopped, so the queued commands wait for the test
    TakeCommands();
  }
  static void Key(TBrenvoltChatWindow *Chat, Qt::Key K) { QTest::keyClick(Chat->Edit, K); }
  static void Type(TBrenvoltChatWindow *Chat, const QString &Text) {
    Chat->Edit->setText(Text);
    Key(Chat, Qt::Key_Return);
  }
};

} // namespace

// The log keeps at most 301 lines: the 302nd line drops the first, and every line keeps its own
// colour, in two windows at once; with pause on, lines are added without scrolling.
TEST_F(ChatWindowTest, LogKeepsItsLinesAndTheirColours) {
  TBrenvoltChatWindow *A = W->OpenChatWindow("anna");
  TBrenvoltChatWindow *Bob = W->OpenChatWindow("bob");
  for (int I = 0; I < 302; I++) {
    A->AddLine(1000 + I, "a" + std::to_string(I));
    Bob->AddLine(5000 + I, "b" + std::to_string(I));
  }
  EXPECT_EQ(A->Log->count(), 301);
  EXPECT_EQ(A->Log->Line(0), "a1");
  EXPECT_EQ(A->Log->Line(300), "a301");
  for (int I : {0, 150, 300}) {
    EXPECT_EQ(A->Log->LineColour(I), 1001 + I);
    EXPECT_EQ(Bob->Log->LineColour(I), 5001 + I);
  }
  A->resize(418, 200);
  A->Log->scrollToTop();
  A->mnu_log_pause->setChecked(true);
  A->AddLine(7, "paused");
  EXPECT_EQ(A->Log->Line(300), "paused");
  EXPECT_EQ(A->Log->LineColour(300), 7);
  EXPECT_EQ(A->Log->verticalScrollBar()->value(), 0);
}

// Enter sends the line to the partner (an empty one too: the nick and one blank); the history keeps the
// last 100 lines: Up shows the newest first and stays on the oldest, Down past the newest empties the
// line. While the server is stopped Enter leaves the text where it is.
TEST_F(ChatWindowTest, EnterAndHistory) {
  TBrenvoltChatWindow *Chat = W->OpenChatWindow("Bob");
  Type(Chat, "");
  for (int I = 1; I <= 101; I++)
    Type(Chat, QString("line %1").arg(I));
  const TItems Sent = Items(TakeCommands());
  ASSERT_EQ(Sent.size(), 102u);
  EXPECT_EQ(Sent[0], (std::pair<int32_t, std::string>{205, "Bob "}));
  EXPECT_EQ(Sent[101], (std::pair<int32_t, std::string>{205, "Bob line 101"}));
  EXPECT_EQ(Chat->History.Lines.size(), 100u);
  Key(Chat, Qt::Key_Up);
  EXPECT_EQ(Chat->Edit->text(), "line 101");
  Key(Chat, Qt::Key_Up);
  EXPECT_EQ(Chat->Edit->text(), "line 100");
  for (int I = 0; I < 120; I++)
    Key(Chat, Qt::Key_Up);
  EXPECT_EQ(Chat->Edit->text(), "line 2");
  Key(Chat, Qt::Key_Down);
  EXPECT_EQ(Chat->Edit->text(), "line 3");
  for (int I = 0; I < 99; I++)
    Key(Chat, Qt::Key_Down);
  EXPECT_EQ(Chat->Edit->text(), "");

  Running = false;
  Type(Chat, "kept");
  Running = true;
  EXPECT_EQ(Chat->Edit->text(), "kept");
  EXPECT_TRUE(TakeCommands().empty());
}

// The wallop window sends the bare text as 627; a user named "Wallops" gets an ordinary chat window
// that sends private messages. Nicks are compared without case; each further window opens 20 pixels
// higher.
TEST_F(ChatWindowTest, WallopWindowNickCaseAndStacking) {
  TBrenvoltChatWindow *Wallop = W->OpenWallopWindow();
  TBrenvoltChatWindow *User = W->OpenChatWindow("Wallops");
  ASSERT_NE(Wallop, User);
  EXPECT_EQ(W->OpenWallopWindow(), Wallop);
  EXPECT_EQ(W->FindChatWindow("wallops"), User);
  Type(Wallop, "to the staff");
  Type(User, "hi");
  EXPECT_EQ(Items(TakeCommands()), (TItems{{627, "to the staff"}, {205, "Wallops hi"}}));

  TBrenvoltChatWindow *Bob = W->OpenChatWindow("Bob");
  EXPECT_EQ(W->OpenChatWindow("BOB"), Bob);
  TBrenvoltChatWindow *Carol = W->OpenChatWindow("carol");
  EXPECT_EQ(Bob->y() - Carol->y(), 20);
  EXPECT_EQ(W->ChatWindows.size(), 4u);

  // The menus act on the partner.
  Bob->mnu_hotlist->trigger();
  Bob->mnu_friend->trigger();
  Bob->mnu_whois->trigger();
  Bob->mnu_ignore->trigger();
  EXPECT_EQ(Items(TakeCommands()), (TItems{{207, "Bob"}, {8115, "add Bob"}, {603, "Bob"}, {322, "Bob"}}));
  delete Bob;
  EXPECT_EQ(W->FindChatWindow("bob"), nullptr);
  EXPECT_EQ(W->ChatWindows.size(), 3u);
}
