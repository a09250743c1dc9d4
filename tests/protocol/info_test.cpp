#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/convert.h"
#include "base/md5.h"
#include "base/quendstrings.h"
#include "base/vars.h"
#include "config/settings.h"
#include "loop/localusers.h"
#include "protocol/oper_fixture.h"
#include "state/guesslimit.h"

namespace {

class InfoTest : public OperTest {
protected:
  void StartInfo() {
    StartChannels({{"mod", 2}, {"mod2", 2}, {"boss", 3}, {"ghost", 1}, {"lee", 0}});
    LogInAll({"alice", "bob", "lee", "mod", "mod2", "boss"});
  }
  std::string Own() {
    return Server.Locked([] { return OwnServerName; });
  }
  std::string Alias() {
    return Server.Locked([] { return Server_Alias; });
  }
  std::string IpOf(const std::string &Nick) {
    return OnUser(Nick, [](TOnlineUser *U) { return std::to_string(U->IP); });
  }
  std::string Console() {
    return Server.Locked([] { return ConsoleUser->GetNick(); });
  }
};

} // namespace

// The statistics line: level 2, sixteen numbers with 0 in the ninth and the last; a service command
// also gets it as a reply. Which server, the console nicks and the client statistics.
TEST_F(InfoTest, StatisticsAndServers) {
  StartInfo();
  Server.AddRemoteUser("far");
  Say("alice", 10115, "");
  ExpectFrames(C["alice"], {{404, Msg(5)}});
  Say("mod", 10115, "");
  const auto Line = C["mod"].Expect(10115, 3000);
  ASSERT_TRUE(Line);
  TMyStringList Words;
  ASSERT_EQ(SplitParams(*Line, Words), 16) << *Line;
  EXPECT_EQ(Words[0], std::to_string(Server.Locked([] { return LocalUsers; })));
  EXPECT_EQ(Words[1], "1") << "the remote user's server is a linked server";
  EXPECT_EQ(Words[8], "0");
  EXPECT_EQ(Words[9], "5");
  EXPECT_EQ(Words[15], "0");
  Dispatch("mod", 10115, "", qOperServ);
  EXPECT_EQ(C["mod"].Expect(10115, 3000), *Line);
  EXPECT_EQ(C["mod"].Expect(205, 3000), "OperServ stats: " + *Line);
  DrainAll();

  Run({
      {"alice", 10119, "bob", {{404, Msg(5)}}},
      {"mod", 10119, "nobody", {{404, Msg(746, "nobody")}}},
      {"mod", 10119, "BOB", {{404, Msg(188, "bob", Own())}}},
      {"mod", 10119, "far", {{404, Msg(188, "far", "peer.test")}}},
      {"alice", 8109, "", {{404, Msg(5)}}},
      {"mod", 8109, "", {{404, Own() + " " + Console()}, {8109, ""}}},
  });
  Dispatch("mod", 8109, "", qOperServ);
  ExpectFrames(C["mod"], {{205, "OperServ " + Console() + "  \t" + Own()}, {205, "OperServ " + Msg(107, "1")}});

  // Every client of the test logs in as the same program.
  Say("alice", 10118, "");
  ExpectFrames(C["alice"], {{10118, "6 \"TestClient 1.0\""}, {10118, ""}});
  Dispatch("alice", 10118, "", qText);
  ExpectFrames(C["alice"], {{403, "#room Server Client Software usage statistics:"},
                            {403, "#room Server Format: <number of users> <software name>"},
                            {403, "#room Server 6        \t TestClient 1.0"},
                            {403, "#room Server " + Msg(107, "1")}});
}

// 10121 by the asker's level: online, registered and offline, recently gone; a cloaked moderator is
// not online for a level-1 asker.
TEST_F(InfoTest, UserInfo) {
  StartInfo();
  C["gone"] = Server.LoggedIn("gone");
  const std::string GoneIp = IpOf("gone");
  C.erase("gone");
  ASSERT_TRUE(Server.WaitUntil([] { return db_online->FindUser("gone") == nullptr; }));
  const std::string Login = OnUser("bob", [](TOnlineUser *U) { return std::to_string(U->LoginTime); });
  const std::string Client = "\"TestClient 1.0\"";
  Run({
      {"alice", 10121, "", {{404, Msg(4)}}},
      {"mod", 10121, "bob", {{10121, "bob " + IpOf("bob") + " " + Own() + " " + Login + " " + Client}}},
      {"alice", 10121, "bob", {{10121, "bob 0 " + Alias() + " " + Login + " " + Client}}},
      {"alice", 10121, "ghost", {{10121, "ghost 0 " + Alias() + " 0 \"n/a\""}}},
      {"mod", 10121, "ghost", {{10121, "ghost 0 " + Own() + " 0 \"n/a\""}}},
      {"alice", 10121, "Gone", {{10121, "Gone 0 " + Own() + " " + std::to_string(Now) + " " + Client},
                                {404, Msg(746, "Gone")}}},
      {"mod", 10121, "gone", {{10121, "gone " + GoneIp + " " + Own() + " " + std::to_string(Now) + " " + Client},
                              {404, Msg(746, "gone")}}},
      {"mod", 10121, "nobody", {{404, Msg(746, "nobody")}}},
  });
  SetFlags("mod", flagCloaked);
  const uint32_t ModSeen = Reg("mod")->LastSeen;
  Run({
      {"alice", 10121, "mod", {{10121, "mod 0 " + Alias() + " " + std::to_string(ModSeen) + " \"n/a\""}}},
      {"mod2", 10121, "mod", {{10121, "mod " + IpOf("mod") + " " + Own() + " " + Login + " " + Client}}},
  });
}

// Many users leave, all at about once; one of them comes back under another case of his nick and a
// later clock and leaves again. Each nick's 10121 answers from its own last logout.
TEST_F(InfoTest, UserInfoAfterManyLogouts) {
  StartInfo();
  constexpr int Leavers = 60;
  std::vector<std::string> Ips;
  for (int I = 0; I < Leavers; I++) {
    const std::string Nick = "left" + std::to_string(I);
    C[Nick] = Server.LoggedIn(Nick);
    Ips.push_back(IpOf(Nick));
  }
  for (int I = 0; I < Leavers; I++)
    C.erase("left" + std::to_string(I));
  ASSERT_TRUE(Server.WaitUntil([] {
    for (int I = 0; I < Leavers; I++)
      if (db_online->FindUser("left" + std::to_string(I)))
        return false;
    return true;
  }));
  Server.SetTime(Now + 100);
  C["LEFT7"] = Server.LoggedIn("LEFT7");
  const std::string BackIp = IpOf("LEFT7");
  C.erase("LEFT7");
  ASSERT_TRUE(Server.WaitUntil([] { return db_online->FindUser("left7") == nullptr; }));
  const std::string Client = "\"TestClient 1.0\"";
  const std::string Later = std::to_string(Now + 100);
  Run({
      {"mod",
       10121,
       "left0",
       {{10121, "left0 " + Ips[0] + " " + Own() + " " + std::to_string(Now) + " " + Client},
        {404, Msg(746, "left0")}}},
      {"mod",
       10121,
       "Left59",
       {{10121, "Left59 " + Ips[59] + " " + Own() + " " + std::to_string(Now) + " " + Client},
        {404, Msg(746, "Left59")}}},
      {"mod",
       10121,
       "left7",
       {{10121, "left7 " + BackIp + " " + Own() + " " + Later + " " + Client}, {404, Msg(746, "left7")}}},
      {"alice",
       10121,
       "left7",
       {{10121, "left7 0 " + Own() + " " + Later + " " + Client}, {404, Msg(746, "left7")}}},
      {"mod", 10121, "left60", {{404, Msg(746, "left60")}}},
  });
}

// Transfer counters: 218 to 221 from users above level 0, 8112 and 8113; totals are unsigned 32-bit
// and reach the registered record.
TEST_F(InfoTest, TransferCounters) {
  StartInfo();
  Server.Locked([] {
    TRegisteredUser Rec;
    ResetRegisteredUser(Rec);
    Rec.Nick = "rich";
    Rec.Password = EncodePassword("pw");
    Rec.Downloads = 69999;
    db_registered->AddUser(Rec);
  });
  C["rich"] = LoggedIn("rich");
  for (uint16_t Id : {218, 218, 219, 220})
    ASSERT_TRUE(C["rich"].Send(Id, ""));
  ASSERT_TRUE(C["lee"].Send(218, ""));
  Server.WaitPasses(3);
  Run({
      {"alice", 8113, "rich", {{8113, "rich 1 1 -1 -1"}}},
      {"alice", 8113, "lee", {{8113, "lee 0 0 -1 -1"}}},
      {"alice", 8113, "nobody", {{404, Msg(746, "nobody")}}},
      {"alice", 8112, "1 2 3", {{404, Msg(4)}}},
      {"alice", 8112, "1 2 x y", {}},
      {"alice", 8113, "alice", {{8113, "alice 1 2 -1 -1"}}},
      {"alice", 219, "", {}},
      {"alice", 219, "", {}},
      {"alice", 8113, "alice", {{8113, "alice 0 2 -1 -1"}}},
      // Counts above 32767 are never shown negative; what a 16-bit count cannot hold is not stored.
      {"alice", 8112, "40000 70000 5 -7", {}},
      {"alice", 8113, "alice", {{8113, "alice 40000 0 5 -1"}}},
  });
  Say("rich", 603, "rich");
  const auto Whois = C["rich"].Expect(604, 3000);
  ASSERT_TRUE(Whois);
  EXPECT_NE(Whois->find(" 70001 1 "), std::string::npos) << *Whois;
  C.erase("rich");
  ASSERT_TRUE(Server.WaitUntil([] { return db_online->FindUser("rich") == nullptr; }));
  EXPECT_EQ(Reg("rich")->Downloads, 70001u);
  // A cloaked user's counters are not shown to users below level 2.
  SetFlags("mod", flagCloaked);
  Run({{"alice", 8113, "mod", {{404, Msg(746, "mod")}}}, {"mod2", 8113, "mod", {{8113, "mod 0 0 -1 -1"}}}});
}

// Registering: an online user below the sender's level, or a new nick with a password at a level
// from 1 up to below the sender's.
TEST_F(InfoTest, RegisterNick) {
  StartInfo();
  Run({
      {"alice", 10200, "bob", {{404, Msg(5)}}},
      {"lee", 10200, "newnick pw", {{404, Msg(5)}}},
      {"lee", 10200, "lee", {{404, Msg(5)}}},
      {"mod", 10200, "", {{404, Msg(4)}}},
      {"mod", 10200, "nobody", {{404, Msg(746, "nobody")}}},
      {"mod", 10200, "mod2", {{404, Msg(5)}}},
      {"mod", 10200, "ghost", {{404, Msg(746, "ghost")}}},
      {"mod", 10200, "alice", {{404, Msg(190, "mod", "alice", "User")}}, {},
       [&] {
         ASSERT_TRUE(Reg("alice"));
         EXPECT_EQ(Reg("alice")->CreatedBy, "mod");
       }},
      {"mod", 10200, "alice", {{404, Msg(749, "User", "alice")}}},
      {"mod", 10200, "lee", {{404, Msg(749, "Leech", "lee")}}},
      {"mod", 10200, "nb pw x@y 0", {{404, Msg(5)}}},
      {"mod", 10200, "nb pw x@y moderator", {{404, Msg(5)}}},
      {"mod", 10200, "nb pw x@y bogus", {{404, Msg(39, "bogus")}}},
      {"mod", 10200, "user pw", {{404, Msg(193, "user")}}},
      {"mod", 10200, "ghost pw", {{404, Msg(189, "ghost")}}},
      {"mod", 10200, "newbie secret", {{404, Msg(190, "mod", "newbie", "User")}}, {},
       [&] {
         auto R = Reg("newbie");
         ASSERT_TRUE(R);
         EXPECT_EQ(R->Level, 1);
         EXPECT_EQ(R->LastSeen, 946702800u);
         EXPECT_EQ(R->Created, Now);
         EXPECT_EQ(R->Password, EncodePassword("secret"));
       }},
      {"boss", 10200, "helper pw a@b moderator", {{404, Msg(190, "boss", "helper", "Moderator")}}, {},
       [&] { EXPECT_EQ(Reg("helper")->Level, 2); }},
  });
  C.clear();
  Server.Stop();
  const std::string Users = Server.Dir().Read("users.tzl");
  EXPECT_NE(Users.find("newbie"), std::string::npos);
  EXPECT_NE(Users.find("helper"), std::string::npos);
}

// Killing one's ghost takes the right password of another user who is visible to the sender.
TEST_F(InfoTest, GhostKill) {
  StartInfo();
  SetFlags("mod", flagCloaked);
  Run({
      {"alice", 8120, "bob", {{404, Msg(4)}}},
      {"alice", 8120, "bob wrong", {{404, Msg(5)}}},
      {"alice", 8120, "alice pw", {{404, Msg(5)}}},
      {"alice", 8120, "nobody pw", {{404, Msg(746, "nobody")}}},
      {"alice", 8120, "mod pw", {{404, Msg(746, "mod")}}},
      {"alice", 8120, "BOB pw", {}, {},
       [&] {
         EXPECT_EQ(C["bob"].Expect(404, 3000), "killed by alice: NickServ Ghost");
         EXPECT_TRUE(Server.WaitUntil([] { return db_online->FindUser("bob") == nullptr; }));
         EXPECT_EQ(C["mod2"].Expect(404, 3000), Msg(44, "alice", "bob", "NickServ Ghost"));
       }},
  });
}

// A permanent channel: level 2, a name that normalises to nothing answers text 4, an existing one
// nothing; the channel stays empty and is saved.
TEST_F(InfoTest, CreateChannel) {
  StartInfo();
  Run({
      {"alice", 8114, "#perm", {{404, Msg(5)}}},
      {"mod", 8114, "", {{404, Msg(4)}}},
      {"mod", 8114, "#perm", {{404, Msg(298, "Moderator", "mod", "#perm")}}, {},
       [&] { EXPECT_EQ(OnChannel("#perm", [](TChannel *Ch) { return Ch->Modes; }), chRegistered); }},
      {"mod", 8114, "#Perm", {}},
  });
  C.clear();
  Server.Stop();
  EXPECT_NE(Server.Dir().Read("channels.tzl").find("#perm"), std::string::npos);
}

// Wrong ghost passwords count toward the per-address guess limit: once it is reached even the right
// password is refused from that address, while another address still gets through.
TEST_F(InfoTest, GhostGuessesAreLimited) {
  StartInfo();
  for (uint32_t I = 0; I < GuessLimitFailures; I++) {
    Say("alice", 8120, "bob wrong" + std::to_string(I));
    ExpectFrames(C["alice"], {{404, Msg(5)}});
  }
  Say("alice", 8120, "bob pw");
  ExpectFrames(C["alice"], {{404, Msg(5)}});
  EXPECT_TRUE(IsOnline("bob"));
  Say("lee", 8120, "bob pw");
  EXPECT_TRUE(Server.WaitUntil([] { return db_online->FindUser("bob") == nullptr; }));
}

// Ghost kill tells whether a registered user's password is right, so it counts against his account as
// a login does: wrong passwords from five addresses lock an online administrator's account, the right
// one from a sixth address is refused while he stays online, and the moderators hear of the lock once.
// From the address he logged in from, his ghost is still killed.
TEST_F(InfoTest, GhostGuessesLockTheAccount) {
  StartInfo();
  for (const char *Nick : {"mod", "mod2", "alice", "bob", "lee"}) {
    SCOPED_TRACE(Nick);
    Say(Nick, 8120, std::string("boss wrong") + Nick);
    ExpectFrames(C[Nick], {{404, Msg(5)}});
  }
  const std::string Notice = "Ghost kill refused for nick boss: too many wrong passwords";
  ExpectFrames(C["mod"], {{404, Notice}});
  C["carol"] = LoggedIn("carol");
  Say("carol", 8120, "boss pw");
  ExpectFrames(C["carol"], {{404, Msg(5)}});
  EXPECT_TRUE(IsOnline("boss"));
  ExpectFrames(C["mod2"], {{404, Notice}});

  const std::string Home = OnUser("boss", [](TOnlineUser *U) { return IpToStr(U->IP); });
  C["twin"] = Server.LoggedIn("twin", 6699, 3, Home);
  Say("twin", 8120, "boss pw");
  EXPECT_TRUE(Server.WaitUntil([] { return db_online->FindUser("boss") == nullptr; }));
}
