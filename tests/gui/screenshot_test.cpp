// Pictures of the windows for scripts/screenshot.sh: rendered offscreen into the directory named by
// BRENVOLT_SCREENSHOT_DIR. Without that variable (every ordinary test run) the test is skipped.

#include <cstdlib>

#include "gui/settingsdialog.h"
#include "gui/setupwizard.h"
#include "window_fixture.h"

namespace {

TEST_F(WindowTest, Screenshots) {
  const char *Out = std::getenv("BRENVOLT_SCREENSHOT_DIR");
  if (!Out || !*Out)
    GTEST_SKIP() << "BRENVOLT_SCREENSHOT_DIR is not set";
  const std::string Dir = std::string(Out) + "/";
  Create();
  W->resize(1000, 700);
  W->show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(W->grab().save(QString::fromStdString(Dir + "main.png")));

  TBrenvoltSettings Settings(W.get());
  Settings.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(Settings.grab().save(QString::fromStdString(Dir + "settings.png")));
  for (const auto &[Page, Name] : std::vector<std::pair<int, const char *>>{
           {3, "settings-users"}, {7, "settings-links"}, {11, "settings-motd"}, {12, "settings-interface"}}) {
    Settings.ShowPage(Page);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Settings.grab().save(QString::fromStdString(Dir + Name + ".png")));
  }

  // At 12 points, as the fonts page sets it.
  Interface_FontSizeMain = 12;
  Interface_FontSizeMenus = 12;
  W->ApplyFonts();
  W->KeepOnScreen();
  W->UpdateStatusBars();
  W->ShowPage(W->sh_Users);
  QCoreApplication::processEvents();
  EXPECT_TRUE(W->grab().save(QString::fromStdString(Dir + "main-12pt.png")));

  TBrenvoltSetup Wizard;
  Wizard.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(Wizard.grab().save(QString::fromStdString(Dir + "wizard-1.png")));
  Wizard.btn_next->click();
  QCoreApplication::processEvents();
  EXPECT_TRUE(Wizard.grab().save(QString::fromStdString(Dir + "wizard-2.png")));
  Wizard.btn_cancel2->click();
}

} // namespace
