#include "link/dispatch.h"

#include "base/class_doublecmdlist.h"
#include "base/classes2.h"
#include "base/framereader.h"
#include "base/logging.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "link/linkio.h"
#include "link/linklogin.h"
#include "link/linkping.h"
#include "link/remoteadmin.h"
#include "link/sync.h"
#include "loop/localusers.h"
#include "loop/windowitems.h"
#include "protocol/chantalk.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "protocol/search.h"
#include "protocol/session.h"
#include "state/users.h"
#include "transport/linkwire.h"
#include "transport/packer.h"
#include "transport/servers.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <thread>
#include <utility>

namespace {

struct TLinkHandler {
  int32_t Id;
  THandlerProc Proc;
};

// The link messages; every other number is a client message of a user behind the link.
constexpr TLinkHandler LinkHandlers[] = {
    {MsgLoginError, Handler_ServerLoginError},
    {MsgServerStats, Handler_RemoteStats},
    {MsgServerLoginAck, Handler_ServerLoginAck},
    {MsgRemoteInvite, Handler_RemoteInvite},
    {MsgForwardAllServers, Handler_ForwardAllServers},
    {MsgSrvRemoteDisconnect, Handler_SrvRemoteDisconnect},
    {MsgServerPassChallenge, Handler_ServerPassChallenge},
    {MsgSrvRelay, Handler_SrvRelay},
    {MsgSyncChannel, Handler_SyncChannel},
    {MsgSyncVoice, Handler_SyncVoice},
    {MsgSyncChanOp, Handler_SyncChanOp},
    {MsgSyncServer, Handler_SyncServer},
    {MsgSyncUser, Handler_SyncUser},
    {MsgSyncUserLogin, Handler_SyncUser},
    {MsgRemoteUserKick, Handler_RemoteUserKick},
    {MsgRelayModMessage, Handler_RelayModMessage},
    {MsgCompressed, Handler_Decompress},
    {MsgSyncUserInfo, Handler_SyncUserInfo},
    {MsgRemoteSearchResult, Handler_RemoteSearchResult},
    {MsgRemoteSearchEnd, Handler_RemoteSearchEnd},
    {MsgSyncRegistered, Handler_SyncRegistered},
    {MsgAddBan, Handler_AddBan},
    {MsgServerBan, Handler_ServerBan},
    {MsgClearBans, Handler_ClearBans},
    {MsgSyncBan, Handler_SyncBan},
    {MsgClearRegistered, Handler_ClearRegistered},
    {MsgAddRegistered, Handler_AddRegistered},
    {MsgServerShutDown, Handler_ServerShutDown},
    {MsgLinkFloodNotice, Handler_LinkFloodNotice},
    {MsgServerInfo, Handler_ServerInfo},
    {MsgBanHit, Handler_BanHit},
    {MsgClearBlocks, Handler_ClearBlocks},
    {MsgAddBlock, Handler_AddBlock},
    {MsgSrvVarRequest, Handler_SrvVarRequest},
    {MsgSrvTextToUser, Handler_SrvTextToUser},
    {MsgSrvShutdown, Handler_SrvShutdown},
    {MsgSrvRestart, Handler_SrvRestart},
    {MsgSrvConnect, Handler_SrvConnect},
    {MsgSrvRemoveServer, Handler_SrvRemoveServer},
    {MsgSrvAutolink, Handler_SrvAutolink},
    {MsgSrvUptime, Handler_SrvUptime},
    {MsgSrvList, Handler_SrvList},
    {MsgSyncChannelMotd, Handler_SyncChannelMotd},
    {MsgSrvStats, Handler_SrvStats},
    {MsgSrvCounts, Handler_SrvCounts},
    {MsgDeliverRemote, Handler_DeliverRemote},
    {MsgPingAll, Handler_PingAll},
};

THandlerProc FindLinkHandler(int32_t Id) {
  for (const TLinkHandler &H : LinkHandlers)
    if (H.Id == Id)
      return H.Proc;
  return nullptr;
}

// An 8003 being run: a flood inside a flood is dropped.
bool InFlood = false;

TServer *At(int32_t Index) { return static_cast<TServer *>(db_servers->List[Index]); }

// A word of digits only (no sign), as a number; Default otherwise.
int64_t DigitsValue(std::string_view S, int64_t Default) {
  if (S.empty() || S.size() > 18 || !IsNumeric(S))
    return Default;
  return StrToInt64Def(S, Default);
}

void LogReceived(const TServer *Server) {
  if (!Log_ServerCommands)
    return;
  Log(Colors_clDebugData,
      cmd.id == MsgCompressed ? "Received compressed data (" + Server->Name + ")"
                              : std::string(CmdCompressed ? "Received compressed server command ["
                                                          : "Received server command [") +
                                    std::to_string(cmd.id) + "] \"" + MaskCommandText(cmd.id, cmd.cmd) +
                                    "\" (" + Server->Name + ")",
      true);
}

// Tells the server of a relayed search's sender (word 2 of the flood) that Ends servers will not
// answer it: its searcher counted them and would wait for their ends.
void AnswerEnds(const TMyStringList &Words, int32_t Ends) {
  try {
    if (Words.Count > 2) {
      TOnlineUser *User = db_online ? db_online->FindUser(Words[2]) : nullptr;
      if (User && User->Server)
        for (int32_t I = Ends; I > 0; I--)
          SendServerCommand(User->Server, MsgRemoteSearchEnd, User->Nick, true);
    }
  } catch (const std::exception &E) {
    DebugLog(std::string("Exception in AnswerEnds : ") + E.what());
  }
}

// The searches relayed over a lagging link are dropped: this server and everything behind its other
// links will not answer.
void ShedSearch(TServer *Link, const TMyStringList &Words) { AnswerEnds(Words, CountNetworkServers(Link)); }

// A server that stops for an operator of this server floods its wallop back here. It is shown to the
// moderators only as the flood's origin announcing its own stop, and never runs as the operator.
void ShowStopWallop(const TOnlineUser *User) {
  const std::string_view Text = TextAfterWords(cmd.cmd, 1);
  if (Text == "Shutting down server " + CmdServer->Name || Text == "Restarting server " + CmdServer->Name)
    SendToMods(MsgWallop, nmWallop, User->Nick + " " + std::string(Text), true);
}

} // namespace

bool RunningFlood() { return InFlood; }

std::string_view TextAfterWords(std::string_view Text, int N) {
  size_t Pos = 0;
  for (int I = 0; I < N; I++) {
    const size_t Blank = Text.find(' ', Pos);
    if (Blank == std::string_view::npos)
      return {};
    Pos = Blank + 1;
  }
  return Text.substr(Pos);
}

void ProcessServerCommand(TServer *Server) {
  if (!Server || !Running)
    return;
  CmdServer = Server;
  CmdUser = nullptr;
  CmdLocal = nullptr;
  query = qServer;
  LogReceived(Server);
  if (cmd.id != MsgCompressed)
    ServerCmdCount++;
  // Result lines collected for a searcher leave before anything else can reach him; a relay may carry
  // another line.
  if (cmd.id != MsgRemoteSearchResult && cmd.id != MsgSrvRelay)
    QueueRemoteResults();
  try {
    CpuThrottle();
    if (THandlerProc Proc = FindLinkHandler(cmd.id))
      Proc();
    else
      RelayUserCommand();
    CpuThrottle();
  } catch (const std::exception &E) {
    if (cmd.id == MsgCompressed)
      DebugLog(std::string("Exception in ProcessServerCommand (id=8016 - compressed data) : ") + E.what());
    else
      DebugLog("Exception in ProcessServerCommand (id=" + std::to_string(cmd.id) + ",cmd=\"" + cmd.cmd +
               "\") : " + E.what());
  }
}

void RelayUserCommand() {
  const std::string Nick = FirstParam(cmd.cmd);
  TOnlineUser *User = Nick.empty() || !db_online ? nullptr : db_online->FindUser(Nick);
  if (!User) {
    // A channel's topic and ban list also come as the linked server's own command, without a nick:
    // the handler runs it for the server (no checks, no answer, no relay).
    if (cmd.id == MsgChannelTopic || (cmd.id >= MsgChannelBan && cmd.id <= MsgChannelBanClear))
      if (THandlerProc Proc = FindHandler(cmd.id))
        Proc();
    return;
  }
  TLocalUser *Local = nullptr;
  // A wallop flooded by a server that stops for an operator names him wherever he is logged in; the
  // flood's origin has been checked to lie behind the arriving link.
  const bool FloodedWallop = InFlood && cmd.id == MsgWallop;
  if (User->Server) {
    // Only a user behind the link the message came over may be named.
    if (!FloodedWallop && FindRootServer(User->Server) != FindRootServer(CmdServer))
      return;
  } else if (FloodedWallop) {
    if (!ConsoleUser || User != ConsoleUser->User)
      ShowStopWallop(User);
    return;
  } else {
    // A linked server never runs a command as a user of this server, with one exception: the
    // friends added by the state exchange become the console's own.
    const bool ConsoleFriend = ConsoleUser && User == ConsoleUser->User && cmd.id == MsgFriends &&
                               LowerCase(FirstParam(TextAfterWords(cmd.cmd, 1))) == "add";
    if (!ConsoleFriend)
      return;
    Local = ConsoleUser;
  }
  CmdUser = User;
  CmdLocal = Local;
  cmd.cmd = std::string(TextAfterWords(cmd.cmd, 1));
  ProcessCommand(CmdLocal, qRelayed);
}

void Handler_ForwardAllServers() {
  if (InFlood)
    return;
  TMyStringList Words;
  if (SplitParams(cmd.cmd, Words) < 2)
    return;
  TServer *Arrived = CmdServer;
  TServer *Origin = FindServerByHandle(StrToIntDef(Words[1], 0));
  if (!Origin || !Origin->LoggedIn || FindRootServer(Origin) != Arrived)
    return;
  const int32_t Payload = StrToIntDef(Words[0], 0);
  if (Payload == 0)
    return;
  if (Server_SearchLagNoForwardRequests && Payload == MsgSearch && IsLinkLagging(Arrived) &&
      Words.Count > 2) {
    ShedSearch(Arrived, Words);
    return;
  }
  const std::string Text = cmd.cmd;
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
    TServer *Link = At(I);
    if (!Link->LoggedIn || Link->Parent || Link == Arrived)
      continue;
    if (Payload != MsgSearch || Link->AcceptSearches)
      SendServerCommand(Link, MsgForwardAllServers, Text, true);
    else
      AnswerEnds(Words, CountSubtree(Link)); // the link and what lies behind it never see the search
  }
  cmd.id = Payload;
  cmd.cmd = std::string(TextAfterWords(Text, 2));
  InFlood = true;
  try {
    ProcessServerCommand(Origin);
  } catch (...) {
    DebugLogException("ProcessServerCommand of a flooded command (" + std::to_string(Payload) + ")");
  }
  InFlood = false;
}

namespace {

// The three leading numbers of a relay (destination, source, message number) when they are plain
// decimal words each followed by one blank, as a relaying server writes them; False otherwise. Such
// a text is re-wrapped to itself, and its payload begins after the third blank.
bool PlainRelayHead(std::string_view Text, int32_t (&Numbers)[3], size_t &PayloadAt) {
  size_t Pos = 0;
  for (int32_t &N : Numbers) {
    const size_t Blank = Text.find(' ', Pos);
    if (Blank == std::string_view::npos || Blank == Pos || Blank - Pos > 9 ||
        (Text[Pos] == '0' && Blank - Pos > 1))
      return false;
    N = 0;
    for (size_t I = Pos; I < Blank; I++) {
      if (Text[I] < '0' || Text[I] > '9')
        return false;
      N = N * 10 + (Text[I] - '0');
    }
    Pos = Blank + 1;
  }
  PayloadAt = Pos;
  return true;
}

// The server a relay for another server (Dst) goes on to, or nil when it is dropped: no logged-in
// server has that handle, it lies behind the link the relay came over, or a lag rule sheds it.
TServer *RelayTarget(int32_t Dst, int32_t Payload, std::string_view Text, TServer *Arrived) {
  TServer *Target = nullptr;
  for (int32_t I = 0; db_servers && I < db_servers->Count && !Target; I++)
    if (At(I)->LoggedIn && At(I)->Handle == Dst)
      Target = At(I);
  if (!Target || FindRootServer(Target) == Arrived)
    return nullptr;
  if (Server_SearchLagNoForwardResults && Payload == MsgRemoteSearchResult && IsLinkLagging(Target))
    return nullptr;
  if (Server_BrowseLagNoForwardResults && Payload == MsgDeliverRemote && FirstParam(Text) == "212" &&
      IsLinkLagging(Target))
    return nullptr;
  return Target;
}

// The frames of an unpacked batch, read as every other frame is: no data limit of their own, big-endian.
template <class THandler> TFrameCut CutBatch(std::string_view Data, int32_t &Start, THandler &&Handle) {
  return CutFrames(Data.data(), static_cast<int32_t>(Data.size()), Start, true,
                   std::numeric_limits<int32_t>::max(), [&](uint16_t Id, const char *Text, int32_t Len) {
                     return Handle(Id, std::string_view(Text, static_cast<size_t>(Len)));
                   });
}

// A batch whose frames are all relays in plain form for other servers, each of which goes on over the
// same direct link, would leave there as the same frames in the same order: it goes on as it came
// (PassBatchOn) instead of being packed again, which cost a hub more than all its other work on it.
// False when some frame is anything else, or the batch cannot pass as it is; it then runs frame by frame.
bool PassRelaysOn(TServer *Arrived, std::string_view Plain, std::string_view Packed) {
  if (Log_ServerCommands || SendServerCommandHook)
    return false;
  TServer *Out = nullptr;
  int32_t End = 0;
  const TFrameCut Cut = CutBatch(Plain, End, [&](uint16_t Id, std::string_view Text) {
    if (Id != MsgSrvRelay || static_cast<int64_t>(Text.size()) > MaxLinkText)
      return false;
    int32_t Head[3];
    size_t PayloadAt = 0;
    if (!PlainRelayHead(Text, Head, PayloadAt) || Head[0] == 0 || Head[1] == 0 || Head[0] == ServerHandle)
      return false;
    TServer *Link = RouteLink(RelayTarget(Head[0], Head[2], Text.substr(PayloadAt), Arrived));
    if (!Link || (Out && Link != Out))
      return false;
    Out = Link;
    return true;
  });
  // Every frame was a relay for the one link, and nothing is left after the last.
  if (Cut.Stop != TCutStop::Short || static_cast<size_t>(End) != Plain.size() || !Out ||
      !PassBatchOn(Out, Packed))
    return false;
  ServerCmdCount += Cut.Frames;
  return true;
}

} // namespace

void Handler_SrvRelay() {
  try {
    // A result line relayed through this server is long: its words are split only when the head is
    // not plain.
    int32_t Head[3];
    size_t PayloadAt = 0;
    const bool Plain = PlainRelayHead(cmd.cmd, Head, PayloadAt);
    int32_t Dst = 0, Src = 0, Payload = 0;
    if (Plain) {
      Dst = Head[0];
      Src = Head[1];
      Payload = Head[2];
    } else {
      TMyStringList Words;
      if (SplitParams(cmd.cmd, Words) < 3)
        return;
      Dst = StrToIntDef(Words[0], 0);
      Src = StrToIntDef(Words[1], 0);
      Payload = StrToIntDef(Words[2], 0);
    }
    if (Dst == 0 || Src == 0)
      return;
    if (!Plain) {
      const std::string_view After = TextAfterWords(cmd.cmd, 3);
      PayloadAt = After.data() ? static_cast<size_t>(After.data() - cmd.cmd.data()) : cmd.cmd.size();
    }
    TServer *Arrived = FindRootServer(CmdServer);
    if (Dst == ServerHandle) {
      TServer *Source = nullptr;
      for (int32_t I = 0; db_servers && I < db_servers->Count; I++)
        if (At(I)->Handle == Src)
          Source = At(I);
      // The source must lie behind the link the message came over.
      if (!Source || Source->State != ssConnected || FindRootServer(Source) != Arrived)
        return;
      cmd.id = Payload;
      cmd.cmd.erase(0, PayloadAt); // in place: its buffer serves the next frame
      ProcessServerCommand(Source);
      return;
    }
    const std::string_view Text = std::string_view(cmd.cmd).substr(PayloadAt);
    TServer *Target = RelayTarget(Dst, Payload, Text, Arrived);
    if (!Target)
      return;
    if (Plain)
      RouteServerCommand(Target, MsgSrvRelay, cmd.cmd, Dst, Src); // already wrapped with these handles
    else
      RouteServerCommand(Target, Payload, Text, Dst, Src);
  } catch (const std::exception &E) {
    DebugLog("Exception in Handler_SrvRelay (\"" + cmd.cmd + "\") : " + E.what());
  }
}

void Handler_SrvRemoteDisconnect() {
  TServer *Arrived = FindRootServer(CmdServer);
  TServer *Server = FindServer(cmd.cmd, true);
  // Only a server behind the link the notice came over can be gone from there.
  if (!Server || Server->State != ssConnected || !Server->Parent || FindRootServer(Server) != Arrived)
    return;
  Delink(Server, false, "Handler_SrvRemoteDisconnect from " + (CmdServer ? CmdServer->Name : std::string()));
}

void Handler_RemoteStats() {
  TMyStringList Words;
  if (!CmdServer || SplitParams(cmd.cmd, Words) < 4)
    return;
  const int64_t Users = StrToInt64Def(Words[0], CmdServer->Users);
  const int64_t Files = StrToInt64Def(Words[1], CmdServer->Files);
  const int64_t Bytes = StrToInt64Def(Words[2], CmdServer->Bytes);
  const int64_t Max = StrToInt64Def(Words[3], CmdServer->MaxUsers);
  if (Users < 0 || Files < 0 || Bytes < 0 || Max < 0)
    return;
  constexpr int64_t IntMax = std::numeric_limits<int32_t>::max();
  // A server's counts are clamped so that the network counts stay within their types; its bytes are
  // kept as they came, since the byte totals hold any sum of them.
  CmdServer->Users = static_cast<int32_t>(std::min(Users, IntMax));
  CmdServer->Files = static_cast<int32_t>(std::min(Files, IntMax));
  CmdServer->Bytes = Bytes;
  CmdServer->MaxUsers = static_cast<int32_t>(std::min(Max, IntMax));
  CountStats();
}

void Handler_DeliverRemote() {
  TMyStringList Words;
  if (SplitParams(cmd.cmd, Words) < 2 || DigitsValue(Words[0], -1) < 0)
    return;
  TOnlineUser *User = db_online ? db_online->FindUser(Words[1]) : nullptr;
  if (!User)
    return;
  // Never back over the link the message came in on.
  if (User->Server && FindRootServer(User->Server) == FindRootServer(CmdServer))
    return;
  const int64_t Number = DigitsValue(Words[0], MsgError);
  SendToUser(User, static_cast<int32_t>(Number <= 65535 ? Number : int64_t{MsgError}),
             std::string(TextAfterWords(cmd.cmd, 2)));
}

namespace {
// A batch a worker has inflated (or failed to), on its way from DispatchInflated to Handler_Decompress.
const TPackJob *Inflated = nullptr;
} // namespace

void DispatchInflated(TServer *Server, const TPackJob &Batch) {
  cmd.id = MsgCompressed;
  cmd.cmd.clear();
  Inflated = &Batch;
  ProcessServerCommand(Server);
  Inflated = nullptr;
}

void Handler_Decompress() {
  const TPackJob *Ready = std::exchange(Inflated, nullptr);
  // A batch inside a batch is not unpacked again.
  if (CmdCompressed)
    return;
  TServer *Server = CmdServer;
  // Reused from batch to batch (a batch never runs inside another).
  static std::string Here;
  if (Ready ? Ready->Failed : !InflateBuf(cmd.cmd, MaxInflated, Here)) {
    DebugLog("Exception in decompressing data : damaged or oversized batch from " + Server->Name);
    return;
  }
  const std::string &Data = Ready ? Ready->Plain : Here;
  CpuThrottle();
  Server->PassedBatchOn =
      PassRelaysOn(FindRootServer(Server), Data, Ready ? std::string_view(Ready->Packed) : cmd.cmd);
  if (Server->PassedBatchOn)
    return;
  const TRemoteResultRun Results;
  int32_t Start = 0;
  const TFrameCut Cut = CutBatch(Data, Start, [&](uint16_t Id, std::string_view Text) {
    cmd.id = Id;
    cmd.cmd.assign(Text);
    // The rest of a batch is dropped once its link is down.
    if (Server->State != ssConnected)
      return false;
    CmdCompressed = true;
    try {
      ProcessServerCommand(Server);
    } catch (const std::exception &E) {
      DebugLog("Exception in Handler_Decompress (id=" + std::to_string(cmd.id) + ") : " + E.what());
    }
    CmdCompressed = false;
    return true;
  });
  // A frame whose length runs past the batch; fewer bytes than a frame's head at the end pass unnoticed.
  if (Cut.Stop == TCutStop::Short && Cut.Next >= 0)
    DebugLog("Handler_Decompress : invalid command length");
}

void Delink(TServer *Server, bool Notify, const std::string &Reason) {
  if (!Server)
    return;
  if (Server->State == ssIdle) {
    Server->Reset();
    return;
  }
  if (Server->LoggedIn && !Server->Parent)
    RelayToServers(MsgSrvRemoteDisconnect, "", Server->Name, Server);
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
    TServer *Child = At(I);
    if (Child->Parent != Server || Child == Server)
      continue;
    Delink(Child, false, "req-" + Reason);
    SendToMods(MsgError, nmServer, GetMsg5(DELINKHUB, Child->Name, Server->Name), true);
  }
  const bool Direct = !Server->Parent;
  Server->Reset();
  Server->StateTick = GetTicks();
  AbandonConnect(*Server);
  if (Server->Socket != -1) {
    CloseSocket(Server->Socket);
    Server->Socket = -1;
  }
  Server->FreeQueues();
  if (Direct)
    ReleaseLinkSearches(Server);
  // The link protocol's own 5-ms pause before the users go, kept on purpose: neither remove nor copy it.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (int32_t B = NickBucketCount - 1; db_online && B >= 0; B--) {
    TMyList &Bucket = db_online->NickBuckets[B];
    int32_t Kicked = 0;
    for (int32_t I = Bucket.Count - 1; I >= 0; I--) {
      if (I >= Bucket.Count)
        continue;
      auto *User = static_cast<TOnlineUser *>(Bucket.List[I]);
      if (User->Server != Server)
        continue;
      KickUser(User, "", true);
      if (++Kicked % 50 == 0)
        CpuThrottle();
    }
  }
  CountStats();
  if (Notify)
    SendToMods(MsgError, nmServer, GetMsg5(DELINK, Server->Name, Reason), true);
  if (sync_reply_list)
    sync_reply_list->AddCmd(EvRefreshServers, 0, "", "");
  RecountLinkPending();
}
