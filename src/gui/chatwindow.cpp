// The chat window: one private conversation of the console user (or the wallops that reach it), its
// typed-line history and its menus.

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenuBar>
#include <QVBoxLayout>

#include "base/logging.h"
#include "base/msgids.h"
#include "base/vars.h"
#include "config/settings.h"
#include "gui/interface.h"
#include "gui/mainwindow.h"
#include "gui/qtext.h"
#include "gui/windows.h"
#include "loop/thread.h"

namespace {

constexpr int32_t ChatLogLines = 300; // lines kept before one is added
constexpr size_t HistoryLines = 100;

// Qt reports the main Enter key as Key_Return and the one on the keypad as Key_Enter, so both are
// needed.
bool IsEnter(int Key) { return Key == Qt::Key_Return || Key == Qt::Key_Enter; }

} // namespace

// Builds the window with fixed English captions, which showEvent replaces through ApplyTexts. Nick
// and Wallop are set once here and decide where SendLine sends.
TBrenvoltChatWindow::TBrenvoltChatWindow(const std::string &ANick, bool AWallop) : Nick(ANick), Wallop(AWallop) {
  setAttribute(Qt::WA_DeleteOnClose);
  Log = new TLogView();
  Edit = new QLineEdit();
  Edit->setFrame(false);
  Edit->installEventFilter(this);
  auto *Menu = new QMenuBar();
  mnu_close = Menu->addAction("Close", this, [this] { close(); });
  // Makes a menu handler that queues one message about this window's nick: with Prefix "add " and
  // nick "bob" the text is "add bob". Id and Prefix are copied because the handler outlives the
  // constructor, and Running is tested at the click.
  auto Command = [this](int32_t Id, std::string Prefix) {
    return [this, Id, Prefix] {
      if (Running)
        TBrenvoltWindow::Queue(Id, Prefix + Nick);
    };
  };
  mnu_hotlist = Menu->addAction("Hotlist", this, Command(MsgHotlistAdd, ""));
  mnu_friend = Menu->addAction("Friend", this, Command(MsgFriends, "add "));
  mnu_whois = Menu->addAction("Whois", this, Command(MsgWhois, ""));
  mnu_ignore = Menu->addAction("Ignore", this, Command(MsgIgnoreAdd, ""));
  popup_log = new QMenu(this);
  mnu_log_clear = popup_log->addAction("Clear", this, [this] { Log->clear(); });
  mnu_log_copy = popup_log->addAction("Copy", this, [this] {
    for (int I = 0; I < Log->count(); I++)
      if (Log->item(I)->isSelected())
        QApplication::clipboard()->setText(Log->item(I)->text());
  });
  // No handler is needed, as AddLine reads the check mark itself.
  mnu_log_pause = popup_log->addAction("Pause");
  mnu_log_pause->setCheckable(true);
  Log->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Log, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &P) { popup_log->popup(Log->viewport()->mapToGlobal(P)); });
  auto *L = new QVBoxLayout(this);
  L->setMenuBar(Menu);
  L->addWidget(Log, 1);
  L->addWidget(Edit);
  resize(418, 322);
  ApplyWindowFont(this, Interface_FontSizeChat);
  // Each further window opens 20 pixels higher than the one before.
  CentreInArea(this, 20 * (BrenvoltWindow ? static_cast<int>(BrenvoltWindow->ChatWindows.size()) : 0));
  ApplyColors();
  // On a window not yet shown this state takes effect when it is shown, so the window opens
  // minimized.
  if (Channels_ChatMinimize)
    setWindowState(Qt::WindowMinimized);
}

TBrenvoltChatWindow::~TBrenvoltChatWindow() {
  // The main window's list is walked when a wallop arrives, so a deleted window must not stay in
  // it.
  if (BrenvoltWindow)
    std::erase(BrenvoltWindow->ChatWindows, this);
}

void TBrenvoltChatWindow::showEvent(QShowEvent *Event) {
  // Runs before the base handler, so the captions are up to date at each show event.
  ApplyTexts();
  QWidget::showEvent(Event);
}

void TBrenvoltChatWindow::ApplyTexts() {
  // The menu bar captions are looked up under "Chat", those of the log menu further down under
  // "Menu". Pairing each action with its key keeps the two from drifting apart.
  const std::pair<QAction *, const char *> Captions[] = {
      {mnu_close, "MNU_CLOSE"}, {mnu_hotlist, "MNU_HOTLIST"}, {mnu_friend, "MNU_FRIEND"},
      {mnu_whois, "MNU_WHOIS"}, {mnu_ignore, "MNU_IGNORE"},
  };
  for (const auto &[Action, Key] : Captions)
    Action->setText(Q(GuiCaption("Chat", Key)));
  mnu_log_clear->setText(Q(GuiCaption("Menu", "MENU_CLEAR")));
  mnu_log_copy->setText(Q(GuiCaption("Menu", "MENU_COPY")));
  mnu_log_pause->setText(Q(GuiCaption("Menu", "MENU_PAUSE")));
}

void TBrenvoltChatWindow::ApplyColors() {
  ApplyViewColors(Log);
  ApplyViewColors(Edit);
}

// Works like the channel window's AddLine but with its own limit and timestamp setting. The last
// argument is false while Pause is checked.
void TBrenvoltChatWindow::AddLine(int32_t Colour, const std::string &Text) {
  TrimLog(Log, ChatLogLines);
  // The colour travels with the line (TLogView), so no line takes another's colour when old ones go.
  Log->AddLine(Colour, Console_ChatTimeStamp ? TimeStampPrefix() + Text : Text, !mnu_log_pause->isChecked());
  if (Interface_SwitchChat)
    Edit->setFocus();
}

// A wallop window sends the bare text, since it has no single recipient; otherwise the nick goes
// in front, as in "bob hello". The line is not added to Log here: LogPrivateMessage is what writes
// an own private message into a chat window.
void TBrenvoltChatWindow::SendLine() {
  if (!Running)
    return;
  const std::string Text = B(Edit->text());
  if (Wallop)
    TBrenvoltWindow::Queue(MsgWallop, Text);
  else
    TBrenvoltWindow::Queue(MsgPrivateMessage, Nick + " " + Text);
  History.Add(Text);
  Edit->clear();
}

// HandleKey is shared with the channel window, so it gets SendLine as a callback and this window's
// own history.
bool TBrenvoltChatWindow::eventFilter(QObject *Object, QEvent *Event) {
  if (Object == Edit && Event->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent *>(Event)->key(), Edit,
                                                                       History, [this] { SendLine(); }))
    return true;
  return QWidget::eventFilter(Object, Event);
}

// ---- shared by the chat and channel windows ----

void TTypedHistory::Add(const std::string &Text) {
  // Pos ends up one past the newest line, so the next Up shows that line. After adding "a" and "b"
  // Pos is 2; Up gives "b" at 1 and then "a" at 0.
  Lines.push_back(Text);
  Pos = static_cast<int32_t>(Lines.size());
  if (Lines.size() > HistoryLines) {
    Lines.erase(Lines.begin());
    // Removing the front shifts the lines down by one. Pos follows from 101 to 100 and so still
    // points one past the newest.
    Pos--;
  }
}

void TTypedHistory::Up(QLineEdit *Edit) {
  // The decrement comes before the read, since Pos may be one past the end. At the oldest line Up
  // keeps showing it, and with no history the typed text stays.
  if (Pos > 0)
    Edit->setText(Q(Lines[static_cast<size_t>(--Pos)]));
  else if (!Lines.empty())
    Edit->setText(Q(Lines.front()));
}

void TTypedHistory::Down(QLineEdit *Edit) {
  // The cast to a signed type matters for an empty history: the bound becomes -1 rather than a
  // huge unsigned number. With 3 lines and Pos 1, Down shows Lines[2]; the next Down clears the
  // edit and sets Pos to 3.
  if (Pos < static_cast<int32_t>(Lines.size()) - 1) {
    Edit->setText(Q(Lines[static_cast<size_t>(++Pos)]));
    return;
  }
  Pos = static_cast<int32_t>(Lines.size());
  Edit->clear();
}

void TrimLog(TLogView *Log, int32_t Keep) {
  if (Log->count() <= Keep)
    return;
  // Painting is off while lines are removed, so the view is not redrawn for each. The early return
  // above spares the usual call this switching.
  Log->setUpdatesEnabled(false);
  // The oldest line is at row 0 after each removal. takeItem hands the item over to the caller,
  // hence the delete.
  while (Log->count() > Keep)
    delete Log->takeItem(0);
  Log->setUpdatesEnabled(true);
}

// Returns true when the key was used, which makes the event filters swallow it. For other keys
// false lets the line edit handle normal typing.
bool HandleKey(int Key, QLineEdit *Edit, TTypedHistory &History, const std::function<void()> &Send) {
  if (IsEnter(Key))
    Send();
  else if (Key == Qt::Key_Up)
    History.Up(Edit);
  else if (Key == Qt::Key_Down)
    History.Down(Edit);
  else
    return false;
  return true;
}
