// What the operator's clicks queue for the server thread, read from cmd_list before the thread runs.

#include <QMenu>

#include "gui/qtext.h"
#include "link/servers.h"
#include "server/friends.h"
#include "support/testserver.h"
#include "window_fixture.h"

namespace {

QAction *FindAction(QMenu *Menu, const QString &Path) {
  const QStringList Parts = Path.split('/');
  for (QAction *A : Menu->actions()) {
    if (A->text() != Parts[0])
      continue;
    if (Parts.size() == 1)
      return A;
    return A->menu() ? FindAction(A->menu(), Parts.mid(1).join('/')) : nullptr;
  }
  return nullptr;
}

void SelectRows(TListView *List, std::initializer_list<int> Rows) {
  List->clearSelection();
  for (int R : Rows)
    List->topLevelItem(R)->setSelected(true);
}

class ActionsTest : public WindowTest {
protected:
  void SetUp() override {
    WindowTest::SetUp();
    Dir.Write("block.tzl", "# the blocked files\r\n1 Foo Bar\r\n#2 skipped\r\n3 Baz\r\n");
    Create([] {
      AddTestUser(nullptr, "alice", 1, 0x0500007F);
      AddTestUser(nullptr, "bob", 1, 0x0600007F);
      AddTestUser(nullptr, "carol", 0, 0x0700007F);
      auto *S = new TServer();
      S->Name = "srv.test";
      db_servers->Add(S);
    });
    TakeCommands();
    W->list_users->Tag = 0;
    W->ConsoleListUsers();
    W->RefreshServers();
    W->edit_users_reason->setText("spam");
  }
};

TEST_F(ActionsTest, ClicksQueueTheConsoleUsersMessagesInRowOrder) {
  ASSERT_EQ(W->list_users->topLevelItemCount(), 4); // the console user too
  ASSERT_EQ(TListView::Cell(W->list_users->topLevelItem(1), 0), "alice");
  struct TCase {
    const char *Name;
    std::function<void()> Act;
    TItems Expected;
  };
  const std::vector<TCase> Cases = {
      {"three rows banned, 31 days preselected",
       [&] {
         SelectRows(W->list_users, {3, 1, 2});
         W->btn_users_ban->click();
       },
       {{8116, "alice 2678400 spam"}, {8116, "bob 2678400 spam"}, {8116, "carol 2678400 spam"}}},
      {"kick and ban: the ban first",
       [&] {
         SelectRows(W->list_users, {2});
         W->btn_users_kickban->click();
       },
       {{8116, "bob 2678400 spam"}, {610, "bob spam"}}},
      {"no duration selected",
       [&] {
         SelectRows(W->list_users, {1});
         W->edit_users_time->setCurrentIndex(-1);
         W->btn_users_ban->click();
       },
       {{8116, "alice 2678400 spam"}}},
      {"forever",
       [&] {
         SelectRows(W->list_users, {1});
         W->edit_users_time->setCurrentIndex(15);
         W->btn_users_ban->click();
       },
       {{8116, "alice 0 spam"}}},
      {"ban address takes the IP column",
       [&] {
         SelectRows(W->list_users, {1});
         W->edit_users_time->setCurrentIndex(0);
         W->btn_users_banip->click();
       },
       {{8116, "127.0.0.5 60 alice: spam"}}},
      {"nothing selected queues nothing",
       [&] {
         W->list_users->clearSelection();
         W->btn_users_kick->click();
       },
       {}},
      {"start-up delay 10 minutes",
       [&] {
         SelectRows(W->list_servers, {0});
         FindAction(W->popup_servers, "Link at start-up/Relink every 10 minutes")->trigger();
       },
       {{20021, "srv.test 600000"}}},
      {"compression 2",
       [&] {
         SelectRows(W->list_servers, {0});
         FindAction(W->popup_servers, "Compression/Normal")->trigger();
       },
       {{20020, "srv.test 2"}}},
      {"an invalid hotlist nick queues nothing, a valid one 207",
       [&] {
         W->edit_hotlist_user->setText("no good");
         W->btn_hotlist_add->click();
         W->edit_hotlist_user->setText("dave");
         W->btn_hotlist_add->click();
       },
       {{207, "dave"}}},
      {"the blocks reload skips comment lines and lower-cases",
       [&] {
         W->ListPageKind = 2;
         W->btn_list_reload->click();
       },
       {{8105, "1 foo bar"}, {8105, "3 baz"}}},
      {"level 3 from the popup",
       [&] {
         SelectRows(W->list_users, {3});
         FindAction(W->popup_users, "Level/" + Q(LevelName(3)))->trigger();
       },
       {{606, "carol 3"}}},
  };
  for (const TCase &C : Cases) {
    C.Act();
    EXPECT_EQ(Items(TakeCommands()), C.Expected) << C.Name;
  }
}

TEST_F(ActionsTest, NothingIsQueuedWhileTheServerIsStopped) {
  SelectRows(W->list_users, {1});
  Running = false;
  W->btn_users_kick->click();
  Running = true;
  EXPECT_TRUE(TakeCommands().empty());
}

TEST_F(ActionsTest, FriendsReloadReplacesTheServersListFromItsFile) {
  Dir.Write("friends.tzl", "newfriend\r\nother\r\n");
  W->ListPageKind = 0;
  W->btn_list_reload->click();
  EXPECT_TRUE(TakeCommands().empty());
  std::lock_guard<std::mutex> Guard(StateLock);
  EXPECT_TRUE(IsFriend("newfriend"));
  EXPECT_TRUE(IsFriend("other"));
  EXPECT_EQ(Friends.Count, 2);
}

} // namespace
