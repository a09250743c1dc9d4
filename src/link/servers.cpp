#include "link/servers.h"

#include "base/classes2.h"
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

TServer *FindRootServer(TServer *Server) {
  while (Server && Server->Parent)
    Server = Server->Parent;
  return Server;
}

int32_t CountSubtree(const TServer *Server) {
  int32_t N = 1;
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
    const auto *S = static_cast<const TServer *>(db_servers->List[I]);
    if (S->Parent == Server && S != Server)
      N += CountSubtree(S);
  }
  return N;
}

bool IsLinkLagging(TServer *Server) {
  const TServer *Root = FindRootServer(Server);
  if (!Root)
    return false;
  return Root->State != ssConnected || CurrentTick - Root->StateTick < 60000 || Root->SendBlocked;
}

void CountStats() {}

void SendServerCommand(TServer *Server, int32_t MsgType, const std::string &Text, bool Log) {}

std::string FormatUptime() {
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
