#pragma once
// The item numbers that pass between the window and the server thread; the window's commands that the
// server thread carries out itself rather than as protocol messages of the console user are in
// link/guicommands.h.

#include <cstdint>

#include "base/msgids.h"

// Items the window queues on cmd_list beside protocol message numbers.
enum : int32_t {
  GuiPrivateMessage = MsgPrivateMessage,
  GuiSettingsChanged = 20003,
  GuiNapigatorPassword = 20005,
  GuiChannelMotd = 20013,
  GuiLinkLog = 20014,
  GuiResetLogs = 20019,
  GuiServerCompression = 20020,
  GuiServerStartup = 20021,
  GuiServerMotd = 20022,
  GuiSharedDat = 20024,
  GuiDagstaPassword = 20025,
  GuiDyndnsPassword = 20026,
};

// Items the server thread (and the window itself) queue on sync_reply_list for the window.
enum : int32_t {
  EvLogLine = 1,
  EvConsoleLine = 2,
  EvRestart = 3,
  EvConsoleMessage = 4,
  EvShutdown = 5,
  EvOwnPrivateMessage = MsgPrivateMessage,
  EvSaveAll = 20001,
  EvRefreshRegistered = 20002,
  EvRefreshUsers = 20004,
  EvRefreshServers = 20006,
  EvRefreshChannels = 20007,
  EvRefreshBans = 20008,
  EvRefreshHotlist = 20009,
  EvChannelProperties = 20012,
  EvRefreshLists = 20015,
  EvAddServer = 20016,
  EvServerProperties = 20017,
  EvStoreServerProperties = 20018,
  EvUserModeDialog = 20023,
};
