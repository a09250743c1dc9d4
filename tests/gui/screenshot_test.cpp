// Pictures of the windows for scripts/screenshot.sh: rendered offscreen into the directory named by
// BRENVOLT_SCREENSHOT_DIR. Without that variable (every ordinary test run) the test is skipped.

#include <cstdlib>

#include "gui/settingsdialog.h"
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
  Settings.ShowPage(3);
  QCoreApplication::processEvents();
  EXPECT_TRUE(Settings.grab().save(QString::fromStdString(Dir + "settings-users.png")));
}

} // namespace
