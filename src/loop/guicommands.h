#pragma once
// The window's commands that the server thread carries out itself rather than as protocol messages of
// the console user, and the item numbers that pass between the window and the server thread.

#include <cstdint>
#include <string>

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

// "name level": the compression level of the server so named (by name, alias or "#" handle); a level
// that is no number gives 3. Fewer than two words or an unknown server change nothing.
void SetServerCompression(const std::string &Text);
// "name ms": the server's relink interval in ms; a text that is no number gives 0.
void SetServerStartup(const std::string &Text);
// Writes AppDir + "shared.dat": a header line, then one line per file every logged-in connection
// shares (nick, blank, the full name quoted when it holds a blank), connections from the last to the
// first. False when the file could not be created.
bool SaveSharedDat();
