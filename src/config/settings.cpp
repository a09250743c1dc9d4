/*
 * Defines the globals that hold the running configuration, and a table that describes them. The
 * same rows are expanded several times: first into the definitions with their defaults, later into
 * table entries that point at those globals and carry type, default, flags and bounds. Loading,
 * saving, lookup and reset can then work on any row without naming its global. Static
 * initialisation runs from top to bottom here, so the definitions must stay above the table, and
 * the table above the lists derived from it.
 */
#include "config/settings.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "base/classes2.h"
#include "base/convert.h"
#include "base/logging.h"
#include "base/quendstrings.h"
#include "base/ticks.h"
#include "config/settingbounds.h"

// The trailing dots swallow the flags and the bounds column, so the words used there need not be
// in scope yet.
#define SETTING(Type, Global, Section, Key, Default, ...) Type Global = Default;
// An array cannot be defined element by element, so these rows expand to nothing here and become
// the initialiser of LevelNames below. That goes by position and ignores Index, so the rows must
// stand in index order.
#define SETTING_AT(...)
#include "config/settingrows.h"
#undef SETTING
#undef SETTING_AT

// The level names are the only array with rows; their initialiser is the rows' defaults.
std::string LevelNames[LevelCount] = {
#define SETTING(...)
#define SETTING_AT(Type, Array, Index, Section, Key, Default, ...) Default,
#include "config/settingrows.h"
#undef SETTING
#undef SETTING_AT
};

int32_t Server_Ports[ListenPortCount];
// 86400000 ms, written out here and not derived from the row's default; SetAutoRestartInterval
// replaces it.
int64_t Server_AutoRestartIntervalMs = int64_t{24} * 3600000;

TSList ExtensionsMP3;
TSList ExtensionsAudio;
TSList ExtensionsVideo;
TSList ExtensionsText;
TSList ExtensionsImage;
TSList ExtensionsApp;
TSList ExtensionsCD;
TSList FakeExtList;

std::vector<std::string> AnnouncementTexts;

// [Blocked]: Floodster (21), Drumbeat (22), MLDonkey (24), Opennap (26), Nap08 (27), Kazaam (29) and
// Catnap (31) are blocked by default.
bool BlockedClients[BlockedClientCount] = {
    false, false, false, false, false, false, false, false, false, false, // 0..9
    false, false, false, false, false, false, false, false, false, false, // 10..19
    false, true,  true,  false, true,  false, true,  true,  false, true,  // 20..29
    false, true,  false, false, false, false, false, false, false, false, // 30..39
    false, false, false, false};                                          // 40..43
std::string Blocked_CustomClient[CustomClientCount];

TSchedulerTask SchedulerTasks[SchedulerTaskCount];

std::vector<int32_t> Interface_BansList;
std::vector<int32_t> Interface_ChannelsList;
std::vector<int32_t> Interface_HotListList;
std::vector<int32_t> Interface_ListsList;
std::vector<int32_t> Interface_RegisteredList;
std::vector<int32_t> Interface_ServersList;
std::vector<int32_t> Interface_UsersList;

int32_t LinkAlarmCountdown = 0;
bool BlockLineNeedsMime = false;
int32_t MXUsers = 0;
int32_t OldReportSocket = -1;
int32_t NewReportSocket = -1;

namespace {

// base/ follows these settings through pointers, bound before main runs.
[[maybe_unused]] const bool BaseSettingsBound = [] {
  // Only addresses are handed over, so later changes to the settings are seen without another
  // call. The constant exists just to make the lambda run during static initialisation.
  SetLogSettings(&Log_SaveToFile, &Colors_clDebugData, &Colors_clError);
  SetLevelNames(LevelNames);
  SetChannelNamesLowerCase(&Channels_LowerCase);
  SetTickSettings({&Server_MaxBandwidthUp, &Server_MaxBandwidthDown, &Server_LimitServersBandwidth,
                   &Server_TimeoutLogin, &Server_CPUDisable, &Server_CPUUsage5});
  return true;
}();

} // namespace

void SetListenPorts(const std::string &Text) {
  TMyStringList Words;
  SplitParams(Text, Words);
  // All eight entries are rewritten, so a shorter text leaves no port of the previous one behind:
  // "8888 7777" sets two ports and zeroes the other six.
  for (int i = 0; i < ListenPortCount; i++)
    Server_Ports[i] = i < Words.Count ? StrToIntDef(Words[i], 0) : 0;
}

// Gaps are closed up: ports 8888, 0, 7777 give "8888 7777", which SetListenPorts reads back into
// the first two places.
std::string ListenPortsText() {
  std::string Text;
  for (int32_t Port : Server_Ports)
    if (Port != 0)
      Text.append(Text.empty() ? "" : " ").append(std::to_string(Port));
  return Text;
}

void SetAutoRestartInterval(int32_t Hours) {
  Server_AutoRestartInterval = Hours;
  // Widened before multiplying, because from 597 hours on the product (2149200000) no longer fits
  // in 32 bits.
  Server_AutoRestartIntervalMs = int64_t{Hours} * 3600000;
}

namespace {

// The key as read and as Saveconfig writes it (SAVEAS in the rows).
struct TKeyName {
  const char *Read;
  const char *Written;
  // Must stay implicit: a row that gives its key as a plain literal reaches Row through this
  // conversion, with one spelling for reading and writing.
  TKeyName(const char *Name) : Read(Name), Written(Name) {}
  TKeyName(const char *R, const char *W) : Read(R), Written(W) {}
};
#define SAVEAS(Read, Written) TKeyName(Read, Written)

// The type of the global picks the overload, which keeps the type tag in step with the pointer
// that VisitSettingKey later casts back. A non-const reference allows no conversion, so a global
// of any other type does not compile.
TSettingKey Row(const char *Section, TKeyName Name, bool &V, bool Default, uint8_t Flags) {
  return {Section, Name.Read, stBool, &V, Default ? 1 : 0, {}, Flags, Name.Written};
}
TSettingKey Row(const char *Section, TKeyName Name, int32_t &V, int32_t Default, uint8_t Flags) {
  return {Section, Name.Read, stInt, &V, Default, {}, Flags, Name.Written};
}
TSettingKey Row(const char *Section, TKeyName Name, int64_t &V, int64_t Default, uint8_t Flags) {
  return {Section, Name.Read, stInt64, &V, Default, {}, Flags, Name.Written};
}
TSettingKey Row(const char *Section, TKeyName Name, uint8_t &V, uint8_t Default, uint8_t Flags) {
  return {Section, Name.Read, stByte, &V, Default, {}, Flags, Name.Written};
}
// Default must not be null, since StrDefault is constructed from it.
TSettingKey Row(const char *Section, TKeyName Name, std::string &V, const char *Default, uint8_t Flags) {
  return {Section, Name.Read, stString, &V, 0, Default, Flags, Name.Written};
}

using namespace settingbounds;

// Without Bounded the key keeps Min 1 and Max 0, the mark for no bounds. A Bool variable is such a
// case, although its spec carries 0 and 1.
TSettingKey Bound(TSettingKey K, const TVarSpec &Var) {
  if (Var.Bounded) {
    K.Min = Var.Min;
    K.Max = Var.Max;
  }
  return K;
}

// Every row, the skOwnCode ones included.
const std::vector<TSettingKey> AllRows = {
#define SETTING(Type, Global, Section, Key, Default, Flags, Var)                                             \
  Bound(Row(Section, Key, Global, Default, Flags), Var),
#define SETTING_AT(Type, Array, Index, Section, Key, Default, Flags, Var)                                    \
  Bound(Row(Section, Key, Array[Index], Default, Flags), Var),
#include "config/settingrows.h"
#undef SETTING
#undef SETTING_AT
};

// The copies point at the same globals as AllRows, so a value set through either table is the same
// setting.
std::vector<TSettingKey> PlainKeys() {
  std::vector<TSettingKey> Keys;
  std::copy_if(AllRows.begin(), AllRows.end(), std::back_inserter(Keys),
               [](const TSettingKey &K) { return !(K.Flags & skOwnCode); });
  return Keys;
}

} // namespace

const std::vector<TSettingKey> SettingKeys = PlainKeys();
// Copied during static initialisation, before a load can change the flags, so that ResetSettings
// can restore them.
const std::array<bool, BlockedClientCount> DefaultBlockedClients = std::to_array(BlockedClients);

// Compares addresses, not values: pass the global itself, as a copy of it finds no row. The result
// points into AllRows, which does not change after start-up.
const TSettingKey *FindSettingRow(const void *Global) {
  for (const TSettingKey &K : AllRows)
    if (K.Value == Global)
      return &K;
  return nullptr;
}

namespace {

// The ports start as their row's default says.
[[maybe_unused]] const bool PortsSet = [] {
  // Reads the text, not just its address, so this has to run after Server_PortsText is
  // constructed.
  SetListenPorts(Server_PortsText);
  return true;
}();

} // namespace

void ResetSettings() {
  // Goes over AllRows and not SettingKeys, so the skOwnCode rows are reset too. Values are
  // assigned in place, which keeps the pointers given to base/ valid.
  for (const TSettingKey &K : AllRows)
    VisitSettingKey(K, [](auto &Value, const auto &Default) { Value = Default; });
  // The ports and the millisecond interval are derived from values the loop has just restored, so
  // these two calls must follow it.
  SetListenPorts(Server_PortsText);
  SetAutoRestartInterval(Server_AutoRestartInterval);
  std::copy(DefaultBlockedClients.begin(), DefaultBlockedClients.end(), BlockedClients);
  for (std::string &S : Blocked_CustomClient)
    S.clear();
  for (TSchedulerTask &T : SchedulerTasks)
    T = TSchedulerTask();
  AnnouncementTexts.clear();
  for (auto *L : {&Interface_BansList, &Interface_ChannelsList, &Interface_HotListList, &Interface_ListsList,
                  &Interface_RegisteredList, &Interface_ServersList, &Interface_UsersList})
    L->clear();
  for (TSList *L : {&ExtensionsMP3, &ExtensionsAudio, &ExtensionsVideo, &ExtensionsText, &ExtensionsImage,
                    &ExtensionsApp, &ExtensionsCD, &FakeExtList})
    SListClear(*L);
}
