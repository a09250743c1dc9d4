// Pictures of the windows, rendered offscreen: into the directory named by BRENVOLT_SCREENSHOT_DIR for
// scripts/screenshot.sh, otherwise into the test's own directory. Either way each picture must be
// saved and show the whole window.

#include <QImage>
#include <cstdlib>

#include <QMenu>

#include "gui/console.h"
#include "gui/settingsdialog.h"
#include "gui/setupwizard.h"
#include "state/bans.h"
#include "support/testserver.h"
#include "transport/servers.h"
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
  for (const auto &[Page, Name] : std::vector<std::pair<int, const char *>>{
           {3, "settings-users"}, {7, "settings-links"}, {11, "settings-motd"}, {12, "settings-interface"}}) {
    Settings.ShowPage(Page);
    QCoreApplication::processEvents();
    ExpectPicture(Settings, Dir, std::string(Name) + ".png");
  }

  // At 12 points, as the fonts page sets it (the sizes are put back for the tests after this one).
  const int32_t MainSize = Interface_FontSizeMain, MenuSize = Interface_FontSizeMenus;
  Interface_FontSizeMain = 12;
  Interface_FontSizeMenus = 12;
  W->ApplyFonts();
  W->KeepOnScreen();
  W->UpdateStatusBars();
  W->ShowPage(W->sh_Users);
  for (int Pass = 0; Pass < 3; Pass++)
    QCoreApplication::processEvents();
  ExpectPicture(*W, Dir, "main-12pt.png");

  TBrenvoltSetup Wizard;
  Wizard.show();
  QCoreApplication::processEvents();
  ExpectPicture(Wizard, Dir, "wizard-1.png");
  Wizard.btn_next->click();
  QCoreApplication::processEvents();
  ExpectPicture(Wizard, Dir, "wizard-2.png");
  Wizard.btn_cancel2->click();
  Interface_FontSizeMain = MainSize;
  Interface_FontSizeMenus = MenuSize;
}

} // namespace

namespace {

// The list pages filled, at the default and at 12-point fonts, the menus of the menu bar and the
// users' column choice, and a browse window with its popup.
TEST_F(WindowTest, ListAndMenuScreenshots) {
  const char *Out = std::getenv("BRENVOLT_SCREENSHOT_DIR");
  const std::string Dir = Out && *Out ? std::string(Out) + "/" : this->Dir.Path();
  Create([] {
    TServer *Hub = AddLinkedServer("hub.far-away-network.example.org");
    for (int I = 0; I < 40; I++) {
      TOnlineUser *U = AddTestUser(nullptr, "listener_" + std::to_string(I * 7919 % 100000), I % 3,
                                   0x0100007F + (static_cast<uint32_t>(I) << 24));
      U->Client = I % 2 ? "TestClient v2.0 build 1234" : "Other 1.0";
      U->SharedFiles = static_cast<uint16_t>(I * 37);
      U->LinkSpeed = static_cast<uint8_t>(I % 11);
      if (I % 4 == 0)
        U->Server = Hub;
    }
    db_bans->Ban("Admin", "spammer*!*", "flooding the channels with adverts for a very long time", 3600);
    db_bans->Ban("server: hub.far-away-network.example.org", "*!10.0.0.*", "clones", 0);
  });
  auto Save = [&](QWidget *Widget, const std::string &Name) {
    // A change of fonts lays the window out again over several passes of the event loop.
    for (int Pass = 0; Pass < 3; Pass++)
      QCoreApplication::processEvents();
    ExpectPicture(*Widget, Dir, Name);
  };
  // A close that an earlier window's shutdown left queued would hide this one: let it pass first.
  QCoreApplication::processEvents();
  W->resize(1280, 1000);
  W->show();
  for (int Size : {8, 12}) {
    Interface_FontSizeMain = Size;
    W->ChangeInterface();
    const std::string Suffix = "-" + std::to_string(Size) + ".png";
    W->ShowPage(W->sh_Users);
    W->ConsoleListUsers();
    Save(W.get(), "users" + Suffix);
    W->ShowPage(W->sh_Servers);
    W->RefreshServers();
    Save(W.get(), "servers" + Suffix);
    W->ShowPage(W->sh_Bans);
    W->RefreshBans();
    Save(W.get(), "bans" + Suffix);
  }
  Interface_FontSizeMain = 8;
  W->ChangeInterface();
  for (const auto &[Menu, Name] :
       std::vector<std::pair<QMenu *, std::string>>{{W->mnu_server, "menu-server.png"},
                                                    {W->mnu_log, "menu-log.png"},
                                                    {W->mnu_window, "menu-window.png"},
                                                    {W->mnu_help, "menu-help.png"},
                                                    {W->mnu_users_columns, "menu-columns.png"}}) {
    Q_EMIT Menu->aboutToShow();
    Menu->popup(W->mapToGlobal(QPoint(40, 40)));
    Save(Menu, Name);
    Menu->hide();
  }

  ConsoleReply(
      212, "listener_0 \"C:\\music\\a rather long folder name\\Some Artist - A Song With A Long Title.mp3\" "
           "abc 4000000 128 44100 245");
  ConsoleReply(212, "listener_0 \"C:\\music\\short.mp3\" abc 1000 320 48000 3725");
  ConsoleReply(212, "listener_0 \"C:\\video\\blocked.avi\" abc 2000 24 BLOCKED");
  ConsoleReply(213, "listener_0");
  if (TBrenvoltBrowseWindow *Browse = W->FindBrowseWindow("listener_0")) {
    Save(Browse, "browse.png");
    Browse->PopupMenu->popup(Browse->mapToGlobal(QPoint(40, 40)));
    Save(Browse->PopupMenu, "browse-popup.png");
    Browse->PopupMenu->hide();
  }
  ConsoleReply(604, "listener_0 User 3725 #a Active 12 1 2 3 Client 5 6 127.0.0.9 6699 6700 x server.test");
  if (!W->WhoisWindows.empty())
    Save(W->WhoisWindows[0], "whois.png");
}

} // namespace
