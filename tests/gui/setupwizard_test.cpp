// The first start: the setup wizard and the language chooser, answered through the modal hook.

#include <QHBoxLayout>
#include <QLabel>
#include <algorithm>
#include <QMessageBox>

#include "config/inifile.h"
#include "config/loadconfig.h"
#include "gui/dialogs.h"
#include "gui/setupwizard.h"
#include "window_fixture.h"

namespace {

class SetupWizardTest : public WindowTest {
protected:
  std::vector<std::string> Shown; // the dialogs in the order they ran
  void SetUp() override {
    WindowTest::SetUp();
    InstallDialogHooks();
  }
  void TearDown() override {
    TBrenvoltWindow::RunModalHook = nullptr;
    ShowSetupWizardHook = nullptr;
    ShowLanguageChooserHook = nullptr;
    WindowTest::TearDown();
  }
  // Answers the wizard with Wizard, the language chooser with Cancel, and a message box with OK.
  void Answer(const std::function<void(TBrenvoltSetup *)> &Wizard) {
    TBrenvoltWindow::RunModalHook = [this, Wizard](QDialog *D) {
      if (auto *Setup = dynamic_cast<TBrenvoltSetup *>(D)) {
        Shown.push_back("wizard");
        Wizard(Setup);
      } else if (auto *Box = dynamic_cast<QMessageBox *>(D)) {
        Shown.push_back("message: " + B(Box->text()));
        return int(QMessageBox::Ok);
      } else if (auto *Languages = dynamic_cast<TBrenvoltLanguage *>(D)) {
        Shown.push_back("languages");
        Languages->btn_cancel->click();
      }
      return D->result();
    };
  }
  std::string Key(const std::string &Section, const std::string &Name) {
    return TIniFile(Dir.File("config.tzl")).ReadString(Section, Name, "(none)");
  }
};

} // namespace

// A first start on an empty directory runs the wizard, then the language chooser. Cancelling on the
// first page leaves a file that holds only the version.
TEST_F(SetupWizardTest, CancelOnTheFirstPageWritesOnlyTheVersion) {
  Answer([this](TBrenvoltSetup *W) {
    EXPECT_EQ(W->pages->currentWidget(), W->sh1);
    W->btn_cancel1->click();
    EXPECT_EQ(Dir.Read("config.tzl"), "[Server]\r\nVersion=3.0.0\r\n");
  });
  Create();
  EXPECT_EQ(Shown, (std::vector<std::string>{"wizard", "languages"}));
  EXPECT_EQ(Server_Language, "english"); // the chooser starts from English, kept on Cancel
}

// An administrator name that is no valid nick keeps the wizard open with a message; the corrected one
// writes all four keys, which the start-up then reads.
TEST_F(SetupWizardTest, InvalidThenGoodAdministratorName) {
  Answer([](TBrenvoltSetup *W) {
    W->btn_next->click();
    EXPECT_EQ(W->pages->currentWidget(), W->sh2);
    W->edit_ports->setText("7001 7002");
    W->edit_host->setText("my.host");
    W->edit_admin->setText("bad name");
    W->btn_ok->click();
    EXPECT_EQ(W->result(), QDialog::Rejected);
    W->edit_admin->setText("Boss");
    W->btn_ok->click();
    EXPECT_EQ(W->result(), QDialog::Accepted);
  });
  Create();
  EXPECT_EQ(Shown, (std::vector<std::string>{"wizard", "message: Invalid Administrator name", "languages"}));
  EXPECT_EQ(Key("Server", "Ports"), "7001 7002");
  EXPECT_EQ(Key("Server", "ReportHost"), "my.host");
  EXPECT_EQ(Key("Console", "User"), "Boss");
  EXPECT_EQ(Console_User, "Boss");
}

// On a first start the wizard offers the values the start-up reads without the keys; taken with OK, they
// are written as shown.
TEST_F(SetupWizardTest, AFirstStartOffersTheDefaults) {
  Answer([](TBrenvoltSetup *W) {
    EXPECT_EQ(W->edit_ports->text(), "3456 8888");
    EXPECT_EQ(W->edit_host->text(), "localhost");
    EXPECT_EQ(W->edit_admin->text(), "Admin");
    W->btn_next->click();
    W->btn_ok->click();
  });
  Create();
  EXPECT_EQ(Key("Server", "Ports"), "3456 8888");
  EXPECT_EQ(Key("Server", "ReportHost"), "localhost");
  EXPECT_EQ(Key("Console", "User"), "Admin");
}

// An older file is asked about again, its own values shown in place of the defaults; Back returns to
// the first page.
TEST_F(SetupWizardTest, ExistingValuesAreShown) {
  Dir.Write("config.tzl", "[Server]\r\nVersion=1.0.0\r\nPorts=7000\r\nReportHost=old.host\r\nLanguage=english\r\n"
                          "[Console]\r\nUser=Chief\r\n");
  Answer([](TBrenvoltSetup *W) {
    EXPECT_EQ(W->edit_ports->text(), "7000");
    EXPECT_EQ(W->edit_host->text(), "old.host");
    EXPECT_EQ(W->edit_admin->text(), "Chief");
    W->btn_next->click();
    W->btn_back->click();
    EXPECT_EQ(W->pages->currentWidget(), W->sh1);
    W->btn_cancel1->click();
  });
  Create();
  EXPECT_EQ(Shown, (std::vector<std::string>{"wizard"}));
  EXPECT_EQ(Key("Server", "Version"), "3.0.0");
}

// The welcome page names a few clients the server serves; each page's buttons stand in one row.
TEST_F(SetupWizardTest, WelcomeNamesClientsAndButtonsStandInARow) {
  auto InOneRow = [](QWidget *Page, std::initializer_list<QWidget *> Buttons) {
    for (QHBoxLayout *Row : Page->findChildren<QHBoxLayout *>())
      if (std::all_of(Buttons.begin(), Buttons.end(), [Row](QWidget *B) { return Row->indexOf(B) >= 0; }))
        return true;
    return false;
  };
  Answer([&](TBrenvoltSetup *Setup) {
    std::string Texts;
    for (const QLabel *Label : Setup->sh1->findChildren<QLabel *>())
      Texts += B(Label->text());
    for (const char *Client : {"Napster", "WinMX", "Lopster"})
      EXPECT_NE(Texts.find(Client), std::string::npos) << Client;
    EXPECT_TRUE(InOneRow(Setup->sh1, {Setup->btn_next, Setup->btn_cancel1}));
    EXPECT_TRUE(InOneRow(Setup->sh2, {Setup->btn_ok, Setup->btn_cancel2, Setup->btn_back}));
    Setup->btn_cancel1->click();
  });
  Create();
  ASSERT_FALSE(Shown.empty());
  EXPECT_EQ(Shown.front(), "wizard");
}
