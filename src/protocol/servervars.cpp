/*
 * Shows and changes settings that are found by name in a table of typed pointers. VariableCommand
 * serves users of this server and RemoteVariableCommand those of other servers; both split the
 * text, list, show or set depending on the number of words, and leave the change itself to
 * SetServerVar. That function chooses by the variable's kind and hands yes/no and number values to
 * SetBool and SetNumber, which apply the rule attached to the variable. False from it means
 * refused, invalid or, for most kinds, unchanged, and both commands then answer with BADVAR.
 */
#include "protocol/servervars.h"

#include "base/classes2.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "config/lang.h"
#include "config/servervars.h"
#include "config/settings.h"
#include "config/textids.h"
#include "loop/localusers.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "protocol/session.h"
#include "state/users.h"
#include "transport/servers.h"

uint8_t LagmeterState = 0;

namespace {

std::string ConsoleNick() { return ConsoleUser ? ConsoleUser->GetNick() : std::string(); }

// The console user or exactly the configured owner's nick.
bool MaySetRestricted(const TOnlineUser *User) {
  return User->Nick == ConsoleNick() || User->Nick == Server_RegisteredUser;
}

bool IsOwner(const TOnlineUser *User) { return LowerCase(User->Nick) == LowerCase(Server_RegisteredUser); }

// The refusal of a change only the owner may make: text 5 as a notice, unless the user hides errors.
void OwnerOnly(TOnlineUser *User) {
  if ((User->Flags & modeError) == 0)
    SendToUser(User, MsgError, GetMsg(PERMISSION));
}

// Splits a variable command: the first "=" counts as a blank.
void SplitVarText(std::string &Text, TMyStringList &Words) {
  // Only the first one is replaced, so "name=a=b" becomes "name a=b" and the value keeps its own
  // sign.
  if (const size_t Eq = Text.find('='); Eq != std::string::npos)
    Text[Eq] = ' ';
  SplitParams(Text, Words);
}

std::string VarLine(const std::string &Name) {
  const TServerVar *Var = FindServerVar(Name);
  return Var ? Name + " = " + ServerVarText(*Var) : GetMsg(NOVAR);
}

bool SetBool(const TServerVar &Var, TOnlineUser *User, bool On) {
  // The cast relies on the table: Value must point to a bool whenever Kind is Bool. The casts in
  // SetNumber and for Text rest on the same rule.
  bool &V = *static_cast<bool *>(Var.Value);
  switch (Var.Rule) {
  case TVarRule::NotOnWhileHub:
    if (On && Server_NetworkHub)
      return false;
    break;
  case TVarRule::OwnerWhileOff:
    // While the setting is off only the owner may set it; once it is on, turning it off is open to
    // whoever may set variables.
    if (!V && !IsOwner(User)) {
      OwnerOnly(User);
      return false;
    }
    break;
  case TVarRule::ResetsLagmeter:
    // Done before the test for an unchanged value, so typing the current value again also starts
    // the lag meter over.
    LagmeterState = 0;
    break;
  default:
    break;
  }
  if (V == On)
    return false;
  V = On;
  return true;
}

bool SetNumber(const TServerVar &Var, int64_t Typed) {
  // The upper limit of such a variable is the current Share_MaxShare, so it moves when that
  // setting is changed; other rules pass -1.
  const int64_t MaxOverride = Var.Rule == TVarRule::UpToMaxShare ? Share_MaxShare : -1;
  int64_t Stored = 0;
  if (Var.Rule == TVarRule::ShowOnly || !ScaledInRange(Var, Typed, Stored, MaxOverride))
    return false;
  if (Var.Kind == TVarKind::Int64) {
    int64_t &V = *static_cast<int64_t *>(Var.Value);
    if (V == Stored)
      return false;
    V = Stored;
    return true;
  }
  int32_t &V = *static_cast<int32_t *>(Var.Value);
  if (V == Stored)
    return false;
  // The restart interval is stored through its own function instead of being written directly.
  if (Var.Rule == TVarRule::RestartInterval)
    SetAutoRestartInterval(static_cast<int32_t>(Stored));
  else
    V = static_cast<int32_t>(Stored);
  return true;
}

} // namespace

bool SetServerVar(TOnlineUser *User, const std::string &Name, const std::string &Value) {
  if (IsRestrictedVar(Name) && !MaySetRestricted(User)) {
    PermissionDenied("", true);
    return false;
  }
  const TServerVar *Var = FindServerVar(Name);
  if (!Var)
    return false;
  // A word that StrToBoolDef cannot read returns the default, so it gives false the first time and
  // true the second. Equal results therefore mean a real yes/no value.
  const bool IsBool = StrToBoolDef(Value, false) == StrToBoolDef(Value, true);
  // -1 marks a value that is no number; no range admits it.
  const int32_t I = StrToIntDef(Value, -1);
  const int64_t L = StrToInt64Def(Value, -1);
  switch (Var->Kind) {
  case TVarKind::LinkMode: {
    // Once the mode is 3, "custom", only the owner can choose another.
    if (Server_AllowLink == 3 && !IsOwner(User)) {
      OwnerOnly(User);
      return false;
    }
    static const char *const Modes[] = {"all", "list", "none", "custom"};
    const std::string Word = LowerCase(Value);
    // The position in the table is the stored value: "none" gives 2.
    for (int32_t Mode = 0; Mode < 4; Mode++)
      if (Word == Modes[Mode]) {
        Server_AllowLink = Mode;
        return true;
      }
    return false;
  }
  case TVarKind::Bool:
    return IsBool && SetBool(*Var, User, StrToBoolDef(Value, false));
  case TVarKind::FixedNo:
    // A yes/no word is accepted, but nothing is stored.
    return IsBool;
  case TVarKind::Int:
  case TVarKind::Cardinal:
    return I != -1 && SetNumber(*Var, I);
  case TVarKind::Int64:
    return L != -1 && SetNumber(*Var, L);
  case TVarKind::Text: {
    // A line break would add a line of its own to "config.tzl".
    std::string &V = *static_cast<std::string *>(Var->Value);
    const std::string Clean = StripControls(Value);
    if (Clean == V)
      return false;
    V = Clean;
    return true;
  }
  }
  return false;
}

void VariableCommand(TOnlineUser *User, std::string Text, int32_t Selector) {
  TMyStringList Words;
  SplitVarText(Text, Words);
  if (Words.Count == 0) {
    const TMyStringList &List = VarListOfSelector(Selector);
    for (int32_t I = 0; I < List.Count; I++)
      Reply(VarLine(List[I]), true);
    return;
  }
  const std::string Name = LowerCase(Words[0]);
  if (Words.Count == 1) {
    Reply(VarLine(Name), true);
    return;
  }
  // Showing is open to level 3 through the handlers, setting needs level 4. With selector 3 the
  // sender must also be of level 5 or bear the owner's nick exactly.
  if (User->Level < 4 || (Selector == 3 && User->Level != 5 && User->Nick != Server_RegisteredUser)) {
    PermissionDenied("", true);
    return;
  }
  if (SetServerVar(User, Name, Words[1]))
    SendToMods(MsgError, nmVar, GetMsg5(CHANGEVAR, User->Nick, Name, Words[1]), true);
  else
    Reply(GetMsg(BADVAR), true);
}

void RemoteVariableCommand(TOnlineUser *User, std::string Text, int32_t Selector) {
  TMyStringList Words;
  SplitVarText(Text, Words);
  if (Words.Count == 0 || !User)
    return;
  const std::string Route = Words[0];
  // Head is kept apart from P because the CHANGEVAR text already contains this server's name; with
  // P the name would appear twice.
  const std::string Head = User->Nick + " " + Route + " ";
  const std::string P = Head + OwnServerName + " ";
  auto Answer = [&](const std::string &Line) {
    // User must belong to another server, as his Server is the link each answer takes.
    SendServerCommand(User->Server, MsgSrvTextToUser, Line, true);
  };
  if (Words.Count == 1) {
    const TMyStringList &List = VarListOfSelector(Selector);
    for (int32_t I = 0; I < List.Count; I++)
      Answer(P + VarLine(List[I]));
    return;
  }
  const std::string Name = LowerCase(Words[1]);
  if (Words.Count == 2) {
    Answer(P + VarLine(Name));
    return;
  }
  // These tests come before SetServerVar so that a refusal travels back over the link;
  // PermissionDenied, which SetServerVar uses for restricted variables, would not carry the route.
  // They also tell an unknown name from a bad value.
  if (User->Level < 4) {
    Answer(P + GetMsg(PERMISSION));
    return;
  }
  if (!IsKnownVar(Name)) {
    Answer(P + GetMsg(NOVAR));
    return;
  }
  if (IsRestrictedVar(Name) && !MaySetRestricted(User)) {
    Answer(P + GetMsg(PERMISSION));
    return;
  }
  if (SetServerVar(User, Name, Words[2])) {
    SendToMods(MsgError, nmVar, GetMsg5(CHANGEVAR, User->Nick, Name, Words[2]), true);
    Answer(Head + GetMsg5(CHANGEVAR, OwnServerName, Name, Words[2]));
  } else {
    Answer(P + GetMsg(BADVAR));
  }
}

namespace {
void ServerVars(int32_t Selector) {
  if (!HasUser())
    return;
  if (CmdUser->Level < 3) {
    PermissionDenied("", true);
    return;
  }
  VariableCommand(CmdUser, cmd.cmd, Selector);
}
} // namespace

void Handler_ServerVars() { ServerVars(1); }
void Handler_ServerVars2() { ServerVars(2); }
void Handler_ServerVars3() { ServerVars(3); }
