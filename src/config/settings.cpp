#include "config/settings.h"

#include <algorithm>
#include <array>

// [Server]
int32_t Server_Ports[ListenPortCount] = {3456, 8888, 0, 0, 0, 0, 0, 0};
std::string OwnServerName = "localhost";
int32_t ServerHandle = 0;
int32_t Server_TimeoutRemoteSearch = 90000;
int32_t Server_CPUUsage5 = 15000;
bool Server_CPUDisable = false;
std::string Server_SocketsInterface = "0.0.0.0";
bool Server_UserSocketsDefault = true;
int32_t Server_UserSocketsSend = 8192;
int32_t Server_UserSocketsRecv = 8192;
bool Server_ServerSocketsDefault = false;
int32_t Server_ServerSocketsSend = 32768;
int32_t Server_ServerSocketsRecv = 32768;
int32_t Server_TimeoutLogin = 60000;
bool Server_NetworkHub = false;
bool Server_RegisteredOnly = false;
bool Server_AllowRegister = false;
int32_t Server_AllowLink = 1;
bool Server_LinkOnly1 = false;
std::string Server_RegisteredUser;
std::string Server_Alias = "localhost";
bool Server_NoStatsAlias = false;
std::string Server_AllowedServers;
bool Server_RestrictOutgoingConnections = false;
std::string Server_RestrictedList;
bool Server_RemoteRebootOK = false;
bool Server_RemoteShutDownOK = false;
bool Server_RemoteAllowedOK = false;
bool Server_RemoteServerPassOK = false;
std::string Server_RemoteAdminPass = "SwapMeSoon";
bool Server_AutoRestart = false;
int32_t Server_AutoRestartInterval = 24;
int64_t Server_AutoRestartIntervalMs = int64_t{24} * 3600000;
bool Server_RestartSound = false;
bool Server_RestartedAutomatically = false;
bool Server_AutolinkDelay = true;
int32_t Server_AutolinkDelayTime = 5;
std::string Server_Language;
int32_t Server_MaxConnections = 500;
int32_t Server_MaxUsersPerMinute = 100;
int32_t Server_Stats = 60000;
int32_t Server_MaxHotList = 32;
int32_t Server_MaxIgnoreList = 32;
int32_t Server_MaxClones = 1;
bool Server_ForcedPwEnabled = false;
std::string Server_ForcedPw;
int32_t Server_MemoryLimit = 0;
bool Server_ReconnectDelay = true;
bool Server_Reconnect180 = true;
int32_t Server_MaxSearchesPM = 20;
int32_t Server_MaxbrowsesP3M = 5;
bool Server_NoSelfBrowse = true;
bool Server_NoBrowse = false;
bool Server_SearchLagNoForwardRequests = true;
bool Server_SearchLagNoForwardResults = true;
bool Server_BrowseLagNoForwardRequests = true;
bool Server_BrowseLagNoForwardResults = true;
bool Server_UpdateBanConnInfo = true;
bool Server_udp = true;
int32_t Server_DefSearchResults = 250;
int32_t Server_MaxSearchResults = 500;
int32_t Server_MaxRemoteSearchResults = 100;
int32_t Server_MaxBrowseResults = 0;
int32_t Server_MaxRemoteBrowseResults = 500;
bool Server_SyncRegistered = false;
bool Server_SyncBans = false;
bool Server_SyncBlockList = false;
bool Server_SyncChannelMotd = false;
bool Server_DeleteEmptyChannels = false;
bool Server_SyncFriends = false;
bool Server_AcceptFriends = false;
bool Server_AutoLinkEnabled = true;
int32_t Server_AlarmInterval = 0;
bool Server_MetaServer = false;
int32_t Server_MetaPort = 8875;
bool Server_LimitServers = false;
int32_t Server_MaxServers = 1;
bool Server_LimitHubUsers = false;
int32_t Server_MaxHubUsers = 5000;
bool Server_WallopServerBans = false;
bool Server_RedirectCQEX = true;
std::string Server_BanMail;
std::string Server_RedirectURL;
int32_t Server_MaxBandwidthUp = 0;
int32_t Server_MaxBandwidthDown = 0;
bool Server_LimitServersBandwidth = false;
bool Server_FriendSound = false;
bool Server_HotlistSound = false;

// [Servers]
bool Servers_AcceptRemoteUserRegistrations = false;

// [Log]
bool Log_SaveToFile = true;
bool Log_LogConsoleData = true;
bool Log_LogCommands = false;
bool Log_Napigator = true;
bool Log_Dagsta = true;
bool Log_Login = true;
bool Log_Search = false;
bool Log_RemoteSearch = false;
bool Log_Browse = true;
bool Log_Transfers = true;
bool Log_Dyndns = false;
bool Log_Pm = false;
bool Log_ServerCommands = false;
bool Log_WriteStats = false;
bool Log_ClearServerStats = false;
bool Log_ClearClientStats = false;

// [Channels]
bool Channels_AllowCreate = false;
int32_t Channels_MaxChannels = 5;
int32_t Channels_MaxChannelsTotal = 100;
bool Channels_BlockCQEXColors = true;
bool Channels_OldOpSay = false;
int32_t Channels_MaxPrivateMessage = 1024;
int32_t Channels_MaxChatMessage = 256;
bool Channels_ShowOperators = false;
bool Channels_TimeStamp = false;
bool Channels_LowerCase = false;
bool Channels_PreventShouting = true;
bool Channels_ChatFlash = false;
bool Channels_ChatMinimize = false;
bool Channels_WallopAsMessage = false;
bool Channels_WallopSound = false;
bool Channels_ChatSound = false;
int32_t Channels_FloodRepeat = 10;
int32_t Channels_FloodSame = 3;
bool Channels_FloodWarning = true;
bool Channels_FloodEnabled = true;

// [Levels]
std::string LevelNames[LevelCount] = {"Leech", "User", "Moderator", "Admin", "Elite", "Console"};

// [Share]
bool Share_Inform = false;
int32_t Share_MaxShare = 10000;
int32_t Share_MinFileName = 8;
bool Share_AutoFriendAdd = false;
int32_t Share_AutoFriendAddMin = 10000;
int32_t Share_MaxIndex = 48;
int32_t Share_MinDuration = 10;
int64_t Share_ServerFilesLimit = 0;
int32_t Share_MaxAudio = 10000;
int64_t Share_MinSizeAudio = 10240;
int64_t Share_MaxSizeAudio = 1073741824;
int32_t Share_MaxVideo = 10000;
int64_t Share_MinSizeVideo = 1048576;
int64_t Share_MaxSizeVideo = 10737418240;
int32_t Share_MaxImages = 10000;
int64_t Share_MinSizeImage = 10240;
int64_t Share_MaxSizeImage = 10485760;
int32_t Share_MaxApps = 10000;
int64_t Share_MinSizeApp = 10240;
int64_t Share_MaxSizeApp = 10737418240;
int32_t Share_MaxCD = 10000;
int64_t Share_MinSizeCD = 10485760;
int64_t Share_MaxSizeCD = 10737418240;
int32_t Share_MaxText = 10000;
int64_t Share_MinSizeText = 1;
int64_t Share_MaxSizeText = 1073741824;
int32_t Share_MaxMP3 = 10000;
int64_t Share_MinSizeMP3 = 1048576;
int64_t Share_MaxSizeMP3 = 10737418240;
bool Share_CheckDup = true;
std::string Share_MP3Extensions = "mp2 mp3 mpga ogg vqf wma";
std::string Share_AudioExtensions = "wav mid midi voc mod ra ram rmp rm";
std::string Share_VideoExtensions = "mpeg mpg mpe avi asf mov fli flc lsf wm wmv qt viv vivo movie divx";
std::string Share_TextExtensions = "txt pdf doc wri mcw rtf wps ps xls xlw wsx";
std::string Share_ImageExtensions = "gif png jpg jpe jpeg psd tga bmp fla swf tif tiff pcx";
std::string Share_AppExtensions = "exe zip rar ace rpm gz tgz tar hqx sit msi";
std::string Share_CDExtensions = "iso bin cif nrg ccd cue img sub cdi cda rip udf dmg";
TSList ExtensionsMP3;
TSList ExtensionsAudio;
TSList ExtensionsVideo;
TSList ExtensionsText;
TSList ExtensionsImage;
TSList ExtensionsApp;
TSList ExtensionsCD;
bool Share_Share320 = true;
bool Share_Share256 = true;
bool Share_Share224 = true;
bool Share_Share192 = true;
bool Share_Share160 = true;
bool Share_Share128 = true;
bool Share_Share112 = true;
bool Share_Share96 = true;
bool Share_Share80 = true;
bool Share_Share64 = true;
bool Share_Share56 = true;
bool Share_Share48 = true;
bool Share_Share40 = true;
bool Share_Share32 = true;
bool Share_Share24 = true;
bool Share_ShareUnknown = true;
int32_t Share_MinShare = 0;
int32_t Share_MinShareDelay = 300000;
bool Share_MinShareBan = false;
bool Share_MinShareBanIP = true;
int32_t Share_MinShareBanTime = 14400;
int64_t Share_MinShareSize = 0;
bool Share_MinShareNoText = true;
bool Share_NumberAndSize = true;
bool Share_MinShareFullOnly = false;
bool Share_MinShareKillMax = false;
int32_t Share_MinShareKillLimit = 10;
bool Share_MinShareKickChat = true;

// [BlockList]
bool BlockList_AllowShare = false;
bool BlockList_AllowShareAdmins = false;
bool BlockList_CheckMods = true;
bool BlockList_Extchar = true;
bool BlockList_Incomplete = true;
bool BlockList_DisableFakeExt = false;
std::string BlockList_FakeExt = ".avi.exe .mp3.exe";
TSList FakeExtList;

// [Console]
std::string Console_AutoJoinRoom1;
std::string Console_AutoJoinRoom2;
std::string Console_AutoJoinRoom3;
int32_t Console_AutoJoinRoom1Level = 1;
int32_t Console_AutoJoinRoom2Level = 1;
int32_t Console_AutoJoinRoom3Level = 1;
bool Console_AutoJoinRoom1Priv = false;
bool Console_AutoJoinRoom2Priv = false;
bool Console_AutoJoinRoom3Priv = false;
bool Console_ChatTimeStamp = false;
std::string Console_User = "Admin";
int32_t Console_UserMode = 0;
int32_t Console_Speed = 0;

// [Napigator]
// No built-in directory or time server: a fresh server contacts nobody.
std::string Napigator_Host;
std::string Napigator_Port = "8890";
std::string Napigator_User;
std::string Napigator_Password;
bool Napigator_Enabled = false;
int32_t Napigator_ReportPort = 3456;
std::string Napigator_ReportIP;
bool Napigator_AutoDisconnect = false;
int32_t Napigator_Delay = 60000;
bool Napigator_FakeIP = false;

// [Dagsta]
std::string Dagsta_Host;
std::string Dagsta_Port = "8000";
std::string Dagsta_User;
std::string Dagsta_Password;
bool Dagsta_Enabled = false;
int32_t Dagsta_ReportPort = 3456;
std::string Dagsta_ReportIP;
bool Dagsta_AutoDisconnect = false;
int32_t Dagsta_Delay = 60000;

// [OldReport]
bool OldReport_Enabled = false;
int32_t OldReport_Port = 8889;

// [NewReport]
bool NewReport_Enabled = false;
int32_t NewReport_Port = 1228;
bool NewReport_HideHub = true;

// [Announcements]
bool Announcements_Enabled = false;
bool Announcements_Random = true;
bool Announcements_PrivateMessage = false;
std::string Announcements_User = "AnnouncementsBot";
int32_t Announcements_Timer = 14400;
std::vector<std::string> AnnouncementTexts;

// [Clonekiller]
bool Clonekiller_Enabled = false;
bool Clonekiller_Allowed_Clones = false;

// [Lagmeter]
bool Lagmeter_Enabled = false;
int32_t Lagmeter_Wallop = 0;
int32_t Lagmeter_Level = 3;

// [Timesync]
bool Timesync_Enabled = false;
std::string Timesync_Server;

// [Dyndns]
std::string Dyndns_User;
std::string Dyndns_Pass;
std::string Dyndns_System;
std::string Dyndns_Host;
bool Dyndns_Wildcard = false;
bool Dyndns_Backmx = false;
bool Dyndns_Offline = false;
std::string Dyndns_Mx;
bool Dyndns_Enabled = false;

// [Outgoing]
std::string Outgoing_ReleaseHost;
std::string Outgoing_DyndnsCheckHost;
std::string Outgoing_DyndnsUpdateHost;

// [Blocked]: Floodster (21), Drumbeat (22), MLDonkey (24), Opennap (26), Nap08 (27), Kazaam (29) and
// Catnap (31) are blocked by default.
bool BlockedClients[BlockedClientCount] = {
    false, false, false, false, false, false, false, false, false, false, // 0..9
    false, false, false, false, false, false, false, false, false, false, // 10..19
    false, true,  true,  false, true,  false, true,  true,  false, true,  // 20..29
    false, true,  false, false, false, false, false, false, false, false, // 30..39
    false, false, false, false};                                          // 40..43
std::string Blocked_CustomMessage = "Server limit reached : $users$ users online";
uint8_t Blocked_UseCustomMessage = 0;
bool Blocked_FriendsNoBlockedSoft = false;
bool Blocked_LimitMX = false;
int32_t Blocked_QuotaMX = 70;
int32_t Blocked_MXBanTime = 86400;
bool Blocked_BanFakeMX = false;
bool Blocked_UsePing = true;
std::string Blocked_CustomClient[CustomClientCount];

// [Tasks]
bool Tasks_SchedulerEnabled = false;
TSchedulerTask SchedulerTasks[SchedulerTaskCount];

// [Colors]
int32_t Colors_clBackground = 16777215;
int32_t Colors_clText = 0;
int32_t Colors_clError = 255;
int32_t Colors_clWallop = 10510336;
int32_t Colors_clAnnounce = 10485856;
int32_t Colors_clWhowas = 6291552;
int32_t Colors_clPong = 6291552;
int32_t Colors_clOffline = 6303744;
int32_t Colors_clOnline = 10510336;
int32_t Colors_clDebugData = 96;
int32_t Colors_clNapigator = 24576;
int32_t Colors_clRemoteSearch = 32768;
int32_t Colors_clSearch = 10485920;
int32_t Colors_clBrowse = 14680288;
int32_t Colors_clTransfer = 6291552;
int32_t Colors_clTopic = 11534432;
int32_t Colors_clChannelMessage = 0;
int32_t Colors_clChannelMyMessage = 4210752;
int32_t Colors_clChannelEmote = 6316032;
int32_t Colors_clChannelMyEmote = 8421376;
int32_t Colors_clChannelJoin = 10510336;
int32_t Colors_clChannelPart = 6303744;
int32_t Colors_clChatMessage = 10485760;
int32_t Colors_clChatMyMessage = 0;
int32_t Colors_clOpsay = 10510336;

// [Interface]
bool Interface_ShowToolBar = true;
bool Interface_HideRegisterBtn = false;
bool Interface_HideStatus2 = false;
bool Interface_HideStatus3 = false;
bool Interface_HideStatus4 = false;
bool Interface_HideStatus5 = false;
int32_t Interface_Left = 100;
int32_t Interface_Top = 100;
int32_t Interface_Width = 800;
int32_t Interface_Height = 600;
int32_t Interface_FontSizeMain = 8;
int32_t Interface_FontSizeSettings = 8;
int32_t Interface_FontSizeChannels = 8;
int32_t Interface_FontSizeChat = 8;
int32_t Interface_FontSizeWhois = 8;
int32_t Interface_FontSizeBrowse = 8;
int32_t Interface_FontSizeOthers = 8;
int32_t Interface_FontSizeMenus = 8;
bool Interface_StayOnTop = false;
int32_t Interface_State = 0;
int32_t Interface_Splitter = 150;
bool Interface_CloseWindow = false;
bool Interface_SwitchChat = true;
bool Interface_CBUsersModes = true;
bool Interface_CBUsersUsers = true;
bool Interface_CBUsersLeeched = true;
bool Interface_CBUsersMuzzled = false;
bool Interface_CBUsersLocal = true;
bool Interface_CBUsersRemote = true;
std::string Interface_UsersFilter = "*";
std::string Interface_UsersServer = "*";
std::string Interface_RegFilter = "*";
std::string Interface_UsersReason = "no reason";
std::string Interface_RegReason = "no reason";
std::string Interface_ChReason = "no reason";
std::string Interface_BanReason = "no reason";
std::string Interface_UnBanReason = "no reason";
int32_t Interface_SortUsers = 0;
int32_t Interface_SortRegistered = 0;
int32_t Interface_SortServers = 0;
int32_t Interface_SortChannels = 0;
int32_t Interface_SortBans = 0;
int32_t Interface_SortLists = 0;
int32_t Interface_SortHotlist = 0;
bool Interface_RefreshServers = false;
bool Interface_IsAway = false;
bool Interface_AwayPopup = false;
std::string Interface_AwayMessage = "I am away.";
bool Interface_UsersListHideLevel = false;
bool Interface_UsersListHideShared = false;
bool Interface_UsersListHideSoft = false;
bool Interface_UsersListHideSpeed = false;
bool Interface_UsersListHideIP = false;
bool Interface_UsersListHidePort = true;
bool Interface_UsersListHideTime = true;
bool Interface_UsersListHideTransfers = true;
bool Interface_UsersListHideTotal = true;
bool Interface_UsersListHideServer = false;
std::vector<int32_t> Interface_BansList;
std::vector<int32_t> Interface_ChannelsList;
std::vector<int32_t> Interface_HotListList;
std::vector<int32_t> Interface_ListsList;
std::vector<int32_t> Interface_RegisteredList;
std::vector<int32_t> Interface_ServersList;
std::vector<int32_t> Interface_UsersList;
int32_t Interface_ServersRefresh = 30000;

int32_t LinkAlarmCountdown = 0;
bool BlockLineNeedsMime = false;
int32_t MXUsers = 0;
int32_t OldReportSocket = -1;
int32_t NewReportSocket = -1;

void SetAutoRestartInterval(int32_t Hours) {
  Server_AutoRestartInterval = Hours;
  Server_AutoRestartIntervalMs = int64_t{Hours} * 3600000;
}

namespace {

// Each entry takes the global's value at start-up, before anything has changed it, as its default.
TSettingKey Key(const char *Section, const char *Name, bool &V, uint8_t Flags = 0,
                const char *SaveKey = nullptr) {
  return {Section, Name, stBool, &V, V ? 1 : 0, {}, Flags, SaveKey ? SaveKey : Name};
}
TSettingKey Key(const char *Section, const char *Name, int32_t &V, uint8_t Flags = 0) {
  return {Section, Name, stInt, &V, V, {}, Flags, Name};
}
TSettingKey Key(const char *Section, const char *Name, int64_t &V, uint8_t Flags = 0) {
  return {Section, Name, stInt64, &V, V, {}, Flags, Name};
}
TSettingKey Key(const char *Section, const char *Name, uint8_t &V, uint8_t Flags = 0) {
  return {Section, Name, stByte, &V, V, {}, Flags, Name};
}
TSettingKey Key(const char *Section, const char *Name, std::string &V, uint8_t Flags = 0) {
  return {Section, Name, stString, &V, 0, V, Flags, Name};
}

} // namespace

const std::vector<TSettingKey> SettingKeys = {
    Key("Server", "TimeoutRemoteSearch", Server_TimeoutRemoteSearch),
    Key("Server", "CPUUsage5", Server_CPUUsage5),
    Key("Server", "CPUDisable", Server_CPUDisable),
    Key("Server", "SocketsInterface", Server_SocketsInterface),
    Key("Server", "UserSocketsDefault", Server_UserSocketsDefault),
    Key("Server", "UserSocketsSend", Server_UserSocketsSend),
    Key("Server", "UserSocketsRecv", Server_UserSocketsRecv),
    Key("Server", "ServerSocketsDefault", Server_ServerSocketsDefault),
    Key("Server", "ServerSocketsSend", Server_ServerSocketsSend),
    Key("Server", "ServerSocketsRecv", Server_ServerSocketsRecv),
    Key("Server", "TimeoutLogin", Server_TimeoutLogin),
    Key("Server", "NetworkHub", Server_NetworkHub),
    Key("Server", "RegisteredOnly", Server_RegisteredOnly),
    Key("Server", "AllowRegister", Server_AllowRegister),
    Key("Servers", "AcceptRemoteUserRegistrations", Servers_AcceptRemoteUserRegistrations),
    Key("Server", "AllowLink", Server_AllowLink),
    Key("Server", "LinkOnly1", Server_LinkOnly1),
    Key("Server", "RegisteredUser", Server_RegisteredUser),
    Key("Server", "Alias", Server_Alias, skNoLoad | skNoSave),
    Key("Server", "NoStatsAlias", Server_NoStatsAlias),
    Key("Server", "AllowedServers", Server_AllowedServers),
    Key("Server", "RestrictOutgoingConnections", Server_RestrictOutgoingConnections),
    Key("Server", "RestrictedList", Server_RestrictedList),
    Key("Server", "RemoteRebootOK", Server_RemoteRebootOK),
    Key("Server", "RemoteShutDownOK", Server_RemoteShutDownOK),
    Key("Server", "RemoteAllowedOK", Server_RemoteAllowedOK),
    Key("Server", "RemoteServerPassOK", Server_RemoteServerPassOK),
    Key("Server", "RemoteAdminPass", Server_RemoteAdminPass),
    Key("Server", "AutoRestart", Server_AutoRestart),
    Key("Server", "AutoRestartInterval", Server_AutoRestartInterval),
    Key("Server", "RestartSound", Server_RestartSound),
    Key("Server", "RestartedAutomatically", Server_RestartedAutomatically),
    Key("Server", "AutolinkDelay", Server_AutolinkDelay),
    Key("Server", "AutolinkDelayTime", Server_AutolinkDelayTime),
    Key("Server", "Language", Server_Language),
    Key("Server", "MaxConnections", Server_MaxConnections),
    Key("Server", "MaxUsersPerMinute", Server_MaxUsersPerMinute),
    Key("Server", "Stats", Server_Stats),
    Key("Server", "MaxHotList", Server_MaxHotList),
    Key("Server", "MaxIgnoreList", Server_MaxIgnoreList),
    Key("Server", "MaxClones", Server_MaxClones),
    Key("Server", "ForcedPwEnabled", Server_ForcedPwEnabled),
    Key("Server", "ForcedPw", Server_ForcedPw),
    Key("Server", "MemoryLimit", Server_MemoryLimit, skNoLoad),
    Key("Server", "ReconnectDelay", Server_ReconnectDelay),
    Key("Server", "Reconnect180", Server_Reconnect180),
    Key("Server", "MaxSearchesPM", Server_MaxSearchesPM),
    Key("Server", "MaxbrowsesP3M", Server_MaxbrowsesP3M),
    Key("Server", "NoSelfBrowse", Server_NoSelfBrowse),
    Key("Server", "NoBrowse", Server_NoBrowse),
    Key("Server", "SearchLagNoForwardRequests", Server_SearchLagNoForwardRequests),
    Key("Server", "SearchLagNoForwardResults", Server_SearchLagNoForwardResults),
    Key("Server", "BrowseLagNoForwardRequests", Server_BrowseLagNoForwardRequests),
    Key("Server", "BrowseLagNoForwardResults", Server_BrowseLagNoForwardResults),
    Key("Server", "UpdateBanConnInfo", Server_UpdateBanConnInfo),
    Key("Server", "udp", Server_udp),
    Key("Server", "DefSearchResults", Server_DefSearchResults),
    Key("Server", "MaxSearchResults", Server_MaxSearchResults),
    Key("Server", "MaxRemoteSearchResults", Server_MaxRemoteSearchResults),
    Key("Server", "MaxBrowseResults", Server_MaxBrowseResults),
    Key("Server", "MaxRemoteBrowseResults", Server_MaxRemoteBrowseResults),
    Key("Server", "SyncRegistered", Server_SyncRegistered),
    Key("Server", "SyncBans", Server_SyncBans, skNoLoad),
    Key("Server", "SyncBlockList", Server_SyncBlockList, skNoLoad),
    Key("Server", "SyncChannelMotd", Server_SyncChannelMotd),
    Key("Server", "DeleteEmptyChannels", Server_DeleteEmptyChannels),
    Key("Server", "SyncFriends", Server_SyncFriends),
    Key("Server", "AcceptFriends", Server_AcceptFriends),
    Key("Server", "AutoLinkEnabled", Server_AutoLinkEnabled),
    Key("Server", "AlarmInterval", Server_AlarmInterval),
    Key("Server", "MetaServer", Server_MetaServer),
    Key("Server", "MetaPort", Server_MetaPort),
    Key("Server", "LimitServers", Server_LimitServers),
    Key("Server", "MaxServers", Server_MaxServers),
    Key("Server", "LimitHubUsers", Server_LimitHubUsers),
    Key("Server", "MaxHubUsers", Server_MaxHubUsers),
    Key("Server", "WallopServerBans", Server_WallopServerBans),
    Key("Server", "RedirectCQEX", Server_RedirectCQEX),
    Key("Server", "BanMail", Server_BanMail),
    Key("Server", "RedirectURL", Server_RedirectURL),
    Key("Server", "MaxBandwidthUp", Server_MaxBandwidthUp),
    Key("Server", "MaxBandwidthDown", Server_MaxBandwidthDown),
    Key("Server", "LimitServersBandwidth", Server_LimitServersBandwidth),
    Key("Server", "FriendSound", Server_FriendSound),
    Key("Server", "HotlistSound", Server_HotlistSound),
    Key("Log", "SaveToFile", Log_SaveToFile),
    Key("Log", "LogConsoleData", Log_LogConsoleData),
    Key("Log", "LogCommands", Log_LogCommands),
    Key("Log", "Napigator", Log_Napigator),
    Key("Log", "Dagsta", Log_Dagsta),
    Key("Log", "Login", Log_Login),
    Key("Log", "Search", Log_Search),
    Key("Log", "RemoteSearch", Log_RemoteSearch),
    Key("Log", "Browse", Log_Browse),
    Key("Log", "Transfers", Log_Transfers),
    Key("Log", "Dyndns", Log_Dyndns),
    Key("Log", "Pm", Log_Pm),
    Key("Log", "ServerCommands", Log_ServerCommands),
    Key("Log", "WriteStats", Log_WriteStats),
    Key("Log", "ClearServerStats", Log_ClearServerStats),
    Key("Log", "ClearClientStats", Log_ClearClientStats),
    Key("Channels", "AllowCreate", Channels_AllowCreate),
    Key("Channels", "MaxChannels", Channels_MaxChannels),
    Key("Channels", "MaxChannelsTotal", Channels_MaxChannelsTotal),
    Key("Channels", "BlockCQEXColors", Channels_BlockCQEXColors),
    Key("Channels", "OldOpSay", Channels_OldOpSay),
    Key("Channels", "MaxPrivateMessage", Channels_MaxPrivateMessage),
    Key("Channels", "MaxChatMessage", Channels_MaxChatMessage),
    Key("Channels", "ShowOperators", Channels_ShowOperators),
    Key("Channels", "TimeStamp", Channels_TimeStamp, 0, "Timestamp"),
    Key("Channels", "LowerCase", Channels_LowerCase, skNoSave),
    Key("Channels", "PreventShouting", Channels_PreventShouting),
    Key("Channels", "ChatFlash", Channels_ChatFlash),
    Key("Channels", "ChatMinimize", Channels_ChatMinimize),
    Key("Channels", "WallopAsMessage", Channels_WallopAsMessage),
    Key("Channels", "WallopSound", Channels_WallopSound),
    Key("Channels", "ChatSound", Channels_ChatSound),
    Key("Channels", "FloodRepeat", Channels_FloodRepeat),
    Key("Channels", "FloodSame", Channels_FloodSame),
    Key("Channels", "FloodWarning", Channels_FloodWarning),
    Key("Channels", "FloodEnabled", Channels_FloodEnabled),
    Key("Levels", "Leech", LevelNames[0]),
    Key("Levels", "User", LevelNames[1]),
    Key("Levels", "Moderator", LevelNames[2]),
    Key("Levels", "Admin", LevelNames[3]),
    Key("Levels", "Elite", LevelNames[4]),
    Key("Levels", "Console", LevelNames[5]),
    Key("Share", "Inform", Share_Inform),
    Key("Share", "MaxShare", Share_MaxShare),
    Key("Share", "MinFileName", Share_MinFileName),
    Key("Share", "AutoFriendAdd", Share_AutoFriendAdd),
    Key("Share", "AutoFriendAddMin", Share_AutoFriendAddMin),
    Key("Share", "MaxIndex", Share_MaxIndex),
    Key("Share", "MinDuration", Share_MinDuration),
    Key("Share", "ServerFilesLimit", Share_ServerFilesLimit),
    Key("Share", "MaxAudio", Share_MaxAudio),
    Key("Share", "MinSizeAudio", Share_MinSizeAudio),
    Key("Share", "MaxSizeAudio", Share_MaxSizeAudio),
    Key("Share", "MaxVideo", Share_MaxVideo),
    Key("Share", "MinSizeVideo", Share_MinSizeVideo),
    Key("Share", "MaxSizeVideo", Share_MaxSizeVideo),
    Key("Share", "MaxImages", Share_MaxImages),
    Key("Share", "MinSizeImage", Share_MinSizeImage),
    Key("Share", "MaxSizeImage", Share_MaxSizeImage),
    Key("Share", "MaxApps", Share_MaxApps),
    Key("Share", "MinSizeApp", Share_MinSizeApp),
    Key("Share", "MaxSizeApp", Share_MaxSizeApp),
    Key("Share", "MaxCD", Share_MaxCD),
    Key("Share", "MinSizeCD", Share_MinSizeCD),
    Key("Share", "MaxSizeCD", Share_MaxSizeCD),
    Key("Share", "MaxText", Share_MaxText),
    Key("Share", "MinSizeText", Share_MinSizeText),
    Key("Share", "MaxSizeText", Share_MaxSizeText),
    Key("Share", "MaxMP3", Share_MaxMP3),
    Key("Share", "MinSizeMP3", Share_MinSizeMP3),
    Key("Share", "MaxSizeMP3", Share_MaxSizeMP3),
    Key("Share", "CheckDup", Share_CheckDup),
    Key("Share", "MP3 Extensions", Share_MP3Extensions),
    Key("Share", "Audio Extensions", Share_AudioExtensions),
    Key("Share", "Video Extensions", Share_VideoExtensions),
    Key("Share", "Text Extensions", Share_TextExtensions),
    Key("Share", "Image Extensions", Share_ImageExtensions),
    Key("Share", "App Extensions", Share_AppExtensions),
    Key("Share", "CD Extensions", Share_CDExtensions),
    Key("BlockList", "AllowShare", BlockList_AllowShare),
    Key("BlockList", "AllowShareAdmins", BlockList_AllowShareAdmins),
    Key("BlockList", "CheckMods", BlockList_CheckMods),
    Key("BlockList", "Extchar", BlockList_Extchar),
    Key("BlockList", "Incomplete", BlockList_Incomplete),
    Key("BlockList", "DisableFakeExt", BlockList_DisableFakeExt),
    Key("BlockList", "FakeExt", BlockList_FakeExt),
    Key("Share", "Share320", Share_Share320),
    Key("Share", "Share256", Share_Share256),
    Key("Share", "Share224", Share_Share224),
    Key("Share", "Share192", Share_Share192),
    Key("Share", "Share160", Share_Share160),
    Key("Share", "Share128", Share_Share128),
    Key("Share", "Share112", Share_Share112),
    Key("Share", "Share96", Share_Share96),
    Key("Share", "Share80", Share_Share80),
    Key("Share", "Share64", Share_Share64),
    Key("Share", "Share56", Share_Share56),
    Key("Share", "Share48", Share_Share48),
    Key("Share", "Share40", Share_Share40),
    Key("Share", "Share32", Share_Share32),
    Key("Share", "Share24", Share_Share24),
    Key("Share", "ShareUnknown", Share_ShareUnknown),
    Key("Share", "MinShare", Share_MinShare),
    Key("Share", "MinShareDelay", Share_MinShareDelay),
    Key("Share", "MinShareBan", Share_MinShareBan),
    Key("Share", "MinShareBanIP", Share_MinShareBanIP),
    Key("Share", "MinShareBanTime", Share_MinShareBanTime),
    Key("Share", "MinShareNoText", Share_MinShareNoText),
    Key("Share", "NumberAndSize", Share_NumberAndSize),
    Key("Share", "MinShareFullOnly", Share_MinShareFullOnly),
    Key("Share", "MinShareKillMax", Share_MinShareKillMax),
    Key("Share", "MinShareKillLimit", Share_MinShareKillLimit),
    Key("Share", "MinShareKickChat", Share_MinShareKickChat),
    Key("Console", "AutoJoinRoom1", Console_AutoJoinRoom1),
    Key("Console", "AutoJoinRoom2", Console_AutoJoinRoom2),
    Key("Console", "AutoJoinRoom3", Console_AutoJoinRoom3),
    Key("Console", "AutoJoinRoom1Level", Console_AutoJoinRoom1Level),
    Key("Console", "AutoJoinRoom2Level", Console_AutoJoinRoom2Level),
    Key("Console", "AutoJoinRoom3Level", Console_AutoJoinRoom3Level),
    Key("Console", "AutoJoinRoom1Priv", Console_AutoJoinRoom1Priv),
    Key("Console", "AutoJoinRoom2Priv", Console_AutoJoinRoom2Priv),
    Key("Console", "AutoJoinRoom3Priv", Console_AutoJoinRoom3Priv),
    Key("Console", "ChatTimeStamp", Console_ChatTimeStamp),
    Key("Napigator", "Host", Napigator_Host),
    Key("Napigator", "Port", Napigator_Port),
    Key("Napigator", "User", Napigator_User),
    Key("Napigator", "Password", Napigator_Password),
    Key("Napigator", "Enabled", Napigator_Enabled),
    Key("Napigator", "ReportPort", Napigator_ReportPort, skNoLoad),
    Key("Napigator", "ReportIP", Napigator_ReportIP),
    Key("Napigator", "AutoDisconnect", Napigator_AutoDisconnect),
    Key("Napigator", "Delay", Napigator_Delay),
    Key("Napigator", "FakeIP", Napigator_FakeIP, skNoSave),
    Key("Dagsta", "Host", Dagsta_Host),
    Key("Dagsta", "Port", Dagsta_Port),
    Key("Dagsta", "User", Dagsta_User),
    Key("Dagsta", "Password", Dagsta_Password),
    Key("Dagsta", "Enabled", Dagsta_Enabled),
    Key("Dagsta", "ReportPort", Dagsta_ReportPort, skNoLoad),
    Key("Dagsta", "ReportIP", Dagsta_ReportIP),
    Key("Dagsta", "AutoDisconnect", Dagsta_AutoDisconnect),
    Key("Dagsta", "Delay", Dagsta_Delay),
    Key("Blocked", "CustomMessage", Blocked_CustomMessage),
    Key("Blocked", "UseCustomMessage", Blocked_UseCustomMessage),
    Key("Blocked", "FriendsNoBlockedSoft", Blocked_FriendsNoBlockedSoft),
    Key("Blocked", "LimitMX", Blocked_LimitMX),
    Key("Blocked", "QuotaMX", Blocked_QuotaMX),
    Key("Blocked", "MXBanTime", Blocked_MXBanTime),
    Key("Blocked", "BanFakeMX", Blocked_BanFakeMX),
    Key("Blocked", "UsePing", Blocked_UsePing, skNoLoad),
    Key("OldReport", "Enabled", OldReport_Enabled),
    Key("OldReport", "Port", OldReport_Port),
    Key("NewReport", "Enabled", NewReport_Enabled),
    Key("NewReport", "Port", NewReport_Port),
    Key("NewReport", "HideHub", NewReport_HideHub),
    Key("Announcements", "Enabled", Announcements_Enabled),
    Key("Announcements", "Random", Announcements_Random),
    Key("Announcements", "PrivateMessage", Announcements_PrivateMessage),
    Key("Announcements", "User", Announcements_User),
    Key("Announcements", "Timer", Announcements_Timer),
    Key("Clonekiller", "Enabled", Clonekiller_Enabled),
    Key("Clonekiller", "Allowed_Clones", Clonekiller_Allowed_Clones),
    Key("Lagmeter", "Enabled", Lagmeter_Enabled),
    Key("Lagmeter", "Wallop", Lagmeter_Wallop),
    Key("Lagmeter", "Level", Lagmeter_Level),
    Key("Timesync", "Enabled", Timesync_Enabled),
    Key("Timesync", "Server", Timesync_Server),
    Key("Dyndns", "User", Dyndns_User),
    Key("Dyndns", "Pass", Dyndns_Pass),
    Key("Dyndns", "System", Dyndns_System),
    Key("Dyndns", "Host", Dyndns_Host),
    Key("Dyndns", "Wildcard", Dyndns_Wildcard),
    Key("Dyndns", "Backmx", Dyndns_Backmx),
    Key("Dyndns", "Offline", Dyndns_Offline),
    Key("Dyndns", "Mx", Dyndns_Mx),
    Key("Dyndns", "Enabled", Dyndns_Enabled),
    Key("Outgoing", "ReleaseHost", Outgoing_ReleaseHost),
    Key("Outgoing", "DyndnsCheckHost", Outgoing_DyndnsCheckHost),
    Key("Outgoing", "DyndnsUpdateHost", Outgoing_DyndnsUpdateHost),
    Key("Tasks", "SchedulerEnabled", Tasks_SchedulerEnabled),
    Key("Colors", "clBackground", Colors_clBackground),
    Key("Colors", "clText", Colors_clText),
    Key("Colors", "clError", Colors_clError),
    Key("Colors", "clWallop", Colors_clWallop),
    Key("Colors", "clAnnounce", Colors_clAnnounce),
    Key("Colors", "clWhowas", Colors_clWhowas),
    Key("Colors", "clPong", Colors_clPong),
    Key("Colors", "clOffline", Colors_clOffline),
    Key("Colors", "clOnline", Colors_clOnline),
    Key("Colors", "clDebugData", Colors_clDebugData),
    Key("Colors", "clNapigator", Colors_clNapigator),
    Key("Colors", "clRemoteSearch", Colors_clRemoteSearch),
    Key("Colors", "clSearch", Colors_clSearch),
    Key("Colors", "clBrowse", Colors_clBrowse),
    Key("Colors", "clTransfer", Colors_clTransfer),
    Key("Colors", "clTopic", Colors_clTopic),
    Key("Colors", "clChannelMessage", Colors_clChannelMessage),
    Key("Colors", "clChannelMyMessage", Colors_clChannelMyMessage),
    Key("Colors", "clChannelEmote", Colors_clChannelEmote),
    Key("Colors", "clChannelMyEmote", Colors_clChannelMyEmote),
    Key("Colors", "clChannelJoin", Colors_clChannelJoin),
    Key("Colors", "clChannelPart", Colors_clChannelPart),
    Key("Colors", "clChatMessage", Colors_clChatMessage),
    Key("Colors", "clChatMyMessage", Colors_clChatMyMessage),
    Key("Colors", "clOpsay", Colors_clOpsay),
    Key("Interface", "ShowToolBar", Interface_ShowToolBar),
    Key("Interface", "HideRegisterBtn", Interface_HideRegisterBtn),
    Key("Interface", "HideStatus2", Interface_HideStatus2),
    Key("Interface", "HideStatus3", Interface_HideStatus3),
    Key("Interface", "HideStatus4", Interface_HideStatus4),
    Key("Interface", "HideStatus5", Interface_HideStatus5),
    Key("Interface", "Left", Interface_Left, skNoSave),
    Key("Interface", "Top", Interface_Top, skNoSave),
    Key("Interface", "Width", Interface_Width, skNoSave),
    Key("Interface", "Height", Interface_Height, skNoSave),
    Key("Interface", "FontSizeMain", Interface_FontSizeMain),
    Key("Interface", "FontSizeSettings", Interface_FontSizeSettings),
    Key("Interface", "FontSizeChannels", Interface_FontSizeChannels),
    Key("Interface", "FontSizeChat", Interface_FontSizeChat),
    Key("Interface", "FontSizeWhois", Interface_FontSizeWhois),
    Key("Interface", "FontSizeBrowse", Interface_FontSizeBrowse),
    Key("Interface", "FontSizeOthers", Interface_FontSizeOthers),
    Key("Interface", "FontSizeMenus", Interface_FontSizeMenus),
    Key("Interface", "StayOnTop", Interface_StayOnTop),
    Key("Interface", "State", Interface_State),
    Key("Interface", "Splitter", Interface_Splitter, skNoSave),
    Key("Interface", "CloseWindow", Interface_CloseWindow),
    Key("Interface", "SwitchChat", Interface_SwitchChat),
    Key("Interface", "CBUsersModes", Interface_CBUsersModes),
    Key("Interface", "CBUsersUsers", Interface_CBUsersUsers),
    Key("Interface", "CBUsersLeeched", Interface_CBUsersLeeched),
    Key("Interface", "CBUsersMuzzled", Interface_CBUsersMuzzled),
    Key("Interface", "CBUsersLocal", Interface_CBUsersLocal),
    Key("Interface", "CBUsersRemote", Interface_CBUsersRemote),
    Key("Interface", "UsersFilter", Interface_UsersFilter),
    Key("Interface", "UsersServer", Interface_UsersServer),
    Key("Interface", "RegFilter", Interface_RegFilter),
    Key("Interface", "UsersReason", Interface_UsersReason),
    Key("Interface", "RegReason", Interface_RegReason),
    Key("Interface", "ChReason", Interface_ChReason),
    Key("Interface", "BanReason", Interface_BanReason),
    Key("Interface", "UnBanReason", Interface_UnBanReason),
    Key("Interface", "SortUsers", Interface_SortUsers),
    Key("Interface", "SortRegistered", Interface_SortRegistered),
    Key("Interface", "SortServers", Interface_SortServers),
    Key("Interface", "SortChannels", Interface_SortChannels),
    Key("Interface", "SortBans", Interface_SortBans),
    Key("Interface", "SortLists", Interface_SortLists),
    Key("Interface", "SortHotlist", Interface_SortHotlist),
    Key("Interface", "RefreshServers", Interface_RefreshServers),
    Key("Interface", "IsAway", Interface_IsAway),
    Key("Interface", "AwayPopup", Interface_AwayPopup),
    Key("Interface", "AwayMessage", Interface_AwayMessage),
    Key("Interface", "UsersListHideLevel", Interface_UsersListHideLevel),
    Key("Interface", "UsersListHideShared", Interface_UsersListHideShared),
    Key("Interface", "UsersListHideSoft", Interface_UsersListHideSoft),
    Key("Interface", "UsersListHideSpeed", Interface_UsersListHideSpeed),
    Key("Interface", "UsersListHideIP", Interface_UsersListHideIP),
    Key("Interface", "UsersListHidePort", Interface_UsersListHidePort),
    Key("Interface", "UsersListHideTime", Interface_UsersListHideTime),
    Key("Interface", "UsersListHideTransfers", Interface_UsersListHideTransfers),
    Key("Interface", "UsersListHideTotal", Interface_UsersListHideTotal),
    Key("Interface", "UsersListHideServer", Interface_UsersListHideServer),
    Key("Interface", "ServersRefresh", Interface_ServersRefresh),
};

const std::array<bool, BlockedClientCount> DefaultBlockedClients = std::to_array(BlockedClients);

namespace {

// The defaults of the settings that are not in SettingKeys, taken the same way.
const auto DefaultPorts = std::to_array(Server_Ports);
const std::string DefaultOwnServerName = OwnServerName;
const std::string DefaultAlias = Server_Alias;
const std::string DefaultConsoleUser = Console_User;
const int64_t DefaultMinShareSize = Share_MinShareSize;

} // namespace

void ResetSettings() {
  for (const TSettingKey &K : SettingKeys)
    VisitSettingKey(K, [](auto &Value, const auto &Default) { Value = Default; });
  std::copy(DefaultPorts.begin(), DefaultPorts.end(), Server_Ports);
  OwnServerName = DefaultOwnServerName;
  ServerHandle = 0;
  Server_Alias = DefaultAlias;
  SetAutoRestartInterval(Server_AutoRestartInterval);
  Share_MinShareSize = DefaultMinShareSize;
  Console_User = DefaultConsoleUser;
  Console_UserMode = 0;
  Console_Speed = 0;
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
