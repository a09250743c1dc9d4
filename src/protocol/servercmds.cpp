/*
 * Carries out commands that act on a server or on the sender's own connection data. A restart is
 * not performed here: RequestRestart records who asked and queues an item, and the handler returns
 * normally. The handlers for speed, password and port check the new value, write it to CmdUser and
 * then see that the links learn of it, at once or, for the speed of a connected user, through the
 * flag set in OwnFiguresChanged.
 */
#include "protocol/servercmds.h"

#include "base/class_doublecmdlist.h"
#include "base/classes2.h"
#include "base/md5.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "loop/localusers.h"
#include "loop/thread.h"
#include "protocol/chanutil.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "protocol/session.h"
#include "state/registered.h"
#include "state/users.h"
#include "transport/servers.h"

#include <string>

const char *const ServerVersionText = "Brenvolt 3.0.0 (build 115 - 28 February 2004)";

namespace {

// Queue item of the window: restart the server.
constexpr int32_t QueueRestart = 3;

void ReplyVersion(const std::string &Name, const std::string &Version) {
  Reply("--", false);
  if (!Name.empty())
    Reply("Server " + Name, false);
  Reply(Version, false);
  Reply("--", false);
}

} // namespace

void RequestRestart(const std::string &Nick) {
  // Both values are set before the item is queued, so whoever takes it finds them in place.
  // Without a queue nothing more happens.
  ShutdownBy = Nick;
  Server_RestartedAutomatically = false;
  if (sync_reply_list)
    sync_reply_list->AddCmd(QueueRestart, 0, "", "");
}

void OwnFiguresChanged() {
  if (CmdUser->Server)
    return;
  if (CmdLocal)
    CmdLocal->Options |= optInfoChanged;
  else
    RelayCommand();
}

void Handler_RestartServer() {
  if (!HasUser())
    return;
  if (CmdUser->Level < 4) {
    PermissionDenied("", true);
    return;
  }
  SplitParams(cmd.cmd, CmdParams);
  if (CmdParams.Count == 0) {
    RequestRestart(CmdUser->Nick);
    return;
  }
  if (CmdParams.Count > 1) {
    Reply(GetMsg(WRONGARGS), false);
    return;
  }
  const std::string Word = CmdParams[0];
  // Naming this server differs from giving no name: the wallop goes out before the restart is
  // requested. Only a local sender's wallop is relayed from here.
  if (Word == OwnServerName) {
    const std::string Text = "Restarting server " + OwnServerName;
    SendToMods(MsgWallop, nmWallop, CmdUser->Nick + " " + Text, true);
    if (IsLocalSender())
      RelayToServers(MsgWallop, CmdUser->Nick, Text, nullptr);
    RequestRestart(CmdUser->Nick);
    return;
  }
  TServer *Target = FindServer(Word, true);
  if (!Target || Target->State != ssConnected) {
    Reply(GetMsg1(SERVERNOTONLINE, Word), true);
    return;
  }
  SendServerCommand(Target, MsgSrvRestart, CmdUser->Nick, true);
}

void Handler_ServerVersion() {
  if (!HasUser())
    return;
  if (!cmd.cmd.empty()) {
    const std::string Name = LowerCase(cmd.cmd);
    for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
      const auto *S = static_cast<const TServer *>(db_servers->List[I]);
      // Either the real name or the alias finds a linked server. A name that matches no logged-in
      // server falls through to this server's own version.
      if (S->LoggedIn && (S->Name == Name || LowerCase(S->Alias) == Name)) {
        // Senders of level 0 and 1 see the alias instead of the real name.
        ReplyVersion(CmdUser->Level > 1 ? S->Name : ServerAlias(S), S->Version);
        return;
      }
    }
  }
  ReplyVersion("", ServerVersionText);
}

void Handler_RedirectUser() {
  // The redirect needs nick, host and port; the other message needs only two words.
  if (!HasUser() || !CheckLevel("", 4) || !CheckArgs(cmd.id == MsgRedirectUser ? 3 : 2, true))
    return;
  TOnlineUser *Target = db_online->FindUser(CmdParams[0]);
  if (!Target) {
    UserNotOnline(CmdParams[0], true);
    return;
  }
  // The sender must stand above the target: level 4 cannot move another level 4.
  if (CmdUser->Level <= Target->Level) {
    PermissionDenied("", true);
    return;
  }
  SendToUser(Target, cmd.id, GetParamTail(cmd.cmd, 1));
}

void Handler_ChangeSpeed() {
  if (!HasUser())
    return;
  const int32_t Speed = StrToIntDef(cmd.cmd, -1);
  if (Speed < 0 || Speed > 10) {
    Reply("invalid speed", false);
    return;
  }
  // CheckWinMX comes last in the condition because it acts as well as tests. When it returns false
  // the connection is closed and its user deleted, so CmdUser must not be touched after it.
  if (Speed == CmdUser->LinkSpeed && query == qClient && CmdLocal && !CheckWinMX(CmdLocal))
    return;
  CmdUser->LinkSpeed = static_cast<uint8_t>(Speed);
  OwnFiguresChanged();
}

void Handler_ChangePassword() {
  if (!HasUser() || !CheckArgs(1, true))
    return;
  const std::string Encoded = EncodePassword(CmdParams[0]);
  if (Encoded == CmdUser->Password)
    return;
  CmdUser->Password = Encoded;
  // The registered record has its own copy of the password and must follow, or the two would
  // differ until the user is next saved.
  if (TRegisteredUser *Reg = db_registered->FindUser(CmdUser->Nick))
    Reg->Password = Encoded;
  if (IsLocalSender()) {
    Reply("password changed", true);
    RelayCommand();
  }
}

void Handler_ChangeDataPort() {
  if (!HasUser() || !CheckIntInRange(cmd.cmd, 0, 65535))
    return;
  const int32_t Port = StrToIntDef(cmd.cmd, 0);
  if (Port == CmdUser->DataPort)
    return;
  // The range check above makes this cast lossless.
  CmdUser->DataPort = static_cast<uint16_t>(Port);
  RelayCommand();
}
