#pragma once
// Link administration against one running server and a small network it believes in: "b.test" (handle
// 102) is a direct link, "c.test" (handle 103) hangs behind it, "idle.test" is known but not linked.
// Their operators are users of those servers. Messages the server sends to the links are recorded;
// messages of the peers are handed to the link dispatcher as if they had arrived on b.test's link.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ticks.h"
#include "base/vars.h"
#include "config/settings.h"
#include "link/dispatch.h"
#include "protocol/oper_fixture.h"
#include "state/users.h"
#include "transport/servers.h"

class LinkAdminTest : public OperTest {
protected:
  static constexpr uint32_t OldState = 120000;

  // Users here: top (4), boss (3), mod (2), alice (1); on c.test: opc (4), modc (2); on b.test: opb (4).
  void StartNet(const std::string &ServerConfig = "") {
    StartChannels({{"top", 4}, {"boss", 3}, {"mod", 2}}, "AllowCreate=1\r\n",
                  "[Server]\r\nRemoteAdminPass=sesame\r\n" + ServerConfig);
    LogInAll({"top", "boss", "mod", "alice"});
    Server.Locked([] {
      TServer *B = Peer("b.test", 102, nullptr);
      Peer("c.test", 103, B);
      auto *Idle = new TServer();
      Idle->Name = "idle.test";
      Idle->RelinkTime = 300000;
      db_servers->Add(Idle);
      CountStats();
    });
    Remote("opb", "b.test", 4);
    Remote("opc", "c.test", 4);
    Remote("modc", "c.test", 2);
    Server.WaitPasses(2);
    DrainAll();
    TakeLinkSent();
  }

  // A logged-in server record, past its first minute after linking.
  static TServer *Peer(const std::string &Name, int32_t Handle, TServer *Parent) {
    auto *S = new TServer();
    S->Name = Name;
    S->Handle = Handle;
    S->Parent = Parent;
    S->State = ssConnected;
    S->LoggedIn = true;
    S->Users = 3;
    S->MaxUsers = 100;
    S->Files = 12345;
    S->StateTick = CurrentTick - OldState;
    db_servers->Add(S);
    return S;
  }

  void Remote(const std::string &Nick, const std::string &On, uint8_t Level) {
    Server.Locked([&] {
      TOnlineUser R;
      ResetOnlineUser(R);
      R.Nick = Nick;
      R.NickHash = NickHash(Nick, true);
      R.Level = Level;
      R.Server = FindServer(On, false);
      db_online->AddUser(R);
    });
  }

  // A link message of server From, arriving on the link toward it.
  void FromPeer(const std::string &From, int32_t Id, const std::string &Text) {
    Server.Locked([&] {
      cmd.id = Id;
      cmd.cmd = Text;
      ProcessServerCommand(FindServer(From, false));
    });
    Server.WaitPasses(3);
  }

  TServer *Rec(const std::string &Name) {
    return Server.Locked([&] { return FindServer(Name, false); });
  }
  template <typename Fn> auto OnServer(const std::string &Name, Fn F) {
    return Server.Locked([&] {
      TServer *S = FindServer(Name, false);
      EXPECT_NE(S, nullptr) << Name;
      return F(S);
    });
  }

  // The link messages recorded since the last call, as "<server> <number> <text>".
  std::vector<std::string> Sent() {
    std::vector<std::string> Out;
    for (const SentLink &L : TakeLinkSent())
      Out.push_back(L.Server + " " + std::to_string(L.Id) + " " + L.Text);
    return Out;
  }
  std::string Handle() {
    return Server.Locked([] { return std::to_string(ServerHandle); });
  }
  std::string Own() {
    return Server.Locked([] { return OwnServerName; });
  }
  // Items the server thread posted to the window, by item number.
  int CountItems(int32_t Id) {
    int N = 0;
    for (const TNapDoubleCmd &Item : Server.TakeWindowItems())
      N += Item.Id == Id;
    return N;
  }
};
