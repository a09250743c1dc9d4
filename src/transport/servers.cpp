/*
 * Looks up, counts and describes the server records in db_servers. The Parent pointers alone form
 * the tree of the network: FindRootServer climbs them to the direct link, while CountSubtree finds
 * children by scanning the whole list. CountStats sums the logged-in records into the network
 * totals, and the remaining functions turn figures into text or parse what was typed. The scans
 * test db_servers first, so before the list is created they find nothing instead of failing.
 */
#include "transport/servers.h"

#include "base/class_cmdlist.h"
#include "base/classes2.h"
#include "base/counts.h"
#include "base/logging.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "loop/localusers.h"
#include "state/bans.h"
#include "state/blocks.h"
#include "state/friends.h"
#include "state/registered.h"
#include "transport/linkwire.h"
#include "transport/packer.h"

#include <algorithm>
#include <limits>

TMyList *db_servers = nullptr;
int32_t ServerCmdCount = 0;
std::string LinkedNicks;
std::string LinkedHandles;

namespace {

// Checks nothing itself: the caller has tested db_servers and keeps Index below Count.
TServer *At(int32_t Index) { return static_cast<TServer *>(db_servers->List[Index]); }

} // namespace

TServer::TServer() {
  Reset();
  AcceptSearches = true;
}

TServer::~TServer() {
  if (Job)
    AbandonConnect(*this);
  if (Socket != -1)
    CloseSocket(Socket);
  Socket = -1;
  FreeQueues();
}

// Leaves the settings, the socket and the output queues as they are; FreeQueues has to be called
// as well to drop unsent output.
void TServer::Reset() {
  RecvBuf.clear();
  RecvLen = RecvStart = 0;
  Inbound.clear(); // the workers finish its batches for nobody
  Users = Files = MaxUsers = 0;
  Bytes = 0;
  Handle = 0;
  ConsoleNick.clear();
  Version.clear();
  Parent = nullptr;
  State = ssIdle;
  LoggedIn = SendBlocked = Incoming = false;
  StateTick = GetTicks();
}

void TServer::FreeQueues() {
  FreeCmdList(Pending);
  FreeCmdList(SendQueue);
  Pending = SendQueue = nullptr;
  Packing.clear(); // the worker finishes them for nobody
  // HeadSent is an offset into the head entry just freed. Kept, it would make the next queue start
  // in the middle of its first frame.
  HeadSent = 0;
  OutputOverflow = false;
  QueuedBytes = 0;
}

std::string ServerName(const TServer *Server) { return Server ? Server->Name : OwnServerName; }

std::string ServerAlias(const TServer *Server) {
  if (!Server)
    return Server_Alias;
  return Server->Alias.empty() ? Server->Name : Server->Alias;
}

int32_t ServerHandleOf(const TServer *Server) { return Server ? Server->Handle : ServerHandle; }

TServer *FindOwnedServer(std::string_view Nick) {
  const std::string Lower = LowerCase(Nick);
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
    auto *Server = static_cast<TServer *>(db_servers->List[I]);
    // Owner is kept in lower case, so only Nick is folded. The test for an empty owner keeps an
    // empty Nick from matching a record without one.
    if (Server->LoggedIn && !Server->Owner.empty() && Server->Owner == Lower)
      return Server;
  }
  return nullptr;
}

void FreeServers() {
  if (!db_servers)
    return;
  for (int32_t I = 0; I < db_servers->Count; I++)
    delete At(I);
  // The destructors have closed the sockets by now; clearing the list drops the dangling pointers.
  db_servers->Clear();
}

TServer *FindRootServer(TServer *Server) {
  // A record is never its own ancestor (the announcements refuse such a parent), but a bound keeps a
  // damaged tree from hanging the server thread.
  for (int32_t Steps = 0; Server && Server->Parent && Steps < 100000; Steps++)
    Server = Server->Parent;
  return Server;
}

// Counts the server itself, then adds the subtree of each child. A server with two children, one
// of which has a child of its own, gives 1 + 1 + (1 + 1) = 4. Children are counted whether or not
// LoggedIn is set.
int32_t CountSubtree(const TServer *Server) {
  int32_t N = 1;
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
    const TServer *S = At(I);
    // The second test stops a record that names itself as parent from recursing forever.
    if (S->Parent == Server && S != Server)
      N += CountSubtree(S);
  }
  return N;
}

// The 1 is this server. With direct links whose subtrees hold 4 and 2 servers, passing the second
// as Except gives 1 + 4 = 5, as everything behind Except is left out too.
int32_t CountNetworkServers(const TServer *Except) {
  int32_t N = 1;
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
    const TServer *S = At(I);
    if (S->LoggedIn && !S->Parent && S != Except)
      N += CountSubtree(S);
  }
  return N;
}

TServer *FindServerByHandle(int32_t Handle) {
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++)
    if (At(I)->Handle == Handle)
      return At(I);
  return nullptr;
}

TServer *FindServer(std::string_view Name, bool AllowHandle) {
  if (AllowHandle && !Name.empty() && Name[0] == '#') {
    int64_t Handle = 0;
    // The range is tested before the cast to 32 bits; otherwise "#4294967297" would wrap round and
    // find handle 1.
    if (!ParseInt64(Name.substr(1), Handle) || Handle < INT32_MIN || Handle > INT32_MAX)
      return nullptr;
    DebugLog("handle is " + std::to_string(Handle));
    return FindServerByHandle(static_cast<int32_t>(Handle));
  }
  const std::string Lower = LowerCase(Name);
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
    TServer *S = At(I);
    // Name is stored in lower case but Alias keeps its letters, so the alias is folded for each
    // comparison. List order decides: an earlier record's alias wins over a later record's name.
    if (S->Name == Lower || (AllowHandle && !S->Alias.empty() && LowerCase(S->Alias) == Lower))
      return S;
  }
  return nullptr;
}

bool IsLinkLagging(TServer *Server) {
  const TServer *Root = FindRootServer(Server);
  if (!Root)
    return false;
  // An announced server is judged by the direct link it is reached through. A link whose StateTick
  // is 100000 counts as lagging until tick 160000, even when it takes data freely.
  return Root->State != ssConnected || CurrentTick - Root->StateTick < 60000 || Root->SendBlocked;
}

uint32_t QueueAge(const TServer *Server) {
  if (!Server)
    return 0;
  // Frames leave from SendQueue, then Packing, then Pending, so the first of these that isn't
  // empty holds the oldest. The Id is a tick stored as signed; the cast restores its bits, and the
  // unsigned difference stays right when the tick counter wraps.
  if (Server->SendQueue && Server->SendQueue->Count > 0)
    return GetTicks() - static_cast<uint32_t>(Server->SendQueue->Id(0));
  if (!Server->Packing.empty())
    return GetTicks() - Server->Packing.front()->Tick;
  if (Server->Pending && Server->Pending->Count > 0)
    return GetTicks() - static_cast<uint32_t>(Server->Pending->Id(0));
  return 0;
}

void CountStats() {
  // Figures of other servers are clamped where they are received; the counts are summed wide and
  // clamped again so that no number of servers can make one wrap, and the bytes summed exactly.
  int64_t Users = LocalUsers, Max = Server_MaxConnections;
  int64_t Files = LocalFiles;
  TByteTotal Bytes = LocalBytes;
  int32_t Servers = 0, Direct = 0;
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
    const TServer *S = At(I);
    if (!S->LoggedIn)
      continue;
    Users += S->Users;
    AddClamped(Files, S->Files);
    Bytes += S->Bytes;
    Max += S->MaxUsers;
    Servers++;
    if (!S->Parent)
      Direct++;
  }
  constexpr int64_t IntMax = std::numeric_limits<int32_t>::max();
  // This server is not in num_servers, unlike the result of CountNetworkServers.
  num_servers = Servers;
  direct_links = Direct;
  NetworkUsers = static_cast<int32_t>(std::min(Users, IntMax));
  NetworkMaxUsers = static_cast<int32_t>(std::min(Max, IntMax));
  NetworkFiles = Files;
  NetworkBytes = Bytes;
  // The peaks are raised only after the totals are stored, so they are compared with the clamped
  // figures.
  MaxNetworkUsers = std::max(MaxNetworkUsers, NetworkUsers);
  MaxNetworkFiles = std::max(MaxNetworkFiles, NetworkFiles);
  MaxNetworkBytes = std::max(MaxNetworkBytes, NetworkBytes);
}

std::string FormatUptime() {
  // For 1501 minutes the steps give 1501 % 60 = 1 minute, then 25 hours shown as 25 % 24 = 1, then
  // 1 day: "1 days, 1 hours, 1 min."
  const uint32_t Minutes = (GetTicks() - ServerStartTick) / 60000;
  std::string S = std::to_string(Minutes % 60) + " min.";
  if (Minutes > 59) {
    const uint32_t Hours = Minutes / 60;
    S = std::to_string(Hours % 24) + " hours, " + S;
    if (Hours > 23)
      S = std::to_string(Hours / 24) + " days, " + S;
  }
  return S;
}

bool IsRtfText(std::string_view Text) { return LowerCase(Text).find("\\rtf") != std::string::npos; }

// A list that doesn't exist yet, or a missing console user, is shown as 0.
std::string FormatCounts() {
  auto N = [](int64_t V) { return std::to_string(V); };
  return " Users=" + N(LocalUsers) + "  Files=" + Int64ToStrDots(LocalFiles) +
         "  Registered=" + N(db_registered ? db_registered->Count() : 0) +
         "  Bans=" + N(db_bans ? db_bans->Count : 0) + "  Blocks=" + N(BlockList ? BlockList->Count : 0) +
         "  Friends=" + N(Friends.Count) + "  Friends2=" + N(Friends2.Count) +
         "  HotList=" + N(ConsoleUser ? ConsoleUser->Hotlist.Count : 0) +
         "  Ignored=" + N(ConsoleUser ? ConsoleUser->Ignored.Count : 0);
}

std::string CompressionName(const TServer *Server) {
  // Nil is treated as level 0. The four texts have consecutive ids from EDITSRV_COMP0 on.
  switch (Server ? Server->Compression : 0) {
  case 0:
    return GetMsg(EDITSRV_COMP0);
  case 1:
    return GetMsg(EDITSRV_COMP0 + 1);
  case -1:
    return GetMsg(EDITSRV_COMP0 + 2);
  default:
    return GetMsg(EDITSRV_COMP0 + 3);
  }
}

std::string AutolinkText(uint32_t Ms) {
  // Part minutes are dropped, so an interval of 59999 ms reads "disabled".
  const uint32_t Minutes = Ms / 60000;
  if (Minutes == 0)
    return "disabled";
  return std::to_string(Minutes) + " minute" + (Minutes == 1 ? "" : "s");
}

bool AutolinkValue(TServer *Server, std::string_view Text) {
  if (!Server || Text.empty() || !IsNumeric(Text))
    return false;
  // Ten or more digits become -1 and are refused below, before any conversion, even if they are
  // leading zeros.
  const int64_t Minutes = Text.size() > 9 ? -1 : StrToInt64Def(Text, 0);
  if (Minutes < 0 || Minutes > 60 || static_cast<uint32_t>(Minutes * 60000) == Server->RelinkTime)
    return false;
  Server->RelinkTime = static_cast<uint32_t>(Minutes * 60000);
  return true;
}

namespace {

// S as an unsigned decimal that fits 32 bits.
bool IsStrToUInt32(const std::string &S, uint32_t &Value) {
  // Ten digits are enough for 4294967295. Even 9999999999 fits the 64-bit sum, so V can't overflow
  // before the range test.
  if (S.empty() || S.size() > 10)
    return false;
  uint64_t V = 0;
  for (char C : S) {
    if (C < '0' || C > '9')
      return false;
    V = V * 10 + static_cast<uint64_t>(C - '0');
  }
  if (V > 0xFFFFFFFFu)
    return false;
  Value = static_cast<uint32_t>(V);
  return true;
}

} // namespace

// MsgType and Data are changed only once the text has the right form and its nick is known as a
// console, so every early return leaves the message as it came.
void PingAllReply(int32_t &MsgType, std::string &Data) {
  TMyStringList Words;
  SplitParams(Data, Words);
  if (Words.Count != 4 || Words[1] != "pingall")
    return;
  std::string Name;
  if (ConsoleUser && ConsoleUser->User && Words[0] == ConsoleUser->User->Nick) {
    Name = OwnServerName;
  } else {
    for (int32_t I = 0; db_servers && I < db_servers->Count && Name.empty(); I++) {
      auto *Server = static_cast<const TServer *>(db_servers->List[I]);
      if (Server->LoggedIn && Server->ConsoleNick == Words[0])
        Name = Server->Name;
    }
    if (Name.empty())
      return;
  }
  uint32_t Sent = 0;
  // An unreadable tick counts as 0: the line still goes out, but its time is then the current tick
  // count. With a sent tick of 1000 and a current tick of 1250 it shows 250 ms.
  if (!IsStrToUInt32(Words[3], Sent))
    Sent = 0;
  MsgType = MsgChannelMessage;
  Data = Words[2] + " Server Pong from " + Name + ": " +
         IntToStrDots(static_cast<int32_t>(GetTicks() - Sent)) + "ms.";
}
