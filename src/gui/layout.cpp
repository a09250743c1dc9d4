// The main window's controls: tool bar, pages, log panes and status bars, and the wiring of every
// button and menu item to its action.

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenuBar>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>

#include "base/msgids.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "gui/dialogs.h"
#include "gui/mainwindow.h"
#include "gui/qtext.h"
#include "loop/thread.h"
#include "loop/windowitems.h"

namespace {

// The room a page leaves around its rows and list, and between them and between the lines of a row:
// on a short screen every line counts.
constexpr int PageMargin = 2;
constexpr int LineGap = 2;

// The gap between two controls of a row: the style's.
int RowSpacing(const QWidget *Row) {
  const int Spacing = Row->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, Row);
  // A style may answer with a negative value when it has no single spacing for all controls; 6
  // pixels are used then.
  return Spacing >= 0 ? Spacing : 6;
}

} // namespace

// The row becomes the parent, and so the owner, of its controls. With no limit on the width they
// start on one line; the first resize breaks them to the width the row really has.
TControlRow::TControlRow(std::initializer_list<QWidget *> AControls) : Controls(AControls) {
  for (QWidget *Control : Controls)
    Control->setParent(this);
  Wrap(std::numeric_limits<int>::max());
}

// Fills the lines from left to right and starts a new one when the next control no longer fits.
// Controls 100, 80 and 60 wide with a gap of 6 in a Width of 200 need 186 for two and 252 for
// three, so the lines start at controls 0 and 2. A control wider than Width gets a line to itself.
void TControlRow::Wrap(int Width) {
  const int Spacing = RowSpacing(this);
  std::vector<size_t> Lines;
  int Used = 0;
  for (size_t I = 0; I < Controls.size(); I++) {
    const int Wanted = Need(Controls[I]);
    if (Lines.empty() || Used + Spacing + Wanted > Width) {
      Lines.push_back(I);
      Used = Wanted;
    } else {
      Used += Spacing + Wanted;
    }
  }
  // Unchanged breaks leave the layout alone. Otherwise each resize would rebuild it, and the
  // updateGeometry at the end could bring on further resizes.
  if (Lines == Starts)
    return;
  Starts = Lines;
  // A widget takes no second layout, so the old one has to go first. Deleting a layout does not
  // delete the widgets in it: they remain children of the row and are added to the new lines.
  delete layout();
  auto *Column = new QVBoxLayout(this);
  Column->setContentsMargins(0, 0, 0, 0);
  Column->setSpacing(LineGap);
  for (size_t L = 0; L < Starts.size(); L++) {
    auto *Line = new QHBoxLayout();
    Line->setSpacing(Spacing);
    // A line ends where the next one starts, and the last at the end of Controls: starts 0 and 2
    // with three controls give 0 to 1, then 2.
    const size_t End = L + 1 < Starts.size() ? Starts[L + 1] : Controls.size();
    for (size_t I = Starts[L]; I < End; I++)
      Line->addWidget(Controls[I]);
    // Spare width goes here, so a line of buttons stays together at the left instead of being
    // stretched.
    Line->addStretch();
    Column->addLayout(Line);
  }
  // Another count of lines is another height for the layout the row stands in.
  updateGeometry();
}

// The hint is held within the control's own limits, so a button whose width SizeButton has fixed
// counts with that width whatever its hint says.
int TControlRow::Need(const QWidget *Control) {
  return std::clamp(Control->sizeHint().width(), Control->minimumWidth(), Control->maximumWidth());
}

// The row can be narrowed down to its widest control, because the others can move to lines of
// their own. The height is that of the lines as they are broken now; a row without controls has no
// layout and gives 0.
QSize TControlRow::minimumSizeHint() const {
  int Widest = 0;
  for (const QWidget *Control : Controls)
    Widest = std::max(Widest, Need(Control));
  return {Widest, layout() ? layout()->minimumSize().height() : 0};
}

void TControlRow::resizeEvent(QResizeEvent *Event) {
  QWidget::resizeEvent(Event);
  Wrap(width());
}

namespace {

QWidget *Row(std::initializer_list<QWidget *> Widgets) { return new TControlRow(Widgets); }

// The rows stand above the list, which alone has a stretch factor and so takes the height they
// leave. List may be null for a page of rows only. The page becomes the parent of what is added.
QWidget *Page(TListView *List, std::initializer_list<QWidget *> Rows) {
  auto *W = new QWidget();
  auto *L = new QVBoxLayout(W);
  L->setContentsMargins(PageMargin, PageMargin, PageMargin, PageMargin);
  L->setSpacing(LineGap);
  for (QWidget *R : Rows)
    L->addWidget(R);
  if (List)
    L->addWidget(List, 1);
  return W;
}

QCheckBox *Check(const char *Caption, bool Checked) {
  auto *C = new QCheckBox(Caption);
  C->setChecked(Checked);
  return C;
}

// An edit for a short text (a mask, a reason): it asks for room for Chars characters instead of the
// toolkit's 17, so that a row of them keeps to fewer lines; it still grows with the row.
class TShortEdit : public QLineEdit {
public:
  TShortEdit(const QString &Text, int AChars) : QLineEdit(Text), Chars(AChars) {}
  QSize sizeHint() const override {
    QSize Size = QLineEdit::sizeHint();
    const int Char = fontMetrics().horizontalAdvance(QLatin1Char('x'));
    // Swaps the room for 17 characters for that of Chars and keeps the margins: with an x 7 pixels
    // wide and a hint of 130, Chars = 10 gives 130 - 119 + 70 = 81.
    Size.setWidth(Size.width() - 17 * Char + Chars * Char);
    return Size;
  }

private:
  int Chars;
};

// Chars of 0 gives a plain edit with the toolkit's own width.
QLineEdit *Edit(const QString &Hint, const std::string &Text = "", int Chars = 0) {
  auto *E = Chars > 0 ? new TShortEdit(Q(Text), Chars) : new QLineEdit(Q(Text));
  E->setPlaceholderText(Hint);
  return E;
}

// A thin upright line between two groups of controls in one row.
QWidget *Divider() {
  auto *Line = new QFrame();
  Line->setFrameShape(QFrame::VLine);
  Line->setFrameShadow(QFrame::Sunken);
  return Line;
}

// Stays empty until FillBanTimes puts the durations in, so that their texts come from the current
// language.
QComboBox *BanTimes() { return new QComboBox(); }

// BuildWindow gives these two values to the status lines' layouts and StatusTextsWidth adds them
// up again; the width comes out wrong if the two methods stop sharing them.
constexpr int StatusMargin = 4;
constexpr int StatusSpacing = 6;

} // namespace

// Runs in a fixed order: the pages are built first, because the stack, the tool bar and the window
// menu take their pointers, and BuildLogPage also creates the log menu that the menu bar receives.
// The values set here are initial ones; ApplyWindowSettings puts the settings into the same
// controls again.
void TBrenvoltWindow::BuildWindow() {
  resize(BaseWidth, 640);
  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);
  Timer2 = new QTimer(this);
  Timer2->setInterval(3600000);
  Timer3 = new QTimer(this);
  Timer3->setInterval(30000);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  connect(Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });
  connect(Timer3, &QTimer::timeout, this, [this] { Timer3Timer(); });
  // Timer1 stays stopped here; the hourly Timer2 and the half-minute Timer3 start at once.
  Timer2->start();
  Timer3->start();

  mnu_server = menuBar()->addMenu("&Server");
  mnu_server->addAction("Settings...", this, [this] { ShowSettings(); });
  mnu_server->addAction("Languages", this, [] { ShowLanguageChooser(); });
  // Saving by hand runs the same handler as the hourly timer.
  mnu_save = mnu_server->addAction("Save", this, [this] { Timer2Timer(); });
  mnu_server->addAction("Restart", this, [this] { mnu_tray_restartClick(); });
  mnu_server->addAction("Shut down", this, [this] { mnu_tray_exitClick(); });
  mnu_tray = new QMenu(this);
  mnu_tray->addAction("Settings...", this, [this] { mnu_tray_settingsClick(); });
  mnu_tray->addAction("Restart", this, [this] { mnu_tray_restartClick(); });
  mnu_tray->addAction("Shut down", this, [this] { mnu_tray_exitClick(); });

  pages = new QStackedWidget();
  BuildLogPage();
  BuildUsersPage();
  BuildRegisteredPage();
  // An empty page in the stack; no tool bar button or window menu item leads to it.
  sh_Hidden = new QWidget();
  BuildServersPage();
  BuildChannelsPage();
  BuildBansPage();
  BuildListsPage();
  BuildHotlistPage();
  for (QWidget *P : {sh_Log, sh_Users, sh_Registered, sh_Hidden, sh_Servers, sh_Channels, sh_Bans, sh_List,
                     sh_Hotlist})
    pages->addWidget(P);
  // Made by BuildLogPage and added only now, which puts it between the Server and Window menus.
  menuBar()->addMenu(mnu_log);

  // The page buttons of the tool bar and the items of the window menu, in the same order.
  toolbar = addToolBar("Pages");
  toolbar->setMovable(false);
  mnu_window = menuBar()->addMenu("&Window");
  // A page and its refresher, or (Kind 0 to 3) the lists page showing that list.
  struct TPageItem {
    const char *Caption;
    QWidget *Page;
    void (TBrenvoltWindow::*Refresh)();
    // -1 marks an item with a page of its own. From 0 on, the number goes to ShowListPage, and
    // Page and Refresh are not looked at.
    int Kind = -1;
  };
  const TPageItem PageItems[] = {
      {"Log", sh_Log, nullptr},
      {"Users", sh_Users, &TBrenvoltWindow::ConsoleListUsers},
      {"Registered", sh_Registered, &TBrenvoltWindow::RefreshRegistered},
      {"Servers", sh_Servers, &TBrenvoltWindow::RefreshServers},
      {"Channels", sh_Channels, &TBrenvoltWindow::RefreshChannels},
      {"Bans", sh_Bans, &TBrenvoltWindow::RefreshBans},
      {"Hotlist", sh_Hotlist, &TBrenvoltWindow::RefreshHotlist},
      {"Friends", nullptr, nullptr, 0},
      {"Server friends", nullptr, nullptr, 3},
      {"Ignored", nullptr, nullptr, 1},
      {"Blocks", nullptr, nullptr, 2},
  };
  for (const TPageItem &Item : PageItems) {
    // Item is captured by copy: the array is gone by the time the action is triggered, and a
    // reference would dangle.
    auto Show = [this, Item] {
      if (Item.Kind >= 0) {
        ShowListPage(static_cast<uint8_t>(Item.Kind));
        return;
      }
      // The page comes to the front before its refresher runs; the log page has none.
      ShowPage(Item.Page);
      if (Item.Refresh)
        (this->*Item.Refresh)();
    };
    toolbar->addAction(Item.Caption, this, Show);
    mnu_window->addAction(Item.Caption, this, Show);
  }
  lbl_toolbar = new QLabel();
  // Under Qt's automatic format a text that looks like markup would be rendered as such instead of
  // being shown literally.
  lbl_toolbar->setTextFormat(Qt::PlainText);
  toolbar->addWidget(lbl_toolbar);

  // The help items but About have nothing behind them: they stay in the menu and do nothing.
  mnu_help = menuBar()->addMenu("&Help");
  for (const char *Caption : {"FAQ", "Manual", "Forums", "Web page", "Check for updates"})
    mnu_help->addAction(Caption);
  mnu_help->addSeparator();
  mnu_help->addAction("&About...", this, [] { ShowAbout(); });

  log_console = new TLogView();
  // The split gives the console pane its height (SplitPanes), down to a line or none on a short
  // screen: not the scroll view's usual least height.
  log_console->setMinimumHeight(1);
  splitter = new QSplitter(Qt::Vertical);
  splitter->addWidget(pages);
  splitter->addWidget(log_console);
  // When the window grows or shrinks, the pages take three parts of the change in height and the
  // console pane one.
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 1);

  // The status lines. The first: the bandwidth warning, the port errors (taking what room is left),
  // the uptime, the links and the transfer rates. Each further line has two panels, each half the
  // window's width. The panels never widen the window themselves (KeepOnScreen gives their texts room
  // where the screen has it); a text that still does not fit goes on in the panel's next line.
  auto *Status = new QWidget();
  auto *Lines = new QVBoxLayout(Status);
  Lines->setContentsMargins(StatusMargin, 0, StatusMargin, 0);
  Lines->setSpacing(0);
  auto Panel = [Status](QSizePolicy::Policy Policy) {
    auto *Label = new QLabel(Status);
    Label->setTextFormat(Qt::PlainText);
    // Ignored takes the text's own width out of the layout's reckoning, which is what keeps a long
    // text from forcing the window wider.
    Label->setSizePolicy(Policy, QSizePolicy::Preferred);
    // A panel the layout sizes (not its text) wraps what does not fit.
    Label->setWordWrap(Policy == QSizePolicy::Ignored);
    return Label;
  };
  auto *First = new QHBoxLayout();
  First->setSpacing(StatusSpacing);
  for (int I = 0; I < 5; I++) {
    // Panel 1 alone stretches and wraps. The others are as wide as their text, until
    // SizeStatusPanels fixes the widths of panels 0, 2 and 3.
    StatusBar1[I] = Panel(I == 1 ? QSizePolicy::Ignored : QSizePolicy::Preferred);
    First->addWidget(StatusBar1[I], I == 1 ? 1 : 0);
  }
  Lines->addLayout(First);
  auto *Grid = new QGridLayout();
  Grid->setVerticalSpacing(0);
  Grid->setHorizontalSpacing(StatusSpacing);
  // Equal stretch on columns 0 and 2, with the text widths ignored, makes the halves equal;
  // StatusTextsWidth relies on this when it doubles the longer half.
  Grid->setColumnStretch(0, 1);
  Grid->setColumnStretch(2, 1);
  QLabel **Halves[] = {StatusBar2, StatusBar3, StatusBar4, StatusBar5};
  for (int Line = 0; Line < 4; Line++)
    for (int I = 0; I < 3; I++) {
      Halves[Line][I] = Panel(QSizePolicy::Ignored);
      Grid->addWidget(Halves[Line][I], Line, I);
      // The middle panel holds nothing: hidden, it takes no room.
      Halves[Line][I]->setVisible(I != 1);
    }
  Lines->addLayout(Grid);
  // Keeps the console pane's share of the height in thousandths, so it does not depend on the
  // window's size: a pane of 150 in a splitter 600 high gives 250. The test avoids a division by 0
  // while the splitter has no height yet.
  connect(splitter, &QSplitter::splitterMoved, this, [this] {
    if (splitter->height() > 0)
      ConsolePaneShare = splitter->sizes().value(1) * 1000 / splitter->height();
  });

  auto *Central = new QWidget();
  auto *Layout = new QVBoxLayout(Central);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(LineGap);
  // The splitter has the only stretch, so the status lines take just the height their texts need.
  Layout->addWidget(splitter, 1);
  Layout->addWidget(Status);
  setCentralWidget(Central);
}

void TBrenvoltWindow::BuildLogPage() {
  log_main = new TLogView();
  edit_log_wallop = Edit("operator message");
  btn_log_wallop = new QPushButton("Send");
  btn_log_pause = new QPushButton("Pause");
  btn_log_clear = new QPushButton("Clear");
  btn_log_mode = new QPushButton("Modes");
  cb_log_away = Check("Away", Interface_IsAway);
  cb_log_awaypopup = Check("Away popup", Interface_AwayPopup);
  edit_log_away = Edit("away message", Interface_AwayMessage);
  cb_log_sound = Check("Sound", false);
  // The log menu of the menu bar: the log categories, clearing and resetting the logs.
  mnu_log = new QMenu("Log", this);
  struct TFlag {
    const char *Caption;
    bool *Flag;
  };
  // Each item holds a pointer to its category's switch, so the menu reads and writes the setting
  // itself and keeps no copy.
  for (TFlag F : {TFlag{"Login", &Log_Login}, {"Remote search", &Log_RemoteSearch}, {"Transfers", &Log_Transfers},
                  {"Napigator", &Log_Napigator}, {"Dagsta", &Log_Dagsta}, {"Browse", &Log_Browse},
                  {"Dyndns", &Log_Dyndns}, {"Search", &Log_Search}}) {
    QAction *A = mnu_log->addAction(F.Caption);
    A->setCheckable(true);
    // triggered comes from the operator's choice and not from setChecked, so setting the ticks
    // when the menu opens does not write the flags back. The flag is shared state and changes
    // under StateLock.
    connect(A, &QAction::triggered, this, [Flag = F.Flag](bool On) {
      std::lock_guard<std::mutex> Guard(StateLock);
      *Flag = On;
    });
    // The ticks are read from the flags at each opening, so a flag changed by other means shows
    // correctly. With A as context, the connection ends with the action.
    connect(mnu_log, &QMenu::aboutToShow, A, [A, Flag = F.Flag] {
      std::lock_guard<std::mutex> Guard(StateLock);
      A->setChecked(*Flag);
    });
  }
  mnu_log->addSeparator();
  // Empties both log views, while the popup below and the Clear button empty the main log only.
  mnu_log->addAction("Clear", this, [this] {
    log_main->clear();
    log_console->clear();
  });
  mnu_log->addAction("Reset log files", this, [] { Queue(GuiResetLogs, ""); });
  // The log view's own popup: clear it, copy its selected lines (actions.cpp).
  popup_log = new QMenu(this);
  popup_log->addAction("Clear", log_main, [this] { log_main->clear(); });
  log_main->setContextMenuPolicy(Qt::CustomContextMenu);
  // The point arrives in the coordinates of the viewport, not of the view around it, so the
  // viewport has to map it; the list pages do the same.
  connect(log_main, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &P) { popup_log->popup(log_main->viewport()->mapToGlobal(P)); });
  sh_Log = new QWidget();
  auto *L = new QVBoxLayout(sh_Log);
  L->setContentsMargins(PageMargin, PageMargin, PageMargin, PageMargin);
  L->setSpacing(LineGap);
  L->addWidget(log_main, 1);
  L->addWidget(Row({edit_log_wallop, btn_log_wallop, btn_log_pause, btn_log_clear, btn_log_mode}));
  L->addWidget(Row({cb_log_away, cb_log_awaypopup, edit_log_away, cb_log_sound}));
  // The caption names what the next click does: RESUME while the log is paused, PAUSE while it
  // runs. It is looked up at each click and so follows the language.
  connect(btn_log_pause, &QPushButton::clicked, this, [this] {
    LogPaused = !LogPaused;
    btn_log_pause->setText(Q(GuiCaption("LogWin", LogPaused ? "RESUME" : "PAUSE")));
  });
  connect(btn_log_clear, &QPushButton::clicked, this, [this] { log_main->clear(); });
  // While Running is false a click sends nothing. The edit keeps its text in both cases.
  connect(btn_log_wallop, &QPushButton::clicked, this, [this] {
    if (Running)
      Queue(MsgWallop, B(edit_log_wallop->text()));
  });
  connect(btn_log_mode, &QPushButton::clicked, this, [this] {
    if (!Running)
      return;
    // Disabled before the request goes out, so that further clicks cannot send it again.
    btn_log_mode->setEnabled(false);
    Redraw(20023);
  });
  auto ShowAway = [this] {
    cb_log_awaypopup->setVisible(cb_log_away->isChecked());
    edit_log_away->setVisible(cb_log_away->isChecked());
  };
  connect(cb_log_away, &QCheckBox::toggled, this, ShowAway);
  // toggled fires only on a change, so the first state of the two away controls has to be set by
  // hand.
  ShowAway();
}

void TBrenvoltWindow::BuildUsersPage() {
  list_users = new TListView(TListKind::Users, {"User", "Level", "Shared", "Software", "Speed", "IP", "Port",
                                                "Time", "Up/Down", "Total Up/Down", "Server", "Comments",
                                                "Blocked", "Gigs", "U/D Request"});
  // Tag carries the list's sort setting: read here and again in ApplyWindowSettings, written back
  // by StoreWindowSettings. The other lists follow the same path.
  list_users->Tag = Interface_SortUsers;
  edit_users_filter = Edit("nick filter", Interface_UsersFilter, 10);
  edit_users_server = Edit("server filter", Interface_UsersServer, 10);
  edit_users_reason = Edit("reason", Interface_UsersReason, 10);
  edit_users_time = BanTimes();
  cb_users_muzzled = Check("Muzzled", Interface_CBUsersMuzzled);
  cb_users_leeches = Check("Leeches", Interface_CBUsersLeeched);
  cb_users_users = Check("Users", Interface_CBUsersUsers);
  cb_users_mods = Check("Mods", Interface_CBUsersModes);
  cb_users_local = Check("Local", Interface_CBUsersLocal);
  cb_users_remote = Check("Remote", Interface_CBUsersRemote);
  btn_users_kick = new QPushButton("Kick");
  btn_users_nuke = new QPushButton("Nuke");
  btn_users_muzzle = new QPushButton("Muzzle");
  btn_users_ban = new QPushButton("Ban");
  btn_users_banip = new QPushButton("Ban IP");
  btn_users_kickban = new QPushButton("Kick+Ban");
  btn_users_kickbanip = new QPushButton("Kick+Ban IP");
  btn_users_browse = new QPushButton("Browse");
  btn_users_register = new QPushButton("Register");
  btn_users_refresh = new QPushButton("Refresh");
  // One row: what the list shows, then what to do with the selected users, with the reason and the
  // ban's duration the actions take. On a narrow window the two groups share lines.
  sh_Users = Page(list_users, {Row({edit_users_filter, edit_users_server, cb_users_muzzled, cb_users_leeches,
                                    cb_users_users, cb_users_mods, cb_users_local, cb_users_remote,
                                    btn_users_refresh, Divider(), btn_users_kick, btn_users_nuke, btn_users_muzzle,
                                    btn_users_ban, btn_users_banip, btn_users_kickban, btn_users_kickbanip,
                                    btn_users_browse, btn_users_register, edit_users_reason, edit_users_time})});
  popup_users = new QMenu(this);
  list_users->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_users, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &P) { popup_users->popup(list_users->viewport()->mapToGlobal(P)); });
  connect(btn_users_refresh, &QPushButton::clicked, this, [] { Redraw(20004); });

  // The column choice (the header's context menu): one item per column but the first. A hidden column
  // has width 0; showing it again spreads the columns anew.
  mnu_users_columns = new QMenu(this);
  QHeaderView *UsersHeader = list_users->header();
  UsersHeader->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(UsersHeader, &QWidget::customContextMenuRequested, this,
          [this, UsersHeader](const QPoint &P) { mnu_users_columns->popup(UsersHeader->mapToGlobal(P)); });
  // Starting at 1 keeps the name column out of the menu, so it cannot be hidden from here.
  for (int C = 1; C < list_users->columnCount(); C++) {
    QAction *A = mnu_users_columns->addAction(list_users->headerItem()->text(C));
    A->setCheckable(true);
    connect(A, &QAction::triggered, this, [this, C] {
      // A width of 2 pixels or less counts as hidden, so the click turns the column's present
      // state round. The tick below, ShowUsersColumn and StoreWindowSettings use the same limit
      // and have to change together with it.
      ShowUsersColumn(C, list_users->columnWidth(C) <= 2);
      list_users->ResizeTree();
    });
    // The tick follows the real width, so a column that was dragged shut with the mouse appears as
    // hidden too.
    connect(mnu_users_columns, &QMenu::aboutToShow, A, [this, A, C] { A->setChecked(list_users->columnWidth(C) > 2); });
  }
}

void TBrenvoltWindow::BuildRegisteredPage() {
  list_registered = new TListView(TListKind::Registered, {"User", "Level", "Transfers", "Last IP", "Last seen",
                                                          "Flags", "Registered on", "Registered by",
                                                          "Level last set by"});
  list_registered->Tag = Interface_SortRegistered;
  edit_reg_filter = Edit("nick filter", Interface_RegFilter);
  edit_reg_reason = Edit("reason", Interface_RegReason);
  edit_reg_user = Edit("nick");
  edit_reg_password = Edit("password");
  edit_reg_time = BanTimes();
  edit_reg_level = new QComboBox();
  for (const char *Level : {"Leech", "User", "Moderator", "Admin", "Elite"})
    edit_reg_level->addItem(Level);
  // Preselects User, the second entry.
  edit_reg_level->setCurrentIndex(1);
  // These four boxes begin with fixed values at each start: neither ApplyWindowSettings nor
  // StoreWindowSettings handles them.
  cb_reg_leeches = Check("Leeches", true);
  cb_reg_users = Check("Users", true);
  cb_reg_mods = Check("Mods", true);
  cb_reg_muzzled = Check("Muzzled", false);
  btn_reg_nuke = new QPushButton("Nuke");
  btn_reg_ban = new QPushButton("Ban");
  btn_reg_banip = new QPushButton("Ban IP");
  btn_reg_unregister = new QPushButton("Unregister");
  btn_reg_add = new QPushButton("Add");
  btn_reg_refresh = new QPushButton("Refresh");
  // The first row chooses what the list shows, the second acts on accounts and holds the reason
  // and the ban's duration, and the third adds an account.
  sh_Registered = Page(list_registered,
                       {Row({edit_reg_filter, cb_reg_leeches, cb_reg_users, cb_reg_mods, cb_reg_muzzled,
                             btn_reg_refresh}),
                        Row({btn_reg_nuke, btn_reg_ban, btn_reg_banip, btn_reg_unregister, edit_reg_reason,
                             edit_reg_time}),
                        Row({edit_reg_user, edit_reg_password, edit_reg_level, btn_reg_add})});
  popup_registered = new QMenu(this);
  list_registered->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_registered, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &P) { popup_registered->popup(list_registered->viewport()->mapToGlobal(P)); });
  connect(btn_reg_refresh, &QPushButton::clicked, this, [] { Redraw(20002); });
}

void TBrenvoltWindow::BuildServersPage() {
  list_servers = new TListView(TListKind::Servers, {"host", "port", "status", "lag", "users", "authentication",
                                                    "relink", "comments", "alias", "redirects", "Last Seen",
                                                    "Console", "Version"});
  list_servers->Tag = Interface_SortServers;
  edit_servers_host = Edit("host[:port]");
  // The tick comes from the settings and StoreWindowSettings saves it again, unlike the host edit
  // above, which starts empty.
  cb_servers_refresh = Check("Auto refresh", Interface_RefreshServers);
  btn_servers_connect = new QPushButton("Link");
  btn_servers_disconnect = new QPushButton("Delink");
  btn_servers_delete = new QPushButton("Remove");
  btn_servers_add = new QPushButton("Add");
  btn_servers_properties = new QPushButton("Properties");
  btn_servers_refresh = new QPushButton("Refresh");
  sh_Servers = Page(list_servers, {Row({btn_servers_connect, btn_servers_disconnect, btn_servers_delete,
                                        btn_servers_properties, btn_servers_refresh, cb_servers_refresh}),
                                   Row({edit_servers_host, btn_servers_add})});
  popup_servers = new QMenu(this);
  list_servers->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_servers, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &P) { popup_servers->popup(list_servers->viewport()->mapToGlobal(P)); });
  connect(btn_servers_refresh, &QPushButton::clicked, this, [] { Redraw(20006); });
}

void TBrenvoltWindow::BuildChannelsPage() {
  list_channels = new TListView(TListKind::Channels, {"Channel", "Users", "Limit", "Level", "Status", "Topic",
                                                      "Bans", "Operators", "Voices"});
  list_channels->Tag = Interface_SortChannels;
  // The reason typed last is kept in the settings, so it is there again at the next start.
  edit_ch_reason = Edit("reason", Interface_ChReason);
  btn_ch_join = new QPushButton("Join");
  btn_ch_delete = new QPushButton("Drop");
  btn_ch_properties = new QPushButton("Properties");
  btn_ch_refresh = new QPushButton("Refresh");
  // The reason stands last in the row, so on a narrow window it is the first control to move to a
  // line of its own.
  sh_Channels = Page(list_channels, {Row({btn_ch_join, btn_ch_delete, btn_ch_properties, btn_ch_refresh,
                                          edit_ch_reason})});
  popup_channels = new QMenu(this);
  list_channels->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_channels, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &P) { popup_channels->popup(list_channels->viewport()->mapToGlobal(P)); });
  connect(btn_ch_refresh, &QPushButton::clicked, this, [] { Redraw(20007); });
}

void TBrenvoltWindow::BuildBansPage() {
  list_bans = new TListView(TListKind::Bans, {"nick", "ip", "admin", "time set", "expires", "Last attempt",
                                              "using", "Tries", "reason"});
  list_bans->Tag = Interface_SortBans;
  edit_bans_user = Edit("user!ip mask");
  edit_bans_reason = Edit("reason", Interface_BanReason);
  edit_unban_reason = Edit("unban reason", Interface_UnBanReason);
  edit_ban_time = BanTimes();
  // Both kinds of ban are shown at each start; these two ticks are not among the stored settings.
  cb_bans_server = Check("Server bans", true);
  cb_bans_mods = Check("Moderator bans", true);
  btn_bans_add = new QPushButton("Ban");
  btn_bans_dur = new QPushButton("Change duration");
  btn_ban_delete = new QPushButton("Unban");
  btn_bans_refresh = new QPushButton("Refresh");
  // The reason for a ban stands in the row of the ban buttons and the reason for lifting one
  // beside Unban, as the two are separate texts with separate settings.
  sh_Bans = Page(list_bans, {Row({cb_bans_server, cb_bans_mods, btn_bans_refresh}),
                             Row({edit_bans_user, edit_ban_time, edit_bans_reason, btn_bans_add, btn_bans_dur}),
                             Row({edit_unban_reason, btn_ban_delete})});
  popup_bans = new QMenu(this);
  list_bans->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_bans, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &P) { popup_bans->popup(list_bans->viewport()->mapToGlobal(P)); });
  connect(btn_bans_refresh, &QPushButton::clicked, this, [] { Redraw(20008); });
}

// One page serves four lists: the items with Kind 0 to 3 in BuildWindow all reach it through
// ShowListPage.
void TBrenvoltWindow::BuildListsPage() {
  list_lists = new TListView(TListKind::Lists, {"Entry", "Status"});
  list_lists->Tag = Interface_SortLists;
  list_lists->KeptColumn = 1;
  lbl_list = new QLabel();
  lbl_list->setTextFormat(Qt::PlainText);
  lbl_blocks_help = new QLabel();
  lbl_blocks_help->setTextFormat(Qt::PlainText);
  // Hidden, the help text takes no room in the page's layout, so the list gets its height.
  lbl_blocks_help->setVisible(false);
  edit_list_item = Edit("");
  btn_list_add = new QPushButton("Add");
  btn_list_delete = new QPushButton("Remove");
  btn_list_reload = new QPushButton("Reload");
  btn_list_refresh = new QPushButton("Refresh");
  cb_list_sound = Check("Sound", false);
  sh_List = Page(list_lists, {Row({lbl_list}), Row({edit_list_item, btn_list_add, btn_list_delete,
                                                    btn_list_reload, btn_list_refresh, cb_list_sound}),
                              lbl_blocks_help});
  popup_lists = new QMenu(this);
  list_lists->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_lists, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &P) { popup_lists->popup(list_lists->viewport()->mapToGlobal(P)); });
  connect(btn_list_refresh, &QPushButton::clicked, this, [] { Redraw(20015, "0"); });
  // Remembers the Status column's last width above 0. A resize to 0, as when the column is hidden,
  // is passed over, so the earlier width is still known when the column is shown again.
  connect(list_lists->header(), &QHeaderView::sectionResized, this, [this](int Column, int, int Width) {
    if (Column == 1 && Width > 0)
      ListsColumn1Width = Width;
  });
}

void TBrenvoltWindow::BuildHotlistPage() {
  list_hotlist = new TListView(TListKind::Hotlist, {"User", "Server", "Speed"});
  list_hotlist->Tag = Interface_SortHotlist;
  edit_hotlist_user = Edit("nick");
  // The Sound boxes of this page, the log page and the lists page start unticked, and
  // StoreWindowSettings does not save them.
  cb_hotlist_sound = Check("Sound", false);
  btn_hotlist_add = new QPushButton("Add");
  btn_hotlist_delete = new QPushButton("Remove");
  btn_hotlist_refresh = new QPushButton("Refresh");
  sh_Hotlist = Page(list_hotlist, {Row({edit_hotlist_user, btn_hotlist_add, btn_hotlist_delete,
                                        btn_hotlist_refresh, cb_hotlist_sound})});
  popup_hotlist = new QMenu(this);
  list_hotlist->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_hotlist, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &P) { popup_hotlist->popup(list_hotlist->viewport()->mapToGlobal(P)); });
  connect(btn_hotlist_refresh, &QPushButton::clicked, this, [] { Redraw(20009); });
}

// Fixes the widths of the first line's short panels to their texts plus some padding.
// FitStatusTexts calls it before measuring, because StatusTextsWidth counts a fixed panel by its
// fixed width.
void TBrenvoltWindow::SizeStatusPanels() {
  auto TextWidth = [](const QLabel *Label) { return Label->fontMetrics().horizontalAdvance(Label->text()); };
  // Sized once, at the first text it has while not hidden: a text 90 pixels wide fixes it at 100,
  // and later texts do not change that. isHidden tells whether the panel itself was hidden;
  // isVisible would also be false while the window is not shown yet.
  if (!StatusBar1[0]->isHidden() && !StatusBar1[0]->text().isEmpty() && !BandwidthPanelSized) {
    StatusBar1[0]->setFixedWidth(TextWidth(StatusBar1[0]) + 10);
    BandwidthPanelSized = true;
  }
  // These two follow their text at each call and so can shrink as well as grow: a text of 40 gives
  // 65.
  StatusBar1[2]->setFixedWidth(TextWidth(StatusBar1[2]) + 25);
  StatusBar1[3]->setFixedWidth(TextWidth(StatusBar1[3]) + 25);
}

int TBrenvoltWindow::StatusTextsWidth() const {
  // A panel wraps its text at the text's width to the fraction of a pixel.
  auto TextWidth = [](const QLabel *Label) { return LaidOutWidth(Label->font(), Label->text()); };
  int First = 0, Panels = 0;
  for (int I = 0; I < 5; I++) {
    const QLabel *Label = StatusBar1[I];
    if (Label->isHidden())
      continue;
    // Equal minimum and maximum are the mark of setFixedWidth; such a panel needs its fixed width,
    // any other the width of its text.
    First += Label->minimumWidth() == Label->maximumWidth() ? Label->minimumWidth() : TextWidth(Label);
    Panels++;
  }
  // Gaps lie only between the panels counted: four panels have 3 * 6 = 18 pixels. Without panels,
  // max gives 0 instead of a negative gap.
  First += std::max(Panels - 1, 0) * StatusSpacing;
  int Half = 0;
  // The middle label is hidden and empty, so only the two outer ones are measured.
  for (QLabel *const *Line : {StatusBar2, StatusBar3, StatusBar4, StatusBar5})
    Half = std::max({Half, TextWidth(Line[0]), TextWidth(Line[2])});
  // Both halves are as wide as the longest text in either of them: 300 gives 2 * 300 + 6 = 606,
  // and 614 with the margins, unless the first line needs more.
  return std::max(First, 2 * Half + StatusSpacing) + 2 * StatusMargin;
}

void TBrenvoltWindow::FitStatusTexts() {
  SizeStatusPanels();
  const int Need = StatusTextsWidth();
  // Only texts longer than at the last fit widen the window: a window the operator made narrower
  // stays so until a text grows.
  if (Need <= StatusWidthFitted)
    return;
  if (Need > width())
    KeepOnScreen();
  // Recorded even when the window was wide enough or the screen had no more room, so the same
  // texts do not ask for a wider window at the next call. Within this method the value only rises.
  StatusWidthFitted = Need;
}

// Breaks the rows for a given window width without waiting for resize events, and also on the
// pages that are not in front, which may get theirs only when shown. A page keeps its margin on
// both sides: a Width of 800 leaves 796 for a row.
void TBrenvoltWindow::WrapRows(int Width) {
  for (QWidget *Child : pages->findChildren<QWidget *>())
    if (auto *Row = dynamic_cast<TControlRow *>(Child))
      Row->Wrap(Width - 2 * PageMargin);
}

void TBrenvoltWindow::FillBanTimes() {
  // The 16 ban durations, 31 days selected.
  for (QComboBox *Box : {edit_users_time, edit_reg_time, edit_ban_time}) {
    // Emptied first, so that filling the boxes again does not double the entries. An earlier
    // choice is lost and the default is selected again.
    Box->clear();
    // Counts through the text numbers, so those from BANS_TIME60 to BANS_TIME31536000 have to be
    // consecutive and in order of duration; an entry's position in the box is its distance from
    // the first.
    for (int32_t I = BANS_TIME60; I <= BANS_TIME31536000; I++)
      Box->addItem(Q(GetGuiText(I)));
    Box->addItem(Q(GetGuiText(BANS_TIMEFOREVER)));
    Box->setCurrentIndex(11);
  }
}

namespace {

// The users list's columns whose choice the configuration keeps: true hides the column. The name
// column is always shown; the columns from Comments on have no key and start shown.
const std::pair<int, bool *> UsersColumnKeys[] = {
    {1, &Interface_UsersListHideLevel}, {2, &Interface_UsersListHideShared},
    {3, &Interface_UsersListHideSoft},  {4, &Interface_UsersListHideSpeed},
    {5, &Interface_UsersListHideIP},    {6, &Interface_UsersListHidePort},
    {7, &Interface_UsersListHideTime},  {8, &Interface_UsersListHideTransfers},
    {9, &Interface_UsersListHideTotal}, {10, &Interface_UsersListHideServer}};

} // namespace

// The width is the only record of whether a column is shown; the column menu's ticks and
// StoreWindowSettings read it from there. A column 120 wide stays so when shown, one of width 0
// gets 80.
void TBrenvoltWindow::ShowUsersColumn(int Column, bool Shown) {
  // A shown column keeps its width; one shown again gets room until the columns are spread anew.
  if (!Shown)
    list_users->header()->resizeSection(Column, 0);
  else if (list_users->columnWidth(Column) <= 2)
    list_users->header()->resizeSection(Column, 80);
}

void TBrenvoltWindow::ApplyWindowSettings() {
  // The saved position and size, kept inside the screen when the window is shown; a window saved
  // maximised opens so. The console pane's saved height is taken when the window is first shown.
  move(Interface_Left, Interface_Top);
  resize(Interface_Width, Interface_Height);
  BaseWidth = Interface_Width;
  // Set after the move and the resize, so that the saved place and size are the ones the window
  // returns to when it is no longer maximised. A window saved minimised opens at its normal size.
  if (Interface_State == WindowStateMaximised)
    setWindowState(windowState() | Qt::WindowMaximized);
  SavedConsoleHeight = Interface_Splitter;
  // A change of this box raises toggled, which shows or hides the away popup box and the message
  // edit.
  cb_log_away->setChecked(Interface_IsAway);
  cb_log_awaypopup->setChecked(Interface_AwayPopup);
  edit_log_away->setText(Q(Interface_AwayMessage));
  cb_users_muzzled->setChecked(Interface_CBUsersMuzzled);
  cb_users_leeches->setChecked(Interface_CBUsersLeeched);
  cb_users_users->setChecked(Interface_CBUsersUsers);
  cb_users_mods->setChecked(Interface_CBUsersModes);
  cb_users_local->setChecked(Interface_CBUsersLocal);
  cb_users_remote->setChecked(Interface_CBUsersRemote);
  edit_users_filter->setText(Q(Interface_UsersFilter));
  edit_users_server->setText(Q(Interface_UsersServer));
  edit_reg_filter->setText(Q(Interface_RegFilter));
  edit_users_reason->setText(Q(Interface_UsersReason));
  edit_reg_reason->setText(Q(Interface_RegReason));
  edit_ch_reason->setText(Q(Interface_ChReason));
  edit_bans_reason->setText(Q(Interface_BanReason));
  edit_unban_reason->setText(Q(Interface_UnBanReason));
  cb_servers_refresh->setChecked(Interface_RefreshServers);
  list_users->Tag = Interface_SortUsers;
  list_registered->Tag = Interface_SortRegistered;
  list_servers->Tag = Interface_SortServers;
  list_channels->Tag = Interface_SortChannels;
  list_bans->Tag = Interface_SortBans;
  list_lists->Tag = Interface_SortLists;
  list_hotlist->Tag = Interface_SortHotlist;
  // The keys say whether to hide a column and ShowUsersColumn asks whether to show it, hence the
  // negation.
  for (const auto &[Column, Hide] : UsersColumnKeys)
    ShowUsersColumn(Column, !*Hide);
  // Comes after the loop, so that the columns are spread with the hidden ones already at width 0.
  list_users->ResizeTree();
}

// The counterpart of ApplyWindowSettings: a control handled in one of them has to be handled in
// the other, or its value is lost between starts. It only fills the setting variables and writes
// no file itself.
void TBrenvoltWindow::StoreWindowSettings() {
  // Minimised is tested first because a window minimised from the maximised state can report both;
  // it is then stored as minimised.
  Interface_State = isMinimized() ? WindowStateMinimised : isMaximized() ? WindowStateMaximised : 0;
  // While the desktop decides the size, the values from the last normal state stay in place, so
  // the operator's own size and position are not overwritten.
  if (Interface_State == 0) {
    // pos() is the corner of the frame, which is what move() takes when the settings are applied;
    // width() and height() leave the frame out, just as resize() does.
    Interface_Left = pos().x();
    Interface_Top = pos().y();
    Interface_Width = width();
    Interface_Height = height();
    // The height of the console pane, the second widget in the splitter; value() gives 0 if there
    // is none.
    Interface_Splitter = splitter->sizes().value(1);
  }
  Interface_IsAway = cb_log_away->isChecked();
  Interface_AwayPopup = cb_log_awaypopup->isChecked();
  Interface_AwayMessage = B(edit_log_away->text());
  Interface_CBUsersMuzzled = cb_users_muzzled->isChecked();
  Interface_CBUsersLeeched = cb_users_leeches->isChecked();
  Interface_CBUsersUsers = cb_users_users->isChecked();
  Interface_CBUsersModes = cb_users_mods->isChecked();
  Interface_CBUsersLocal = cb_users_local->isChecked();
  Interface_CBUsersRemote = cb_users_remote->isChecked();
  Interface_UsersFilter = B(edit_users_filter->text());
  Interface_UsersServer = B(edit_users_server->text());
  Interface_RegFilter = B(edit_reg_filter->text());
  Interface_UsersReason = B(edit_users_reason->text());
  Interface_RegReason = B(edit_reg_reason->text());
  Interface_ChReason = B(edit_ch_reason->text());
  Interface_BanReason = B(edit_bans_reason->text());
  Interface_UnBanReason = B(edit_unban_reason->text());
  Interface_RefreshServers = cb_servers_refresh->isChecked();
  // The sort settings go back from the lists' tags, where ApplyWindowSettings had put them.
  Interface_SortUsers = list_users->Tag;
  Interface_SortRegistered = list_registered->Tag;
  Interface_SortServers = list_servers->Tag;
  Interface_SortChannels = list_channels->Tag;
  Interface_SortBans = list_bans->Tag;
  Interface_SortLists = list_lists->Tag;
  Interface_SortHotlist = list_hotlist->Tag;
  // A column dragged down to 2 pixels or less is stored as hidden, just like one switched off in
  // the menu, and starts hidden next time. The exact widths are not kept.
  for (const auto &[Column, Hide] : UsersColumnKeys)
    *Hide = list_users->columnWidth(Column) <= 2;
}
