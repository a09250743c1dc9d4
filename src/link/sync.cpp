/*
 * Brings the state of linked servers into line. SendLinkState sends a newly linked server what
 * this one knows: the server tree, the lists, the users, then the channels with their members. The
 * handlers apply such messages when a link sends them, reading the message and its sender from the
 * globals cmd, CmdServer and CmdUser. The order of sending matters, because a user names his
 * server by handle and a channel state names its member by nick, and the receiver ignores what it
 * cannot look up. Where both sides hold a record, level, server handle or last-seen time decides
 * which one stays.
 */
#include "link/sync.h"

#include "base/class_cmdexlist.h"
#include "base/class_doublecmdlist.h"
#include "base/classes2.h"
#include "base/convert.h"
#include "base/counts.h"
#include "base/logging.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "link/dispatch.h"
#include "link/linkio.h"
#include "loop/localusers.h"
#include "loop/windowitems.h"
#include "protocol/chanjoin.h"
#include "protocol/chanmembers.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "protocol/serverbans.h"
#include "protocol/session.h"
#include "state/bans.h"
#include "state/blocks.h"
#include "state/channels.h"
#include "state/friends.h"
#include "state/registered.h"
#include "state/users.h"
#include "transport/linkwire.h"
#include "transport/servers.h"

#include <chrono>
#include <initializer_list>
#include <thread>

namespace {

// The last-seen or creation time of a registration whose message gives none, or gives something
// that is no number.
constexpr uint32_t DefaultRegTime = 946702800;

// The list holds untyped pointers and the index is not checked, so callers keep it below Count.
TServer *At(int32_t Index) { return static_cast<TServer *>(db_servers->List[Index]); }

void ServerNotice(const std::string &Text) { SendToMods(MsgError, nmServer, Text, true); }

void RefreshServersList() {
  if (sync_reply_list)
    sync_reply_list->AddCmd(EvRefreshServers, 0, "", "");
}

// Falls back to Default both for a message that is too short and for a word that is no number. The
// result is not fitted to any narrower type; callers clamp or cast it, or use Count.
int64_t Num(const TMyStringList &W, int32_t I, int64_t Default) {
  return I < W.Count ? StrToInt64Def(W[I], Default) : Default;
}

// A count from a link's message, within what its type holds (CountOf).
template <typename T> T Count(const TMyStringList &W, int32_t I, T Default) {
  return I < W.Count ? CountOf<T>(W[I], Default) : Default;
}

// The eight words of 8020; the IP as a signed 32-bit decimal.
std::string RegisteredText(const TRegisteredUser &R) {
  // An IP with its top bit set goes out negative: 0xC0A80001 is sent as -1062731775, and the cast
  // in RegisteredFrom gives the same 32 bits back.
  return QuoteIfSpace(R.Nick) + " " + QuoteIfSpace(R.Password) + " " + std::to_string(R.Level) + " " +
         std::to_string(R.Downloads) + " " + std::to_string(R.Uploads) + " " +
         std::to_string(static_cast<int32_t>(R.IP)) + " " + std::to_string(R.LastSeen) + " " +
         std::to_string(UserModesToWire(R.Flags));
}

// A registered record from the words of 8020 or 8026.
TRegisteredUser RegisteredFrom(const TMyStringList &W) {
  // The first two words must exist, which callers ensure by their own word count; the others have
  // defaults.
  TRegisteredUser R;
  ResetRegisteredUser(R);
  R.Nick = W[0];
  R.Password = W[1];
  // Held within 0 to 4, so a link cannot hand out the console's level 5 through a registration: 7
  // becomes 4, -1 becomes 0, and a missing word gives 1.
  R.Level = static_cast<uint8_t>(std::min<int64_t>(std::max<int64_t>(Num(W, 2, 1), 0), 4));
  R.Downloads = Count<uint32_t>(W, 3, 0);
  R.Uploads = Count<uint32_t>(W, 4, 0);
  R.IP = static_cast<uint32_t>(Num(W, 5, 0));
  R.LastSeen = static_cast<uint32_t>(Num(W, 6, DefaultRegTime));
  R.Flags = WireToUserModes(static_cast<uint32_t>(Num(W, 7, 0)), false);
  return R;
}

// A level-1 record without a muzzle is someone else's plain registration.
bool AcceptsRegistration(const TRegisteredUser &R) {
  // With the setting off, only an unmuzzled level-1 record is refused. Muzzles and the other
  // levels still spread through the network.
  return Servers_AcceptRemoteUserRegistrations || R.Level != 1 || (R.Flags & flagMuzzled) != 0;
}

// The eight words Handler_SyncServer reads. A direct link has no Parent, so this server's own
// handle goes out in that place and the receiver hangs the link beneath this server.
std::string ServerTreeText(const TServer *S) {
  return S->Name + " " + std::to_string(S->Port) + " " + QuoteIfSpace(S->Version) + " " +
         std::to_string(S->Handle) + " " + QuoteIfSpace(S->ConsoleNick) + " " +
         std::to_string(S->Parent ? S->Parent->Handle : ServerHandle) + " " + (S->Incoming ? "1" : "0") +
         " " + QuoteIfSpace(S->Owner);
}

// The topic goes last and unquoted, because the reader takes everything after the fifth word as
// topic. The 1 or 0 tells it whether to overwrite a channel it already has.
std::string ChannelText(const TChannel &C, bool Accepted) {
  return C.Name + " " + (Accepted ? "1" : "0") + " " + std::to_string(C.Limit) + " " +
         std::to_string(C.Level) + " " + std::to_string(C.Modes) + " " + C.Topic;
}

// Drops a local user whose nick another server holds.
void DropLocalGhost(TOnlineUser *User, const std::string &ServerAliasText, int32_t Reason, const char *Sender,
                    bool Notify) {
  // Sent before the disconnect, while there is still a connection to carry it.
  SendToUser(User, MsgError, GetMsg1(KICKMSG2, ServerAliasText));
  DisconnectUser(User->Local, "", GetMsg5(Reason, User->Nick, User->Client), Sender, false, Notify);
}

bool LinkUp(const TServer *Server) { return Server->State == ssConnected; }

// A ban of the "user!ip" mask a link sends (a mask without "!" names a user).
TBan BanOfMask(const std::string &Mask) {
  TBan B;
  // The first "!" divides the mask: "joe!10.*" gives the user "joe" and the address "10.*", while
  // a plain "joe" gets "*" as its address.
  const size_t Bang = Mask.find('!');
  B.User = Bang == std::string::npos ? Mask : Mask.substr(0, Bang);
  B.Ip = Bang == std::string::npos ? "*" : Mask.substr(Bang + 1);
  return B;
}

} // namespace

void SendOwnFigures() {
  // The bytes as a 64-bit figure, which is what a peer reads.
  RelayToServers(MsgServerStats, "",
                 std::to_string(LocalUsers) + " " + std::to_string(LocalFiles) + " " +
                     std::to_string(Shown(LocalBytes)) + " " + std::to_string(Server_MaxConnections),
                 nullptr);
}

// Changes ASCII letters only. Handler_SyncUser uses it to mark a kick as the result of a ban; the
// mark relies on the nick lookup ignoring case.
std::string InvertCase(std::string Text) {
  for (char &C : Text)
    if (C >= 'a' && C <= 'z')
      C = static_cast<char>(C - 32);
    else if (C >= 'A' && C <= 'Z')
      C = static_cast<char>(C + 32);
  return Text;
}

void SendUserInfo(const TOnlineUser *User, TServer *Except) {
  if (!User)
    return;
  std::string Text = QuoteIfSpace(User->Nick);
  // The order is the one in which Handler_SyncUserInfo reads words 1 to 11, so both have to change
  // together. The int64_t list widens fields of different sizes so that one loop can write them.
  for (int64_t N : std::initializer_list<int64_t>{User->TotalUploads, User->TotalDownloads, User->Uploads,
                                                  User->Downloads, User->ReportedValue3, User->ReportedValue4,
                                                  User->LinkSpeed, User->SharedFiles, User->UploadsAccepted,
                                                  User->DownloadRequests, User->UploadedBytes})
    Text.append(" ").append(std::to_string(N));
  RelayToServers(MsgSyncUserInfo, "", Text, Except);
}

// Without Flood the record goes to Server alone as a direct command. With Flood it is relayed, to
// Server if one is given and otherwise to all links. Neither a server nor a flood means nothing is
// sent.
void SendRegisteredUser(TServer *Server, const TRegisteredUser *Reg, bool Flood) {
  if (!Reg || (!Server && !Flood))
    return;
  if (!Flood)
    SendServerCommand(Server, MsgSyncRegistered, RegisteredText(*Reg), true);
  else if (!Server)
    RelayToServers(MsgSyncRegistered, "", RegisteredText(*Reg), nullptr);
  else
    RelayToServer(Server, MsgSyncRegistered, "", RegisteredText(*Reg));
}

// Sends a parent before its children, since the receiver refuses a server whose parent handle it
// does not know. With B under A and C under B, the order is A, B, C.
void SendServerTree(TServer *Link, TServer *Server) {
  RelayToServer(Link, MsgSyncServer, "", ServerTreeText(Server));
  // Follows the announcement because Handler_ServerInfo ignores a name it cannot find.
  RelayToServer(Link, MsgServerInfo, "",
                Server->Name + " " + QuoteIfSpace(Server->Alias) + " " + (Server->TrueStats ? "1" : "0"));
  // Without the last test a server recorded as its own parent would recurse without end.
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++)
    if (At(I)->LoggedIn && At(I)->Parent == Server && At(I) != Server)
      SendServerTree(Link, At(I));
}

void SendLinkState(TServer *Server, bool Accepted) {
  // Raised for the length of the exchange. Each way out of this function calls RecountLinkPending,
  // and a new early return has to do the same.
  LinkPending = true;
  // The other links need the new server's handle before anything that refers to it is relayed to
  // them.
  RelayToServers(MsgSyncServer, "", ServerTreeText(Server), Server);
  RelayToServers(MsgServerInfo, "",
                 OwnServerName + " " + QuoteIfSpace(Server_Alias) + " " + (Server_NoStatsAlias ? "1" : "0"),
                 nullptr);
  Server->SendBlocked = true;
  Server->StateTick = GetTicks();
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
    TServer *Other = At(I);
    // Only direct links start a tree here; what lies behind them comes through the recursion.
    // Skipping Server also keeps the servers behind it from being announced back to it.
    if (Other == Server || !Other->LoggedIn || Other->Parent)
      continue;
    SendServerTree(Server, Other);
    CpuThrottle();
    // Flushing after each tree keeps the queue short, and it is the point where a broken
    // connection shows; the rest of the exchange would then be pointless.
    FlushLink(Server);
    if (!LinkUp(Server))
      return RecountLinkPending();
  }
  // The lists go only to a server that linked in to this one. It empties its own list on the clear
  // message and refills it from the entries, so the clear has to go first.
  if (Server_SyncBans && Server->Incoming && db_bans) {
    RelayToServer(Server, MsgClearBans, "", "");
    for (int32_t I = 0; I < db_bans->Count; I++) {
      const TBan *B = db_bans->Get(I);
      SendServerCommand(Server, MsgSyncBan,
                        B->User + "!" + B->Ip + " " + QuoteIfSpace(B->Admin) + " " + std::to_string(B->Time) +
                            " " + std::to_string(B->Expires) + " " + std::to_string(B->LastAttempt) + " " +
                            QuoteIfSpace(B->Using) + " " + std::to_string(B->Tries) + " " +
                            QuoteIfSpace(B->Reason),
                        true);
      // True at the 30th, 60th, 90th ban and so on, so that a long list does not take the
      // processor in one stretch.
      if (I % 30 == 29)
        CpuThrottle();
    }
  }
  if (Server_SyncBlockList && Server->Incoming && BlockList) {
    SendServerCommand(Server, MsgClearBlocks, "", true);
    for (int32_t I = 0; I < BlockList->Count; I++) {
      SendServerCommand(Server, MsgAddBlock, static_cast<const TBlockEntry *>(BlockList->List[I])->Line(),
                        true);
      if (I % 30 == 29)
        CpuThrottle();
    }
  }
  if (Server_SyncRegistered && Server->Incoming && db_registered) {
    SendServerCommand(Server, MsgClearRegistered, "", true);
    // Counts across the buckets, so the pause comes after every 20 records however they are
    // spread.
    int32_t N = 0;
    for (const TRegUserList &Bucket : db_registered->Buckets)
      for (int32_t I = 0; I < Bucket.Count; I++) {
        const TRegisteredUser *R = Bucket.Get(I);
        // The eight words of 8020 and three more, which Handler_AddRegistered reads as words 8 to
        // 10.
        SendServerCommand(Server, MsgAddRegistered,
                          RegisteredText(*R) + " " + std::to_string(R->Created) + " " +
                              QuoteIfSpace(R->CreatedBy) + " " + QuoteIfSpace(R->LastSetBy),
                          true);
        if (++N % 20 == 0)
          CpuThrottle();
      }
  }
  // The link protocol's own 5-ms pause before the users go, kept on purpose: neither remove nor copy it.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Users follow the server tree because Handler_SyncUser drops a user whose server handle it does
  // not know.
  int32_t N = 0;
  for (TMyList &Bucket : db_online->NickBuckets)
    for (int32_t I = 0; I < Bucket.Count; I++) {
      auto *User = static_cast<TOnlineUser *>(Bucket.List[I]);
      // A user is never announced back toward the server he is on.
      if (User->Server && FindRootServer(User->Server) == Server)
        continue;
      SendUserTo(Server, User);
      // Changed figures go to all links, not just the new one, and clearing the flag keeps them
      // from being sent again. They come after the user's record because Handler_SyncUserInfo
      // ignores an unknown nick.
      if (!User->Server && User->Local && (User->Local->Options & optInfoChanged)) {
        SendUserInfo(User, nullptr);
        User->Local->Options &= static_cast<uint8_t>(~optInfoChanged);
      }
      if (++N % 50 == 0)
        CpuThrottle();
      if (N % 100 == 0) {
        FlushLink(Server);
        if (!LinkUp(Server))
          return RecountLinkPending();
      }
    }
  CpuThrottle();
  FlushLink(Server);
  if (!LinkUp(Server))
    return RecountLinkPending();
  // On the side that linked out, empty channels go and the others lose their registered mark
  // before the channels are sent. The walk runs downwards so that a removal does not shift an
  // entry still to be visited.
  if (Server_DeleteEmptyChannels && !Server->Incoming && ch)
    for (int32_t I = ch->Count - 1; I >= 0; I--) {
      TChannel *C = ch->Get(I);
      if (C->Members.Count == 0)
        RemoveChannel(C);
      else
        C->Modes &= static_cast<uint8_t>(~chRegistered);
    }
  for (int32_t I = 0; ch && I < ch->Count; I++) {
    TChannel *C = ch->Get(I);
    SendServerCommand(Server, MsgSyncChannel, ChannelText(*C, Accepted), true);
    if (Server_SyncChannelMotd && Server->Incoming) {
      // Each line is quoted so that it arrives as one word with its spaces; empty lines are left
      // out.
      std::string Text = C->Name;
      for (const TStringHashItem *L = C->Motd.First; L; L = L->Next)
        if (!L->Str.empty())
          Text += " \"" + L->Str + "\"";
      SendServerCommand(Server, MsgSyncChannelMotd, Text, true);
    }
    for (int32_t M = 0; M < C->Members.Count; M++) {
      const TOnlineUser *User = C->Member(M);
      // A member who sits behind this link is already known there.
      if (User->Server && FindRootServer(User->Server) == Server)
        continue;
      RelayToServer(Server, MsgJoinChannel, User->Nick, C->Name);
      if (User->Level <= 1) {
        // SyncMemberState reads the fourth word as the claimed state and the fifth as a wish for
        // an answer. It ignores a nick that is not in the channel, so the join has to go first.
        const std::string Words = C->Name + " " + User->Nick + " " + std::to_string(ServerHandle) + " 1 1";
        if (C->IsOp(User))
          RelayToServer(Server, MsgSyncChanOp, "", Words);
        // Voices are sent for a moderated channel only; the receiver ignores the claim in any
        // other.
        if ((C->Modes & chModerated) && SListContains(C->Voices, User->Nick, true))
          SendServerCommand(Server, MsgSyncVoice, Words, true);
      }
      if (M % 10 == 9)
        CpuThrottle();
    }
    if (I % 10 == 9)
      CpuThrottle();
  }
  FlushLink(Server);
  if (Server_SyncFriends && LinkUp(Server)) {
    // Each friend travels as an "add" command in the name of the other server's console nick.
    for (const TStringHashItem *F = Friends.First; F; F = F->Next)
      if (!F->Str.empty())
        RelayToServer(Server, MsgFriends, Server->ConsoleNick, "add " + F->Str + " 0");
    FlushLink(Server);
  }
  if (!LinkUp(Server))
    return RecountLinkPending();
  SendOwnFigures();
  Server->SendBlocked = true;
  // Reached only when the whole exchange got through, since a link lost on the way returns
  // earlier.
  Server->LinkedSince = CurrentTime;
  RecountLinkPending();
}

void Handler_SyncServer() {
  TMyStringList W;
  if (SplitParams(cmd.cmd, W) < 8)
    return;
  const std::string Name = LowerCase(W[0]);
  // A handle that is no number becomes 0. The parent must already be logged in here, which holds
  // when the sender announces parents first.
  TServer *Parent = FindServerByHandle(StrToIntDef(W[5], 0));
  if (!Parent || !Parent->LoggedIn) {
    ServerNotice(GetMsg5(INVLINKHANDLE, Name, W[5]));
    return;
  }
  // This server and its direct links are never announced by others, and the tree stays a tree
  // behind the link the announcement came over.
  TServer *Server = FindServer(Name, false);
  if (Name == OwnServerName || (Server && Server->State != ssIdle && !Server->Parent) ||
      FindRootServer(Parent) != FindRootServer(CmdServer))
    return;
  // Climbs from the new parent to the root. Meeting Server on the way would make it its own
  // ancestor, and any climb along Parent would then go round without end. A name not known yet has
  // a null Server, which no P equals.
  for (TServer *P = Parent; P; P = P->Parent)
    if (P == Server)
      return;
  if (!Server) {
    Server = new TServer();
    Server->Name = Name;
    db_servers->Add(Server);
  }
  const int32_t Handle = StrToIntDef(W[3], 0);
  // Cleared first so that the server's own old handle does not count as taken: a repeated
  // announcement with the same handle 7 passes the test below.
  Server->Handle = 0;
  if (Handle == 0 || Handle == ServerHandle || FindServerByHandle(Handle)) {
    ServerNotice(GetMsg1(LINKINVHANDLE4, Name));
    return;
  }
  Server->Reset();
  Server->Port = StrToIntDef(W[1], Server->Port);
  Server->Version = W[2];
  Server->Handle = Handle;
  Server->ConsoleNick = W[4];
  Server->Parent = Parent;
  Server->Incoming = W[6] == "1";
  Server->Owner = LowerCase(W[7]);
  Server->LoggedIn = true;
  Server->State = ssConnected;
  Server->LinkedSince = CurrentTime;
  ServerNotice(GetMsg5(LINKSRVLOGGED3, Name, Parent->Name));
  RefreshServersList();
}

void Handler_ServerInfo() {
  // A link may always set this; any other sender must be a user of level 3 or higher.
  if (query != qServer && (!CmdUser || CmdUser->Level < 3))
    return;
  TMyStringList W;
  if (SplitParams(cmd.cmd, W) < 1)
    return;
  TServer *Server = FindServer(W[0], false);
  if (!Server)
    return;
  // A name alone sets the alias back to that name and, by the next line, switches TrueStats off.
  Server->Alias = W.Count == 1 ? Server->Name : W[1];
  Server->TrueStats = W.Count > 2 && W[2] == "1";
}

void Handler_SyncUser() {
  TMyStringList W;
  if (SplitParams(cmd.cmd, W) < 20)
    return;
  TServer *Server = FindServerByHandle(StrToIntDef(W[14], 0));
  // The user's server must lie behind the link the message came over, so one link cannot place
  // users on the servers of another.
  if (!Server || !Server->LoggedIn || FindRootServer(Server) != FindRootServer(CmdServer))
    return;
  const uint8_t Level = static_cast<uint8_t>(std::min<int64_t>(std::max<int64_t>(Num(W, 3, 0), 0), 5));
  const uint32_t IP = static_cast<uint32_t>(Num(W, 4, 0));
  // Serves both an existing record and a new one. It leaves out the IP, because on a filed record
  // that has to change through ChangeIP, which the lookups by address depend on.
  auto Fill = [&](TOnlineUser &U) {
    U.Password = W[1];
    U.Client = W[2];
    U.Level = Level;
    U.DataPort = static_cast<uint16_t>(Num(W, 5, 0));
    U.TotalUploads = Count<uint32_t>(W, 6, 0);
    U.TotalDownloads = Count<uint32_t>(W, 7, 0);
    U.Uploads = Count<uint16_t>(W, 8, 0);
    U.Downloads = Count<uint16_t>(W, 9, 0);
    U.ReportedValue3 = static_cast<uint16_t>(Num(W, 10, 0));
    U.ReportedValue4 = static_cast<uint16_t>(Num(W, 11, 0));
    U.LinkSpeed = static_cast<uint8_t>(Num(W, 12, 0));
    U.SharedFiles = Count<uint16_t>(W, 13, 0);
    // Whether the user is in a channel is this server's own knowledge, so that bit is kept and the
    // others come from the message.
    U.Flags = (U.Flags & flagInChannel) |
              (WireToUserModes(static_cast<uint32_t>(Num(W, 15, 0)), false) & ~flagInChannel);
    U.LoginTime = static_cast<uint32_t>(Num(W, 16, 0));
    U.UploadsAccepted = Count<uint32_t>(W, 17, 0);
    U.DownloadRequests = Count<uint32_t>(W, 18, 0);
    U.UploadedBytes = Count<int64_t>(W, 19, 0);
  };
  if (TOnlineUser *Old = db_online->FindUser(W[0])) {
    // The same nick from the same server is an update, not a conflict, so nothing is dropped or
    // relayed.
    if (Old->Server == Server) {
      Fill(*Old);
      db_online->ChangeIP(Old, IP);
      return;
    }
    if (Old->Level == 5)
      return;
    // The copy on the server with the higher handle wins; a console-level copy always does.
    const int32_t OldHandle = ServerHandleOf(Old->Server);
    // With the old copy on handle 900 and the new one on 500, the message is ignored; the other
    // way round the old copy goes. Both servers compare the same two handles, so they keep the
    // same copy.
    if (OldHandle > Server->Handle && Level != 5)
      return;
    if (!Old->Server)
      DropLocalGhost(Old, ServerAlias(Server), SERVERGHOST, "Handler_SyncUser", false);
    else
      KickUser(Old, "syncuser", false);
    // If the old copy is still filed after the kick, the new one is refused, so a nick does not
    // stand in the table twice.
    if (db_online->FindUser(W[0]))
      return;
  }
  // The newcomer is not filed yet, hence the + 1: with a limit of 3 and three users already on the
  // address, 4 > 3 starts the kicks.
  if (Clonekiller_Enabled && Server_MaxClones > 0 && Level < 2 &&
      db_online->CountByIP(IP, false) + 1 > Server_MaxClones) {
    TMyList Same;
    // A list of its own, because KickUser takes users out of the table during the walk. The walk
    // starts at 1, so the first user listed stays beside the newcomer.
    db_online->ListByIP(IP, Same);
    for (int32_t I = 1; I < Same.Count; I++)
      if (auto *U = static_cast<TOnlineUser *>(Same.List[I]); U->Level < 2)
        KickUser(U, "CloneKiller", true);
  }
  TBan *Ban = nullptr;
  if (Level < 2 && db_bans && db_bans->Banned(W[0], IpToStr(IP), Ban)) {
    // A banned user is not filed here. The inverted case tells his server that a ban is the
    // reason, and the ban itself follows so that it can be applied there too.
    RelayToServers(MsgRemoteUserKick, "", InvertCase(W[0]), nullptr);
    RelayToServers(MsgAddBan, "",
                   Ban->User + "!" + Ban->Ip + " " + QuoteIfSpace(Ban->Admin) + " " +
                       std::to_string(Ban->Time) + " " + std::to_string(Ban->Expires) + " " + Ban->Reason,
                   nullptr);
    return;
  }
  TOnlineUser Rec;
  ResetOnlineUser(Rec);
  Rec.Nick = W[0];
  Rec.NickHash = NickHash(Rec.Nick, true);
  Rec.IP = IP;
  Fill(Rec);
  // Fill keeps whatever in-channel bit it finds, and a new record is in no channel until a join
  // arrives.
  Rec.Flags &= ~flagInChannel;
  Rec.Server = Server;
  TOnlineUser *User = db_online->AddUser(Rec);
  if (!User)
    return; // a nick this server cannot file is not taken
  User->UploadsAccepted = Rec.UploadsAccepted;
  User->DownloadRequests = Rec.DownloadRequests;
  User->UploadedBytes = Rec.UploadedBytes;
  NotifyHotlistsOnline(User);
  // A password or level that differs from the record here makes this server send its record to the
  // user's server, where the last-seen times can settle it.
  if (const TRegisteredUser *Reg = db_registered ? db_registered->FindUser(User->Nick) : nullptr;
      Reg && (Reg->Password != User->Password || Reg->Level != User->Level))
    SendRegisteredUser(Server, Reg, false);
  // A state exchange's record travels on to the other links, once, from the server it reached first.
  if (cmd.id == MsgSyncUser && !RunningFlood())
    RelayToServers(MsgSyncUser, "", cmd.cmd, CmdServer);
}

void Handler_RemoteUserKick() {
  TOnlineUser *User = db_online->FindUser(cmd.cmd);
  if (!User || !CmdServer)
    return;
  // A user of another server has no connection here to close, so KickUser deals with him.
  if (User->Server) {
    KickUser(User, "remoteuserkick", true);
    return;
  }
  if (!User->Local || User->Level == 5)
    return;
  SendToUser(User, MsgError, GetMsg1(KICKMSG2, ServerAlias(CmdServer)));
  if (User->Level < 2)
    AddReconnector(IpToStr(User->IP));
  // The exact spelling means a ghost, any other means a ban: for the local user "Joe", the text
  // "Joe" gives SERVERGHOST and "jOE" gives SERVERBAN.
  const bool Exact = User->Nick == cmd.cmd;
  DisconnectUser(User->Local, "", GetMsg5(Exact ? SERVERGHOST : SERVERBAN, User->Nick, User->Client),
                 "Handler_SyncUser", false, true);
}

void Handler_SyncUserInfo() {
  TMyStringList W;
  if (SplitParams(cmd.cmd, W) < 12)
    return;
  TOnlineUser *U = db_online->FindUser(W[0]);
  // Only the figures of a user of another server are taken from a link.
  if (!U || !U->Server)
    return;
  // Each field is its own default, so a word that cannot be used leaves the old figure standing.
  U->TotalUploads = Count<uint32_t>(W, 1, U->TotalUploads);
  U->TotalDownloads = Count<uint32_t>(W, 2, U->TotalDownloads);
  U->Uploads = Count<uint16_t>(W, 3, U->Uploads);
  U->Downloads = Count<uint16_t>(W, 4, U->Downloads);
  U->ReportedValue3 = static_cast<uint16_t>(Num(W, 5, U->ReportedValue3));
  U->ReportedValue4 = static_cast<uint16_t>(Num(W, 6, U->ReportedValue4));
  U->LinkSpeed = static_cast<uint8_t>(Num(W, 7, U->LinkSpeed));
  U->SharedFiles = Count<uint16_t>(W, 8, U->SharedFiles);
  U->UploadsAccepted = Count<uint32_t>(W, 9, U->UploadsAccepted);
  U->DownloadRequests = Count<uint32_t>(W, 10, U->DownloadRequests);
  U->UploadedBytes = Count<int64_t>(W, 11, U->UploadedBytes);
}

void Handler_SyncChannel() {
  TMyStringList W;
  if (SplitParams(cmd.cmd, W) < 6 || !ch)
    return;
  const int32_t Limit = StrToIntDef(W[2], 100);
  const uint8_t Level = StrToLevel(W[3]);
  // Only the low four mode bits are taken from a link: 31 becomes 15.
  const uint8_t Modes = static_cast<uint8_t>(StrToIntDef(W[4], 0) & 15);
  const std::string Topic(TextAfterWords(cmd.cmd, 5));
  TChannel *C = FindChannel(W[0]);
  // Only a channel that is new here is passed on, so an announcement ends at a server that already
  // has the channel.
  if (!C) {
    C = new TChannel(W[0]);
    C->Limit = Limit;
    C->Level = Level;
    C->Topic = Topic;
    C->Modes = Modes;
    ch->Add(C);
    RelayToServers(MsgSyncChannel, "", cmd.cmd, CmdServer);
    return;
  }
  // The sender's settings replace the ones here only if it marked them as accepted.
  if (W[1] == "1") {
    C->Limit = Limit;
    C->Level = Level;
    C->Topic = Topic;
    C->Modes = Modes;
  }
}

void Handler_SyncChannelMotd() {
  TMyStringList W;
  if (SplitParams(cmd.cmd, W) < 2)
    return;
  TChannel *C = FindChannel(W[0]);
  if (!C)
    return;
  // The whole text is replaced, and appending keeps the lines in the order they were sent.
  SListClear(C->Motd);
  for (int32_t I = 1; I < W.Count; I++)
    SListAddLast(C->Motd, W[I]);
}

namespace {

// 8009 (voice) and 8010 (operator): this server's picture of a member's state brought in line.
void SyncMemberState(bool Voice) {
  TMyStringList W;
  if (SplitParams(cmd.cmd, W) < 5)
    return;
  TChannel *C = FindChannel(W[0]);
  TOnlineUser *User = db_online->FindUser(W[1]);
  // Operator and voice states are compared only in a moderated channel and only for someone who is
  // in it.
  if (!C || !(C->Modes & chModerated) || !User || C->MemberIndex(User) < 0)
    return;
  const bool Have = Voice ? SListContains(C->Voices, User->Nick, true) : C->IsOp(User);
  const bool Claimed = W[3] == "1";
  // Agreement gets no answer, which is what ends the exchange between two servers.
  if (Have == Claimed)
    return;
  const std::string Words = C->Name + " " + User->Nick + " " + std::to_string(ServerHandle);
  if (!Claimed) {
    // A denied state is never taken away here. If the sender wants an answer, this server claims
    // the state itself: a voice goes back to the sender alone, an operator goes to all links with
    // a closing 0 that asks for no further answer.
    if (W[4] == "1") {
      if (Voice)
        RelayToServer(CmdServer, MsgSyncVoice, "", Words + " 1 1");
      else
        RelayToServers(MsgSyncChanOp, "", Words + " 1 0", nullptr);
    }
    return;
  }
  const std::string Acting = ServerAlias(CmdServer);
  if (Voice) {
    C->AddVoice(User->Nick);
    SendToUser(User, MsgChannelMessage, C->Name + " Server " + GetMsg5(VOICE6, Acting, C->Name));
    SendToChannelOps(C, GetMsg5(VOICE5, ServerName(CmdServer), User->Nick));
    return;
  }
  C->AddOp(User->Nick);
  SendToUser(User, MsgChannelMessage, C->Name + " Server " + GetMsg5(CHANNELOPERATOR, Acting, C->Name));
  // Members on other servers are skipped, and the new operator has had his own text above.
  for (int32_t I = 0; I < C->Members.Count; I++)
    if (TOnlineUser *M = C->Member(I); M != User && !M->Server)
      SendToUser(M, MsgChannelMessage, C->Name + " Server " + GetMsg5(CHANNELOPERATOR2, Acting, User->Nick));
}

} // namespace

void Handler_SyncVoice() { SyncMemberState(true); }
void Handler_SyncChanOp() { SyncMemberState(false); }

void Handler_RemoteInvite() {
  TMyStringList W;
  if (SplitParams(cmd.cmd, W) < 1 || !PendingEntries)
    return;
  const TOnlineUser *User = db_online->FindUser(W[0]);
  // Only the server the invited user is on keeps the invitation.
  if (!User || User->Server)
    return;
  TakeInvitations(User->Nick);
  PendingEntries->AddCmd(static_cast<int32_t>(GetTicks()), std::string(TextAfterWords(cmd.cmd, 1)), User->Nick);
}

namespace {

// Theirs becomes this server's record of the nick.
void TakeRegistration(const TRegisteredUser &Theirs) {
  // The old record goes first so that the nick has one record. Pointers to it must not be used
  // after this call.
  db_registered->DeleteUser(Theirs.Nick);
  db_registered->AddUser(Theirs);
}

// A local user whose password the network no longer knows is dropped. The logout stores the user's
// data as his record, so the caller writes the new record after this.
bool DropStaleLocal(TOnlineUser *User, const std::string &From, const char *Sender) {
  // Returns false with nothing done for a user who is absent, on another server, without a
  // connection or at console level.
  if (!User || User->Server || !User->Local || User->Level >= 5)
    return false;
  if (User->Level < 2)
    AddReconnector(IpToStr(User->IP));
  SendToUser(User, MsgError, GetMsg1(KICKMSG2, From));
  DisconnectUser(User->Local, "", "", Sender, false, true);
  return true;
}

} // namespace

void Handler_SyncRegistered() {
  TMyStringList W;
  if (SplitParams(cmd.cmd, W) < 8 || !db_registered)
    return;
  const TRegisteredUser Theirs = RegisteredFrom(W);
  TRegisteredUser *Ours = db_registered->FindUser(Theirs.Nick);
  const std::string From = ServerName(CmdServer);
  TOnlineUser *User = db_online->FindUser(Theirs.Nick);
  bool Take = false;
  // An unknown nick is subject to AcceptsRegistration. For a known one with another password the
  // later last-seen time wins, and the winner is sent to all links; with equal times neither side
  // changes and the message ends here.
  if (!Ours) {
    Take = AcceptsRegistration(Theirs);
  } else if (Ours->Password != Theirs.Password) {
    if (Ours->LastSeen > Theirs.LastSeen) {
      SendRegisteredUser(nullptr, Ours, true);
    } else if (Theirs.LastSeen > Ours->LastSeen) {
      DropStaleLocal(User, From, "Handler_SyncRegistered");
      TakeRegistration(Theirs);
      // Looked up again because TakeRegistration has deleted the record Ours pointed to.
      SendRegisteredUser(nullptr, db_registered->FindUser(Theirs.Nick), true);
    }
    return;
  } else if (Theirs.LastSeen > Ours->LastSeen) {
    Take = true;
  } else if (Ours->LastSeen > Theirs.LastSeen) {
    SendRegisteredUser(nullptr, Ours, true);
    return;
  }
  // The passwords of the two records agree or there was none here, but the user is online with
  // another one. He is dropped before the record is stored, and his pointer is cleared because the
  // logout ends his online record.
  if (User && !User->Server && User->Local && User->Password != Theirs.Password) {
    DropStaleLocal(User, From, "Handler_SyncRegistered2");
    User = nullptr;
  }
  if (Take)
    TakeRegistration(Theirs);
  // A level is only raised here: a user at 1 with a record of 3 goes to 3, while one at 3 with a
  // record of 1 keeps his level.
  if (!User || User->Server || !User->Local || User->Level >= Theirs.Level)
    return;
  User->Level = Theirs.Level;
  const std::string LevelText = LevelName(Theirs.Level), LevelNum = std::to_string(Theirs.Level);
  SendToUser(User, MsgError, GetMsg5(LEVELSET, From, LevelText, LevelNum));
  SendToMods(MsgError, nmLevel, GetMsg5(LEVELSETMODS, From, User->Nick, LevelText, LevelNum), false);
  // Only the muzzle is taken from the record; the other flags stay as the user has them.
  User->Flags = (User->Flags & ~flagMuzzled) | (Theirs.Flags & flagMuzzled);
  SendUserTo(nullptr, User);
}

void Handler_ClearRegistered() {
  // Only the hub's list replaces ours: forwarded on, it would empty a third server's with no refill.
  if (db_registered && CmdServer && !CmdServer->Parent && !CmdServer->Incoming)
    db_registered->Clear();
}

void Handler_AddRegistered() {
  TMyStringList W;
  if (SplitParams(cmd.cmd, W) < 11 || !db_registered)
    return;
  TRegisteredUser R = RegisteredFrom(W);
  R.Created = static_cast<uint32_t>(Num(W, 8, DefaultRegTime));
  R.CreatedBy = W[9];
  R.LastSetBy = W[10];
  // The old record goes even if the new one is then refused, so the nick ends with the sender's
  // record or none.
  db_registered->DeleteUser(R.Nick);
  if (AcceptsRegistration(R))
    db_registered->AddUser(R);
}

void Handler_ClearBans() {
  // No Parent means a direct link and not Incoming means that this server linked out to it, the
  // counterpart of the Incoming test in SendLinkState.
  if (db_bans && CmdServer && !CmdServer->Parent && !CmdServer->Incoming)
    db_bans->Clear();
}

void Handler_SyncBan() {
  TMyStringList W;
  if (SplitParams(cmd.cmd, W) < 1 || !db_bans)
    return;
  TBan B = BanOfMask(W[0]);
  // A mask that is already listed keeps the record it has here.
  if (db_bans->IndexOf(LowerCase(B.User), LowerCase(B.Ip)) >= 0)
    return;
  // Only the mask is required; the words after it fall back to empty text or zero.
  B.Admin = W.Count > 1 ? W[1] : "";
  B.Time = static_cast<uint32_t>(Num(W, 2, 0));
  B.Expires = static_cast<uint32_t>(Num(W, 3, 0));
  B.LastAttempt = static_cast<uint32_t>(Num(W, 4, 0));
  B.Using = W.Count > 5 ? W[5] : "";
  B.Tries = Count<int32_t>(W, 6, 0);
  B.Reason = W.Count > 7 ? W[7] : "";
  db_bans->AddBan(B);
}

void Handler_AddBan() {
  TMyStringList W;
  if (SplitParams(cmd.cmd, W) < 4 || !db_bans)
    return;
  TBan B = BanOfMask(W[0]);
  B.Admin = W[1];
  B.Time = static_cast<uint32_t>(Num(W, 2, 0));
  B.Expires = static_cast<uint32_t>(Num(W, 3, 0));
  // The reason is the unquoted rest of the message, whereas Handler_SyncBan gets it as a single
  // quoted word.
  B.Reason = std::string(TextAfterWords(cmd.cmd, 4));
  // Refuses a ban without a time, one that is over and one already listed. With CurrentTime at
  // 600, an Expires of 500 is refused, while 0 passes as a ban without an end.
  if (B.Time == 0 || (B.Expires != 0 && B.Expires <= CurrentTime) ||
      db_bans->IndexOf(LowerCase(B.User), LowerCase(B.Ip)) >= 0)
    return;
  db_bans->AddBan(B);
}

void Handler_ServerBan() {
  TMyStringList W;
  if (SplitParams(cmd.cmd, W) < 4)
    return;
  BanByServer(W[0], W[1], StrToIntDef(W[2], 0), false, W[3]);
}

void Handler_BanHit() {
  TMyStringList W;
  if (SplitParams(cmd.cmd, W) < 2 || !db_bans)
    return;
  TBan *Ban = nullptr;
  // The attempt is recorded only if a ban here matches as well. Banned takes the user first,
  // RecordBanAttempt the address.
  if (db_bans->Banned(W[0], W[1], Ban))
    RecordBanAttempt(*Ban, W[1], W[0]);
}

void Handler_ClearBlocks() {
  if (!CmdServer || CmdServer->Parent || CmdServer->Incoming)
    return;
  // A fresh list has to follow, because Handler_AddBlock takes lines only while BlockList is set.
  FreeBlocks();
  BlockList = NewList();
}

void Handler_AddBlock() {
  if (BlockList)
    AddBlockLine(LowerCase(cmd.cmd) + " ", true);
}
