#pragma once
// Every setting of "config.tzl": one global per key, named Section_Key, holding the value the server runs
// with (LoadConfig fills them, Saveconfig writes them back). Keys that hold derived data instead:
//   [Server] Ports        -> Server_Ports (the eight listening ports, 0 = none)
//   [Server] ReportHost   -> OwnServerName
//   [Server] ServerHandle -> ServerHandle
//   [Levels] Leech..Console -> LevelNames[0..5]
//   [Blocked] <client kind> -> BlockedClients[kind]; CustomClient<N> -> Blocked_CustomClient[N]
//   [Tasks] Task<N>Minute/Hour/Command -> SchedulerTasks[N]
// Units: values are held in the unit of the file unless a comment says otherwise.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/slist.h"

// [Server]
constexpr int ListenPortCount = 8;
extern int32_t Server_Ports[ListenPortCount];
extern std::string OwnServerName;
extern int32_t ServerHandle;
extern int32_t Server_TimeoutRemoteSearch;
extern int32_t Server_CPUUsage5;
extern bool Server_CPUDisable;
extern std::string Server_SocketsInterface;
extern bool Server_UserSocketsDefault;
extern int32_t Server_UserSocketsSend;
extern int32_t Server_UserSocketsRecv;
extern bool Server_ServerSocketsDefault;
extern int32_t Server_ServerSocketsSend;
extern int32_t Server_ServerSocketsRecv;
extern int32_t Server_TimeoutLogin;
extern bool Server_NetworkHub;
extern bool Server_RegisteredOnly;
extern bool Server_AllowRegister;
extern int32_t Server_AllowLink;
extern bool Server_LinkOnly1;
extern std::string Server_RegisteredUser;
extern std::string Server_Alias;
extern bool Server_NoStatsAlias;
extern std::string Server_AllowedServers;
extern bool Server_RestrictOutgoingConnections;
extern std::string Server_RestrictedList;
extern bool Server_RemoteRebootOK;
extern bool Server_RemoteShutDownOK;
extern bool Server_RemoteAllowedOK;
extern bool Server_RemoteServerPassOK;
extern std::string Server_RemoteAdminPass;
extern bool Server_AutoRestart;
// Hours; Server_AutoRestartIntervalMs is its millisecond copy. Set both with SetAutoRestartInterval.
extern int32_t Server_AutoRestartInterval;
extern int64_t Server_AutoRestartIntervalMs;
extern bool Server_RestartSound;
extern bool Server_RestartedAutomatically;
extern bool Server_AutolinkDelay;
extern int32_t Server_AutolinkDelayTime;
extern std::string Server_Language;
extern int32_t Server_MaxConnections;
extern int32_t Server_MaxUsersPerMinute;
extern int32_t Server_Stats;
extern int32_t Server_MaxHotList;
extern int32_t Server_MaxIgnoreList;
extern int32_t Server_MaxClones;
extern bool Server_ForcedPwEnabled;
extern std::string Server_ForcedPw;
extern int32_t Server_MemoryLimit;
extern bool Server_ReconnectDelay;
extern bool Server_Reconnect180;
extern int32_t Server_MaxSearchesPM;
extern int32_t Server_MaxbrowsesP3M;
extern bool Server_NoSelfBrowse;
extern bool Server_NoBrowse;
extern bool Server_SearchLagNoForwardRequests;
extern bool Server_SearchLagNoForwardResults;
extern bool Server_BrowseLagNoForwardRequests;
extern bool Server_BrowseLagNoForwardResults;
extern bool Server_UpdateBanConnInfo;
extern bool Server_udp;
extern int32_t Server_DefSearchResults;
extern int32_t Server_MaxSearchResults;
extern int32_t Server_MaxRemoteSearchResults;
extern int32_t Server_MaxBrowseResults;
extern int32_t Server_MaxRemoteBrowseResults;
extern bool Server_SyncRegistered;
extern bool Server_SyncBans;
extern bool Server_SyncBlockList;
extern bool Server_SyncChannelMotd;
extern bool Server_DeleteEmptyChannels;
extern bool Server_SyncFriends;
extern bool Server_AcceptFriends;
extern bool Server_AutoLinkEnabled;
extern int32_t Server_AlarmInterval;
extern bool Server_MetaServer;
extern int32_t Server_MetaPort;
extern bool Server_LimitServers;
extern int32_t Server_MaxServers;
extern bool Server_LimitHubUsers;
extern int32_t Server_MaxHubUsers;
extern bool Server_WallopServerBans;
extern bool Server_RedirectCQEX;
extern std::string Server_BanMail;
extern std::string Server_RedirectURL;
extern int32_t Server_MaxBandwidthUp;
extern int32_t Server_MaxBandwidthDown;
extern bool Server_LimitServersBandwidth;
extern bool Server_FriendSound;
extern bool Server_HotlistSound;

// [Servers]
extern bool Servers_AcceptRemoteUserRegistrations;

// [Log]
extern bool Log_SaveToFile;
extern bool Log_LogConsoleData;
extern bool Log_LogCommands;
extern bool Log_Napigator;
extern bool Log_Dagsta;
extern bool Log_Login;
extern bool Log_Search;
extern bool Log_RemoteSearch;
extern bool Log_Browse;
extern bool Log_Transfers;
extern bool Log_Dyndns;
extern bool Log_Pm;
extern bool Log_ServerCommands;
extern bool Log_WriteStats;
extern bool Log_ClearServerStats;
extern bool Log_ClearClientStats;

// [Channels]
extern bool Channels_AllowCreate;
extern int32_t Channels_MaxChannels;
extern int32_t Channels_MaxChannelsTotal;
extern bool Channels_BlockCQEXColors;
extern bool Channels_OldOpSay;
extern int32_t Channels_MaxPrivateMessage;
extern int32_t Channels_MaxChatMessage;
extern bool Channels_ShowOperators;
extern bool Channels_TimeStamp;
extern bool Channels_LowerCase;
extern bool Channels_PreventShouting;
extern bool Channels_ChatFlash;
extern bool Channels_ChatMinimize;
extern bool Channels_WallopAsMessage;
extern bool Channels_WallopSound;
extern bool Channels_ChatSound;
extern int32_t Channels_FloodRepeat;
extern int32_t Channels_FloodSame;
extern bool Channels_FloodWarning;
extern bool Channels_FloodEnabled;

// [Levels]: display names of levels 0 (leech) to 5 (console).
constexpr int LevelCount = 6;
extern std::string LevelNames[LevelCount];

// [Share]
extern bool Share_Inform;
extern int32_t Share_MaxShare;
extern int32_t Share_MinFileName;
extern bool Share_AutoFriendAdd;
extern int32_t Share_AutoFriendAddMin;
extern int32_t Share_MaxIndex;
extern int32_t Share_MinDuration;
extern int64_t Share_ServerFilesLimit;
extern int32_t Share_MaxAudio;
extern int64_t Share_MinSizeAudio;
extern int64_t Share_MaxSizeAudio;
extern int32_t Share_MaxVideo;
extern int64_t Share_MinSizeVideo;
extern int64_t Share_MaxSizeVideo;
extern int32_t Share_MaxImages;
extern int64_t Share_MinSizeImage;
extern int64_t Share_MaxSizeImage;
extern int32_t Share_MaxApps;
extern int64_t Share_MinSizeApp;
extern int64_t Share_MaxSizeApp;
extern int32_t Share_MaxCD;
extern int64_t Share_MinSizeCD;
extern int64_t Share_MaxSizeCD;
extern int32_t Share_MaxText;
extern int64_t Share_MinSizeText;
extern int64_t Share_MaxSizeText;
extern int32_t Share_MaxMP3;
extern int64_t Share_MinSizeMP3;
extern int64_t Share_MaxSizeMP3;
extern bool Share_CheckDup;
// The "<Type> Extensions" keys as written, and their lower-cased words (RebuildExtensionLists).
extern std::string Share_MP3Extensions;
extern std::string Share_AudioExtensions;
extern std::string Share_VideoExtensions;
extern std::string Share_TextExtensions;
extern std::string Share_ImageExtensions;
extern std::string Share_AppExtensions;
extern std::string Share_CDExtensions;
extern TSList ExtensionsMP3;
extern TSList ExtensionsAudio;
extern TSList ExtensionsVideo;
extern TSList ExtensionsText;
extern TSList ExtensionsImage;
extern TSList ExtensionsApp;
extern TSList ExtensionsCD;
extern bool Share_Share320;
extern bool Share_Share256;
extern bool Share_Share224;
extern bool Share_Share192;
extern bool Share_Share160;
extern bool Share_Share128;
extern bool Share_Share112;
extern bool Share_Share96;
extern bool Share_Share80;
extern bool Share_Share64;
extern bool Share_Share56;
extern bool Share_Share48;
extern bool Share_Share40;
extern bool Share_Share32;
extern bool Share_Share24;
extern bool Share_ShareUnknown;
extern int32_t Share_MinShare;
extern int32_t Share_MinShareDelay;
extern bool Share_MinShareBan;
extern bool Share_MinShareBanIP;
extern int32_t Share_MinShareBanTime;
// Bytes (the file holds megabytes).
extern int64_t Share_MinShareSize;
extern bool Share_MinShareNoText;
extern bool Share_NumberAndSize;
extern bool Share_MinShareFullOnly;
extern bool Share_MinShareKillMax;
extern int32_t Share_MinShareKillLimit;
extern bool Share_MinShareKickChat;

// [BlockList]
extern bool BlockList_AllowShare;
extern bool BlockList_AllowShareAdmins;
extern bool BlockList_CheckMods;
extern bool BlockList_Extchar;
extern bool BlockList_Incomplete;
extern bool BlockList_DisableFakeExt;
extern std::string BlockList_FakeExt;
// The lower-cased words of BlockList_FakeExt.
extern TSList FakeExtList;

// [Console]. User, UserMode and Speed are the values of the file; the running console user's record
// holds the current ones.
extern std::string Console_AutoJoinRoom1;
extern std::string Console_AutoJoinRoom2;
extern std::string Console_AutoJoinRoom3;
extern int32_t Console_AutoJoinRoom1Level;
extern int32_t Console_AutoJoinRoom2Level;
extern int32_t Console_AutoJoinRoom3Level;
extern bool Console_AutoJoinRoom1Priv;
extern bool Console_AutoJoinRoom2Priv;
extern bool Console_AutoJoinRoom3Priv;
extern bool Console_ChatTimeStamp;
extern std::string Console_User;
extern int32_t Console_UserMode;
extern int32_t Console_Speed;

// [Napigator]
extern std::string Napigator_Host;
extern std::string Napigator_Port;
extern std::string Napigator_User;
extern std::string Napigator_Password;
extern bool Napigator_Enabled;
extern int32_t Napigator_ReportPort;
extern std::string Napigator_ReportIP;
extern bool Napigator_AutoDisconnect;
extern int32_t Napigator_Delay;
extern bool Napigator_FakeIP;

// [Dagsta]
extern std::string Dagsta_Host;
extern std::string Dagsta_Port;
extern std::string Dagsta_User;
extern std::string Dagsta_Password;
extern bool Dagsta_Enabled;
extern int32_t Dagsta_ReportPort;
extern std::string Dagsta_ReportIP;
extern bool Dagsta_AutoDisconnect;
extern int32_t Dagsta_Delay;

// [OldReport]
extern bool OldReport_Enabled;
extern int32_t OldReport_Port;

// [NewReport]
extern bool NewReport_Enabled;
extern int32_t NewReport_Port;
extern bool NewReport_HideHub;

// [Announcements]. The announcement lines themselves come from "announcements.tzl".
extern bool Announcements_Enabled;
extern bool Announcements_Random;
extern bool Announcements_PrivateMessage;
extern std::string Announcements_User;
extern int32_t Announcements_Timer;
extern std::vector<std::string> AnnouncementTexts;

// [Clonekiller]
extern bool Clonekiller_Enabled;
extern bool Clonekiller_Allowed_Clones;

// [Lagmeter]
extern bool Lagmeter_Enabled;
extern int32_t Lagmeter_Wallop;
extern int32_t Lagmeter_Level;

// [Timesync]
extern bool Timesync_Enabled;
extern std::string Timesync_Server;

// [Dyndns] (LastIP and LastUpdate belong to the dynamic-DNS client and are not held here).
extern std::string Dyndns_User;
extern std::string Dyndns_Pass;
extern std::string Dyndns_System;
extern std::string Dyndns_Host;
extern bool Dyndns_Wildcard;
extern bool Dyndns_Backmx;
extern bool Dyndns_Offline;
extern std::string Dyndns_Mx;
extern bool Dyndns_Enabled;

// [Outgoing]: the hosts of the release check and of the dynamic-DNS service (address check and
// update). Empty by default: a service without its host stays off.
extern std::string Outgoing_ReleaseHost;
extern std::string Outgoing_DyndnsCheckHost;
extern std::string Outgoing_DyndnsUpdateHost;

// [Blocked]: one flag per client kind of the client detection (kind 40 has no key).
constexpr int BlockedClientCount = 44;
constexpr int CustomClientCount = 32;
extern bool BlockedClients[BlockedClientCount];
extern const std::array<bool, BlockedClientCount> DefaultBlockedClients;
extern std::string Blocked_CustomMessage;
extern uint8_t Blocked_UseCustomMessage;
extern bool Blocked_FriendsNoBlockedSoft;
extern bool Blocked_LimitMX;
extern int32_t Blocked_QuotaMX;
extern int32_t Blocked_MXBanTime;
extern bool Blocked_BanFakeMX;
extern bool Blocked_UsePing;
extern std::string Blocked_CustomClient[CustomClientCount];

// [Tasks]
struct TSchedulerTask {
  std::string Command;
  int32_t Hour = 0;
  int32_t Minute = 0;
};
constexpr int SchedulerTaskCount = 10;
extern bool Tasks_SchedulerEnabled;
extern TSchedulerTask SchedulerTasks[SchedulerTaskCount];

// [Colors]: colour values, red in the low byte.
extern int32_t Colors_clBackground;
extern int32_t Colors_clText;
extern int32_t Colors_clError;
extern int32_t Colors_clWallop;
extern int32_t Colors_clAnnounce;
extern int32_t Colors_clWhowas;
extern int32_t Colors_clPong;
extern int32_t Colors_clOffline;
extern int32_t Colors_clOnline;
extern int32_t Colors_clDebugData;
extern int32_t Colors_clNapigator;
extern int32_t Colors_clRemoteSearch;
extern int32_t Colors_clSearch;
extern int32_t Colors_clBrowse;
extern int32_t Colors_clTransfer;
extern int32_t Colors_clTopic;
extern int32_t Colors_clChannelMessage;
extern int32_t Colors_clChannelMyMessage;
extern int32_t Colors_clChannelEmote;
extern int32_t Colors_clChannelMyEmote;
extern int32_t Colors_clChannelJoin;
extern int32_t Colors_clChannelPart;
extern int32_t Colors_clChatMessage;
extern int32_t Colors_clChatMyMessage;
extern int32_t Colors_clOpsay;

// [Interface]: the state of the main window's controls, kept here so that a load and a save without a
// window keep them; the window takes them over when it exists.
extern bool Interface_ShowToolBar;
extern bool Interface_HideRegisterBtn;
extern bool Interface_HideStatus2;
extern bool Interface_HideStatus3;
extern bool Interface_HideStatus4;
extern bool Interface_HideStatus5;
extern int32_t Interface_Left;
extern int32_t Interface_Top;
extern int32_t Interface_Width;
extern int32_t Interface_Height;
extern int32_t Interface_FontSizeMain;
extern int32_t Interface_FontSizeSettings;
extern int32_t Interface_FontSizeChannels;
extern int32_t Interface_FontSizeChat;
extern int32_t Interface_FontSizeWhois;
extern int32_t Interface_FontSizeBrowse;
extern int32_t Interface_FontSizeOthers;
extern int32_t Interface_FontSizeMenus;
extern bool Interface_StayOnTop;
extern int32_t Interface_State;
extern int32_t Interface_Splitter;
extern bool Interface_CloseWindow;
extern bool Interface_SwitchChat;
extern bool Interface_CBUsersModes;
extern bool Interface_CBUsersUsers;
extern bool Interface_CBUsersLeeched;
extern bool Interface_CBUsersMuzzled;
extern bool Interface_CBUsersLocal;
extern bool Interface_CBUsersRemote;
extern std::string Interface_UsersFilter;
extern std::string Interface_UsersServer;
extern std::string Interface_RegFilter;
extern std::string Interface_UsersReason;
extern std::string Interface_RegReason;
extern std::string Interface_ChReason;
extern std::string Interface_BanReason;
extern std::string Interface_UnBanReason;
extern int32_t Interface_SortUsers;
extern int32_t Interface_SortRegistered;
extern int32_t Interface_SortServers;
extern int32_t Interface_SortChannels;
extern int32_t Interface_SortBans;
extern int32_t Interface_SortLists;
extern int32_t Interface_SortHotlist;
extern bool Interface_RefreshServers;
extern bool Interface_IsAway;
extern bool Interface_AwayPopup;
extern std::string Interface_AwayMessage;
extern bool Interface_UsersListHideLevel;
extern bool Interface_UsersListHideShared;
extern bool Interface_UsersListHideSoft;
extern bool Interface_UsersListHideSpeed;
extern bool Interface_UsersListHideIP;
extern bool Interface_UsersListHidePort;
extern bool Interface_UsersListHideTime;
extern bool Interface_UsersListHideTransfers;
extern bool Interface_UsersListHideTotal;
extern bool Interface_UsersListHideServer;
// Column widths <List>List0, <List>List1, ... of the seven list views; empty = spread over the view.
extern std::vector<int32_t> Interface_BansList;
extern std::vector<int32_t> Interface_ChannelsList;
extern std::vector<int32_t> Interface_HotListList;
extern std::vector<int32_t> Interface_ListsList;
extern std::vector<int32_t> Interface_RegisteredList;
extern std::vector<int32_t> Interface_ServersList;
extern std::vector<int32_t> Interface_UsersList;
extern int32_t Interface_ServersRefresh;

// Sets [Server] AutoRestartInterval (hours) and its millisecond copy together, in 64 bits.
void SetAutoRestartInterval(int32_t Hours);

// The keys that are read and written as they stand, each with its global and its default, section by
// section in the order LoadConfig reads them. The others (ports, host, handle, alias, console user,
// client kinds, custom clients, tasks, column widths, MinShareSize) are converted by LoadConfig itself.
enum TSettingType : uint8_t { stBool, stInt, stInt64, stByte, stString };
enum : uint8_t {
  skNoLoad = 1, // LoadConfig reads the key itself (its default depends on another key) or not at all
  skNoSave = 2, // Saveconfig leaves the key alone
};
struct TSettingKey {
  const char *Section;
  const char *Key;
  TSettingType Type;
  void *Value;
  int64_t NumDefault;
  std::string StrDefault;
  uint8_t Flags;
  const char *SaveKey; // the key's spelling when Saveconfig writes it
};
extern const std::vector<TSettingKey> SettingKeys;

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
