// The first-run wizard: a welcome page and a page for the client ports, the host name and the console
// nick. It writes only "config.tzl" and changes no running setting.

#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QVBoxLayout>

#include "base/convert.h"
#include "config/inifile.h"
#include "config/loadconfig.h"
#include "gui/mainwindow.h"
#include "gui/qtext.h"
#include "gui/settingsdialog.h"

namespace {

// The button has no parent yet; it passes to the page when the row is added to the page's layout.
// The object name lets it be found or styled by name.
QPushButton *AddButton(QHBoxLayout *Row, const char *Name, const char *Text) {
  auto *Button = new QPushButton(QString::fromLatin1(Text));
  Button->setObjectName(QString::fromLatin1(Name));
  Row->addWidget(Button);
  return Button;
}

// Wrapping keeps a long sentence from stretching the dialog to its full length. The label is
// returned so that the caller can style it.
QLabel *AddText(QVBoxLayout *Page, const QString &Text) {
  auto *Label = new QLabel(Text);
  Label->setWordWrap(true);
  Page->addWidget(Label);
  return Label;
}

} // namespace

// Builds both pages and connects the buttons first, then reads the present settings into the
// edits, and places the dialog last, when its size is known.
TBrenvoltSetup::TBrenvoltSetup() {
  setWindowTitle(QStringLiteral("Brenvolt Setup"));
  setWindowFlag(Qt::WindowStaysOnTopHint);
  pages = new QStackedWidget(this);
  sh1 = new QWidget();
  sh2 = new QWidget();
  sh1->setObjectName(QStringLiteral("sh1"));
  sh2->setObjectName(QStringLiteral("sh2"));
  pages->addWidget(sh1);
  pages->addWidget(sh2);
  (new QVBoxLayout(this))->addWidget(pages);

  auto *Page1 = new QVBoxLayout(sh1);
  AddText(Page1, QStringLiteral("Welcome to Brenvolt setup."))->setStyleSheet(QStringLiteral("color: purple; font-size: 14pt"));
  AddText(Page1, QStringLiteral("This program is a server, not a file-sharing client. It keeps the lists of the files "
                                "that its users share so that they can search them; the files themselves are "
                                "transferred between the users. Connect to it with a compatible client such as "
                                "Napster, WinMX, TekNap or Lopster."));
  AddText(Page1, QStringLiteral("You cannot search for files from the server."))->setStyleSheet(QStringLiteral("font-weight: bold"));
  Page1->addStretch(1);
  auto *Row1 = new QHBoxLayout();
  // The stretch comes first and pushes both buttons to the right edge.
  Row1->addStretch(1);
  KsoOfficeButton2 = AddButton(Row1, "KsoOfficeButton2", "Cancel");
  KsoOfficeButton1 = AddButton(Row1, "KsoOfficeButton1", "Next");
  Page1->addLayout(Row1);

  auto *Page2 = new QVBoxLayout(sh2);
  AddText(Page2, QStringLiteral("Server ports (spearated by space):"));
  edit_ports = new QLineEdit();
  edit_ports->setObjectName(QStringLiteral("edit_ports"));
  Page2->addWidget(edit_ports);
  AddText(Page2, QStringLiteral("The default ports are 8888 or 3456; a non-standard port can be used too."));
  AddText(Page2, QStringLiteral("Server host name (used for reporting statistics and for linking):"));
  edit_host = new QLineEdit();
  edit_host->setObjectName(QStringLiteral("edit_host"));
  Page2->addWidget(edit_host);
  AddText(Page2, QStringLiteral("A free dynamic host name can be obtained from a dynamic-DNS provider."));
  AddText(Page2, QStringLiteral("Administrator name (must be unique among the administrators of a linked network):"));
  edit_admin = new QLineEdit();
  edit_admin->setObjectName(QStringLiteral("edit_admin"));
  Page2->addWidget(edit_admin);
  AddText(Page2, QStringLiteral(" This setup is not necessary. You can change all options later from settings window."))
      ->setStyleSheet(QStringLiteral("font-style: italic"));
  Page2->addStretch(1);
  auto *Row2 = new QHBoxLayout();
  KsoOfficeButton5 = AddButton(Row2, "KsoOfficeButton5", "Back");
  // Here the stretch stands between the buttons: Back stays at the left, OK and Cancel go to the
  // right.
  Row2->addStretch(1);
  KsoOfficeButton3 = AddButton(Row2, "KsoOfficeButton3", "OK");
  KsoOfficeButton4 = AddButton(Row2, "KsoOfficeButton4", "Cancel");
  Page2->addLayout(Row2);

  // Changing the page leaves the edits alone, so what was typed survives Back and Next.
  connect(KsoOfficeButton1, &QPushButton::clicked, this, [this] { pages->setCurrentWidget(sh2); });
  connect(KsoOfficeButton5, &QPushButton::clicked, this, [this] { pages->setCurrentWidget(sh1); });
  // Either Cancel closes the dialog without writing the edits.
  connect(KsoOfficeButton2, &QPushButton::clicked, this, &QDialog::reject);
  connect(KsoOfficeButton4, &QPushButton::clicked, this, &QDialog::reject);
  // OK is not tied to accept() directly, because the nick has to pass a check before the dialog
  // may close.
  connect(KsoOfficeButton3, &QPushButton::clicked, this, [this] { ksoOfficeButton3Click(); });

  pages->setCurrentWidget(sh1);
  // The version is written at once, so that even a cancelled wizard is not shown at the next start.
  std::string Ports, Host, Admin;
  // The callback fills the three strings by reference, and the edits are set from them after the
  // call. A key that is absent yields the default given beside it, so the edits then offer "3456
  // 8888", "localhost" and "Admin".
  UpdateConfigFile([&](TIniFile &Ini) {
    Ini.WriteString("Server", "Version", ConfigVersion);
    Ports = Ini.ReadString("Server", "Ports", "3456 8888");
    Host = Ini.ReadString("Server", "ReportHost", "localhost");
    Admin = Ini.ReadString("Console", "User", "Admin");
  });
  edit_ports->setText(Q(Ports));
  edit_host->setText(Q(Host));
  edit_admin->setText(Q(Admin));
  // Must come before the move, which uses the final size to find the middle.
  adjustSize();
  // The centre of the dialog is laid on that of the usable screen area. With an area of 1920 by
  // 1040 at 0,0 and a dialog of 400 by 300, the corner goes to 959 - 199 = 760 and 519 - 149 =
  // 370. Without a screen the position is left as it is.
  if (const QScreen *Screen = QGuiApplication::primaryScreen())
    move(Screen->availableGeometry().center() - rect().center());
}

void TBrenvoltSetup::ksoOfficeButton3Click() {
  const std::string Admin = B(edit_admin->text());
  // Checked before anything is written: a refused nick leaves the file untouched, and the return
  // without accept() keeps the wizard open with its entries.
  if (!IsValidNick(Admin, true)) {
    QMessageBox Box(QMessageBox::Warning, windowTitle(), QStringLiteral("Invalid Administrator name"), QMessageBox::Ok, this);
    TBrenvoltWindow::RunModal(&Box);
    return;
  }
  const std::string Ports = B(edit_ports->text()), Host = B(edit_host->text());
  // The four values go out in one update, under the same sections and keys that the constructor
  // reads, so a later run of the wizard offers them again.
  UpdateConfigFile([&](TIniFile &Ini) {
    Ini.WriteString("Server", "Version", ConfigVersion);
    Ini.WriteString("Server", "Ports", Ports);
    Ini.WriteString("Server", "ReportHost", Host);
    Ini.WriteString("Console", "User", Admin);
  });
  // Closes the dialog only after the update, which lets RunModal in ShowSetupWizardDialog return.
  accept();
}

// The wizard lives on the stack for as long as RunModal runs. How it ended is not asked, since OK
// has written its values by then and Cancel has none to write.
void ShowSetupWizardDialog() {
  TBrenvoltSetup Wizard;
  TBrenvoltWindow::RunModal(&Wizard);
}
