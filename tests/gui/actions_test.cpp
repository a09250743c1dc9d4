// What the operator's clicks queue for the server thread, read from cmd_list before the thread runs.

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <numeric>

#include "config/lang.h"
#include "gui/dialogs.h"
#include "gui/qtext.h"
#include "loop/windowitems.h"
#include "state/bans.h"
#include "state/friends.h"
#include "support/testserver.h"
#include "transport/servers.h"
#include "window_fixture.h"

namespace {

// Checks what clicks and menu items of the main window leave behind: numbered commands for the
// server thread, refresh events, clipboard text, or a changed page. The fixture fills the state
// with known users, bans and a server and redraws their lists, so that fixed row numbers can stand
// for fixed names. A test then selects rows, triggers a button or menu item, and compares
// everything TakeCommands drains with the expected id and text pairs. Draining is also what
// separates the cases, since those of one test share one window and one queue.
QAction *FindAction(QMenu *Menu, const QString &Path) {
  const QStringList Parts = Path.split('/');
  for (QAction *A : Menu->actions()) {
    if (A->text() != Parts[0])
      continue;
    if (Parts.size() == 1)
      return A;
    // The first caption that matches decides, with no search among later items. For
    // "Compression/Normal" the outer call matches "Compression" and the inner one gets just
    // "Normal"; a match without a submenu ends in nullptr.
    return A->menu() ? FindAction(A->menu(), Parts.mid(1).join('/')) : nullptr;
  }
  return nullptr;
}

// An item built with its text key as object name.
QAction *KeyItem(QMenu *Menu, const char *Key) {
  // Looks at the menu's own items and does not go down into submenus, unlike FindAction.
  for (QAction *A : Menu->actions())
    if (A->objectName() == Key)
      return A;
  // ADD_FAILURE records the missing key but lets the test run on, so the caller still receives the
  // nullptr.
  ADD_FAILURE() << Key;
  return nullptr;
}

// Replaces the selection rather than adding to it, so an empty Rows means nothing is selected,
// whatever the case before had chosen. The numbers are positions in the list as it now stands and
// must exist.
void SelectRows(TListView *List, const std::vector<int> &Rows) {
  List->clearSelection();
  for (int R : Rows)
    List->topLevelItem(R)->setSelected(true);
}

class ActionsTest : public WindowTest {
protected:
  void SetUp() override {
    WindowTest::SetUp();
    // Read by the blocks reload case: two entries with capitals, and between them a comment line
    // that must not be sent.
    Dir.Write("block.tzl", "# the blocked files\r\n1 Foo Bar\r\n#2 skipped\r\n3 Baz\r\n");
    Create([] {
      // The address is held with its first part in the lowest byte: 0x0500007F is 7F, 00, 00, 05
      // from the bottom up, shown as 127.0.0.5. The three users differ in the last part, so a ban
      // by address shows whose row it came from.
      AddTestUser(nullptr, "alice", 1, 0x0500007F);
      AddTestUser(nullptr, "bob", 1, 0x0600007F);
      AddTestUser(nullptr, "carol", 0, 0x0700007F);
      // The mask is a nick and an address joined by "!". The second ban has "*" for its address,
      // so the copy test also covers a mask without a real one.
      db_bans->Ban("Admin", "one!1.2.3.4", "r1", 0);
      db_bans->Ban("Admin", "two!*", "r2", 0);
      auto *S = new TServer();
      S->Name = "srv.test";
      db_servers->Add(S);
    });
    // Drops whatever is queued by now, so that the first check in a test sees nothing but its own
    // commands.
    TakeCommands();
    W->list_users->Tag = 0;
    W->ConsoleListUsers();
    W->RefreshServers();
    W->list_bans->Tag = 0;
    W->RefreshBans();
    // This text ends up as the reason at the end of the kick, ban and muzzle commands expected
    // below.
    W->edit_users_reason->setText("spam");
  }
};

TEST_F(ActionsTest, ClicksQueueTheConsoleUsersMessagesInRowOrder) {
  // The row numbers in the cases rest on this order: 0 is the console user, then 1 alice, 2 bob, 3
  // carol. Without it the cases would fail in confusing ways, so the test stops here.
  ASSERT_EQ(W->list_users->topLevelItemCount(), 4); // the console user too
  ASSERT_EQ(TListView::Cell(W->list_users->topLevelItem(1), 0), "alice");
  struct TCase {
    const char *Name;
    std::function<void()> Act;
    TItems Expected;
  };
  // The cases run in order on one window, and a duration chosen in one stays for the next. The
  // first two must therefore come before any change to it: they expect the preselected 31 days, 31
  // * 86400 = 2678400 seconds.
  const std::vector<TCase> Cases = {
      {"three rows banned, 31 days preselected",
       [&] {
         // Selected as 3, 1, 2 but expected as alice, bob, carol: the commands follow the rows,
         // not the order of selection.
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
         // Index -1 leaves the box with no current entry; the ban then falls back to 31 days
         // instead of failing or lasting forever.
         W->edit_users_time->setCurrentIndex(-1);
         W->btn_users_ban->click();
       },
       {{8116, "alice 2678400 spam"}}},
      {"forever",
       [&] {
         SelectRows(W->list_users, {1});
         // Entry 15 is sent as 0 seconds, which stands for no end. The entry is chosen by
         // position, so a duration inserted before it would shift this case.
         W->edit_users_time->setCurrentIndex(15);
         W->btn_users_ban->click();
       },
       {{8116, "alice 0 spam"}}},
      {"ban address takes the IP column",
       [&] {
         SelectRows(W->list_users, {1});
         // Entry 0 is 60 seconds. As the address takes the nick's place in the command, the nick
         // moves into the reason: "alice: spam".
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
         // The delay is sent in milliseconds, 10 * 60 * 1000 = 600000, while ban times are in
         // seconds.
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
         // Both clicks come before one drain, so the single expected command shows that the nick
         // with a space left nothing behind.
         W->edit_hotlist_user->setText("no good");
         W->btn_hotlist_add->click();
         W->edit_hotlist_user->setText("dave");
         W->btn_hotlist_add->click();
       },
       {{207, "dave"}}},
      {"the blocks reload skips comment lines and lower-cases",
       [&] {
         // The reload button acts on the list kind set here, 2 being the blocks; the page itself
         // need not be shown. One command goes out per remaining line of block.tzl.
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
    // The whole list is compared, so an extra command fails as well as a missing one. A mismatch
    // does not stop the loop, and the name tells which case it was.
    EXPECT_EQ(Items(TakeCommands()), C.Expected) << C.Name;
  }
}

TEST_F(ActionsTest, PopupItemsQueueForTheSelectedRows) {
  ASSERT_EQ(W->list_bans->topLevelItemCount(), 2);
  W->edit_unban_reason->setText("sorry");
  struct TCase {
    QMenu *Menu;
    const char *Key;
    TListView *List;
    std::vector<int> Rows;
    TItems Expected;
  };
  // The duration is untouched in this test, so bans carry the preselected 2678400 seconds. The
  // refresh items expect no command even though they do act: their events go to sync_reply_list,
  // which the next test reads.
  const std::vector<TCase> Cases = {
      {W->popup_users, "LIST_MENU_KILL", W->list_users, {1, 2}, {{610, "alice spam"}, {610, "bob spam"}}},
      {W->popup_users, "LIST_MENU_NUKE", W->list_users, {3}, {{611, "carol spam"}}},
      {W->popup_users, "LIST_MENU_MUZZLE", W->list_users, {1}, {{8108, "alice spam"}}},
      {W->popup_users, "LIST_MENU_BAN", W->list_users, {2, 1}, {{8116, "alice 2678400 spam"}, {8116, "bob 2678400 spam"}}},
      {W->popup_users, "LIST_MENU_BANIP", W->list_users, {2}, {{8116, "127.0.0.6 2678400 bob: spam"}}},
      {W->popup_users, "LIST_MENU_KICKBAN", W->list_users, {1}, {{8116, "alice 2678400 spam"}, {610, "alice spam"}}},
      {W->popup_users,
       "LIST_MENU_KICKBANIP",
       W->list_users,
       {3},
       {{8116, "127.0.0.7 2678400 carol: spam"}, {610, "carol spam"}}},
      {W->popup_users, "LIST_MENU_REGISTER", W->list_users, {2}, {{10200, "bob"}}},
      {W->popup_users, "LIST_MENU_KILL", W->list_users, {}, {}},
      {W->popup_users, "LIST_MENU_REFRESH", W->list_users, {}, {}},
      {W->popup_bans, "BMENU_UNBAN", W->list_bans, {0, 1}, {{614, "one!1.2.3.4 sorry"}, {614, "two!* sorry"}}},
      {W->popup_bans, "BMENU_UNBAN", W->list_bans, {}, {}},
      {W->popup_bans, "BMENU_REFRESH", W->list_bans, {}, {}},
  };
  for (const TCase &C : Cases) {
    SelectRows(C.List, C.Rows);
    // Triggered without aboutToShow, which is where items get enabled or disabled. With no row
    // selected it is thus the handler itself that must queue nothing.
    KeyItem(C.Menu, C.Key)->trigger();
    EXPECT_EQ(Items(TakeCommands()), C.Expected) << C.Key;
  }
}

TEST_F(ActionsTest, RefreshItemsAskForTheirPagesRedraw) {
  const std::vector<std::pair<QAction *, int32_t>> Cases = {
      {KeyItem(W->popup_users, "LIST_MENU_REFRESH"), EvRefreshUsers},
      {KeyItem(W->popup_registered, "REG_MENU_REFRESH"), EvRefreshRegistered},
      {KeyItem(W->popup_servers, "SMENU_REFRESH"), EvRefreshServers},
      {KeyItem(W->popup_channels, "CMENU_REFRESH"), EvRefreshChannels},
      {KeyItem(W->popup_bans, "BMENU_REFRESH"), EvRefreshBans},
      {KeyItem(W->popup_hotlist, "HMENU_REFRESH"), EvRefreshHotlist},
  };
  // Clears the replies left by the set-up, which would otherwise be counted for the first item.
  sync_reply_list->TakeAll();
  for (const auto &[Item, Event] : Cases) {
    Item->trigger();
    std::vector<int32_t> Ids;
    for (const TNapDoubleCmd &C : sync_reply_list->TakeAll())
      Ids.push_back(C.Id);
    // Exactly one event is expected, so a refresh that also asked for another page's redraw would
    // fail.
    EXPECT_EQ(Ids, std::vector<int32_t>{Event}) << B(Item->objectName());
    EXPECT_TRUE(TakeCommands().empty());
  }
}

// Every popup enables its row items only while a row is selected; refresh, select-all and the log's
// category items stay enabled.
TEST_F(ActionsTest, PopupItemsFollowTheSelectionAndTheLanguage) {
  // The set-up does not fill these lists itself, and a row is needed to select. What the cells
  // hold does not matter here.
  for (TListView *List : {W->list_registered, W->list_channels, W->list_hotlist, W->list_lists})
    if (List->topLevelItemCount() < 2) {
      List->AddRow({"x1"});
      List->AddRow({"x2"});
    }
  W->log_main->AddLine(0, "first");
  W->log_main->AddLine(0, "second");
  struct TCase {
    QMenu *Menu;
    QAbstractItemView *List;
    QAction *RowItem, *AlwaysItem;
  };
  // Items with a known key are found by name, the others by position, so adding or moving a popup
  // item means adjusting the indexes here.
  const std::vector<TCase> Cases = {
      {W->popup_users, W->list_users, KeyItem(W->popup_users, "LIST_MENU_BAN"),
       KeyItem(W->popup_users, "LIST_MENU_REFRESH")},
      {W->popup_users, W->list_users, W->popup_users->actions()[0], W->popup_users->actions()[9]},
      {W->popup_bans, W->list_bans, KeyItem(W->popup_bans, "BMENU_UNBAN"),
       KeyItem(W->popup_bans, "BMENU_SELALL")},
      {W->popup_registered, W->list_registered, W->popup_registered->actions()[1],
       KeyItem(W->popup_registered, "REG_MENU_REFRESH")},
      {W->popup_servers, W->list_servers, W->popup_servers->actions()[0],
       KeyItem(W->popup_servers, "SMENU_REFRESH")},
      {W->popup_channels, W->list_channels, W->popup_channels->actions()[1],
       KeyItem(W->popup_channels, "CMENU_REFRESH")},
      {W->popup_hotlist, W->list_hotlist, W->popup_hotlist->actions()[0],
       KeyItem(W->popup_hotlist, "HMENU_REFRESH")},
      {W->popup_lists, W->list_lists, W->popup_lists->actions()[1], W->popup_lists->actions()[3]},
      {W->popup_log, W->log_main, KeyItem(W->popup_log, "MENU_COPY"), W->popup_log->actions()[0]},
  };
  for (const TCase &C : Cases) {
    // KeyItem may have returned nullptr; stop before the pointers are used.
    ASSERT_TRUE(C.RowItem && C.AlwaysItem);
    for (bool Selected : {false, true}) {
      C.List->clearSelection();
      // Goes through the selection model because the log is not a TListView. The Rows flag extends
      // the selection from the first cell to its whole row.
      if (Selected)
        C.List->selectionModel()->select(C.List->model()->index(0, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
      // The enabled states are brought up to date by this signal; emitting it by hand avoids
      // opening a real popup.
      Q_EMIT C.Menu->aboutToShow();
      EXPECT_EQ(C.RowItem->isEnabled(), Selected) << B(C.RowItem->text());
      EXPECT_TRUE(C.AlwaysItem->isEnabled()) << B(C.AlwaysItem->text());
    }
  }
  // Captioned from the language, not left at the key.
  for (QAction *A : {KeyItem(W->popup_users, "LIST_MENU_BAN"), KeyItem(W->popup_bans, "BMENU_UNBAN"),
                     KeyItem(W->popup_hotlist, "HMENU_REFRESH"), KeyItem(W->popup_log, "MENU_COPY")})
    EXPECT_NE(A->text(), A->objectName());
  SelectRows(W->list_users, {1});
  Q_EMIT W->popup_users->aboutToShow();
  // The first item of the users popup is the level submenu, where an entry's position is its
  // level.
  EXPECT_EQ(W->popup_users->actions()[0]->menu()->actions()[2]->text(), Q(LevelName(2)));
}

// The log's copy item: the selected lines from top to bottom, one per line, whatever the order they
// were selected in.
TEST_F(ActionsTest, LogCopyPutsTheSelectedLinesOnTheClipboard) {
  W->log_main->clear();
  for (const char *Line : {"zero", "one", "two", "three"})
    W->log_main->AddLine(0, Line);
  const std::vector<std::pair<std::vector<int>, QString>> Cases = {
      {{2}, "two\n"}, {{3, 0, 2}, "zero\ntwo\nthree\n"}, {{0, 1, 2, 3}, "zero\none\ntwo\nthree\n"}};
  for (const auto &[Rows, Expected] : Cases) {
    W->log_main->clearSelection();
    for (int R : Rows)
      W->log_main->item(R)->setSelected(true);
    KeyItem(W->popup_log, "MENU_COPY")->trigger();
    // Every copied line ends in a newline, the last one too.
    EXPECT_EQ(QApplication::clipboard()->text(), Expected);
  }
}

// The users list's column choice: each item is named as its column and hides (width 0) or shows that
// column alone; a column 2 pixels wide counts as hidden. Either way the shown columns fill the view,
// and the check marks follow the widths when the menu opens.
TEST_F(ActionsTest, UsersColumnChoiceNamesAndTogglesItsOwnColumn) {
  W->resize(1280, 900);
  // A close that an earlier window's shutdown left queued would hide this one: let it pass first.
  QApplication::processEvents();
  W->show();
  W->ShowPage(W->sh_Users);
  QApplication::processEvents();
  TListView *List = W->list_users;
  const QList<QAction *> Items = W->mnu_users_columns->actions();
  // Column 0 has no item, so the item for column C is at C - 1 throughout this test.
  ASSERT_EQ(Items.size(), List->columnCount() - 1);
  // Besides returning the visible columns, each call checks that their widths add up to the
  // viewport exactly, so every hide and show below is also a check of the layout.
  auto Shown = [List] {
    std::vector<int> Columns;
    int Sum = 0;
    for (int C = 0; C < List->columnCount(); C++)
      if (List->columnWidth(C) > 2) {
        Columns.push_back(C);
        Sum += List->columnWidth(C);
      }
    EXPECT_EQ(Sum, List->viewport()->width());
    return Columns;
  };
  std::vector<int> All(static_cast<size_t>(List->columnCount()));
  std::iota(All.begin(), All.end(), 0);
  // The port, time and two transfer columns start hidden: their items show them first.
  for (int C : {6, 7, 8, 9})
    Items[C - 1]->trigger();
  ASSERT_EQ(Shown(), All);
  QStringList Names;
  for (int C = 1; C < List->columnCount(); C++) {
    QAction *Item = Items[C - 1];
    EXPECT_EQ(Item->text(), List->headerItem()->text(C)) << C;
    Names << Item->text();
    // The marks are set from the widths when the menu is about to open, not when an item is
    // triggered, so the signal must come before each look at isChecked.
    Q_EMIT W->mnu_users_columns->aboutToShow();
    EXPECT_TRUE(Item->isChecked()) << C;
    Item->trigger();
    std::vector<int> Without = All;
    // All holds 0, 1, 2 and so on, so the position to erase equals the column number.
    Without.erase(Without.begin() + C);
    EXPECT_EQ(Shown(), Without) << C;
    Q_EMIT W->mnu_users_columns->aboutToShow();
    EXPECT_FALSE(Item->isChecked()) << C;
    Item->trigger();
    EXPECT_EQ(Shown(), All) << C;
  }
  // If two columns had the same caption, removing duplicates would shorten the list.
  Names.removeDuplicates();
  EXPECT_EQ(Names.size(), Items.size());

  List->setColumnWidth(12, 2);
  Q_EMIT W->mnu_users_columns->aboutToShow();
  EXPECT_FALSE(Items[11]->isChecked());
  Items[11]->trigger();
  EXPECT_EQ(Shown(), All);
}

// The menu bar holds the server, log, window and help menus. Each window item shows its page as the
// tool bar's button of the same place does, with the page's rows redrawn; the log menu's category
// items toggle their log flags and its reset item asks for new log files. The log page has no menu
// button of its own.
TEST_F(ActionsTest, MenuBarAndToolBarReachEveryPage) {
  const QList<QAction *> Bar = W->menuBar()->actions();
  ASSERT_EQ(Bar.size(), 4);
  EXPECT_EQ(Bar[0]->menu(), W->mnu_server);
  EXPECT_EQ(Bar[1]->menu(), W->mnu_log);
  EXPECT_EQ(Bar[2]->menu(), W->mnu_window);
  EXPECT_EQ(Bar[3]->menu(), W->mnu_help);

  struct TCase {
    QWidget *Page;
    int Kind;
    TListView *List;
    int Rows;
  };
  // In the order of the window menu. Kind -1 and a null List mean that this part is not checked;
  // the four entries on sh_List share one page and are told apart by Kind.
  const std::vector<TCase> Cases = {
      {W->sh_Log, -1, nullptr, 0},        {W->sh_Users, -1, W->list_users, 4},
      {W->sh_Registered, -1, nullptr, 0}, {W->sh_Servers, -1, W->list_servers, 1},
      {W->sh_Channels, -1, nullptr, 0},   {W->sh_Bans, -1, W->list_bans, 2},
      {W->sh_Hotlist, -1, nullptr, 0},    {W->sh_List, 0, nullptr, 0},
      {W->sh_List, 3, nullptr, 0},        {W->sh_List, 1, nullptr, 0},
      {W->sh_List, 2, nullptr, 0},
  };
  const QList<QAction *> PageItems = W->mnu_window->actions();
  const QList<QAction *> Tools = W->toolbar->actions();
  ASSERT_EQ(PageItems.size(), static_cast<qsizetype>(Cases.size()));
  for (size_t I = 0; I < Cases.size(); I++) {
    const TCase &C = Cases[I];
    for (QAction *A : {PageItems[static_cast<qsizetype>(I)], Tools[static_cast<qsizetype>(I)]}) {
      // Leaves the page and empties the list before each trigger, so that the page and row checks
      // cannot pass on what the menu item did just before the tool bar button.
      W->ShowPage(W->sh_Hidden);
      W->ListPageKind = 1;
      if (C.List)
        C.List->clear();
      A->trigger();
      EXPECT_EQ(W->pages->currentWidget(), C.Page) << I << " " << B(A->text());
      if (C.Kind >= 0) {
        EXPECT_EQ(W->ListPageKind, C.Kind) << I;
      }
      if (C.List) {
        EXPECT_EQ(C.List->topLevelItemCount(), C.Rows) << I;
      }
    }
  }

  const QList<QAction *> LogItems = W->mnu_log->actions();
  for (const auto &[Index, Flag] : std::vector<std::pair<int, bool *>>{{0, &Log_Login}, {7, &Log_Search}}) {
    const bool Before = *Flag;
    Q_EMIT W->mnu_log->aboutToShow();
    EXPECT_EQ(LogItems[Index]->isChecked(), Before);
    LogItems[Index]->trigger();
    EXPECT_EQ(*Flag, !Before) << Index;
  }
  LogItems.back()->trigger();
  // Nothing was drained since the set-up, so this also shows that changing pages and toggling log
  // flags queued no command.
  EXPECT_EQ(Items(TakeCommands()), (TItems{{20019, ""}}));
  for (QPushButton *Button : W->sh_Log->findChildren<QPushButton *>())
    EXPECT_EQ(Button->menu(), nullptr) << B(Button->text());

  // The help menu: its items do nothing (no dialog, nothing queued), About shows its dialog.
  std::vector<QString> HelpTexts;
  for (QAction *A : W->mnu_help->actions())
    if (!A->isSeparator())
      HelpTexts.push_back(A->text());
  std::vector<QString> Expected;
  for (const char *Key : {"MENU_FAQ", "MENU_MANUAL", "MENU_FORUMS", "MENU_WEB", "MENU_UPDATE", "MENU_ABOUT"})
    Expected.push_back(Q(GuiCaption("Menu", Key)));
  EXPECT_EQ(HelpTexts, Expected);
  std::vector<std::string> Dialogs;
  // Notes the kind of each dialog passed to the hook and returns at once, so the test need not
  // wait for anyone to close it.
  TBrenvoltWindow::RunModalHook = [&Dialogs](QDialog *Dialog) {
    Dialogs.push_back(dynamic_cast<TBrenvoltAbout *>(Dialog) ? "about" : "other");
    return 0;
  };
  // Counted beforehand to catch a window opened without going through the hook.
  const int Windows = static_cast<int>(QApplication::topLevelWidgets().size());
  for (QAction *A : W->mnu_help->actions())
    if (!A->isSeparator() && A->text() != Expected.back()) {
      EXPECT_TRUE(A->isEnabled()) << B(A->text());
      A->trigger();
    }
  EXPECT_EQ(Dialogs, std::vector<std::string>{});
  EXPECT_EQ(static_cast<int>(QApplication::topLevelWidgets().size()), Windows);
  EXPECT_EQ(Items(TakeCommands()), TItems{});
  W->mnu_help->actions().back()->trigger();
  EXPECT_EQ(Dialogs, std::vector<std::string>{"about"});
}

TEST_F(ActionsTest, BansPopupCopiesAColumnOfTheSelectedRows) {
  SelectRows(W->list_bans, {0, 1});
  KeyItem(W->popup_bans, "BMENU_COPYUSER")->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "one\ntwo\n");
  KeyItem(W->popup_bans, "BMENU_COPYIP")->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "1.2.3.4\n*\n");
  KeyItem(W->popup_bans, "BMENU_COPYREASON")->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "r1\nr2\n");
}

TEST_F(ActionsTest, NothingIsQueuedWhileTheServerIsStopped) {
  SelectRows(W->list_users, {1});
  // A user is selected, so the click would queue a kick if the server were running. The flag is
  // down for the click alone.
  Running = false;
  W->btn_users_kick->click();
  Running = true;
  EXPECT_TRUE(TakeCommands().empty());
}

TEST_F(ActionsTest, FriendsReloadReplacesTheServersListFromItsFile) {
  Dir.Write("friends.tzl", "newfriend\r\nother\r\n");
  // Kind 0 is the friends list. Unlike the blocks, its reload changes the list directly and queues
  // no command.
  W->ListPageKind = 0;
  W->btn_list_reload->click();
  EXPECT_TRUE(TakeCommands().empty());
  // The friends are shared state, so they are read under StateLock, taken once the click has
  // returned.
  std::lock_guard<std::mutex> Guard(StateLock);
  EXPECT_TRUE(IsFriend("newfriend"));
  EXPECT_TRUE(IsFriend("other"));
  // The count shows that no other entry is left beside the two from the file.
  EXPECT_EQ(Friends.Count, 2);
}

} // namespace
