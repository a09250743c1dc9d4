#include "protocol/misc.h"

#include "base/classes2.h"
#include "base/clientdetect.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "loop/localusers.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "state/users.h"
#include "transport/servers.h"

#include <string>

namespace {

// The refusal of these messages does not depend on the sender's notice settings.
bool LevelAtLeast(uint8_t Level) {
  if (!HasUser())
    return false;
  if (CmdUser->Level < Level) {
    PermissionDenied("", false);
    return false;
  }
  return true;
}

// Makes a client name of several words one word from Start on, keeping a trailing Boolean word apart
// as the next one. The count of words stays as it was.
void JoinParamsFrom(TMyStringList &Words, int32_t Start) {
  const bool BoolLast = IsBoolStr(Words[Words.Count - 1]);
  const int32_t End = Words.Count - (BoolLast ? 2 : 1);
  std::string Name;
  for (int32_t I = Start; I <= End; I++)
    Name += (I > Start ? " " : "") + Words[I];
  Words.Put(Start, Name);
  if (BoolLast && Start + 1 < Words.Count)
    Words.Put(Start + 1, Words[Words.Count - 1]);
}

void ListClientBlocks() {
  for (int32_t I = 0; I < BlockedClientCount; I++)
    Reply(std::string(ClientClassNames[I]) + (BlockedClients[I] ? " : Blocked" : ""), false);
  for (const std::string &Custom : Blocked_CustomClient)
    if (!Custom.empty())
      Reply(Custom + " : Blocked", false);
  if (query == qClient && CmdLocal)
    CmdLocal->SendCommand(MsgClientBlock, cmd.cmd);
}

// "custom" <name ...> [<Boolean>]: show, add or remove a client text that is refused at login.
void CustomClientBlock(TMyStringList &Words) {
  if (Words.Count < 2)
    return;
  const bool Switch = IsBoolStr(Words[Words.Count - 1]);
  // "custom" and a Boolean word alone name no client.
  if (Switch && Words.Count < 3)
    return;
  if (Words.Count > 2)
    JoinParamsFrom(Words, 1);
  // A control byte would end the line of "config.tzl" that keeps the text.
  const std::string Name = StripControls(Words[1]);
  const bool On = Switch && StrToBoolDef(Words[2], true);
  for (std::string &Custom : Blocked_CustomClient) {
    if (Custom.empty() || LowerCase(Custom) != LowerCase(Name))
      continue;
    if (!Switch) {
      Reply(Custom + ": Yes", false);
    } else if (On) {
      Reply(Custom + "-> Yes", false);
    } else {
      Reply(Custom + "-> No", false);
      Custom.clear();
    }
    return;
  }
  if (!Switch) {
    Reply(Name + ": No", false);
    return;
  }
  if (!On) {
    Reply(Name + "-> No", false);
    return;
  }
  for (std::string &Custom : Blocked_CustomClient)
    if (Custom.empty()) {
      Custom = Name;
      Reply(Name + "-> Yes", false);
      return;
    }
  Reply(GetMsg(WRONGARGS), false);
}

// <class name ...> [<Boolean>]: show or switch the block of one client class.
void ClassClientBlock(TMyStringList &Words) {
  const bool Switch = IsBoolStr(Words[Words.Count - 1]);
  if (Words.Count > 1)
    JoinParamsFrom(Words, 0);
  const std::string Name = LowerCase(Words[0]);
  for (int32_t I = 0; I < BlockedClientCount; I++) {
    if (LowerCase(ClientClassNames[I]) != Name)
      continue;
    if (Switch)
      BlockedClients[I] = StrToBoolDef(Words[1], BlockedClients[I]);
    Reply(std::string(ClientClassNames[I]) + (Switch ? "-> " : ": ") + (BlockedClients[I] ? "Yes" : "No"), false);
    return;
  }
  Reply(GetMsg(INVALIDSOFTWARE), false);
}

} // namespace

void Handler_ListServerAliases() {
  if (!LevelAtLeast(2))
    return;
  Reply(OwnServerName + "  \t" + Server_Alias, false);
  int32_t Count = 1;
  for (int32_t I = 0; num_servers > 0 && db_servers && I < db_servers->Count; I++) {
    const auto *S = static_cast<const TServer *>(db_servers->List[I]);
    if (S->LoggedIn) {
      Reply(S->Name + "  \t" + S->Alias, false);
      Count++;
    }
  }
  Reply(GetMsgI(ITEMSLISTED, Count), false);
}

void Handler_ClientBlock() {
  if (!LevelAtLeast(2))
    return;
  TMyStringList &Words = CmdParams;
  SplitParams(cmd.cmd, Words);
  if (Words.Count == 0)
    ListClientBlocks();
  else if (Words[0] == "custom")
    CustomClientBlock(Words);
  else
    ClassClientBlock(Words);
}

void Handler_ResetPasswords() {
  if (!LevelAtLeast(5) || !CmdLocal)
    return;
  if (!CheckArgs(1, true))
    return;
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++)
    static_cast<TServer *>(db_servers->List[I])->MyPassword = CmdParams[0];
  Reply(GetMsg1(SRV_PASSWORDSRESET, CmdParams[0]), false);
}

void Handler_Disabled() { Reply(GetMsg(DISABLED), false); }
