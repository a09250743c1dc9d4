/*
 * Builds the small dialogs around the main window: notice modes, a one-line input, linked-server
 * properties, the language chooser and the about box. The first three are built once, on demand,
 * and reused, so their captions and values are loaded again before each showing; the last two live
 * on the stack for one modal run. Input leaves a reused dialog as a queued message or event, not
 * as a direct change to the server's data. Server records and the console user's flags are shared
 * state, touched here only under StateLock. The server-properties dialog also acts as storage:
 * after OK its hidden widgets hold the values until ApplyServerAttr copies them into the record.
 */
#include "gui/dialogs.h"

#include <QAction>
#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <functional>
#include <mutex>

#include "base/class_doublecmdlist.h"
#include "base/classes2.h"
#include "base/convert.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "base/vars.h"
#include "config/cmdline.h"
#include "config/inifile.h"
#include "config/lang.h"
#include "config/loadconfig.h"
#include "config/settings.h"
#include "config/textids.h"
#include "gui/interface.h"
#include "gui/mainwindow.h"
#include "gui/qtext.h"
#include "gui/setupwizard.h"
#include "loop/localusers.h"
#include "loop/thread.h"
#include "loop/windowitems.h"
#include "state/users.h"
#include "transport/servers.h"

namespace {

// The notice modes in the order the OK button sends them, each with its hide bit.
struct TModeBox {
  const char *Word;
  uint32_t Bit;
};
// The index here is also the index into Boxes and fixes the position in the grid, so the table
// must have exactly Count rows. A missing row would leave a null Word, which the constructor and
// the OK handler both use as text.
constexpr TModeBox ModeBoxes[TBrenvoltMode::Count] = {
    {"ERROR", modeError},       {"ANNOUNCE", modeAnnounce}, {"MBAN", modeMban},       {"MBANCONN", modeMbanConn},
    {"SBAN", modeSban},         {"SBANCONN", modeSbanConn}, {"CHANGE", modeChange},   {"KILL", modeKill},
    {"LEVEL", modeLevel},       {"SERVER", modeServer},     {"MUZZLE", modeMuzzle},   {"PORT", modePort},
    {"WALLOP", modeWallop},     {"CLOAK", modeCloak},       {"FLOOD", modeFlood},     {"MSG", modeMsg},
    {"WHOIS", modeWhois},       {"BROWSE", modeBrowse},     {"FRIEND", modeFriend},   {"CHANNEL", modeChannel},
    {"REGISTER", modeRegister}, {"VAR", modeVar},           {"PING", modePing},       {"LEECH", modeLeech},
    {"SAMENIC", modeSameNick},
};

// These pointers clear themselves when their dialog is destroyed, which also happens when a parent
// window deletes its children. The accessors and FreeDialogs therefore never see a stale address.
QPointer<TBrenvoltMode> ModeDialog;
QPointer<TBrenvoltEdit> EditDialog;
QPointer<TBrenvoltServerAttr> ServerAttrDialog;

// Read at the moment a dialog is built: one created while BrenvoltWindow is null stays without a
// parent, and only FreeDialogs deletes it.
QWidget *DialogParent() { return BrenvoltWindow; }

QHBoxLayout *ButtonRow(std::initializer_list<QPushButton *> Buttons) {
  auto *Row = new QHBoxLayout();
  Row->addStretch();
  for (QPushButton *Button : Buttons)
    Row->addWidget(Button);
  return Row;
}

// A text of the table, or Fallback where the table has none.
std::string TextOr(int32_t Index, const char *Fallback) {
  // Both an empty string and the literal word "undefined" count as a missing text.
  const std::string Text = GetGuiText(Index);
  return Text.empty() || Text == "undefined" ? Fallback : Text;
}

} // namespace

// ---- notice modes ----

TBrenvoltMode::TBrenvoltMode() : QDialog(DialogParent()) {
  auto *Grid = new QGridLayout();
  for (int I = 0; I < Count; I++) {
    Boxes[I] = new QCheckBox(ModeBoxes[I].Word);
    // Three boxes to a row, filled left to right: box 7 lands in row 2, column 1.
    Grid->addWidget(Boxes[I], I / 3, I % 3);
  }
  btn_ok = new QPushButton("OK");
  btn_all = new QPushButton("All");
  btn_none = new QPushButton("None");
  btn_cancel = new QPushButton("Cancel");
  auto *L = new QVBoxLayout(this);
  L->addLayout(Grid);
  L->addLayout(ButtonRow({btn_ok, btn_all, btn_none, btn_cancel}));
  connect(btn_ok, &QPushButton::clicked, this, [this] {
    std::string Words;
    // Every mode is named with its sign, so the message states the full set and not just the
    // changes. With only the first box checked it begins "+ERROR -ANNOUNCE -MBAN". The blank goes
    // before each word but the first, so there is none at either end.
    for (int I = 0; I < Count; I++)
      Words += std::string(I ? " " : "") + (Boxes[I]->isChecked() ? "+" : "-") + ModeBoxes[I].Word;
    hide();
    TBrenvoltWindow::Queue(MsgUserMode, Words);
  });
  connect(btn_all, &QPushButton::clicked, this, [this] {
    TBrenvoltWindow::Queue(MsgUserMode, "ALL");
    hide();
  });
  connect(btn_none, &QPushButton::clicked, this, [this] {
    TBrenvoltWindow::Queue(MsgUserMode, "NONE");
    hide();
  });
  connect(btn_cancel, &QPushButton::clicked, this, [this] { hide(); });
}

void TBrenvoltMode::Fill() {
  setWindowTitle(Q(GuiCaption("UserMode", "CAPTION")));
  btn_ok->setText(Q(GuiCaption("UserMode", "OK")));
  btn_all->setText(Q(GuiCaption("UserMode", "ALL")));
  btn_none->setText(Q(GuiCaption("UserMode", "NONE")));
  btn_cancel->setText(Q(GuiCaption("UserMode", "CANCEL")));
  for (QPushButton *Button : {btn_ok, btn_all, btn_none, btn_cancel})
    SizeButton(Button);
  // The flags are copied under the lock, which is released before the boxes are updated. Without a
  // logged-in console user they stay 0, and every box ends up checked.
  uint32_t Flags = 0;
  {
    std::lock_guard<std::mutex> Guard(StateLock);
    if (ConsoleUser && ConsoleUser->User)
      Flags = ConsoleUser->User->Flags;
  }
  for (int I = 0; I < Count; I++) {
    Boxes[I]->setText(Q(GuiCaption("UserMode", ModeBoxes[I].Word)));
    // A set bit hides the notice, so the test is inverted: a box is checked when its bit is clear.
    // If Flags holds just modePing, every box but PING is checked.
    Boxes[I]->setChecked((Flags & ModeBoxes[I].Bit) == 0);
  }
}

// ---- one-line input ----

TBrenvoltEdit::TBrenvoltEdit() : QDialog(DialogParent()) {
  Label1 = new QLabel();
  Label1->setTextFormat(Qt::PlainText);
  edit = new QLineEdit();
  btn_ok = new QPushButton();
  btn_cancel = new QPushButton();
  auto *L = new QVBoxLayout(this);
  L->addWidget(Label1);
  L->addWidget(edit);
  L->addLayout(ButtonRow({btn_ok, btn_cancel}));
  // A rejected entry keeps the dialog open with the focus back in the field, so the user can
  // correct it. Once the entry passes, the dialog closes even when the server is not running, and
  // then nothing is sent.
  connect(btn_ok, &QPushButton::clicked, this, [this] {
    if (!CheckData()) {
      edit->setFocus();
      return;
    }
    hide();
    // Indexed by Purpose, in the same order as Labels in Prepare. A new purpose needs an entry in
    // both arrays and a wider range check there.
    static constexpr int32_t Commands[] = {GuiNapigatorPassword, MsgCreateChannel, GuiDagstaPassword,
                                           GuiDyndnsPassword};
    if (Running)
      TBrenvoltWindow::Queue(Commands[Purpose], B(edit->text()));
  });
  connect(btn_cancel, &QPushButton::clicked, this, [this] { hide(); });
}

// Sets up the shared dialog for one purpose and shows it. Text, echo mode and captions are all set
// again, because the previous use may have been for another purpose and left a password in the
// field.
void TBrenvoltEdit::Prepare(int APurpose) {
  // Purpose indexes two four-entry arrays, so a value outside 0 to 3 falls back to 0; Prepare(7)
  // acts as Prepare(0).
  Purpose = APurpose >= 0 && APurpose <= 3 ? APurpose : 0;
  static constexpr int32_t Labels[] = {EDIT_NAPIGATOR, EDIT_ADDCHANNEL, EDIT_DAGSTA, EDIT_DYNDNS};
  Label1->setText(Q(Purpose == 3 ? TextOr(EDIT_DYNDNS, "Dynamic DNS password:") : GetGuiText(Labels[Purpose])));
  edit->setText(Purpose == 1 ? "channel" : "");
  edit->setEchoMode(Purpose == 1 ? QLineEdit::Normal : QLineEdit::Password);
  btn_ok->setText(Q(GetGuiText(INTERFACE_OK)));
  btn_cancel->setText(Q(GetGuiText(INTERFACE_CANCEL)));
  ApplyViewColors(edit);
  show();
  edit->setFocus();
}

// Only a channel name is checked: it must leave something after normalising. Passwords pass as
// they are, even empty ones.
bool TBrenvoltEdit::CheckData() const { return Purpose != 1 || !NormalizeChannelName(B(edit->text())).empty(); }

// ---- linked-server properties ----

TBrenvoltServerAttr::TBrenvoltServerAttr() : QDialog(DialogParent()) {
  edit_host = new QLineEdit();
  edit_port = new QSpinBox();
  edit_port->setRange(1, 65535);
  edit_ip = new QLineEdit();
  edit_mypass = new QLineEdit();
  edit_remotepass = new QLineEdit();
  // The labels are made through the addresses of their members. This has to happen before the
  // layout code below, which reads those members.
  for (QLabel **Label : {&lbl_host, &lbl_port, &lbl_ipinfo, &lbl_ip, &lbl_auth, &lbl_mypass, &lbl_remotepass,
                         &lbl_comp, &lbl_comments})
    *Label = new QLabel();
  cb_auth_resolve = new QRadioButton();
  cb_auth_password = new QRadioButton();
  cb_comp_0 = new QRadioButton();
  cb_comp_1 = new QRadioButton();
  cb_comp_2 = new QRadioButton();
  cb_comp_3 = new QRadioButton();
  // Two separate choices: how the link is checked and how much it compresses.
  auto *Auth = new QButtonGroup(this);
  Auth->addButton(cb_auth_resolve);
  Auth->addButton(cb_auth_password);
  auto *Comp = new QButtonGroup(this);
  for (QRadioButton *Button : {cb_comp_0, cb_comp_1, cb_comp_2, cb_comp_3})
    Comp->addButton(Button);
  cb_relink = new QCheckBox();
  edit_relink = new QSpinBox();
  // 71582 is the largest value whose product with 60000 still fits an unsigned 32-bit RelinkTime:
  // 71582 * 60000 = 4294920000, while 71583 would pass 4294967295.
  edit_relink->setRange(0, 71582);
  edit_comments = new QLineEdit();
  btn_ok = new QPushButton();
  btn_cancel = new QPushButton();
  auto *L = new QVBoxLayout(this);
  for (QWidget *W : std::initializer_list<QWidget *>{
           lbl_host, edit_host, lbl_port, edit_port, lbl_ipinfo, lbl_ip, edit_ip, lbl_auth, cb_auth_resolve,
           cb_auth_password, lbl_mypass, edit_mypass, lbl_remotepass, edit_remotepass, lbl_comp, cb_comp_0,
           cb_comp_1, cb_comp_2, cb_comp_3, lbl_comments, edit_comments, cb_relink, edit_relink})
    L->addWidget(W);
  L->addLayout(ButtonRow({btn_ok, btn_cancel}));
  connect(btn_ok, &QPushButton::clicked, this, [this] {
    // Only the server's name travels with the event. The field values stay in the hidden dialog,
    // where ApplyServerAttr picks them up.
    sync_reply_list->AddCmd(EvStoreServerProperties, 0, ServerName, "");
    hide();
  });
  connect(btn_cancel, &QPushButton::clicked, this, [this] { hide(); });
}

// Loads one server's record into the widgets and shows the dialog. It hides first, so if the
// server is not running or the name is unknown, no dialog stays open with another server's values.
void TBrenvoltServerAttr::Fill(const std::string &Name) {
  hide();
  if (!Running)
    return;
  ServerName = Name;
  // The captions, in the order of their texts.
  QWidget *Captioned[] = {this,      lbl_host,        lbl_port,         lbl_ipinfo, lbl_ip,    lbl_auth,
                          cb_auth_resolve, cb_auth_password, lbl_mypass, lbl_remotepass, lbl_comp, cb_comp_0,
                          cb_comp_1, cb_comp_2,       cb_comp_3,        lbl_comments, cb_relink, btn_ok,
                          btn_cancel};
  // The position in the array is the offset from EDITSRV_CAPTION: entry 0, the dialog itself,
  // takes the title, and entry 1, lbl_host, takes EDITSRV_CAPTION + 1. Reordering the array or the
  // text numbers alone would shift the captions.
  for (size_t I = 0; I < std::size(Captioned); I++) {
    const QString Text = Q(GetGuiText(EDITSRV_CAPTION + static_cast<int32_t>(I)));
    if (auto *Button = qobject_cast<QAbstractButton *>(Captioned[I]))
      Button->setText(Text);
    else if (auto *Label = qobject_cast<QLabel *>(Captioned[I]))
      Label->setText(Text);
    else
      Captioned[I]->setWindowTitle(Text);
  }
  bool Idle = true;
  {
    // The record is read entirely under the lock, and the pointer to it is not kept. Only the Idle
    // flag is carried out of the block, for the steps after it.
    std::lock_guard<std::mutex> Guard(StateLock);
    const TServer *S = FindServer(Name, false);
    if (!S)
      return;
    edit_host->setText(Q(S->Name));
    edit_port->setValue(S->Port);
    edit_ip->setText(Q(S->IP));
    (S->Authentication == 1 ? cb_auth_password : cb_auth_resolve)->setChecked(true);
    edit_mypass->setText(Q(S->MyPassword));
    edit_remotepass->setText(Q(S->RemotePassword));
    (S->Compression == 0 ? cb_comp_0 : S->Compression == 1 ? cb_comp_1 : S->Compression == -1 ? cb_comp_2 : cb_comp_3)
        ->setChecked(true);
    cb_relink->setChecked(S->RelinkTime != 0);
    // RelinkTime is shown in units of 60000, rounded down: 180000 appears as 3.
    edit_relink->setValue(static_cast<int>(S->RelinkTime / 60000));
    edit_comments->setText(Q(S->Comments));
    Idle = S->State == ssIdle;
  }
  // Name and port can be edited only while the link is idle; otherwise the focus starts at the
  // next field that accepts input. ApplyServerAttr tests the state again, since it can change
  // while the dialog is open.
  edit_host->setEnabled(Idle);
  edit_port->setEnabled(Idle);
  show();
  (Idle ? edit_host : edit_ip)->setFocus();
}

// Adds a server record from "host" or "host:port". "Hub:7777" gives the name "hub" and port 7777,
// and "hub" alone gets port 8888. An empty host or a name already in the list changes nothing.
void ShowAddServer(const std::string &Text) {
  const size_t Colon = Text.find(':');
  const std::string Host = LowerCase(Colon == std::string::npos ? Text : Text.substr(0, Colon));
  // At most five characters are taken after the colon, enough for the highest port, 65535. A colon
  // at the very end yields an empty string, not an error.
  const std::string PortText = Colon == std::string::npos ? "8888" : Text.substr(Colon + 1, 5);
  if (Host.empty())
    return;
  int32_t Port = StrToIntDef(PortText, 8888);
  // A port the link could never use is taken as the default too.
  if (Port < 1 || Port > 65535)
    Port = 8888;
  {
    // The duplicate check and the insertion share one lock, so no other holder of StateLock can
    // add the same name between them. The lock is released before the window refreshes its list.
    std::lock_guard<std::mutex> Guard(StateLock);
    if (!db_servers || FindServer(Host, false))
      return;
    auto *S = new TServer();
    S->Name = Host;
    S->Port = Port;
    db_servers->Add(S);
  }
  if (BrenvoltWindow)
    BrenvoltWindow->RefreshServers();
}

void ShowServerAttr(const std::string &Name) {
  if (Running)
    BrenvoltServerAttr()->Fill(Name);
}

// Copies the dialog's fields into the server's record, the counterpart of Fill. The name must
// match the one the dialog was last filled for; otherwise the widgets belong to another server and
// nothing is stored.
void ApplyServerAttr(const std::string &Name) {
  TBrenvoltServerAttr *D = BrenvoltServerAttr();
  if (!Running || Name != D->ServerName)
    return;
  {
    std::lock_guard<std::mutex> Guard(StateLock);
    TServer *S = FindServer(Name, false);
    if (!S)
      return;
    if (S->State == ssIdle) {
      const std::string NewName = LowerCase(B(D->edit_host->text()));
      // A new name is taken only if it is not empty and no other record has it. Finding the same
      // record is allowed, because that just means the name was left unchanged. A refused name
      // keeps the old one, while the other fields are still stored.
      const TServer *Other = FindServer(NewName, false);
      if (!NewName.empty() && (!Other || Other == S))
        S->Name = NewName;
      S->Port = D->edit_port->value();
    }
    S->IP = Trim(B(D->edit_ip->text()));
    S->Authentication = D->cb_auth_password->isChecked() ? 1 : 0;
    S->MyPassword = B(D->edit_mypass->text());
    S->RemotePassword = B(D->edit_remotepass->text());
    // The reverse of the choice in Fill: the four buttons stand for 0, 1, -1 and 9. Fill selects
    // the last button for any other value too, so such a value is stored as 9.
    S->Compression = D->cb_comp_0->isChecked() ? 0 : D->cb_comp_1->isChecked() ? 1 : D->cb_comp_2->isChecked() ? -1 : 9;
    // The cast comes before the multiplication because the upper part of the range exceeds a
    // signed int. 5 is stored as 300000, and an unchecked box is stored as 0, which Fill reads
    // back as unchecked.
    S->RelinkTime = D->cb_relink->isChecked() ? static_cast<uint32_t>(D->edit_relink->value()) * 60000u : 0;
    S->Comments = B(D->edit_comments->text());
  }
  if (BrenvoltWindow)
    BrenvoltWindow->RefreshServers();
}

// ---- language chooser ----

TBrenvoltLanguage::TBrenvoltLanguage() : QDialog(DialogParent()) {
  list = new QTreeWidget();
  list->setHeaderLabels({"Language", "File", "Version", "Comments"});
  list->setRootIsDecorated(false);
  btn_ok = new QPushButton();
  btn_cancel = new QPushButton();
  auto *L = new QVBoxLayout(this);
  L->addWidget(list);
  L->addLayout(ButtonRow({btn_ok, btn_cancel}));
  connect(btn_ok, &QPushButton::clicked, this, [this] { btn_okClick(); });
  connect(btn_cancel, &QPushButton::clicked, this, [this] { reject(); });
}

// Has to be called before the dialog is run, since the constructor leaves the captions and the
// list empty. The column widths are measured at the end, once the rows and the font are in place.
void TBrenvoltLanguage::FormShow() {
  btn_ok->setText(Q(GetGuiText(INTERFACE_OK)));
  btn_cancel->setText(Q(GetGuiText(INTERFACE_CANCEL)));
  ApplyViewColors(list);
  if (Server_Language.empty())
    Server_Language = "english";
  list->clear();
  // The directory's own files first; the program folder's add the languages the directory lacks.
  std::vector<std::string> Seen;
  for (const std::string &Folder : {AppDir, ProgramDir()}) {
    const QDir D(Q(Folder));
    for (const QFileInfo &Info : D.entryInfoList({"*.lng"}, QDir::Files, QDir::Name)) {
      // The lower-case base name identifies a language, so "English.lng" and "english.lng" in the
      // two folders count as one.
      const std::string Name = LowerCase(B(Info.completeBaseName()));
      if (std::find(Seen.begin(), Seen.end(), Name) != Seen.end())
        continue;
      const TIniFile Ini(B(Info.absoluteFilePath()));
      // A file without all three keys is skipped before its name is recorded. An incomplete file
      // in the first folder therefore does not block a complete one of the same name in the
      // second.
      if (!Ini.ValueExists("Version", "Language") || !Ini.ValueExists("Version", "Version") ||
          !Ini.ValueExists("Version", "Comments"))
        continue;
      Seen.push_back(Name);
      auto *Row = new QTreeWidgetItem(list, {Q(Ini.ReadString("Version", "Language", "")), Info.fileName(),
                                             Q(Ini.ReadString("Version", "Version", "")),
                                             Q(Ini.ReadString("Version", "Comments", ""))});
      // The row carries the base name separately from the visible texts; this is what btn_okClick
      // stores in Server_Language.
      Row->setData(0, Qt::UserRole, Q(Name));
      if (Name == LowerCase(Server_Language))
        list->setCurrentItem(Row);
    }
  }
  // The title is the menu item that opens the chooser, read as a title (no mnemonic, no dots).
  setWindowTitle(QAction(Q(GetGuiText(MENU_LANGUAGES))).iconText());
  // Every column as wide as its widest cell or header, and the list wide enough to show them all
  // where the screen has room.
  QHeaderView *Header = list->header();
  Header->setSectionResizeMode(QHeaderView::ResizeToContents);
  const QAbstractItemView *View = list; // where the cells' width hint is public
  int Columns = 0;
  for (int C = 0; C < list->columnCount(); C++)
    Columns += std::max(View->sizeHintForColumn(C), Header->sectionSizeHint(C));
  // Besides the columns, the width covers the frame on both sides and a vertical scroll bar, so
  // the bar does not cover part of the last column when it appears.
  const int Need = Columns + 2 * list->frameWidth() + list->verticalScrollBar()->sizeHint().width();
  const QScreen *Screen = screen() ? screen() : QGuiApplication::primaryScreen();
  const QMargins Margins = layout()->contentsMargins();
  // The dialog's own margins are taken off the screen width. A list needing 900 with 800 available
  // gets a minimum of 800 and has to scroll sideways. With no screen known, the full need is used.
  const int Room = Screen ? Screen->availableGeometry().width() - Margins.left() - Margins.right() : Need;
  list->setMinimumWidth(std::min(Need, Room));
}

// Stores the chosen language and closes the dialog. The texts are reloaded, and the main window's
// captions redrawn from them, only while the server is running; before that, just the setting
// changes.
void TBrenvoltLanguage::btn_okClick() {
  QTreeWidgetItem *Row = list->currentItem();
  if (Row)
    Server_Language = B(Row->data(0, Qt::UserRole).toString());
  accept();
  if (Row && Running) {
    LoadLanguage(Server_Language);
    if (BrenvoltWindow)
      BrenvoltWindow->ChangeInterface();
  }
}

bool ShowLanguageChooser() {
  TBrenvoltLanguage Dialog;
  // The font is applied before FormShow, because FormShow measures the columns with it.
  ApplyWindowFont(&Dialog, Interface_FontSizeOthers);
  Dialog.FormShow();
  return TBrenvoltWindow::RunModal(&Dialog) == QDialog::Accepted;
}

// ---- about box ----

namespace {

// A clickable area over a picture.
class TClickArea : public QWidget {
public:
  TClickArea(QWidget *Parent, std::function<void()> Click) : QWidget(Parent), Click(std::move(Click)) {}

protected:
  void mouseReleaseEvent(QMouseEvent *Event) override {
    // The click counts on release, and only if the pointer is still inside, so dragging off the
    // area cancels it. The last test allows an area without an action, as calling an empty
    // std::function would throw.
    if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()) && Click)
      Click();
  }

private:
  std::function<void()> Click;
};

// The box's picture: the program's name on a blend of the window colours.
QPixmap AboutPicture() {
  QPixmap Picture(360, 200);
  QPainter Canvas(&Picture);
  DrawGradient(Canvas, Picture.rect(), 0x804000, true, 64, 0xFFC080);
  Canvas.setPen(Qt::white);
  QFont Font = Canvas.font();
  Font.setPixelSize(40);
  Font.setBold(true);
  Canvas.setFont(Font);
  Canvas.drawText(QRect(0, 40, 360, 60), Qt::AlignCenter, "Brenvolt");
  Font.setPixelSize(14);
  Font.setBold(false);
  Canvas.setFont(Font);
  Canvas.drawText(QRect(0, 110, 360, 30), Qt::AlignCenter, "Napster protocol server");
  return Picture;
}

} // namespace

TBrenvoltAbout::TBrenvoltAbout() : QDialog(DialogParent()) {
  setWindowTitle("About Brenvolt:     Build 115 (28 February 2004)");
  Picture = new QLabel(this);
  Picture->setPixmap(AboutPicture());
  Picture->resize(Picture->pixmap().size());
  // The window is as large as its picture.
  setFixedSize(Picture->size());
  // The first area is most of the picture; the second is the strip below it.
  PaintBox1 = new TClickArea(this, [this] { reject(); });
  // Both areas are computed from the window size, so this must follow setFixedSize. With the 360
  // by 200 picture, the first covers heights 0 to 159 and the second 160 to 199.
  PaintBox1->setGeometry(0, 0, width(), height() - 40);
  PaintBox2 = new TClickArea(this, {});
  PaintBox2->setGeometry(0, height() - 40, width(), 40);
}

void ShowAbout() {
  TBrenvoltAbout Dialog;
  TBrenvoltWindow::RunModal(&Dialog);
}

// ---- the dialogs ----

TBrenvoltMode *BrenvoltMode() {
  // Builds the dialog on the first call, and again if the earlier one has been destroyed. The two
  // accessors below work the same way.
  if (!ModeDialog)
    ModeDialog = new TBrenvoltMode();
  return ModeDialog;
}

TBrenvoltEdit *BrenvoltEdit() {
  if (!EditDialog)
    EditDialog = new TBrenvoltEdit();
  return EditDialog;
}

TBrenvoltServerAttr *BrenvoltServerAttr() {
  if (!ServerAttrDialog)
    ServerAttrDialog = new TBrenvoltServerAttr();
  return ServerAttrDialog;
}

// Can be called at any time, even twice: a dialog never built or already destroyed by its parent
// is a null pointer here, and deleting null does nothing. A later accessor call would build a new
// dialog.
void FreeDialogs() {
  delete ModeDialog;
  delete EditDialog;
  delete ServerAttrDialog;
}

// The hooks have to be set before the code that calls them runs. The chooser's result is dropped,
// so a caller of the hook learns the choice only from Server_Language.
void InstallDialogHooks() {
  ShowSetupWizardHook = [] { ShowSetupWizardDialog(); };
  ShowLanguageChooserHook = [] { ShowLanguageChooser(); };
}
