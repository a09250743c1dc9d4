/*
 * Runs the commands queued by the window on the server thread. A switch handles those with a
 * direct effect, such as reloading settings, changing a password or resetting logs, and returns.
 * Whatever leaves the switch by break is loaded into the global cmd and run as a client message of
 * the console user. The setters for a server share one parser, which yields no server when the
 * text is unusable, so they then change nothing.
 */
#include "link/guicommands.h"

#include <cstdio>
#include <exception>

#include "base/class_doublecmdlist.h"
#include "base/classes2.h"
#include "base/logging.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "base/vars.h"
#include "config/loadconfig.h"
#include "config/settings.h"
#include "loop/localusers.h"
#include "loop/thread.h"
#include "loop/windowitems.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "protocol/session.h"
#include "state/channels.h"
#include "state/share.h"
#include "state/users.h"
#include "transport/servers.h"

namespace {

// Re-creates one log file; it is left open when Keep is set.
void ResetLogFile(TLogFile &Stream, const std::string &Name, bool Keep) {
  Stream.Close();
  if (!Stream.Recreate(AppDir + Name)) {
    DebugLog("Error: cannot reset file \"" + Name + "\"", true);
    return;
  }
  if (!Keep)
    Stream.Close();
}

// The server named by the first of at least two words, and the second word.
TServer *ServerAndValue(const std::string &Text, std::string &Value) {
  TMyStringList Words;
  // Too few words and an unknown name both give null. Value may already be filled when the server
  // is not found, so callers use it only after testing the pointer.
  if (SplitParams(Text, Words) < 2)
    return nullptr;
  Value = Words[1];
  return FindServer(Words[0], true);
}

void ReloadChannelMotd(const std::string &Name) {
  if (TChannel *Channel = FindChannel(Name))
    Channel->LoadMotdFile();
}

} // namespace

void SetServerCompression(const std::string &Text) {
  std::string Value;
  if (TServer *Server = ServerAndValue(Text, Value))
    Server->Compression = StrToIntDef(Value, 3);
}

void SetServerStartup(const std::string &Text) {
  std::string Value;
  // Parsed in 64 bits because the upper half of the uint32_t range does not fit a signed 32-bit
  // number: "hub 3000000000" is kept as 3000000000. A result of 0 also keeps AutoLink from
  // choosing this server.
  if (TServer *Server = ServerAndValue(Text, Value))
    Server->RelinkTime = static_cast<uint32_t>(StrToInt64Def(Value, 0));
}

bool SaveSharedDat() {
  FILE *F = std::fopen((AppDir + "shared.dat").c_str(), "we");
  if (!F)
    return false;
  std::string Out = "# format: user \"filename\"\n";
  // Without a connection list the index starts at -1, so the loop is skipped and the file holds
  // just its header.
  for (int32_t I = db_local ? db_local->Count - 1 : -1; I >= 0; I--) {
    const auto *Conn = LocalAt(I);
    if (!Conn->IsLoggedIn() || !Conn->Shares || Conn->Shares->Count == 0)
      continue;
    const std::string Nick = Conn->GetNick();
    for (int32_t K = 0; K < Conn->Shares->Count; K++)
      Out += Nick + " " + QuoteIfSpace(Conn->Shares->FullName(K)) + "\n";
  }
  const bool Written = std::fwrite(Out.data(), 1, Out.size(), F) == Out.size();
  // fwrite may only have filled the buffer, so a full disk can show up first in fclose. fclose
  // stands first in the expression so that the file is closed even after a short write.
  return std::fclose(F) == 0 && Written;
}

void ExecuteGUICommand(const TNapDoubleCmd &Cmd) {
  switch (Cmd.Id) {
  case GuiSettingsChanged:
    RebuildExtensionLists();
    RebuildFakeExtList();
    return;
  case GuiNapigatorPassword:
    Napigator_Password = Cmd.Text1;
    return;
  case GuiDagstaPassword:
    Dagsta_Password = Cmd.Text1;
    return;
  case GuiDyndnsPassword:
    Dyndns_Pass = Cmd.Text1;
    return;
  case GuiChannelMotd:
    ReloadChannelMotd(Cmd.Text1);
    return;
  case GuiLinkLog:
    SendToMods(MsgError, nmServer, Cmd.Text1, true);
    return;
  case GuiResetLogs:
    ResetLogFile(ServerLogStream, "server.log", Log_SaveToFile);
    ResetLogFile(DebugLogStream, "debug.log", true);
    return;
  case GuiServerCompression:
    SetServerCompression(Cmd.Text1);
    return;
  case GuiServerStartup:
    SetServerStartup(Cmd.Text1);
    return;
  case GuiServerMotd:
    LoadMotd();
    return;
  case GuiSharedDat:
    SaveSharedDat();
    return;
  case GuiPrivateMessage:
    // The window shows the operator's own message before the server has sent it.
    sync_reply_list->Add(Cmd);
    // Leaves the switch instead of returning, so that the message is also sent below.
    break;
  default:
    break;
  }
  cmd.id = Cmd.Id;
  cmd.cmd = Cmd.Text1;
  ProcessCommand(ConsoleUser, qClient);
}
