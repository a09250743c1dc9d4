// The operator's clicks carried out by the real server thread, with a client on loopback.

#include <QMenu>
#include <QTest>

#include "window_fixture.h"

namespace {

QAction *Item(QMenu *Menu, const char *Text) {
  for (QAction *A : Menu->actions())
    if (A->text() == Text)
      return A;
  return nullptr;
}

// The server thread running with the client "bob" logged in, and bob's row shown and selected on the
// users page.
class EndToEndTest : public WindowTest {
protected:
  NapClient Bob;

  QTreeWidgetItem *BobsRow() {
    for (int I = 0; I < W->list_users->topLevelItemCount(); I++)
      if (TListView::Cell(W->list_users->topLevelItem(I), 0) == "bob")
        return W->list_users->topLevelItem(I);
    return nullptr;
  }
  void LogInAndSelectBob() {
    Create();
    StartThread();
    ASSERT_TRUE(Bob.Connect(Port));
    ASSERT_TRUE(Bob.Send(2, "bob pw 6699 \"TestClient 1.0\" 3"));
    ASSERT_TRUE(Bob.Expect(214, 5000));
    // The redraw shows the client's row.
    ASSERT_TRUE(DrainUntil([&] {
      TBrenvoltWindow::Redraw(20004);
      W->ProcessGUIEvents();
      return BobsRow() != nullptr;
    }));
    W->list_users->clearSelection();
    BobsRow()->setSelected(true);
  }
};

TEST_F(EndToEndTest, WhoisAndMessageFromAUsersRow) {
  ASSERT_NO_FATAL_FAILURE(LogInAndSelectBob());

  // Whois: the answer to the console user opens the whois window.
  Item(W->popup_users, "Whois")->trigger();
  ASSERT_TRUE(DrainUntil([&] { return !W->WhoisWindows.empty(); }));
  EXPECT_EQ(W->WhoisWindows[0]->Nick, "bob");
  EXPECT_TRUE(W->WhoisWindows[0]->isVisible());

  // A message typed into the chat window reaches the client and shows in the window.
  Item(W->popup_users, "Private message")->trigger();
  TBrenvoltChatWindow *Chat = W->FindChatWindow("bob");
  ASSERT_NE(Chat, nullptr);
  QTest::keyClicks(Chat->Edit, "hello bob");
  QTest::keyClick(Chat->Edit, Qt::Key_Return);
  EXPECT_EQ(Bob.Expect(205, 5000), "Admin hello bob");
  EXPECT_TRUE(DrainUntil([&] { return Chat->Log->count() == 1; }));
  EXPECT_EQ(Chat->Log->Line(0), "<Admin> hello bob");
}

TEST_F(EndToEndTest, KickFromAUsersRowReachesTheClientAndTheRedrawDropsTheRow) {
  ASSERT_NO_FATAL_FAILURE(LogInAndSelectBob());
  W->edit_users_reason->setText("flooding");

  // The button queues the kick and then the redraw: the client gets the reason and is cut off,
  // and the redraw that follows no longer has the row.
  W->btn_users_kick->click();
  const auto Notice = Bob.Expect(404, 5000);
  ASSERT_TRUE(Notice.has_value());
  EXPECT_NE(Notice->find("Admin"), std::string::npos) << *Notice;
  EXPECT_NE(Notice->find("flooding"), std::string::npos) << *Notice;
  EXPECT_TRUE(DrainUntil([&] {
    W->ProcessGUIEvents();
    return BobsRow() == nullptr;
  }));
  // The socket is closed after the usual few seconds' grace, on the real clock of this thread.
  EXPECT_TRUE(Bob.ExpectClose(30000));
}

} // namespace
