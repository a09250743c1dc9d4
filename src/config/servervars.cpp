#include "config/servervars.h"

#include "base/classes2.h"
#include "base/quendstrings.h"
#include "config/settings.h"

#include <iterator>
#include <string>

namespace {

using G = TVarGroup;
using K = TVarKind;
using R = TVarRule;

constexpr int64_t MiB = 1048576;
constexpr int64_t FileSizeMax = 10737418240; // 10 GiB

TServerVar B(const char *Name, G Group, bool &V, R Rule = R::None) {
  return {Name, Group, K::Bool, &V, 0, 1, 1, 1, Rule};
}
TServerVar I(const char *Name, G Group, int32_t &V, int64_t Min, int64_t Max, int64_t Scale = 1,
             int64_t ShowDiv = 1, R Rule = R::None) {
  return {Name, Group, K::Int, &V, Min, Max, Scale, ShowDiv, Rule};
}
TServerVar U(const char *Name, G Group, int32_t &V, int64_t Min, int64_t Max, int64_t Scale = 1,
             int64_t ShowDiv = 1, R Rule = R::None) {
  return {Name, Group, K::Cardinal, &V, Min, Max, Scale, ShowDiv, Rule};
}
TServerVar L(const char *Name, int64_t &V, int64_t Max, int64_t Scale = 1) {
  return {Name, G::Share, K::Int64, &V, 0, Max, Scale, Scale, R::None};
}
TServerVar T(const char *Name, std::string &V) { return {Name, G::Restricted, K::Text, &V}; }

const TServerVar Vars[] = {
    // General
    B("registered_only", G::General, Server_RegisteredOnly, R::NotOnWhileHub),
    B("allow_register", G::General, Server_AllowRegister),
    I("max_users", G::General, Server_MaxConnections, 0, 65535),
    U("stats_delay", G::General, Server_Stats, 15000, 300000, 1000, 1000),
    I("max_hotlist", G::General, Server_MaxHotList, 0, 256),
    I("max_ignorelist", G::General, Server_MaxIgnoreList, 0, 256),
    I("max_clones", G::General, Server_MaxClones, 0, 256),
    I("memory_limit", G::General, Server_MemoryLimit, 0, 2147483647, MiB, MiB),
    B("network_hub", G::General, Server_NetworkHub),
    B("hub_syncreg", G::General, Server_SyncRegistered),
    B("hub_syncban", G::General, Server_SyncBans),
    B("hub_syncblock", G::General, Server_SyncBlockList),
    B("hub_syncchmotd", G::General, Server_SyncChannelMotd),
    B("autolink_enabled", G::General, Server_AutoLinkEnabled),
    B("delete_empty_channels", G::General, Server_DeleteEmptyChannels),
    U("max_cpu_usage", G::General, Server_CPUUsage5, 0, 65535),
    B("max_cpu_disable", G::General, Server_CPUDisable, R::OwnerWhileOff),
    I("def_search_results", G::General, Server_DefSearchResults, 50, 65535),
    I("max_search_results", G::General, Server_MaxSearchResults, 100, 65535),
    I("max_browse_results", G::General, Server_MaxBrowseResults, 0, 65535),
    I("max_remote_browse_results", G::General, Server_MaxRemoteBrowseResults, 0, 65535),
    I("max_remote_search_results", G::General, Server_MaxRemoteSearchResults, 50, 65535),
    I("max_searches_pm", G::General, Server_MaxSearchesPM, 5, 50),
    I("max_browses_p3m", G::General, Server_MaxbrowsesP3M, 2, 20),
    B("allow_create_channels", G::General, Channels_AllowCreate),
    I("max_channels", G::General, Channels_MaxChannels, 0, 15),
    I("max_channels_total", G::General, Channels_MaxChannelsTotal, 0, 1023),
    B("block_cqex_chat", G::General, Channels_BlockCQEXColors),
    B("winmx_block", G::General, BlockedClients[2]),
    B("winmxj_block", G::General, BlockedClients[28]),
    B("winmx_detect", G::General, BlockedClients[23]),
    U("timeout_login", G::General, Server_TimeoutLogin, 10000, 300000, 1000, 1000),
    {"allow_link", G::General, K::LinkMode, &Server_AllowLink},
    B("drop_search_results", G::General, Server_SearchLagNoForwardResults),
    B("drop_search_requests", G::General, Server_SearchLagNoForwardRequests),
    B("drop_browse_results", G::General, Server_BrowseLagNoForwardResults),
    B("drop_browse_requests", G::General, Server_BrowseLagNoForwardRequests),
    U("timeout_remote_search", G::General, Server_TimeoutRemoteSearch, 30000, 300000, 1000, 1000),
    B("redirect_cqex", G::General, Server_RedirectCQEX),
    B("flood_enable", G::General, Channels_FloodEnabled),
    B("prevent_shouting", G::General, Channels_PreventShouting),
    B("autolink_only1", G::General, Server_LinkOnly1),
    I("max_users_per_minute", G::General, Server_MaxUsersPerMinute, 0, 65535),
    B("max_servers_enabled", G::General, Server_LimitServers),
    I("max_servers", G::General, Server_MaxServers, 1, 50),
    B("max_hub_users_enabled", G::General, Server_LimitHubUsers),
    I("max_hub_users", G::General, Server_MaxHubUsers, 1, 20000),
    {"auto_startup", G::General, K::FixedNo, nullptr},
    B("udp", G::General, Server_udp),
    U("bandwidth_maxup", G::General, Server_MaxBandwidthUp, 0, 65535),
    U("bandwidth_maxdown", G::General, Server_MaxBandwidthDown, 0, 65535),
    B("reconnect_delay", G::General, Server_ReconnectDelay),
    B("accept_remote_users", G::General, Servers_AcceptRemoteUserRegistrations),
    B("bandwidth_limitservers", G::General, Server_LimitServersBandwidth),
    B("update_bannedconnections", G::General, Server_UpdateBanConnInfo),
    B("ban_fakemx", G::General, Blocked_BanFakeMX),
    U("mx_banhours", G::General, Blocked_MXBanTime, 0, 0, 1, 3600, R::ShowOnly),
    I("quota_mx", G::General, Blocked_QuotaMX, 10, 90),
    B("lagmeter_enabled", G::General, Lagmeter_Enabled, R::ResetsLagmeter),
    U("lagmeterwallop", G::General, Lagmeter_Wallop, 0, 300000, 60000, 60000),
    B("clonekiller_enabled", G::General, Clonekiller_Enabled),
    // Share
    L("max_share_total", Share_ServerFilesLimit, 2147483647),
    I("max_share_audio", G::Share, Share_MaxAudio, 0, 65535),
    I("max_share_video", G::Share, Share_MaxVideo, 0, 65535),
    I("max_share_image", G::Share, Share_MaxImages, 0, 65535),
    I("max_share_app", G::Share, Share_MaxApps, 0, 65535),
    I("max_share_cd", G::Share, Share_MaxCD, 0, 65535),
    I("max_share_text", G::Share, Share_MaxText, 0, 65535),
    I("max_share_mp3", G::Share, Share_MaxMP3, 0, 65535),
    L("min_filesize_audio", Share_MinSizeAudio, FileSizeMax),
    L("max_filesize_audio", Share_MaxSizeAudio, FileSizeMax),
    L("min_filesize_video", Share_MinSizeVideo, FileSizeMax),
    L("max_filesize_video", Share_MaxSizeVideo, FileSizeMax),
    L("min_filesize_image", Share_MinSizeImage, FileSizeMax),
    L("max_filesize_image", Share_MaxSizeImage, FileSizeMax),
    L("min_filesize_app", Share_MinSizeApp, FileSizeMax),
    L("max_filesize_app", Share_MaxSizeApp, FileSizeMax),
    L("min_filesize_cd", Share_MinSizeCD, FileSizeMax),
    L("max_filesize_cd", Share_MaxSizeCD, FileSizeMax),
    L("min_filesize_text", Share_MinSizeText, FileSizeMax),
    L("max_filesize_text", Share_MaxSizeText, FileSizeMax),
    L("min_filesize_mp3", Share_MinSizeMP3, FileSizeMax),
    L("max_filesize_mp3", Share_MaxSizeMP3, FileSizeMax),
    I("min_filename", G::Share, Share_MinFileName, 0, 256),
    I("min_duration", G::Share, Share_MinDuration, 0, 65535),
    I("max_share", G::Share, Share_MaxShare, 0, 65535),
    I("min_share", G::Share, Share_MinShare, 0, 65535, 1, 1, R::UpToMaxShare),
    L("min_share_size", Share_MinShareSize, 15360 * MiB, MiB),
    B("min_share_killmax", G::Share, Share_MinShareKillMax),
    I("min_share_kill_limit", G::Share, Share_MinShareKillLimit, 5, 200),
    B("min_share_kickchat", G::Share, Share_MinShareKickChat),
    U("min_share_delay", G::Share, Share_MinShareDelay, 0, 3600000, 60000, 60000),
    B("min_share_ban", G::Share, Share_MinShareBan),
    B("min_share_banip", G::Share, Share_MinShareBanIP),
    I("min_share_bantime", G::Share, Share_MinShareBanTime, 60, 86400, 60, 60),
    B("min_share_fullonly", G::Share, Share_MinShareFullOnly),
    B("share_error_inform", G::Share, Share_Inform),
    B("share_checkdup", G::Share, Share_CheckDup),
    B("block_incomplete", G::Share, BlockList_Incomplete),
    B("block_extchar", G::Share, BlockList_Extchar),
    B("block_fakeext", G::Share, BlockList_DisableFakeExt),
    I("max_share_index", G::Share, Share_MaxIndex, 8, 128),
    B("minshare_and", G::Share, Share_NumberAndSize),
    B("wallop_serverban", G::Share, Server_WallopServerBans),
    // Restricted
    B("sockets_users_default", G::Restricted, Server_UserSocketsDefault),
    I("sockets_users_send", G::Restricted, Server_UserSocketsSend, 1024, 32768),
    I("sockets_users_recv", G::Restricted, Server_UserSocketsRecv, 1024, 32768),
    B("sockets_servers_default", G::Restricted, Server_ServerSocketsDefault),
    I("sockets_servers_send", G::Restricted, Server_ServerSocketsSend, 1024, 32768),
    I("sockets_servers_recv", G::Restricted, Server_ServerSocketsRecv, 1024, 32768),
    B("forced_password_enabled", G::Restricted, Server_ForcedPwEnabled),
    B("browse_disabled", G::Restricted, Server_NoBrowse),
    B("no_selfbrowse", G::Restricted, Server_NoSelfBrowse),
    B("old_opsay", G::Restricted, Channels_OldOpSay),
    I("max_privmsg_len", G::Restricted, Channels_MaxPrivateMessage, 128, 2044),
    I("max_channelmsg_len", G::Restricted, Channels_MaxChatMessage, 128, 2044),
    B("show_operators", G::Restricted, Channels_ShowOperators),
    I("flood_max_user_message", G::Restricted, Channels_FloodRepeat, 1, 64),
    I("flood_max_same_message", G::Restricted, Channels_FloodSame, 1, 64),
    B("flood_warning", G::Restricted, Channels_FloodWarning),
    B("restrict_outgoing", G::Restricted, Server_RestrictOutgoingConnections),
    B("meta_enabled", G::Restricted, Server_MetaServer),
    I("meta_port", G::Restricted, Server_MetaPort, 1, 65535),
    B("import_friends", G::Restricted, Server_AcceptFriends),
    B("export_friends", G::Restricted, Server_SyncFriends),
    T("level0", LevelNames[0]),
    T("level1", LevelNames[1]),
    T("level2", LevelNames[2]),
    T("level3", LevelNames[3]),
    T("level4", LevelNames[4]),
    T("level5", LevelNames[5]),
    B("friends_noblockedsoft", G::Restricted, Blocked_FriendsNoBlockedSoft),
    B("block_allowshare", G::Restricted, BlockList_AllowShare),
    B("block_allowshare_admins", G::Restricted, BlockList_AllowShareAdmins),
    B("block_checkmods", G::Restricted, BlockList_CheckMods),
    B("auto_restart", G::Restricted, Server_AutoRestart),
    U("auto_restart_interval", G::Restricted, Server_AutoRestartInterval, 1, 1440, 1, 1, R::RestartInterval),
    B("autolink_delay", G::Restricted, Server_AutolinkDelay),
    U("autolink_delaytime", G::Restricted, Server_AutolinkDelayTime, 1, 15),
    B("remote_reboot_ok", G::Restricted, Server_RemoteRebootOK),
    B("remote_shutdown_ok", G::Restricted, Server_RemoteShutDownOK),
    B("remote_allowed_ok", G::Restricted, Server_RemoteAllowedOK),
    B("remote_serverpass_ok", G::Restricted, Server_RemoteServerPassOK),
    B("log_to_file", G::Restricted, Log_SaveToFile),
    B("log_commands", G::Restricted, Log_LogCommands),
    B("log_servercommands", G::Restricted, Log_ServerCommands),
    B("save_stats", G::Restricted, Log_WriteStats),
    B("clear_serverstats", G::Restricted, Log_ClearServerStats),
    B("clear_clientstats", G::Restricted, Log_ClearClientStats),
    B("auto_friendadd", G::Restricted, Share_AutoFriendAdd),
    I("auto_friendadd_minimum", G::Restricted, Share_AutoFriendAddMin, 0, 65535),
    B("ann_enabled", G::Restricted, Announcements_Enabled),
    B("ann_random", G::Restricted, Announcements_Random),
    // Typed in hours, shown in the seconds it is kept in.
    U("ann_delay", G::Restricted, Announcements_Timer, 3600, 86400, 3600, 1),
    T("ann_user", Announcements_User),
    B("old_report_enabled", G::Restricted, OldReport_Enabled),
    B("new_report_enabled", G::Restricted, NewReport_Enabled),
    I("old_report_port", G::Restricted, OldReport_Port, 0, 65535),
    I("new_report_port", G::Restricted, NewReport_Port, 0, 65535),
    B("new_report_hide_hub", G::Restricted, NewReport_HideHub),
    B("stats_noalias", G::Restricted, Server_NoStatsAlias),
    I("alarm_interval", G::Restricted, Server_AlarmInterval, 0, 1440),
    T("banmail", Server_BanMail),
    T("redirect_url", Server_RedirectURL),
    B("napigator_enabled", G::Restricted, Napigator_Enabled),
    B("napigator_autodisconnect", G::Restricted, Napigator_AutoDisconnect),
};

struct TVarLists {
  TMyStringList General, Share, Restricted;
  TVarLists() {
    for (const TServerVar &V : Vars)
      (V.Group == G::General ? General : V.Group == G::Share ? Share : Restricted).Add(V.Name);
    General.Sort();
    Share.Sort();
    Restricted.Sort();
  }
};

const TVarLists &Lists() {
  static const TVarLists Instance;
  return Instance;
}

std::string LinkModeWord(int32_t Mode) {
  switch (Mode) {
  case 0:
    return "all";
  case 2:
    return "none";
  case 3:
    return "custom";
  default:
    return "list";
  }
}

} // namespace

const TServerVar *FindServerVar(std::string_view Name) {
  for (const TServerVar &V : Vars)
    if (Name == V.Name)
      return &V;
  return nullptr;
}

std::string ServerVarText(const TServerVar &Var) {
  switch (Var.Kind) {
  case K::Bool:
    return *static_cast<const bool *>(Var.Value) ? "yes" : "no";
  case K::Int:
    return std::to_string(*static_cast<const int32_t *>(Var.Value) / Var.ShowDiv);
  case K::Cardinal:
    return std::to_string(static_cast<uint32_t>(*static_cast<const int32_t *>(Var.Value)) / Var.ShowDiv);
  case K::Int64:
    return std::to_string(*static_cast<const int64_t *>(Var.Value) / Var.ShowDiv);
  case K::Text:
    return *static_cast<const std::string *>(Var.Value);
  case K::LinkMode:
    return LinkModeWord(*static_cast<const int32_t *>(Var.Value));
  case K::FixedNo:
    return "no";
  }
  return {};
}

const TMyStringList &VarListGeneral() { return Lists().General; }
const TMyStringList &VarListShare() { return Lists().Share; }
const TMyStringList &VarListRestricted() { return Lists().Restricted; }

const TMyStringList &VarListOfSelector(int32_t Selector) {
  return Selector == 1 ? VarListGeneral() : Selector == 2 ? VarListShare() : VarListRestricted();
}

bool IsRestrictedVar(std::string_view Name) { return VarListRestricted().IndexOf(Name) >= 0; }

bool IsKnownVar(std::string_view Name) {
  return VarListGeneral().IndexOf(Name) >= 0 || VarListShare().IndexOf(Name) >= 0 || IsRestrictedVar(Name);
}

bool ScaledInRange(const TServerVar &Var, int64_t Typed, int64_t &Stored, int64_t MaxOverride) {
  if (__builtin_mul_overflow(Typed, Var.Scale, &Stored))
    return false;
  return Stored >= Var.Min && Stored <= (MaxOverride >= 0 ? MaxOverride : Var.Max);
}
