// Opening, closing, dropping and forgetting links, the list of servers a restricted server may link
// to, and the pings: against one server with b.test linked and c.test behind it.

#include "link/admin_fixture.h"

#include "base/convert.h"
#include "config/settings.h"
#include "link/linkping.h"
#include "protocol/servervars.h"
#include "state/channels.h"
#include "transport/serverlist.h"

namespace {

class LinkAdmin : public LinkAdminTest {};

} // namespace

// 10100: the port after a colon (five characters), a linked name, the restriction and its two
// exemptions (the console and the server's owner).
TEST_F(LinkAdmin, ConnectTakesPortRefusesLinkedAndRestrictedNames) {
  StartNet("RestrictOutgoingConnections=1\r\nRestrictedList=open.test b.test\r\nRegisteredUser=Boss\r\n");
  Run({
      {"mod", 10100, "x.test", {{404, Msg(5)}}},
      {"top", 10100, "closed.test", {{404, Msg(704, "closed.test")}}},
      {"top", 10100, "b.test", {{404, Msg(324, "b.test")}}},
  });
  // Each accepted request is announced; the attempt itself then fails (no name resolves here).
  const std::pair<const char *, const char *> Accepted[] = {
      {"top", "OPEN.test:123456"}, {"boss", "closed.test:7000"}, {"top", "idle.test"}};
  for (const auto &[Who, Text] : Accepted) {
    const std::string Name = LowerCase(std::string(Text).substr(0, std::string(Text).find(':')));
    ASSERT_TRUE(C[Who].Send(10100, Text));
    EXPECT_EQ(C[Who].Expect(404, 3000), Msg(325, Who, Name));
    // The attempt's failure is told to the moderators when its worker is done: that comes first, so
    // that the drain takes it and it is not taken for the next request's answer.
    ASSERT_TRUE(Server.WaitUntil([&Name] {
      const TServer *S = FindServer(Name, false);
      return S && S->State != ssConnecting && !S->Job;
    }));
    DrainAll();
  }
  EXPECT_EQ(OnServer("open.test", [](TServer *S) { return S->Port; }), 12345);
  EXPECT_EQ(OnServer("closed.test", [](TServer *S) { return S->Port; }), 7000);
  Server.PostConsoleCommand(10100, "console.test");
  ASSERT_TRUE(Server.WaitUntil([] { return FindServer("console.test", false) != nullptr; }));
  EXPECT_TRUE(Sent().empty());
}

// 10101: the peer of a settled link is asked to drop it (8027 naming the requester); a link in its
// first minute is not asked; a server behind a link cannot be disconnected here.
TEST_F(LinkAdmin, DisconnectAsksThePeerUnlessTheLinkIsYoung) {
  StartNet();
  Run({
      {"mod", 10101, "b.test", {{404, Msg(5)}}},
      {"boss", 10101, "nowhere.test", {{404, Msg(372)}}},
      {"boss", 10101, "c.test", {{404, Msg(373, "c.test")}}},
      {"boss", 10101, "idle.test", {{404, Msg(373, "idle.test")}}},
      {"boss", 10101, "#102", {{404, Msg(362, "c.test", "b.test")}, {404, Msg(374, "b.test", "boss")}}},
  });
  std::vector<std::string> Links = Sent();
  ASSERT_FALSE(Links.empty());
  EXPECT_EQ(Links[0], "b.test 8003 8027 " + Handle() + " boss");
  EXPECT_EQ(OnServer("b.test", [](TServer *S) { return S->State; }), ssIdle);
  EXPECT_EQ(OnServer("c.test", [](TServer *S) { return S->State; }), ssIdle);
  EXPECT_FALSE(IsOnline("opc"));

  // A young link, and a requester named by the console's queued item.
  Server.Locked([] {
    TServer *B = FindServer("b.test", false);
    B->State = ssConnected;
    B->LoggedIn = true;
    B->StateTick = CurrentTick - 1000;
  });
  Server.PostConsoleCommand(10101, "b.test farop");
  ASSERT_TRUE(Server.WaitUntil([] { return FindServer("b.test", false)->State == ssIdle; }));
  for (const std::string &L : Sent())
    EXPECT_EQ(L.find("8027"), std::string::npos) << L;
  ExpectFrames(C["mod"], {{404, Msg(374, "b.test", "farop")}});
}

// 10110 drops without asking the peer; 10111 forgets only idle records, and only the console's queued
// item acts for the user its second word names.
TEST_F(LinkAdmin, KillAndRemove) {
  StartNet();
  // The console's item for an operator of another server needs his level here.
  Server.Locked([] {
    auto *S = new TServer();
    S->Name = "gone.test";
    db_servers->Add(S);
  });
  Server.PostConsoleCommand(10111, "gone.test modc");
  Server.WaitPasses(3);
  EXPECT_NE(Rec("gone.test"), nullptr);
  Server.PostConsoleCommand(10111, "gone.test opc");
  ASSERT_TRUE(Server.WaitUntil([] { return FindServer("gone.test", false) == nullptr; }));
  DrainAll();
  Run({
      {"boss", 10110, "b.test", {{404, Msg(5)}}},
      {"top", 10110, "c.test", {{404, Msg(752, "c.test")}}},
      {"top", 10110, "b.test", {{404, Msg(362, "c.test", "b.test")}, {404, Msg(753, "top", "b.test")}}},
      {"boss", 10111, "idle.test", {{404, Msg(5)}}},
      // A client naming an elite acts with his own level.
      {"boss", 10111, "idle.test top", {{404, Msg(5)}}},
      {"top", 10111, "unknown.test", {{404, Msg(372)}}},
  });
  for (const std::string &L : Sent())
    EXPECT_EQ(L.find("8027"), std::string::npos) << L;
  EXPECT_NE(Rec("idle.test"), nullptr);
  Server.Locked([] { FindServer("b.test", false)->State = ssConnected; });
  Run({{"top", 10111, "b.test", {{404, Msg(425, "b.test")}}},
       {"top", 10111, "idle.test", {{404, Msg(424, "top", "idle.test")}}}});
  EXPECT_EQ(Rec("idle.test"), nullptr);
  Server.Locked([] {
    FindServer("b.test", false)->State = ssIdle;
    return SaveServers();
  });
  const std::string File = Server.Dir().Read("servers.tzl");
  EXPECT_EQ(File.find("gone.test"), std::string::npos);
  EXPECT_EQ(File.find("idle.test"), std::string::npos);
  EXPECT_NE(File.find("b.test"), std::string::npos);
}

// 8122: the list (its end as an empty 8122 to a client, as "." or a count to a typed command), and
// its changes guarded by the switch, the level and the password.
TEST_F(LinkAdmin, RestrictedList) {
  StartNet("RestrictedList=a.test b.test a.test\r\nRemoteAllowedOK=0\r\n");
  auto List = [&] { return Server.Locked([] { return Server_RestrictedList; }); };
  Run({
      {"mod", 8122, "", {{404, Msg(5)}}},
      {"boss", 8122, "", {{404, "a.test"}, {404, "b.test"}, {404, "a.test"}, {8122, ""}}},
      {"top", 8122, "sesame add c.test", {{404, Msg(5)}}},
  });
  Server.Locked([] { Server_RemoteAllowedOK = true; });
  Run({
      {"boss", 8122, "sesame add c.test", {{404, Msg(5)}}},
      {"top", 8122, "Sesame add c.test", {{404, Msg(363)}}},
      {"top", 8122, "sesame add", {{404, Msg(4)}}},
      {"top", 8122, "sesame add c.test", {}},
      {"top", 8122, "sesame del A.TEST", {}},
      {"top", 8122, "sesame delete nope.test", {{404, Msg(132)}}},
      {"top", 8122, "sesame drop b.test", {{404, Msg(132)}}},
  });
  EXPECT_EQ(List(), "b.test a.test c.test ");
  Dispatch("boss", 8122, "", qText);
  EXPECT_EQ(TextsUntil(C["boss"], 403, "#room Server " + Msg(107, "3")),
            (std::vector<std::string>{"#room Server b.test", "#room Server a.test", "#room Server c.test",
                                      "#room Server " + Msg(107, "3")}));
  Server.Locked([] { Server_RestrictedList = ""; });
  Dispatch("boss", 8122, "", qText);
  ExpectFrames(C["boss"], {{403, "#room Server ."}});
}

// 10120 from a moderator pings every logged-in server; their answers reach the moderators, the asker
// of a typed pingall, or the lag meter's channel with the cells of the lag meter; forged answers and
// other servers' pings.
TEST_F(LinkAdmin, PingAllAndItsAnswers) {
  StartNet();
  Run({{"alice", 10120, "", {{404, Msg(5)}}}});
  Say("mod", 10120, "");
  ExpectFrames(C["mod"], {{404, "Pinging all peer servers..."}});
  DrainAll();
  const std::string H = Handle(), T = std::to_string(T0);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"b.test 10120 " + H + " " + T, "c.test 10120 " + H + " " + T}));

  Server.SetTick(T0 + 1234);
  FromPeer("b.test", 10120, H + " " + T);
  ExpectFrames(C["mod"], {{404, "Pong from server b.test [1.234 millisecs]"}});
  DrainAll();
  // A typed pingall's answer goes to its asker, in his channel or as a notice.
  FromPeer("c.test", 10120, H + " " + T + " pingall boss #room");
  ExpectFrames(C["boss"], {{403, "#room Server Pong from c.test: 1.234ms."}});
  FromPeer("c.test", 10120, H + " " + T + " pingall opc #room");
  // The lag meter's answer from a server behind another one.
  Server.Locked([] { FindServer("c.test", false)->PingPending = true; });
  Dispatch("top", 400, "LagFrom_x", qClient);
  DrainAll();
  Server.PostConsoleCommand(400, "LagFrom_x");
  Server.WaitPasses(3);
  FromPeer("c.test", 10120, H + " " + T + " pingall 0 LagFrom_x");
  const std::string Line = "LagFrom_x " + Server.Locked([] { return ConsoleUser->User->Nick; }) +
                           " Pong from c.test (->b.test) [3/100] <12.345 files> <#103> - " + Msg(469, "1.234");
  EXPECT_EQ(C["top"].Expect(403, 3000), Line);
  auto Cells = [&] {
    return OnServer("c.test", [](TServer *S) {
      return std::to_string(S->PingPending) + " " + std::to_string(S->PongCount) + " " +
             std::to_string(S->PongTotal) + " " + std::to_string(S->LagHistory[0]) + " " +
             std::to_string(S->LagHistory[1]);
    });
  };
  EXPECT_EQ(Cells(), "0 1 1234 1234 0");
  Server.SetTick(T0 + 2000);
  FromPeer("c.test", 10120, H + " " + std::to_string(T0 + 1000) + " pingall 0 LagFrom_x");
  EXPECT_EQ(Cells(), "0 2 2234 1000 1234");
  // Forged answers: no tick, a tick from the future.
  FromPeer("c.test", 10120, H + " 0 pingall 0 LagFrom_x");
  FromPeer("c.test", 10120, H + " " + std::to_string(T0 + 5000) + " pingall 0 LagFrom_x");
  EXPECT_EQ(Cells(), "0 2 2234 1000 1234");
  DrainAll();
  EXPECT_EQ(C["top"].BeforeFence(), "");

  // Another server's ping is answered to it alone, and only when it came from that server.
  TakeLinkSent();
  FromPeer("c.test", 10120, "103 777");
  FromPeer("b.test", 10120, "103 778");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"c.test 10120 103 777"}));

  // Without links the ping is refused.
  Server.Locked([] {
    for (int32_t I = 0; I < db_servers->Count; I++) {
      static_cast<TServer *>(db_servers->List[I])->LoggedIn = false;
      static_cast<TServer *>(db_servers->List[I])->State = ssIdle;
    }
    CountStats();
  });
  Run({{"mod", 10120, "", {{404, "ping all servers failed: no linked servers"}}}});
}

// 750: this server answers at once by name, alias or a number; another server gets the ping with the
// asker's nick and its answer travels back as a relayed 750.
TEST_F(LinkAdmin, PingOneServer) {
  StartNet();
  const std::string Alias = Server.Locked([] { return Server_Alias; });
  Run({
      {"alice", 750, Own(), {{750, Own()}}},
      {"alice", 750, Alias + " x", {{750, Alias + " x"}}},
      {"alice", 750, "12345", {{750, "12345"}}},
      {"alice", 750, "nowhere", {{404, "server ping failed: no such server"}}},
      {"alice", 750, "C.test", {}},
  });
  EXPECT_EQ(Sent(), (std::vector<std::string>{"c.test 750 alice C.test"}));
  // c.test's ping of its own user arrives as a relayed command and goes back to him.
  Relayed("opc", 750, Own());
  EXPECT_EQ(Sent(), (std::vector<std::string>{"c.test 8100 750 opc " + Own()}));
}

// The lag meter with the clock standing still: its channel set up by the console, a run's lines in
// order (the pings, an answer, the wait for a silent server, the late answer with its wallop, the
// summary), the pause before the next run, and no movement without links or when switched off.
TEST_F(LinkAdmin, LagMeterRuns) {
  StartNet("[Lagmeter]\r\nEnabled=0\r\nLevel=2\r\nWallop=1000\r\n");
  const std::string Alias = Server.Locked([] { return Server_Alias; });
  const std::string Chan = "LagFrom_" + Alias, H = Handle();
  const std::string Console = Server.Locked([] { return ConsoleUser->User->Nick; });
  Join("top", Chan);
  auto State = [&] { return Server.Locked([] { return LagmeterState; }); };
  auto Line = [&](const std::string &Text) { return Chan + " " + Console + " " + Text; };
  // The next line the console said in the channel (the channel's own notices are passed over).
  auto Said = [&] {
    while (auto F = C["top"].Next(3000))
      if (F->Id == 403 && F->Text.rfind(Line(""), 0) == 0)
        return F->Text;
    return std::string("(nothing)");
  };
  // The link messages of one number.
  auto SentOf = [&](const std::string &Number) {
    std::vector<std::string> R;
    for (const std::string &L : Sent())
      if (L.find(" " + Number + " ") != std::string::npos)
        R.push_back(L);
    return R;
  };
  auto Step = [&](uint32_t Tick) {
    Server.SetTick(Tick);
    Server.WaitPasses(4);
  };
  Server.Locked([] { Lagmeter_Enabled = true; });
  ASSERT_TRUE(Server.WaitUntil([] { return LagmeterState == 2; }));
  Server.WaitPasses(3);
  OnChannel(Chan, [](TChannel *Ch) {
    EXPECT_EQ(Ch->Level, 2);
    EXPECT_NE(Ch->Modes & chPrivate, 0u);
  });
  const std::string Time = Server.Locked([] { return DurationToStr(CurrentTime, true, true); });
  EXPECT_EQ(Said(), Line(Time + " sending ping to 2 servers, type  !help  for commands"));
  const std::string Ping = H + " " + std::to_string(T0) + " pingall 0 " + Chan;
  EXPECT_EQ(SentOf("10120"), (std::vector<std::string>{"b.test 10120 " + Ping, "c.test 10120 " + Ping}));

  Step(T0 + 25);
  FromPeer("b.test", 10120, Ping);
  EXPECT_EQ(Said(), Line("Pong from b.test[3/100] <12.345 files> <#102> - " + Msg(469, "25")));
  Step(T0 + 5000);
  Step(T0 + 60000);
  EXPECT_EQ(Said(), Line("waiting 1 minute for c.test"));
  EXPECT_EQ(State(), 2);
  DrainAll();
  Step(T0 + 61000);
  FromPeer("c.test", 10120, Ping);
  const std::string Late = "Pong from c.test (->b.test) [3/100] <12.345 files> <#103> - " + Msg(469, "61.000");
  EXPECT_EQ(Said(), Line(Late));
  EXPECT_EQ(C["mod"].Expect(627, 3000), Late);
  EXPECT_EQ(SentOf("8015"), (std::vector<std::string>{"b.test 8003 8015 " + H + " 627 0 " + Late}));
  Step(T0 + 66000);
  EXPECT_EQ(State(), 4);
  const std::string Summary = Server.Locked([] {
    return "3 servers [" + std::to_string(NetworkUsers) + "/" + std::to_string(NetworkMaxUsers) + "], <" +
           Int64ToStrDots(NetworkFiles) + " Files>, <0 GB>";
  });
  EXPECT_EQ(Said(), Line(Summary));
  Step(T0 + 96000);
  EXPECT_EQ(State(), 4) << "the pause lasts more than 30 s";
  Step(T0 + 96001);
  EXPECT_NE(Said().find(" sending ping to 2 servers"), std::string::npos);

  // Setting lagmeter_enabled starts over; switched off, or without links, the lag meter stays where it is.
  Server.Locked([] { Lagmeter_Enabled = false; });
  Say("top", 810, "lagmeter_enabled 0");
  EXPECT_EQ(State(), 0);
  Step(T0 + 200000);
  EXPECT_EQ(State(), 0);
  Server.Locked([] {
    Lagmeter_Enabled = true;
    for (int32_t I = 0; I < db_servers->Count; I++) {
      static_cast<TServer *>(db_servers->List[I])->LoggedIn = false;
      static_cast<TServer *>(db_servers->List[I])->State = ssIdle;
    }
    CountStats();
  });
  Step(T0 + 300000);
  EXPECT_EQ(State(), 0);
}
