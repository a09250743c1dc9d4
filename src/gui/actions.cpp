// What the operator can do on the pages: every action queues protocol messages of the console user
// for the selected rows and asks for the page's redraw.

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <algorithm>
#include <fstream>
#include <mutex>

#include "base/convert.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "base/slist.h"
#include "base/vars.h"
#include "config/settings.h"
#include "gui/mainwindow.h"
#include "gui/qtext.h"
#include "loop/thread.h"
#include "loop/windowitems.h"
#include "state/friends.h"

namespace {

// Wires the buttons and popup menus of the main window's pages to the commands behind them.
// ConnectActions sets up the handlers, which hold pointers to the window and its lists and read
// the edit fields, ban times and ListPageKind at the moment of the click. Row commands mostly go
// through ForSelected, and popup items that have a matching button press it, so one handler serves
// both. Each popup must be filled before EnableBySelection marks its items, and ChangeInterface in
// captions.cpp names many items by position, so the order in which they are added matters.
constexpr int32_t BanSeconds[16] = {60,     300,     600,     1800,    3600,    10800,   43200,    86400,
                                    259200, 604800,  1209600, 2678400, 5184000, 7776000, 31536000, 0};
// Equals entry 11 of the table, 31 days in seconds.
constexpr int32_t DefaultBanSeconds = 2678400;

using TRowAction = std::function<void(const QTreeWidgetItem *)>;

// Runs Action for every selected row of List, top to bottom, then asks for Event's redraw (0: none).
// Nothing while the server is stopped or nothing is selected.
void ForSelected(TListView *List, int32_t Event, const TRowAction &Action) {
  // Row commands do nothing while the server is stopped; copying and opening chat windows do not
  // pass through here and have no such check.
  if (!Running)
    return;
  const auto Rows = List->SelectedRows();
  if (Rows.empty())
    return;
  for (const QTreeWidgetItem *Row : Rows)
    Action(Row);
  // The redraw is asked for once, after the last row's messages are queued, not once per row.
  // EvRefreshLists takes "0" as its argument, the same value the lists page's own buttons pass;
  // other events get an empty one.
  if (Event)
    TBrenvoltWindow::Redraw(Event, Event == EvRefreshLists ? "0" : "");
}

std::string Cell(const QTreeWidgetItem *Row, int Column) { return TListView::Cell(Row, Column); }

// Context ties the connection to an object's life: Qt drops the handler when Context is destroyed,
// so it can't run with a dangling window pointer.
void Connect(QPushButton *Button, QObject *Context, const std::function<void()> &Fn) {
  QObject::connect(Button, &QPushButton::clicked, Context, Fn);
}

// Puts one column of the selected rows on the clipboard, each value followed by a line break, the
// last one included. An empty selection would replace the clipboard with empty text, which is why
// the menu items that call this are marked needsRows.
void CopyColumn(TListView *List, int Column) {
  std::string Text;
  for (const QTreeWidgetItem *Row : List->SelectedRows())
    Text += Cell(Row, Column) + "\n";
  QApplication::clipboard()->setText(Q(Text));
}

// The first two items are marked as not needing rows, so "Select all" stays usable when nothing is
// selected. These items have no object name: ChangeInterface captions them by position, so the
// order select all, select none, copy must hold.
void AddSelectItems(QMenu *Menu, TListView *List, int CopyColumnIndex) {
  Menu->addAction("Select all", List, [List] { List->selectAll(); })->setProperty("needsRows", false);
  Menu->addAction("Select none", List, [List] { List->clearSelection(); })->setProperty("needsRows", false);
  Menu->addAction("Copy", List, [List, CopyColumnIndex] { CopyColumn(List, CopyColumnIndex); })
      ->setProperty("needsRows", true);
}

// A popup item captioned by its text key (the key is its object name) that presses Button; with
// NeedsRows it is enabled only while the list has a selection (see EnableBySelection).
QAction *AddButtonItem(QMenu *Menu, const char *Key, QAbstractButton *Button, bool NeedsRows = true) {
  // QAbstractButton::click does nothing on a disabled button, so the item follows the button's
  // state as well as its handler.
  QAction *A = Menu->addAction(Key, Button, [Button] { Button->click(); });
  // SetNamedActions in captions.cpp looks the caption up by this name; until it runs, the raw key
  // is what the menu shows.
  A->setObjectName(Key);
  A->setProperty("needsRows", NeedsRows);
  return A;
}

// The named counterpart of the plain "Copy" item, for menus that offer several columns: the object
// name lets each item get its own caption wherever it stands in the menu.
QAction *AddCopyItem(QMenu *Menu, const char *Key, TListView *List, int Column) {
  QAction *A = Menu->addAction(Key, List, [List, Column] { CopyColumn(List, Column); });
  A->setObjectName(Key);
  A->setProperty("needsRows", true);
  return A;
}

// On opening, the items that act on rows are enabled only when some row is selected. Items not
// marked otherwise (and submenus) act on rows.
void EnableBySelection(QMenu *Menu, QAbstractItemView *List) {
  // Runs once, at the time of the call, so the menu must be complete by then: a plain item added
  // later carries no mark and would stay enabled without a selection. Marks already set are kept,
  // and separators are marked false.
  for (QAction *A : Menu->actions())
    if (!A->property("needsRows").isValid())
      A->setProperty("needsRows", !A->isSeparator());
  // The selection is looked at each time the menu opens, so nothing has to be updated when it
  // changes in between.
  QObject::connect(Menu, &QMenu::aboutToShow, Menu, [Menu, List] {
    const bool Any = List->selectionModel()->hasSelection();
    for (QAction *A : Menu->actions())
      if (A->property("needsRows").toBool() || A->menu())
        A->setEnabled(Any);
  });
}

} // namespace

// Turns the position in a ban-time box into seconds: index 0 gives 60, index 4 gives 3600, index
// 15 gives 0. The box's entries must therefore stand in the same order as BanSeconds. A box with
// nothing chosen has index -1 and yields DefaultBanSeconds.
int32_t TBrenvoltWindow::BanTimeSeconds(const QComboBox *Box) {
  const int Index = Box->currentIndex();
  return Index >= 0 && Index < 16 ? BanSeconds[Index] : DefaultBanSeconds;
}

namespace {

// Runs parallel to the Labelled array in ShowPage: a page's label is found by its index, so both
// must change together.
constexpr const char *PageLabels[] = {"Log",      "Users", "Registered", "Servers",
                                      "Channels", "Bans",  "Lists",      "Hotlist"};

} // namespace

// Switches to Page and shows its name beside the tool bar. The name comes from the page's place in
// Labelled: sh_Servers is at index 3, so the label reads "Servers". A page that is not in the
// array gets an empty label. SplitPanes comes last because it measures the page that is now
// current.
void TBrenvoltWindow::ShowPage(QWidget *Page) {
  pages->setCurrentWidget(Page);
  const QWidget *Labelled[] = {sh_Log,      sh_Users, sh_Registered, sh_Servers,
                               sh_Channels, sh_Bans,  sh_List,       sh_Hotlist};
  const auto *Found = std::find(std::begin(Labelled), std::end(Labelled), Page);
  lbl_toolbar->setText(Found == std::end(Labelled) ? QString() : PageLabels[Found - std::begin(Labelled)]);
  // Each page's rows take their own room: the console pane is measured against this page's list.
  SplitPanes();
}

// Measures with the label's present font, so the result is out of date after a font change;
// ApplyFonts calls this again and sets it as the label's minimum width.
int TBrenvoltWindow::PageLabelWidth() const {
  int Widest = 0;
  for (const char *Label : PageLabels)
    Widest = std::max(Widest, lbl_toolbar->fontMetrics().horizontalAdvance(Label));
  return Widest;
}

// One page serves several lists: 0 friends, 1 ignored, 2 blocked files, anything else the second
// friends list. The kind must be stored before the captions are set, since CaptionListPage reads
// it to choose its texts.
void TBrenvoltWindow::ShowListPage(uint8_t Kind) {
  ListPageKind = Kind;
  CaptionListPage();
  FillListPage(true);
}

// Connects the pages one after another and fills their popups. The local lambdas are captured by
// copy, so the handlers keep working after this function returns. Calling it twice on one window
// would connect each button twice and double the menu items.
void ConnectActions(TBrenvoltWindow *W) {
  using Win = TBrenvoltWindow;
  // Users page.
  auto Reason = [W] { return B(W->edit_users_reason->text()); };
  auto Kick = [Reason](const QTreeWidgetItem *R) { Win::Queue(MsgKill, Cell(R, 0) + " " + Reason()); };
  auto Ban = [W, Reason](const QTreeWidgetItem *R) {
    Win::Queue(MsgBanEx,
               Cell(R, 0) + " " + std::to_string(Win::BanTimeSeconds(W->edit_users_time)) + " " + Reason());
  };
  // Bans by the IP column, 5, and puts the nick in front of the reason so that the ban still tells
  // whom it was meant for. For user bob with one hour chosen and the reason spam, the message is
  // the IP, then "3600 bob: spam".
  auto BanIp = [W, Reason](const QTreeWidgetItem *R) {
    Win::Queue(MsgBanEx, Cell(R, 5) + " " + std::to_string(Win::BanTimeSeconds(W->edit_users_time)) + " " +
                             Cell(R, 0) + ": " + Reason());
  };
  TListView *U = W->list_users;
  Connect(W->btn_users_kick, W, [=] { ForSelected(U, EvRefreshUsers, Kick); });
  Connect(W->btn_users_nuke, W, [=] {
    ForSelected(U, EvRefreshUsers,
                [=](const QTreeWidgetItem *R) { Win::Queue(MsgNuke, Cell(R, 0) + " " + Reason()); });
  });
  Connect(W->btn_users_muzzle, W, [=] {
    ForSelected(U, EvRefreshUsers,
                [=](const QTreeWidgetItem *R) { Win::Queue(MsgToggleMuzzle, Cell(R, 0) + " " + Reason()); });
  });
  Connect(W->btn_users_ban, W, [=] { ForSelected(U, 0, Ban); });
  Connect(W->btn_users_banip, W, [=] { ForSelected(U, 0, BanIp); });
  Connect(W->btn_users_kickban, W, [=] {
    // For each row the ban is queued ahead of the kill; keep that order when changing either step.
    ForSelected(U, EvRefreshUsers, [=](const QTreeWidgetItem *R) {
      Ban(R);
      Kick(R);
    });
  });
  Connect(W->btn_users_kickbanip, W, [=] {
    ForSelected(U, EvRefreshUsers, [=](const QTreeWidgetItem *R) {
      BanIp(R);
      Kick(R);
    });
  });
  Connect(W->btn_users_browse, W,
          [=] { ForSelected(U, 0, [](const QTreeWidgetItem *R) { Win::Queue(MsgBrowse, Cell(R, 0)); }); });
  Connect(W->btn_users_register, W, [=] {
    ForSelected(U, 0, [](const QTreeWidgetItem *R) { Win::Queue(MsgRegisterNick, Cell(R, 0)); });
  });
  // ChangeInterface captions the items from here to the copy item by position, "Level" first and
  // "Remove friend" sixth. An item inserted among them shifts every later caption unless the key
  // lists there change too.
  QMenu *PU = W->popup_users;
  QMenu *Levels = PU->addMenu("Level");
  for (int L = 0; L <= 4; L++)
    Levels->addAction(Q(LevelName(static_cast<uint8_t>(L))), W, [=] {
      ForSelected(U, EvRefreshUsers, [L](const QTreeWidgetItem *R) {
        // The number sent is the loop index, not the caption, so renaming a level does not change
        // what the item does.
        Win::Queue(MsgSetUserLevel, Cell(R, 0) + " " + std::to_string(L));
      });
    });
  QMenu *Speeds = PU->addMenu("Speed");
  for (int S = 0; S <= 10; S++)
    Speeds->addAction(Q(SpeedToStr(static_cast<uint8_t>(S))), W, [=] {
      ForSelected(U, EvRefreshUsers, [S](const QTreeWidgetItem *R) {
        Win::Queue(MsgAlterSpeed, Cell(R, 0) + " " + std::to_string(S));
      });
    });
  PU->addAction("Hotlist", W, [=] {
    ForSelected(U, EvRefreshLists, [](const QTreeWidgetItem *R) { Win::Queue(MsgHotlistAdd, Cell(R, 0)); });
  });
  PU->addAction("Ignore", W, [=] {
    ForSelected(U, EvRefreshLists, [](const QTreeWidgetItem *R) { Win::Queue(MsgIgnoreAdd, Cell(R, 0)); });
  });
  PU->addAction("Friend", W, [=] {
    ForSelected(U, EvRefreshLists,
                [](const QTreeWidgetItem *R) { Win::Queue(MsgFriends, "add " + Cell(R, 0)); });
  });
  PU->addAction("Remove friend", W, [=] {
    ForSelected(U, 0, [](const QTreeWidgetItem *R) { Win::Queue(MsgFriends, "remove " + Cell(R, 0)); });
  });
  PU->addAction("Whois", W, [=] {
    ForSelected(U, 0, [](const QTreeWidgetItem *R) { Win::Queue(MsgWhois, Cell(R, 0)); });
  });
  // Opens a chat window per selected row and queues nothing itself, so it goes around ForSelected.
  PU->addAction("Message", W, [=] {
    for (const QTreeWidgetItem *R : U->SelectedRows())
      W->OpenChatWindow(Cell(R, 0));
  });
  AddSelectItems(PU, U, 0);
  PU->addSeparator();
  AddButtonItem(PU, "LIST_MENU_REFRESH", W->btn_users_refresh, false);
  AddButtonItem(PU, "LIST_MENU_KILL", W->btn_users_kick);
  AddButtonItem(PU, "LIST_MENU_NUKE", W->btn_users_nuke);
  AddButtonItem(PU, "LIST_MENU_MUZZLE", W->btn_users_muzzle);
  AddButtonItem(PU, "LIST_MENU_BAN", W->btn_users_ban);
  AddButtonItem(PU, "LIST_MENU_BANIP", W->btn_users_banip);
  AddButtonItem(PU, "LIST_MENU_KICKBAN", W->btn_users_kickban);
  AddButtonItem(PU, "LIST_MENU_KICKBANIP", W->btn_users_kickbanip);
  AddButtonItem(PU, "LIST_MENU_REGISTER", W->btn_users_register);
  EnableBySelection(PU, U);
  // The level items follow the configured level names.
  QObject::connect(PU, &QMenu::aboutToShow, Levels, [Levels] {
    const QList<QAction *> Items = Levels->actions();
    for (qsizetype L = 0; L < Items.size() && L <= 4; L++)
      Items[L]->setText(Q(LevelName(static_cast<uint8_t>(L))));
  });

  // Registered page.
  TListView *Reg = W->list_registered;
  // Read anew for every row when the command runs. An empty field leaves the message ending in a
  // space after the nick.
  auto RegReason = [W] { return B(W->edit_reg_reason->text()); };
  Connect(W->btn_reg_nuke, W, [=] {
    ForSelected(Reg, EvRefreshRegistered,
                [=](const QTreeWidgetItem *R) { Win::Queue(MsgNuke, Cell(R, 0) + " " + RegReason()); });
  });
  Connect(W->btn_reg_ban, W, [=] {
    ForSelected(Reg, 0, [=](const QTreeWidgetItem *R) {
      Win::Queue(MsgBanEx, Cell(R, 0) + " " + std::to_string(Win::BanTimeSeconds(W->edit_reg_time)) + " " +
                               RegReason());
    });
  });
  Connect(W->btn_reg_banip, W, [=] {
    // The IP is in column 3 here, not 5 as on the users page; the rest of the message has the same
    // form.
    ForSelected(Reg, 0, [=](const QTreeWidgetItem *R) {
      Win::Queue(MsgBanEx, Cell(R, 3) + " " + std::to_string(Win::BanTimeSeconds(W->edit_reg_time)) + " " +
                               Cell(R, 0) + ": " + RegReason());
    });
  });
  // Kept in a variable because the button and the popup item share it.
  auto Unregister = [=] {
    ForSelected(Reg, EvRefreshRegistered,
                [=](const QTreeWidgetItem *R) { Win::Queue(MsgUnregister, Cell(R, 0) + " " + RegReason()); });
  };
  Connect(W->btn_reg_unregister, W, Unregister);
  Connect(W->btn_reg_add, W, [W] {
    const std::string Nick = B(W->edit_reg_user->text());
    // A nick that fails the check leaves both fields as typed, so the operator can correct it;
    // they are cleared only after the message is queued.
    if (!Running || !IsValidNick(Nick, false))
      return;
    std::string Password = B(W->edit_reg_password->text());
    // The message's fields are parted by spaces, so a password containing one is put in quotes.
    // Nick bob, password "my pass" and the first level give: bob "my pass" nomail 0.
    if (Password.find(' ') != std::string::npos)
      Password = "\"" + Password + "\"";
    Win::Queue(MsgRegisterNick,
               Nick + " " + Password + " nomail " + std::to_string(W->edit_reg_level->currentIndex()));
    W->edit_reg_user->clear();
    W->edit_reg_password->clear();
  });
  QMenu *RegLevels = W->popup_registered->addMenu("Level");
  for (int L = 0; L <= 4; L++)
    RegLevels->addAction(Q(LevelName(static_cast<uint8_t>(L))), W, [=] {
      ForSelected(Reg, EvRefreshRegistered, [L](const QTreeWidgetItem *R) {
        Win::Queue(MsgSetUserLevel, Cell(R, 0) + " " + std::to_string(L));
      });
    });
  W->popup_registered->addAction("Unregister", W, Unregister);
  AddSelectItems(W->popup_registered, Reg, 0);
  AddButtonItem(W->popup_registered, "REG_MENU_REFRESH", W->btn_reg_refresh, false);
  EnableBySelection(W->popup_registered, Reg);

  // Servers page.
  TListView *Srv = W->list_servers;
  // Builds a click handler for one message id. Id and the list pointer are copied into the
  // returned lambda, which outlives this call.
  auto ServerCommand = [=](int32_t Id) {
    return [=] { ForSelected(Srv, EvRefreshServers, [Id](const QTreeWidgetItem *R) { Win::Queue(Id, Cell(R, 0)); }); };
  };
  Connect(W->btn_servers_connect, W, ServerCommand(MsgConnectServer));
  Connect(W->btn_servers_disconnect, W, ServerCommand(MsgServerDisconnect));
  Connect(W->btn_servers_delete, W, ServerCommand(MsgRemoveServer));
  Connect(W->btn_servers_add, W, [W] {
    if (Running)
      Win::Redraw(EvAddServer, LowerCase(B(W->edit_servers_host->text())));
  });
  Connect(W->btn_servers_properties, W,
          [=] { ForSelected(Srv, 0, [](const QTreeWidgetItem *R) { Win::Redraw(EvServerProperties, Cell(R, 0)); }); });
  // "Compression" and "Start-up delay" must stay the first two items: ChangeInterface takes the
  // menu's items 0 and 1 as these submenus and captions their entries by position.
  QMenu *Comp = W->popup_servers->addMenu("Compression");
  for (int Level = 0; Level <= 3; Level++)
    Comp->addAction(QString::number(Level), W, [=] {
      ForSelected(Srv, EvRefreshServers, [Level](const QTreeWidgetItem *R) {
        Win::Queue(GuiServerCompression, Cell(R, 0) + " " + std::to_string(Level));
      });
    });
  QMenu *Delay = W->popup_servers->addMenu("Start-up delay");
  for (int Minutes : {0, 5, 10, 15, 20, 30})
    Delay->addAction(QString::number(Minutes), W, [=] {
      ForSelected(Srv, EvRefreshServers, [Minutes](const QTreeWidgetItem *R) {
        // The menu counts in minutes and the message in milliseconds: 5 becomes 300000 and 30
        // becomes 1800000.
        Win::Queue(GuiServerStartup, Cell(R, 0) + " " + std::to_string(Minutes * 60000));
      });
    });
  AddSelectItems(W->popup_servers, Srv, 0);
  AddButtonItem(W->popup_servers, "SMENU_REFRESH", W->btn_servers_refresh, false);
  EnableBySelection(W->popup_servers, Srv);

  // Channels page.
  TListView *Ch = W->list_channels;
  auto ChReason = [W] { return B(W->edit_ch_reason->text()); };
  Connect(W->btn_ch_join, W, [=] {
    ForSelected(Ch, 0, [](const QTreeWidgetItem *R) { Win::Queue(MsgJoinChannel, Cell(R, 0)); });
  });
  Connect(W->btn_ch_delete, W, [=] {
    ForSelected(Ch, EvRefreshChannels,
                [=](const QTreeWidgetItem *R) { Win::Queue(MsgDropChannel, Cell(R, 0) + " " + ChReason()); });
  });
  Connect(W->btn_ch_properties, W,
          [=] { ForSelected(Ch, 0, [](const QTreeWidgetItem *R) { Win::Redraw(EvChannelProperties, Cell(R, 0)); }); });
  W->popup_channels->addAction("Clear", W, [=] {
    ForSelected(Ch, EvRefreshChannels, [=](const QTreeWidgetItem *R) {
      Win::Queue(MsgClearChannel, Cell(R, 0) + " " + ChReason());
    });
  });
  W->popup_channels->addAction("Clear bans", W, [=] {
    ForSelected(Ch, EvRefreshChannels,
                [](const QTreeWidgetItem *R) { Win::Queue(MsgChannelBanClear, Cell(R, 0)); });
  });
  AddSelectItems(W->popup_channels, Ch, 0);
  AddButtonItem(W->popup_channels, "CMENU_REFRESH", W->btn_ch_refresh, false);
  EnableBySelection(W->popup_channels, Ch);

  // Bans page.
  TListView *Bans = W->list_bans;
  Connect(W->btn_bans_add, W, [W] {
    const std::string Mask = B(W->edit_bans_user->text());
    if (!Running || Mask.empty())
      return;
    // The duration comes from edit_ban_time, which the button that changes existing bans reads
    // too. Afterwards only the mask is cleared; the reason stays for the next ban.
    Win::Queue(MsgBanEx, Mask + " " + std::to_string(Win::BanTimeSeconds(W->edit_ban_time)) + " " +
                             B(W->edit_bans_reason->text()));
    Win::Redraw(EvRefreshBans);
    W->edit_bans_user->clear();
  });
  Connect(W->btn_bans_dur, W, [=] {
    ForSelected(Bans, EvRefreshBans, [=](const QTreeWidgetItem *R) {
      // A ban is named by its first two columns, name and IP, joined by "!". The unban command
      // below builds the same form, so the two must stay alike.
      Win::Queue(MsgChangeBan,
                 Cell(R, 0) + "!" + Cell(R, 1) + " " + std::to_string(Win::BanTimeSeconds(W->edit_ban_time)));
    });
  });
  Connect(W->btn_ban_delete, W, [=] {
    ForSelected(Bans, EvRefreshBans, [=](const QTreeWidgetItem *R) {
      Win::Queue(MsgUnban, Cell(R, 0) + "!" + Cell(R, 1) + " " + B(W->edit_unban_reason->text()));
    });
  });
  QMenu *PB = W->popup_bans;
  AddButtonItem(PB, "BMENU_REFRESH", W->btn_bans_refresh, false);
  AddButtonItem(PB, "BMENU_UNBAN", W->btn_ban_delete);
  PB->addSeparator();
  // The column numbers follow the bans list's headers: 0 name, 1 IP, 2 admin, 6 using, 8 reason.
  // Moving a column means changing them here.
  AddCopyItem(PB, "BMENU_COPYUSER", Bans, 0);
  AddCopyItem(PB, "BMENU_COPYIP", Bans, 1);
  AddCopyItem(PB, "BMENU_COPYADMIN", Bans, 2);
  AddCopyItem(PB, "BMENU_COPYUSING", Bans, 6);
  AddCopyItem(PB, "BMENU_COPYREASON", Bans, 8);
  PB->addSeparator();
  for (QAction *A : {PB->addAction("BMENU_SELALL", Bans, [Bans] { Bans->selectAll(); }),
                     PB->addAction("BMENU_SELNONE", Bans, [Bans] { Bans->clearSelection(); })}) {
    // The text is still the key at this point, so it can serve as the object name by which
    // SetNamedActions finds the caption.
    A->setObjectName(A->text());
    A->setProperty("needsRows", false);
  }
  EnableBySelection(PB, Bans);
  QObject::connect(W->cb_bans_server, &QCheckBox::toggled, W, [W] { W->RefreshBans(); });
  QObject::connect(W->cb_bans_mods, &QCheckBox::toggled, W, [W] { W->RefreshBans(); });

  // Hotlist page.
  TListView *Hot = W->list_hotlist;
  Connect(W->btn_hotlist_add, W, [W] {
    const std::string Nick = B(W->edit_hotlist_user->text());
    if (!Running || !IsValidNick(Nick, false))
      return;
    Win::Queue(MsgHotlistAdd, Nick);
    Win::Redraw(EvRefreshHotlist);
  });
  Connect(W->btn_hotlist_delete, W, [=] {
    ForSelected(Hot, EvRefreshHotlist,
                [](const QTreeWidgetItem *R) { Win::Queue(MsgHotlistRemove, Cell(R, 0)); });
  });
  W->popup_hotlist->addAction("Whois", W, [=] {
    ForSelected(Hot, 0, [](const QTreeWidgetItem *R) { Win::Queue(MsgWhois, Cell(R, 0)); });
  });
  W->popup_hotlist->addAction("Friend", W, [=] {
    ForSelected(Hot, 0, [](const QTreeWidgetItem *R) { Win::Queue(MsgFriends, "add " + Cell(R, 0)); });
  });
  W->popup_hotlist->addAction("Message", W, [=] {
    for (const QTreeWidgetItem *R : Hot->SelectedRows())
      W->OpenChatWindow(Cell(R, 0));
  });
  AddSelectItems(W->popup_hotlist, Hot, 0);
  AddButtonItem(W->popup_hotlist, "HMENU_REFRESH", W->btn_hotlist_refresh, false);
  EnableBySelection(W->popup_hotlist, Hot);

  // Lists page: the shown list decides the message.
  TListView *Lists = W->list_lists;
  Connect(W->btn_list_add, W, [W] {
    const std::string Text = B(W->edit_list_item->text());
    if (!Running || Text.empty())
      return;
    // ListPageKind is read on the click, so the entry goes to the list shown at that moment. The
    // delete button's switch below mirrors these cases; a new kind needs a case in both.
    switch (W->ListPageKind) {
    case 0:
      Win::Queue(MsgFriends, "add " + Text);
      break;
    case 1:
      Win::Queue(MsgIgnoreAdd, Text);
      break;
    case 2:
      Win::Queue(MsgBlockFileAdd, Text);
      break;
    default:
      Win::Queue(MsgFriends2, "add " + Text);
      break;
    }
    Win::Redraw(EvRefreshLists, "0");
    W->edit_list_item->clear();
  });
  Connect(W->btn_list_delete, W, [=] {
    ForSelected(Lists, EvRefreshLists, [W](const QTreeWidgetItem *R) {
      const std::string Entry = Cell(R, 0);
      switch (W->ListPageKind) {
      case 0:
        Win::Queue(MsgFriends, "remove " + Entry);
        break;
      case 1:
        Win::Queue(MsgIgnoreRemove, Entry);
        break;
      case 2:
        Win::Queue(MsgBlockFileRemove, Entry);
        break;
      default:
        Win::Queue(MsgFriends2, "remove " + Entry);
        break;
      }
    });
  });
  Connect(W->btn_list_reload, W, [W] {
    if (!Running)
      return;
    // Only two kinds can be reloaded. Blocked files are read from block.tzl, friends through
    // ReloadFriendsLocked, and for the other kinds the handler returns without a redraw.
    if (W->ListPageKind == 2) {
      std::ifstream In(AppDir + "block.tzl");
      std::string Line;
      // A file that can't be opened makes the first getline fail, so nothing is queued and only
      // the redraw follows.
      while (std::getline(In, Line)) {
        Line = Trim(Line);
        // Tested after trimming, so blank lines and indented "#" lines are skipped as well. A line
        // " Foo.EXE " is queued as "foo.exe". Entries are only added: one that is gone from the
        // file is not removed by this.
        if (!Line.empty() && Line[0] != '#')
          Win::Queue(MsgBlockFileAdd, LowerCase(Line));
      }
    } else if (W->ListPageKind == 0) {
      ReloadFriendsLocked();
    } else {
      return;
    }
    Win::Redraw(EvRefreshLists, "0");
  });
  W->popup_lists->addAction("Move to the other friends list", W, [=] {
    // Only kinds 0 and 3, the two friends lists, have a counterpart to move to; on the ignored and
    // blocked-files lists the item does nothing.
    if (W->ListPageKind != 0 && W->ListPageKind != 3)
      return;
    const bool FromFriends = W->ListPageKind == 0;
    ForSelected(Lists, EvRefreshLists, [FromFriends](const QTreeWidgetItem *R) {
      // From kind 0 the entry is added through MsgFriends2 and removed through MsgFriends; from
      // kind 3 the two swap. The add is queued before the remove.
      Win::Queue(FromFriends ? MsgFriends2 : MsgFriends, "add " + Cell(R, 0));
      Win::Queue(FromFriends ? MsgFriends : MsgFriends2, "remove " + Cell(R, 0));
    });
  });
  W->popup_lists->addAction("Whois", W, [=] {
    ForSelected(Lists, 0, [](const QTreeWidgetItem *R) { Win::Queue(MsgWhois, Cell(R, 0)); });
  });
  AddSelectItems(W->popup_lists, Lists, 0);
  EnableBySelection(W->popup_lists, Lists);

  // Log page: the copy item puts the selected lines of the log on the clipboard, top to bottom, one
  // per line.
  TLogView *Log = W->log_main;
  QAction *Copy = W->popup_log->addAction("MENU_COPY", Log, [Log] {
    std::vector<int> Rows;
    for (const QListWidgetItem *Item : Log->selectedItems())
      Rows.push_back(Log->row(Item));
    // Qt does not promise selectedItems in row order, so rows picked as 7, 3, 5 are sorted to 3,
    // 5, 7 before their lines are joined.
    std::sort(Rows.begin(), Rows.end());
    std::string Text;
    for (int Row : Rows)
      Text += Log->Line(Row) + "\n";
    QApplication::clipboard()->setText(Q(Text));
  });
  Copy->setObjectName("MENU_COPY");
  Copy->setProperty("needsRows", true);
  // The log menu's other items work without a selection. They have to be marked before
  // EnableBySelection, which would otherwise count them as acting on rows.
  for (QAction *A : W->popup_log->actions())
    if (A != Copy)
      A->setProperty("needsRows", false);
  EnableBySelection(W->popup_log, Log);
  // Unlike toggled, clicked is not emitted by setChecked, so setting the box from code does not
  // write the setting. Only the friends list, kind 0, stores it, and the write is made under
  // StateLock.
  QObject::connect(W->cb_list_sound, &QCheckBox::clicked, W, [W](bool On) {
    if (W->ListPageKind != 0)
      return;
    std::lock_guard<std::mutex> Guard(StateLock);
    Server_FriendSound = On;
  });
}
