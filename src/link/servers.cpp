/*
 * Looks up and walks the server records held in db_servers, and answers questions about the links
 * and this server's uptime. The list is shared state: loops over it test it for null first, so a
 * lookup before start-up finds nothing. Parent pointers turn the flat list into a tree, climbed by
 * FindRootServer and descended by CountSubtree; IsLinkLagging judges a distant server by the root
 * of its branch.
 */
#include "link/servers.h"

#include "base/classes2.h"
#include "base/logging.h"
#include "base/quendstrings.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/settings.h"

TMyList *db_servers = nullptr;
bool LinkPending = false;
int32_t ServerCmdCount = 0;

std::string ServerAlias(const TServer *Server) {
  if (!Server)
    return Server_Alias;
  return Server->Alias.empty() ? Server->Name : Server->Alias;
}

void FreeServers() {
  if (!db_servers)
    return;
  for (int32_t I = 0; I < db_servers->Count; I++)
    delete static_cast<TServer *>(db_servers->List[I]);
  db_servers->Clear();
}

// Records start with handle 0, so a search for 0 returns the first record whose handle is still
// unset.
TServer *FindServerByHandle(int32_t Handle) {
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
    auto *S = static_cast<TServer *>(db_servers->List[I]);
    if (S->Handle == Handle)
      return S;
  }
  return nullptr;
}

TServer *FindServer(std::string_view Name, bool AllowHandle) {
  if (AllowHandle && !Name.empty() && Name[0] == '#') {
    int64_t Handle = 0;
    // The range is checked on 64 bits before the cast below, so "#4294967297" finds nothing
    // instead of wrapping to handle 1.
    if (!ParseInt64(Name.substr(1), Handle) || Handle < INT32_MIN || Handle > INT32_MAX)
      return nullptr;
    DebugLog("handle is " + std::to_string(Handle));
    return FindServerByHandle(static_cast<int32_t>(Handle));
  }
  const std::string Lower = LowerCase(Name);
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
    auto *S = static_cast<TServer *>(db_servers->List[I]);
    if (S->Name == Lower || (AllowHandle && S->Alias == Lower))
      return S;
  }
  return nullptr;
}

TServer *FindRootServer(TServer *Server) {
  // The parent chain must end: a loop in it would never return.
  while (Server && Server->Parent)
    Server = Server->Parent;
  return Server;
}

int32_t CountSubtree(const TServer *Server) {
  int32_t N = 1;
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
    const auto *S = static_cast<const TServer *>(db_servers->List[I]);
    // With B and C behind A and D behind B, D and C count 1 each, B 2 and A 4. The second test
    // keeps a record that is its own parent from recursing forever.
    if (S->Parent == Server && S != Server)
      N += CountSubtree(S);
  }
  return N;
}

bool IsLinkLagging(TServer *Server) {
  const TServer *Root = FindRootServer(Server);
  if (!Root)
    return false;
  // A root connected at tick 100000 still lags at 150000 (50000 ms) and stops at 160000 unless its
  // sends are blocked.
  return Root->State != ssConnected || CurrentTick - Root->StateTick < 60000 || Root->SendBlocked;
}

void CountStats() {}

void SendServerCommand(TServer *Server, int32_t MsgType, const std::string &Text, bool Log) {}

uint32_t QueueAge(const TServer *Server) { return 0; }

std::string FormatUptime() {
  // 1500 minutes leave 0 minutes and 25 hours, which become "1 days, 1 hours, 0 min.".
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
