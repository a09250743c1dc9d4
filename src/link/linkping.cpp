/*
 * Round-trip times are measured by sending this server's handle and tick count to a peer, which
 * returns the text unchanged; the age of the tick is then the delay. The words behind the tick
 * decide who hears of an answer: the lag meter's channel, one user or the moderators. The lag
 * meter is a state machine on LagmeterState: 0 prepares, 1 pings, 2 waits, 3 sums up, 4 pauses and
 * leads back to 1. RunLagMeter and LagMeterWaitMs must agree on its times, and answers reach it
 * through PingPending in the server records.
 */
#include "link/linkping.h"

#include <algorithm>

#include "base/class_doublecmdlist.h"
#include "base/classes2.h"
#include "base/convert.h"
#include "base/counts.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "link/tasks.h"
#include "loop/localusers.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "protocol/servervars.h"
#include "protocol/session.h"
#include "state/users.h"
#include "transport/servers.h"

namespace {

// The lag meter's run: when it began, its last step, the last whole minute of waiting reported.
uint32_t LagRunStart = 0;
// Set when the pings go out and at each look for answers. States 3 and 4 leave it alone, so the
// pause is counted from the last look, not from the summary.
uint32_t LagStepTick = 0;
uint32_t LagMinutesShown = 0;
constexpr uint32_t LagPause = 30000;

TServer *At(int32_t Index) { return static_cast<TServer *>(db_servers->List[Index]); }

// A message run later by the server thread as a command of the console user.
void PostConsole(int32_t Id, const std::string &Text) {
  // With no command list the message is dropped without a sign.
  if (cmd_list)
    cmd_list->AddCmd(Id, 0, Text, "");
}

// Handle 7 at tick 120000 gives "7 120000". PingAnswer relies on this order: the first word tells
// whose ping it is, the second when it left.
std::string PingText() { return std::to_string(ServerHandle) + " " + std::to_string(GetTicks()); }

// The lag meter's line for an answer of Server, then its lag cells.
void LagMeterAnswer(TServer *Server, const std::string &Channel, uint32_t Elapsed) {
  std::string Text = " Pong from " + Server->Name;
  if (Server->Parent)
    Text += " (->" + Server->Parent->Name + ") ";
  Text.append("[")
      .append(std::to_string(Server->Users))
      .append("/")
      .append(std::to_string(Server->MaxUsers))
      .append("] <")
      .append(IntToStrDots(Server->Files))
      .append(" files> <#")
      .append(std::to_string(Server->Handle))
      .append("> - ")
      .append(GetMsg1(SLIST_LAGSEC, IntToStrDots(static_cast<int32_t>(Elapsed))));
  // State 2 of the lag meter waits until this flag is down on every logged-in server.
  Server->PingPending = false;
  Server->PongCount++;
  Server->PongTotal += Elapsed;
  // Moved from the oldest end, so no value is overwritten before it is copied: 10, 20, 30, 40 with
  // a new 5 becomes 5, 10, 20, 30.
  for (int I = 3; I > 0; I--)
    Server->LagHistory[I] = Server->LagHistory[I - 1];
  Server->LagHistory[0] = Elapsed;
  // The line is spoken by running a channel message as the console user, which overwrites the
  // shared cmd. Channel comes from the split words and not from cmd, so it survives this.
  if (ConsoleUser) {
    cmd.id = MsgChannelSay;
    cmd.cmd = Channel + Text;
    ProcessCommand(ConsoleUser, qClient);
  }
  // A limit of 0 or below turns the wallop off; testing that first also keeps the cast to unsigned
  // from making a negative limit huge.
  if (Lagmeter_Wallop > 0 && Elapsed > static_cast<uint32_t>(Lagmeter_Wallop))
    SendToMods(MsgWallop, nmWallop, Trim(Text), false);
}

// A ping of this server's own that came back.
void PingAnswer(const TMyStringList &Words) {
  TServer *Server = CmdServer;
  const uint32_t Sent = static_cast<uint32_t>(StrToInt64Def(Words[1], 0));
  // The unsigned subtraction stays right when the tick counter wraps: sent at 4294967290 and back
  // at tick 10 gives 16 ms.
  const int32_t Elapsed = static_cast<int32_t>(GetTicks() - Sent);
  // A forged or damaged answer (no tick, or one from the future) measures nothing.
  if (Sent == 0 || Elapsed < 0 || !Server)
    return;
  // The long form is handle, tick, "pingall", a nick or 0, and a channel. Four words are required
  // here because Words[3] is read further down on the strength of PingAll alone.
  const bool PingAll = Words.Count >= 4 && Words[2] == "pingall";
  if (PingAll && Words.Count == 5 && Words[3] == "0") {
    LagMeterAnswer(Server, Words[4], static_cast<uint32_t>(Elapsed));
    return;
  }
  const std::string Ms = IntToStrDots(Elapsed);
  if (PingAll && Words[3] != "0") {
    // The user may have left while the ping was under way, and then the answer is dropped.
    TOnlineUser *User = db_online ? db_online->FindUser(Words[3]) : nullptr;
    if (!User || User->Server)
      return;
    const std::string Channel = Words.Count > 4 ? Words[4] : "";
    if (Channel.empty())
      SendToUser(User, MsgError, "Pong from server " + Server->Name + ": " + Ms + "ms.");
    else
      SendToUser(User, MsgChannelMessage, Channel + " Server Pong from " + Server->Name + ": " + Ms + "ms.");
    return;
  }
  // The two-word ping sent by Handler_PingAll ends here, with the moderators.
  SendToMods(MsgError, nmPing, "Pong from server " + Server->Name + " [" + Ms + " millisecs]", true);
}

} // namespace

// From a link, the first word tells question from answer: this server's own handle means its ping
// has come back, any other handle is a ping to echo. From a user it starts a round, which needs
// level 2.
void Handler_PingAll() {
  TMyStringList Words;
  SplitParams(cmd.cmd, Words);
  if (query == qServer) {
    if (Words.Count < 2 || !CmdServer)
      return;
    if (Words[0] != std::to_string(ServerHandle)) {
      // Someone else's ping: answered to the server that sent it, and only to it.
      if (std::to_string(CmdServer->Handle) == Words[0])
        SendServerCommand(CmdServer, MsgPingAll, cmd.cmd, true);
      return;
    }
    PingAnswer(Words);
    return;
  }
  if (!CheckLevel("", 2))
    return;
  if (num_servers < 1) {
    Reply("ping all servers failed: no linked servers", true);
    return;
  }
  SendToMods(MsgError, nmPing, "Pinging all peer servers...", true);
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++)
    if (At(I)->LoggedIn)
      SendServerCommand(At(I), MsgPingAll, PingText(), true);
}

void Handler_PingServer() {
  if (!HasUser())
    return;
  if (query == qRelayed) {
    // The pinged server's answer on its way back to the user who asked.
    SendToUser(CmdUser, MsgPingServer, cmd.cmd);
    return;
  }
  // Only the first word picks the target; the whole text travels, so anything typed after the name
  // comes back with the answer.
  const std::string Word = FirstParam(cmd.cmd);
  if (Word.empty())
    return;
  if (LowerCase(Word) == OwnServerName || LowerCase(Word) == LowerCase(Server_Alias)) {
    SendToUser(CmdUser, MsgPingServer, cmd.cmd);
    return;
  }
  if (TServer *Server = FindServer(Word, true)) {
    // The nick goes in front so that the answer can find its way back to the user who asked.
    SendServerCommand(Server, MsgPingServer, CmdUser->Nick + " " + cmd.cmd, true);
    return;
  }
  // A number that matches no server is echoed like a ping of this server; other unknown names get
  // the error.
  if (IsNumeric(Word))
    SendToUser(CmdUser, MsgPingServer, cmd.cmd);
  else
    Reply("server ping failed: no such server", true);
}

int64_t LagMeterWaitMs() {
  if (!Lagmeter_Enabled || num_servers == 0 || !db_servers)
    return -1;
  // Waiting for answers is looked at every 5 s; the pause after a summary lasts LagPause; the other
  // steps follow at once.
  const uint32_t Wait = LagmeterState == 2 ? 5000 : LagmeterState >= 4 ? LagPause + 1 : 0;
  // The extra millisecond matches the strict comparison in RunLagMeter: 30000 ms into the pause
  // this gives 1, and at 30001 the step is due. An overdue step gives 0, never a negative wait,
  // which would read as off.
  return std::max<int64_t>(static_cast<int64_t>(Wait) - static_cast<int32_t>(CurrentTick - LagStepTick), 0);
}

void RunLagMeter() {
  if (!Lagmeter_Enabled || num_servers == 0 || !db_servers)
    return;
  switch (LagmeterState) {
  // The later states lead back to 1 and not here, so the counts and the history run on from round
  // to round.
  case 0:
    for (int32_t I = 0; I < db_servers->Count; I++) {
      TServer *S = At(I);
      std::fill(std::begin(S->LagHistory), std::end(S->LagHistory), 0u);
      S->PongCount = 0;
      S->PongTotal = 0;
    }
    LagmeterChannel = "LagFrom_" + Server_Alias;
    PostConsole(MsgJoinChannel, LagmeterChannel);
    PostConsole(MsgChannelLevel, LagmeterChannel + " " + std::to_string(Lagmeter_Level));
    PostConsole(MsgChannelMode, LagmeterChannel + " +private");
    LagmeterState = 1;
    break;
  case 1:
    LagRunStart = CurrentTick;
    PostConsole(MsgChannelSay, LagmeterChannel + " " + DurationToStr(CurrentTime, true, true) +
                                   " sending ping to " + std::to_string(num_servers) +
                                   " servers, type  !help  for commands");
    for (int32_t I = 0; I < db_servers->Count; I++) {
      TServer *S = At(I);
      if (!S->LoggedIn)
        continue;
      // The 0 stands where a nick would and the channel is the fifth word; PingAnswer needs both
      // to hand the answer to the lag meter.
      SendServerCommand(S, MsgPingAll, PingText() + " pingall 0 " + LagmeterChannel, true);
      S->PingPending = S->LagMeterPinged = true;
    }
    LagStepTick = CurrentTick;
    LagMinutesShown = 0;
    LagmeterState = 2;
    break;
  case 2: {
    if (CurrentTick - LagStepTick < 5000)
      break;
    const uint32_t Minutes = (CurrentTick - LagRunStart) / 60000;
    bool Waiting = false;
    for (int32_t I = 0; I < db_servers->Count; I++)
      Waiting = Waiting || (At(I)->LoggedIn && At(I)->PingPending);
    LagStepTick = CurrentTick;
    if (!Waiting) {
      LagmeterState = 3;
    } else if (Minutes != LagMinutesShown) {
      LagMinutesShown = Minutes;
      for (int32_t I = 0; I < db_servers->Count; I++)
        if (At(I)->LoggedIn && At(I)->PingPending)
          PostConsole(MsgChannelSay, LagmeterChannel + " waiting " + std::to_string(Minutes) +
                                         (Minutes == 1 ? " minute for " : " minutes for ") + At(I)->Name);
      // At minute 5 the silent servers are named one last time and the round ends without them.
      // Minute 0 is not reported, as LagMinutesShown starts there.
      if (Minutes > 4)
        LagmeterState = 3;
    }
    break;
  }
  case 3:
    // One is added to num_servers for this server itself.
    PostConsole(MsgChannelSay, LagmeterChannel + " " + std::to_string(num_servers + 1) + " servers [" +
                                   std::to_string(NetworkUsers) + "/" + std::to_string(NetworkMaxUsers) +
                                   "], <" + Int64ToStrDots(NetworkFiles) + " Files>, <" +
                                   Int64ToStrDots(ShownGigabytes(NetworkBytes)) + " GB>");
    LagmeterState = 4;
    break;
  default:
    if (CurrentTick - LagStepTick > LagPause)
      LagmeterState = 1;
    break;
  }
}
