// The list views rebuilt from the server's tables, their sorting, and the two log views.

#include <QApplication>
#include <QHeaderView>
#include <QMenu>

#include "base/convert.h"
#include "config/inifile.h"
#include "config/loadconfig.h"
#include "gui/console.h"
#include "gui/interface.h"
#include "gui/windows.h"
#include "loop/localusers.h"
#include "state/bans.h"
#include "state/registered.h"
#include "state/users.h"
#include "support/testserver.h"
#include "transport/servers.h"
#include "window_fixture.h"

namespace {

std::vector<std::string> Column(const TListView *List, int C) {
  std::vector<std::string> Out;
  for (int I = 0; I < List->topLevelItemCount(); I++)
    Out.push_back(TListView::Cell(List->topLevelItem(I), C));
  return Out;
}

class ListsTest : public WindowTest {
protected:
  TLocalUser *Sharer = nullptr;
  void SetUp() override {
    WindowTest::SetUp();
    Create([this] {
      AddTestUser(nullptr, "Anna", 1, 0x0100007F);
      AddTestUser(nullptr, "andy", 0, 0x0200007F)->Flags |= flagMuzzled;
      AddTestUser(nullptr, "bert", 2, 0x0300007F)->Flags |= flagMuzzled;
      Sharer = new TLocalUser();
      db_local->Add(Sharer);
      TOnlineUser *Z = AddTestUser(Sharer, "zed", 1, 0x0400007F);
      Sharer->SharedBytes = (int64_t{3} << 29); // 1.5 GiB
      Z->ReportedValue3 = 65535;                 // no upload limit
      db_bans->Ban("server: peer.test", "one!*", "r", 0);
      db_bans->Ban("Admin", "two!*", "r", 60);
    });
    W->list_users->Tag = 0;
  }
};

TEST_F(ListsTest, UserFiltersAndLevelBoxes) {
  struct TCase {
    const char *Filter;
    bool Muzzled, Leeches, Users, Mods;
    std::vector<std::string> Expected;
  };
  const std::vector<TCase> Cases = {
      {"*", false, true, true, true, {"Admin", "andy", "Anna", "bert", "zed"}},
      {"a*", false, true, true, true, {"Admin", "andy", "Anna"}},
      {"", true, true, true, true, {"andy", "bert"}},
      {"", true, true, true, false, {"andy"}},
      {"", false, false, true, false, {"Anna", "zed"}},
  };
  for (const TCase &C : Cases) {
    W->edit_users_filter->setText(C.Filter);
    W->cb_users_muzzled->setChecked(C.Muzzled);
    W->cb_users_leeches->setChecked(C.Leeches);
    W->cb_users_users->setChecked(C.Users);
    W->cb_users_mods->setChecked(C.Mods);
    W->ConsoleListUsers();
    EXPECT_EQ(Column(W->list_users, 0), C.Expected) << C.Filter << C.Muzzled << C.Mods;
  }
}

TEST_F(ListsTest, GigsAndUploadLimitColumns) {
  W->edit_users_filter->setText("zed");
  W->ConsoleListUsers();
  ASSERT_EQ(W->list_users->topLevelItemCount(), 1);
  const QTreeWidgetItem *Row = W->list_users->topLevelItem(0);
  EXPECT_EQ(TListView::Cell(Row, 13), "1.5");
  EXPECT_EQ(TListView::Cell(Row, 8), "0 / 0");
  {
    std::lock_guard<std::mutex> Guard(StateLock);
    Sharer->SharedBytes = (int64_t{1} << 30) / 20; // 0.05 GiB
    Sharer->User->ReportedValue3 = 3;
  }
  W->ConsoleListUsers();
  Row = W->list_users->topLevelItem(0);
  EXPECT_EQ(TListView::Cell(Row, 13), "0.0");
  EXPECT_EQ(TListView::Cell(Row, 8), "0 (3 max) / 0");
}

TEST_F(ListsTest, ServerBansHideWithTheirBox) {
  W->RefreshBans();
  EXPECT_EQ(Column(W->list_bans, 0).size(), 2u);
  W->cb_bans_server->setChecked(false);
  EXPECT_EQ(Column(W->list_bans, 0), (std::vector<std::string>{"two"}));
}

// A time never known (0, or the stand-in of a registration never used) is an empty cell on the
// registered and servers pages; a real time is shown as a date.
TEST_F(ListsTest, NeverSeenDatesAreEmptyCells) {
  {
    std::lock_guard<std::mutex> Guard(StateLock);
    TRegisteredUser Rec;
    ResetRegisteredUser(Rec);
    Rec.Nick = "fresh";
    Rec.LastSeen = RegisteredNeverSeen;
    Rec.Created = 0;
    db_registered->AddUser(Rec);
    Rec.Nick = "oldhand";
    Rec.LastSeen = 1700000000;
    Rec.Created = RegisteredNeverSeen;
    db_registered->AddUser(Rec);
    for (const auto &[Name, Since] : std::vector<std::pair<const char *, uint32_t>>{{"new.test", 0}, {"old.test", 1700000000}}) {
      auto *S = new TServer();
      S->Name = Name;
      S->LinkedSince = Since;
      db_servers->Add(S);
    }
  }
  W->list_registered->Tag = 0;
  W->RefreshRegistered();
  ASSERT_EQ(Column(W->list_registered, 0), (std::vector<std::string>{"fresh", "oldhand"}));
  EXPECT_EQ(Column(W->list_registered, 4), (std::vector<std::string>{"", UnixToStr(1700000000)}));
  EXPECT_EQ(Column(W->list_registered, 6), (std::vector<std::string>{"", ""}));
  W->list_servers->Tag = 0;
  W->RefreshServers();
  ASSERT_EQ(Column(W->list_servers, 0), (std::vector<std::string>{"new.test", "old.test"}));
  EXPECT_EQ(Column(W->list_servers, 10), (std::vector<std::string>{"", UnixToStr(1700000000)}));
}

// The blocked-files list alone shows what its type numbers mean.
TEST_F(ListsTest, BlockTypeHelpShowsOnlyWithTheBlockedFiles) {
  W->show();
  for (uint8_t Kind : {0, 1, 2, 3}) {
    W->ShowListPage(Kind);
    EXPECT_EQ(W->lbl_blocks_help->isVisible(), Kind == 2) << int(Kind);
  }
  EXPECT_EQ(W->lbl_blocks_help->text(), Q(GuiCaption("Blocks", "TYPEHELP")));
  EXPECT_NE(W->lbl_blocks_help->text().indexOf("MP3"), -1);
}

TEST_F(ListsTest, SortingReversesOnTheSameColumnAndDatesSortByTime) {
  W->ConsoleListUsers();
  W->list_users->ColumnClick(2); // shared files, as numbers
  W->list_users->ColumnClick(0);
  EXPECT_EQ(Column(W->list_users, 0), (std::vector<std::string>{"Admin", "andy", "Anna", "bert", "zed"}));
  W->list_users->ColumnClick(0);
  EXPECT_EQ(Column(W->list_users, 0), (std::vector<std::string>{"zed", "bert", "Anna", "andy", "Admin"}));
  EXPECT_EQ(W->list_users->Tag, -1);

  // Dates as the server writes them: numbers would put "2026-01-09" after "2025-12-31 23:59:59" anyway,
  // but a text that is no date goes first, and the time of day counts.
  TListView Bans(TListKind::Bans, {"nick", "ip", "admin", "time set"});
  for (const char *Date : {"2026-01-09 08:00:00", "2025-12-31 23:59:59", "never", "2026-01-09 07:59:59"})
    Bans.AddRow({"n", "i", "a", Date});
  Bans.ColumnClick(3);
  EXPECT_EQ(Column(&Bans, 3), (std::vector<std::string>{"never", "2025-12-31 23:59:59", "2026-01-09 07:59:59",
                                                        "2026-01-09 08:00:00"}));
  // Numbers in their columns: 10 after 9.
  TListView Channels(TListKind::Channels, {"Channel", "Users"});
  for (const char *N : {"10", "9", "100"})
    Channels.AddRow({"#c", N});
  Channels.ColumnClick(1);
  EXPECT_EQ(Column(&Channels, 1), (std::vector<std::string>{"9", "10", "100"}));
}

// The sum of the widths of the shown columns (wider than 2 pixels).
int ShownWidth(const TListView *List) {
  int Sum = 0;
  for (int C = 0; C < List->columnCount(); C++)
    if (List->columnWidth(C) > 2)
      Sum += List->columnWidth(C);
  return Sum;
}

// Every list page spreads its columns over its view when it is drawn and again when the window is
// resized: the shown columns end at the view's edge and none is narrower than its cells while they
// fit. The lists page's status column keeps the width it was given, or stays hidden.
TEST_F(ListsTest, EveryListPageSpreadsItsColumnsOverTheView) {
  // A close that an earlier window's shutdown left queued would hide this one: let it pass first.
  QApplication::processEvents();
  W->show();
  W->ListsColumn1Width = 150;
  struct TCase {
    QWidget *Page;
    TListView *List;
    std::function<void()> Refresh;
  };
  const std::vector<TCase> Cases = {
      {W->sh_Users, W->list_users, [this] { W->ConsoleListUsers(); }},
      {W->sh_Registered, W->list_registered, [this] { W->RefreshRegistered(); }},
      {W->sh_Servers, W->list_servers, [this] { W->RefreshServers(); }},
      {W->sh_Channels, W->list_channels, [this] { W->RefreshChannels(); }},
      {W->sh_Bans, W->list_bans, [this] { W->RefreshBans(); }},
      {W->sh_Hotlist, W->list_hotlist, [this] { W->RefreshHotlist(); }},
      {W->sh_List, W->list_lists, [this] { W->ShowListPage(0); }},
  };
  for (int Width : {1280, 900}) {
    W->resize(Width, 1000);
    for (const TCase &C : Cases) {
      W->ShowPage(C.Page);
      C.Refresh();
      QApplication::processEvents();
      const int View = C.List->viewport()->width();
      EXPECT_GT(View, Width / 2);
      EXPECT_EQ(ShownWidth(C.List), View) << Width << " " << B(C.List->headerItem()->text(0));
      if (C.List == W->list_users && Width < 1280)
        continue; // its cells need more than that
      for (int Col = 0; Col < C.List->columnCount(); Col++) {
        if (C.List->columnWidth(Col) > 2) {
          EXPECT_GE(C.List->columnWidth(Col), C.List->WantedWidth(Col))
              << Width << " " << B(C.List->headerItem()->text(Col));
        }
      }
    }
  }
  EXPECT_EQ(W->list_lists->columnWidth(1), 150);
  W->ShowListPage(2);
  EXPECT_EQ(W->list_lists->columnWidth(1), 0);
  EXPECT_EQ(W->list_lists->columnWidth(0), W->list_lists->viewport()->width());
}

// The users list's hidden columns (2 pixels wide or less), by index.
std::vector<int> HiddenColumns(const TListView *List) {
  std::vector<int> Hidden;
  for (int C = 0; C < List->columnCount(); C++)
    if (List->columnWidth(C) <= 2)
      Hidden.push_back(C);
  return Hidden;
}

// The columns whose item the column choice shows unchecked when it opens (item I is column I + 1).
std::vector<int> UncheckedColumns(QMenu *Choice) {
  emit Choice->aboutToShow();
  std::vector<int> Unchecked;
  const QList<QAction *> Items = Choice->actions();
  for (int I = 0; I < Items.size(); I++)
    if (!Items[I]->isChecked())
      Unchecked.push_back(I + 1);
  return Unchecked;
}

// A fresh window shows the users list without its port, time and two transfer columns, and the
// column choice unchecks just those. The operator's choice is saved and comes back at the next start;
// a key the file lacks keeps its default.
TEST_F(WindowTest, UsersColumnsStartAsChosenAndHiddenByDefault) {
  const std::vector<int> ByDefault = {6, 7, 8, 9};
  Create();
  W->show();
  W->ShowPage(W->sh_Users);
  W->ConsoleListUsers();
  QApplication::processEvents();
  EXPECT_EQ(HiddenColumns(W->list_users), ByDefault);
  EXPECT_EQ(UncheckedColumns(W->mnu_users_columns), ByDefault);

  // Show the port, hide the level and the server.
  const QList<QAction *> Items = W->mnu_users_columns->actions();
  for (int Column : {6, 1, 10})
    Items[Column - 1]->trigger();
  const std::vector<int> Chosen = {1, 7, 8, 9, 10};
  EXPECT_EQ(HiddenColumns(W->list_users), Chosen);
  {
    std::lock_guard<std::mutex> Guard(StateLock);
    ASSERT_TRUE(Saveconfig());
  }
  const TIniFile Saved(Dir.File("config.tzl"));
  const std::pair<const char *, bool> Keys[] = {{"UsersListHideLevel", true},
                                                {"UsersListHidePort", false},
                                                {"UsersListHideTime", true},
                                                {"UsersListHideServer", true},
                                                {"UsersListHideIP", false}};
  for (const auto &[Key, Hidden] : Keys)
    EXPECT_EQ(Saved.ReadBool("Interface", Key, !Hidden), Hidden) << Key;

  TearDown();
  SetUp();
  Create();
  EXPECT_EQ(HiddenColumns(W->list_users), Chosen);
  EXPECT_EQ(UncheckedColumns(W->mnu_users_columns), Chosen);

  TearDown();
  SetUp();
  Dir.Write("config.tzl", "[Server]\r\nVersion=3.0.0\r\nLanguage=english\r\n[Interface]\r\n"
                          "UsersListHidePort=0\r\nUsersListHideIP=1\r\n");
  Create();
  W->show();
  QApplication::processEvents();
  EXPECT_EQ(HiddenColumns(W->list_users), (std::vector<int>{5, 7, 8, 9}));
  EXPECT_EQ(UncheckedColumns(W->mnu_users_columns), (std::vector<int>{5, 7, 8, 9}));
}

// Every shown header of List reads whole: its text fits the section within the style's margins, in
// the font the header is drawn in, without being shortened.
void ExpectHeadersWhole(const TListView *List, const char *Name) {
  const QHeaderView *Header = List->header();
  const int Margins = 2 * Header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, Header);
  for (int C = 0; C < List->columnCount(); C++) {
    if (List->columnWidth(C) <= 2)
      continue;
    const QString Text = List->headerItem()->text(C);
    EXPECT_EQ(Header->fontMetrics().elidedText(Text, Qt::ElideRight, List->columnWidth(C) - Margins), Text)
        << Name << ": " << B(Text) << " in " << List->columnWidth(C);
  }
}

// When the cells do not fit, the widest column is cut and the others keep their cells' widths. A
// header that does not fit beside the cells still reads whole while a cell gives way; only when the
// headers alone do not fit does a header wider than its cells give way, not a cell. A view too narrow
// for a few characters a column scrolls.
TEST_F(ListsTest, ALongCellIsCutBeforeTheShortOnes) {
  TListView Channels(TListKind::Channels, {"C", "N", "Topic", "Operators of the channel"});
  Channels.AddRow({"#music", "1234567", std::string(400, 'x'), "someone"});
  Channels.resize(500, 200);
  Channels.show();
  QApplication::processEvents();
  EXPECT_EQ(ShownWidth(&Channels), Channels.viewport()->width());
  for (int C : {0, 1})
    EXPECT_GE(Channels.columnWidth(C), Channels.WantedWidth(C)) << C;
  EXPECT_LT(Channels.columnWidth(2), Channels.WantedWidth(2));

  Channels.resize(4000, 200);
  QApplication::processEvents();
  EXPECT_EQ(ShownWidth(&Channels), Channels.viewport()->width());
  EXPECT_GE(Channels.columnWidth(2), Channels.WantedWidth(2));

  // Cells that fit with a header that does not fit beside them: the header reads whole, a cell is cut.
  Channels.topLevelItem(0)->setText(2, "a short topic");
  Channels.topLevelItem(0)->setText(3, "me");
  const int Frame = Channels.width() - Channels.viewport()->width();
  const int Cells = Channels.WantedWidth(0) + Channels.WantedWidth(1) + Channels.WantedWidth(2);
  Channels.resize(Cells + Channels.WantedWidth(3) / 2 + Frame, 200);
  QApplication::processEvents();
  EXPECT_EQ(ShownWidth(&Channels), Channels.viewport()->width());
  ExpectHeadersWhole(&Channels, "a header beside the cells");
  EXPECT_LT(Channels.columnWidth(2), Channels.WantedWidth(2));

  // Headers that alone do not fit, with cells that do: the long header is cut, every cell is whole.
  for (int C = 0; C < 3; C++)
    Channels.topLevelItem(0)->setText(C, QStringLiteral("#1t").mid(C, 1));
  const QAbstractItemView *View = &Channels; // where the cells' width hint is public
  const QFontMetrics Metrics = Channels.header()->fontMetrics();
  int CellsOnly = 0, Headers = 0;
  for (int C = 0; C < Channels.columnCount(); C++) {
    CellsOnly += View->sizeHintForColumn(C);
    Headers += Metrics.horizontalAdvance(Channels.headerItem()->text(C));
  }
  ASSERT_GT(Headers, CellsOnly) << "the headers alone do not fit where the cells do";
  const int Header = Metrics.horizontalAdvance(Channels.headerItem()->text(3));
  Channels.resize(CellsOnly + Frame, 200);
  QApplication::processEvents();
  EXPECT_EQ(ShownWidth(&Channels), Channels.viewport()->width());
  for (int C = 0; C < Channels.columnCount(); C++)
    EXPECT_GE(Channels.columnWidth(C), View->sizeHintForColumn(C)) << C;
  EXPECT_LT(Channels.columnWidth(3), Header);

  Channels.resize(60, 200);
  QApplication::processEvents();
  EXPECT_GT(ShownWidth(&Channels), Channels.viewport()->width());
  for (int C = 0; C < Channels.columnCount(); C++)
    EXPECT_GT(Channels.columnWidth(C), 2) << C;
}

// At 12 points, with texts too long for the view in some columns, the servers page and a browse
// window cut those cells and keep every header whole, the short columns' (relink, redirects, bitrate,
// frequency) too.
TEST_F(WindowTest, HeadersReadWholeWhileLongCellsAreCut) {
  Create([] {
    Interface_FontSizeMain = 12;
    Interface_FontSizeBrowse = 12;
    TServer *Hub = AddLinkedServer("hub.far-away-network.example.org");
    Hub->Comments = "the hub of the far-away network, linked since the first day; ask its operators before "
                    "changing anything here, they keep the list of its leaves and their passwords up to date";
    Hub->Version = "a server program of a version with a very long name indeed, built on a Tuesday";
  });
  W->ApplyFonts();
  // A close that an earlier window's shutdown left queued would hide this one: let it pass first.
  QApplication::processEvents();
  W->show();
  W->resize(1280, 1000);
  W->ShowPage(W->sh_Servers);
  W->RefreshServers();
  QApplication::processEvents();
  ASSERT_EQ(W->list_servers->font().pointSize(), 12);
  ExpectHeadersWhole(W->list_servers, "servers");
  EXPECT_LT(W->list_servers->columnWidth(7), W->list_servers->WantedWidth(7)) << "the comments are cut";

  ConsoleReply(212,
               "bob \"C:\\music\\a rather long folder name\\Some Artist - A Song With A Long Title "
               "(the long version, recorded live at the end of the tour).mp3\" abc 4000000 128 44100 245");
  ConsoleReply(212, "bob \"C:\\music\\short.mp3\" abc 1000 320 48000 3725");
  ConsoleReply(213, "bob");
  TBrenvoltBrowseWindow *Browse = W->FindBrowseWindow("bob");
  ASSERT_NE(Browse, nullptr);
  QApplication::processEvents();
  ASSERT_EQ(Browse->Files->font().pointSize(), 12);
  ExpectHeadersWhole(Browse->Files, "browse");
  EXPECT_LT(Browse->Files->columnWidth(0), Browse->Files->WantedWidth(0)) << "the file name is cut";
}

// A configuration that shows every column of the users list at a font size.
std::string EveryUsersColumnConfig(int Size) {
  std::string Config = "[Server]\r\nVersion=3.0.0\r\nLanguage=english\r\n[Interface]\r\nFontSizeMain=" +
                       std::to_string(Size) + "\r\n";
  for (const char *Key : {"Level", "Shared", "Soft", "Speed", "IP", "Port", "Time", "Transfers", "Total", "Server"})
    Config += std::string("UsersListHide") + Key + "=0\r\n";
  return Config;
}

// Online users of these nicks, each from its own address, sharing files with a long client name.
void AddUsersWithLongClients(const std::vector<std::string> &Nicks) {
  uint32_t I = 0;
  for (const std::string &Nick : Nicks) {
    TOnlineUser *U = AddTestUser(nullptr, Nick, 1, 0x0A00007F + (++I << 24));
    U->Client = "Napster v2.0 BETA 9.6";
    U->SharedFiles = 100 * I;
  }
}

// The window shown on its users page, the list filled.
void ShowUsersPage(TBrenvoltWindow *W) {
  // A close that an earlier window's shutdown left queued would hide this one: let it pass first.
  QApplication::processEvents();
  W->show();
  W->ShowPage(W->sh_Users);
  W->ConsoleListUsers();
  QApplication::processEvents();
}

// At 14 points on a 1280-pixel screen, with every column of the users list shown, every header reads
// whole: the long client names are cut, not the short columns' headers.
TEST_F(WindowTest, EveryUsersHeaderReadsWholeAtFourteenPoints) {
  ScreenAreaHook = [] { return QRect(0, 0, 1280, 1024); };
  Dir.Write("config.tzl", EveryUsersColumnConfig(14));
  std::vector<std::string> Nicks;
  for (int I = 1; I <= 30; I++)
    Nicks.push_back("user" + std::to_string(1000 + I));
  Create([&Nicks] { AddUsersWithLongClients(Nicks); });
  ShowUsersPage(W.get());
  ASSERT_EQ(W->list_users->font().pointSize(), 14);
  ASSERT_TRUE(HiddenColumns(W->list_users).empty());
  ExpectHeadersWhole(W->list_users, "users");
  EXPECT_LT(W->list_users->columnWidth(3), W->list_users->WantedWidth(3)) << "the client names are cut";
}

// What a cell shows: its text cut to the column's width within the style's margins, as the view draws it.
QString ShownText(const TListView *List, const QTreeWidgetItem *Row, int Column) {
  const int Margin = List->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, List) + 1;
  return List->fontMetrics().elidedText(Row->text(Column), Qt::ElideRight, List->columnWidth(Column) - 2 * Margin);
}

// Every key cell of List reads whole up to 16 characters: a longer one shows its first 16.
void ExpectKeysRead(const TListView *List, const std::string &Name) {
  for (int I = 0; I < List->topLevelItemCount(); I++) {
    const QTreeWidgetItem *Row = List->topLevelItem(I);
    const QString Key = Row->text(0), Shown = ShownText(List, Row, 0);
    if (Key.size() <= 16)
      EXPECT_EQ(B(Shown), B(Key)) << Name << " in " << List->columnWidth(0);
    else
      EXPECT_TRUE(Shown.startsWith(Key.left(16))) << Name << ": " << B(Shown) << " in " << List->columnWidth(0);
  }
}

// With every column of the users list, at the font sizes and screens where the nicks were cut to
// their first letter, each nick reads whole up to 16 characters, wide letters too, and a longer one
// shows its first 16: the other cells and the headers give way first, and the list scrolls sideways
// where even that does not fit.
TEST_F(WindowTest, NicksReadWholeWithEveryUsersColumn) {
  const std::vector<std::string> Nicks = {"WolfgangAmadeusM", "mmmmmmmmmmmmmmmm", "user1001", "ij",
                                          "a_nick_of_more_than_sixteen"};
  struct TCase {
    int Size;
    QRect Screen;
  };
  const TCase Cases[] = {{12, QRect(0, 0, 1024, 768)}, {14, QRect(0, 0, 1280, 1024)}, {14, QRect(0, 0, 800, 600)}};
  for (const TCase &C : Cases) {
    const std::string Name = std::to_string(C.Size) + " pt on " + std::to_string(C.Screen.width());
    if (&C != Cases) {
      TearDown();
      SetUp();
    }
    ScreenAreaHook = [&C] { return C.Screen; };
    Dir.Write("config.tzl", EveryUsersColumnConfig(C.Size));
    Create([&Nicks] { AddUsersWithLongClients(Nicks); });
    ShowUsersPage(W.get());
    ASSERT_EQ(W->list_users->font().pointSize(), C.Size) << Name;
    ASSERT_TRUE(HiddenColumns(W->list_users).empty()) << Name;
    ASSERT_EQ(W->list_users->topLevelItemCount(), static_cast<int>(Nicks.size() + 1)) << Name;
    ExpectKeysRead(W->list_users, Name);
  }
}

// Every list keeps its key column (the nick, or the name where it has none) readable the same way: a
// view too narrow for its other cells and headers cuts those first, and one too narrow for even a
// few characters a column scrolls rather than cut the key. A long hotlist counts its last row too.
TEST_F(ListsTest, EveryListCutsItsKeyColumnLast) {
  const std::string Long(300, 'x');
  std::vector<std::string> Hotlist(1200, "ab");
  Hotlist.push_back("WWWWWWWWWWWWWWWW");
  struct TCase {
    TListKind Kind;
    QStringList Headers;
    std::vector<std::string> Key;
  };
  const std::vector<TCase> Cases = {
      {TListKind::Registered, {"User", "Level", "Transfers", "Last IP"}, {"RegisteredNick16", "op"}},
      {TListKind::Channels, {"Channel", "Users", "Topic", "Operators"}, {"#a_long_channel_name", "#mp3"}},
      {TListKind::Servers, {"host", "port", "status", "comments"}, {"hub.example.org", "leaf.example.org"}},
      {TListKind::Bans, {"nick", "ip", "admin", "reason"}, {"*spammer*", "MMMMMMMMMMMMMMMM"}},
      {TListKind::Browse, {"File", "Bytes", "Time", "Bitrate"}, {"C:\\music\\a song with a long name.mp3"}},
      {TListKind::Hotlist, {"User", "Server", "Speed"}, Hotlist},
  };
  for (const TCase &C : Cases) {
    const std::string Name = B(C.Headers[0]);
    TListView List(C.Kind, C.Headers);
    for (const std::string &Key : C.Key) {
      std::vector<std::string> Row = {Key, "123456789", Long, Long};
      Row.resize(static_cast<size_t>(C.Headers.size()));
      List.AddRow(Row);
    }
    List.show();
    for (int Width : {300, 80}) {
      List.resize(Width, 200);
      QApplication::processEvents();
      ExpectKeysRead(&List, Name + " in a view of " + std::to_string(Width));
      EXPECT_LT(List.columnWidth(2), List.WantedWidth(2)) << Name;
    }
    EXPECT_GT(ShownWidth(&List), List.viewport()->width()) << Name << " scrolls";
  }
}

// When the key column leaves too little room for every header, a long cell is cut to its header
// before any header is, and the headers then lose their last characters, widest first: none is cut
// to a letter while a client name reads whole.
TEST_F(ListsTest, BesideTheKeyLongCellsGiveWayBeforeHeaders) {
  TListView Users(TListKind::Users, {"Nick", "Client", "Total transfers", "Comments"});
  Users.AddRow({"mmmmmmmmmmmmmmmm", "Napster v2.0 BETA 9.6", "0 / 0", ""});
  Users.show();
  const QHeaderView *Header = Users.header();
  const int Margins = 2 * Header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, Header);
  const QAbstractItemView *View = &Users; // where the cells' width hint is public
  int Headers = 0, Cells = 0;
  for (int C = 1; C < Users.columnCount(); C++) {
    Headers += Header->fontMetrics().horizontalAdvance(Users.headerItem()->text(C)) + Margins;
    Cells += View->sizeHintForColumn(C);
  }
  const int Space = Users.WantedWidth(0) + Headers - 10;
  ASSERT_LE(Users.WantedWidth(0) + Cells, Space) << "the cells would fit whole";
  Users.resize(Space + Users.width() - Users.viewport()->width(), 200);
  QApplication::processEvents();
  ExpectKeysRead(&Users, "users");
  EXPECT_LT(Users.columnWidth(1), View->sizeHintForColumn(1)) << "the client name is cut";
  for (int C = 1; C < Users.columnCount(); C++) {
    const QString Text = Users.headerItem()->text(C);
    const QString Shown = Header->fontMetrics().elidedText(Text, Qt::ElideRight, Users.columnWidth(C) - Margins);
    EXPECT_TRUE(Shown.startsWith(Text.left(C == 1 ? Text.size() : 5))) << B(Shown);
  }
}

// The reload button shows only for the lists it reads again from their files: friends and blocked
// files.
TEST_F(ListsTest, ReloadShowsOnlyForListsReadFromFiles) {
  for (const auto &[Kind, Shown] :
       std::vector<std::pair<uint8_t, bool>>{{1, false}, {0, true}, {3, false}, {2, true}}) {
    W->ShowListPage(Kind);
    EXPECT_EQ(!W->btn_list_reload->isHidden(), Shown) << int(Kind);
  }
}

TEST_F(ListsTest, ConsoleLogFileEscapesMarkupAndLinesKeepTheirColours) {
  Log_LogConsoleData = true;
  W->LogConsole(0x0000FF, "<b>&\"nick\"", false);
  const std::string Html = Dir.Read("console.log.html");
  EXPECT_EQ(Html.find("<b>&"), std::string::npos) << Html;
  EXPECT_NE(Html.find("<font color=#FF0000>&lt;b&gt;&amp;&quot;nick&quot;</font><br>\r\n"), std::string::npos)
      << Html;
  EXPECT_EQ(Html.rfind("<html>\r\n<head><title>Brenvolt console log</title></head>\r\n<body bgcolor=", 0), 0u);

  for (int I = 0; I < 160; I++)
    W->LogConsole(I, "line " + std::to_string(I), false);
  // Past 150 lines the view drops to 100, and every line still has its own colour.
  EXPECT_LE(W->log_console->count(), 151);
  for (int I = 0; I < W->log_console->count(); I++) {
    const std::string Line = W->log_console->Line(I);
    EXPECT_EQ("line " + std::to_string(W->log_console->LineColour(I)), Line);
  }
  for (int I = 0; I < 400; I++)
    W->LogMain(0, "x", false);
  EXPECT_EQ(W->log_main->count(), 301);
}

TEST_F(WindowTest, EveryPageRedrawsWhileClientsComeAndGo) {
  Create();
  StartThread();
  std::vector<NapClient> Clients;
  for (int Round = 0; Round < 6; Round++) {
    NapClient C;
    ASSERT_TRUE(C.Connect(Port, "127.0.1." + std::to_string(Round + 1)));
    ASSERT_TRUE(C.Send(2, "client" + std::to_string(Round) + " pw 6699 \"TestClient 1.0\" 3"));
    ASSERT_TRUE(C.Expect(214, 5000)) << Round << ShowFrames(C.Skipped());
    C.Send(100, "\"C:\\music\\song" + std::to_string(Round) + ".mp3\" 00000000000000000000000000000000 4000000 128 44100 300");
    Clients.push_back(std::move(C));
    if (Round % 2 == 1)
      Clients.erase(Clients.begin());
    for (int32_t Event : {20002, 20004, 20006, 20007, 20008, 20009})
      TBrenvoltWindow::Redraw(Event);
    TBrenvoltWindow::Redraw(20015, "0");
    W->ProcessGUIEvents();
  }
  EXPECT_TRUE(DrainUntil([&] {
    W->ConsoleListUsers();
    return W->list_users->topLevelItemCount() == 1 + 3;
  }));
}

} // namespace
