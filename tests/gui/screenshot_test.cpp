// Pictures of the windows, rendered offscreen: into the directory named by BRENVOLT_SCREENSHOT_DIR for
// scripts/screenshot.sh, otherwise into the test's own directory. Either way each picture must be
// saved and show the whole window.

#include <QImage>
#include <cstdlib>

#include "gui/settingsdialog.h"
#include "window_fixture.h"

namespace {

// Saves a picture of Window as Name in Dir and reads it back: it has the window's size.
void ExpectPicture(QWidget &Window, const std::string &Dir, const std::string &Name) {
  const QString File = QString::fromStdString(Dir + Name);
  ASSERT_TRUE(Window.grab().save(File)) << Name;
  const QImage Saved(File);
  EXPECT_FALSE(Saved.isNull()) << Name;
  EXPECT_EQ(Saved.size(), Window.size() * Window.devicePixelRatio()) << Name;
}

TEST_F(WindowTest, Screenshots) {
  const char *Out = std::getenv("BRENVOLT_SCREENSHOT_DIR");
  const std::string Dir = Out && *Out ? std::string(Out) + "/" : this->Dir.Path();
  Create();
  W->resize(1000, 700);
  W->show();
  QCoreApplication::processEvents();
  ExpectPicture(*W, Dir, "main.png");

  TBrenvoltSettings Settings(W.get());
  Settings.show();
  QCoreApplication::processEvents();
  ExpectPicture(Settings, Dir, "settings.png");
  Settings.ShowPage(3);
  QCoreApplication::processEvents();
  ExpectPicture(Settings, Dir, "settings-users.png");
}

} // namespace
