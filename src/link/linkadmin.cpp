#include "link/linkadmin.h"

#include "base/classes2.h"
#include "base/quendstrings.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "link/linkio.h"
#include "link/servers.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "protocol/session.h"
#include "server/localusers.h"
#include "server/users.h"

namespace {

constexpr int32_t LINKED = 324;
constexpr int32_t LINKREQ = 325;
constexpr int32_t LINKREQ2 = 426;
constexpr int32_t OUTGOINGRESTRICTED = 704;

TServer *At(int32_t Index) { return static_cast<TServer *>(db_servers->List[Index]); }

} // namespace

void Handler_ConnectServer(TServer *Server, bool Auto) {
  std::string Host, Requester;
  if (!Auto) {
    TMyStringList Words;
    if (!CmdUser || CmdUser->Level < 3 || SplitParams(cmd.cmd, Words) < 1 || !CmdLocal || query == qRelayed)
      return;
    Host = LowerCase(Words[0]);
    std::string Port = "8888";
    if (const size_t Colon = Host.find(':'); Colon != std::string::npos) {
      Port = Host.substr(Colon + 1, 5);
      Host.erase(Colon);
    }
    Requester = Words.Count > 1 ? Words[1] : CmdUser->Nick;
    Server = FindServer(Host, true);
    const bool Privileged =
        CmdLocal == ConsoleUser || LowerCase(CmdUser->Nick) == LowerCase(Server_RegisteredUser);
    if (!Privileged && Server_RestrictOutgoingConnections && (!Server || Server->RelinkTime == 0)) {
      TMyStringList Allowed;
      SplitParams(Server_RestrictedList, Allowed);
      if (Allowed.IndexOf(Host) < 0) {
        Reply(GetMsg1(OUTGOINGRESTRICTED, Host), true);
        return;
      }
    }
    if (!Server) {
      Server = new TServer();
      Server->Name = Host;
      Server->Port = StrToIntDef(Port, 8888);
      db_servers->Add(Server);
    }
  }
  if (!Server)
    return;
  if (Server->State != ssIdle) {
    if (!Auto)
      Reply(GetMsg1(LINKED, Server->Name), true);
    return;
  }
  SendToMods(404, nmServer, Auto ? GetMsg1(LINKREQ2, Server->Name) : GetMsg5(LINKREQ, Requester, Host), true);
  Server->StateTick = GetTicks();
  LinkPending = true;
  StartLink(Server);
}

void AutoLink() {
  if (!Server_AutoLinkEnabled || (Server_LinkOnly1 && num_servers != 0) || !db_servers)
    return;
  for (int32_t I = 0; I < db_servers->Count; I++)
    if (At(I)->Job || CurrentTick - At(I)->StateTick < 30000)
      return;
  for (int32_t I = 0; I < db_servers->Count; I++) {
    TServer *S = At(I);
    if (S->State == ssIdle && S->RelinkTime > 0 && CurrentTick - S->StateTick > S->RelinkTime) {
      Handler_ConnectServer(S, true);
      return;
    }
  }
}
