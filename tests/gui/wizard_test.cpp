// The first-run wizard: what it leaves in "config.tzl" when cancelled, refused and accepted, and its
// run from the start-up of a window on an empty directory.

#include <QMessageBox>
#include <QTest>

#include "config/inifile.h"
#include "gui/settingsdialog.h"
#include "window_fixture.h"

namespace {

// Tests that build only the dialog leave W null, so TearDown returns before it starts or stops a
// server.
class WizardTest : public WindowTest {
protected:
  TIniFile File() { return TIniFile(AppDir + "config.tzl"); }
};

// The unrelated Keep entry must survive the cancel, which still writes the version; the absent
// keys show that no field value was saved.
TEST_F(WizardTest, CancelOnTheFirstPageLeavesOnlyTheVersion) {
  Dir.Write("config.tzl", "[Other]\r\nKeep=1\r\n");
  {
    TBrenvoltSetup Wizard;
    EXPECT_EQ(Wizard.pages->currentWidget(), Wizard.sh1);
    QTest::mouseClick(Wizard.KsoOfficeButton2, Qt::LeftButton);
    EXPECT_EQ(Wizard.result(), QDialog::Rejected);
  }
  const TIniFile Ini = File();
  EXPECT_EQ(Ini.ReadString("Other", "Keep", ""), "1");
  EXPECT_EQ(Ini.ReadString("Server", "Version", ""), "3.0.0");
  for (const char *Key : {"Ports", "ReportHost"})
    EXPECT_FALSE(Ini.ValueExists("Server", Key)) << Key;
  EXPECT_FALSE(Ini.SectionExists("Console"));
}

TEST_F(WizardTest, InvalidNameKeepsTheWizardOpenUntilCorrected) {
  QStringList Boxes;
  // Replaces the hook from SetUp to record each message box's text and answer 0, so a refusal
  // cannot hold the test in a modal wait.
  TBrenvoltWindow::RunModalHook = [&](QDialog *Dialog) {
    if (auto *Box = qobject_cast<QMessageBox *>(Dialog))
      Boxes << Box->text();
    return 0;
  };
  TBrenvoltSetup Wizard;
  QTest::mouseClick(Wizard.KsoOfficeButton1, Qt::LeftButton);
  EXPECT_EQ(Wizard.pages->currentWidget(), Wizard.sh2);
  // Back and forth keeps what was typed.
  Wizard.edit_ports->setText("7000 7001");
  QTest::mouseClick(Wizard.KsoOfficeButton5, Qt::LeftButton);
  EXPECT_EQ(Wizard.pages->currentWidget(), Wizard.sh1);
  QTest::mouseClick(Wizard.KsoOfficeButton1, Qt::LeftButton);
  Wizard.edit_host->setText("my.host");
  Wizard.edit_admin->setText("no good");
  QTest::mouseClick(Wizard.KsoOfficeButton3, Qt::LeftButton);
  EXPECT_EQ(Boxes, QStringList{"Invalid Administrator name"});
  // A QDialog not yet finished has result 0, the same as Rejected, so the check only rules out
  // Accepted.
  EXPECT_NE(Wizard.result(), QDialog::Accepted);
  // The refused name holds back the ports too, though the same text is saved below once the name
  // is corrected.
  EXPECT_FALSE(File().ValueExists("Server", "Ports"));

  Wizard.edit_admin->setText("Boss");
  QTest::mouseClick(Wizard.KsoOfficeButton3, Qt::LeftButton);
  EXPECT_EQ(Boxes.size(), 1);
  EXPECT_EQ(Wizard.result(), QDialog::Accepted);
  const TIniFile Ini = File();
  EXPECT_EQ(Ini.ReadString("Server", "Version", ""), "3.0.0");
  EXPECT_EQ(Ini.ReadString("Server", "Ports", ""), "7000 7001");
  EXPECT_EQ(Ini.ReadString("Server", "ReportHost", ""), "my.host");
  EXPECT_EQ(Ini.ReadString("Console", "User", ""), "Boss");
}

TEST_F(WizardTest, ShowsTheFileValuesOrTheDefaults) {
  {
    // No file exists yet, so the fields show defaults; the block ends this wizard before the file
    // is written for the second.
    TBrenvoltSetup Wizard;
    EXPECT_EQ(Wizard.windowTitle(), "Brenvolt Setup");
    EXPECT_EQ(Wizard.edit_ports->text(), "3456 8888");
    EXPECT_EQ(Wizard.edit_host->text(), "localhost");
    EXPECT_EQ(Wizard.edit_admin->text(), "Admin");
  }
  Dir.Write("config.tzl", "[Server]\r\nPorts=5555\r\nReportHost=old.host\r\n[Console]\r\nUser=Chief\r\n");
  TBrenvoltSetup Wizard;
  EXPECT_EQ(Wizard.edit_ports->text(), "5555");
  EXPECT_EQ(Wizard.edit_host->text(), "old.host");
  EXPECT_EQ(Wizard.edit_admin->text(), "Chief");
}

// A first start on an empty directory, and a file older than 1.9.9, run the wizard before the
// configuration is read, so its values are the ones the server starts with.
void StartWithWizard(WizardTest &T, const std::function<void()> &Create) {
  int Shown = 0;
  // The hook refers to a local of this function, so it must not run after the return; TearDown
  // clears it first.
  TBrenvoltWindow::RunModalHook = [&](QDialog *Dialog) {
    auto *Wizard = dynamic_cast<TBrenvoltSetup *>(Dialog);
    if (!Wizard)
      return 0;
    Shown++;
    Wizard->edit_host->setText("wizard.example");
    Wizard->edit_admin->setText("Wiz");
    // Called directly, without paging forward first; result() then hands the outcome back as the
    // dialog's answer.
    Wizard->ksoOfficeButton3Click();
    return Wizard->result();
  };
  Create();
  EXPECT_EQ(Shown, 1);
  // The fixture's Create overwrites the ports and the interface afterwards but not these two
  // values, so they show what start-up took from the wizard.
  EXPECT_EQ(OwnServerName, "wizard.example");
  EXPECT_EQ(Console_User, "Wiz");
}

// Create is protected, so the free helper gets it wrapped in a lambda made inside the test.
TEST_F(WizardTest, FirstStartRunsTheWizard) { StartWithWizard(*this, [this] { Create(); }); }

TEST_F(WizardTest, OldFileRunsTheWizard) {
  Dir.Write("config.tzl", "[Server]\r\nVersion=1.0.0\r\n");
  StartWithWizard(*this, [this] { Create(); });
}

} // namespace
