// The settings dialog on the offscreen window: every page loaded and applied as it stands keeps every
// running setting; the pages' own rules (file-only keys, conversions, queued commands) each in turn.

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <map>
#include <sstream>
#include <tuple>
#include <type_traits>

#include "config/inifile.h"
#include "config/lang.h"
#include "config/loadconfig.h"
#include "config/servervars.h"
#include "gui/dialogs.h"
#include "gui/interface.h"
#include "gui/settingsdialog.h"
#include "gui/settingspage.h"
#include "loop/localusers.h"
#include "outgoing/directory.h"
#include "protocol/servervars.h"
#include "state/users.h"
#include "support/outgoing_fixture.h"
#include "window_fixture.h"

namespace {

class SettingsTest : public WindowTest {
protected:
  std::unique_ptr<TBrenvoltSettings> D;

  void Open() {
    D = std::make_unique<TBrenvoltSettings>(W.get());
    D->FormShow();
  }
  void TearDown() override {
    D.reset();
    WindowTest::TearDown();
  }
  // Shows page Number, lets Edit change its controls, applies.
  void ApplyPage(int Number, const std::function<void()> &Edit = {}) {
    D->ShowPage(Number);
    if (Edit)
      Edit();
    D->btn_changeClick();
  }
  QLineEdit *Line(const char *Name) { return D->Control<QLineEdit>(Name); }
  QCheckBox *Box(const char *Name) { return D->Control<QCheckBox>(Name); }
  QSpinBox *Spin(const char *Name) { return D->Control<QSpinBox>(Name); }
  TIniFile File() { return TIniFile(AppDir + "config.tzl"); }
  // Every running setting as text, with the state the settings dialog also writes.
  static std::string Snapshot() {
    std::lock_guard<std::mutex> Guard(StateLock);
    std::ostringstream S;
    for (const TSettingKey &K : SettingKeys)
      VisitSettingKey(K, [&](auto &Value, auto) {
        S << K.Section << "." << K.Key << "=";
        if constexpr (std::is_same_v<std::decay_t<decltype(Value)>, uint8_t>)
          S << int(Value) << "\n";
        else
          S << Value << "\n";
      });
    for (int32_t P : Server_Ports)
      S << P << " ";
    S << OwnServerName << " " << ServerHandle << " " << Console_User << " " << Share_MinShareSize << "\n";
    for (const std::string &L : LevelNames)
      S << L << " ";
    for (bool B : BlockedClients)
      S << B;
    for (const std::string &C : Blocked_CustomClient)
      S << C << ",";
    for (const TSchedulerTask &T : SchedulerTasks)
      S << T.Command << "@" << T.Hour << ":" << T.Minute << ",";
    for (const std::string &T : AnnouncementTexts)
      S << T << "|";
    S << int(LagmeterState) << " " << Server_AutoRestartIntervalMs;
    return S.str();
  }
};

TEST_F(SettingsTest, EveryPageLoadedAndAppliedUnchangedKeepsEverySetting) {
  Create([] {
    // Away from the defaults, so that a page storing a default instead of its control shows.
    for (const TSettingKey &K : SettingKeys)
      if (K.Type == stBool)
        *static_cast<bool *>(K.Value) = !*static_cast<bool *>(K.Value);
    Server_NetworkHub = true;
    Server_RegisteredOnly = false;
    Server_Stats = 120000;
    Server_AllowLink = 3;
    Server_MaxServers = 7;
    Server_AutoRestartInterval = 5;
    SetAutoRestartInterval(5);
    Share_MinShareSize = int64_t(3) * 1048576;
    Share_MaxSizeMP3 = int64_t(6000000) * 1024;
    // Not whole units and out of range: shown rounded and clamped, and still kept.
    Share_MinSizeText = 1;
    Server_TimeoutLogin = 45500;
    Server_MaxRemoteSearchResults = 5000;
    Share_MinShareBanTime = 120;
    Announcements_Timer = 7200;
    Blocked_UseCustomMessage = 1;
    Blocked_MXBanTime = 7200;
    Interface_FontSizeChat = 12;
    Interface_FontSizeMenus = 14;
    Dyndns_System = "statdns";
    Dyndns_Host.clear();
    Outgoing_ReleaseHost = "release.example";
    Outgoing_DyndnsCheckHost = "check.example";
    Outgoing_DyndnsUpdateHost = "update.example";
    LevelNames[2] = "Mod";
    SchedulerTasks[0] = {"/msg x", 3, 4};
    SchedulerTasks[9] = {"", 5, 6};
    Blocked_CustomClient[5] = "abc";
    Console_AutoJoinRoom2 = "#room";
    Console_AutoJoinRoom2Level = 3;
    Colors_clPong = 0x123456;
    Server_RemoteAdminPass = "a_b";
    Server_AllowedServers = "one two";
    Lagmeter_Level = 4;
    Lagmeter_Wallop = 120000;
    LagmeterState = 2;
    AnnouncementTexts = {"first", "second"};
    Server_MemoryLimit = 0;
  });
  Napigator_ReportPort = Port;
  // The main page shows the file's keys: they are the running ones.
  {
    std::lock_guard<std::mutex> Guard(StateLock);
    ASSERT_TRUE(SaveServerSettings());
  }
  const std::string Before = Snapshot();
  Open();
  for (int Page = 1; Page <= 35; Page++) {
    ApplyPage(Page);
    EXPECT_EQ(D->ActivePage(), Page);
  }
  EXPECT_EQ(Snapshot(), Before);
}

TEST_F(SettingsTest, TreeCaptionAndApplyButtonFollowThePage) {
  Create();
  Open();
  EXPECT_EQ(D->windowTitle(), "Settings - " + Q(OwnServerName));
  ASSERT_EQ(D->tree->topLevelItemCount(), 4);
  int Nodes = 0;
  for (QTreeWidgetItemIterator It(D->tree); *It; ++It) {
    Nodes++;
    if ((*It)->childCount()) {
      EXPECT_TRUE((*It)->isExpanded());
    }
  }
  EXPECT_EQ(Nodes, 35);
  EXPECT_EQ(D->pages->count(), 35);
  // The main page's keys take effect at the next start; the others at once.
  EXPECT_EQ(D->ActivePage(), 1);
  EXPECT_EQ(D->btn_change->text(), "Save");
  EXPECT_FALSE(D->lbl_change->isHidden());
  EXPECT_EQ(D->Title, "Main settings");
  // Selecting a node shows its page.
  D->tree->setCurrentItem(D->tree->topLevelItem(2)->child(0));
  EXPECT_EQ(D->ActivePage(), 16);
  EXPECT_EQ(D->Title, "MP3 files");
  EXPECT_EQ(D->btn_change->text(), "Apply");
  EXPECT_TRUE(D->lbl_change->isHidden());
}

TEST_F(SettingsTest, MainPageWritesTheFileOnlyKeys) {
  Create([] {
    OwnServerName = "running.example";
    ServerHandle = 4;
  });
  const int32_t PortBefore = Server_Ports[0];
  Open();
  EXPECT_EQ(D->Control<QLabel>("lbl_handle")->text(), "Current handle: 4");
  ApplyPage(1, [&] {
    Line("edit_main_ports")->setText("7777 7778");
    Line("edit_main_host")->setText("next.example");
    Spin("edit_main_handle")->setValue(9);
    Line("edit_main_alias")->clear();
    // Blanks typed into the alias become underscores.
    QTest::keyClicks(Line("edit_main_alias"), "my alias");
    Line("edit_main_remoteadmin")->setText("boss");
  });
  EXPECT_EQ(Line("edit_main_alias")->text(), "my_alias");
  // The running ports and host stay until the next start.
  EXPECT_EQ(Server_Ports[0], PortBefore);
  EXPECT_EQ(OwnServerName, "running.example");
  EXPECT_EQ(ServerHandle, 4);
  EXPECT_EQ(Server_RegisteredUser, "boss");
  TIniFile Ini = File();
  EXPECT_EQ(Ini.ReadString("Server", "Ports", ""), "7777 7778");
  EXPECT_EQ(Ini.ReadString("Server", "ReportHost", ""), "next.example");
  EXPECT_EQ(Ini.ReadInteger("Server", "ServerHandle", 0), 9);
  EXPECT_EQ(Ini.ReadString("Server", "Alias", ""), "my_alias");
  // The page shows the file's values again.
  EXPECT_EQ(Line("edit_main_host")->text(), "next.example");

  // An alias equal to the running report host removes the key.
  ApplyPage(1, [&] { Line("edit_main_alias")->setText("running.example"); });
  EXPECT_FALSE(File().ValueExists("Server", "Alias"));
}

// Without the keys read at start-up in the file, the main page shows the defaults the start-up reads
// them with.
TEST_F(SettingsTest, MainPageShowsTheDefaultsOfMissingFileKeys) {
  Create();
  ASSERT_TRUE(UpdateConfigFile([](TIniFile &Ini) {
    for (const char *Key : {"Ports", "ReportHost", "ServerHandle", "SocketsInterface", "Alias"})
      Ini.DeleteKey("Server", Key);
  }));
  Open();
  EXPECT_EQ(Line("edit_main_ports")->text(), "3456 8888");
  EXPECT_EQ(Line("edit_main_host")->text(), "localhost");
  EXPECT_EQ(Spin("edit_main_handle")->value(), 0);
  EXPECT_EQ(Line("edit_main_listenip")->text(), "0.0.0.0");
  EXPECT_EQ(Line("edit_main_alias")->text(), "");
}

// Every spin box of a setting offers the range of the setting's row in the unit it shows, narrower only
// where the page keeps a range of its own; whatever it offers the setting admits, and a value at either
// end of the setting's range is shown as it is and kept by an apply.
TEST_F(SettingsTest, EverySpinBoxOffersItsSettingsRange) {
  Create();
  Open();
  // The pages' own ranges, in the unit shown.
  const std::map<std::string, std::pair<int, int>> Own = {
      {"edit_limits_stats", {30, 300}},    {"edit_search_maxremote", {50, 1000}},
      {"edit_interface_cpu", {50, 65535}}, {"edit_minshare_files", {0, 1000}},
      {"edit_minshare_delay", {1, 60}},    {"edit_napigator_delay", {1, 30}},
      {"edit_dagsta_delay", {1, 30}}};
  int Checked = 0;
  for (const TBrenvoltSettings::TPage &Page : SettingsPages())
    for (const TField &F : Page.Fields) {
      const TSettingKey *Row = F.Setting.Value ? FindSettingRow(F.Setting.Value) : nullptr;
      if (F.Kind != fkSpin || !Row || Row->Min > Row->Max)
        continue;
      SCOPED_TRACE(F.Name);
      Checked++;
      const int64_t Default = F.Setting.Get();
      D->ShowPage(Page.Number);
      QSpinBox *Box = Spin(F.Name);
      const auto Mine = Own.find(F.Name);
      const std::pair<int, int> Range =
          Mine != Own.end() ? Mine->second
                            : std::pair<int, int>((Row->Min + F.Scale - 1) / F.Scale, Row->Max / F.Scale);
      EXPECT_EQ(Box->minimum(), Range.first);
      EXPECT_EQ(Box->maximum(), Range.second);
      for (const int Offered : {Box->minimum(), Box->maximum()}) {
        D->ShowPage(Page.Number);
        Box->setValue(Offered);
        D->btn_changeClick();
        EXPECT_GE(F.Setting.Get(), Row->Min) << Offered;
        EXPECT_LE(F.Setting.Get(), Row->Max) << Offered;
      }
      for (const int64_t Stored : {Row->Min, Row->Max}) {
        F.Setting.Set(Stored);
        D->ShowPage(Page.Number);
        EXPECT_EQ(Box->value(), Stored / F.Scale);
        D->btn_changeClick();
        EXPECT_EQ(F.Setting.Get(), Stored);
      }
      F.Setting.Set(Default);
    }
  EXPECT_GT(Checked, 0);
}

// The memory limit, which nothing on the page can change, reads as the text "0"; applying the page
// stores no limit, whatever a server variable set.
TEST_F(SettingsTest, MemoryLimitReadsAsText) {
  Create([] { Server_MemoryLimit = 5 * 1048576; });
  Open();
  D->ShowPage(4);
  EXPECT_EQ(D->Control<QSpinBox>("edit_limits_memory"), nullptr);
  const auto *Text = D->Control<QLabel>("edit_limits_memory");
  ASSERT_NE(Text, nullptr);
  EXPECT_EQ(Text->text(), QStringLiteral("0"));
  EXPECT_EQ(D->findChild<QLabel *>(QStringLiteral("label_edit_limits_memory"))->text(), QStringLiteral("Memory limit"));
  D->btn_changeClick();
  EXPECT_EQ(Server_MemoryLimit, 0);
}

// A server variable may set a value the page would not offer for typing: the page shows it as it is and
// an apply keeps it.
TEST_F(SettingsTest, ValuesSetThroughServerVariablesShowUnclamped) {
  Create();
  Open();
  const struct {
    int Page;
    const char *Control, *Var, *Typed;
    int Shown;
  } Cases[] = {{5, "edit_search_maxremote", "max_remote_search_results", "5000", 5000},
               {4, "edit_limits_stats", "stats_delay", "15", 15},
               {12, "edit_interface_cpu", "max_cpu_usage", "10", 10},
               {23, "edit_minshare_files", "min_share", "5000", 5000},
               {23, "edit_minshare_delay", "min_share_delay", "0", 0}};
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Var);
    {
      std::lock_guard<std::mutex> Guard(StateLock);
      ASSERT_TRUE(SetServerVar(ConsoleUser->User, C.Var, C.Typed));
    }
    const std::string Before = ServerVarText(*FindServerVar(C.Var));
    D->ShowPage(C.Page);
    EXPECT_EQ(Spin(C.Control)->value(), C.Shown);
    D->btn_changeClick();
    EXPECT_EQ(ServerVarText(*FindServerVar(C.Var)), Before);
    EXPECT_EQ(Spin(C.Control)->value(), C.Shown);
  }
}

TEST_F(SettingsTest, ConversionsOfSinglePages) {
  Create();
  Open();
  // Blanks of the remote password become underscores.
  ApplyPage(31, [&] { Line("edit_remote_password")->setText("open sesame now"); });
  EXPECT_EQ(Server_RemoteAdminPass, "open_sesame_now");
  // Units: seconds, KB and MB shown, milliseconds and bytes stored.
  ApplyPage(3, [&] { Spin("edit_users_timeout")->setValue(42); });
  EXPECT_EQ(Server_TimeoutLogin, 42000);
  ApplyPage(17, [&] { Line("edit_audio_maxsize")->setText("3000000"); });
  EXPECT_EQ(Share_MaxSizeAudio, int64_t(3000000) * 1024);
  ApplyPage(23, [&] { Spin("edit_minshare_size")->setValue(15360); });
  EXPECT_EQ(Share_MinShareSize, int64_t(15360) * 1048576);
  // The announcement delay is edited in hours, 1 to the 24 its setting admits.
  ApplyPage(24, [&] { Spin("edit_ann_delay")->setValue(1); });
  EXPECT_EQ(Announcements_Timer, 3600);
  EXPECT_EQ(Spin("edit_ann_delay")->maximum(), 24);
  // A number that does not convert ends the apply there: what came before it is stored.
  const int64_t MaxBefore = Share_MaxSizeText;
  ApplyPage(22, [&] {
    Line("edit_text_ext")->setText(".txt .nfo");
    Spin("edit_text_max")->setValue(77);
    Line("edit_text_minsize")->setText("lots");
    Line("edit_text_maxsize")->setText("1");
  });
  EXPECT_EQ(Share_TextExtensions, ".txt .nfo");
  EXPECT_EQ(Share_MaxText, 77);
  EXPECT_EQ(Share_MaxSizeText, MaxBefore);
  EXPECT_NE(Line("edit_text_minsize")->text(), "lots");
  // Lists of server names are stored lower-cased.
  ApplyPage(7, [&] { Line("edit_link_allowed")->setText("Alpha.NET beta"); });
  EXPECT_EQ(Server_AllowedServers, "alpha.net beta");
  // An empty dynamic-DNS host shows the server's name; typed over, the typed name is stored.
  Dyndns_Host.clear();
  D->ShowPage(34);
  EXPECT_EQ(Line("edit_dyndns_hostname")->text(), Q(OwnServerName));
  ApplyPage(34, [&] { Line("edit_dyndns_hostname")->setText("dyn.example"); });
  EXPECT_EQ(Dyndns_Host, "dyn.example");
}

// The hosts of the release check and of the dynamic-DNS service are shown on the time-sync and the
// dynamic-DNS pages; what is typed there is stored and saved with the configuration.
TEST_F(SettingsTest, OutgoingHostsOnTheirPages) {
  Create([] { Outgoing_ReleaseHost = "old.example"; });
  Open();
  D->ShowPage(24);
  EXPECT_EQ(Line("edit_release_host")->text(), "old.example");
  ApplyPage(24, [&] { Line("edit_release_host")->setText("release.example"); });
  D->ShowPage(34);
  EXPECT_EQ(Line("edit_dyndns_checkhost")->text(), "");
  ApplyPage(34, [&] {
    Line("edit_dyndns_checkhost")->setText("check.example");
    Line("edit_dyndns_updatehost")->setText("update.example");
  });
  EXPECT_EQ(Outgoing_ReleaseHost, "release.example");
  EXPECT_EQ(Outgoing_DyndnsCheckHost, "check.example");
  EXPECT_EQ(Outgoing_DyndnsUpdateHost, "update.example");
  {
    std::lock_guard<std::mutex> Guard(StateLock);
    ASSERT_TRUE(Saveconfig());
  }
  TIniFile Ini = File();
  EXPECT_EQ(Ini.ReadString("Outgoing", "ReleaseHost", ""), "release.example");
  EXPECT_EQ(Ini.ReadString("Outgoing", "DyndnsCheckHost", ""), "check.example");
  EXPECT_EQ(Ini.ReadString("Outgoing", "DyndnsUpdateHost", ""), "update.example");
}

TEST_F(SettingsTest, LagMeterStateResetsOnlyWhenTheBoxChanges) {
  Create([] {
    Lagmeter_Enabled = true;
    LagmeterState = 3;
  });
  Open();
  ApplyPage(12);
  EXPECT_EQ(LagmeterState, 3);
  ApplyPage(12, [&] { Box("cb_interface_lagmeter")->setChecked(false); });
  EXPECT_FALSE(Lagmeter_Enabled);
  EXPECT_EQ(LagmeterState, 0);
  LagmeterState = 3;
  ApplyPage(12, [&] { Box("cb_interface_lagmeter")->setChecked(true); });
  EXPECT_TRUE(Lagmeter_Enabled);
  EXPECT_EQ(LagmeterState, 0);
  // The restart interval keeps its millisecond copy.
  ApplyPage(12, [&] { Spin("edit_interface_restart")->setValue(1440); });
  EXPECT_EQ(Server_AutoRestartInterval, 1440);
  EXPECT_EQ(Server_AutoRestartIntervalMs, int64_t(1440) * 3600000);
}

TEST_F(SettingsTest, SchedulerRowTenIsTaskZero) {
  Create([] { SchedulerTasks[0] = {}; });
  Open();
  ApplyPage(35, [&] {
    Box("cb_scheduler_enabled")->setChecked(true);
    Line("edit_task10_command")->setText("/wallop hello");
    Spin("edit_task10_hour")->setValue(5);
    Spin("edit_task10_minute")->setValue(6);
  });
  EXPECT_EQ(SchedulerTasks[0].Command, "/wallop hello");
  EXPECT_EQ(SchedulerTasks[0].Hour, 5);
  EXPECT_EQ(SchedulerTasks[0].Minute, 6);
  EXPECT_TRUE(SchedulerTasks[9].Command.empty());
  // An empty command clears the task but keeps its time.
  ApplyPage(35, [&] {
    Line("edit_task10_command")->clear();
    Spin("edit_task10_hour")->setValue(7);
    Spin("edit_task10_minute")->setValue(8);
  });
  EXPECT_EQ(SchedulerTasks[0].Command, "");
  EXPECT_EQ(SchedulerTasks[0].Hour, 5);
  EXPECT_EQ(SchedulerTasks[0].Minute, 6);
}

TEST_F(SettingsTest, AnnouncementMemoLinesAreTextsByPosition) {
  Create();
  Open();
  auto *Memo = D->Control<QPlainTextEdit>("edit_ann_messages");
  ApplyPage(24, [&] { Memo->setPlainText("first\n\n  third  "); });
  EXPECT_EQ(AnnouncementTexts, (std::vector<std::string>{"first", "", "third"}));
  // The memo shows the texts that are there.
  EXPECT_EQ(Memo->toPlainText(), "first\nthird");

  // There is room for 64 texts: the lines after them are ignored.
  QStringList Lines;
  for (int I = 0; I < 70; I++)
    Lines << QString("line %1").arg(I);
  ApplyPage(24, [&] { Memo->setPlainText(Lines.join('\n')); });
  ASSERT_EQ(AnnouncementTexts.size(), 64u);
  EXPECT_EQ(AnnouncementTexts[63], "line 63");
}

TEST_F(SettingsTest, HubSwitchesRegisteredOnlyOff) {
  Create([] {
    Server_NetworkHub = false;
    Server_RegisteredOnly = true;
  });
  Open();
  D->ShowPage(3);
  EXPECT_FALSE(Box("cb_users_reg_only")->isHidden());
  ApplyPage(7, [&] { Box("cb_link_hub")->setChecked(true); });
  EXPECT_TRUE(Server_NetworkHub);
  EXPECT_FALSE(Server_RegisteredOnly);
  // While the server is a hub, the users page hides the registered-only box.
  D->ShowPage(3);
  EXPECT_TRUE(Box("cb_users_reg_only")->isHidden());
}

TEST_F(SettingsTest, PagesQueueWhatTheServerThreadMustDo) {
  Create();
  Open();
  TakeCommands();
  ApplyPage(16, [&] { Line("edit_mp3_ext")->setText(".mp3 .mp2"); });
  EXPECT_EQ(Share_MP3Extensions, ".mp3 .mp2");
  ApplyPage(11, [&] { D->Control<QPlainTextEdit>("memo_motd")->setPlainText("Welcome\nBe nice"); });
  EXPECT_EQ(Dir.Read("motd.tzl"), "Welcome\r\nBe nice\r\n");
  // The console user's link speed changes through its own command.
  const int Speed = ConsoleUser->User->LinkSpeed == 5 ? 6 : 5;
  ApplyPage(13, [&] { D->Control<QComboBox>("edit_console_speed")->setCurrentIndex(Speed); });
  EXPECT_EQ(Items(TakeCommands()), (TItems{{20003, ""}, {20022, ""}, {700, std::to_string(Speed)}}));
  // Unchanged, the speed queues nothing.
  ApplyPage(13);
  EXPECT_TRUE(TakeCommands().empty());
}

TEST_F(SettingsTest, InvalidConsoleNickIsRefused) {
  Create();
  Open();
  QString Shown;
  TBrenvoltWindow::RunModalHook = [&](QDialog *Dialog) {
    if (auto *Box = qobject_cast<QMessageBox *>(Dialog))
      Shown = Box->text();
    return 0;
  };
  const std::string Before = File().ReadString("Console", "User", "");
  ApplyPage(13, [&] {
    Line("edit_console_user")->setText("bad nick");
    Box("cb_console_pm_timestamp")->setChecked(!Console_ChatTimeStamp);
  });
  EXPECT_EQ(Shown, "Invalid console nick");
  EXPECT_EQ(File().ReadString("Console", "User", ""), Before);
  // The page is not reloaded: the typed nick stays for correcting.
  EXPECT_EQ(Line("edit_console_user")->text(), "bad nick");

  Shown.clear();
  ApplyPage(13, [&] { Line("edit_console_user")->setText("Chief"); });
  EXPECT_TRUE(Shown.isEmpty());
  EXPECT_EQ(File().ReadString("Console", "User", ""), "Chief");
}

TEST_F(SettingsTest, DependentControlsFollowTheirBoxes) {
  Create([] {
    Server_UserSocketsDefault = true;
    BlockedClients[23] = true;
    Blocked_BanFakeMX = false;
  });
  Open();
  D->ShowPage(2);
  EXPECT_TRUE(Spin("edit_sockets_users_send")->isHidden());
  Box("cb_sockets_users_def")->setChecked(false);
  EXPECT_FALSE(Spin("edit_sockets_users_send")->isHidden());
  EXPECT_FALSE(D->Control<QLabel>("label_edit_sockets_users_send")->isHidden());
  // The fake-client ban time shows only while detection and the ban are both on.
  D->ShowPage(29);
  EXPECT_FALSE(Box("cb_blockmx_ban")->isHidden());
  EXPECT_TRUE(Spin("edit_blockmx_bantime")->isHidden());
  Box("cb_blockmx_ban")->setChecked(true);
  EXPECT_FALSE(Spin("edit_blockmx_bantime")->isHidden());
  Box("cb_blockmx_detect")->setChecked(false);
  EXPECT_TRUE(Box("cb_blockmx_ban")->isHidden());
  EXPECT_TRUE(Spin("edit_blockmx_bantime")->isHidden());
}

TEST_F(SettingsTest, ColoursFromTheChooserAndTheDefaults) {
  Create();
  Open();
  const auto Saved = TBrenvoltSettings::ChooseColorHook;
  TBrenvoltSettings::ChooseColorHook = [](int32_t) { return 0x0000FF; };
  ApplyPage(26, [&] { QTest::mouseClick(D->Control<QPushButton>("btn_color_ch1"), Qt::LeftButton); });
  TBrenvoltSettings::ChooseColorHook = Saved;
  EXPECT_EQ(Colors_clBackground, 0x0000FF);
  EXPECT_EQ(D->tree->palette().color(QPalette::Base), QColor(255, 0, 0));
  QTest::mouseClick(D->Control<QPushButton>("btn_colors_default"), Qt::LeftButton);
  for (const TSettingKey &K : SettingKeys)
    if (std::string(K.Section) == "Colors") {
      EXPECT_EQ(*static_cast<int32_t *>(K.Value), K.NumDefault) << K.Key;
    }
}

TEST_F(SettingsTest, ChangeOfLanguageRetextsTheDialog) {
  Create();
  W->ShowSettings();
  TBrenvoltSettings *S = W->Settings;
  S->ShowPage(3);
  Dir.Write("other.lng", "[Version]\r\nLanguage=Other\r\nComments=test\r\n[Settings]\r\nS_CAPTION=Einstellungen\r\n"
                         "S_ITEM_USERS=Benutzer\r\nS_TEXT_USERS=Benutzer und Anmeldungen\r\nS_SHUSERS_LABEL5=Hoechstens\r\n"
                         "S_SHUSERS_CB_USERS_REG_ONLY=Nur registrierte\r\nS_BTN_CHANGE=Anwenden\r\n"
                         "S_SHCHANNELS_SYNCHELP=Hilfe zum Abgleich\r\n");
  LoadLanguage("other");
  W->ChangeInterface();
  EXPECT_EQ(S->windowTitle(), "Einstellungen - " + Q(OwnServerName));
  EXPECT_EQ(S->Control<QLabel>("label_edit_users_limit")->text(), "Hoechstens");
  EXPECT_EQ(S->Control<QCheckBox>("cb_users_reg_only")->text(), "Nur registrierte");
  EXPECT_EQ(S->Title, "Benutzer und Anmeldungen");
  EXPECT_EQ(S->btn_change->text(), "Anwenden");
  EXPECT_EQ(S->tree->topLevelItem(0)->child(1)->text(0), "Benutzer");
  // A key the language lacks keeps the English text.
  EXPECT_EQ(S->Control<QLabel>("label_edit_users_maxclones")->text(), "Maximum clones per IP address");
  // The channels page's help shows its text in a message box.
  QString Shown;
  TBrenvoltWindow::RunModalHook = [&](QDialog *Dialog) {
    if (auto *Box = qobject_cast<QMessageBox *>(Dialog))
      Shown = Box->text();
    return 0;
  };
  S->ShowPage(6);
  QTest::mouseClick(S->Control<QPushButton>("button_link2_chsynchelp"), Qt::LeftButton);
  EXPECT_EQ(Shown, "Hilfe zum Abgleich");
  LoadLanguage("");
}

TEST_F(SettingsTest, PasswordButtonsAskThroughTheInputDialog) {
  Create();
  Open();
  for (const auto &[Page, Button, Purpose] :
       {std::tuple{8, "btn_napigator_password", 0}, {28, "btn_dagsta_password", 2}, {34, "btn_dyndns_password", 3}}) {
    D->ShowPage(Page);
    QTest::mouseClick(D->Control<QPushButton>(Button), Qt::LeftButton);
    EXPECT_EQ(BrenvoltEdit()->Purpose, Purpose) << Button;
    EXPECT_TRUE(BrenvoltEdit()->isVisible()) << Button;
    EXPECT_EQ(BrenvoltEdit()->edit->echoMode(), QLineEdit::Password) << Button;
    BrenvoltEdit()->btn_cancel->click();
  }
  EXPECT_EQ(D->Control<QPushButton>("btn_dagsta_password")->text(), "Password...");
}

} // namespace

// The directory pages' disconnect buttons, with the server thread running and fake directories on
// loopback.
namespace {

class DirectoryButtonsTest : public SettingsTest {
protected:
  OutgoingGuard Guard;
  ResolverTable Names{{{"dir.test", "127.0.0.1"}}, {"dir.test"}};
  // Per directory: set once the client's connection was closed.
  std::atomic<bool> NapigatorClosed{false}, DagstaClosed{false};
  FakeService NapigatorService{[this](int Fd, FakeService &Self) { NapigatorClosed = !Self.ReadFor(Fd, 60000); }};
  FakeService DagstaService{[this](int Fd, FakeService &Self) { DagstaClosed = !Self.ReadFor(Fd, 60000); }};

  // Both directories enabled; Host names where each is found.
  void Configure(const std::string &NapigatorHost, const std::string &DagstaHost) {
    Create([&] {
      Napigator_Host = NapigatorHost;
      Napigator_Port = NapigatorService.Port();
      Dagsta_Host = DagstaHost;
      Dagsta_Port = DagstaService.Port();
      for (std::string *Text : {&Napigator_User, &Napigator_Password, &Dagsta_User, &Dagsta_Password})
        *Text = "account";
      // Given addresses: the attempt resolves nothing else.
      Napigator_ReportIP = Dagsta_ReportIP = "127.0.0.1";
      Napigator_Enabled = Dagsta_Enabled = true;
    });
    StartThread();
    Open();
  }
  template <typename F> auto Locked(F Fn) {
    std::lock_guard<std::mutex> Lock(StateLock);
    return Fn();
  }
  bool Connected(TDirectoryClient &C) {
    return WaitFor([&] { return Locked([&] { return !C.Connecting() && C.Socket() != -1; }); });
  }
  void Click(int Page, const char *Button) {
    D->ShowPage(Page);
    QTest::mouseClick(D->Control<QPushButton>(Button), Qt::LeftButton);
  }
};

TEST_F(DirectoryButtonsTest, DisconnectClosesTheReportConnection) {
  Configure("127.0.0.1", "127.0.0.1");
  ASSERT_TRUE(Connected(Napigator));
  ASSERT_TRUE(Connected(Dagsta));
  Click(8, "btn_napigator_disconnect");
  EXPECT_EQ(Locked([] { return Napigator.Socket(); }), -1);
  // The other directory keeps its connection.
  EXPECT_NE(Locked([] { return Dagsta.Socket(); }), -1);
  Click(28, "btn_dagsta_disconnect");
  EXPECT_EQ(Locked([] { return Dagsta.Socket(); }), -1);
  // The sockets really close (after the few seconds every closed socket is given).
  EXPECT_TRUE(WaitFor([&] { return NapigatorClosed && DagstaClosed; }, 30000));
  // A second click with nothing open changes nothing.
  Click(8, "btn_napigator_disconnect");
  EXPECT_EQ(Locked([] { return Napigator.Socket(); }), -1);
}

TEST_F(DirectoryButtonsTest, DisconnectLeavesARunningConnectAttempt) {
  Configure("dir.test", "127.0.0.1");
  ASSERT_TRUE(Names.WaitBlocked());
  ASSERT_TRUE(Locked([] { return Napigator.Connecting(); }));
  const int32_t WorkersSocket = Locked([] { return Napigator.Socket(); });
  ASSERT_NE(WorkersSocket, -1);
  Click(8, "btn_napigator_disconnect");
  EXPECT_TRUE(Locked([] { return Napigator.Connecting(); }));
  EXPECT_EQ(Locked([] { return Napigator.Socket(); }), WorkersSocket);
  // The attempt goes on with its own socket and connects.
  Names.Release();
  EXPECT_TRUE(Connected(Napigator));
  EXPECT_TRUE(WaitFor([&] { return NapigatorService.Accepted() == 1; }));
  EXPECT_EQ(Locked([] { return Napigator.Socket(); }), WorkersSocket);
}

} // namespace

namespace {

// Whether the window, its frame included, lies inside the screen's available area.
bool OnScreen(const QWidget *Window) {
  return QGuiApplication::primaryScreen()->availableGeometry().contains(Window->frameGeometry());
}

// The fonts page takes effect at once: the main window (its buttons measured again at the new size),
// its menus, the open channel, chat, whois and browse windows and the small dialogs; and the window
// stays inside the screen, its status texts filled, at the default size and at 12 points.
TEST_F(SettingsTest, FontsTakeEffectAtOnceAndTheWindowStaysOnScreen) {
  Create();
  W->show();
  W->UpdateStatusBars();
  QCoreApplication::processEvents();
  EXPECT_TRUE(OnScreen(W.get())) << W->frameGeometry().x() << "+" << W->frameGeometry().width() << " " << W->frameGeometry().y() << "+" << W->frameGeometry().height() << " min " << W->minimumSizeHint().width() << "x" << W->minimumSizeHint().height();
  TBrenvoltChatWindow *Chat = W->OpenChatWindow("bob");
  TBrenvoltChannelWindow *Channel = W->OpenChannelWindow("#room");
  TBrenvoltWhoisWindow *Whois = W->OpenWhoisWindow("bob");
  TBrenvoltBrowseWindow *Browse = W->OpenBrowseWindow("bob");
  TBrenvoltMode *Modes = BrenvoltMode();
  Open();
  ApplyPage(33, [&] {
    for (const char *Name : {"rb_fonts_main12", "rb_fonts_channels10", "rb_fonts_chat14", "rb_fonts_whois12",
                             "rb_fonts_browse10", "rb_fonts_other14", "rb_fonts_menu12"})
      D->Control<QRadioButton>(Name)->setChecked(true);
  });
  QCoreApplication::processEvents();
  EXPECT_EQ(W->btn_users_kick->font().pointSize(), 12);
  EXPECT_EQ(W->btn_users_kick->width(),
            QFontMetrics(W->btn_users_kick->font()).horizontalAdvance(W->btn_users_kick->text()) + 20);
  EXPECT_EQ(W->cb_users_mods->width(),
            QFontMetrics(W->cb_users_mods->font()).horizontalAdvance(W->cb_users_mods->text()) + 25);
  EXPECT_EQ(W->popup_users->font().pointSize(), 12);
  EXPECT_EQ(W->mnu_tray->font().pointSize(), 12);
  EXPECT_EQ(Channel->Log->font().pointSize(), 10);
  EXPECT_EQ(Chat->Edit->font().pointSize(), 14);
  EXPECT_EQ(Whois->Text->font().pointSize(), 12);
  EXPECT_EQ(Browse->Files->font().pointSize(), 10);
  // The popups of the other windows take the menus' size, those of windows opened afterwards too.
  for (QMenu *Popup : {Browse->PopupMenu, Browse->mnu_hotlist, Channel->PopupMenu1, Chat->popup_log,
                       W->OpenBrowseWindow("carl")->PopupMenu})
    EXPECT_EQ(Popup->font().pointSize(), 12) << B(Popup->title());
  EXPECT_EQ(Modes->btn_ok->font().pointSize(), 14);
  EXPECT_EQ(W->Invitation->Accept->font().pointSize(), 14);
  EXPECT_EQ(D->font().pointSize(), ValidFontSize(Interface_FontSizeSettings));
  W->UpdateStatusBars();
  QCoreApplication::processEvents();
  EXPECT_TRUE(OnScreen(W.get())) << W->frameGeometry().x() << "+" << W->frameGeometry().width() << " " << W->frameGeometry().y() << "+" << W->frameGeometry().height() << " min " << W->minimumSizeHint().width() << "x" << W->minimumSizeHint().height();
}

// The dialog grows as tall as its pages need, within the screen: at the default font size and at 12
// points a page scrolls only when the screen has no room for it, and the channels page shows whole.
TEST_F(SettingsTest, PagesShowWithoutAScrollBarWhereTheScreenHasRoom) {
  for (int Size : {8, 12}) {
    Create([Size] { Interface_FontSizeSettings = Size; });
    Open();
    D->show();
    QCoreApplication::processEvents();
    const QRect Area = D->screen()->availableGeometry();
    EXPECT_TRUE(Area.contains(D->frameGeometry())) << Size << " points";
    for (int Page = 1; Page <= 35; Page++) {
      D->ShowPage(Page);
      QCoreApplication::processEvents();
      auto *Scroll = qobject_cast<QScrollArea *>(D->pages->currentWidget());
      ASSERT_NE(Scroll, nullptr);
      const int Beyond = Scroll->widget()->sizeHint().height() - Scroll->viewport()->height();
      if (Page == 6 || D->frameGeometry().height() + Beyond <= Area.height()) {
        EXPECT_FALSE(Scroll->verticalScrollBar()->isVisible())
            << "page " << Page << " at " << Size << " points";
      }
    }
    D.reset();
    TearDown();
    SetUp();
  }
}

// At 12 points on a 1024x768 screen the tree shows every page name whole, the dialog widening with it
// inside the screen; at 14 points on an 800x600 screen the dialog still fits the screen.
TEST_F(SettingsTest, TreeShowsEveryPageNameWhereTheScreenHasRoom) {
  const struct {
    int Size;
    QRect Screen;
    bool Whole;
  } Cases[] = {{12, QRect(0, 0, 1024, 768), true}, {14, QRect(0, 0, 800, 600), false}};
  for (const auto &C : Cases) {
    ScreenAreaHook = [&C] { return C.Screen; };
    Create([&C] { Interface_FontSizeSettings = C.Size; });
    Open();
    D->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(C.Screen.contains(D->frameGeometry())) << C.Size << " points";
    if (C.Whole) {
      const QTreeWidget *Tree = D->tree;
      for (QTreeWidgetItemIterator It(D->tree); *It; ++It) {
        const QRect Row = Tree->visualItemRect(*It);
        const int Text = Tree->fontMetrics().horizontalAdvance((*It)->text(0));
        EXPECT_LE(Row.left() + Text, Tree->viewport()->width()) << B((*It)->text(0));
      }
    }
    D.reset();
    TearDown();
    SetUp();
  }
}

// Every page fits the dialog's default size without a horizontal scroll bar, at the default font size
// and at 12 points; the MOTD memo takes the page's height from the top instead of sitting under empty rows.
TEST_F(SettingsTest, EveryPageFitsTheDialogsWidth) {
  for (int Size : {8, 12}) {
    Create([Size] { Interface_FontSizeSettings = Size; });
    Open();
    D->show();
    for (int Page = 1; Page <= 35; Page++) {
      D->ShowPage(Page);
      QCoreApplication::processEvents();
      auto *Scroll = qobject_cast<QScrollArea *>(D->pages->currentWidget());
      ASSERT_NE(Scroll, nullptr);
      EXPECT_LE(Scroll->widget()->minimumSizeHint().width(), Scroll->viewport()->width())
          << "page " << Page << " at " << Size << " points";
      EXPECT_FALSE(Scroll->horizontalScrollBar()->isVisible()) << "page " << Page << " at " << Size << " points";
    }
    D->ShowPage(11);
    QCoreApplication::processEvents();
    const QWidget *Memo = D->Control<QWidget>("memo_motd");
    const auto *Scroll = qobject_cast<QScrollArea *>(D->pages->currentWidget());
    // The page's free height, beyond what its label and memo need at least, went to the memo.
    const int Free = Scroll->viewport()->height() - Scroll->widget()->minimumSizeHint().height();
    EXPECT_GE(Memo->height(), Memo->minimumSizeHint().height() + Free - 30) << Size << " points";
    D.reset();
    TearDown();
    SetUp();
  }
}

} // namespace
