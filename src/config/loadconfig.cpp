/*
 * Moves the server's settings between "config.tzl" and the global variables, mostly by walking the
 * rows of SettingKeys, which tie a variable to its section and key. LoadConfig opens the file,
 * converts old contents and then fills the globals section by section; the order counts, because
 * later steps use globals that earlier ones set. Both saves, the short SaveServerSettings and the
 * full Saveconfig, hand a callback to UpdateConfigFile, which rereads the file, lets the callback
 * change keys and writes it back. Hooks let a window supply or receive values along the way.
 */
#include "config/loadconfig.h"

#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <type_traits>

#include "base/class_cmd2list.h"
#include "base/classes2.h"
#include "base/logging.h"
#include "base/quendstrings.h"
#include "base/slist.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/inifile.h"
#include "config/lang.h"
#include "config/listfiles.h"
#include "config/settings.h"

// OpenConfig compares the file's Version with this text, and a file without the key counts as
// current. The full save and the hookless setup write it; SaveServerSettings does not, so an older
// file keeps its old Version until one of those runs.
const char *const ConfigVersion = "3.0.0";

// Recursive because LoadConfig holds it for the whole load and, on the same thread, reaches
// UpdateConfigFile through ShowSetupWizard and SaveServerSettings, which locks it again. A plain
// mutex would not survive that second lock.
std::recursive_mutex ConfigFileLock;

// Any of these hooks may stay empty: each call tests its hook first. Without a wizard hook a
// minimal file is written, and without ConsoleUserSettingsHook the Console_ globals are used.
std::function<void()> ShowSetupWizardHook;
std::function<void()> ShowLanguageChooserHook;
std::function<void()> SetupConsoleUserHook;
std::function<TConsoleUserSettings()> ConsoleUserSettingsHook;
std::function<void()> StoreWindowSettingsHook;
std::function<void()> ApplyWindowSettingsHook;

namespace {

// The [Blocked] key of each client kind, in the order read. Kind 40 has no key.
struct TBlockedKey {
  const char *Key;
  // Index into BlockedClients and DefaultBlockedClients, so it must stay within both arrays.
  int Kind;
};
// The order matters in one place: "WinMX" must stand before "WinMXJap" and "WinMXVerthree", since
// LoadBlockedClients decides those two by the result of the WinMX row.
constexpr TBlockedKey BlockedKeys[] = {
    {"Napster", 0},    {"AudioGnome", 1}, {"WinMX", 2},      {"WinMXJap", 28},  {"WinMXVerthree", 38},
    {"WinMXFake", 23}, {"Floodster", 21}, {"GnomePlus+", 3}, {"Amster", 4},     {"FileNavigator", 5},
    {"CQ_EX", 6},      {"SunshineUN", 7}, {"TekNap", 8},     {"Nap", 9},        {"MacNap", 10},
    {"MP3Rage", 11},   {"XNap", 12},      {"XnapJap", 37},   {"Spotlight", 13}, {"NFS", 14},
    {"DMNapster", 15}, {"KNapster", 16},  {"Lopster", 17},   {"Rapigator", 18}, {"Swaptor", 19},
    {"Dagsta", 20},    {"Drumbeat", 22},  {"MLDonkey", 24},  {"Opennap", 26},   {"Napigator", 25},
    {"Nap08", 27},     {"Kazaam", 29},    {"Osprey", 30},    {"Catnap", 31},    {"Autonap", 33},
    {"Utatane", 32},   {"PhAster", 34},   {"INapster", 35},  {"TkNapster", 36}, {"2Get", 39},
    {"GNapster", 41},  {"SwapGate", 42},  {"Other", 43}};
constexpr int KindWinMX = 2, KindWinMXJap = 28, KindWinMXVerthree = 38;

// The <List>List<N> column widths of the seven list views.
struct TWidthKeys {
  const char *Prefix;
  std::vector<int32_t> *Widths;
};
const TWidthKeys ColumnWidthKeys[] = {{"BansList", &Interface_BansList},
                                      {"ChannelsList", &Interface_ChannelsList},
                                      {"HotListList", &Interface_HotListList},
                                      {"ListsList", &Interface_ListsList},
                                      {"RegisteredList", &Interface_RegisteredList},
                                      {"ServersList", &Interface_ServersList},
                                      {"UsersList", &Interface_UsersList}};

// The file holds MinShareSize in megabytes and Share_MinShareSize holds bytes; this factor
// converts in both directions.
constexpr int64_t BytesPerMB = 1048576;

// Anything of that name, even what cannot be read.
bool FileExists(const std::string &Name) {
  // lstat looks at the name itself and does not follow a link, so a link to a missing target
  // counts as existing and OpenConfig does not start the wizard for it.
  struct stat St;
  return lstat(Name.c_str(), &St) == 0;
}

std::string ConfigPath() { return AppDir + "config.tzl"; }

// FileName as an INI file; empty when it is missing. False when it exists but could not be read: that
// is logged, the file is never written during this run, and Ini stays empty.
bool ReadConfigFile(const std::string &FileName, TIniFile &Ini) {
  TListReader Reader(FileName);
  std::string Text;
  // No line is counted as taken or skipped here, so Finish cannot reject the text. Its use is to
  // remove an earlier unreadable mark from this name.
  if (Reader.ReadText(Text))
    Reader.Finish();
  // Replaced whatever the outcome, so nothing of a previous reading stays in Ini when OpenConfig
  // reads a second time.
  Ini = TIniFile(FileName, Text);
  return !Reader.Unreadable();
}

// Row K's key in Ini as T, Default when it is absent or not a number; a number of a skAtLeastMin row is
// raised to the row's lower bound.
template <typename T> T ReadValue(const TIniFile &Ini, const TSettingKey &K, const T &Default) {
  T Value;
  if constexpr (std::is_same_v<T, bool>)
    Value = Ini.ReadBool(K.Section, K.Key, Default);
  else if constexpr (std::is_same_v<T, int64_t>)
    Value = IniReadInt64(Ini, K.Section, K.Key, Default);
  else if constexpr (std::is_same_v<T, std::string>)
    Value = Ini.ReadString(K.Section, K.Key, Default);
  else // 32-bit and byte keys
    Value = T(Ini.ReadInteger(K.Section, K.Key, Default));
  // bool is an integral type too and has to be excluded by name. With Min 5, a stored 3 becomes 5,
  // and so does a default of 3; no upper bound is applied here.
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>)
    if ((K.Flags & skAtLeastMin) && Value < K.Min)
      Value = T(K.Min);
  return Value;
}

// Writes under SaveKey, while ReadValue reads under Key: a row whose two names differ is read from
// one key and saved to the other.
template <typename T> void WriteValue(TIniFile &Ini, const TSettingKey &K, const T &Value) {
  if constexpr (std::is_same_v<T, bool>)
    Ini.WriteBool(K.Section, K.SaveKey, Value);
  else if constexpr (std::is_same_v<T, int64_t>)
    IniWriteInt64(Ini, K.Section, K.SaveKey, Value);
  else if constexpr (std::is_same_v<T, std::string>)
    Ini.WriteString(K.Section, K.SaveKey, Value);
  else
    Ini.WriteInteger(K.Section, K.SaveKey, Value);
}

// VisitSettingKey hands the variable over in its own type, so the generic lambda picks the
// matching ReadValue and no switch over types is needed here.
void ReadKey(const TIniFile &Ini, const TSettingKey &K) {
  VisitSettingKey(K, [&](auto &Value, const auto &Default) { Value = ReadValue(Ini, K, Default); });
}

void WriteKey(TIniFile &Ini, const TSettingKey &K) {
  VisitSettingKey(K, [&](const auto &Value, const auto &) { WriteValue(Ini, K, Value); });
}

// A row is found by the address of its variable, not by its value. Callers must pass the global
// itself or a reference to it; a local copy has no row and ends in the exception.
const TSettingKey &RowOf(const void *Setting) {
  const TSettingKey *K = FindSettingRow(Setting);
  if (!K)
    throw std::logic_error("a setting without a row");
  return *K;
}

void ReadSection(const TIniFile &Ini, std::string_view Section) {
  for (const TSettingKey &K : SettingKeys)
    if (K.Section == Section && !(K.Flags & skNoLoad))
      ReadKey(Ini, K);
}

// Ini already holds the file's present contents when a save gets here, so a skNoSave row keeps its
// stored value unless another step writes that key.
void WriteSection(TIniFile &Ini, std::string_view Section) {
  for (const TSettingKey &K : SettingKeys)
    if (K.Section == Section && !(K.Flags & skNoSave))
      WriteKey(Ini, K);
}

void FillWordList(TSList &List, const std::string &Words) { SplitParamsToSList(LowerCase(Words), List); }

// Holds the configured port only after ReadPorts has run.
int32_t FirstListenPort() { return Server_Ports[0]; }

// A report port must be one of the listening ports or, while the redirector runs, the redirector port.
void CheckReportPort(const TIniFile &Ini, int32_t &ReportPort) {
  // ReportPort is a reference to the global, which lets RowOf find the right row for either
  // caller. With listening ports 8888 and 7777 and no redirector, a stored 7777 stays, while 9999
  // or an absent key gives 8888.
  ReportPort = ReadFileSetting(Ini, ReportPort, FirstListenPort());
  for (int32_t Port : Server_Ports)
    if (Port > 0 && Port == ReportPort)
      return;
  if (Server_MetaServer && ReportPort == Server_MetaPort)
    return;
  ReportPort = FirstListenPort();
}

void ReadPorts(const TIniFile &Ini) {
  Server_PortsText = ReadFileSetting(Ini, Server_PortsText);
  SetListenPorts(Server_PortsText);
}

void ReadColumnWidths(const TIniFile &Ini) {
  for (const TWidthKeys &W : ColumnWidthKeys) {
    W.Widths->clear();
    // The numbering must have no gap: with BansList0, BansList1 and BansList3 in the file, two
    // widths are read. The 40 applies to a key that exists but holds no number.
    for (int N = 0;; N++) {
      std::string Key = W.Prefix + std::to_string(N);
      if (!Ini.ValueExists("Interface", Key))
        break;
      W.Widths->push_back(Ini.ReadInteger("Interface", Key, 40));
    }
  }
}

void LoadAnnouncements() {
  AnnouncementTexts.clear();
  TMyStringList Lines;
  TListReader Reader(DataFileToLoad("announcements"));
  if (!Reader.Read(Lines))
    return;
  for (int i = 0; i < Lines.Count; i++) {
    std::string Text = Trim(Lines[i]);
    if (Text.empty())
      continue;
    AnnouncementTexts.push_back(std::move(Text));
    // Every line that is not blank counts as a record and none is skipped, so Finish below cannot
    // reject the file and its result needs no check.
    Reader.Take();
  }
  Reader.Finish();
}

void SaveAnnouncements() {
  // Always the ".tzl" name, even if the texts came from the name without it; DataFileToLoad
  // prefers this file at the next start. ListFileWritable treats both names as one.
  const std::string FileName = AppDir + "announcements.tzl";
  if (!ListFileWritable(FileName))
    return;
  TMyStringList Lines;
  for (const std::string &Text : AnnouncementTexts)
    if (!Text.empty())
      Lines.Add(Text);
  // Only a failure to create the file is swallowed. Any other exception reaches the handler in
  // Saveconfig, before the configuration has been written.
  try {
    Lines.SaveToFile(FileName);
  } catch (const EFCreateError &) {
    // The announcements are not worth failing the configuration save for.
  }
}

// Steps 1 and 2 of the load: the file, after the wizard when there is none or when it is too old, and
// the conversion of files of older versions. A file that cannot be read gives the defaults, runs no
// wizard (it would write the file) and is kept as it is: Readable is then false.
std::string OpenConfig(TIniFile &Ini, bool &Modified, bool &Readable) {
  StartupLog("MainInit:loadconfig: loading config");
  std::string FileName = DataFileToLoad("config");
  if (!FileExists(FileName)) {
    ShowSetupWizard();
    // The wizard may have created "config.tzl" where the name without extension was found before.
    FileName = DataFileToLoad("config");
  }
  Readable = ReadConfigFile(FileName, Ini);

  StartupLog("MainInit:loadconfig: checking config version");
  // The default makes an empty Ini look current. That keeps an unreadable file out of both
  // branches below, and so away from the wizard.
  std::string Version = Ini.ReadString("Server", "Version", ConfigVersion);
  // The comparison is textual, character by character: "1.9.8" goes to the wizard, "2.0.0" to the
  // conversions below.
  if (Version < "1.9.9") {
    ShowSetupWizard();
    FileName = DataFileToLoad("config");
    Readable = ReadConfigFile(FileName, Ini);
  } else if (Version != ConfigVersion) {
    // The conversions change Ini before any global is filled, so the sections read later see the
    // new values; Modified makes LoadConfig write them to the file.
    if (Ini.ReadInteger("Server", "TimeoutRemoteSearch", 90000) == 30000) {
      Ini.WriteInteger("Server", "TimeoutRemoteSearch", 90000);
      Modified = true;
    }
    // A CPUUsage4 of 1500 without a CPUUsage5 gives a CPUUsage5 of 15000. An absent CPUUsage4
    // reads as 3000 in this test and is left alone.
    if (Ini.ReadInteger("Server", "CPUUsage5", 0) == 0 &&
        Ini.ReadInteger("Server", "CPUUsage4", 3000) <= 2000) {
      Ini.WriteInteger("Server", "CPUUsage5", 10 * Ini.ReadInteger("Server", "CPUUsage4", 1000));
      Modified = true;
    }
  }
  return FileName;
}

// Must run before the Napigator and Share sections are read, since it writes keys of both. Erasing
// Report0 keeps the conversion from running again and overwriting later changes.
void ConvertReport0(TIniFile &Ini, bool &Modified) {
  StartupLog("MainInit:loadconfig: converting config if it is in old format");
  if (!Ini.SectionExists("Report0"))
    return;
  static const struct {
    const char *Key;
    const char *Default;
  } Keys[] = {{"Host", ""},     {"Port", "8890"}, {"User", ""},
              {"Password", ""}, {"Enabled", "0"}, {"ReportPort", ""}};
  // An absent ReportPort is copied as an empty text, which is no number; CheckReportPort then
  // falls back to the first listening port.
  for (const auto &K : Keys)
    Ini.WriteString("Napigator", K.Key, Ini.ReadString("Report0", K.Key, K.Default));
  Ini.EraseSection("Report0");
  Ini.WriteBool("Share", "Inform", false);
  Modified = true;
}

void LoadServerData(TIniFile &Ini, bool &Modified) {
  StartupLog("MainInit:loadconfig: loading server data");
  ReadPorts(Ini);
  ReadSection(Ini, "Server");
  ReadSection(Ini, "Servers");
  OwnServerName = ReadFileSetting(Ini, OwnServerName);
  ServerHandle = ReadFileSetting(Ini, ServerHandle);
  // A handle of 0 asks for a random one from 1 to 16382. Ini gets the 0, but the running value is
  // what SaveServerSettings stores at the end of the load, so a writable file ends up with the
  // drawn number.
  if (ServerHandle == 0) {
    WriteFileSetting(Ini, ServerHandle, 0);
    Modified = true;
    std::random_device Seed;
    ServerHandle = std::uniform_int_distribution<int32_t>(1, 16382)(Seed);
  }
  // Needs OwnServerName, read just above, as its default. A key that holds only blanks passes the
  // default by and is caught by the test below.
  Server_Alias = Trim(ReadFileSetting(Ini, Server_Alias, OwnServerName));
  if (Server_Alias.empty())
    Server_Alias = OwnServerName;
  Server_AllowedServers = LowerCase(Server_AllowedServers);
  Server_RestrictedList = LowerCase(Server_RestrictedList);
  SetAutoRestartInterval(Server_AutoRestartInterval);
  // Set after the sections are read, so the 0 holds whatever the file says.
  Server_MemoryLimit = 0;

  ReadSection(Ini, "Log");
  if (Log_ClearClientStats && db_software)
    db_software->Clear();

  // If no hook fills it, the language stays empty; LoadConfig still calls LoadLanguage, which
  // takes an empty name as "english".
  if (Server_Language.empty()) {
    StartupLog("maininit::loadconfig: selecting language for the first time");
    if (ShowLanguageChooserHook)
      ShowLanguageChooserHook();
  }

  // Both defaults follow Server_NetworkHub, so these reads must come after the sections above: a
  // file without the keys synchronises exactly when the server is a hub.
  Server_SyncBans = ReadFileSetting(Ini, Server_SyncBans, Server_NetworkHub);
  Server_SyncBlockList = ReadFileSetting(Ini, Server_SyncBlockList, Server_NetworkHub);
  LinkAlarmCountdown = Server_AlarmInterval;
  BandwidthOverload = false;

  ReadSection(Ini, "Channels");
  ReadSection(Ini, "Levels");
  ReadSection(Ini, "Share");
  ReadSection(Ini, "BlockList");
  BlockLineNeedsMime = true;
  RebuildFakeExtList();

  StartupLog("MainInit:loadconfig: checking extensions");
  RebuildExtensionLists();
  // Widened before the multiplication: 4096 MB is 4294967296 bytes, more than 32 bits hold.
  Share_MinShareSize = int64_t{Ini.ReadInteger("Share", "MinShareSize", 0)} * BytesPerMB;
}

void LoadBlockedClients(const TIniFile &Ini) {
  StartupLog("MainInit:loadconfig: loading blocked clients");
  // Clears the kinds that have no key as well, so a second load leaves nothing behind in them.
  std::fill(std::begin(BlockedClients), std::end(BlockedClients), false);
  bool WinMX = false;
  for (const TBlockedKey &B : BlockedKeys) {
    // A blocked WinMX blocks these two kinds without a look at their own keys. WriteConfig then
    // stores them as blocked, since it saves the array and not what the file said.
    if (WinMX && (B.Kind == KindWinMXJap || B.Kind == KindWinMXVerthree)) {
      BlockedClients[B.Kind] = true;
      continue;
    }
    BlockedClients[B.Kind] = Ini.ReadBool("Blocked", B.Key, DefaultBlockedClients[B.Kind]);
    if (B.Kind == KindWinMX)
      WinMX = BlockedClients[B.Kind];
  }
  ReadSection(Ini, "Blocked");
  Blocked_UsePing = true;
  MXUsers = 0;
  for (int i = 0; i < CustomClientCount; i++)
    Blocked_CustomClient[i] = Ini.ReadString("Blocked", "CustomClient" + std::to_string(i), "");
}

void LoadTasks(const TIniFile &Ini) {
  ReadSection(Ini, "Tasks");
  for (int N = 0; N < SchedulerTaskCount; N++) {
    // Task 3 uses the keys Task3Minute, Task3Hour and Task3Command. WriteConfig builds the same
    // names, so the two loops must change together.
    std::string Task = "Task" + std::to_string(N);
    SchedulerTasks[N].Minute = Ini.ReadInteger("Tasks", Task + "Minute", 0);
    SchedulerTasks[N].Hour = Ini.ReadInteger("Tasks", Task + "Hour", 24);
    SchedulerTasks[N].Command = Ini.ReadString("Tasks", Task + "Command", "");
  }
}

// The hook's values are returned without being copied to the Console_ globals, so a caller that
// saves must write this result and not the globals.
TConsoleUserSettings CurrentConsoleUser() {
  if (ConsoleUserSettingsHook)
    return ConsoleUserSettingsHook();
  return {Console_User, Console_UserMode, Console_Speed};
}

void WriteConfig(TIniFile &Ini) {
  Ini.WriteString("Server", "Version", ConfigVersion);

  // In any other state the keys are not touched, and the file keeps the position and size of the
  // last save made in state 0.
  if (Interface_State == 0) {
    Ini.WriteInteger("Interface", "Left", Interface_Left);
    Ini.WriteInteger("Interface", "Top", Interface_Top);
    Ini.WriteInteger("Interface", "Width", Interface_Width);
    Ini.WriteInteger("Interface", "Height", Interface_Height);
    Ini.WriteInteger("Interface", "Splitter", Interface_Splitter);
  }
  WriteSection(Ini, "Interface");
  for (const TWidthKeys &W : ColumnWidthKeys)
    for (size_t N = 0; N < W.Widths->size(); N++)
      Ini.WriteInteger("Interface", W.Prefix + std::to_string(N), (*W.Widths)[N]);

  WriteSection(Ini, "Colors");
  WriteSection(Ini, "Console");
  WriteSection(Ini, "Server");
  // Written after the Console section, so these values replace whatever that section stored for
  // the same keys. The user name is not among them; SaveServerSettings writes it.
  TConsoleUserSettings Console = CurrentConsoleUser();
  WriteFileSetting(Ini, Console_Speed, Console.Speed);
  WriteFileSetting(Ini, Console_UserMode, Console.UserMode);
  WriteSection(Ini, "Log");
  WriteSection(Ini, "Servers");
  WriteSection(Ini, "Channels");
  WriteSection(Ini, "Levels");
  WriteSection(Ini, "Share");
  // Whole megabytes only: 1572864 bytes, one and a half, are stored as 1.
  Ini.WriteInt64("Share", "MinShareSize", Share_MinShareSize / BytesPerMB);
  WriteSection(Ini, "BlockList");
  WriteSection(Ini, "Napigator");
  WriteSection(Ini, "Dagsta");
  for (const TBlockedKey &B : BlockedKeys)
    Ini.WriteBool("Blocked", B.Key, BlockedClients[B.Kind]);
  WriteSection(Ini, "Blocked");
  for (int i = 0; i < CustomClientCount; i++)
    Ini.WriteString("Blocked", "CustomClient" + std::to_string(i), Blocked_CustomClient[i]);
  WriteSection(Ini, "Timesync");
  WriteSection(Ini, "Clonekiller");
  WriteSection(Ini, "Lagmeter");
  WriteSection(Ini, "Announcements");
  WriteSection(Ini, "Dyndns");
  WriteSection(Ini, "Outgoing");
  WriteSection(Ini, "OldReport");
  WriteSection(Ini, "NewReport");
  WriteSection(Ini, "Tasks");
  for (int N = 0; N < SchedulerTaskCount; N++) {
    std::string Task = "Task" + std::to_string(N);
    Ini.WriteInteger("Tasks", Task + "Minute", SchedulerTasks[N].Minute);
    Ini.WriteInteger("Tasks", Task + "Hour", SchedulerTasks[N].Hour);
    Ini.WriteString("Tasks", Task + "Command", SchedulerTasks[N].Command);
  }
}

} // namespace

int64_t IniReadInt64(const TIniFile &Ini, const std::string &Section, const std::string &Key,
                     int64_t Default) {
  return Ini.ReadInt64(Section, Key, Default);
}

void IniWriteInt64(TIniFile &Ini, const std::string &Section, const std::string &Key, int64_t Value) {
  Ini.WriteInt64(Section, Key, Value);
}

// The lists are lower-case copies of the Share_ texts, so this must run again after any of those
// texts changes.
void RebuildExtensionLists() {
  FillWordList(ExtensionsMP3, Share_MP3Extensions);
  FillWordList(ExtensionsAudio, Share_AudioExtensions);
  FillWordList(ExtensionsVideo, Share_VideoExtensions);
  FillWordList(ExtensionsText, Share_TextExtensions);
  FillWordList(ExtensionsImage, Share_ImageExtensions);
  FillWordList(ExtensionsApp, Share_AppExtensions);
  FillWordList(ExtensionsCD, Share_CDExtensions);
}

void RebuildFakeExtList() { FillWordList(FakeExtList, BlockList_FakeExt); }

bool UpdateConfigFile(const std::function<void(TIniFile &)> &Change) {
  std::lock_guard<std::recursive_mutex> Lock(ConfigFileLock);
  // The keys the change leaves alone are written back as the file holds them: a file that cannot be
  // read now or could not at start-up is not written at all.
  TIniFile Ini("");
  // ListFileWritable must be asked first. A successful ReadConfigFile clears the unreadable mark,
  // so in the other order a file that failed at start-up but can be read now would be written
  // over.
  if (!ListFileWritable(ConfigPath()) || !ReadConfigFile(ConfigPath(), Ini))
    return false;
  Change(Ini);
  return Ini.UpdateFile();
}

void ShowSetupWizard() {
  if (ShowSetupWizardHook) {
    ShowSetupWizardHook();
    return;
  }
  // Enough for a first start without a window: the file then exists and carries the current
  // Version, so OpenConfig neither repeats the setup nor converts anything.
  UpdateConfigFile([](TIniFile &Ini) { Ini.WriteString("Server", "Version", ConfigVersion); });
}

void LoadConfig() {
  std::lock_guard<std::recursive_mutex> Lock(ConfigFileLock);
  TIniFile Ini("");
  bool Modified = false, Readable = true;
  std::string FileName = OpenConfig(Ini, Modified, Readable);
  ConvertReport0(Ini, Modified);

  StartupLog("mainform::loadconfig: loading interface configuration");
  ReadSection(Ini, "Interface");
  ReadColumnWidths(Ini);
  StartupLog("mainform::loadconfig: loading colors");
  ReadSection(Ini, "Colors");
  ReadSection(Ini, "Console");

  LoadServerData(Ini, Modified);
  if (ApplyWindowSettingsHook)
    ApplyWindowSettingsHook();

  if (Server_Language != "english") {
    StartupLog("MainInit:loadconfig: loading custom language - " + Server_Language);
    LoadLanguage(Server_Language);
  }

  ReadSection(Ini, "Napigator");
  ReadSection(Ini, "Dagsta");
  // Possible only after LoadServerData, which sets the listening ports and the redirector settings
  // that the check compares with.
  CheckReportPort(Ini, Napigator_ReportPort);
  CheckReportPort(Ini, Dagsta_ReportPort);

  LoadBlockedClients(Ini);

  ReadSection(Ini, "OldReport");
  ReadSection(Ini, "NewReport");
  OldReportSocket = -1;
  NewReportSocket = -1;
  StartupLog("MainInit:loadconfig: loading announcements");
  LoadAnnouncements();
  ReadSection(Ini, "Announcements");
  ReadSection(Ini, "Clonekiller");
  ReadSection(Ini, "Lagmeter");
  ReadSection(Ini, "Timesync");
  ReadSection(Ini, "Dyndns");
  ReadSection(Ini, "Outgoing");

  StartupLog("MainInit:loadconfig: setting up console user");
  // The three values must be in place before the hook below, which sets up the console user.
  Console_User = ReadFileSetting(Ini, Console_User);
  Console_UserMode = ReadFileSetting(Ini, Console_UserMode);
  Console_Speed = ReadFileSetting(Ini, Console_Speed);
  if (SetupConsoleUserHook)
    SetupConsoleUserHook();

  LoadTasks(Ini);
  // A file that could not be read is kept as it is; the reader has said so.
  if (Readable) {
    // This write comes before SaveServerSettings, which rereads the file and so builds on the
    // conversions. In the other order, Ini's older values would go over the keys just saved. A
    // failed write is logged and the load goes on.
    if (Modified && !Ini.UpdateFile())
      DebugLog("Error in LoadConfig: cannot write \"" + FileName + "\"", !Running);
    SaveServerSettings();
  }
  StartupLog("MainInit:loadconfig: end;");
}

// The globals serve here only to find the rows, and the parameters carry the values, so a caller
// can store settings that differ from the running ones.
void WriteStartupKeys(TIniFile &Ini, const std::string &Ports, const std::string &Host, int32_t Handle,
                      const std::string &Interface, const std::string &Alias) {
  WriteFileSetting(Ini, Server_PortsText, Ports);
  WriteFileSetting(Ini, OwnServerName, Host);
  WriteFileSetting(Ini, ServerHandle, Handle);
  WriteFileSetting(Ini, Server_SocketsInterface, Interface);
  // An alias that is the running report host is no alias.
  if (Alias == OwnServerName) {
    // Without the key, the next load takes the server name as the alias, so the alias follows a
    // later change of that name.
    const TSettingKey &K = RowOf(&Server_Alias);
    Ini.DeleteKey(K.Section, K.SaveKey);
  } else
    WriteFileSetting(Ini, Server_Alias, Alias);
}

template <typename T> T ReadFileSetting(const TIniFile &Ini, const T &Setting) {
  const TSettingKey &K = RowOf(&Setting);
  T Default{};
  VisitSettingKey(K, [&](auto &, const auto &RowDefault) {
    // The lambda is compiled for every setting type, and the assignment only for T. A row default
    // of another type leaves Default at the empty value of T.
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(RowDefault)>, T>)
      Default = RowDefault;
  });
  return ReadValue(Ini, K, Default);
}

// type_identity_t keeps Default out of the deduction, so T comes from Setting alone and the
// argument converts to it. WriteFileSetting relies on the same for a plain 0 given for an int32_t
// setting.
template <typename T>
T ReadFileSetting(const TIniFile &Ini, const T &Setting, const std::type_identity_t<T> &Default) {
  return ReadValue(Ini, RowOf(&Setting), Default);
}

template <typename T>
void WriteFileSetting(TIniFile &Ini, const T &Setting, const std::type_identity_t<T> &Value) {
  WriteValue(Ini, RowOf(&Setting), Value);
}

// The template bodies are in this source file, so other sources can link only to the types listed
// here. A setting of another type, int64_t for example, needs its own lines.
template bool ReadFileSetting(const TIniFile &, const bool &);
template int32_t ReadFileSetting(const TIniFile &, const int32_t &);
template std::string ReadFileSetting(const TIniFile &, const std::string &);
template bool ReadFileSetting(const TIniFile &, const bool &, const bool &);
template int32_t ReadFileSetting(const TIniFile &, const int32_t &, const int32_t &);
template std::string ReadFileSetting(const TIniFile &, const std::string &, const std::string &);
template void WriteFileSetting(TIniFile &, const bool &, const bool &);
template void WriteFileSetting(TIniFile &, const int32_t &, const int32_t &);
template void WriteFileSetting(TIniFile &, const std::string &, const std::string &);

bool SaveServerSettings() {
  // A file that could not be read at start-up is kept (the refusal is logged): no error of the save.
  if (!ListFileWritable(ConfigPath()))
    return false;
  bool Ok = UpdateConfigFile([](TIniFile &Ini) {
    // The text is rebuilt from the ports in use, so the file and the global both get that form
    // instead of the text once read.
    Server_PortsText = ListenPortsText();
    WriteStartupKeys(Ini, Server_PortsText, OwnServerName, ServerHandle, Server_SocketsInterface,
                     Server_Alias);
    // The first argument names the row by its address, the second is the value to store; here both
    // are the same variable.
    WriteFileSetting(Ini, Channels_LowerCase, Channels_LowerCase);
    WriteFileSetting(Ini, Console_User, CurrentConsoleUser().User);
  });
  if (!Ok)
    DebugLog("Error in SaveServerSettings", !Running);
  return Ok;
}

bool Saveconfig() {
  bool Ok = false;
  try {
    // Runs first so that the window's present settings are in the globals before WriteConfig reads
    // them.
    if (StoreWindowSettingsHook)
      StoreWindowSettingsHook();
    // The announcements have a file of their own, saved whether or not the configuration may be.
    SaveAnnouncements();
    // Leaves without the error line at the end: ListFileWritable has logged the refusal already.
    // The caller still gets false.
    if (!ListFileWritable(ConfigPath()))
      return false;
    Ok = UpdateConfigFile(WriteConfig);
  } catch (...) {
    // Ok is still false after an exception, so the general error line below follows this one and
    // nothing is thrown to the caller.
    DebugLogException("Saveconfig", !Running);
  }
  if (!Ok)
    DebugLog("Error in Saveconfig", false);
  return Ok;
}
