#pragma once
// Every setting of "config.tzl": one global per key, named Section_Key, holding the value the server runs
// with (LoadConfig fills them, Saveconfig writes them back). The rows of config/settingrows.h declare
// them, one row per key ([Server] ReportHost -> OwnServerName, ServerHandle -> ServerHandle, [Levels]
// Leech..Console -> LevelNames[0..5]); the keys that hold lists are declared below:
//   [Server] Ports -> Server_Ports (the eight listening ports, 0 = none), from its row's Server_PortsText
//   [Blocked] <client kind> -> BlockedClients[kind]; CustomClient<N> -> Blocked_CustomClient[N]
//   [Tasks] Task<N>Minute/Hour/Command -> SchedulerTasks[N]
//   [Interface] <List>List<N> -> the column widths Interface_<List>List
// Units: values are held in the unit of the file unless a comment says otherwise.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/slist.h"

// How LoadConfig and Saveconfig treat a row (its Flags).
enum : uint8_t {
  skNoLoad = 1,     // LoadConfig reads the key itself (its default depends on another key) or not at all
  skNoSave = 2,     // Saveconfig leaves the key alone
  skOwnCode = 4,    // LoadConfig and Saveconfig convert the key themselves: not in SettingKeys
  skAtLeastMin = 8, // LoadConfig raises a smaller number read to the row's lower bound
};
constexpr int LevelCount = 6;

// The settings of config/settingrows.h, one global each.
#define SETTING(Type, Global, ...) extern Type Global;
#define SETTING_AT(...)
#include "config/settingrows.h"
#undef SETTING
#undef SETTING_AT
// [Levels]: display names of levels 0 (leech) to 5 (console).
extern std::string LevelNames[LevelCount];

// [Server] Ports: the eight listening ports, 0 = none; Server_PortsText holds them as the file does.
constexpr int ListenPortCount = 8;
extern int32_t Server_Ports[ListenPortCount];
// Word i of Text (blanks between words), at most eight, gives port i; a word that is no number gives 0.
void SetListenPorts(const std::string &Text);
// The ports that are not 0, in decimal, separated by single blanks.
std::string ListenPortsText();
// The millisecond copy of [Server] AutoRestartInterval (hours).
extern int64_t Server_AutoRestartIntervalMs;

// The lower-cased words of the "<Type> Extensions" keys (RebuildExtensionLists) and of [BlockList]
// FakeExt (RebuildFakeExtList).
extern TSList ExtensionsMP3;
extern TSList ExtensionsAudio;
extern TSList ExtensionsVideo;
extern TSList ExtensionsText;
extern TSList ExtensionsImage;
extern TSList ExtensionsApp;
extern TSList ExtensionsCD;
extern TSList FakeExtList;

// The announcement lines, from "announcements.tzl".
extern std::vector<std::string> AnnouncementTexts;

// [Blocked]: one flag per client kind of the client detection (kind 40 has no key).
constexpr int BlockedClientCount = 44;
constexpr int CustomClientCount = 32;
extern bool BlockedClients[BlockedClientCount];
extern const std::array<bool, BlockedClientCount> DefaultBlockedClients;
extern std::string Blocked_CustomClient[CustomClientCount];

// [Tasks]
struct TSchedulerTask {
  std::string Command;
  int32_t Hour = 0;
  int32_t Minute = 0;
};
constexpr int SchedulerTaskCount = 10;
extern TSchedulerTask SchedulerTasks[SchedulerTaskCount];

// [Interface] column widths <List>List0, <List>List1, ... of the seven list views; empty = spread over
// the view.
extern std::vector<int32_t> Interface_BansList;
extern std::vector<int32_t> Interface_ChannelsList;
extern std::vector<int32_t> Interface_HotListList;
extern std::vector<int32_t> Interface_ListsList;
extern std::vector<int32_t> Interface_RegisteredList;
extern std::vector<int32_t> Interface_ServersList;
extern std::vector<int32_t> Interface_UsersList;

// Sets [Server] AutoRestartInterval (hours) and its millisecond copy together, in 64 bits.
void SetAutoRestartInterval(int32_t Hours);

// The rows of config/settingrows.h but those marked skOwnCode: the keys that are read and written as they
// stand, each with its global and its default, in the order of the rows. The others (ports, client
// kinds, custom clients, tasks, column widths and the skOwnCode rows) are converted by LoadConfig itself.
enum TSettingType : uint8_t { stBool, stInt, stInt64, stByte, stString };
struct TSettingKey {
  const char *Section;
  const char *Key;
  TSettingType Type;
  void *Value;
  int64_t NumDefault;
  std::string StrDefault;
  uint8_t Flags;
  const char *SaveKey; // the key's spelling when Saveconfig writes it
  // The bounds of a number, in the unit it is kept in; Min > Max when the row sets none.
  int64_t Min = 1, Max = 0;
};
extern const std::vector<TSettingKey> SettingKeys;
// The row of a setting's global, the skOwnCode rows included; nil for a value that has no row.
const TSettingKey *FindSettingRow(const void *Global);

// Calls F with the key's global, typed, and the key's default in the same type.
template <typename Fn> void VisitSettingKey(const TSettingKey &K, Fn &&F) {
  switch (K.Type) {
  case stBool:
    F(*static_cast<bool *>(K.Value), K.NumDefault != 0);
    break;
  case stInt:
    F(*static_cast<int32_t *>(K.Value), int32_t(K.NumDefault));
    break;
  case stInt64:
    F(*static_cast<int64_t *>(K.Value), K.NumDefault);
    break;
  case stByte:
    F(*static_cast<uint8_t *>(K.Value), uint8_t(K.NumDefault));
    break;
  case stString:
    F(*static_cast<std::string *>(K.Value), K.StrDefault);
    break;
  }
}

// Every setting and derived value above back to its default.
void ResetSettings();

// State of other units that LoadConfig sets from the settings.
extern int32_t LinkAlarmCountdown; // countdown of the link alarm ([Server] AlarmInterval)
extern bool BlockLineNeedsMime;    // block-list lines added by 8105 begin with a type digit
extern int32_t MXUsers;            // logged-in users of the limited client kinds
extern int32_t OldReportSocket;    // socket of the old report port, -1 when closed
extern int32_t NewReportSocket;    // socket of the new report port, -1 when closed
