// The 35 pages of the settings dialog as tables of rows, with the few handlers a table cannot say:
// the keys written straight into "config.tzl", the queued commands and the lists the pages fill.

#include <QComboBox>
#include <QGridLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <algorithm>
#include <climits>
#include <mutex>
#include <set>

#include "base/classes2.h"
#include "base/convert.h"
#include "base/logging.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "base/vars.h"
#include "config/inifile.h"
#include "config/lang.h"
#include "config/loadconfig.h"
#include "config/settings.h"
#include "gui/dialogs.h"
#include "gui/mainwindow.h"
#include "gui/qtext.h"
#include "gui/settingspage.h"
#include "loop/localusers.h"
#include "loop/thread.h"
#include "loop/windowitems.h"
#include "outgoing/directory.h"
#include "protocol/servervars.h"
#include "state/users.h"

namespace {

// Announcement texts the other page keeps.
constexpr size_t MaxAnnouncements = 64;

// The whole int range, for a spin edit whose setting has no row with bounds.
constexpr int32_t AnyMin = INT_MIN, AnyMax = INT_MAX;

// Control names and caption keys built at run time; the rows keep pointers to them.
const char *Keep(const std::string &S) { 
  // A set's strings do not move when others are added, so the returned pointer lasts until the
  // program ends. The same text asked for twice gives the same pointer, and building the pages
  // again adds nothing.
  static std::set<std::string> Kept;
  return Kept.insert(S).first->c_str();
}

// The row builders fill TField by position: kind, name, caption, setting, scale, minimum, maximum,
// flags, choices, none value, items. A field added to TField or moved within it has to be followed
// in each of them.
TField Check(const char *Name, const char *Caption, TSettingRef S, uint8_t Flags = 0) {
  return {fkCheck, Name, Caption, S, 1, 0, 0, Flags, {}, -1, {}};
}
// A spin edit showing its setting divided by Scale: it offers the bounds of the setting's row in that unit.
TField Spin(const char *Name, const char *Caption, TSettingRef S, int64_t Scale = 1) {
  // The range starts as wide as an int and is narrowed only if the setting is found in the table
  // of settings by its address. Rows made with an empty setting, which Own wraps, therefore keep
  // the full range.
  TField F{fkSpin, Name, Caption, S, Scale, AnyMin, AnyMax, 0, {}, -1, {}};
  if (const TSettingKey *Row = S.Value ? FindSettingRow(S.Value) : nullptr; Row && Row->Min <= Row->Max) {
    // The lower bound is rounded up and the upper one down, so that a number offered, multiplied
    // by Scale again, stays within the row's bounds. Bounds 1500 and 5500 at a scale of 1000 offer
    // 2 to 5: (1500 + 999) / 1000 = 2 and 5500 / 1000 = 5.
    F.Min = static_cast<int32_t>(std::clamp<int64_t>((Row->Min + Scale - 1) / Scale, AnyMin, AnyMax));
    F.Max = static_cast<int32_t>(std::clamp<int64_t>(Row->Max / Scale, AnyMin, AnyMax));
  }
  return F;
}
// A spin edit that offers a narrower range of the page's own.
TField Narrow(TField F, int32_t Min, int32_t Max) {
  // The result is the overlap of both ranges, so a page can tighten the bounds of the settings
  // table but not widen them. For a row without a setting it is exactly the range given. The
  // numbers are in the unit shown, after the division by Scale.
  F.Min = std::max(F.Min, Min);
  F.Max = std::min(F.Max, Max);
  return F;
}
// Minimum and maximum stay 0 because the dialog reads them for spin edits only; a 64-bit number is
// typed into a line edit and converted when the page is applied.
TField Big(const char *Name, const char *Caption, TSettingRef S, int64_t Scale = 1) {
  return {fkBig, Name, Caption, S, Scale, 0, 0, 0, {}, -1, {}};
}
// Flags may ask for the text to be lower-cased or its blanks replaced when it is stored. The
// control shows the altered text after the reload that follows an apply.
TField Edit(const char *Name, const char *Caption, TSettingRef S, uint8_t Flags = 0) {
  return {fkEdit, Name, Caption, S, 1, 0, 0, Flags, {}, -1, {}};
}
TField Radio(TSettingRef S, std::vector<TChoice> Choices, int32_t NoneValue = -1) {
  // The row takes its first button's name, which also names the button group. Choices must not be
  // empty. The name is read before Choices is moved from, since the values in the braces are
  // evaluated from left to right.
  return {fkRadio, Choices.front().Name, nullptr, S, 1, 0, 0, 0, std::move(Choices), NoneValue, {}};
}
// Items are caption keys turned into texts when the page is built. Left empty, the list has no
// entries until the page's Build or Load handler adds them.
TField Combo(const char *Name, const char *Caption, TSettingRef S, std::vector<const char *> Items = {}) {
  return {fkCombo, Name, Caption, S, 1, 0, 0, 0, {}, -1, std::move(Items)};
}
// A label has no setting to point to, so ffNoSetting makes the load and apply loops pass over it.
TField Label(const char *Name, const char *Caption) { return {fkLabel, Name, Caption, {}, 1, 0, 0, ffNoSetting, {}, -1, {}}; }
// The fixed text travels as the single entry of Items, where BuildPages picks it up for the label
// beside the caption.
TField Text(const char *Name, const char *Caption, const char *Shown) {
  return {fkText, Name, Caption, {}, 1, 0, 0, ffNoSetting, {}, -1, {Shown}};
}
// A row that only the page's handlers read and write.
TField Own(TField F) {
  // The flag makes LoadPage and ApplyPage skip the row, and the setting is dropped because it is
  // not to be used. Own goes around the other builders: the control is still created, captioned
  // and shown or hidden like that of any other row.
  F.Flags |= ffNoSetting;
  F.Setting = {};
  return F;
}

QString LineText(TBrenvoltSettings &D, const char *Name) { return D.Control<QLineEdit>(Name)->text(); }
// The text of a line edit as the bytes the server works with. The control must exist, as it is
// used without a null test.
std::string LineBytes(TBrenvoltSettings &D, const char *Name) { return B(LineText(D, Name)); }

bool ServerRuns() { return Running; }

// Adds a memo (a label above a multi-line edit) below a page's rows.
QPlainTextEdit *AddMemo(TBrenvoltSettings &D, QWidget *Page, const char *Name, const char *LabelName) {
  // The cast relies on BuildPages giving every sheet a grid layout.
  auto *Grid = static_cast<QGridLayout *>(Page->layout());
  // The row count takes in the empty stretch row that BuildPages set far below the page's rows, so
  // the memo lands under that one too. On the motd page, which has no rows, the stretch is row
  // 100, the count is 101, the label goes to row 101 and the memo to row 102.
  const int Row = Grid->rowCount();
  auto *Label = new QLabel(Page);
  Label->setObjectName(QString::fromLatin1(LabelName));
  auto *Memo = new QPlainTextEdit(Page);
  Memo->setObjectName(QString::fromLatin1(Name));
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  Grid->addWidget(Label, Row, 0, 1, 2);
  Grid->addWidget(Memo, Row + 1, 0, 1, 2);
  // The memo, not the empty rows below the page's rows, takes the page's free height.
  for (int R = 0; R < Row; R++)
    Grid->setRowStretch(R, 0);
  Grid->setRowStretch(Row + 1, 1);
  (void)D;
  return Memo;
}

std::vector<std::string> MemoLines(QPlainTextEdit *Memo) {
  std::vector<std::string> Lines;
  const QString Text = Memo->toPlainText();
  // Splitting an empty text would give one empty line; an empty memo has to give none.
  if (Text.isEmpty())
    return Lines;
  // toPlainText separates its lines with "\n" alone. Blank lines in the middle stay as empty
  // strings, so the position of a line in the memo is its index in the result.
  for (const QString &Line : Text.split(QLatin1Char('\n')))
    Lines.push_back(B(Line));
  return Lines;
}

// --- main ---

void LoadMain(TBrenvoltSettings &D) {
  // LoadPage already holds StateLock when this runs, so the order here is StateLock first, then
  // ConfigFileLock. Code that needs both has to take them in that order, or two threads could wait
  // for each other.
  std::lock_guard<std::recursive_mutex> Guard(ConfigFileLock);
  const TIniFile Ini(AppDir + "config.tzl");
  // These values come from the file and not from the running settings. Ports, host, handle and
  // alias are saved to the file alone, so after a save the two differ, and the running values
  // would look as if the save had been lost.
  D.Control<QLineEdit>("edit_main_listenip")->setText(Q(ReadFileSetting(Ini, Server_SocketsInterface)));
  D.Control<QLineEdit>("edit_main_ports")->setText(Q(ReadFileSetting(Ini, Server_PortsText)));
  D.Control<QLineEdit>("edit_main_host")->setText(Q(ReadFileSetting(Ini, OwnServerName)));
  D.Control<QSpinBox>("edit_main_handle")->setValue(ReadFileSetting(Ini, ServerHandle));
  // No alias in the file is shown as none, not as the report host the loader takes for it.
  D.Control<QLineEdit>("edit_main_alias")->setText(Q(Trim(ReadFileSetting(Ini, Server_Alias, ""))));
  auto *Handle = D.Control<QLabel>("lbl_handle");
  // The row has an empty caption so that ChangeInterface leaves it alone; its text is made here
  // from the caption and the running ServerHandle, which may differ from the one in the file shown
  // above it.
  Handle->setText(Q(GetGuiTextI(GuiTextIndex("Settings", "S_SHMAIN_LBL_HANDLE"), ServerHandle)));
  Handle->setStyleSheet(QStringLiteral("color: #800080"));
}

void ApplyMain(TBrenvoltSettings &D) {
  // The listening address and the remote administrator go into the running settings. Both are
  // assigned before the file is written, so they stay changed even if the writing fails and
  // ApplyPage ends the apply.
  Server_SocketsInterface = LineBytes(D, "edit_main_listenip");
  Server_RegisteredUser = LineBytes(D, "edit_main_remoteadmin");
  // These are read into locals and passed on to the file only: the running ports, name, handle and
  // alias are not touched by an apply.
  const std::string Ports = LineBytes(D, "edit_main_ports"), Host = LineBytes(D, "edit_main_host");
  const int32_t Handle = D.Control<QSpinBox>("edit_main_handle")->value();
  const std::string Alias = LineBytes(D, "edit_main_alias");
  UpdateConfigFile(
      [&](TIniFile &Ini) { WriteStartupKeys(Ini, Ports, Host, Handle, Server_SocketsInterface, Alias); });
}

// --- the two server directories ---

// The client ports that are not 0, and the redirector port while it is on.
void FillReportPorts(QComboBox *Box, int32_t Selected) {
  // The list is built anew on each load, because the ports and the redirector setting can change
  // while the dialog exists.
  Box->clear();
  for (int32_t Port : Server_Ports)
    if (Port != 0)
      Box->addItem(QString::number(Port));
  if (Server_MetaServer)
    Box->addItem(QString::number(Server_MetaPort));
  // The stored port is looked up by its text. With entries 8888 and 7777, a stored 7777 selects
  // the second; a stored 6666 is not found, so the first is shown and the box is marked as
  // unlisted. An empty list selects nothing.
  const int Index = Box->findText(QString::number(Selected));
  Box->setCurrentIndex(Index >= 0 ? Index : (Box->count() ? 0 : -1));
  // A port that is not in the list is shown as the first entry; left so, it is kept.
  Box->setProperty("unlisted", Index < 0);
}

void ApplyReportPort(QComboBox *Box, int32_t &ReportPort) {
  // Two cases keep the stored port: nothing is selected, or the box still shows the first entry
  // merely as a stand-by for an unlisted port. Choosing another entry stores that one even while
  // the mark is set.
  if (Box->currentIndex() < 0 || (Box->property("unlisted").toBool() && Box->currentIndex() == 0))
    return;
  bool Ok = false;
  // The entry's text is converted back to the number; should that fail, the stored port stays.
  const int32_t Port = Box->currentText().toInt(&Ok);
  if (Ok)
    ReportPort = Port;
}

// A button below a page's rows, in the given column; Caption is its [Settings] key.
void AddPageButton(TBrenvoltSettings &D, const char *Sheet, const char *Name, const char *Caption, int Column,
                   const std::function<void()> &Click) {
  QWidget *Page = D.Control<QWidget>(Sheet);
  auto *Button = new QPushButton(Page);
  Button->setObjectName(QString::fromLatin1(Name));
  Button->setProperty("caption", QString::fromLatin1(Caption));
  // Row 99 lies below the page's rows and above the stretch row, which BuildPages puts at the
  // number of rows plus 100. Two buttons can share the row by taking different columns.
  static_cast<QGridLayout *>(Page->layout())->addWidget(Button, 99, Column);
  // The button is the context of its own connection, so the handler goes when the button does.
  QObject::connect(Button, &QPushButton::clicked, Button, Click);
}

// A button that asks for a password through the one-line input (Purpose as the input dialog numbers them).
void AddPasswordButton(TBrenvoltSettings &D, const char *Sheet, const char *Name, const char *Caption, int Purpose) {
  // Purpose is copied into the handler, which runs long after this function has returned. The
  // password is entered in that separate input, so applying the page does not involve it.
  AddPageButton(D, Sheet, Name, Caption, 0, [Purpose] { BrenvoltEdit()->Prepare(Purpose); });
}

// The two server-directory pages have one shape: Pre names their controls.
TBrenvoltSettings::TPage DirectoryPage(int32_t Number, const char *Item, const char *Sheet, const char *Pre,
                                       std::string &Host, std::string &Port, std::string &User, int32_t &ReportPort,
                                       bool &Enabled, std::string &IP, bool &AutoDisconnect, int32_t &Delay,
                                       const std::vector<const char *> &Captions, int PasswordPurpose,
                                       void (*Disconnect)()) {
  // Every name built here goes through Keep, because the rows and the handlers hold on to bare
  // pointers.
  auto N = Keep;
  const std::string P = Pre;
  // With Pre "napigator" this is "edit_napigator_reportport". The pointer is shared by the row and
  // by the Load and Apply handlers, so all three mean the same control.
  const char *PortList = N("edit_" + P + "_reportport");
  TBrenvoltSettings::TPage Page{Number, Item, Sheet};
  // Captions must hold ten keys: 0 to 7 for the rows in this order, 8 and 9 for the two buttons.
  // The port list is an Own row, filled and stored by the handlers below. The delay is shown
  // divided by 60000 and offered as 1 to 30, so 300000 appears as 5.
  Page.Fields = {
      Edit(N("edit_" + P + "_host"), Captions[0], Host),
      Edit(N("edit_" + P + "_port"), Captions[1], Port),
      Edit(N("edit_" + P + "_user"), Captions[2], User),
      Own(Combo(PortList, Captions[3], {})),
      Check(N("cb_" + P + "_enabled"), Captions[4], Enabled),
      Edit(N("edit_" + P + "_myip"), Captions[5], IP),
      Check(N("cb_" + P + "_autodisconnect"), Captions[6], AutoDisconnect),
      Narrow(Spin(N("edit_" + P + "_delay"), Captions[7], Delay, 60000), 1, 30),
  };
  const char *PasswordButton = N("btn_" + P + "_password");
  const char *PasswordCaption = Captions[8];
  const char *DisconnectButton = N("btn_" + P + "_disconnect");
  const char *DisconnectCaption = Captions[9];
  // Captures by value: pointers, the purpose and the function, all taken out of Captions
  // beforehand. The vector is gone when BuildPages calls this, so the handler must not use
  // Captions itself.
  Page.Build = [=](TBrenvoltSettings &D) {
    AddPasswordButton(D, Sheet, PasswordButton, PasswordCaption, PasswordPurpose);
    // The report connection belongs to the server thread: it is dropped under the state lock, and
    // Disconnect leaves a running connect attempt (whose socket is the worker's) alone.
    AddPageButton(D, Sheet, DisconnectButton, DisconnectCaption, 1, [Disconnect] {
      // With the server not running, the button does nothing.
      if (!Running)
        return;
      std::lock_guard<std::mutex> Guard(StateLock);
      Disconnect();
    });
  };
  // ReportPort is captured by reference and used for as long as the dialog lives, so callers have
  // to pass a setting that outlives it, not a local. LoadPage calls this with StateLock held,
  // which covers the reading of the ports too.
  Page.Load = [PortList, &ReportPort](TBrenvoltSettings &D) { FillReportPorts(D.Control<QComboBox>(PortList), ReportPort); };
  // Runs after the rows were stored, still under StateLock.
  Page.Apply = [PortList, &ReportPort](TBrenvoltSettings &D) { ApplyReportPort(D.Control<QComboBox>(PortList), ReportPort); };
  return Page;
}

// --- share types ---

struct TShareType {
  // One file type: the word its control names are built from, its tree key and pointers to its
  // settings. Labels are the captions for extensions, count, smallest and largest size, in that
  // order.
  const char *Page, *Item;
  std::string *Extensions;
  int32_t *MaxCount;
  int64_t *MinSize, *MaxSize;
  const char *Labels[4];
};

TBrenvoltSettings::TPage SharePage(int32_t Number, const TShareType &T) {
  auto N = Keep;
  const std::string P = T.Page;
  // The sheet name is still null here; SettingsPages fills it in from the page number before it
  // returns.
  TBrenvoltSettings::TPage Page{Number, T.Item, nullptr};
  // For "mp3" the controls are "edit_mp3_ext", "edit_mp3_max" and so on. The two sizes are shown
  // in units of 1024: 5242880 appears as 5120, and a size of 1500 appears as 1 and stays 1500
  // unless the field is edited.
  Page.Fields = {Edit(N("edit_" + P + "_ext"), T.Labels[0], *T.Extensions),
                 Spin(N("edit_" + P + "_max"), T.Labels[1], *T.MaxCount),
                 Big(N("edit_" + P + "_minsize"), T.Labels[2], *T.MinSize, 1024),
                 Big(N("edit_" + P + "_maxsize"), T.Labels[3], *T.MaxSize, 1024)};
  // Queued after StateLock has been released, when the new limits are already stored. Without a
  // running server there is nothing to notify.
  Page.PostApply = [](TBrenvoltSettings &) {
    if (ServerRuns())
      TBrenvoltWindow::Queue(GuiSettingsChanged, "");
    return true;
  };
  return Page;
}

} // namespace

int64_t TSettingRef::Get() const {
  switch (Type) {
  case stBool:
    return *static_cast<bool *>(Value) ? 1 : 0;
  case stInt:
    return *static_cast<int32_t *>(Value);
  case stInt64:
    return *static_cast<int64_t *>(Value);
  case stByte:
    return *static_cast<uint8_t *>(Value);
  // A text has no number, so Get yields 0; texts are read through Text().
  case stString:
    break;
  }
  return 0;
}

// Stores the number in the setting's own type. A Boolean takes anything but 0 as true, while the
// two narrower integers are cut down to their size: 300 put into a byte becomes 44. Values have to
// be within range before they come here, which is what the ranges of the spin edits are for.
void TSettingRef::Set(int64_t N) const {
  switch (Type) {
  case stBool:
    *static_cast<bool *>(Value) = N != 0;
    break;
  case stInt:
    *static_cast<int32_t *>(Value) = static_cast<int32_t>(N);
    break;
  case stInt64:
    *static_cast<int64_t *>(Value) = N;
    break;
  case stByte:
    *static_cast<uint8_t *>(Value) = static_cast<uint8_t>(N);
    break;
  // Set leaves a text untouched, as Get gives 0 for one; it is assigned through Text().
  case stString:
    break;
  }
}

// Each of the 35 pages stands here once, as a group or as a child. A group is a page as well and
// not just a heading. The order is that of the tree and need not follow the numbers: page 27 comes
// between 7 and 8. The numbers index FPages directly, so one without a page would reach outside
// it.
const std::vector<TTreeGroup> SettingsTree = {
    {1, {2, 3, 4, 5, 6, 7, 27, 8, 28, 34, 9, 10, 32, 29, 11, 30}},
    {12, {13, 31, 26, 14, 33, 35}},
    {15, {16, 17, 18, 19, 20, 21, 22, 23}},
    {24, {25}},
};

// Builds the table anew on each call. The pages whose names are put together in loops keep those
// strings in static vectors that are filled on the first call only, so the pointers in the rows
// stay good after the function has returned.
std::vector<TBrenvoltSettings::TPage> SettingsPages() {
  using TPage = TBrenvoltSettings::TPage;
  std::vector<TPage> P;

  // 1 main: running settings first, then the keys read only at start-up, into the file.
  {
    // Not immediate: the dialog shows its save texts and the red star for this page.
    TPage Pg{1, "S_ITEM_MAIN", "sh_main", false};
    // The edits are Own rows, so the row loops skip them: LoadMain, the Load handler below and
    // ApplyMain do the work, partly with the file and partly with the running settings. With no
    // setting behind it, the handle's range is exactly 0 to the largest int.
    Pg.Fields = {Own(Edit("edit_main_listenip", "S_SHMAIN_LABEL4", {})),
                 Own(Edit("edit_main_remoteadmin", "S_SHMAIN_LABEL75", {})),
                 Own(Edit("edit_main_ports", "S_SHMAIN_LABEL1", {})),
                 Label("label76", "S_SHMAIN_LABEL76"),
                 Own(Edit("edit_main_host", "S_SHMAIN_LABEL3", {})),
                 Own(Narrow(Spin("edit_main_handle", "S_SHMAIN_LABEL66", {}), 0, AnyMax)),
                 Label("lbl_handle", ""),
                 Own(Edit("edit_main_alias", "S_SHMAIN_LABEL67", {})),
                 Label("label127", "S_SHMAIN_LABEL127"),
                 Label("label138", "S_SHMAIN_LABEL138")};
    Pg.Build = [](TBrenvoltSettings &D) {
      QLineEdit *Alias = D.Control<QLineEdit>("edit_main_alias");
      // textEdited is sent for the operator's typing and not for setText, so the replacement below
      // does not call this handler again.
      QObject::connect(Alias, &QLineEdit::textEdited, Alias, [Alias](const QString &Text) {
        if (!Text.contains(QLatin1Char(' ')))
          return;
        // setText moves the cursor to the end, so its position is put back. It is still right
        // because each blank is exchanged for one character: "my host" becomes "my_host".
        const int Cursor = Alias->cursorPosition();
        Alias->setText(QString(Text).replace(QLatin1Char(' '), QLatin1Char('_')));
        Alias->setCursorPosition(Cursor);
      });
    };
    Pg.Load = [](TBrenvoltSettings &D) {
      LoadMain(D);
      // The one field of this page that is read from the running settings and not from the file.
      D.Control<QLineEdit>("edit_main_remoteadmin")->setText(Q(Server_RegisteredUser));
    };
    Pg.Apply = ApplyMain;
    P.push_back(std::move(Pg));
  }

  // 2 sockets
  {
    TPage Pg{2, "S_ITEM_SOCKETS", "sh_sockets"};
    // The spin edits get their ranges from the settings table through the settings' addresses.
    Pg.Fields = {Label("label81", "S_SHSOCKETS_LABEL81"),
                 Check("cb_sockets_users_def", "S_SHSOCKETS_CB_SOCKETS_USERS_DEF", Server_UserSocketsDefault),
                 Spin("edit_sockets_users_send", "S_SHSOCKETS_LBL_SOCKETS_USERS_SEND", Server_UserSocketsSend),
                 Spin("edit_sockets_users_recv", "S_SHSOCKETS_LBL_SOCKETS_USERS_RECV", Server_UserSocketsRecv),
                 Check("cb_sockets_servers_def", "S_SHSOCKETS_CB_SOCKETS_SERVERS_DEF", Server_ServerSocketsDefault),
                 Spin("edit_sockets_servers_send", "S_SHSOCKETS_LBL_SOCKETS_SERVERS_SEND", Server_ServerSocketsSend),
                 Spin("edit_sockets_servers_recv", "S_SHSOCKETS_LBL_SOCKETS_SERVERS_RECV", Server_ServerSocketsRecv)};
    // The closing true stands for Unchecked: the send and receive sizes are shown while the
    // "default" box is off and hidden while it is on.
    Pg.Depends = {{"cb_sockets_users_def", {"edit_sockets_users_send", "edit_sockets_users_recv"}, true},
                  {"cb_sockets_servers_def", {"edit_sockets_servers_send", "edit_sockets_servers_recv"}, true}};
    P.push_back(std::move(Pg));
  }

  // 3 users
  {
    TPage Pg{3, "S_ITEM_USERS", "sh_users"};
    // The row for cb_users_noremote is inverted: checking it stores false in
    // Servers_AcceptRemoteUserRegistrations. The login timeout is shown divided by 1000, so 30000
    // appears as 30. The two reconnect buttons stand for 1 and 0 of one setting, and with neither
    // checked it is kept.
    Pg.Fields = {Check("cb_users_reg_only", "S_SHUSERS_CB_USERS_REG_ONLY", Server_RegisteredOnly),
                 Check("cb_users_reg_allow", "S_SHUSERS_CB_USERS_REG_ALLOW", Server_AllowRegister),
                 Spin("edit_users_limit", "S_SHUSERS_LABEL5", Server_MaxConnections),
                 Spin("edit_users_maxclones", "S_SHUSERS_LABEL9", Server_MaxClones),
                 Spin("edit_users_timeout", "S_SHUSERS_LABEL12", Server_TimeoutLogin, 1000),
                 Spin("edit_users_maxaccept", "S_SHUSERS_LABEL79", Server_MaxUsersPerMinute),
                 Check("cb_users_noremote", "S_SHUSERS_CB_USERS_NOREMOTE", Servers_AcceptRemoteUserRegistrations, ffInverted),
                 Check("cb_users_redirectcqex", "S_SHUSERS_CB_USERS_REDIRECTCQEX", Server_RedirectCQEX),
                 Edit("edit_users_banmail", "S_SHUSERS_LABEL2", Server_BanMail),
                 Edit("edit_users_redirect", "S_SHUSERS_LABEL128", Server_RedirectURL),
                 Check("cb_users_reconnect", "S_SHUSERS_CB_USERS_RECONNECT", Server_ReconnectDelay),
                 Radio(Server_Reconnect180, {{"cb_users_recon180", "S_SHUSERS_CB_RECON180", 1},
                                             {"cb_users_recon60", "S_SHUSERS_CB_RECON60", 0}}),
                 Check("cb_users_forcepass", "S_SHUSERS_CB_FORCEPASS", Server_ForcedPwEnabled),
                 Edit("edit_users_forcedpass", "S_SHUSERS_LABEL173", Server_ForcedPw)};
    Pg.Depends = {{"cb_users_reg_only", {"cb_users_reg_allow"}}, {"cb_users_forcepass", {"edit_users_forcedpass"}}};
    // Runs after the dependencies were worked out and goes by the stored settings. The two
    // reconnect buttons therefore follow cb_users_reconnect when the page is loaded again, as
    // after an apply, and not at the click. The registered-only box is hidden on a hub, where
    // applying the links page switches that setting off.
    Pg.Load = [](TBrenvoltSettings &D) {
      D.Control<QWidget>("cb_users_reg_only")->setVisible(!Server_NetworkHub);
      D.Control<QWidget>("cb_users_recon180")->setVisible(Server_ReconnectDelay);
      D.Control<QWidget>("cb_users_recon60")->setVisible(Server_ReconnectDelay);
    };
    P.push_back(std::move(Pg));
  }

  // 4 limits
  {
    TPage Pg{4, "S_ITEM_LIMITS", "sh_limits"};
    // The range is in the unit shown: 30 to 3600 stands for stored values of 30000 to 3600000, cut
    // further if the settings table is stricter. The memory row is a fixed "0" that cannot be
    // edited.
    Pg.Fields = {Narrow(Spin("edit_limits_stats", "S_SHLIMITS_LABEL6", Server_Stats, 1000), 30, 3600),
                 Spin("edit_limits_hotlist", "S_SHLIMITS_LABEL7", Server_MaxHotList),
                 Spin("edit_limits_ignore", "S_SHLIMITS_LABEL8", Server_MaxIgnoreList),
                 Spin("edit_limits_down", "S_SHLIMITS_LABEL99", Server_MaxBandwidthDown),
                 Spin("edit_limits_up", "S_SHLIMITS_LABEL100", Server_MaxBandwidthUp),
                 Check("cb_limits_limitservers", "S_SHLIMITS_CB_LIMITS_LIMITSERVERS", Server_LimitServersBandwidth, ffInverted),
                 Text("edit_limits_memory", "S_SHLIMITS_LABEL10", "0"),
                 Label("label11", "S_SHLIMITS_LABEL11")};
    // Applying the page sets the limit to the 0 that its fixed text shows, whatever the setting
    // held before.
    Pg.Apply = [](TBrenvoltSettings &) { Server_MemoryLimit = 0; };
    P.push_back(std::move(Pg));
  }

  // 5 search
  {
    TPage Pg{5, "S_ITEM_SEARCH", "sh_search"};
    // "Refuse browsing oneself" is no key but the caption itself: CaptionText finds no index for
    // it and shows it as written. The remote result limit is offered from 50 to 1000 at most,
    // while the other ranges come straight from the settings table.
    Pg.Fields = {Spin("edit_search_default", "S_SHSEARCH_LABEL47", Server_DefSearchResults),
                 Spin("edit_search_max", "S_SHSEARCH_LABEL48", Server_MaxSearchResults),
                 Spin("edit_search_browse", "S_SHSEARCH_LABEL49", Server_MaxBrowseResults),
                 Spin("edit_search_remotebrowse", "S_SHSEARCH_LABEL50", Server_MaxRemoteBrowseResults),
                 Spin("edit_search_perminute", "S_SHSEARCH_LABEL72", Server_MaxSearchesPM),
                 Narrow(Spin("edit_search_maxremote", "S_SHSEARCH_LBL_SEARCH_MAXREMOTE", Server_MaxRemoteSearchResults), 50, 1000),
                 Spin("edit_search_browses", "S_SHSEARCH_LABEL172", Server_MaxbrowsesP3M),
                 Check("cb_search_noselfbrowse", "Refuse browsing oneself", Server_NoSelfBrowse),
                 Check("cb_search_nobrowse", "S_SHSEARCH_CB_NOBROWSE", Server_NoBrowse)};
    // Turned round by the closing true: the three browse limits are of interest only while
    // browsing is not refused altogether, so they disappear when the box is checked.
    Pg.Depends = {{"cb_search_nobrowse", {"edit_search_browse", "edit_search_remotebrowse", "edit_search_browses"}, true}};
    P.push_back(std::move(Pg));
  }

  // 6 channels: LowerCase is read at start-up only, so it goes into the file.
  {
    TPage Pg{6, "S_ITEM_CHANNELS", "sh_channels"};
    // cb_channels_low is an Own row with an empty setting; Load and Apply below exchange it with
    // the file. The radio row ends in 0, so an apply with neither button checked stores 0.
    Pg.Fields = {Check("cb_channels_allowcreate", "S_SHCHANNELS_CB_CHANNELS_ALLOWCREATE", Channels_AllowCreate),
                 Spin("edit_channels_max", "S_SHCHANNELS_LABEL52", Channels_MaxChannels),
                 Spin("edit_channels_total", "S_SHCHANNELS_LABEL53", Channels_MaxChannelsTotal),
                 Check("cb_channels_blockcqex", "S_SHCHANNELS_CB_CHANNELS_BLOCKCQEX", Channels_BlockCQEXColors),
                 Check("cb_channels_oldwallop", "S_SHCHANNELS_CB_CHANNELS_OLDWALLOP", Channels_OldOpSay),
                 Check("cb_channels_timestamp", "S_SHCHANNELS_CB_CHANNELS_TIMESTAMP", Channels_TimeStamp),
                 Spin("edit_channels_privmsg", "S_SHCHANNELS_LABEL82", Channels_MaxPrivateMessage),
                 Spin("edit_channels_chatmsg", "S_SHCHANNELS_LABEL83", Channels_MaxChatMessage),
                 Check("cb_channels_showops", "S_SHCHANNELS_CB_CHANNELS_SHOWOPS", Channels_ShowOperators),
                 Check("cb_channels_preventshout", "S_SHCHANNELS_CB_CHANNELS_PREVENTSHOUT", Channels_PreventShouting),
                 Check("cb_channels_floodenable", "S_SHCHANNELS_CB_CHANNELS_FLOODENABLE", Channels_FloodEnabled),
                 Spin("edit_channels_flood_user", "S_SHCHANNELS_LBL_FLOOD1", Channels_FloodRepeat),
                 Spin("edit_channels_flood_same", "S_SHCHANNELS_LBL_FLOOD2", Channels_FloodSame),
                 Check("cb_channels_flood_warn", "S_SHCHANNELS_CB_CHANNELS_FLOOD_WARN", Channels_FloodWarning),
                 Label("label179", "S_SHCHANNELS_LABEL179"),
                 Radio(Server_DeleteEmptyChannels, {{"rb_channels_unisync", "S_SHCHANNELS_RB_UNISYNC", 1},
                                                    {"rb_channels_bisync", "S_SHCHANNELS_RB_BISYNC", 0}},
                       0),
                 Own(Check("cb_channels_low", "S_SHCHANNELS_CB_CHANNELS_LOW", {}))};
    Pg.Depends = {{"cb_channels_floodenable", {"edit_channels_flood_user", "edit_channels_flood_same", "cb_channels_flood_warn"}}};
    Pg.Build = [](TBrenvoltSettings &D) {
      QWidget *Sheet = D.Control<QWidget>("sh_channels");
      auto *Help = new QPushButton(Sheet);
      Help->setObjectName(QStringLiteral("button_link2_chsynchelp"));
      // The button has no text yet. ChangeInterface, which runs after the pages are built, finds
      // it by its name and captions it.
      static_cast<QGridLayout *>(Sheet->layout())->addWidget(Help, 99, 0);
      QObject::connect(Help, &QPushButton::clicked, &D, [&D] {
        // The text is fetched at the click, so it is in the language that is set at that moment.
        QMessageBox Box(QMessageBox::Information, D.windowTitle(), Q(GuiCaption("Settings", "S_SHCHANNELS_SYNCHELP")),
                        QMessageBox::Ok, &D);
        TBrenvoltWindow::RunModal(&Box);
      });
    };
    Pg.Load = [](TBrenvoltSettings &D) {
      std::lock_guard<std::recursive_mutex> Guard(ConfigFileLock);
      const TIniFile Ini(AppDir + "config.tzl");
      // The file's value is shown, with the running one as the default for a file that lacks the
      // key.
      D.Control<QCheckBox>("cb_channels_low")->setChecked(ReadFileSetting(Ini, Channels_LowerCase, Channels_LowerCase));
    };
    // Only the file is changed and the running Channels_LowerCase stays as it is. The box shows
    // the saved choice afterwards because Load reads the file as well.
    Pg.Apply = [](TBrenvoltSettings &D) {
      const bool Low = D.Control<QCheckBox>("cb_channels_low")->isChecked();
      UpdateConfigFile([Low](TIniFile &Ini) { WriteFileSetting(Ini, Channels_LowerCase, Low); });
    };
    P.push_back(std::move(Pg));
  }

  // 7 links
  {
    TPage Pg{7, "S_ITEM_LINKS", "sh_links"};
    // The four buttons write one number between 0 and 3, in which the order shown is the order of
    // the values; with none checked, 1 is stored. The two server lists are stored in lower case,
    // whatever case was typed.
    Pg.Fields = {Radio(Server_AllowLink, {{"cb_link_all", "S_SHLINKS_CB_LINK_ALL", 0},
                                          {"cb_link_list", "S_SHLINKS_CB_LINK_LIST", 1},
                                          {"cb_link_none", "S_SHLINKS_CB_LINK_NONE", 2},
                                          {"cb_link_list2", "S_SHLINKS_CB_LINK_LIST2", 3}},
                       1),
                 Edit("edit_link_allowed", "S_SHLINKS_LABEL98", Server_AllowedServers, ffLower),
                 Check("cb_link_hub", "S_SHLINKS_CB_LINK_HUB", Server_NetworkHub),
                 Check("cb_link_syncreg", "S_SHLINKS_CB_LINK_SYNCREG", Server_SyncRegistered),
                 Check("cb_link_syncban", "S_SHLINKS_CB_LINK_SYNCBAN", Server_SyncBans),
                 Check("cb_link_syncblock", "S_SHLINKS_CB_LINK_SYNCBLOCK", Server_SyncBlockList),
                 Check("cb_link_syncchmotd", "S_SHLINKS_CB_LINK_SYNCCHMOTD", Server_SyncChannelMotd),
                 Check("cb_link_clonekiller", "S_SHLINKS_CB_CLONEKILLER", Clonekiller_Enabled),
                 Check("cb_link_noautoconnect", "S_SHLINKS_CB_LINK_NOAUTOCONNECT", Server_LinkOnly1),
                 Check("cb_link_restrictoutgoing", "S_SHLINKS_CB_LINK_RESTRICTOUTGOING", Server_RestrictOutgoingConnections),
                 Edit("edit_link_restricted", "S_SHLINKS_LABEL139", Server_RestrictedList, ffLower),
                 Check("cb_link_maxservers", "S_SHLINKS_CB_LINK_MAXSERVERS", Server_LimitServers),
                 Spin("edit_link_maxservers", "S_SHLINKS_LABEL141", Server_MaxServers),
                 Check("cb_link_maxhubusers", "S_SHLINKS_CB_LINK_MAXHUBUSERS", Server_LimitHubUsers),
                 Spin("edit_link_maxhubusers", "S_SHLINKS_LABEL151", Server_MaxHubUsers)};
    Pg.Depends = {{"cb_link_maxservers", {"edit_link_maxservers"}}, {"cb_link_maxhubusers", {"edit_link_maxhubusers"}}};
    // A hub cannot keep its users to the registered ones.
    Pg.Apply = [](TBrenvoltSettings &) {
      // Apply comes after the rows, so this sees the hub setting as just chosen, not the one from
      // before.
      if (Server_NetworkHub)
        Server_RegisteredOnly = false;
    };
    P.push_back(std::move(Pg));
  }

  // 8 napigator
  P.push_back(DirectoryPage(8, "S_ITEM_NAPIGATOR", "sh_napigator", "napigator", Napigator_Host, Napigator_Port,
                            Napigator_User, Napigator_ReportPort, Napigator_Enabled, Napigator_ReportIP,
                            Napigator_AutoDisconnect, Napigator_Delay,
                            {"S_SHNAPIGATOR_LABEL61", "S_SHNAPIGATOR_LABEL62", "S_SHNAPIGATOR_LABEL63",
                             "S_SHNAPIGATOR_LABEL64", "S_SHNAPIGATOR_CB_NAPIGATOR_ENABLED", "S_SHNAPIGATOR_LABEL65",
                             "S_SHNAPIGATOR_CB_NAPIGATOR_AUTODISCONNECT", "S_SHNAPIGATOR_LABEL73",
                             "S_SHNAPIGATOR_BTN_NAPIGATOR_PASSWORD", "S_SHNAPIGATOR_BTN_NAPIGATOR_DISCONNECT"},
                            0, NapigatorDisconnect));

  // 9 levels
  {
    TPage Pg{9, "S_ITEM_LEVELS", "sh_levels"};
    // The number in each control name is the index into LevelNames. The defaults button below
    // counts on it when it goes through the levels by number.
    Pg.Fields = {Label("label60", "S_SHLEVELS_LABEL60"),
                 Edit("edit_level_0", "S_SHLEVELS_LABEL54", LevelNames[0]),
                 Edit("edit_level_1", "S_SHLEVELS_LABEL55", LevelNames[1]),
                 Edit("edit_level_2", "S_SHLEVELS_LABEL56", LevelNames[2]),
                 Edit("edit_level_3", "S_SHLEVELS_LABEL57", LevelNames[3]),
                 Edit("edit_level_4", "S_SHLEVELS_LABEL58", LevelNames[4]),
                 Edit("edit_level_5", "S_SHLEVELS_LABEL59", LevelNames[5]),
                 Label("label102", "S_SHLEVELS_LABEL102")};
    Pg.Build = [](TBrenvoltSettings &D) {
      auto *Button = new QPushButton(D.Control<QWidget>("sh_levels"));
      Button->setObjectName(QStringLiteral("btn_level_default"));
      static_cast<QGridLayout *>(D.Control<QWidget>("sh_levels")->layout())
          ->addWidget(Button, 99, 0);
      // Puts the default names into the edits and then applies the page as if the operator had
      // typed them. That works because the button sits on the levels page, which is the active one
      // when it is clicked. Each name must have a row in the settings table, as the result of the
      // lookup is used without a test.
      QObject::connect(Button, &QPushButton::clicked, &D, [&D] {
        for (int I = 0; I < LevelCount; I++)
          D.Control<QLineEdit>(("edit_level_" + std::to_string(I)).c_str())
              ->setText(Q(FindSettingRow(&LevelNames[I])->StrDefault));
        D.btn_changeClick();
      });
    };
    P.push_back(std::move(Pg));
  }

  // 10 blocked: one box per client kind.
  {
    TPage Pg{10, "S_ITEM_BLOCKED", "sh_blocked"};
    // The number is the index into BlockedClients, not the position in the list. The indices 2,
    // 23, 28 and 38 are left out here and belong to page 29.
    static const std::pair<const char *, int> Kinds[] = {
        {"napster", 0},   {"audiognome", 1},  {"gnomeplus", 3},  {"amster", 4},    {"filenavigator", 5}, {"cqex", 6},
        {"sunshineun", 7}, {"teknap", 8},     {"nap", 9},        {"macnap", 10},   {"mp3rage", 11},      {"xnap", 12},
        {"spotlight", 13}, {"nfs", 14},       {"dmnapster", 15}, {"knapster", 16}, {"lopster", 17},      {"rapigator", 18},
        {"swaptor", 19},   {"dagsta", 20},    {"floodster", 21}, {"drumbeat", 22}, {"mldonkey", 24},     {"Napigator", 25},
        {"opennap", 26},   {"nap08", 27},     {"kazaam", 29},    {"osprey", 30},   {"catnap", 31},       {"utatane", 32},
        {"autonap", 33},   {"phaster", 34},   {"inapster", 35},  {"tknapster", 36}, {"xnapjap", 37},     {"2get", 39},
        {"inap", 40},      {"gnapster", 41},  {"swapgate", 42},  {"other", 43}};
    // Both vectors are filled completely before a pointer is taken from them. Adding a string
    // later could move the others and leave the rows with dangling pointers, so rows are made in a
    // second loop.
    static std::vector<std::string> Names, Captions;
    if (Names.empty())
      for (const auto &[Name, Kind] : Kinds) {
        Names.push_back(std::string("cb_block_") + Name);
        // "cqex" gives "S_SHBLOCKED_CB_BLOCK_CQEX". The check below is made when the vectors are
        // filled, on the first call only; without it, a missing key would put the long key name on
        // the box.
        Captions.push_back("S_SHBLOCKED_CB_BLOCK_" + UpperCase(Name));
        // Kinds the language file has no caption for show their name.
        if (GuiTextIndex("Settings", Captions.back()) < 0)
          Captions.back() = Name;
      }
    Pg.Fields.push_back(Label("label68", "S_SHBLOCKED_LABEL68"));
    // Names, Captions and Kinds run in step, so one index serves all three, and Kinds supplies the
    // client number that the box blocks.
    for (size_t I = 0; I < std::size(Kinds); I++)
      Pg.Fields.push_back(Check(Names[I].c_str(), Captions[I].c_str(), BlockedClients[Kinds[I].second]));
    Pg.Fields.push_back(Edit("edit_block_message", "S_SHBLOCKED_LBL_BLOCK_MESSAGE", Blocked_CustomMessage));
    // Three buttons share one number: 1 for the operator's own message, 0 for none and 2 for the
    // default. With none checked, 2 is stored.
    Pg.Fields.push_back(Radio(Blocked_UseCustomMessage, {{"cb_block_custommessage", "S_SHBLOCKED_CB_BLOCK_CUSTOMMESSAGE", 1},
                                                         {"cb_block_nomessage", "S_SHBLOCKED_CB_BLOCK_NOMESSAGE", 0},
                                                         {"cb_block_defaultmessage", "S_SHBLOCKED_CB_BLOCK_DEFAULTMESSAGE", 2}},
                              2));
    // The box for index 37 is hidden while index 12 is blocked. It goes by the stored setting, so
    // it changes when the page is loaded and not at the click. Hiding does not alter the box: an
    // apply still stores its state.
    Pg.Load = [](TBrenvoltSettings &D) { D.Control<QWidget>("cb_block_xnapjap")->setVisible(!BlockedClients[12]); };
    P.push_back(std::move(Pg));
  }

  // 11 motd
  {
    TPage Pg{11, "S_ITEM_MOTD", "sh_motd"};
    // This page has no rows at all; the memo is made here and its label is captioned by
    // ChangeInterface under the name "label96".
    Pg.Build = [](TBrenvoltSettings &D) { AddMemo(D, D.Control<QWidget>("sh_motd"), "memo_motd", "label96"); };
    Pg.Load = [](TBrenvoltSettings &D) {
      TMyStringList Lines;
      // A file that cannot be opened is taken as an empty message: the exception is swallowed,
      // Lines stays empty and the memo is cleared.
      try {
        Lines.LoadFromFile(DataFileName("motd"));
      } catch (const EFOpenError &) {
      }
      std::string Text = Lines.GetTextStr();
      // The line breaks at the end are cut off, since each of them would show as a blank line
      // below the message.
      while (!Text.empty() && (Text.back() == '\n' || Text.back() == '\r'))
        Text.pop_back();
      D.Control<QPlainTextEdit>("memo_motd")->setPlainText(Q(Text));
    };
    // Runs under StateLock. If saving throws, ApplyPage catches it and leaves out PostApply, so
    // the server is not told of a message that was not written.
    Pg.Apply = [](TBrenvoltSettings &D) {
      TMyStringList Lines;
      for (std::string &Line : MemoLines(D.Control<QPlainTextEdit>("memo_motd")))
        Lines.Add(std::move(Line));
      Lines.SaveToFile(AppDir + "motd.tzl");
    };
    // Reached only after the file was saved without an exception, so a running server is told when
    // the new text is in place.
    Pg.PostApply = [](TBrenvoltSettings &) {
      if (ServerRuns())
        TBrenvoltWindow::Queue(GuiServerMotd, "");
      return true;
    };
    P.push_back(std::move(Pg));
  }

  // 12 interface
  {
    TPage Pg{12, "S_ITEM_INTERFACE", "sh_interface"};
    // "noswitch" is the opposite of Interface_SwitchChat, hence the inverted row. The lag level is
    // offered from 1 to 5, and edit_interface_wallop shows its setting divided by 60000, so 120000
    // appears as 2. The closing choice keeps its setting when neither button is checked.
    Pg.Fields = {Narrow(Spin("edit_interface_cpu", "S_SHINTERFACE_LABEL77", Server_CPUUsage5), 50, 65535),
                 Label("label78", "S_SHINTERFACE_LABEL78"),
                 Check("cb_interface_nocpu", "S_SHINTERFACE_CB_INTERFACE_NOCPU", Server_CPUDisable),
                 Check("cb_interface_noswitch", "S_SHINTERFACE_CB_INTERFACE_NOSWITCH", Interface_SwitchChat, ffInverted),
                 Check("cb_interface_chatflash", "S_SHINTERFACE_CB_INTERFACE_CHATFLASH", Channels_ChatFlash),
                 Check("cb_interface_chatmini", "S_SHINTERFACE_CB_INTERFACE_CHATMINI", Channels_ChatMinimize),
                 Check("cb_interface_wallop", "S_SHINTERFACE_CB_INTERFACE_WALLOP", Channels_WallopAsMessage),
                 Check("cb_interface_wallopsound", "S_SHINTERFACE_CB_INTERFACE_WALLOPSOUND", Channels_WallopSound),
                 Check("cb_interface_startup", "S_SHINTERFACE_CB_INTERFACE_STARTUP", Interface_StayOnTop),
                 Check("cb_interface_restart", "S_SHINTERFACE_CB_INTERFACE_RESTART", Server_AutoRestart),
                 Spin("edit_interface_restart", "S_SHINTERFACE_LABEL152", Server_AutoRestartInterval),
                 Check("cb_interface_restartsound", "S_SHINTERFACE_CB_INTERFACE_RESTARTSOUND", Server_RestartSound),
                 Check("cb_interface_autolink_delay", "S_SHINTERFACE_CB_INTERFACE_AUTOLINKDELAY", Server_AutolinkDelay),
                 Spin("edit_interface_autolink_delaytime", "S_SHINTERFACE_LABEL155", Server_AutolinkDelayTime),
                 Radio(Interface_CloseWindow, {{"button_interface_shutdown", "S_SHINTERFACE_BUTTON_INTERFACE_SHUTDOWN", 1},
                                               {"button_interface_minimize", "S_SHINTERFACE_BUTTON_INTERFACE_MINIMIZE", 0}}),
                 Check("cb_interface_lagmeter", "S_SHINTERFACE_CB_LAGMETER", Lagmeter_Enabled),
                 Narrow(Spin("edit_interface_laglevel", "S_SHINTERFACE_LABEL165", Lagmeter_Level), 1, 5),
                 Spin("edit_interface_wallop", "S_SHINTERFACE_LABEL174", Lagmeter_Wallop, 60000)};
    // The restart box governs the automatic link delay and the restart sound; the interval itself
    // stays visible. The lag meter's two numbers appear only while the meter is switched on.
    Pg.Depends = {{"cb_interface_restart", {"cb_interface_autolink_delay", "edit_interface_autolink_delaytime",
                                            "cb_interface_restartsound"}},
                  {"cb_interface_lagmeter", {"edit_interface_laglevel", "edit_interface_wallop"}}};
    // Switching the lag meter on or off starts its measuring over.
    Pg.PreApply = [](TBrenvoltSettings &D) {
      // This has to come before the rows: Lagmeter_Enabled still holds the old value here. Once
      // the rows are stored it would equal the box, and a change could no longer be noticed.
      if (D.Control<QCheckBox>("cb_interface_lagmeter")->isChecked() != Lagmeter_Enabled)
        LagmeterState = 0;
    };
    // Called after the rows, so it is given the interval that was just stored.
    Pg.Apply = [](TBrenvoltSettings &) { SetAutoRestartInterval(Server_AutoRestartInterval); };
    P.push_back(std::move(Pg));
  }

  // 13 console: the nick is read at start-up only; the link speed goes to the running console user.
  {
    TPage Pg{13, "S_ITEM_CONSOLE", "sh_console", false};
    // The nick and the link speed are handled by the page itself. The three level lists are
    // ordinary rows whose stored number is the index chosen, but their entries are added in Build,
    // before the first load selects one.
    Pg.Fields = {Own(Edit("edit_console_user", "S_SHCONSOLE_LABEL69", {})),
                 Own(Combo("edit_console_speed", "S_SHCONSOLE_LABEL70", {})),
                 Check("cb_console_pm_timestamp", "S_CB_CONSOLE_PM_TIMESTAMP", Console_ChatTimeStamp),
                 Label("label71", "S_SHCONSOLE_LABEL71"),
                 Edit("Edit_cons_autojoin1", "S_SHCONSOLE_LABEL144", Console_AutoJoinRoom1),
                 Combo("edit_cons_autojoin1level", "S_SHCONSOLE_LABEL147", Console_AutoJoinRoom1Level),
                 Check("cb_cons_autojoin1priv", "S_SHCONSOLE_PRIVATE", Console_AutoJoinRoom1Priv),
                 Edit("Edit_cons_autojoin2", "S_SHCONSOLE_LABEL145", Console_AutoJoinRoom2),
                 Combo("edit_cons_autojoin2level", "S_SHCONSOLE_LABEL147", Console_AutoJoinRoom2Level),
                 Check("cb_cons_autojoin2priv", "S_SHCONSOLE_PRIVATE", Console_AutoJoinRoom2Priv),
                 Edit("Edit_cons_autojoin3", "S_SHCONSOLE_LABEL146", Console_AutoJoinRoom3),
                 Combo("edit_cons_autojoin3level", "S_SHCONSOLE_LABEL147", Console_AutoJoinRoom3Level),
                 Check("cb_cons_autojoin3priv", "S_SHCONSOLE_PRIVATE", Console_AutoJoinRoom3Priv)};
    Pg.Build = [](TBrenvoltSettings &D) {
      auto *Speeds = D.Control<QComboBox>("edit_console_speed");
      // Entry S of the list is speed S, 0 to 10, so an index can be stored and sent as the speed
      // itself.
      for (uint8_t S = 0; S <= 10; S++)
        Speeds->addItem(Q(SpeedToStr(S)));
      for (const char *Name : {"edit_cons_autojoin1level", "edit_cons_autojoin2level", "edit_cons_autojoin3level"}) {
        auto *Levels = D.Control<QComboBox>(Name);
        for (const std::string &Level : LevelNames)
          Levels->addItem(Q(Level));
      }
    };
    Pg.Load = [](TBrenvoltSettings &D) {
      {
        // The inner scope gives the file lock back as soon as the nick has been read. StateLock is
        // held by LoadPage all the while, which is what covers the access to ConsoleUser below.
        std::lock_guard<std::recursive_mutex> Guard(ConfigFileLock);
        const TIniFile Ini(AppDir + "config.tzl");
        D.Control<QLineEdit>("edit_console_user")->setText(Q(ReadFileSetting(Ini, Console_User)));
      }
      // While a console user is logged on, his present speed is shown; otherwise the configured
      // one is.
      const int Speed = ConsoleUser && ConsoleUser->User ? ConsoleUser->User->LinkSpeed : Console_Speed;
      D.Control<QComboBox>("edit_console_speed")->setCurrentIndex(Speed);
      for (const char *Name : {"edit_cons_autojoin1level", "edit_cons_autojoin2level", "edit_cons_autojoin3level"}) {
        auto *Levels = D.Control<QComboBox>(Name);
        // The level names can be changed on page 9, so they are written again at each load. The
        // texts are replaced in place because the rows were loaded before this: clearing the list
        // would lose the level just selected.
        for (int I = 0; I < LevelCount && I < Levels->count(); I++)
          Levels->setItemText(I, Q(LevelNames[I]));
      }
    };
    // The nick check shows a message box, so it runs after the state lock is released.
    Pg.PostApply = [](TBrenvoltSettings &D) {
      const std::string Nick = LineBytes(D, "edit_console_user");
      // Returning false makes ApplyPage mark the page, and btn_changeClick then leaves out the
      // reload, so the operator can correct the nick he typed. The other rows of the page have
      // been stored by then.
      if (!IsValidNick(Nick, true)) {
        QMessageBox Box(QMessageBox::Warning, D.windowTitle(), Q(GuiCaption("Settings", "INVALIDNICK3")),
                        QMessageBox::Ok, &D);
        TBrenvoltWindow::RunModal(&Box);
        return false;
      }
      // The nick goes into the file only, and only after it has passed the check.
      UpdateConfigFile([&Nick](TIniFile &Ini) { WriteFileSetting(Ini, Console_User, Nick); });
      const int Speed = D.Control<QComboBox>("edit_console_speed")->currentIndex();
      bool Differs = false;
      {
        // StateLock can be taken here because ApplyPage released it before calling PostApply. It
        // guards the look at ConsoleUser and is given up again before anything is queued.
        std::lock_guard<std::mutex> Guard(StateLock);
        // A negative index means that no speed is chosen. A speed equal to the present one is not
        // sent, so applying the page unchanged queues nothing.
        Differs = ConsoleUser && ConsoleUser->User && Speed >= 0 && Speed != ConsoleUser->User->LinkSpeed;
      }
      if (ServerRuns() && Differs)
        TBrenvoltWindow::Queue(MsgChangeSpeed, std::to_string(Speed));
      return true;
    };
    P.push_back(std::move(Pg));
  }

  // 14 log
  {
    TPage Pg{14, "S_ITEM_LOG", "sh_log"};
    Pg.Fields = {Check("cb_log_login", "S_SHLOG_CB_LOG_LOGIN", Log_Login),
                 Check("cb_log_napigator", "S_SHLOG_CB_LOG_NAPIGATOR", Log_Napigator),
                 Check("cb_log_dagsta", "S_SHLOG_CB_LOG_DAGSTA", Log_Dagsta),
                 Check("cb_log_localsearch", "S_SHLOG_CB_LOG_LSEARCH", Log_Search),
                 Check("cb_log_remotesearch", "S_SHLOG_CB_LOG_RSEARCH", Log_RemoteSearch),
                 Check("cb_log_browse", "S_SHLOG_CB_LOG_BROWSE", Log_Browse),
                 Check("cb_log_transfers", "S_SHLOG_CB_LOG_TRANSFERS", Log_Transfers),
                 Check("cb_log_save", "S_SHLOG_CB_LOG_SAVE", Log_SaveToFile),
                 Check("cb_log_users", "S_SHLOG_CB_LOG_USERS", Log_LogCommands),
                 Check("cb_log_servers", "S_SHLOG_CB_LOG_SERVERS", Log_ServerCommands),
                 Check("cb_log_serverstats", "S_SHLOG_CB_LOG_SERVERSTATS", Log_WriteStats),
                 Check("cb_log_clearserverstats", "S_SHLOG_CB_LOG_CLEARSERVERSTATS", Log_ClearServerStats),
                 Check("cb_log_clearclientstats", "S_SHLOG_CB_LOG_CLEARCLIENTSTATS", Log_ClearClientStats),
                 Check("cb_log_console", "S_SHLOG_CB_LOG_CONSOLE", Log_LogConsoleData),
                 Check("cb_log_pm", "S_SHLOG_CB_PM", Log_Pm)};
    // The two command logs are offered only while logging to a file is on, and clearing the server
    // statistics only while they are written.
    Pg.Depends = {{"cb_log_save", {"cb_log_users", "cb_log_servers"}},
                  {"cb_log_serverstats", {"cb_log_clearserverstats"}}};
    P.push_back(std::move(Pg));
  }

  // 15 share
  {
    TPage Pg{15, "S_ITEM_SHARE", "sh_share"};
    // The server's file limit is a 64-bit number, so it gets an edit instead of a spin edit, whose
    // value is an int. Its scale is 1: it is shown as stored.
    Pg.Fields = {Spin("edit_share_maxshare", "S_SHSHARE_LABEL13", Share_MaxShare),
                 Big("edit_share_serverlimit", "S_SHSHARE_LABEL14", Share_ServerFilesLimit),
                 Spin("edit_share_minfilename", "S_SHSHARE_LABEL15", Share_MinFileName),
                 Spin("edit_share_minduration", "S_SHSHARE_LABEL16", Share_MinDuration),
                 Spin("edit_share_friendadd", "S_SHSHARE_LABEL101", Share_AutoFriendAddMin),
                 Check("cb_share_friendadd", "S_SHSHARE_CB_SHARE_FRIENDADD", Share_AutoFriendAdd),
                 Check("cb_share_inform", "S_SHSHARE_CB_SHARE_INFORM", Share_Inform),
                 Spin("edit_share_maxindex", "S_SHSHARE_LABEL149", Share_MaxIndex),
                 Check("cb_share_checkdup", "S_SHSHARE_CB_SHARE_CHECKDUP", Share_CheckDup),
                 Check("cb_share_extchar", "S_SHSHARE_CB_EXTCHARBLOCK", BlockList_Extchar),
                 Check("cb_share_blockmxinc", "S_SHSHARE_CB_BLOCKMXINC", BlockList_Incomplete),
                 Check("cb_share_blockfakeext", "S_SHSHARE_CB_BLOCKFAKEEXT", BlockList_DisableFakeExt),
                 Edit("edit_share_fakeext", "S_SHSHARE_LABEL176", BlockList_FakeExt)};
    // Hidden fields are still applied: the friend minimum and the list of extensions keep their
    // values while their boxes are off.
    Pg.Depends = {{"cb_share_friendadd", {"edit_share_friendadd"}}, {"cb_share_blockfakeext", {"edit_share_fakeext"}}};
    P.push_back(std::move(Pg));
  }

  // 16..22 the seven file types
  {
    const TShareType Types[] = {
        {"mp3", "S_ITEM_SHARE_MP3", &Share_MP3Extensions, &Share_MaxMP3, &Share_MinSizeMP3, &Share_MaxSizeMP3,
         {"S_SHSHAREMP3_LABEL17", "S_SHSHAREMP3_LABEL18", "S_SHSHAREMP3_LABEL19", "S_SHSHAREMP3_LABEL20"}},
        {"audio", "S_ITEM_SHARE_AUDIO", &Share_AudioExtensions, &Share_MaxAudio, &Share_MinSizeAudio, &Share_MaxSizeAudio,
         {"S_SHSHAREAUDIO_LABEL21", "S_SHSHAREAUDIO_LABEL22", "S_SHSHAREAUDIO_LABEL23", "S_SHSHAREAUDIO_LABEL24"}},
        {"video", "S_ITEM_SHARE_VIDEO", &Share_VideoExtensions, &Share_MaxVideo, &Share_MinSizeVideo, &Share_MaxSizeVideo,
         {"S_SHSHAREVIDEO_LABEL25", "S_SHSHAREVIDEO_LABEL26", "S_SHSHAREVIDEO_LABEL27", "S_SHSHAREVIDEO_LABEL28"}},
        {"images", "S_ITEM_SHARE_IMAGES", &Share_ImageExtensions, &Share_MaxImages, &Share_MinSizeImage, &Share_MaxSizeImage,
         {"S_SHSHAREIMAGES_LABEL29", "S_SHSHAREIMAGES_LABEL30", "S_SHSHAREIMAGES_LABEL31", "S_SHSHAREIMAGES_LABEL32"}},
        {"apps", "S_ITEM_SHARE_APP", &Share_AppExtensions, &Share_MaxApps, &Share_MinSizeApp, &Share_MaxSizeApp,
         {"S_SHSHAREAPPS_LABEL33", "S_SHSHAREAPPS_LABEL34", "S_SHSHAREAPPS_LABEL35", "S_SHSHAREAPPS_LABEL36"}},
        {"cd", "S_ITEM_SHARE_CD", &Share_CDExtensions, &Share_MaxCD, &Share_MinSizeCD, &Share_MaxSizeCD,
         {"S_SHSHARECD_LABEL37", "S_SHSHARECD_LABEL38", "S_SHSHARECD_LABEL39", "S_SHSHARECD_LABEL40"}},
        {"text", "S_ITEM_SHARE_TEXT", &Share_TextExtensions, &Share_MaxText, &Share_MinSizeText, &Share_MaxSizeText,
         {"S_SHSHARETEXT_LABEL41", "S_SHSHARETEXT_LABEL42", "S_SHSHARETEXT_LABEL43", "S_SHSHARETEXT_LABEL44"}},
    };
    for (int I = 0; I < 7; I++)
      P.push_back(SharePage(16 + I, Types[I]));
    // The first of the seven pages just added, the mp3 one. The reference holds only as long as P
    // does not grow, so no page may be added while it is in use.
    std::vector<TField> &Mp3 = P[P.size() - 7].Fields;
    Mp3.push_back(Label("label45", "S_SHSHAREMP3_LABEL45"));
    // A pair of the rate's name and its setting. The last one, "0", stands for Share_ShareUnknown.
    const std::pair<const char *, bool *> Rates[] = {
        {"320", &Share_Share320}, {"256", &Share_Share256}, {"224", &Share_Share224}, {"192", &Share_Share192},
        {"160", &Share_Share160}, {"128", &Share_Share128}, {"112", &Share_Share112}, {"96", &Share_Share96},
        {"80", &Share_Share80},   {"64", &Share_Share64},   {"56", &Share_Share56},   {"48", &Share_Share48},
        {"40", &Share_Share40},   {"32", &Share_Share32},   {"24", &Share_Share24},   {"0", &Share_ShareUnknown}};
    // Filled once and kept, like the names on the other pages, as the rows point into these
    // strings: "128" gives "cb_mp3_128" and "S_SHSHAREMP3_CB_MP3_128".
    static std::vector<std::string> Names, Captions;
    if (Names.empty())
      for (const auto &R : Rates) {
        Names.push_back(std::string("cb_mp3_") + R.first);
        Captions.push_back(std::string("S_SHSHAREMP3_CB_MP3_") + R.first);
      }
    for (size_t I = 0; I < std::size(Rates); I++)
      Mp3.push_back(Check(Names[I].c_str(), Captions[I].c_str(), *Rates[I].second));
  }

  // 23 minshare
  {
    TPage Pg{23, "S_ITEM_MINSHARE", "sh_minshare"};
    // Each number has its own unit: the delay is divided by 60000 and offered as 1 to 60, the ban
    // time by 60 and the size by 1048576. A stored size of 5242880 appears as 5. If neither of the
    // two last buttons is checked, an apply stores 0.
    Pg.Fields = {Narrow(Spin("edit_minshare_files", "S_SHMINSHARE_LABEL91", Share_MinShare), 0, 1000),
                 Label("label175", "S_SHMINSHARE_LABEL175"),
                 Narrow(Spin("edit_minshare_delay", "S_SHMINSHARE_LABEL92", Share_MinShareDelay, 60000), 1, 60),
                 Check("cb_minshare_ban", "S_SHMINSHARE_CB_MINSHARE_BAN", Share_MinShareBan),
                 Check("cb_minshare_banip", "S_SHMINSHARE_CB_MINSHARE_BANIP", Share_MinShareBanIP),
                 Spin("edit_minshare_bantime", "S_SHMINSHARE_LABEL93", Share_MinShareBanTime, 60),
                 Check("cb_minshare_onlyfull", "S_SHMINSHARE_CB_MINSHARE_ONLYFULL", Share_MinShareFullOnly),
                 Spin("edit_minshare_size", "S_SHMINSHARE_LABEL94", Share_MinShareSize, 1048576),
                 Check("cb_minshare_notext", "Text files do not count", Share_MinShareNoText),
                 Check("cb_minshare_killmax", "S_SHMINSHARE_CB_MINSHARE_KILLMAX", Share_MinShareKillMax),
                 Spin("edit_minshare_kill_limit", "S_SHMINSHARE_LABEL95", Share_MinShareKillLimit),
                 Check("cb_minshare_kickchat", "S_SHMINSHARE_CB_MINSHARE_KICKCHAT", Share_MinShareKickChat),
                 Check("cb_minshare_wallop", "S_SHMINSHARE_CB_MINSHARE_WALLOP", Server_WallopServerBans),
                 Label("label166", "S_SHMINSHARE_LABEL166"),
                 Radio(Share_NumberAndSize, {{"cb_minshare_minshareand", "S_SHMINSHARE_CB_MINSHAREAND", 1},
                                             {"cb_minshare_minshareor", "S_SHMINSHARE_CB_MINSHAREOR", 0}},
                       0)};
    // The ban by address is offered only together with the ban, and the kill limit with its box
    // only while just full servers apply the minimum.
    Pg.Depends = {{"cb_minshare_onlyfull", {"cb_minshare_killmax", "edit_minshare_kill_limit"}},
                  {"cb_minshare_ban", {"cb_minshare_banip"}}};
    P.push_back(std::move(Pg));
  }

  // 24 other: announcements and time synchronisation.
  {
    TPage Pg{24, "S_ITEM_OTHER", "sh_other"};
    // The list of time servers is an Own row, because its entries come from a file and its setting
    // is a text, while a list row stores the index.
    Pg.Fields = {Label("label84", "S_SHOTHER_LABEL84"),
                 Check("cb_ann_enable", "S_SHOTHER_CB_ANN_ENABLE", Announcements_Enabled),
                 Check("cb_ann_random", "S_SHOTHER_CB_ANN_RANDOM", Announcements_Random),
                 Spin("edit_ann_delay", "S_SHOTHER_LABEL85", Announcements_Timer, 3600),
                 Edit("edit_ann_user", "S_SHOTHER_LABEL86", Announcements_User),
                 Label("labelgb1", "S_SHOTHER_LABELGB1"),
                 Check("cb_timesync_enable", "S_SHOTHER_CB_TIMESYNC_ENABLE", Timesync_Enabled),
                 Own(Combo("edit_timesync_server", "S_SHOTHER_LABEL88", {})),
                 Edit("edit_release_host", "Release check host", Outgoing_ReleaseHost)};
    Pg.Build = [](TBrenvoltSettings &D) { AddMemo(D, D.Control<QWidget>("sh_other"), "edit_ann_messages", "label87"); };
    // The memo and its label are not rows, but UpdateDepends finds controls by name alone. The
    // label is listed itself because its name is not built from the memo's as a row's label is.
    Pg.Depends = {{"cb_ann_enable", {"cb_ann_random", "edit_ann_user", "edit_ann_delay", "edit_ann_messages", "label87"}}};
    Pg.Load = [](TBrenvoltSettings &D) {
      TMyStringList Hosts;
      // Without a readable list of servers, the choice stays empty and the stored server is kept
      // on apply.
      try {
        Hosts.LoadFromFile(AppDir + "timeservers.tzl");
      } catch (const EFOpenError &) {
      }
      std::vector<std::string> Sorted;
      for (int32_t I = 0; I < Hosts.Count; I++)
        if (!Trim(Hosts[I]).empty())
          Sorted.push_back(Trim(Hosts[I]));
      std::sort(Sorted.begin(), Sorted.end());
      auto *Box = D.Control<QComboBox>("edit_timesync_server");
      Box->clear();
      for (const std::string &Host : Sorted)
        Box->addItem(Q(Host));
      // A stored server that is not in the list selects nothing. The apply below then sees a
      // negative index and leaves the setting alone.
      Box->setCurrentIndex(Box->findText(Q(Timesync_Server)));
      QStringList Texts;
      // Empty texts are left out of the memo. A blank line the operator left between two texts is
      // stored as an empty text, is gone when the page is shown again, and the texts after it move
      // up with the next apply.
      for (const std::string &Text : AnnouncementTexts)
        if (!Text.empty())
          Texts << Q(Text);
      D.Control<QPlainTextEdit>("edit_ann_messages")->setPlainText(Texts.join(QLatin1Char('\n')));
    };
    Pg.Apply = [](TBrenvoltSettings &D) {
      auto *Box = D.Control<QComboBox>("edit_timesync_server");
      if (Box->currentIndex() >= 0)
        Timesync_Server = B(Box->currentText());
      // Line i of the memo is text i; there is room for 64 texts and the lines after them are ignored.
      std::vector<std::string> Lines = MemoLines(D.Control<QPlainTextEdit>("edit_ann_messages"));
      if (Lines.size() > MaxAnnouncements)
        Lines.resize(MaxAnnouncements);
      // The list gets exactly as many texts as the memo has lines, so shortening the memo removes
      // the texts at the end. An empty memo leaves no texts.
      AnnouncementTexts.assign(Lines.size(), std::string());
      for (size_t I = 0; I < Lines.size(); I++)
        AnnouncementTexts[I] = Trim(Lines[I]);
    };
    P.push_back(std::move(Pg));
  }

  // 25 report
  {
    TPage Pg{25, "S_ITEM_REPORT", "sh_report"};
    // The two group labels carry an "r" because Control searches the whole dialog by name: page 24
    // already has a "labelgb1", and with equal names one of the two would not be found.
    Pg.Fields = {Label("label90", "S_SHREPORT_LABEL90"),
                 Label("labelgb1r", "S_SHREPORT_LABELGB1"),
                 Check("cb_report_old_enable", "S_SHREPORT_CB_REPORT_OLD_ENABLE", OldReport_Enabled),
                 Spin("edit_report_old_port", "S_SHREPORT_LABEL148", OldReport_Port),
                 Label("labelgb2r", "S_SHREPORT_LABELGB2"),
                 Check("cb_report_new_enabled", "S_SHREPORT_CB_REPORT_NEW_ENABLED", NewReport_Enabled),
                 Spin("edit_report_new_port", "S_SHREPORT_LABEL89", NewReport_Port),
                 Check("cb_report_new_hidehub", "S_SHREPORT_CB_REPORT_NEW_HIDEHUB", NewReport_HideHub),
                 Check("cb_report_truestats", "S_SHREPORT_CB_REPORT_TRUESTATS", Server_NoStatsAlias)};
    // The old and the new report each hide their own port while they are off.
    Pg.Depends = {{"cb_report_old_enable", {"edit_report_old_port"}},
                  {"cb_report_new_enabled", {"edit_report_new_port", "cb_report_new_hidehub"}}};
    P.push_back(std::move(Pg));
  }

  // 26 colors
  {
    TPage Pg{26, "S_ITEM_COLORS", "sh_colors"};
    // The position in this list ties a colour to its button and to its caption number in Labels;
    // both lists must have 25 entries in the same order.
    static const std::pair<const char *, int32_t *> Colours[] = {
        {"clBackground", &Colors_clBackground},     {"clText", &Colors_clText},
        {"clChatMessage", &Colors_clChatMessage},   {"clChatMyMessage", &Colors_clChatMyMessage},
        {"clChannelMessage", &Colors_clChannelMessage}, {"clChannelMyMessage", &Colors_clChannelMyMessage},
        {"clChannelEmote", &Colors_clChannelEmote}, {"clChannelMyEmote", &Colors_clChannelMyEmote},
        {"clChannelJoin", &Colors_clChannelJoin},   {"clChannelPart", &Colors_clChannelPart},
        {"clTopic", &Colors_clTopic},               {"clDebugData", &Colors_clDebugData},
        {"clError", &Colors_clError},               {"clWallop", &Colors_clWallop},
        {"clAnnounce", &Colors_clAnnounce},         {"clOnline", &Colors_clOnline},
        {"clOffline", &Colors_clOffline},           {"clSearch", &Colors_clSearch},
        {"clBrowse", &Colors_clBrowse},             {"clTransfer", &Colors_clTransfer},
        {"clNapigator", &Colors_clNapigator},       {"clRemoteSearch", &Colors_clRemoteSearch},
        {"clPong", &Colors_clPong},                 {"clWhowas", &Colors_clWhowas},
        {"clOpsay", &Colors_clOpsay}};
    static const char *const Labels[] = {"104", "105", "106", "107", "108", "109", "110", "111", "112",
                                         "113", "114", "115", "116", "117", "118", "119", "120", "121",
                                         "122", "123", "124", "125", "136", "51",  "184"};
    static std::vector<std::string> Names, Captions;
    if (Names.empty())
      for (int I = 0; I < 25; I++) {
        // Button names count from 1 and the lists from 0: "btn_color_ch1" belongs to entry 0,
        // clBackground, with the caption "S_SHCOLORS_LABEL104".
        Names.push_back("btn_color_ch" + std::to_string(I + 1));
        Captions.push_back(std::string("S_SHCOLORS_LABEL") + Labels[I]);
      }
    // Filled by position, as the row builders do it. There is no range, and the scale of 1 goes
    // unused.
    for (int I = 0; I < 25; I++)
      Pg.Fields.push_back({fkColor, Names[I].c_str(), Captions[I].c_str(), *Colours[I].second, 1, 0, 0, 0, {}, -1, {}});
    // Shared by the apply and the defaults button, each holding a copy. The dialog's own tree is
    // coloured in either case, the main window only if it exists and the server runs.
    auto Reapply = [](TBrenvoltSettings &D) {
      D.ApplyTreeColors();
      if (ServerRuns() && BrenvoltWindow)
        BrenvoltWindow->ApplyColors(true);
    };
    Pg.PostApply = [Reapply](TBrenvoltSettings &D) {
      Reapply(D);
      return true;
    };
    Pg.Build = [Reapply](TBrenvoltSettings &D) {
      for (int I = 0; I < 25; I++) {
        auto *Button = D.Control<QPushButton>(Names[I].c_str());
        QObject::connect(Button, &QPushButton::clicked, &D, [Button] {
          // The chooser starts from the colour the button holds, which may be one picked earlier
          // and not yet applied. It goes through the hook, so a replaced chooser is used here as
          // well.
          const int32_t Chosen = TBrenvoltSettings::ChooseColorHook(Button->property("color").toInt());
          // A negative result means cancelled, and the button keeps its colour. A picked colour
          // changes just the button; the setting follows when the page is applied.
          if (Chosen >= 0)
            SetColorSwatch(Button, Chosen);
        });
      }
      auto *Defaults = new QPushButton(D.Control<QWidget>("sh_colors"));
      Defaults->setObjectName(QStringLiteral("btn_colors_default"));
      static_cast<QGridLayout *>(D.Control<QWidget>("sh_colors")->layout())->addWidget(Defaults, 99, 0);
      // Unlike the defaults button of the levels page, this one writes straight into the running
      // settings and then reloads the page, so colours picked but not applied are dropped.
      QObject::connect(Defaults, &QPushButton::clicked, &D, [&D, Reapply] {
        {
          // The inner scope is needed: btn_restoreClick leads to LoadPage, which locks StateLock
          // itself, and locking a plain mutex twice in one thread would hang the window.
          std::lock_guard<std::mutex> Guard(StateLock);
          // Takes whatever the settings table lists under [Colors], so the cast requires that each
          // of those settings is an int32_t.
          for (const TSettingKey &K : SettingKeys)
            if (std::string_view(K.Section) == "Colors")
              *static_cast<int32_t *>(K.Value) = static_cast<int32_t>(K.NumDefault);
        }
        Reapply(D);
        D.btn_restoreClick();
      });
    };
    P.push_back(std::move(Pg));
  }

  // 27 links2
  {
    TPage Pg{27, "S_ITEM_LINKS2", "sh_links2"};
    // cb_link2_disableautolink is inverted: checking it stores false in Server_AutoLinkEnabled.
    // The redirector's port set here is also offered in the port lists of the two directory pages
    // while the redirector is on.
    Pg.Fields = {Label("label80", "S_SHLINKS2_LABEL80"),
                 Check("cb_link2_lagnosearch", "S_SHLINKS2_CB_LINK2_LAGNOSEARCH", Server_SearchLagNoForwardResults),
                 Check("cb_link2_lagnosearchreq", "S_SHLINKS2_CB_LINK2_LAGNOSEARCHREQ", Server_SearchLagNoForwardRequests),
                 Check("cb_link2_lagnobrowse", "S_SHLINKS2_CB_LINK2_LAGNOBROWSE", Server_BrowseLagNoForwardResults),
                 Check("cb_link2_lagnobrowsereq", "S_SHLINKS2_CB_LINK2_LAGNOBROWSEREQ", Server_BrowseLagNoForwardRequests),
                 Check("cb_link2_banconnupdate", "S_SHLINKS2_CB_LINK2_BANCONNUPDATE", Server_UpdateBanConnInfo),
                 Check("cb_link2_disableautolink", "S_SHLINKS2_CB_DISABLEAUTOLINK", Server_AutoLinkEnabled, ffInverted),
                 Spin("edit_link2_alarm", "S_SHLINKS2_LABEL178", Server_AlarmInterval),
                 Check("cb_meta_enabled", "S_SHLINKS_CB_META_ENABLED", Server_MetaServer),
                 Spin("edit_meta_port", "S_SHLINKS_LABEL177", Server_MetaPort),
                 Check("cb_link2_importfriends", "S_SHLINKS2_CB_IMPORTFRIENDS", Server_AcceptFriends),
                 Check("cb_link2_exportfriends", "S_SHLINKS2_CB_EXPORTFRIENDS", Server_SyncFriends)};
    Pg.Depends = {{"cb_meta_enabled", {"edit_meta_port"}}};
    P.push_back(std::move(Pg));
  }

  // 28 dagsta
  P.push_back(DirectoryPage(28, "S_ITEM_DAGSTA", "sh_dagsta", "dagsta", Dagsta_Host, Dagsta_Port, Dagsta_User,
                            Dagsta_ReportPort, Dagsta_Enabled, Dagsta_ReportIP, Dagsta_AutoDisconnect, Dagsta_Delay,
                            {"S_SHDAGSTA_LABEL103", "S_SHDAGSTA_LABEL129", "S_SHDAGSTA_LABEL130",
                             "S_SHDAGSTA_LABEL131", "S_SHDAGSTA_CB_DAGSTA_ENABLED", "S_SHDAGSTA_LABEL132",
                             "S_SHDAGSTA_CB_DAGSTA_AUTODISCONNECT", "S_SHDAGSTA_LABEL133",
                             "S_SHDAGSTA_BTN_DAGSTA_PASSWORD", "S_SHDAGSTA_BTN_DAGSTA_DISCONNECT"},
                            2, DagstaDisconnect));

  // 29 blocked_winmx
  {
    TPage Pg{29, "S_ITEM_BLOCKEDMX", "sh_blocked_winmx"};
    // The four boxes use the BlockedClients indices that page 10 leaves out: 2, 28, 38 and 23. The
    // ban time is shown divided by 3600, so 7200 appears as 2.
    Pg.Fields = {Label("label142", "S_SHBLOCKEDWINMX_LABEL142"),
                 Check("cb_blockmx_normal", "S_SHBLOCKEDWINMX_CB_BLOCKMX_NORMAL", BlockedClients[2]),
                 Check("cb_blockmx_jap", "S_SHBLOCKEDWINMX_CB_BLOCKMX_JAP", BlockedClients[28]),
                 Check("cb_blockmx_verthree", "S_SHBLOCKEDWINMX_CB_BLOCKMX_VERTHREE", BlockedClients[38]),
                 Check("cb_blockmx_detect", "S_SHBLOCKEDWINMX_CB_BLOCKMX_DETECT", BlockedClients[23]),
                 Check("cb_blockmx_ban", "S_SHBLOCKEDWINMX_CB_BLOCKMX_BAN", Blocked_BanFakeMX),
                 Spin("edit_blockmx_bantime", "S_SHBLOCKEDWINMX_LABEL140", Blocked_MXBanTime, 3600),
                 Check("cb_blockmx_pong", "S_SHBLOCKEDWINMX_CB_BLOCKMX_PONG", Blocked_UsePing),
                 Check("cb_blockmx_limit", "S_SHBLOCKEDWINMX_CB_BLOCKMX_LIMIT", Blocked_LimitMX),
                 Spin("edit_blockmx_quota", "S_SHBLOCKEDWINMX_LBL_BLOCKMX_PERCENTAGE", Blocked_QuotaMX),
                 Label("label143", "S_SHBLOCKEDWINMX_LABEL143")};
    // The ban time needs both boxes, and a toggle is connected for the first box of an entry only.
    // It is therefore listed twice with the boxes exchanged; whichever of them is clicked, both
    // entries come to the same answer.
    Pg.Depends = {{"cb_blockmx_limit", {"edit_blockmx_quota"}},
                  {"cb_blockmx_detect", {"cb_blockmx_ban"}},
                  {"cb_blockmx_detect", {"edit_blockmx_bantime"}, false, "cb_blockmx_ban"},
                  {"cb_blockmx_ban", {"edit_blockmx_bantime"}, false, "cb_blockmx_detect"}};
    Pg.Load = [](TBrenvoltSettings &D) {
      // While index 2 is blocked, the boxes for 28 and 38 are hidden. This goes by the stored
      // setting, so it takes effect when the page is loaded again after an apply.
      D.Control<QWidget>("cb_blockmx_jap")->setVisible(!BlockedClients[2]);
      D.Control<QWidget>("cb_blockmx_verthree")->setVisible(!BlockedClients[2]);
      D.Control<QWidget>("cb_blockmx_ban")->setVisible(BlockedClients[23]);
      D.Control<QWidget>("edit_blockmx_bantime")->setVisible(Blocked_BanFakeMX);
      D.Control<QWidget>("label_edit_blockmx_bantime")->setVisible(Blocked_BanFakeMX);
    };
    P.push_back(std::move(Pg));
  }

  // 30 blocks
  {
    TPage Pg{30, "S_ITEM_BLOCKS", "sh_blocks"};
    Pg.Fields = {Check("cb_blocks_allow_share", "S_SHBLOCKS_CB_BLOCKS_ALLOW_SHARE", BlockList_AllowShare),
                 Check("cb_blocks_allow_share_admins", "S_SHBLOCKS_CB_BLOCKS_ALLOW_SHARE_ADMINS", BlockList_AllowShareAdmins),
                 Check("cb_blocks_checkmods", "S_SHBLOCKS_CB_BLOCKS_CHECKMODS", BlockList_CheckMods)};
    P.push_back(std::move(Pg));
  }

  // 31 remote
  {
    TPage Pg{31, "S_ITEM_REMOTE", "sh_remote"};
    // ffUnderscore changes blanks when the text is stored: "two words" is kept as "two_words", and
    // the reload after the apply shows it that way.
    Pg.Fields = {Edit("edit_remote_password", "S_SHREMOTE_LABEL153", Server_RemoteAdminPass, ffUnderscore),
                 Label("label154", "S_SHREMOTE_LABEL154"),
                 Check("cb_remote_reboot", "S_SHREMOTE_CB_REBOOT", Server_RemoteRebootOK),
                 Check("cb_remote_allowed", "S_SHREMOTE_CB_ALLOWED", Server_RemoteAllowedOK),
                 Check("cb_remote_serverpass", "S_SHREMOTE_CB_SERVERPASS", Server_RemoteServerPassOK),
                 Check("cb_remote_shutdown", "S_SHREMOTE_CB_SHUTDOWN", Server_RemoteShutDownOK)};
    P.push_back(std::move(Pg));
  }

  // 32 customblocks
  {
    TPage Pg{32, "S_ITEM_CUSTOMBLOCKS", "sh_customblocks"};
    static std::vector<std::string> Names, Captions;
    if (Names.empty())
      for (int I = 0; I <= 30; I++) {
        Names.push_back("edit_block_sign" + std::to_string(I));
        Captions.push_back("Client " + std::to_string(I));
      }
    for (int I = 0; I <= 30; I++)
      Pg.Fields.push_back(Edit(Names[I].c_str(), Captions[I].c_str(), Blocked_CustomClient[I], ffLower));
    Pg.Fields.push_back(Check("cb_customblocks_nofriends", "S_SHBLOCKED_CB_CUSTOMBLOCKS_NOFRIENDS", Blocked_FriendsNoBlockedSoft));
    P.push_back(std::move(Pg));
  }

  // 33 fonts
  {
    TPage Pg{33, "S_ITEM_FONTS", "sh_fonts"};
    // The word makes both the caption key and the button names, and the position decides which
    // four names belong to the setting.
    static const std::pair<const char *, int32_t *> Sizes[] = {
        {"MAIN", &Interface_FontSizeMain},   {"CHANNELS", &Interface_FontSizeChannels},
        {"CHAT", &Interface_FontSizeChat},   {"WHOIS", &Interface_FontSizeWhois},
        {"BROWSE", &Interface_FontSizeBrowse}, {"OTHER", &Interface_FontSizeOthers},
        {"MENU", &Interface_FontSizeMenus}};
    static std::vector<std::string> Names, Captions;
    if (Names.empty())
      for (const auto &S : Sizes) {
        Captions.push_back(std::string("S_SHFONTS_") + S.first);
        for (int Pt : {8, 10, 12, 14})
          Names.push_back("rb_fonts_" + LowerCase(S.first) + std::to_string(Pt));
      }
    Pg.Fields.push_back(Label("label157", "S_SHFONTS_LABEL157"));
    for (size_t I = 0; I < std::size(Sizes); I++) {
      // The same string serves as the label's control name and as its caption key.
      Pg.Fields.push_back(Label(Captions[I].c_str(), Captions[I].c_str()));
      // The sizes are the values of the buttons. A stored size that no button stands for, such as
      // 11, is shown with none checked, and applying the page then stores 14.
      Pg.Fields.push_back(Radio(*Sizes[I].second, {{Names[I * 4].c_str(), "S_SHFONTS8", 8},
                                                   {Names[I * 4 + 1].c_str(), "S_SHFONTS10", 10},
                                                   {Names[I * 4 + 2].c_str(), "S_SHFONTS12", 12},
                                                   {Names[I * 4 + 3].c_str(), "S_SHFONTS14", 14}},
                                14));
    }
    // The sizes take effect at once, in every open window.
    Pg.PostApply = [](TBrenvoltSettings &) {
      // The main window may not exist, and then the stored sizes are all there is to do.
      // KeepOnScreen comes second because the new fonts can change the window's size.
      if (BrenvoltWindow) {
        BrenvoltWindow->ApplyFonts();
        BrenvoltWindow->KeepOnScreen();
      }
      return true;
    };
    P.push_back(std::move(Pg));
  }

  // 34 dyndns
  {
    TPage Pg{34, "S_ITEM_DYNDNS", "sh_dyndns"};
    // The service choice is an Own row because its setting is a text, while a radio row stores a
    // number; its buttons are read and set by the handlers below. The two hosts at the end have
    // plain captions that are no keys.
    Pg.Fields = {Check("cb_dyndns_enabled", "S_SHDYNDNS_CB_ENABLED", Dyndns_Enabled),
                 Own(Edit("edit_dyndns_hostname", "S_SHDYNDNS_LABEL167", {})),
                 Edit("edit_dyndns_user", "S_SHDYNDNS_LABEL169", Dyndns_User),
                 Check("cb_dyndns_wildcard", "S_SHDYNDNS_CB_WILDCARD", Dyndns_Wildcard),
                 Check("cb_dyndns_backmx", "S_SHDYNDNS_CB_BACKUPMX", Dyndns_Backmx),
                 Check("cb_dyndns_offline", "S_SHDYNDNS_CB_OFFLINE", Dyndns_Offline),
                 Edit("edit_dyndns_mailex", "S_SHDYNDNS_LABEL170", Dyndns_Mx),
                 Own(Radio({}, {{"cb_dyndns_dynamic", "S_SHDYNDNS_CB_DYNAMIC", 0},
                                {"cb_dyndns_static", "S_SHDYNDNS_CB_STATIC", 1},
                                {"cb_dyndns_custom", "S_SHDYNDNS_CB_CUSTOM", 2}})),
                 Edit("edit_dyndns_checkhost", "Address check host", Outgoing_DyndnsCheckHost),
                 Edit("edit_dyndns_updatehost", "Update host", Outgoing_DyndnsUpdateHost)};
    // The three radio buttons are named one by one, since each is a control with a name of its
    // own. The labels of the edits follow their controls without being listed.
    Pg.Depends = {{"cb_dyndns_enabled",
                   {"edit_dyndns_hostname", "edit_dyndns_user", "cb_dyndns_wildcard", "cb_dyndns_backmx",
                    "cb_dyndns_offline", "edit_dyndns_mailex", "cb_dyndns_dynamic", "cb_dyndns_static",
                    "cb_dyndns_custom", "edit_dyndns_checkhost", "edit_dyndns_updatehost"}}};
    // The language has no caption of its own for this button: it takes the directories' one.
    Pg.Build = [](TBrenvoltSettings &D) {
      AddPasswordButton(D, "sh_dyndns", "btn_dyndns_password", "S_SHNAPIGATOR_BTN_NAPIGATOR_PASSWORD", 3);
    };
    static const char *const Systems[] = {"dyndns", "statdns", "custom"};
    static const char *const Buttons[] = {"cb_dyndns_dynamic", "cb_dyndns_static", "cb_dyndns_custom"};
    Pg.Load = [](TBrenvoltSettings &D) {
      // An empty host shows the server's own name; left so, the host stays empty.
      auto *Host = D.Control<QLineEdit>("edit_dyndns_hostname");
      Host->setText(Q(Dyndns_Host.empty() ? OwnServerName : Dyndns_Host));
      // Remembers that the name shown was filled in and not configured. The apply needs this to
      // tell a name left alone from one that was set on purpose.
      Host->setProperty("ownname", Dyndns_Host.empty());
      for (int I = 0; I < 3; I++)
        D.Control<QRadioButton>(Buttons[I])->setChecked(Dyndns_System == Systems[I]);
    };
    Pg.Apply = [](TBrenvoltSettings &D) {
      auto *Host = D.Control<QLineEdit>("edit_dyndns_hostname");
      // The host is kept empty only if the server's own name was filled in and is still there
      // unchanged. A host that was configured is stored as it stands, even when it equals the
      // server's name, and so is a filled-in name that was edited.
      if (!Host->property("ownname").toBool() || B(Host->text()) != OwnServerName)
        Dyndns_Host = B(Host->text());
      // With none of the buttons checked, the setting keeps its text.
      for (int I = 0; I < 3; I++)
        if (D.Control<QRadioButton>(Buttons[I])->isChecked())
          Dyndns_System = Systems[I];
    };
    P.push_back(std::move(Pg));
  }

  // 35 scheduler: row N is task N, row 10 is task 0.
  {
    TPage Pg{35, "S_ITEM_SCHEDULER", "sh_scheduler"};
    Pg.Fields = {Check("cb_scheduler_enabled", "Scheduler enabled", Tasks_SchedulerEnabled),
                 Label("label183", "S_SHSCHEDULER_LABEL183")};
    // Thirty names in a fixed order, three to a task: command, hour, minute. The rows and both
    // handlers reach them as Row * 3, + 1 and + 2, with Row counted from 0, so Names[0] is
    // "edit_task1_command" and Names[29] is "edit_task10_minute".
    static std::vector<std::string> Names;
    if (Names.empty())
      for (int Row = 1; Row <= 10; Row++)
        for (const char *Kind : {"command", "hour", "minute"})
          Names.push_back("edit_task" + std::to_string(Row) + "_" + Kind);
    for (int Row = 0; Row < 10; Row++) {
      Pg.Fields.push_back(Own(Edit(Names[Row * 3].c_str(), "S_SHSCHEDULER_LABEL180", {})));
      // With no setting behind the row, the range is just what Narrow is given: 0 to 23 here and 0
      // to 59 for the minute.
      Pg.Fields.push_back(Own(Narrow(Spin(Names[Row * 3 + 1].c_str(), "S_SHSCHEDULER_LABEL181", {}), 0, 23)));
      Pg.Fields.push_back(Own(Narrow(Spin(Names[Row * 3 + 2].c_str(), "S_SHSCHEDULER_LABEL182", {}), 0, 59)));
    }
    // All thirty controls hang on the one box; their labels go with them through the label names.
    std::vector<const char *> Rows;
    for (const std::string &N : Names)
      Rows.push_back(N.c_str());
    Pg.Depends = {{"cb_scheduler_enabled", Rows}};
    Pg.Load = [](TBrenvoltSettings &D) {
      for (int Row = 0; Row < 10; Row++) {
        // The shift by one puts task 0 last: Row 0 is task 1, Row 8 is task 9, and Row 9 gives 10
        // % 10 = 0. The apply has to use the same formula.
        const TSchedulerTask &T = SchedulerTasks[(Row + 1) % 10];
        D.Control<QLineEdit>(Names[Row * 3].c_str())->setText(Q(T.Command));
        D.Control<QSpinBox>(Names[Row * 3 + 1].c_str())->setValue(T.Hour);
        D.Control<QSpinBox>(Names[Row * 3 + 2].c_str())->setValue(T.Minute);
      }
    };
    Pg.Apply = [](TBrenvoltSettings &D) {
      for (int Row = 0; Row < 10; Row++) {
        TSchedulerTask &T = SchedulerTasks[(Row + 1) % 10];
        T.Command = LineBytes(D, Names[Row * 3].c_str());
        // An empty command clears the task's command but leaves its hour and minute as they were,
        // so what was typed into those two is not stored.
        if (T.Command.empty())
          continue;
        T.Hour = D.Control<QSpinBox>(Names[Row * 3 + 1].c_str())->value();
        T.Minute = D.Control<QSpinBox>(Names[Row * 3 + 2].c_str())->value();
      }
    };
    P.push_back(std::move(Pg));
  }

  // The dialog finds page N at index N - 1, so the result has to be in order whatever the order of
  // the blocks above. The numbers must run from 1 to 35 without a gap or a repeat, which sorting
  // cannot mend.
  std::sort(P.begin(), P.end(), [](const TPage &A, const TPage &B) { return A.Number < B.Number; });
  // The share pages take their sheet names from their number.
  static const char *const ShareSheets[] = {"sh_share_mp3",    "sh_share_audio", "sh_share_video", "sh_share_images",
                                            "sh_share_apps",   "sh_share_cd",    "sh_share_text"};
  // Page 18 takes entry 2, "sh_share_video". This must be done before the pages are handed out,
  // because BuildPages turns the name into the sheet's object name and ApplyPage puts it into its
  // log text.
  for (TPage &Pg : P)
    if (Pg.Number >= 16 && Pg.Number <= 22)
      Pg.Sheet = ShareSheets[Pg.Number - 16];
  return P;
}
