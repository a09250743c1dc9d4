// Remote administration against one server with b.test linked and c.test behind it: the link settings
// kept here, requests sent to other servers with their reply routes, the answers of this server to
// requests of other servers' operators, and the guards against a peer that names the wrong requester.

#include "link/admin_fixture.h"

#include "base/quendstrings.h"
#include "config/settings.h"
#include "link/remoteadmin.h"
#include "loop/localusers.h"
#include "transport/serverlist.h"

namespace {

class RemoteAdmin : public LinkAdminTest {
protected:
  // The count is read under the server's lock at the moment of the call, so expected texts built
  // with it hold however many accounts the fixture has logged in.
  std::string Users() {
    return Server.Locked([] { return std::to_string(LocalUsers); });
  }
};

} // namespace

// Only whole minutes count: 59999 ms is still "disabled", 60000 ms is the first value with a
// number, and the singular is used for exactly 1.
TEST(RemoteAdminText, AutolinkAndUptimeTexts) {
  EXPECT_EQ(AutolinkText(0), "disabled");
  EXPECT_EQ(AutolinkText(59999), "disabled");
  EXPECT_EQ(AutolinkText(60000), "1 minute");
  EXPECT_EQ(AutolinkText(120000), "2 minutes");
  SetTestTicks(5000000);
  const std::pair<uint32_t, const char *> Uptimes[] = {
      {59, "59 min."}, {60, "1 hours, 0 min."}, {1440, "1 days, 0 hours, 0 min."}, {1501, "1 days, 1 hours, 1 min."}};
  for (const auto &[Minutes, Text] : Uptimes) {
    // The subtraction is done in 32 bits without sign. For 59 minutes it gives 5000000 - 3540000 =
    // 1460000, but 1440 and 1501 minutes exceed the tick and wrap round, so those two texts also
    // need an uptime that survives a tick counter passing its end. 1501 is 1440 + 60 + 1: one day,
    // one hour, one minute.
    ServerStartTick = 5000000 - Minutes * 60000;
    EXPECT_EQ(FormatUptime(), Text);
  }
  // The tick is shared by the whole test process; later tests must not run on the fixed one.
  ClearTestClock();
}

// The statistics lines with nobody logged in: every line, averages of 0, the transfers line of the
// first minute ending in a blank, kilobytes per second with one decimal, the minshare line only when a
// minimum is set.
TEST(RemoteAdminText, StatisticsLinesWithoutUsers) {
  SetTestTicks(1000000);
  // Thirty seconds of uptime: too short for an hourly rate, which is why the transfers line
  // checked below stops after its blank.
  ServerStartTick = 1000000 - 30000;
  OwnServerName = "here.test";
  LocalUsers = NetworkUsers = 0;
  ConnectionsTotal = 0;
  TransfersTotal = TransfersMinute = MinShareKills = 0;
  // Files are counted although there are no users, so an average of 0 can only come from the
  // handling of a zero divisor, not from an empty total.
  LocalFiles = NetworkFiles = 7;
  // Bytes of one minute become K/s by dividing by 60 and by 1024: 100000 gives 1.63, printed as
  // 1.6, and 6144000 gives exactly 100.0.
  BytesInLastMinute = 100000;
  BytesOutLastMinute = 6144000;
  Share_MinShare = Share_MinShareSize = 0;
  std::vector<std::string> Lines = StatsLines();
  ASSERT_EQ(Lines.size(), 18u);
  EXPECT_EQ(Lines[0], "Statistics for here.test - Brenvolt 3.0.0 (b115)");
  EXPECT_EQ(Lines[2], "Local averages: 0 files/user, 0 GB/user.");
  EXPECT_EQ(Lines[4], "Network averages: 0 files/user, 0 GB/user.");
  // Only the label with its padding is compared, because the test sets no value for the figure
  // that follows.
  EXPECT_EQ(Lines[7].substr(0, 15), "Maximum GB:    ");
  EXPECT_EQ(Lines[8].substr(Lines[8].size() - 11), " transfers ");
  EXPECT_EQ(Lines[15], "Last minute: 1.6 K/s in, 100.0 K/s out");
  EXPECT_EQ(Lines[17], ".");
  // With a minimum set the minshare line is put in at index 9, which makes 19 lines. The new tick
  // is 1090000 against a start of 970000, two minutes of uptime, so the hourly rate now appears as
  // well.
  Share_MinShare = 5;
  SetTestTicks(1000000 + 90000);
  Lines = StatsLines();
  ASSERT_EQ(Lines.size(), 19u);
  EXPECT_EQ(Lines[9], "0 users have been killed for not meeting minshare.");
  EXPECT_EQ(Lines[8], "0 connections, 0 transfers (0 transfers per hour)");
  // These are globals of the process; a minimum left at 5 would add a line to the statistics that
  // later tests count.
  Share_MinShare = 0;
  BytesInLastMinute = BytesOutLastMinute = 0;
  ClearTestClock();
}

// 8130, 8131, 8129 and 15432: the edge cases of the link settings kept here.
TEST_F(RemoteAdmin, LinkSettingsKeptHere) {
  // With the switch off, boss gets the refusal for his level (5) although his password is right,
  // and top gets 804 although his is wrong: level is tested first, then the switch, then the
  // password.
  StartNet("RemoteServerPassOK=0\r\n");
  Run({
      {"boss", 8130, "sesame b.test", {{404, Msg(5)}}},
      {"top", 8130, "wrong b.test", {{404, Msg(804)}}},
  });
  Server.Locked([] {
    Server_RemoteServerPassOK = true;
    TServer *B = FindServer("b.test", false);
    B->MyPassword = "mine";
    B->RemotePassword = "theirs";
    B->Compression = 0;
    // Port and relink time are chosen to be asked for again below: 8888 and 2 minutes (120000 ms)
    // are then refused with 132, the same answer as for values out of range.
    B->Port = 8888;
    B->RelinkTime = 120000;
  });
  // The message numbers do not run parallel to the stored values: 416 is the text of compression
  // 0, but 419 is the text of stored value 2, as the check of "new1 new2 1 2" shows.
  const std::string Comp0 = Msg(416), Comp3 = Msg(419);
  // All four settings are read under one lock as one string, so a single comparison shows whether
  // a request changed any of them.
  auto Settings = [&] {
    return OnServer("b.test", [](TServer *S) {
      return S->MyPassword + " " + S->RemotePassword + " " + std::to_string(S->Authentication) + " " +
             std::to_string(S->Compression);
    });
  };
  // The password is case sensitive, the server name and the authentication word are not. A name
  // alone shows the settings; repeating the current values gets no answer at all; compression 4
  // and authentication 2 are out of range.
  Run({
      {"top", 8130, "Sesame b.test", {{404, Msg(363)}}},
      {"top", 8130, "sesame #102", {{404, Msg(372)}}},
      {"top", 8130, "sesame B.TEST", {{404, "mine theirs Resolve_Host " + Comp0}}},
      {"top", 8130, "sesame b.test mine theirs resolve_host " + Comp0, {}},
      {"top", 8130, "sesame b.test a b", {{404, Msg(4)}}},
      {"top", 8130, "sesame b.test new1 new2 1 4", {{404, Msg(132)}}},
      {"top", 8130, "sesame b.test new1 new2 2 0", {{404, Msg(132)}}},
  });
  // The refused requests also carried new1 and new2, which were acceptable in themselves. Neither
  // was stored, so every value must be checked before the first is written.
  EXPECT_EQ(Settings(), "mine theirs 0 0");
  // The notices of a change carry this placeholder instead of the passwords; only the closing
  // reply to the sender shows them in clear.
  const std::string Hidden = "<censored>";
  Run({{"top",
        8130,
        "sesame b.test new1 new2 CHECK_PASSWORD 2",
        {{404, Msg(133, "top", "authentication for b.test", "Check_Password")},
         {404, Msg(133, "top", "local password for b.test", Hidden)},
         {404, Msg(133, "top", "remote password for b.test", Hidden)},
         {404, Msg(133, "top", "compression for b.test", Comp3)},
         {404, "new1 new2 Check_Password " + Comp3}}}});
  EXPECT_EQ(Settings(), "new1 new2 1 2");

  // The order matters, as later rows read what earlier ones set. Port 0 is accepted while 70000
  // and "x1" are not; autolink accepts 0 as off but not 61. An unknown server is met with silence
  // by 8131 and 8129, but with 372 by 15432. The last row is refused, so sendsearches stays off
  // for the search below.
  Run({
      {"boss", 8131, "b.test 8888", {{404, Msg(132)}}},
      {"boss", 8131, "b.test 70000", {{404, Msg(132)}}},
      {"boss", 8131, "b.test x1", {{404, Msg(132)}}},
      {"boss", 8131, "nowhere.test 1", {}},
      {"boss", 8131, "b.test 0", {{404, Msg(133, "boss", "port for b.test", "0")}}},
      {"boss", 8131, "b.test", {{404, "b.test:0"}}},
      {"boss", 8129, "b.test 61", {{404, Msg(132)}}},
      {"boss", 8129, "b.test 2", {{404, Msg(132)}}},
      {"boss", 8129, "b.test 0", {{404, Msg(133, "boss", "autolink to b.test", "disabled")}}},
      {"boss", 8129, "idle.test", {{404, "idle.test \t\t5 minutes"}}},
      {"boss", 8129, "nowhere.test", {}},
      {"top", 15432, "", {{404, Msg(4)}}},
      {"top", 15432, "nowhere.test off", {{404, Msg(372)}}},
      {"top", 15432, "b.test", {{404, "b.test sendsearches=yes"}}},
      {"top", 15432, "b.test off", {{404, "b.test sendsearches=no"}}},
      {"boss", 15432, "b.test on", {{404, Msg(5)}}},
  });
  // The changes stand until the list is saved.
  Server.Locked([] { return SaveServers(); });
  const std::string File = Server.Dir().Read("servers.tzl");
  // The line holds port 0, both passwords, then authentication 1 and compression 2 as numbers,
  // although the operator typed one of them as a word.
  EXPECT_NE(File.find("b.test 0 new1 new2 1 2 0 "), std::string::npos) << File;

  // A search is no longer relayed to b.test; the searcher still gets his end.
  TakeLinkSent();
  ASSERT_TRUE(C["alice"].Send(200, "FILENAME CONTAINS nothing MAX_RESULTS 10"));
  // Waiting for the end of the search makes sure it has been handled before the sent lines are
  // examined; otherwise the loop could pass on an empty list.
  EXPECT_TRUE(C["alice"].Expect(202, 5000));
  for (const std::string &L : Sent())
    EXPECT_NE(L.rfind("b.test 8003 200 ", 0), 0u) << L;
}

// Requests for other servers: the reply route ("1" for a client's message, the channel of a typed
// command), refusals of unknown or unlinked servers, and the answers delivered to the operator.
TEST_F(RemoteAdmin, RequestsCarryTheReplyRoute) {
  StartNet();
  // An empty list means that the sender hears nothing at once, since the answer has to come from
  // the other server. The unknown variable is refused here, before anything is sent to the
  // network.
  Run({
      {"mod", 8126, "c.test", {{404, Msg(5)}}},
      {"boss", 8126, "idle.test", {{404, Msg(800, "idle.test")}}},
      {"boss", 8126, "C.test max_users 5", {}},
      {"boss", 8144, "#103", {}},
      {"boss", 8127, "no_such_var 1", {{404, Msg(131)}}},
      {"boss", 8127, "max_users 7", {}},
      {"boss", 8135, "b.test idle.test 3", {}},
      {"boss", 8138, "c.test", {}},
      {"alice", 8146, "c.test", {}},
      {"boss", 8147, "c.test", {{404, Msg(5)}}},
      {"top", 8147, "c.test", {}},
  });
  const std::string H = Handle();
  // Four of the eleven requests were refused, so seven lines remain. Requests for one server are
  // addressed to it directly; 8127 is for all, so it goes to the neighbour b.test inside an 8003
  // that carries this server's handle. The first field of 8033 tells the kinds apart: 0 for 8127,
  // 1 for 8126, 2 for 8144. "C.test" and "#103" both end up as c.test.
  EXPECT_EQ(Sent(), (std::vector<std::string>{
                        "c.test 8033 1 boss 1 max_users 5 ",
                        "c.test 8033 2 boss 1 ",
                        "b.test 8003 8033 " + H + " 0 boss 1 max_users 7 ",
                        "b.test 8039 boss 1 idle.test 3 ",
                        "c.test 8041 boss 1 ",
                        "c.test 8043 alice 1  c.test",
                        "c.test 8044 top 1  c.test",
                    }));
  // Dispatched as typed text, the same commands carry "#room" where a client's message carries
  // "1". The uptime question is answered here in the channel and also relayed to the others.
  Dispatch("boss", 8126, "c.test max_users", qText);
  Dispatch("boss", 8136, "", qText);
  EXPECT_EQ(C["boss"].Expect(403, 3000), "#room " + Own() + " Uptime: 0 min.");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"c.test 8033 1 boss #room max_users ",
                                              "b.test 8003 8040 " + H + " boss #room"}));
  // The answers come back as 8034 lines for the operator.
  FromPeer("c.test", 8034, "boss 1 c.test max_users = 5");
  FromPeer("c.test", 8034, "boss #room c.test Uptime: 3 min.");
  // The route word picks the frame: "1" is dropped and the text comes as a 404, while a channel
  // name stays in front of the text in a 403.
  ExpectFrames(C["boss"], {{404, "c.test max_users = 5"}, {403, "#room c.test Uptime: 3 min."}});
  Say("top", 8136, "");
  ExpectFrames(C["top"], {{404, Own() + " Uptime: 0 min."}});
  Say("top", 8147, "");
  const std::string Counts = C["top"].Expect(404, 3000).value_or("");
  // Only the beginning and one inner piece are compared, since the test does not fix the figures
  // between and after them.
  EXPECT_EQ(Counts.rfind(Own() + " Users=" + Users() + "  Files=0  Registered=", 0), 0u) << Counts;
  EXPECT_NE(Counts.find("  Friends2=0  HotList="), std::string::npos) << Counts;
  // This server's own figures.
  Say("boss", 8138, "");
  // Asked for on the operator's own server, the lines lack the server name that stands before them
  // in answers to other servers.
  ExpectFrames(C["boss"], {{404, "b.test      \t" + Msg(469, "0")}, {404, "."}});
  Say("alice", 8146, "");
  const std::vector<std::string> Stats = TextsUntil(C["alice"], 404, ".");
  ASSERT_GE(Stats.size(), 18u);
  EXPECT_EQ(Stats[0], "Statistics for " + Own() + " - Brenvolt 3.0.0 (b115)");
}

// Shutdown and restart ordered here or by another server's operator; remote connects and removals.
TEST_F(RemoteAdmin, ShutdownRestartConnectAndRemove) {
  StartNet("RemoteShutDownOK=0\r\n");
  // Items left from the start are taken away, so that the counts below see only what the commands
  // of this test queue.
  Server.TakeWindowItems();
  Run({
      {"top", 8132, Own(), {{404, Msg(4)}}},
      {"top", 8132, Own() + " sesame", {{404, Msg(804)}}},
      {"boss", 8132, Own() + " sesame", {{404, Msg(5)}}},
      {"top", 8132, "idle.test sesame", {{404, Msg(800, "idle.test")}}},
      {"top", 8132, "c.test sesame", {}},
  });
  // The password is passed on unchecked, and this server's own switch, which is off, does not
  // matter: the target decides both.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"c.test 8035 top sesame"}));
  Server.Locked([] { Server_RemoteShutDownOK = true; });
  Run({{"top", 8132, Own() + " Sesame", {{404, Msg(363)}}}});
  // A shutdown shows as an item 5 and a restart as an item 3. The refused password must not have
  // queued one.
  EXPECT_EQ(CountItems(5), 0);
  Say("top", 8132, Own() + " sesame");
  EXPECT_EQ(C["mod"].Expect(627, 3000), "top Shutting down server " + Own());
  EXPECT_EQ(Sent(), (std::vector<std::string>{"b.test 8003 627 " + Handle() + " top Shutting down server " + Own()}));
  EXPECT_EQ(CountItems(5), 1);
  EXPECT_EQ(Server.Locked([] { return ShutdownBy; }), "top");

  // Another server's operator: switch, password, then the stop with the relayed wallop.
  Server.Locked([] { Server_RemoteShutDownOK = false; });
  FromPeer("c.test", 8035, "opc sesame");
  // Refusals go back to the remote operator as a 404 wrapped in 8100, not as an 8034 line.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"c.test 8100 404 opc " + Msg(804)}));
  Server.Locked([] { Server_RemoteShutDownOK = true; });
  FromPeer("c.test", 8035, "opc wrong");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"c.test 8100 404 opc " + Msg(363)}));
  FromPeer("c.test", 8035, "opc sesame");
  EXPECT_EQ(CountItems(5), 1);
  // The wallop goes to b.test although the request came in over that very link: c.test lies behind
  // it, and its moderators would otherwise hear nothing.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"b.test 8003 627 " + Handle() + " opc Shutting down server " + Own()}));
  FromPeer("c.test", 8036, "opc");
  EXPECT_EQ(CountItems(3), 1);
  EXPECT_EQ(Server.Locked([] { return ShutdownBy; }), "opc");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"b.test 8003 627 " + Handle() + " opc Restarting server " + Own()}));

  // 8133 here: disconnect then connect as the sender's own commands; elsewhere: 8037.
  DrainAll();
  // The words are the server that acts, the peer to drop and the peer to connect. The unknown
  // connect target is refused before b.test is dropped, and the steps that follow depend on that
  // link still standing.
  Run({
      {"boss", 8133, "a b", {{404, Msg(4)}}},
      {"boss", 8133, Own() + " b.test nowhere.test", {{404, Msg(801, "nowhere.test")}}},
      {"boss", 8133, Own() + " idle.test b.test", {{404, Msg(800, "idle.test")}}},
      {"boss", 8133, "c.test b.test idle.test", {}},
  });
  EXPECT_EQ(Sent(), (std::vector<std::string>{"c.test 8037 boss b.test idle.test"}));
  // Arriving from c.test: the console is given 10101 before 10100, naming the operator.
  Server.Locked([] { cmd_list->TakeAll(); });
  // Three refusals, each naming the server at fault: a peer to drop that is unknown, a connect
  // target that is unknown, and a peer that is known but not linked.
  FromPeer("c.test", 8037, "opc nowhere.test b.test");
  FromPeer("c.test", 8037, "opc b.test nowhere.test");
  FromPeer("c.test", 8037, "opc idle.test b.test");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"c.test 8100 404 opc " + Msg(800, "nowhere.test"),
                                              "c.test 8100 404 opc " + Msg(801, "nowhere.test"),
                                              "c.test 8100 404 opc " + Msg(800, "idle.test")}));
  DrainAll();
  FromPeer("c.test", 8037, "opc b.test idle.test");
  // The console works through its queue in the server's loop, so the drop is waited for. b.test
  // was the only link, which is why the result is then read from mod on this server and not from
  // sent lines.
  ASSERT_TRUE(Server.WaitUntil([] { return FindServer("b.test", false)->State == ssIdle; }));
  std::vector<std::string> Notices;
  // Frames with other numbers are skipped; three seconds without a frame end the loop, so a
  // missing notice fails the comparison instead of hanging the test.
  while (Notices.size() < 3)
    if (auto F = C["mod"].Next(3000); F && F->Id == 404)
      Notices.push_back(F->Text);
    else if (!F)
      break;
  EXPECT_EQ(Notices, (std::vector<std::string>{Msg(362, "c.test", "b.test"), Msg(374, "b.test", "opc"),
                                               Msg(325, "opc", "idle.test")}));
}

// 8134 relays the removal to every server and queues it here; 8038 from another server queues it for
// its operator, whose level here decides.
TEST_F(RemoteAdmin, RemoveEverywhere) {
  StartNet();
  Run({
      {"boss", 8134, "idle.test", {{404, Msg(5)}}},
      {"top", 8134, "", {{404, Msg(4)}}},
      {"top", 8134, "idle.test", {{404, Msg(424, "top", "idle.test")}}},
  });
  EXPECT_EQ(Sent(), (std::vector<std::string>{"b.test 8003 8038 " + Handle() + " top idle.test"}));
  EXPECT_EQ(Rec("idle.test"), nullptr);
  // The first removal took the record, so a bare one with only its name is put back for the
  // requests from c.test.
  Server.Locked([] {
    auto *S = new TServer();
    S->Name = "idle.test";
    db_servers->Add(S);
  });
  FromPeer("c.test", 8038, "modc idle.test");
  // A removal would be carried out by a later pass of the loop; without this wait the record would
  // still be there even if modc's request had been accepted.
  Server.WaitPasses(3);
  EXPECT_NE(Rec("idle.test"), nullptr);
  FromPeer("c.test", 8038, "opc idle.test");
  ASSERT_TRUE(Server.WaitUntil([] { return FindServer("idle.test", false) == nullptr; }));
}

// The answers to other servers' operators go to their servers as 8034 lines; nothing answers a user
// who is not behind the link the request came over.
TEST_F(RemoteAdmin, AnswersToOtherServersOperators) {
  StartNet();
  const std::string O = Own();
  FromPeer("c.test", 8040, "opc #chan");
  FromPeer("c.test", 8044, "opc 1  x");
  FromPeer("c.test", 8041, "opc 1");
  FromPeer("c.test", 8039, "opc 1");
  FromPeer("c.test", 8039, "opc 1 idle.test");
  FromPeer("c.test", 8039, "modc 1 idle.test 9");
  FromPeer("c.test", 8039, "opc 1 idle.test 99");
  FromPeer("c.test", 8039, "opc 1 idle.test 9");
  std::vector<std::string> Got = Sent();
  // Eight requests give eleven lines: the link list has an entry and a closing ".", and 8039
  // without a name lists three records (4 to 6), of which the middle one is not compared. The
  // other six requests give one line each.
  ASSERT_EQ(Got.size(), 11u);
  EXPECT_EQ(Got[0], "c.test 8034 opc #chan " + O + " Uptime: 0 min.");
  EXPECT_EQ(Got[1].rfind("c.test 8034 opc 1 " + O + " Users=" + Users() + "  Files=0  Registered=", 0), 0u) << Got[1];
  EXPECT_EQ(Got[2], "c.test 8034 opc 1 " + O + " b.test      \t" + Msg(469, "0"));
  EXPECT_EQ(Got[3], "c.test 8034 opc 1 " + O + " .");
  EXPECT_EQ(Got[4], "c.test 8034 opc 1 " + O + " b.test = 0");
  EXPECT_EQ(Got[6], "c.test 8034 opc 1 " + O + " idle.test = 5");
  EXPECT_EQ(Got[7], "c.test 8034 opc 1 " + O + " idle.test = 5");
  EXPECT_EQ(Got[8], "c.test 8034 modc 1 " + O + " " + Msg(5));
  EXPECT_EQ(Got[9], "c.test 8034 opc 1 " + O + " " + Msg(132));
  EXPECT_EQ(Got[10], "c.test 8034 opc 1 Server " + Msg(837, "", O, "idle.test", "9"));
  // Of the three attempts to set a value only the last took effect: 9 minutes are 540000 ms. The
  // 99 was refused with 132 and modc for his level.
  EXPECT_EQ(OnServer("idle.test", [](TServer *S) { return S->RelinkTime; }), 540000u);
  // Moderators here see the change with the operator's nick; the line sent to the operator himself
  // leaves it out.
  ExpectFrames(C["mod"], {{404, Msg(837, "opc", O, "idle.test", "9")}});

  FromPeer("c.test", 8043, "opc 1");
  Got = Sent();
  ASSERT_GE(Got.size(), 18u);
  EXPECT_EQ(Got.back(), "c.test 8034 opc 1 " + O + " .");
  // Users are logged in here, so this 0 comes from the file count, unlike in the test without
  // users.
  EXPECT_EQ(Got[2], "c.test 8034 opc 1 " + O + " Local averages: 0 files/user, 0 GB/user.");

  // A variable request answers the requesting operator by name.
  FromPeer("c.test", 8033, "1 opc 1 max_users");
  Got = Sent();
  ASSERT_EQ(Got.size(), 1u);
  EXPECT_EQ(Got[0].rfind("c.test 8034 opc 1 " + O + " max_users", 0), 0u) << Got[0];
}

// A forged peer names users of this server, its console or users behind another link: nothing
// changes and nothing answers.
TEST_F(RemoteAdmin, ForgedRequestersChangeNothing) {
  // The switch is on and the password used below is right, so a shutdown can only be turned down
  // because of who is named as requester.
  StartNet("RemoteShutDownOK=1\r\n");
  const std::string Console = Server.Locked([] { return ConsoleUser->User->Nick; });
  const uint32_t MaxBefore = Server.Locked([] { return static_cast<uint32_t>(Server_MaxConnections); });
  Server.TakeWindowItems();
  Server.Locked([] { cmd_list->TakeAll(); });
  // The three nicks all belong to this server, and top would have the level for every request.
  // What disqualifies them is that they are not behind the link the requests arrive over.
  for (const std::string &Nick : {Console, std::string("top"), std::string("alice")}) {
    SCOPED_TRACE(Nick);
    FromPeer("c.test", 8033, "0 " + Nick + " 1 max_users 3");
    FromPeer("c.test", 8033, "3 " + Nick + " 1 remoteshutdownok 0");
    FromPeer("c.test", 8035, Nick + " sesame");
    FromPeer("c.test", 8036, Nick);
    FromPeer("c.test", 8037, Nick + " b.test idle.test");
    FromPeer("c.test", 8038, Nick + " idle.test");
    FromPeer("c.test", 8039, Nick + " 1 idle.test 9");
    FromPeer("c.test", 8040, Nick + " 1");
  }
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(Server.Locked([] { return static_cast<uint32_t>(Server_MaxConnections); }), MaxBefore);
  EXPECT_TRUE(Server.Locked([] { return Server_RemoteShutDownOK; }));
  EXPECT_EQ(OnServer("idle.test", [](TServer *S) { return S->RelinkTime; }), 300000u);
  EXPECT_TRUE(Server.TakeWindowItems().empty());
  // Removals and disconnects would be done by later passes, so the two checks that follow mean
  // something only after the loop has run.
  Server.WaitPasses(3);
  EXPECT_NE(Rec("idle.test"), nullptr);
  EXPECT_EQ(OnServer("b.test", [](TServer *S) { return S->State; }), ssConnected);
  // A restart needs level 4 of its requester here.
  FromPeer("c.test", 8036, "modc");
  // Unlike the nicks above, modc really is behind c.test, so it is his level that stops the
  // request.
  EXPECT_TRUE(Server.TakeWindowItems().empty());
}
