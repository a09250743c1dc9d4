#include "protocol/transfers.h"

#include "base/convert.h"
#include "base/counts.h"
#include "base/logging.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "loop/engine.h"
#include "loop/localusers.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "state/friends.h"
#include "state/share.h"
#include "state/share2.h"
#include "state/users.h"
#include "transport/servers.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace {

// Stands in for a file checksum on every line that carries one.
constexpr std::string_view NoChecksum = "00000000000000000000000000000000";
// The limit of a browse for level 4 and up.
constexpr int32_t EliteBrowseLimit = 65535;

std::string Quoted(std::string_view S) {
  std::string Q;
  Q.reserve(S.size() + 2);
  Q += '"';
  Q += S;
  Q += '"';
  return Q;
}

// A logged-in sender, on a client connection or relayed by a linked server.
bool FromUser() { return HasUser() && (query == qClient || query == qRelayed); }

// The sender is a user of this server.
bool SenderIsLocal() { return CmdUser->Server == nullptr; }

// The sender's nick and the command's text go to the server the other party is logged in on, which
// runs it as the sender's command.
void ForwardTo(const TOnlineUser *Other) {
  SendServerCommand(Other->Server, cmd.id, CmdUser->Nick + " " + cmd.cmd, true);
}

// The other party, logged in here, keeps the sender of level 0 or 1 on his ignore list.
bool IgnoresSender(const TOnlineUser *Other) {
  return CmdUser->Level < 2 && Other->Local && !Other->Server &&
         SListContains(Other->Local->Ignored, LowerCase(CmdUser->Nick), false);
}

bool BothFirewalled(const TOnlineUser *Other) { return CmdUser->DataPort == 0 && Other->DataPort == 0; }

// The address part of 204, 501 and 641: IP as an unsigned decimal and data port.
std::string AddressOf(const TOnlineUser *User) {
  return std::to_string(User->IP) + " " + std::to_string(User->DataPort);
}

// The size of a file in the sender's own share list; 0 for a user of another server or a file he does
// not share.
uint64_t OwnFileSize(std::string_view FileName) {
  if (!SenderIsLocal() || !CmdUser->Local || !CmdUser->Local->Shares)
    return 0;
  const TShare *Share = CmdUser->Local->Shares->FindShare(FileName);
  return Share ? Share->Size : 0;
}

enum class TParty { Here, Remote, Done };

// The steps 203, 500, 608, 609 and 619 share, after the sender and its words have been checked.
// Other is the party the first word names. Remote: it is on another server and the sender is local
// (the caller forwards). Done: the request was answered or dropped. With Download a refusal starts
// with 206; with Rules the ignore and firewall rules apply.
TParty FindParty(bool Download, bool Rules, TOnlineUser *&Other) {
  const std::string &Nick = CmdParams[0];
  Other = db_online->FindUser(Nick);
  // A relayed request for a user who is not logged in here is dropped.
  if (query == qRelayed && (!Other || Other->Server))
    return TParty::Done;
  if (!Other) {
    if (Download)
      SendToUser(CmdUser, MsgDownloadError, cmd.cmd);
    UserNotOnline(Nick, true);
    return TParty::Done;
  }
  if (Other->Server)
    return TParty::Remote;
  if (!Rules || !Other->Local)
    return TParty::Here;
  if (IgnoresSender(Other)) {
    if (Download)
      SendToUser(CmdUser, MsgDownloadError, cmd.cmd);
    UserNotOnline(Download ? Nick : Other->Nick, true);
    return TParty::Done;
  }
  if (BothFirewalled(Other)) {
    if (Download)
      SendToUser(CmdUser, MsgDownloadError, cmd.cmd);
    Reply(GetMsg(FIREWALLED), true);
    return TParty::Done;
  }
  return TParty::Here;
}

bool TransferArgs() { return FromUser() && CheckArgs(2, true); }

// 203 and 500: the uploader is told with Notice once the request passes. A 203 counts as a download
// request when it is passed on or goes through; a 500 has been counted before.
void DownloadRequest(int32_t Notice) {
  TOnlineUser *Uploader;
  switch (FindParty(true, true, Uploader)) {
  case TParty::Done:
    return;
  case TParty::Remote:
    if (Notice == MsgUploadRequest)
      CountUp(CmdUser->DownloadRequests);
    ForwardTo(Uploader);
    return;
  case TParty::Here:
    break;
  }
  const std::string FileName = Quoted(CmdParams[1]);
  const std::string Speed = std::to_string(CmdUser->LinkSpeed);
  if (Notice == MsgUploadRequest) {
    SendToUser(Uploader, MsgUploadRequest, CmdUser->Nick + " " + FileName + " " + Speed);
    CountUp(CmdUser->DownloadRequests);
  } else {
    SendToUser(Uploader, MsgAltDownloadAck,
               CmdUser->Nick + " " + AddressOf(CmdUser) + " " + FileName + " " + std::string(NoChecksum) +
                   " " + Speed);
  }
}

void LogTransfer(int32_t Text, const std::string &P1, const std::string &P2, const std::string &P3,
                 const std::string &P4 = {}) {
  if (Log_Transfers)
    Log(Colors_clTransfer, GetMsg5(Text, P1, P2, P3, P4));
}

// --- Browsing ---

// The end of a browse that was refused: 213 with the request text.
void RefuseBrowse() { SendToUser(CmdUser, MsgBrowseEnd, cmd.cmd); }

bool IsConsoleSender() { return ConsoleUser && CmdUser->Local == ConsoleUser; }

// The browse checks up to the listing; the browsed user of this server when the listing may run.
TOnlineUser *BrowseTarget() {
  const std::string &Nick = cmd.cmd;
  const bool Local = SenderIsLocal();
  TLocalUser *Conn = Local ? CmdUser->Local : nullptr;
  if (CmdUser->Level == 0) {
    RefuseBrowse();
    return nullptr;
  }
  TOnlineUser *Target = db_online->FindUser(Nick);
  // A cloaked user is offline to whoever may not see him: no listing, and no address in the end line.
  if (Target && (Target->Flags & flagCloaked) != 0 && CmdUser->Level < 2)
    Target = nullptr;
  if (!Local && (!Target || Target->Server))
    return nullptr;
  if (!Target) {
    Reply(GetMsg(BROWSE_NOUSER), true);
    RefuseBrowse();
    return nullptr;
  }
  if (Target == CmdUser && Server_NoSelfBrowse) {
    Reply(GetMsg(SELFBROWSE), true);
    RefuseBrowse();
    return nullptr;
  }
  if (Target->Level >= 2 && (Target->Flags & modeBrowse) == 0)
    SendToUser(
        Target, MsgError,
        GetMsg5(BROWSINGYOU, CmdUser->Nick, QuoteIfSpace(LevelName(CmdUser->Level)), IpToStr(CmdUser->IP)));
  if (Server_NetworkHub && !IsLocalIp(IpToStr(CmdUser->IP)) && !IsConsoleSender()) {
    RefuseBrowse();
    return nullptr;
  }
  if (CmdUser->Level == 1 && !IsFriend(CmdUser->Nick) &&
      (Server_NoBrowse || (Conn && ShortOfMinShare(Conn)))) {
    RefuseBrowse();
    return nullptr;
  }
  if (Conn) {
    if (!Conn->IsIdle()) {
      RefuseBrowse();
      return nullptr;
    }
    if (static_cast<int64_t>(Conn->BrowseCount) >= Server_MaxbrowsesP3M) {
      Conn->BrowseCount++;
      RefuseBrowse();
      return nullptr;
    }
  }
  if (!CheckArgs(1, true)) {
    RefuseBrowse();
    return nullptr;
  }
  if (!Local && Server_BrowseLagNoForwardResults && IsLinkLagging(CmdUser->Server)) {
    RefuseBrowse();
    return nullptr;
  }
  if (Target->Server) {
    if (Server_BrowseLagNoForwardRequests && IsLinkLagging(Target->Server)) {
      RefuseBrowse();
    } else {
      if (Conn)
        Conn->BrowseCount++;
      ForwardTo(Target);
    }
    return nullptr;
  }
  if (!Target->Local)
    return nullptr;
  if (IgnoresSender(Target)) {
    RefuseBrowse();
    return nullptr;
  }
  return Target;
}

int32_t BrowseLimit() {
  if (CmdUser->Level >= 4)
    return EliteBrowseLimit;
  int32_t Limit = Server_MaxBrowseResults;
  if (!SenderIsLocal() && Server_MaxRemoteBrowseResults < Limit)
    Limit = Server_MaxRemoteBrowseResults;
  return Limit;
}

// The walk of a browsed user's list: one 212 per share in list order, up to Limit lines (0: no
// limit); files that do not count only for level 3 and up.
struct TBrowseWalk {
  TLocalUser *OwnerConn;
  uint64_t OwnerSerial;
  const TShareList *Shares;
  std::string Head; // the owner's nick and the opening quote
  int32_t Limit;
  bool ShowBlocked;
  int32_t Next = 0;  // the index the next piece starts from
  int32_t Lines = 0; // lines so far
  int32_t LastIndex = -1;
  const TShare *LastSent = nullptr;

  TBrowseWalk(const TOnlineUser *Owner, int32_t Limit, bool ShowBlocked)
      : OwnerConn(Owner->Local), OwnerSerial(Owner->Local->Serial), Shares(Owner->Local->Shares),
        Head(Owner->Nick + " \""), Limit(Limit), ShowBlocked(ShowBlocked) {}

  // Queues at most MaxLines more lines to To, or sends them through the link to Far, a requester on
  // another server (both nil: they are only counted); True when the list is done.
  bool Piece(TLocalUser *To, int32_t MaxLines, TOnlineUser *Far = nullptr) {
    if (!Shares)
      return true;
    static std::string Line, Batch;
    Batch.clear();
    bool Done = true;
    for (int32_t InPiece = 0; Next < Shares->Count; Next++) {
      const TShare *Share = Shares->Get(Next);
      const bool Counted = ShareInfoFlag(Share->Info);
      if (!Counted && !ShowBlocked)
        continue;
      if (Limit > 0 && Lines >= Limit)
        break;
      if (InPiece == MaxLines) {
        Done = false;
        break;
      }
      if (To || Far) {
        uint32_t Bitrate, Freq, Duration, Keywords;
        bool Flag;
        UnpackShareInfo(Share->Info, Bitrate, Freq, Duration, Keywords, Flag);
        Line.assign(Head);
        Line += Shares->Dirs->Text(Share->DirIndex);
        Line += Share->Name();
        Line += "\" ";
        Line += NoChecksum;
        Line += ' ';
        Line += std::to_string(Share->Size);
        Line += ' ';
        Line += std::to_string(Bitrate);
        Line += ' ';
        Line += Counted ? std::to_string(Freq) : std::string("BLOCKED");
        Line += ' ';
        Line += std::to_string(Duration);
        if (To)
          To->AddToBatch(Batch, MsgBrowseResult, Line);
        else
          SendToUser(Far, MsgBrowseResult, Line);
      }
      LastIndex = Next;
      LastSent = Share;
      Lines++;
      InPiece++;
    }
    if (To)
      To->SendBatch(Batch);
    return Done;
  }

  // Before a later piece: the owner may have left or changed his list meanwhile. The walk goes on
  // after the last line sent while that share is still listed; False when it cannot (the owner left,
  // his list was replaced, or that share was removed): the browse then ends with the lines sent.
  bool Resume() {
    if (OwnerConn->Serial != OwnerSerial || !OwnerConn->User || OwnerConn->Shares != Shares || !LastSent)
      return false;
    if (LastIndex < Shares->Count && Shares->Get(LastIndex) == LastSent)
      return true;
    for (int32_t I = std::min(LastIndex, Shares->Count - 1); I >= 0; I--)
      if (Shares->Get(I) == LastSent) {
        LastIndex = I;
        Next = I + 1;
        return true;
      }
    return false;
  }
};

// The end of a browse: 213, the requester's count, the total and the log line.
struct TBrowseEnd {
  std::string EndText; // the text of 213
  std::string Nick, Client, OwnerNick;
};

void EndBrowse(TLocalUser *Requester, const TBrowseEnd &End, int32_t Lines) {
  Requester->SendCommand(MsgBrowseEnd, End.EndText);
  if (Lines > 0)
    Requester->BrowseCount++;
  FilesBrowsedTotal += Lines;
  if (Log_Browse)
    Log(Colors_clBrowse, GetMsg5(BROWSELOG1, End.Nick, End.Client, End.OwnerNick, std::to_string(Lines)));
}

// A browse of a big list still being sent to a requester of this server.
class TBrowseRest final : public TAnswerRest {
public:
  TBrowseRest(TBrowseWalk Walk, TBrowseEnd End) : Walk(std::move(Walk)), End(std::move(End)) {}

  bool Continue(TLocalUser *Conn) override {
    if (!Conn->User)
      return false;
    if (Walk.Resume() && !Walk.Piece(Conn, BrowsePieceLines))
      return true;
    EndBrowse(Conn, End, Walk.Lines);
    return false;
  }

private:
  TBrowseWalk Walk;
  TBrowseEnd End;
};

// 640 and 641: the refusal 642 with the nick and a text.
void RefuseDirect(const std::string &Nick, const std::string &Text) {
  SendToUser(CmdUser, MsgDirectBrowseError, Nick + " " + Quoted(Text));
}

// The other party of 640 or 641 when the request goes on here; forwards or refuses otherwise.
TOnlineUser *DirectParty(const std::string &Nick) {
  TOnlineUser *Other = db_online->FindUser(Nick);
  if (query == qRelayed && (!Other || Other->Server))
    return nullptr;
  if (!Other || IgnoresSender(Other)) {
    RefuseDirect(Nick, GetMsg1(USERNOTONLINE, Nick));
    return nullptr;
  }
  if (Other->Server) {
    ForwardTo(Other);
    return nullptr;
  }
  if (BothFirewalled(Other)) {
    RefuseDirect(Nick, GetMsg1(BOTHFIREWALLED, Other->Nick));
    return nullptr;
  }
  return Other;
}

} // namespace

bool ShortOfMinShare(const TLocalUser *Conn) {
  const bool ShortOfBytes = Conn->SharedBytes < Share_MinShareSize;
  const bool ShortOfFiles = Conn->User && Conn->User->SharedFiles < Share_MinShare;
  return Share_NumberAndSize ? ShortOfBytes || ShortOfFiles : ShortOfBytes && ShortOfFiles;
}

void Handler_DownloadRequest() {
  if (!TransferArgs())
    return;
  DownloadRequest(MsgUploadRequest);
}

void Handler_AltDownloadRequest() {
  if (!TransferArgs())
    return;
  CountUp(CmdUser->DownloadRequests);
  DownloadRequest(MsgAltDownloadAck);
}

void Handler_UploadAccept() {
  if (!TransferArgs())
    return;
  const bool Accepted = cmd.id == MsgUploadAccept;
  const std::string &FileName = CmdParams[1];
  TOnlineUser *Downloader;
  switch (FindParty(false, true, Downloader)) {
  case TParty::Done:
    return;
  case TParty::Remote:
    if (Accepted) {
      LogTransfer(TRANSFERLOG5, FileName, Downloader->Nick, Downloader->Server->Name, CmdUser->Nick);
      TransfersMinute++;
    }
    ForwardTo(Downloader);
    return;
  case TParty::Here:
    break;
  }
  if (!Accepted) {
    SendToUser(Downloader, MsgUploadRefused, CmdUser->Nick + " " + GetParamTail(cmd.cmd, 1));
    return;
  }
  if (CmdUser->Server)
    LogTransfer(TRANSFERLOG4, FileName, Downloader->Nick, CmdUser->Nick, CmdUser->Server->Name);
  else
    LogTransfer(TRANSFERLOG3, FileName, Downloader->Nick, CmdUser->Nick);
  TransfersMinute++;
  CountUp(CmdUser->UploadsAccepted);
  AddClamped(CmdUser->UploadedBytes, static_cast<int64_t>(OwnFileSize(FileName)));
  SendToUser(Downloader, MsgDownloadAck,
             CmdUser->Nick + " " + AddressOf(CmdUser) + " " + Quoted(FileName) + " " +
                 std::string(NoChecksum) + " " + std::to_string(CmdUser->LinkSpeed));
}

void Handler_QueueLimit() {
  if (!TransferArgs())
    return;
  TOnlineUser *Downloader;
  switch (FindParty(false, false, Downloader)) {
  case TParty::Done:
    return;
  case TParty::Remote:
    ForwardTo(Downloader);
    return;
  case TParty::Here:
    break;
  }
  const std::string &FileName = CmdParams[1];
  // The limit goes out as a number: a word that is none would break the line's fields.
  const bool NumericLimit = CmdParams.Count > 2 && !CmdParams[2].empty() && IsNumeric(CmdParams[2]);
  const std::string Limit = NumericLimit ? CmdParams[2] : std::string("0");
  SendToUser(Downloader, MsgQueueLimitReply,
             CmdUser->Nick + " " + Quoted(FileName) + " " + std::to_string(OwnFileSize(FileName)) + " " +
                 Limit);
}

void Handler_Browse() {
  if (!FromUser())
    return;
  TOnlineUser *Owner = BrowseTarget();
  if (!Owner)
    return;
  const int32_t Limit = BrowseLimit();
  BrowsesMinute++;
  TBrowseWalk Walk(Owner, Limit, CmdUser->Level >= 3);
  TBrowseEnd End{cmd.cmd + " " + std::to_string(Owner->IP), CmdUser->Nick, CmdUser->Client, Owner->Nick};
  // A requester on a socket of this server gets a big list in pieces: the first one now, the rest in
  // the next read steps. One of another server gets every line at once through the link, where they
  // keep their order ahead of the end.
  if (SenderIsLocal()) {
    TLocalUser *To = CmdUser->Local;
    const bool InPieces = To && To != ConsoleUser && To->Socket != -1;
    if (!Walk.Piece(To, InPieces ? BrowsePieceLines : INT32_MAX)) {
      DeferAnswer(To, std::make_unique<TBrowseRest>(std::move(Walk), std::move(End)));
      return;
    }
    if (To) {
      EndBrowse(To, End, Walk.Lines);
      return;
    }
  } else {
    Walk.Piece(nullptr, INT32_MAX, CmdUser);
  }
  SendToUser(CmdUser, MsgBrowseEnd, End.EndText);
  FilesBrowsedTotal += Walk.Lines;
  if (!Log_Browse)
    return;
  if (SenderIsLocal())
    Log(Colors_clBrowse,
        GetMsg5(BROWSELOG1, End.Nick, End.Client, End.OwnerNick, std::to_string(Walk.Lines)));
  else
    Log(Colors_clBrowse, GetMsg5(BROWSELOG2, CmdUser->Nick, CmdUser->Client, CmdUser->Server->Name,
                                 Owner->Nick, std::to_string(Walk.Lines)));
}

void Handler_DirectBrowse() {
  if (!FromUser() || !CheckArgs(1, true))
    return;
  const std::string Nick = CmdParams[0];
  if (CmdUser->Level == 0) {
    RefuseDirect(Nick, GetMsg(LEECHDENIED));
    return;
  }
  if (CmdUser->Level == 1 && !IsFriend(CmdUser->Nick) &&
      (Server_NoBrowse || (SenderIsLocal() && CmdUser->Local && ShortOfMinShare(CmdUser->Local)))) {
    RefuseDirect(Nick, GetMsg(LEECHDENIED));
    return;
  }
  TOnlineUser *Target = DirectParty(Nick);
  if (!Target)
    return;
  std::string Text = CmdUser->Nick;
  // A firewalled browsed user connects out to the requester.
  if (Target->DataPort == 0)
    Text.append(" ").append(AddressOf(CmdUser));
  SendToUser(Target, MsgDirectBrowse, Text);
}

void Handler_DirectBrowseAccept() {
  if (!FromUser() || !CheckArgs(1, true))
    return;
  if (TOnlineUser *Requester = DirectParty(CmdParams[0]))
    SendToUser(Requester, MsgDirectBrowseAccept, CmdUser->Nick + " " + AddressOf(CmdUser));
}
