/*
 * Builds the console's per-nick and per-channel windows and keeps at most one open for a given
 * name. An Open method returns null unless Running is set, then searches its registry in
 * TBrenvoltWindow without regard to case, and creates and registers a window only when the search
 * fails. The menu items and buttons mostly do no work themselves: they queue a message number with
 * the nick as text, or open a chat. A window deletes itself on closing, and its destructor takes
 * it out of the registry, so the registries hold live pointers only while BrenvoltWindow is set.
 */
#include "gui/windows.h"

#include <QFont>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <tuple>

#include "base/class_doublecmdlist.h"
#include "base/msgids.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "gui/interface.h"
#include "gui/mainwindow.h"
#include "gui/qtext.h"

namespace {

// Removes by pointer and keeps the order of the rest; a window that was never registered leaves
// the list as it is.
template <typename T> void Unregister(std::vector<T *> &Registry, T *Window) {
  Registry.erase(std::remove(Registry.begin(), Registry.end(), Window), Registry.end());
}

// Field selects the member to compare, so one search serves channels and nicks alike. Both sides
// are lowered by Qt, so "Bob" finds the window of "BOB"; the first match wins and null means none.
template <typename T> T *FindIn(const std::vector<T *> &Registry, const std::string &Key, std::string T::*Field) {
  const QString Wanted = Q(Key).toLower();
  for (T *Window : Registry)
    if (Q(Window->*Field).toLower() == Wanted)
      return Window;
  return nullptr;
}

} // namespace

// For example 0x00FF8000 gives red 0, green 128 and blue 255. The shifts work on an unsigned copy,
// and the top byte is ignored.
QColor DelphiColor(int32_t Colour) {
  const auto C = static_cast<uint32_t>(Colour);
  return QColor(C & 255, (C >> 8) & 255, (C >> 16) & 255);
}

TLogView::TLogView(QWidget *Parent) : QListWidget(Parent) {
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The view measures one row and takes the others to be as high, which keeps a long log quick to
  // lay out.
  setUniformItemSizes(true);
}

// The item has no owner until addItem hands it to the list, and it can be scrolled to only after
// that.
void TLogView::AddLine(int32_t Colour, const std::string &Text, bool Scroll) {
  auto *Item = new QListWidgetItem(Q(Text));
  // The colour travels with its line, so a line keeps it when older lines go.
  Item->setData(Qt::UserRole, Colour);
  Item->setForeground(DelphiColor(Colour));
  addItem(Item);
  if (Scroll)
    scrollToItem(Item);
}

std::string TLogView::Line(int I) const { return I < count() ? B(item(I)->text()) : std::string(); }

// Reads the number stored by AddLine rather than the brush, so the value comes back exactly as it
// was given. Past the end it is 0, which is also the value of black.
int32_t TLogView::LineColour(int I) const { return I < count() ? item(I)->data(Qt::UserRole).toInt() : 0; }


TBrenvoltBrowseWindow::TBrenvoltBrowseWindow(const std::string &ANick) : Nick(ANick) {
  // Closing destroys the window and so runs the destructor that unregisters it; such a window has
  // to be created with new.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(Q(Nick));
  Files = new TListView(TListKind::Browse, {"File", "Bytes", "Time", "Bitrate", "Freq"});
  // No order yet: the first click on any column sorts it ascending.
  Files->Tag = std::numeric_limits<int>::max();
  auto *L = new QVBoxLayout(this);
  L->addWidget(Files);
  resize(640, 400);

  using Win = TBrenvoltWindow;
  // Called at the click, so it takes the reason as it stands in the users page then, not as it was
  // when this window opened. Without a main window the reason is empty.
  auto Reason = [] { return BrenvoltWindow ? B(BrenvoltWindow->edit_users_reason->text()) : std::string(); };
  PopupMenu = new QMenu(this);
  mnu_whois = PopupMenu->addAction("Whois", this, [this] {
    if (Running)
      Win::Queue(MsgWhois, Nick);
  });
  mnu_im = PopupMenu->addAction("Message", this, [this] {
    if (BrenvoltWindow)
      BrenvoltWindow->OpenChatWindow(Nick);
  });
  mnu_hotlist = PopupMenu->addMenu("Hotlist");
  mnu_hotlist_add = mnu_hotlist->addAction("Add", this, [this] { Win::Queue(MsgHotlistAdd, Nick); });
  mnu_hotlist_remove = mnu_hotlist->addAction("Remove", this, [this] { Win::Queue(MsgHotlistRemove, Nick); });
  mnu_friends = PopupMenu->addMenu("Friends");
  // One message number serves both directions; the first word tells them apart, as in "add bob"
  // and "remove bob".
  mnu_friends_add = mnu_friends->addAction("Add", this, [this] { Win::Queue(MsgFriends, "add " + Nick); });
  mnu_friends_remove =
      mnu_friends->addAction("Remove", this, [this] { Win::Queue(MsgFriends, "remove " + Nick); });
  PopupMenu->addSeparator();
  mnu_kill =
      PopupMenu->addAction("Kill", this, [this, Reason] { Win::Queue(MsgKill, Nick + " " + Reason()); });
  // A ban of 31 days, then the kill.
  mnu_killban = PopupMenu->addAction("Kill and ban", this, [this, Reason] {
    // 31 days of 86400 seconds are 2678400. With nick "bob" and reason "spam" the text is "bob
    // 2678400 spam".
    Win::Queue(MsgBanEx, Nick + " 2678400 " + Reason());
    Win::Queue(MsgKill, Nick + " " + Reason());
  });
  Files->setContextMenuPolicy(Qt::CustomContextMenu);
  // The signal comes only under the custom policy set above, and its point is relative to the
  // viewport. Mapping it through Files itself would put the popup too high by the height of the
  // header.
  connect(Files, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &P) { PopupMenu->popup(Files->viewport()->mapToGlobal(P)); });
  // Has to stay last: it uses the list and every menu item created above.
  ApplyTexts();
}

// The registry belongs to the main window, so it is touched only while that one exists. A pointer
// left behind would be found again by the next search for this nick.
TBrenvoltBrowseWindow::~TBrenvoltBrowseWindow() {
  if (BrenvoltWindow)
    Unregister(BrenvoltWindow->BrowseWindows, this);
}

void TBrenvoltBrowseWindow::ApplyTexts() {
  // Needs five consecutive text numbers from BROWSE_FILE on, in the order of the columns.
  for (int C = 0; C < 5; C++)
    Files->headerItem()->setText(C, Q(GetGuiText(BROWSE_FILE + C)));
  // No section names the popup's items: they read as the same items of the users popup and the
  // hotlist and friends pages.
  const std::tuple<QAction *, const char *, const char *> Items[] = {
      {mnu_whois, "Users", "LIST_MENU_WHOIS"},
      {mnu_im, "Users", "LIST_MENU_IM"},
      {mnu_hotlist->menuAction(), "Menu", "MENU_HOTLIST"},
      {mnu_hotlist_add, "HotList", "HBTN_ADD"},
      {mnu_hotlist_remove, "HotList", "HBTN_DELETE"},
      {mnu_friends->menuAction(), "Menu", "MENU_FRIENDS"},
      {mnu_friends_add, "Friends", "FBTN_ADD"},
      {mnu_friends_remove, "Friends", "FBTN_REMOVE"},
      {mnu_kill, "Users", "LIST_MENU_KILL"},
      {mnu_killban, "Users", "LIST_MENU_KICKBAN"},
  };
  // A submenu takes its caption through its menuAction, so submenus and plain items can share the
  // table.
  for (const auto &[Action, Section, Key] : Items)
    Action->setText(Q(GuiCaption(Section, Key)));
}

// Fetches the captions again, so a language changed while the window was hidden shows up now.
void TBrenvoltBrowseWindow::showEvent(QShowEvent *Event) {
  ApplyTexts();
  QWidget::showEvent(Event);
}

TBrenvoltWhoisWindow::TBrenvoltWhoisWindow(const std::string &ANick) : Nick(ANick) {
  setAttribute(Qt::WA_DeleteOnClose);
  Text = new QPlainTextEdit();
  Text->setReadOnly(true);
  // Goes over the addresses of the members so that each one is assigned; the row and the
  // connections below need the buttons to exist. They stay blank until ApplyTexts runs.
  for (QPushButton **Item :
       {&mnu_close, &mnu_hotlist, &mnu_friend, &mnu_ignore, &mnu_message, &mnu_refresh, &mnu_browse})
    *Item = new QPushButton();
  // The buttons take a second line rather than hold the window wider than a small screen.
  auto *L = new QVBoxLayout(this);
  L->addWidget(Text, 1);
  L->addWidget(new TControlRow({mnu_close, mnu_hotlist, mnu_friend, mnu_ignore, mnu_message, mnu_refresh, mnu_browse}));
  resize(480, 360);
  using Win = TBrenvoltWindow;
  connect(mnu_close, &QPushButton::clicked, this, &QWidget::close);
  connect(mnu_hotlist, &QPushButton::clicked, this, [this] { Win::Queue(MsgHotlistAdd, Nick); });
  connect(mnu_friend, &QPushButton::clicked, this, [this] { Win::Queue(MsgFriends, "add " + Nick); });
  connect(mnu_ignore, &QPushButton::clicked, this, [this] { Win::Queue(MsgIgnoreAdd, Nick); });
  connect(mnu_message, &QPushButton::clicked, this, [this] {
    if (BrenvoltWindow)
      BrenvoltWindow->OpenChatWindow(Nick);
  });
  connect(mnu_refresh, &QPushButton::clicked, this, [this] { Win::Queue(MsgWhois, Nick); });
  connect(mnu_browse, &QPushButton::clicked, this, [this] { Win::Queue(MsgBrowse, Nick); });
}

TBrenvoltWhoisWindow::~TBrenvoltWhoisWindow() {
  if (BrenvoltWindow)
    Unregister(BrenvoltWindow->WhoisWindows, this);
}

void TBrenvoltWhoisWindow::ApplyTexts() {
  // The whois section has texts for the first five; refresh and browse read as the users popup's
  // refresh and the channel members' browse.
  QPushButton *const Numbered[] = {mnu_close, mnu_hotlist, mnu_friend, mnu_ignore, mnu_message};
  // The order of Numbered is the order of the texts from WMENU_CLOSE on; moving a button in one
  // needs the same move in the other.
  for (int I = 0; I < 5; I++)
    Numbered[I]->setText(Q(GetGuiText(WMENU_CLOSE + I)));
  mnu_refresh->setText(Q(GuiCaption("Users", "LIST_MENU_REFRESH")));
  mnu_browse->setText(Q(GuiCaption("Channels", "CHMNU_BROWSE")));
}

// The fields start empty and the buttons read them at the click, so they must be filled before the
// dialog is shown. The buttons at most hide the dialog, so it can serve one invitation after
// another.
TBrenvoltInvitation::TBrenvoltInvitation() {
  auto *L = new QVBoxLayout(this);
  for (QLineEdit *&Field : Fields) {
    Field = new QLineEdit();
    Field->setReadOnly(true);
  }
  // The nick is named in the buttons' commands, not shown.
  Fields[0]->hide();
  lbl_channel = new QLabel();
  lbl_topic = new QLabel();
  L->addWidget(Fields[0]);
  L->addWidget(lbl_channel);
  L->addWidget(Fields[1]);
  L->addWidget(lbl_topic);
  L->addWidget(Fields[2]);
  Accept = new QPushButton("Join");
  btn_deny = new QPushButton();
  btn_ignore = new QPushButton();
  btn_whois = new QPushButton();
  btn_hotlist = new QPushButton();
  btn_message = new QPushButton();
  auto *Row = new QHBoxLayout();
  for (QPushButton *Button : {Accept, btn_deny, btn_ignore, btn_whois, btn_hotlist, btn_message})
    Row->addWidget(Button);
  L->addLayout(Row);
  connect(Accept, &QPushButton::clicked, this, [this] {
    hide();
    if (!Running)
      return;
    // The acceptance is queued ahead of the join. The channel is still readable here because
    // hiding the dialog leaves its fields alone.
    TBrenvoltWindow::Queue(MsgInviteAccept, "");
    TBrenvoltWindow::Queue(MsgJoinChannel, B(Fields[1]->text()));
  });
  connect(btn_deny, &QPushButton::clicked, this, [this] {
    hide();
    if (Running)
      TBrenvoltWindow::Queue(MsgInviteDecline, "");
  });
  const std::pair<QPushButton *, int32_t> ToNick[] = {
      {btn_whois, MsgWhois}, {btn_hotlist, MsgHotlistAdd}, {btn_ignore, MsgIgnoreAdd}};
  // These three leave the dialog open, so the invitation can still be answered. Id is copied under
  // its own name because a structured binding cannot be captured directly in C++17.
  for (const auto &[Button, Id] : ToNick)
    connect(Button, &QPushButton::clicked, this, [this, Id = Id] { TBrenvoltWindow::Queue(Id, B(Fields[0]->text())); });
  connect(btn_message, &QPushButton::clicked, this, [this] {
    if (BrenvoltWindow)
      BrenvoltWindow->OpenChatWindow(B(Fields[0]->text()));
  });
}

void TBrenvoltInvitation::showEvent(QShowEvent *Event) {
  // Texts INV_CAPTION to INV_PRIVMSG, in this order.
  setWindowTitle(Q(GetGuiText(INV_CAPTION)));
  QWidget *Captioned[] = {lbl_channel, lbl_topic, Accept, btn_deny, btn_ignore, btn_whois, btn_hotlist, btn_message};
  for (size_t I = 0; I < std::size(Captioned); I++) {
    const QString Text = Q(GetGuiText(INV_CAPTION + 1 + static_cast<int32_t>(I)));
    if (auto *Button = qobject_cast<QPushButton *>(Captioned[I])) {
      Button->setText(Text);
      SizeButton(Button);
    } else {
      static_cast<QLabel *>(Captioned[I])->setText(Text);
    }
  }
  // Comes after the captions, since the button widths they set decide how wide the dialog is.
  CentreInArea(this);
  QDialog::showEvent(Event);
}

TBrenvoltWarnWindow::TBrenvoltWarnWindow() {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  resize(743, 359);
  Memo = new QPlainTextEdit();
  Memo->setReadOnly(true);
  // font() and palette() give copies; the changes count only once they are set back on the memo.
  QFont Font = Memo->font();
  Font.setBold(true);
  Font.setPixelSize(32);
  Memo->setFont(Font);
  QPalette P = Memo->palette();
  P.setColor(QPalette::Text, Qt::red);
  Memo->setPalette(P);
  auto *L = new QVBoxLayout(this);
  L->addWidget(Memo);
  CentreInArea(this);
}

TBrenvoltChatWindow *TBrenvoltWindow::FindChatWindow(const std::string &Nick) const {
  // The wallop window is no user's: a user named "Wallops" gets a chat window of its own.
  const QString Wanted = Q(Nick).toLower();
  for (TBrenvoltChatWindow *Window : ChatWindows)
    if (!Window->Wallop && Q(Window->Nick).toLower() == Wanted)
      return Window;
  return nullptr;
}

// Keeps a single wallop window, recognised by its flag and not by its name. Callers must expect
// null while Running is false.
TBrenvoltChatWindow *TBrenvoltWindow::OpenWallopWindow() {
  if (!Running)
    return nullptr;
  for (TBrenvoltChatWindow *Window : ChatWindows)
    if (Window->Wallop)
      return Window;
  auto *Win = new TBrenvoltChatWindow("Wallops", true);
  ApplyMenuFonts(Win);
  ChatWindows.push_back(Win);
  Win->setWindowTitle("Wallops");
  Win->show();
  Win->Edit->setFocus();
  return Win;
}

// A window already open is returned as it is, without raising it or moving the focus, and keeps
// the spelling of the nick it was opened with. Only a new one is shown and focused.
TBrenvoltChatWindow *TBrenvoltWindow::OpenChatWindow(const std::string &Nick) {
  if (!Running)
    return nullptr;
  if (TBrenvoltChatWindow *Found = FindChatWindow(Nick))
    return Found;
  auto *Win = new TBrenvoltChatWindow(Nick);
  ApplyMenuFonts(Win);
  ChatWindows.push_back(Win);
  Win->setWindowTitle(Q(GetGuiText1(CHAT_CAPTION, Nick)));
  Win->show();
  Win->Edit->setFocus();
  return Win;
}

TBrenvoltChannelWindow *TBrenvoltWindow::FindChannelWindow(const std::string &Channel) const {
  return FindIn(ChannelWindows, Channel, &TBrenvoltChannelWindow::Channel);
}

TBrenvoltChannelWindow *TBrenvoltWindow::OpenChannelWindow(const std::string &Channel) {
  if (!Running)
    return nullptr;
  if (TBrenvoltChannelWindow *Found = FindChannelWindow(Channel))
    return Found;
  auto *Win = new TBrenvoltChannelWindow(Channel);
  ApplyMenuFonts(Win);
  // Registered before it is shown, so a search made from then on finds it instead of opening a
  // second one.
  ChannelWindows.push_back(Win);
  Win->show();
  Win->Edit->setFocus();
  return Win;
}

TBrenvoltBrowseWindow *TBrenvoltWindow::FindBrowseWindow(const std::string &Nick) const {
  return FindIn(BrowseWindows, Nick, &TBrenvoltBrowseWindow::Nick);
}

TBrenvoltBrowseWindow *TBrenvoltWindow::OpenBrowseWindow(const std::string &Nick) {
  if (!Running)
    return nullptr;
  if (TBrenvoltBrowseWindow *Found = FindBrowseWindow(Nick))
    return Found;
  auto *Win = new TBrenvoltBrowseWindow(Nick);
  ApplyWindowFont(Win, Interface_FontSizeBrowse);
  ApplyMenuFonts(Win);
  BrowseWindows.push_back(Win);
  Win->show();
  return Win;
}

// Unlike the other Open methods it does not show a new window, and the button captions are still
// blank: the window needs ApplyTexts and show() afterwards.
TBrenvoltWhoisWindow *TBrenvoltWindow::OpenWhoisWindow(const std::string &Nick) {
  if (!Running)
    return nullptr;
  if (TBrenvoltWhoisWindow *Found = FindIn(WhoisWindows, Nick, &TBrenvoltWhoisWindow::Nick))
    return Found;
  auto *Win = new TBrenvoltWhoisWindow(Nick);
  ApplyWindowFont(Win, Interface_FontSizeWhois);
  WhoisWindows.push_back(Win);
  return Win;
}

// The loops end only because each destructor shortens the registry, which the browse and whois
// windows do only while BrenvoltWindow is set. Call this before that pointer is cleared, or the
// same window would be deleted twice.
void TBrenvoltWindow::CloseAllWindows() {
  // Each window leaves its registry as it is destroyed; last first.
  while (!ChannelWindows.empty())
    delete ChannelWindows.back();
  while (!ChatWindows.empty())
    delete ChatWindows.back();
  while (!WhoisWindows.empty())
    delete WhoisWindows.back();
  while (!BrowseWindows.empty())
    delete BrowseWindows.back();
}
