/*
 * Runs moderator commands that change one field of another user: the muzzle flag, the data port or
 * the link speed. The handlers first check the sender and the arguments, because CheckArgs is what
 * fills CmdParams, and they change nothing until the target is found and proves to rank strictly
 * below the sender. SetMuzzle serves both muzzle commands and accepts a nick that is only
 * registered; the port and speed commands go through ReachableTarget and need the target online.
 */
#include "protocol/muzzles.h"

#include "base/msgids.h"
#include "base/quendstrings.h"
#include "config/lang.h"
#include "config/textids.h"
#include "protocol/chanutil.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "protocol/session.h"
#include "state/registered.h"
#include "state/users.h"

#include <string>

namespace {

// The target of a muzzle command: online, registered, or both.
struct TMuzzleTarget {
  // After FindMuzzleTarget succeeds at least one of the two is set. Level and Muzzled read Reg
  // when Online is null, so neither may be called before that check.
  TOnlineUser *Online = nullptr;
  TRegisteredUser *Reg = nullptr;

  uint8_t Level() const { return Online ? Online->Level : Reg->Level; }
  bool Muzzled() const { return ((Online ? Online->Flags : Reg->Flags) & flagMuzzled) != 0; }
  // Writes both records where both exist, since Muzzled looks at the registered one only when the
  // user is offline.
  void SetMuzzled(bool On) const {
    if (Online)
      Online->Flags = On ? Online->Flags | flagMuzzled : Online->Flags & ~flagMuzzled;
    if (Reg)
      Reg->Flags = On ? Reg->Flags | flagMuzzled : Reg->Flags & ~flagMuzzled;
  }
};

// The checks 622 and 623 share: the nick is online or registered, and below the sender's level.
bool FindMuzzleTarget(TMuzzleTarget &T) {
  if (!HasUser() || !CheckLevel("", 2) || !CheckArgs(1, true))
    return false;
  T.Online = db_online->FindUser(CmdParams[0]);
  T.Reg = db_registered->FindUser(CmdParams[0]);
  if (!T.Online && !T.Reg) {
    NoSuchUser(true);
    return false;
  }
  // An equal level is refused too: a sender of level 3 reaches levels 0 to 2, and so never
  // himself.
  if (CmdUser->Level <= T.Level()) {
    PermissionDenied("", true);
    return false;
  }
  return true;
}

// The reason as the moderators' notice shows it.
std::string ReasonSuffix() {
  // A nick alone gives no suffix and "bob spam" gives " : spam"; a longer reason is cut from the
  // raw command text.
  if (CmdParams.Count < 2)
    return {};
  if (CmdParams.Count == 2)
    return " : " + CmdParams[1];
  return " : " + Trim(GetParamTail(cmd.cmd, 1));
}

void SetMuzzle(bool On) {
  TMuzzleTarget T;
  if (!FindMuzzleTarget(T))
    return;
  // A muzzle that already stands as asked is only answered: no notice goes out and nothing is
  // relayed.
  if (T.Muzzled() == On) {
    Reply(GetMsg(On ? MUZZLE1 : UNMUZZLE1), true);
    return;
  }
  T.SetMuzzled(On);
  SendToMods(MsgError, nmMuzzle,
             GetMsg5(On ? MUZZLE : UNMUZZLE, CmdParams[0], CmdUser->Nick) + ReasonSuffix(), true);
  RelayCommand();
  if (T.Online && !T.Online->Server)
    SendToUser(T.Online, MsgError, On ? GetMsg1(MUZZLE3, GetParamTail(cmd.cmd, 1)) : GetMsg(UNMUZZLE3));
}

// The online target of 613 and 625, below the sender's level.
TOnlineUser *ReachableTarget(const std::string &DeniedPrefix) {
  TOnlineUser *Target = db_online->FindUser(CmdParams[0]);
  if (!Target) {
    UserNotOnline(CmdParams[0], true);
    return nullptr;
  }
  if (CmdUser->Level <= Target->Level) {
    PermissionDenied(DeniedPrefix, true);
    return nullptr;
  }
  return Target;
}

} // namespace

void Handler_Muzzle() { SetMuzzle(true); }

// A moderator muzzled by an admin may not lift his own muzzle: lifting needs the same rank as setting.
void Handler_Unmuzzle() { SetMuzzle(false); }

void Handler_ToggleMuzzle() {
  if (!HasUser() || !CheckLevel("", 2) || !CheckArgs(1, true))
    return;
  const TOnlineUser *Target = db_online->FindUser(CmdParams[0]);
  if (!Target) {
    NoSuchUser(true);
    return;
  }
  if (CmdUser->Level <= Target->Level) {
    PermissionDenied("", true);
    return;
  }
  if (Target->Flags & flagMuzzled) {
    // The id changes before the handler runs, so whatever reads it from here on sees the explicit
    // command and not a toggle.
    cmd.id = MsgUnmuzzle;
    Handler_Unmuzzle();
  } else {
    cmd.id = MsgMuzzle;
    Handler_Muzzle();
  }
}

void alter_port() {
  if (!HasUser() || !CheckLevel("alter_port()", 3) || !CheckArgs(2, true))
    return;
  TOnlineUser *Target = ReachableTarget("alter port failed");
  if (!Target)
    return;
  const std::string &PortWord = CmdParams[1];
  // A word that is no number becomes -1 and fails the range check, which also keeps the later cast
  // to 16 bits from cutting anything off.
  const int32_t Port = StrToIntDef(PortWord, -1);
  if (Port < 0 || Port > 65535) {
    Reply(PortWord + " is an invalid port", true);
    return;
  }
  // An unchanged port skips only the notice; the client and the links still get the command.
  if (Port != Target->DataPort) {
    SendToMods(MsgError, nmChange,
               CmdUser->Nick + " changed " + Target->Nick + "'s data port to " + std::to_string(Port) + ": " +
                   GetParamTail(cmd.cmd, 2),
               true);
    Target->DataPort = static_cast<uint16_t>(Port);
  }
  if (!Target->Server)
    SendToUser(Target, MsgAlterPort, PortWord);
  RelayCommand();
}

void Handler_AlterSpeed() {
  if (!HasUser() || !CheckLevel("", 2) || !CheckArgs(2, true))
    return;
  const int32_t Speed = StrToIntDef(CmdParams[1], -1);
  if (Speed < 0 || Speed > 10) {
    Reply("Invalid speed", true);
    return;
  }
  TOnlineUser *Target = ReachableTarget("");
  if (!Target)
    return;
  // Unlike the port, an unchanged speed ends the command here, and only a local sender hears of
  // it.
  if (Target->LinkSpeed == Speed) {
    if (IsLocalSender())
      Reply(CmdParams[0] + "'s speed is already " + CmdParams[1], true);
    return;
  }
  Target->LinkSpeed = static_cast<uint8_t>(Speed);
  SendToMods(MsgError, nmChange, GetMsg5(SPEEDCHANGED, CmdUser->Nick, Target->Nick, CmdParams[1]), true);
  RelayCommand();
}
