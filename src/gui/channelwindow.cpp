// The channel window (lines, members and their menu, the edit line with its history) and the channel
// attributes dialog.

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <mutex>

#include "base/class_doublecmdlist.h"
#include "base/logging.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "gui/channelattr.h"
#include "gui/interface.h"
#include "gui/mainwindow.h"
#include "gui/qtext.h"
#include "gui/windows.h"
#include "loop/thread.h"
#include "loop/windowitems.h"
#include "state/channels.h"

namespace {

// AddLine trims to this count and appends afterwards, so a full log holds 1001 lines until the
// next trim.
constexpr int32_t ChannelLogLines = 1000; // lines kept before one is added

// A QPointer turns null by itself when Qt deletes the dialog, for instance together with its
// parent window, so BrenvoltChannelAttr then builds a new one instead of returning a dangling
// pointer.
QPointer<TBrenvoltChannelAttr> AttrDialog;

} // namespace

TBrenvoltChannelWindow::TBrenvoltChannelWindow(const std::string &AChannel) : Channel(AChannel) {
  // close() also deletes the object, so no pointer to the window may be used after it. The
  // destructor takes the window out of the main window's list.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(Q(Channel));
  Log = new TLogView();
  Users = new QListWidget();
  // The list re-sorts as row texts change, so a row number is no lasting handle to a member. Rows
  // are found by the nick stored under Qt::UserRole.
  Users->setSortingEnabled(true);
  Users->setSelectionMode(QAbstractItemView::ExtendedSelection);
  Edit = new QLineEdit();
  // The filter sees key presses before the line edit does, which lets this window take Enter, Up
  // and Down for sending and history.
  Edit->installEventFilter(this);
  auto *Top = new QHBoxLayout();
  Top->addWidget(Log, 3);
  Top->addWidget(Users, 1);
  auto *L = new QVBoxLayout(this);
  L->addLayout(Top, 1);
  L->addWidget(Edit);
  resize(640, 400);
  ApplyWindowFont(this, Interface_FontSizeChannels);
  // The offset grows with the number of listed windows: 2 in the list give 40, and without a main
  // window it is 0.
  CentreInArea(this, 20 * (BrenvoltWindow ? static_cast<int>(BrenvoltWindow->ChannelWindows.size()) : 0));

  // The member menu: every item acts for the selected members.
  PopupMenu1 = new QMenu(this);
  // Each captioned item remembers its text number, so a change of language can set it again.
  auto Item = [this](QMenu *Menu, int32_t Text, std::function<void()> Act) {
    QAction *A = Menu->addAction(Q(GetGuiText(Text)), this, std::move(Act));
    MenuTexts.emplace_back(A, Text);
    return A;
  };
  // Gives the topmost selected nick in list order, not the one clicked first, and an empty string
  // when nothing is selected. It reads the selection anew at each call.
  auto First = [this]() -> std::string {
    const std::vector<std::string> Nicks = SelectedNicks();
    return Nicks.empty() ? std::string() : Nicks.front();
  };
  // Turns an action for one nick into a menu handler that runs it for each selected nick. The
  // selection is read when the item is triggered, and Act is captured by copy because the handler
  // outlives this constructor.
  auto Each = [this](std::function<void(const std::string &)> Act) {
    return [this, Act] {
      for (const std::string &Nick : SelectedNicks())
        Act(Nick);
    };
  };
  // Builds a handler that sends a command as ordinary channel text, one message per selected nick.
  // With channel "#chat" and nick "bob", ">op " queues "#chat >op bob"; After is appended behind
  // the nick for commands that take a further argument.
  auto Say = [this, Each](const std::string &Command, const std::string &After = "") {
    return Each([this, Command, After](const std::string &Nick) {
      TBrenvoltWindow::Queue(MsgChannelSay, Channel + " " + Command + Nick + After);
    });
  };
  Item(PopupMenu1, CHMNU_IM, [First] {
    if (Running && BrenvoltWindow && !First().empty())
      BrenvoltWindow->OpenChatWindow(First());
  });
  Item(PopupMenu1, CHMNU_WHOIS, [First] {
    if (Running && !First().empty())
      TBrenvoltWindow::Queue(MsgWhois, First());
  });
  Item(PopupMenu1, CHMNU_BROWSE,
       Each([](const std::string &Nick) { TBrenvoltWindow::Queue(MsgBrowse, Nick); }));
  Item(PopupMenu1, CHMNU_FRIENDS, Say(">a friends add "));
  Item(PopupMenu1, CHMNU_REMFRIENDS, Say(">a friends remove "));
  PopupMenu1->addSeparator();
  const std::pair<int32_t, const char *> ChannelCommands[] = {
      {CHMNU_OP, ">op "},   {CHMNU_DEOP, ">deop "},   {CHMNU_VOICE, ">voice "}, {CHMNU_UNVOICE, ">unvoice "},
      {CHMNU_BAN, ">ban "}, {CHMNU_BANIP, ">banip "}, {CHMNU_KICK, ">kick "},
  };
  for (const auto &[Text, Command] : ChannelCommands)
    Item(PopupMenu1, Text, Say(Command));
  // The nick comes first here and the channel last, so this queues "bob channel #chat".
  Item(PopupMenu1, CHMNU_MUZZLE, Each([this](const std::string &Nick) {
         TBrenvoltWindow::Queue(MsgToggleMuzzle, Nick + " channel " + Channel);
       }));
  QMenu *Levels = PopupMenu1->addMenu(Q(GetGuiText(CHMNU_LEVEL)));
  // The submenu is not made through Item, so its action is recorded by hand; otherwise ApplyTexts
  // would leave its caption in the old language.
  MenuTexts.emplace_back(Levels->menuAction(), CHMNU_LEVEL);
  const char *LevelCaptions[] = {"Leech", "User", "Moderator", "Admin", "Elite"};
  // The position in LevelCaptions is the number sent, so the order of the captions matters:
  // "Moderator" sends ">a level bob 2". These captions are not in MenuTexts and stay the same in
  // every language.
  for (int I = 0; I < 5; I++)
    Levels->addAction(LevelCaptions[I], this, Say(">a level ", std::string(" ").append(std::to_string(I))));
  Item(PopupMenu1, CHMNU_COPYNAME, [First] {
    if (Running && !First().empty())
      QApplication::clipboard()->setText(Q(First()));
  });
  Users->setContextMenuPolicy(Qt::CustomContextMenu);
  // The point arrives in coordinates of the viewport, as with other scroll areas, so it has to be
  // mapped through the viewport and not through the list itself.
  connect(Users, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &P) { PopupMenu1->popup(Users->viewport()->mapToGlobal(P)); });

  popup_log = new QMenu(this);
  mnu_log_clear = Item(popup_log, MENU_CLEAR, [this] { Log->clear(); });
  mnu_log_copy = Item(popup_log, MENU_COPY, [this] {
    for (int I = 0; I < Log->count(); I++)
      if (Log->item(I)->isSelected())
        QApplication::clipboard()->setText(Log->item(I)->text());
  });
  // The handler is empty because just the check mark counts: AddLine reads it for each new line.
  mnu_log_pause = Item(popup_log, MENU_PAUSE, [] {});
  mnu_log_pause->setCheckable(true);
  Log->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Log, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &P) { popup_log->popup(Log->viewport()->mapToGlobal(P)); });
  // This has to follow the creation of Log, Users and Edit, since it goes through all three.
  ApplyColors();
}

// Without this the main window would keep a pointer to a deleted window. When the main window is
// gone there is no list left to update.
TBrenvoltChannelWindow::~TBrenvoltChannelWindow() {
  if (BrenvoltWindow)
    std::erase(BrenvoltWindow->ChannelWindows, this);
}

void TBrenvoltChannelWindow::closeEvent(QCloseEvent *Event) {
  // Closing the window leaves the channel; while the server is stopped it only closes.
  if (Running)
    TBrenvoltWindow::Queue(MsgPartChannel, Channel);
  Event->accept();
}

// Sets each recorded caption again from its text number, so the existing actions survive a
// language change with their handlers and check marks.
void TBrenvoltChannelWindow::ApplyTexts() {
  for (const auto &[Action, Text] : MenuTexts)
    Action->setText(Q(GetGuiText(Text)));
}

void TBrenvoltChannelWindow::ApplyColors() {
  // The list type is spelled out because three different widget pointer types would not deduce to
  // one.
  for (QWidget *View : std::initializer_list<QWidget *>{Log, Users, Edit})
    ApplyViewColors(View);
}

// Reads the nicks from Qt::UserRole, since the visible row text also contains the speed and other
// words. The result follows list order and is empty when nothing is selected.
std::vector<std::string> TBrenvoltChannelWindow::SelectedNicks() const {
  std::vector<std::string> Nicks;
  for (int I = 0; I < Users->count(); I++)
    if (Users->item(I)->isSelected())
      Nicks.push_back(B(Users->item(I)->data(Qt::UserRole).toString()));
  return Nicks;
}

// Trims first and appends second. It reads mnu_log_pause, so it can run only after the constructor
// has made the menus.
void TBrenvoltChannelWindow::AddLine(int32_t Colour, const std::string &Text) {
  TrimLog(Log, ChannelLogLines);
  // Each line carries its own colour, so two windows never share (or shift) a colour table.
  Log->AddLine(Colour, Channels_TimeStamp ? TimeStampPrefix() + Text : Text, !mnu_log_pause->isChecked());
  // With this setting on, each arriving line moves the keyboard focus to the edit line of this
  // window.
  if (Interface_SwitchChat)
    Edit->setFocus();
}

// Handles commands that concern just the window and returns true when the line must not go to the
// server. The whole line has to match in any case: ">CLS" clears the log, ">cls now" is sent on.
bool TBrenvoltChannelWindow::ProcessCommand(const std::string &Text) {
  if (LowerCase(Text) != ">cls")
    return false;
  Log->clear();
  return true;
}

void TBrenvoltChannelWindow::SendLine() {
  // While the server is stopped the typed text stays in the edit line.
  if (!Running)
    return;
  // A leading slash is an alternative spelling of the command sign, so "/op bob" becomes ">op bob"
  // and is queued as "#chat >op bob".
  std::string Text = B(Edit->text());
  if (!Text.empty() && Text[0] == '/')
    Text[0] = '>';
  // The order of the tests matters: the empty check guards Text[0], and ProcessCommand runs just
  // for lines that start with '>'.
  if (Text.empty() || Text[0] != '>' || !ProcessCommand(Text))
    TBrenvoltWindow::Queue(MsgChannelSay, Channel + " " + Text);
  // The history keeps the converted line, so Up brings back ">op bob" after "/op bob" was typed.
  // Lines handled by ProcessCommand are kept too.
  History.Add(Text);
  Edit->clear();
}

// Returning true swallows the key, so the line edit does not act on it as well. Other keys and
// other objects go on to QWidget.
bool TBrenvoltChannelWindow::eventFilter(QObject *Object, QEvent *Event) {
  if (Object == Edit && Event->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent *>(Event)->key(), Edit,
                                                                       History, [this] { SendLine(); }))
    return true;
  return QWidget::eventFilter(Object, Event);
}

// ---- channel attributes ----

TBrenvoltChannelAttr::TBrenvoltChannelAttr() : QDialog(BrenvoltWindow) {
  // Labels, buttons and boxes get no caption here. Fill sets them at each opening, so they follow
  // the current language.
  edit_topic = new QLineEdit();
  edit_limit = new QSpinBox();
  // The spin box clamps what Fill sets, so btn_okClick sends a number from 2 to 65535.
  edit_limit->setRange(2, 65535);
  edit_level = new QComboBox();
  cb_registered = new QCheckBox();
  cb_private = new QCheckBox();
  cb_moderated = new QCheckBox();
  cb_topic = new QCheckBox();
  box_attr = new QGroupBox();
  auto *Modes = new QVBoxLayout(box_attr);
  for (QCheckBox *Box : {cb_registered, cb_private, cb_moderated, cb_topic})
    Modes->addWidget(Box);
  edit_motd = new QPlainTextEdit();
  btn_ok = new QPushButton();
  btn_cancel = new QPushButton();
  lbl_topic = new QLabel();
  lbl_limit = new QLabel();
  lbl_level = new QLabel();
  lbl_motd = new QLabel();
  auto *Form = new QFormLayout();
  Form->addRow(lbl_topic, edit_topic);
  Form->addRow(lbl_limit, edit_limit);
  Form->addRow(lbl_level, edit_level);
  // Installing the layouts makes the widgets children of the dialog or of box_attr, so Qt deletes
  // them and the raw pointers need no cleanup.
  auto *L = new QVBoxLayout(this);
  L->addLayout(Form);
  L->addWidget(box_attr);
  L->addWidget(lbl_motd);
  L->addWidget(edit_motd);
  auto *Buttons = new QHBoxLayout();
  Buttons->addStretch();
  Buttons->addWidget(btn_ok);
  Buttons->addWidget(btn_cancel);
  L->addLayout(Buttons);
  connect(btn_ok, &QPushButton::clicked, this, [this] { btn_okClick(); });
  // Cancel just hides the dialog. The edits stay in the fields until the next Fill that finds its
  // channel overwrites them.
  connect(btn_cancel, &QPushButton::clicked, this, [this] { hide(); });
}

void TBrenvoltChannelAttr::Fill(const std::string &Name) {
  // Hiding comes first so that an unknown channel leaves no dialog open with the values of the
  // previous one.
  hide();
  ChannelName = Name;
  {
    // The channel belongs to shared state, so Ch is used in this block alone. StateLock is a plain
    // mutex: nothing called while it is held may lock it again.
    std::lock_guard<std::mutex> Guard(StateLock);
    const TChannel *Ch = FindChannel(Name);
    if (!Ch)
      return;
    // The dialog is reused, so without clearing, each opening would add six more levels to the
    // list.
    edit_level->clear();
    for (uint8_t Level = 0; Level < 6; Level++)
      edit_level->addItem(Q(LevelName(Level)));
    edit_topic->setText(Q(Ch->Topic));
    edit_limit->setValue(Ch->Limit);
    // A level of 6 or more selects nothing, and btn_okClick then sends no level message instead of
    // replacing it with a wrong one.
    edit_level->setCurrentIndex(Ch->Level < 6 ? Ch->Level : -1);
    cb_registered->setChecked(Ch->Modes & chRegistered);
    cb_private->setChecked(Ch->Modes & chPrivate);
    cb_moderated->setChecked(Ch->Modes & chModerated);
    cb_topic->setChecked(Ch->Modes & chTopic);
    QStringList Lines;
    for (const TStringHashItem *P = Ch->Motd.First; P; P = P->Next)
      if (!P->Str.empty())
        Lines << Q(P->Str);
    // This is the baseline btn_okClick compares with. Empty lines are already left out of it, so
    // leaving them out does not count as an edit.
    ShownMotd = Lines.join('\n');
    edit_motd->setPlainText(ShownMotd);
  }
  setWindowTitle(Q(GetGuiText1(EDITCH_CAPTION, Name)));
  QLabel *Labels[] = {lbl_topic, lbl_limit, lbl_level, lbl_motd};
  // The text numbers from EDITCH_TOPIC on must be consecutive and in the order of Labels: I = 2
  // puts EDITCH_TOPIC + 2 on lbl_level.
  for (int I = 0; I < 4; I++)
    Labels[I]->setText(Q(GetGuiText(EDITCH_TOPIC + I)));
  btn_ok->setText(Q(GetGuiText(EDITCH_OK)));
  btn_cancel->setText(Q(GetGuiText(EDITCH_CANCEL)));
  box_attr->setTitle(Q(std::string(" ").append(GetGuiText(EDITCH_ATTR)).append(" ")));
  QCheckBox *Boxes[] = {cb_registered, cb_private, cb_moderated, cb_topic};
  // The same holds for the four numbers from EDITCH_REGISTERED on and the order of Boxes.
  for (int I = 0; I < 4; I++)
    Boxes[I]->setText(Q(GetGuiText(EDITCH_REGISTERED + I)));
  show();
  edit_topic->setFocus();
}

// Topic, limit and modes are queued whether or not they were changed; the level needs a selection
// and the MOTD file a real edit. Nothing is sent while the server is stopped, though the dialog
// still closes.
void TBrenvoltChannelAttr::btn_okClick() {
  hide();
  if (!Running)
    return;
  const std::string &Ch = ChannelName;
  TBrenvoltWindow::Queue(MsgChannelTopic, Ch + " " + B(edit_topic->text()));
  TBrenvoltWindow::Queue(MsgChannelLimit, Ch + " " + std::to_string(edit_limit->value()));
  if (edit_level->currentIndex() >= 0)
    TBrenvoltWindow::Queue(MsgChannelLevel, Ch + " " + std::to_string(edit_level->currentIndex()));
  // Each box gives a signed word, so unchecked modes are switched off explicitly. With just the
  // first box checked the message reads "#chat +REGISTERED -PRIVATE -MODERATED -TOPIC".
  auto Mode = [](const QCheckBox *Box, const char *Word) { return std::string(Box->isChecked() ? " +" : " -") + Word; };
  TBrenvoltWindow::Queue(MsgChannelMode, Ch + Mode(cb_registered, "REGISTERED") +
                                             Mode(cb_private, "PRIVATE") + Mode(cb_moderated, "MODERATED") +
                                             Mode(cb_topic, "TOPIC"));
  // Only a name that stays inside its own file gets one. An unchanged MOTD is not written: the file
  // may hold what the server could not read, and is then kept.
  const std::string File = ChannelMotdFileName(Ch);
  if (!File.empty() && edit_motd->toPlainText() != ShownMotd) {
    TMyStringList Lines;
    for (const QString &Line : edit_motd->toPlainText().split('\n'))
      Lines.Add(B(Line));
    try {
      Lines.SaveToFile(File);
    } catch (...) {
      // An unwritable file leaves the channel's MOTD as it was.
      DebugLogException("saving \"" + File + "\"");
    }
  }
  // Queued after the file is written, so a reload finds the new text. It is also sent when nothing
  // was written or the save failed.
  TBrenvoltWindow::Queue(GuiChannelMotd, Ch);
  sync_reply_list->AddCmd(EvRefreshChannels, 0, "", "");
}

TBrenvoltChannelAttr *BrenvoltChannelAttr() {
  if (!AttrDialog)
    AttrDialog = new TBrenvoltChannelAttr();
  return AttrDialog;
}
