/*
 * Exercises loading and saving of the server configuration end to end, through real files in a
 * directory of the test's own. The usual path is to write config text, call LoadConfig, then check
 * the global settings and often the file that the load or a later save left behind. Settings,
 * hooks and AppDir are process-wide globals, so the fixture resets them around each test, and the
 * tests that loop over a table of cases reset the settings again for each case. The two round-trip
 * tests compare snapshots built from the SettingKeys table plus a hand-written list of globals.
 */
#include "config/loadconfig.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/class_cmd2list.h"
#include "base/classes2.h"
#include "base/logging.h"
#include "base/quendstrings.h"
#include "base/slist.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/cmdline.h"
#include "config/inifile.h"
#include "config/settings.h"
#include "support/tempdir.h"

namespace {

// Tests install lambdas that capture their own locals by reference. A hook left set after its test
// would be called by the next load or save with references to variables that are gone.
void ClearHooks() {
  ShowSetupWizardHook = nullptr;
  ShowLanguageChooserHook = nullptr;
  SetupConsoleUserHook = nullptr;
  ConsoleUserSettingsHook = nullptr;
  StoreWindowSettingsHook = nullptr;
  ApplyWindowSettingsHook = nullptr;
}

// Every test works on its own directory with the settings at their defaults.
class LoadConfigTest : public testing::Test {
protected:
  TempDir Dir;
  std::string SavedAppDir;

  void SetUp() override {
    SavedAppDir = AppDir;
    AppDir = Dir.Path();
    ResetSettings();
    ClearHooks();
  }
  // gtest calls this even after a failed ASSERT has ended the test early, so the globals are put
  // back in that case too. The log path is cleared because StartupLogLines starts a log inside its
  // own directory.
  void TearDown() override {
    ClearHooks();
    ResetSettings();
    StartupLogPath.clear();
    AppDir = SavedAppDir;
  }

  void WriteConfig(const std::string &Text) { Dir.Write("config.tzl", Text); }
  // Builds a new object on each call, so a test that looks again after another save doesn't work
  // from one made before it.
  TIniFile ConfigFile() { return TIniFile(Dir.File("config.tzl")); }
};

// Walks the linked list from First and joins the words with single blanks, in list order and with
// duplicates kept. An empty list gives an empty string.
std::string Words(const TSList &List) {
  std::string Out;
  for (TStringHashItem *I = List.First; I; I = I->Next)
    Out += (Out.empty() ? "" : " ") + I->Str;
  return Out;
}

// K.Value carries no type of its own, so the cast in each case has to match K.Type. The text has
// the same form that NonDefaultFile puts in Expected (a bool is "1" or "0", a byte is its number
// and not a character), which lets the two be compared as strings.
std::string ValueText(const TSettingKey &K) {
  switch (K.Type) {
  case stBool:
    return *static_cast<const bool *>(K.Value) ? "1" : "0";
  case stInt:
    return std::to_string(*static_cast<const int32_t *>(K.Value));
  case stInt64:
    return std::to_string(*static_cast<const int64_t *>(K.Value));
  case stByte:
    return std::to_string(*static_cast<const uint8_t *>(K.Value));
  case stString:
    return *static_cast<const std::string *>(K.Value);
  }
  // Reached only when no case matches. A new setting type without a case would give the same empty
  // text in every snapshot, and the round-trip tests could not notice a lost value.
  return "";
}

// Every setting and derived value, by name.
std::map<std::string, std::string> Snapshot() {
  std::map<std::string, std::string> S;
  // Table settings get names with a slash, "Section/Key". The names added below have none, so the
  // two groups can't overwrite each other.
  for (const TSettingKey &K : SettingKeys)
    S[std::string(K.Section) + "/" + K.Key] = ValueText(K);
  // From here on the globals are listed by hand. A variable that is neither here nor in
  // SettingKeys is not covered by the snapshot comparisons.
  for (int i = 0; i < ListenPortCount; i++)
    S["Ports" + std::to_string(i)] = std::to_string(Server_Ports[i]);
  S["OwnServerName"] = OwnServerName;
  S["ServerHandle"] = std::to_string(ServerHandle);
  S["Alias"] = Server_Alias;
  S["AutoRestartIntervalMs"] = std::to_string(Server_AutoRestartIntervalMs);
  S["MinShareSize"] = std::to_string(Share_MinShareSize);
  S["ConsoleUser"] =
      Console_User + "/" + std::to_string(Console_UserMode) + "/" + std::to_string(Console_Speed);
  for (int i = 0; i < BlockedClientCount; i++)
    S["Kind" + std::to_string(i)] = BlockedClients[i] ? "1" : "0";
  for (int i = 0; i < CustomClientCount; i++)
    S["Custom" + std::to_string(i)] = Blocked_CustomClient[i];
  for (int i = 0; i < SchedulerTaskCount; i++)
    S["Task" + std::to_string(i)] = SchedulerTasks[i].Command + "/" + std::to_string(SchedulerTasks[i].Hour) +
                                    "/" + std::to_string(SchedulerTasks[i].Minute);
  // These lists vary in length. A lost or extra element changes the set of names in the map, so a
  // comparison fails even if all the shared elements are equal.
  for (size_t i = 0; i < AnnouncementTexts.size(); i++)
    S["Ann" + std::to_string(i)] = AnnouncementTexts[i];
  for (size_t i = 0; i < Interface_UsersList.size(); i++)
    S["UsersList" + std::to_string(i)] = std::to_string(Interface_UsersList[i]);
  S["ExtMP3"] = Words(ExtensionsMP3);
  S["ExtCD"] = Words(ExtensionsCD);
  S["FakeExt"] = Words(FakeExtList);
  return S;
}

// A file in which every key holds a value other than its default (and valid for it).
std::string NonDefaultFile(std::map<std::string, std::string> &Expected) {
  // Collects the body of each section separately, since the table need not keep the keys of a
  // section together and further lines are appended after the loop.
  std::map<std::string, std::string> Sections;
  for (const TSettingKey &K : SettingKeys) {
    std::string Value;
    switch (K.Type) {
    case stBool:
      Value = K.NumDefault ? "0" : "1";
      break;
    case stInt:
      // An offset is sure to differ from the default, whatever that is: AutoRestartInterval
      // defaults to 24 and becomes the 1024 hours checked in the first test. The result must also
      // satisfy the minimums applied at load, or it would come back changed and not match
      // Expected.
      Value = std::to_string(K.NumDefault + 1000);
      break;
    case stInt64:
      Value = std::to_string(K.NumDefault + 12345);
      break;
    case stByte:
      // The offset of 1000 used for ints would not fit in a byte.
      Value = "1";
      break;
    case stString:
      // Lower case because the load lower-cases some strings, such as AllowedServers. Mixed case
      // would not come back as written.
      Value = "v-" + LowerCase(K.Key);
      break;
    }
    const std::string Name = std::string(K.Section) + "/" + K.Key;
    if (Name == "Server/Alias")
      continue; // below, with blanks around it
    // A report port is accepted only if the server listens on it, so both must be among the Ports
    // written below, 4000 5000 6000. Any other number would be replaced by the first port, 4000.
    // Two different ports also show up a mix-up between the two sections.
    if (Name == "Napigator/ReportPort")
      Value = "5000";
    if (Name == "Dagsta/ReportPort")
      Value = "6000";
    Sections[K.Section] += std::string(K.Key) + "=" + Value + "\r\n";
    Expected[Name] = Value;
  }
  Expected["Server/MemoryLimit"] = "0"; // never read
  Expected["Blocked/UsePing"] = "1";    // never read, always on
  Expected["Server/Alias"] = "myalias";
  Sections["Server"] +=
      "Ports=4000 5000 6000\r\nReportHost=my.host\r\nServerHandle=77\r\nAlias=  myalias  \r\n";
  Sections["Share"] += "MinShareSize=100\r\n";
  Sections["Console"] += "User=Boss\r\nUserMode=5\r\nSpeed=7\r\n";
  // Index 3 is left out on purpose. The list ends at the first gap, so the 99 at index 4 must not
  // be loaded.
  Sections["Interface"] += "UsersList0=10\r\nUsersList1=20\r\nUsersList2=30\r\nUsersList4=99\r\n";
  Sections["Tasks"] += "Task3Hour=5\r\nTask3Minute=6\r\nTask3Command=say hello\r\n";
  // Floodster is blocked by default, so 0 is its non-default value.
  Sections["Blocked"] += "CustomClient5=cc5\r\nNapster=1\r\nFloodster=0\r\n";
  std::string Text = "[Server]\r\nVersion=3.0.0\r\n" + Sections["Server"];
  // The Server section is already at the front of the text. Left in the map, it would be written a
  // second time by the loop.
  Sections.erase("Server");
  for (auto &[Name, Body] : Sections)
    Text += "\r\n[" + Name + "]\r\n" + Body;
  return Text;
}

// Checks the first load against the expected values, then that a save and a second load give the
// same snapshot, and last that a second save gives the same bytes. The final step catches a writer
// that reorders or adds something on each pass.
TEST_F(LoadConfigTest, LoadSaveLoadChangesNothing) {
  std::map<std::string, std::string> Expected;
  WriteConfig(NonDefaultFile(Expected));
  Dir.Write("announcements.tzl", "first\r\n\r\n  second  \r\nthird");
  LoadConfig();

  std::map<std::string, std::string> First = Snapshot();
  for (const auto &[Name, Value] : Expected)
    EXPECT_EQ(First[Name], Value) << Name;
  EXPECT_EQ(First["Ports0"] + " " + First["Ports1"] + " " + First["Ports2"] + " " + First["Ports3"],
            "4000 5000 6000 0");
  EXPECT_EQ(OwnServerName, "my.host");
  EXPECT_EQ(ServerHandle, 77);
  EXPECT_EQ(Server_AutoRestartIntervalMs, int64_t{1024} * 3600000); // 1024 h overflows 32 bits
  EXPECT_EQ(Share_MinShareSize, int64_t{100} * 1048576);
  EXPECT_EQ(First["ConsoleUser"], "Boss/5/7");
  EXPECT_TRUE(BlockedClients[0]);
  EXPECT_FALSE(BlockedClients[21]);
  EXPECT_EQ(Blocked_CustomClient[5], "cc5");
  EXPECT_EQ(First["Task3"], "say hello/5/6");
  // A task that isn't configured has an empty command and hour 24, which no clock reaches.
  EXPECT_EQ(First["Task4"], "/24/0");
  EXPECT_EQ(Interface_UsersList, (std::vector<int32_t>{10, 20, 30}));
  EXPECT_EQ(AnnouncementTexts, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(First["ExtMP3"], "v-mp3 extensions");

  ASSERT_TRUE(Saveconfig());
  const std::string Saved = Dir.Read("config.tzl");
  // Without this reset the second snapshot could match just because the globals still held the
  // values of the first load.
  ResetSettings();
  LoadConfig();
  EXPECT_EQ(Snapshot(), First);
  ASSERT_TRUE(Saveconfig());
  EXPECT_EQ(Dir.Read("config.tzl"), Saved);
  EXPECT_EQ(Dir.Read("announcements.tzl"), "first\r\nsecond\r\nthird\r\n");
}

TEST_F(LoadConfigTest, DefaultsSurviveLoadSaveLoad) {
  LoadConfig();        // no file at all: the cancelled wizard leaves one with the version
  ServerHandle = 1234; // the only value the load chooses by chance
  std::map<std::string, std::string> First = Snapshot();
  // The handle was changed in memory after the load. It has to reach the file before
  // ResetSettings, or the next load would choose another one and the snapshots would differ.
  ASSERT_TRUE(SaveServerSettings());
  ASSERT_TRUE(Saveconfig());
  ResetSettings();
  LoadConfig();
  EXPECT_EQ(Snapshot(), First);
  // Spot checks against the table of defaults.
  EXPECT_EQ(First["Server/CPUUsage5"], "15000");
  EXPECT_EQ(First["Ports0"] + " " + First["Ports1"], "3456 8888");
  EXPECT_EQ(First["Share/MaxSizeMP3"], "10737418240");
  // Kinds 21 and 22 are blocked by default, 23 and 40 are not.
  EXPECT_EQ(First["Kind21"] + First["Kind22"] + First["Kind23"] + First["Kind40"], "1100");
  EXPECT_EQ(First["Levels/Elite"], "Elite");
  EXPECT_EQ(First["ExtCD"], "iso bin cif nrg ccd cue img sub cdi cda rip udf dmg");
  EXPECT_EQ(First["FakeExt"], ".avi.exe .mp3.exe");
  // With no ReportPort configured, the first listening port is taken.
  EXPECT_EQ(Napigator_ReportPort, 3456);
  EXPECT_EQ(Server_Alias, "localhost");
  EXPECT_FALSE(ConfigFile().ValueExists("Server", "Alias"));
  // The fallback "?" tells a written 0 apart from a missing key.
  EXPECT_EQ(ConfigFile().ReadString("Channels", "Timestamp", "?"), "0");
}

TEST_F(LoadConfigTest, OlderVersions) {
  // One row per version line, all loaded with the same two keys. Conversion turns
  // TimeoutRemoteSearch from 30000 into 90000 and derives CPUUsage5 from CPUUsage4, 1200 becoming
  // 12000. Unconverted rows keep 30000 and the default of 15000.
  struct Case {
    const char *VersionLine;
    int Wizards;
    int32_t TimeoutRemoteSearch;
    int32_t CPUUsage5;
  } Cases[] = {
      {"", 0, 30000, 15000},                  // absent: taken as current
      {"Version=3.0.0\r\n", 0, 30000, 15000}, // current: unchanged
      {"Version=2.5.1\r\n", 0, 90000, 12000}, // converted
      {"Version=1.9.9\r\n", 0, 90000, 12000}, // not below 1.9.9
      {"Version=1.2\r\n", 1, 30000, 15000},   // too old: the wizard, no conversion
      {"Version=\r\n", 1, 30000, 15000},      // present and empty
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.VersionLine);
    // Keeps a case from passing on values left over by the one before.
    ResetSettings();
    WriteConfig(std::string("[Server]\r\n") + C.VersionLine +
                "TimeoutRemoteSearch=30000\r\nCPUUsage4=1200\r\n");
    int Wizards = 0;
    // Only counts the calls and writes nothing, so the load goes on with the file as it is. The
    // lambda refers to this iteration's counter, so it must be set anew each time round.
    ShowSetupWizardHook = [&] { Wizards++; };
    LoadConfig();
    EXPECT_EQ(Wizards, C.Wizards);
    EXPECT_EQ(Server_TimeoutRemoteSearch, C.TimeoutRemoteSearch);
    EXPECT_EQ(Server_CPUUsage5, C.CPUUsage5);
    // The converted value has to be in the file as well as in memory.
    EXPECT_EQ(ConfigFile().ReadInteger("Server", "TimeoutRemoteSearch", 0), C.TimeoutRemoteSearch);
  }
}

// An explicit CPUUsage5=500 wins over the 12000 that CPUUsage4=1200 would otherwise give.
TEST_F(LoadConfigTest, ConversionKeepsAConfiguredThrottle) {
  WriteConfig("[Server]\r\nVersion=2.5.1\r\nCPUUsage4=1200\r\nCPUUsage5=500\r\n");
  LoadConfig();
  EXPECT_EQ(Server_CPUUsage5, 500);
  // Ten times 2500 would be 25000, more than the default of 15000. The default stays in force and
  // no key is written for it.
  WriteConfig("[Server]\r\nVersion=2.5.1\r\nCPUUsage4=2500\r\n");
  LoadConfig();
  EXPECT_EQ(Server_CPUUsage5, 15000);
  EXPECT_FALSE(ConfigFile().ValueExists("Server", "CPUUsage5"));
}

// No hook is set, which counts as a cancelled wizard. The version is still raised to 3.0.0, so the
// next load no longer takes the file for one that is too old. The other key in the section
// survives and the default ports are filled in.
TEST_F(LoadConfigTest, ACancelledWizardWritesTheVersion) {
  WriteConfig("[Server]\r\nVersion=1.2\r\nOther=kept\r\n");
  LoadConfig();
  TIniFile Ini = ConfigFile();
  EXPECT_EQ(Ini.ReadString("Server", "Version", ""), "3.0.0");
  EXPECT_EQ(Ini.ReadString("Server", "Other", ""), "kept");
  EXPECT_EQ(Ini.ReadString("Server", "Ports", ""), "3456 8888");
}

TEST_F(LoadConfigTest, WhatTheWizardWritesIsLoadedAndKept) {
  // No "config.tzl" and no "config": the file is looked up again after the wizard.
  ShowSetupWizardHook = [] {
    UpdateConfigFile([](TIniFile &Ini) {
      Ini.WriteString("Server", "Version", "3.0.0");
      Ini.WriteString("Server", "Ports", "4000");
      Ini.WriteString("Server", "ReportHost", "wizard.host");
      Ini.WriteString("Console", "User", "Wizard");
    });
  };
  LoadConfig();
  EXPECT_EQ(Server_Ports[0], 4000);
  // A single configured port replaces the whole default list of 3456 and 8888, so the second slot
  // is empty and does not fall back to 8888.
  EXPECT_EQ(Server_Ports[1], 0);
  EXPECT_EQ(OwnServerName, "wizard.host");
  EXPECT_EQ(Console_User, "Wizard");
  // The load writes to the file after the wizard has done so. These checks make sure it doesn't
  // put defaults over the wizard's answers.
  TIniFile Ini = ConfigFile();
  EXPECT_EQ(Ini.ReadString("Server", "Ports", ""), "4000");
  EXPECT_EQ(Ini.ReadString("Server", "ReportHost", ""), "wizard.host");
  EXPECT_EQ(Ini.ReadString("Console", "User", ""), "Wizard");
}

// The settings are read from "config", but ConfigFile looks at "config.tzl", so the last check
// shows that the load carried them over to the name with the extension. The missing version counts
// as current, hence no wizard.
TEST_F(LoadConfigTest, AFileWithoutExtensionIsRead) {
  Dir.Write("config", "[Server]\r\nReportHost=bare.host\r\n");
  int Wizards = 0;
  ShowSetupWizardHook = [&] { Wizards++; };
  LoadConfig();
  EXPECT_EQ(Wizards, 0);
  EXPECT_EQ(OwnServerName, "bare.host");
  EXPECT_EQ(ConfigFile().ReadString("Server", "ReportHost", ""), "bare.host");
}

// Numbers below a minimum are raised to that minimum, not replaced by the default. Values just
// under the limit, 99 for 100 and 59999 for 60000, pin down where it lies, and -5 shows that
// negative numbers are raised too.
TEST_F(LoadConfigTest, Minimums) {
  WriteConfig(
      "[Server]\r\nMaxSearchesPM=1\r\nMaxbrowsesP3M=0\r\nDefSearchResults=10\r\nMaxSearchResults=99\r\n"
      "MaxRemoteSearchResults=-5\r\n[Napigator]\r\nDelay=1000\r\n[Dagsta]\r\nDelay=59999\r\n"
      "[Announcements]\r\nTimer=60\r\n");
  LoadConfig();
  EXPECT_EQ(Server_MaxSearchesPM, 5);
  EXPECT_EQ(Server_MaxbrowsesP3M, 2);
  EXPECT_EQ(Server_DefSearchResults, 50);
  EXPECT_EQ(Server_MaxSearchResults, 100);
  EXPECT_EQ(Server_MaxRemoteSearchResults, 50);
  EXPECT_EQ(Napigator_Delay, 60000);
  EXPECT_EQ(Dagsta_Delay, 60000);
  EXPECT_EQ(Announcements_Timer, 3600);
}

// Only those minimums apply at load: a number below the range its server variable takes, or above it, is
// loaded as the file has it.
TEST_F(LoadConfigTest, OtherNumbersOutsideTheirRangesLoadAsWritten) {
  WriteConfig("[Server]\r\nStats=5000\r\nTimeoutLogin=1000\r\nMaxConnections=100000\r\nCPUUsage5=10\r\n"
              "[Blocked]\r\nMXBanTime=60\r\n[Share]\r\nMinShareDelay=7200000\r\n");
  LoadConfig();
  EXPECT_EQ(Server_Stats, 5000);
  EXPECT_EQ(Server_TimeoutLogin, 1000);
  EXPECT_EQ(Server_MaxConnections, 100000);
  EXPECT_EQ(Server_CPUUsage5, 10);
  EXPECT_EQ(Blocked_MXBanTime, 60);
  EXPECT_EQ(Share_MinShareDelay, 7200000);
}

// Keys left out or blank take their value from another key: the alias from ReportHost, SyncBans
// from NetworkHub. A key that is present wins, so SyncBlockList=0 stays off although NetworkHub is
// on.
TEST_F(LoadConfigTest, DefaultsTakenFromOtherKeys) {
  WriteConfig("[Server]\r\nReportHost=main.host\r\nAlias=   \r\nNetworkHub=1\r\nSyncBlockList=0\r\n"
              "AllowedServers=A.Example B.example\r\nRestrictedList=C.EXAMPLE\r\nPorts=7000 x 7001\r\n");
  LoadConfig();
  EXPECT_EQ(Server_Alias, "main.host");
  EXPECT_FALSE(ConfigFile().ValueExists("Server", "Alias")); // deleted when it equals the host
  EXPECT_TRUE(Server_SyncBans);
  EXPECT_FALSE(Server_SyncBlockList);
  EXPECT_EQ(Server_AllowedServers, "a.example b.example");
  EXPECT_EQ(Server_RestrictedList, "c.example");
  EXPECT_EQ(Server_Ports[0], 7000);
  EXPECT_EQ(Server_Ports[1], 0); // not a number
  EXPECT_EQ(Server_Ports[2], 7001);
  EXPECT_EQ(Napigator_ReportPort, 7000);
  // While loading, the word that isn't a number keeps its slot as 0, but empty slots are left out
  // on writing. On the next load 7001 would therefore be in slot 1 instead of slot 2.
  EXPECT_EQ(ConfigFile().ReadString("Server", "Ports", ""), "7000 7001");
}

TEST_F(LoadConfigTest, ReportPorts) {
  // A configured port is kept if the server listens on it, or if it is the redirector's port and
  // MetaServer is on. Otherwise the first listening port takes its place: 9999 is not among 3456
  // and 8888 and becomes 3456.
  struct Case {
    const char *Config;
    int32_t Expected;
  } Cases[] = {
      {"[Napigator]\r\nReportPort=8888\r\n", 8888},                             // a listening port
      {"[Napigator]\r\nReportPort=9999\r\n", 3456},                             // not listened on
      {"[Napigator]\r\nReportPort=0\r\n[Server]\r\nPorts=0 3456\r\n", 0},       // 0 counts only as "none"
      {"[Napigator]\r\nReportPort=8875\r\n[Server]\r\nMetaServer=1\r\n", 8875}, // the redirector
      {"[Napigator]\r\nReportPort=8875\r\n[Server]\r\nMetaServer=0\r\n", 3456}, // redirector off
      {"[Napigator]\r\nReportPort=9000\r\n[Server]\r\nMetaServer=1\r\nMetaPort=9000\r\n", 9000},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Config);
    ResetSettings();
    WriteConfig(C.Config);
    LoadConfig();
    EXPECT_EQ(Napigator_ReportPort, C.Expected);
    // No case configures a Dagsta port, so it follows the first listening port in each of them.
    EXPECT_EQ(Dagsta_ReportPort, Server_Ports[0]);
  }
}

// A handle of 0 means that none has been chosen yet. The load picks one from 1 to 16382 and writes
// it at once, so the second load finds it in the file and the server keeps its handle across
// restarts.
TEST_F(LoadConfigTest, AServerHandleIsChosenAndWritten) {
  WriteConfig("[Server]\r\nServerHandle=0\r\n");
  LoadConfig();
  EXPECT_GE(ServerHandle, 1);
  EXPECT_LE(ServerHandle, 16382);
  EXPECT_EQ(ConfigFile().ReadInteger("Server", "ServerHandle", 0), ServerHandle);
  const int32_t Chosen = ServerHandle;
  LoadConfig();
  EXPECT_EQ(ServerHandle, Chosen);
}

// The rule works one way. WinMX=1 blocks kinds 28 and 38 even though their own keys say 0, while
// kind 40 is untouched.
TEST_F(LoadConfigTest, WinMXBlocksItsRelatives) {
  WriteConfig("[Blocked]\r\nWinMX=1\r\nWinMXJap=0\r\nWinMXVerthree=0\r\nFloodster=0\r\n");
  LoadConfig();
  EXPECT_TRUE(BlockedClients[2]);
  EXPECT_TRUE(BlockedClients[28]);
  EXPECT_TRUE(BlockedClients[38]);
  EXPECT_FALSE(BlockedClients[21]);
  EXPECT_TRUE(BlockedClients[22]); // default
  EXPECT_FALSE(BlockedClients[40]);

  // Blocking a relative alone does not block WinMX itself or the other relative.
  WriteConfig("[Blocked]\r\nWinMX=0\r\nWinMXJap=1\r\n");
  LoadConfig();
  EXPECT_FALSE(BlockedClients[2]);
  EXPECT_TRUE(BlockedClients[28]);
  EXPECT_FALSE(BlockedClients[38]);
}

// A save must change only the keys it knows and leave the rest of the file alone. The file also
// names the Server section twice, in different case, and a key from the second one must be found
// by both the load and the later read.
TEST_F(LoadConfigTest, UnknownKeysAndSectionsAreKept) {
  WriteConfig("[Server]\r\nFutureKey=42\r\nreporthost=kept.case\r\n\r\n[Dyndns]\r\nLastIP=1.2.3.4\r\n"
              "LastUpdate=99\r\n\r\n[MyPlugin]\r\nA=b\r\n[server]\r\nMaxClones=3\r\n");
  LoadConfig();
  EXPECT_EQ(Server_MaxClones, 3); // the section named twice
  ASSERT_TRUE(Saveconfig());
  TIniFile Ini = ConfigFile();
  EXPECT_EQ(Ini.ReadString("Server", "FutureKey", ""), "42");
  EXPECT_EQ(Ini.ReadString("Dyndns", "LastIP", ""), "1.2.3.4");
  EXPECT_EQ(Ini.ReadString("Dyndns", "LastUpdate", ""), "99");
  EXPECT_EQ(Ini.ReadString("MyPlugin", "A", ""), "b");
  EXPECT_EQ(Ini.ReadInteger("Server", "MaxClones", 0), 3);
  EXPECT_EQ(Ini.ReadString("Server", "Version", ""), "3.0.0");
  EXPECT_FALSE(Ini.SectionExists("Report0"));
}

// The file holds hours and mebibytes, memory holds milliseconds and bytes. 1440 hours are
// 5184000000 ms, which needs 64 bits. The save has to divide again: if the number in memory were
// written as it is, the next load would multiply it once more.
TEST_F(LoadConfigTest, UnitsRoundTrip) {
  WriteConfig("[Server]\r\nAutoRestartInterval=1440\r\n[Share]\r\nMinShareSize=15360\r\n");
  LoadConfig();
  EXPECT_EQ(Server_AutoRestartIntervalMs, int64_t{1440} * 3600000);
  EXPECT_EQ(Share_MinShareSize, int64_t{15360} * 1048576);
  ASSERT_TRUE(Saveconfig());
  EXPECT_EQ(ConfigFile().ReadString("Server", "AutoRestartInterval", ""), "1440");
  EXPECT_EQ(ConfigFile().ReadString("Share", "MinShareSize", ""), "15360");
  SetAutoRestartInterval(2);
  EXPECT_EQ(Server_AutoRestartIntervalMs, 7200000);
}

TEST_F(LoadConfigTest, SeventyAnnouncementsSurviveASave) {
  std::string File;
  // Line ends are mixed, and every tenth line is followed by one holding only blanks. That makes
  // seven blank lines, none of which may count towards the 70.
  for (int i = 0; i < 70; i++)
    File += "line " + std::to_string(i) + (i % 10 == 0 ? "\r\n  \r\n" : "\n");
  Dir.Write("announcements.tzl", File);
  LoadConfig();
  ASSERT_EQ(AnnouncementTexts.size(), 70u);
  EXPECT_EQ(AnnouncementTexts[1], "line 1"); // blank lines leave no gaps
  EXPECT_EQ(AnnouncementTexts[69], "line 69");
  ASSERT_TRUE(Saveconfig());
  // Empties the list so that the second load has to fill it from the saved file.
  AnnouncementTexts.clear();
  LoadConfig();
  ASSERT_EQ(AnnouncementTexts.size(), 70u);
  EXPECT_EQ(AnnouncementTexts[69], "line 69");
}

TEST_F(LoadConfigTest, AnnouncementsFileWithoutExtension) {
  Dir.Write("announcements", "only\r\n");
  LoadConfig();
  EXPECT_EQ(AnnouncementTexts, std::vector<std::string>{"only"});
}

// The keys of the old section move to Napigator. What it lacks is filled in: Port becomes 8890 and
// Enabled becomes 0. The report port survives because 8888 is one of the default listening ports.
// The old section must be gone afterwards, or it would be there to convert again on the next load.
TEST_F(LoadConfigTest, OldReportSectionIsConverted) {
  WriteConfig("[Report0]\r\nHost=dir.example\r\nUser=me\r\nPassword=pw\r\nReportPort=8888\r\n"
              "[Share]\r\nInform=1\r\n");
  LoadConfig();
  EXPECT_EQ(Napigator_Host, "dir.example");
  EXPECT_EQ(Napigator_Port, "8890");
  EXPECT_EQ(Napigator_User, "me");
  EXPECT_EQ(Napigator_Password, "pw");
  EXPECT_FALSE(Napigator_Enabled);
  EXPECT_EQ(Napigator_ReportPort, 8888);
  EXPECT_FALSE(Share_Inform);
  TIniFile Ini = ConfigFile();
  EXPECT_FALSE(Ini.SectionExists("Report0"));
  EXPECT_EQ(Ini.ReadString("Napigator", "Enabled", ""), "0");
}

// Compares the whole log, so both the texts and the order of the load steps are fixed here; moving
// a step means changing this list. The chooser hook picks nothing, which is why the custom
// language line ends with an empty name.
TEST_F(LoadConfigTest, StartupLogLines) {
  InitStartupLog();
  WriteConfig("[Server]\r\nLanguage=\r\n");
  int Choosers = 0;
  ShowLanguageChooserHook = [&] { Choosers++; };
  LoadConfig();
  EXPECT_EQ(Choosers, 1);
  // The test directory has no language files: the loader names the ones beside the program.
  const std::string Languages = "LoadLanguage: reading \"" + ProgramDir() + "english.lng\"\r\n" +
                                "LoadLanguage: reading \"" + ProgramDir() + "brenvolt.msg\"\r\n";
  EXPECT_EQ(Dir.Read("startup.log"), "MainInit:loadconfig: loading config\r\n"
                                     "MainInit:loadconfig: checking config version\r\n"
                                     "MainInit:loadconfig: converting config if it is in old format\r\n"
                                     "mainform::loadconfig: loading interface configuration\r\n"
                                     "mainform::loadconfig: loading colors\r\n"
                                     "MainInit:loadconfig: loading server data\r\n"
                                     "maininit::loadconfig: selecting language for the first time\r\n"
                                     "MainInit:loadconfig: checking extensions\r\n"
                                     "MainInit:loadconfig: loading custom language - \r\n" +
                                         Languages +
                                         "MainInit:loadconfig: loading blocked clients\r\n"
                                         "MainInit:loadconfig: loading announcements\r\n"
                                         "MainInit:loadconfig: setting up console user\r\n"
                                         "MainInit:loadconfig: end;\r\n");

  // Has to start an empty log, since the lines of the first load contain the word searched for
  // below. The search is case-sensitive, so it would not find a "LoadLanguage" line.
  InitStartupLog();
  WriteConfig("[Server]\r\nLanguage=english\r\n");
  LoadConfig();
  EXPECT_EQ(Dir.Read("startup.log").find("language"), std::string::npos);
  InitStartupLog();
  WriteConfig("[Server]\r\nLanguage=german\r\n");
  LoadConfig();
  EXPECT_NE(Dir.Read("startup.log").find("\r\nMainInit:loadconfig: loading custom language - german\r\n"),
            std::string::npos);
  // Still 1 after three loads: the chooser appears only for the empty language.
  EXPECT_EQ(Choosers, 1);
}

TEST_F(LoadConfigTest, ConsoleUserHooks) {
  WriteConfig("[Console]\r\nUser=Chief\r\nUserMode=9\r\nSpeed=3\r\n");
  std::string SeenUser;
  // Copies the values at the moment of the call, which shows that the console user is read from
  // the file before the hook runs.
  SetupConsoleUserHook = [&] { SeenUser = Console_User + "/" + std::to_string(Console_UserMode); };
  LoadConfig();
  EXPECT_EQ(SeenUser, "Chief/9");
  EXPECT_EQ(Console_Speed, 3);

  // On saving, the values from this hook take precedence over those loaded. SaveServerSettings
  // runs second, and the file must still hold the hook's values after it.
  ConsoleUserSettingsHook = [] { return TConsoleUserSettings{"Renamed", 12, 8}; };
  ASSERT_TRUE(Saveconfig());
  ASSERT_TRUE(SaveServerSettings());
  TIniFile Ini = ConfigFile();
  EXPECT_EQ(Ini.ReadString("Console", "User", ""), "Renamed");
  EXPECT_EQ(Ini.ReadInteger("Console", "UserMode", 0), 12);
  EXPECT_EQ(Ini.ReadInteger("Console", "Speed", 0), 8);
}

TEST_F(LoadConfigTest, WindowHooks) {
  WriteConfig("[Interface]\r\nIsAway=1\r\nState=2\r\nLeft=7\r\n");
  bool Applied = false;
  // Becomes true only if the load has already read IsAway by the time it calls the hook.
  ApplyWindowSettingsHook = [&] { Applied = Interface_IsAway; };
  LoadConfig();
  EXPECT_TRUE(Applied);
  // Changes a setting during the save, so the new text reaches the file only if the hook runs
  // before the settings are written.
  StoreWindowSettingsHook = [] { Interface_AwayMessage = "back soon"; };
  Interface_Left = 500;
  ASSERT_TRUE(Saveconfig());
  TIniFile Ini = ConfigFile();
  EXPECT_EQ(Ini.ReadString("Interface", "AwayMessage", ""), "back soon");
  EXPECT_EQ(Ini.ReadInteger("Interface", "Left", 0), 7); // not written while maximised
  Interface_State = 0;
  ASSERT_TRUE(Saveconfig());
  EXPECT_EQ(ConfigFile().ReadInteger("Interface", "Left", 0), 500);
}

// Double blanks make no empty word, and a key that is present but empty gives an empty list
// instead of the default extensions.
TEST_F(LoadConfigTest, ExtensionListsAreLowerCasedWords) {
  WriteConfig("[Share]\r\nMP3 Extensions=MP3  Ogg\r\nCD Extensions=\r\n[BlockList]\r\nFakeExt=.AVI.EXE\r\n");
  LoadConfig();
  EXPECT_EQ(Words(ExtensionsMP3), "mp3 ogg");
  EXPECT_EQ(Words(ExtensionsCD), "");
  EXPECT_EQ(Words(FakeExtList), ".avi.exe");
  EXPECT_EQ(Share_MP3Extensions, "MP3  Ogg"); // the setting keeps what was written
}

TEST_F(LoadConfigTest, ClearClientStats) {
  TNapCmd2List Stats;
  Stats.AddCmd(3, 0, "client");
  // The global now points to a local object, so it must be reset before this function ends. The
  // checks are EXPECT and not ASSERT, so a failure can't leave early and skip that line.
  db_software = &Stats;
  WriteConfig("[Log]\r\nClearClientStats=0\r\n");
  LoadConfig();
  EXPECT_EQ(Stats.Count, 1);
  WriteConfig("[Log]\r\nClearClientStats=1\r\n");
  LoadConfig();
  EXPECT_EQ(Stats.Count, 0);
  db_software = nullptr;
}

TEST_F(LoadConfigTest, LoadClearsRunTimeState) {
  WriteConfig("[Server]\r\nAlarmInterval=15\r\n");
  // Each variable first gets a value other than the one a load must leave, so that a load which
  // skipped it would be noticed. For the sockets, -1 stands for none.
  BandwidthOverload = true;
  MXUsers = 12;
  OldReportSocket = NewReportSocket = 5;
  BlockLineNeedsMime = false;
  LoadConfig();
  EXPECT_EQ(LinkAlarmCountdown, 15);
  EXPECT_FALSE(BandwidthOverload);
  EXPECT_EQ(MXUsers, 0);
  EXPECT_EQ(OldReportSocket, -1);
  EXPECT_EQ(NewReportSocket, -1);
  EXPECT_TRUE(BlockLineNeedsMime);
  EXPECT_TRUE(Blocked_UsePing);
  EXPECT_EQ(Server_MemoryLimit, 0);
}

TEST_F(LoadConfigTest, SaveFailureIsReported) {
  // The directory doesn't exist, so the file can't be created there. Both writers have to return
  // false and not report success.
  AppDir = Dir.Path() + "missing/";
  EXPECT_FALSE(Saveconfig());
  EXPECT_FALSE(SaveServerSettings());
}

// Both writers update the same file. If each changed its own copy without regard to the other, the
// one that finished last would wipe out the other's keys. The outcome depends on timing, so the
// race is repeated 20 times, each from an empty file.
TEST_F(LoadConfigTest, WritersDoNotLoseEachOthersKeys) {
  for (int Round = 0; Round < 20; Round++) {
    Dir.Write("config.tzl", "");
    std::thread A([] { Saveconfig(); });
    std::thread B([] { SaveServerSettings(); });
    A.join();
    B.join();
    // Read only after both threads have been joined, so the file is complete and the ASSERTs run
    // on the test's own thread.
    TIniFile Ini = ConfigFile();
    ASSERT_TRUE(Ini.ValueExists("Server", "Version")) << Round;
    ASSERT_TRUE(Ini.ValueExists("Server", "Ports")) << Round;
  }
}

} // namespace
