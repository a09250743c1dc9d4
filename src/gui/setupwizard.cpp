/*
 * Builds and runs a modal two-page setup dialog: an introduction, then a form for the server's
 * ports, host name and administrator name. The constructor creates both pages in one stacked
 * widget and fills the form from the config file, so the user edits the current values. Next and
 * Back only switch the visible page, while OK checks the administrator name before the three
 * values go back through the same settings they were read from.
 */
#include "gui/setupwizard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

#include "base/convert.h"
#include "config/inifile.h"
#include "config/loadconfig.h"
#include "config/settings.h"
#include "gui/interface.h"
#include "gui/mainwindow.h"
#include "gui/qtext.h"

namespace {

QLabel *Text(const char *Caption) {
  auto *L = new QLabel(Caption);
  L->setWordWrap(true);
  return L;
}

// A page: its texts and edits from the top with room between them, its buttons in one row at the
// bottom right.
QWidget *Sheet(std::initializer_list<QWidget *> Widgets, std::initializer_list<QPushButton *> Buttons) {
  // Parentless at first; the layouts make the children belong to this page, and the page later
  // belongs to the stack it is added to, so destroying the dialog frees everything.
  auto *W = new QWidget();
  auto *L = new QVBoxLayout(W);
  L->setSpacing(8);
  for (QWidget *Child : Widgets)
    L->addWidget(Child);
  // Takes up the spare height. The stack sizes itself for its larger page, so without this the
  // shorter page would have its texts spread apart.
  L->addStretch();
  auto *Row = new QHBoxLayout();
  Row->addStretch();
  for (QPushButton *Button : Buttons)
    Row->addWidget(Button);
  L->addLayout(Row);
  return W;
}

} // namespace

TBrenvoltSetup::TBrenvoltSetup() : QDialog(BrenvoltWindow) {
  setWindowTitle("Brenvolt Setup");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  auto *Title = Text("Welcome to Brenvolt setup.");
  Title->setStyleSheet("color: purple; font-weight: bold;");
  auto *Note = Text("You cannot search for files from the server.");
  // Works on a copy of the label's own font, so only the weight changes and family and size stay
  // as they were.
  QFont Bold = Note->font();
  Bold.setBold(true);
  Note->setFont(Bold);
  btn_cancel1 = new QPushButton("Cancel");
  btn_next = new QPushButton("Next");
  sh1 = Sheet({Title,
               Text("This program is a server, not a file-sharing client: it keeps the lists of the files its "
                    "users share so that they can search them. Users connect to it with a client of the "
                    "Napster protocol, such as Napster, WinMX, TekNap, Lopster or XNap."),
               Note},
              {btn_cancel1, btn_next});
  edit_ports = new QLineEdit();
  edit_host = new QLineEdit();
  edit_admin = new QLineEdit();
  btn_ok = new QPushButton("OK");
  btn_cancel2 = new QPushButton("Cancel");
  btn_back = new QPushButton("Back");
  sh2 = Sheet({Text("Server ports (spearated by space):"), edit_ports,
               Text("The default ports are 8888 or 3456; a non-standard port can be used too."),
               Text("Server host name (used for reporting statistics and for linking):"), edit_host,
               Text("A free dynamic host name can be had from a dynamic-DNS provider."),
               Text("Administrator name (must be unique among the administrators of a linked network):"),
               edit_admin, Text(" This setup is not necessary. You can change all options later from settings window.")},
              {btn_back, btn_ok, btn_cancel2});
  pages = new QStackedWidget();
  pages->addWidget(sh1);
  pages->addWidget(sh2);
  pages->setCurrentWidget(sh1);
  auto *L = new QVBoxLayout(this);
  L->addWidget(pages);
  // Wide enough that the explanations read as lines, not as columns of words.
  setMinimumWidth(520);
  // The size has to be settled before centring, which would otherwise work from outdated
  // dimensions.
  adjustSize();
  CentreInArea(this);

  // The version is written at once: even a cancelled wizard is not shown again.
  UpdateConfigFile([this](TIniFile &Ini) {
    Ini.WriteString("Server", "Version", ConfigVersion);
    // The edits must already exist here. Each setting read into a field is the one btn_okClick
    // writes from that field, so change both places together.
    edit_ports->setText(Q(ReadFileSetting(Ini, Server_PortsText)));
    edit_host->setText(Q(ReadFileSetting(Ini, OwnServerName)));
    edit_admin->setText(Q(ReadFileSetting(Ini, Console_User)));
  });

  connect(btn_next, &QPushButton::clicked, this, [this] { pages->setCurrentWidget(sh2); });
  connect(btn_back, &QPushButton::clicked, this, [this] { pages->setCurrentWidget(sh1); });
  connect(btn_cancel1, &QPushButton::clicked, this, [this] { reject(); });
  connect(btn_cancel2, &QPushButton::clicked, this, [this] { reject(); });
  // Not wired straight to accept(), because btn_okClick may refuse the input and keep the dialog
  // open.
  connect(btn_ok, &QPushButton::clicked, this, [this] { btn_okClick(); });
}

void TBrenvoltSetup::btn_okClick() {
  const std::string Admin = B(edit_admin->text());
  if (!IsValidNick(Admin, true)) {
    QMessageBox Box(QMessageBox::Warning, "Brenvolt Setup", "Invalid Administrator name", QMessageBox::Ok, this);
    TBrenvoltWindow::RunModal(&Box);
    // Leaves before anything is written or closed, so the wizard stays up with the typed text
    // intact.
    return;
  }
  UpdateConfigFile([&](TIniFile &Ini) {
    Ini.WriteString("Server", "Version", ConfigVersion);
    WriteFileSetting(Ini, Server_PortsText, B(edit_ports->text()));
    WriteFileSetting(Ini, OwnServerName, B(edit_host->text()));
    WriteFileSetting(Ini, Console_User, Admin);
  });
  accept();
}

void ShowSetupWizardDialog() {
  // Lives on the stack, so it must be run modally: the dialog is destroyed as soon as this
  // function returns.
  TBrenvoltSetup Wizard;
  TBrenvoltWindow::RunModal(&Wizard);
}
