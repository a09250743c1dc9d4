#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/md5.h"
#include "base/vars.h"
#include "config/settings.h"
#include "loop/thread.h"
#include "protocol/oper_fixture.h"
#include "protocol/servercmds.h"

namespace {

class OperCommandTest : public OperTest {
protected:
  // Registered: moderators, an admin, an elite, a user and an old moderator who are offline, a leech
  // online. Online: alice (not registered) as well.
  void StartOperators() {
    StartChannels({{"mod", 2}, {"mod2", 2}, {"boss", 3}, {"top", 4}, {"ghost", 1}, {"oldmod", 2}, {"lee", 0}});
    LogInAll({"alice", "lee", "mod", "mod2", "boss", "top"});
  }
  std::string Alias() {
    return Server.Locked([] { return Server_Alias; });
  }
  uint8_t LevelOf(const std::string &Nick) {
    return OnUser(Nick, [](TOnlineUser *U) { return U->Level; });
  }
  // The restart requests (window item 3) posted since the last call.
  int Restarts() {
    int N = 0;
    for (const TNapDoubleCmd &Item : Server.TakeWindowItems())
      N += Item.Id == 3;
    return N;
  }
  bool WentOffline(const std::string &Nick) {
    return Server.WaitUntil([&] { return db_online->FindUser(Nick) == nullptr; });
  }
};

} // namespace

// Who may set levels, kill, nuke and unregister whom, and what each does.
TEST_F(OperCommandTest, AccountPermissions) {
  StartOperators();
  const std::string Nuke = "[" + Alias() + "] nuke failed: " + Msg(5);
  const std::string Unreg = "[" + Alias() + "] unregister failed: " + Msg(5);
  Run({
      // 606 set level
      {"alice", 606, "ghost leech", {{404, Msg(5)}}},
      {"mod", 606, "ghost", {{404, Msg(4)}}},
      {"mod", 606, "ghost bogus", {{404, Msg(39, "bogus")}}},
      {"mod", 606, "ghost moderator", {{404, Msg(5)}}},
      {"mod", 606, "mod2 user", {{404, Msg(5)}}},
      {"mod", 606, "oldmod user", {{404, Msg(5)}}},
      {"mod", 606, "nobody user", {{404, Msg(8)}}},
      {"mod", 606, "ghost leech", {{404, Msg(40, "mod", "ghost", "Leech", "0")}}, {},
       [&] {
         EXPECT_EQ(Reg("ghost")->Level, 0);
         EXPECT_EQ(Reg("ghost")->LastSetBy, "mod");
       }},
      {"boss", 606, "alice 2", {{404, Msg(40, "boss", "alice", "Moderator", "2")}}, {},
       [&] {
         EXPECT_EQ(LevelOf("alice"), 2);
         ASSERT_TRUE(Reg("alice"));
         EXPECT_EQ(Reg("alice")->Level, 2);
       }},
      {"boss", 606, "alice user", {{404, Msg(40, "boss", "alice", "User", "1")}}, {},
       [&] { EXPECT_EQ(LevelOf("alice"), 1); }},
      // 610 kill
      {"alice", 610, "lee", {{404, Msg(5)}}},
      {"mod", 610, "nobody", {{404, Msg(746, "nobody")}}},
      {"mod", 610, "mod2", {{404, Msg(5)}}},
      {"mod", 610, "", {{404, Msg(4)}}},
      // 8124 unregister: a leech keeps level 0, a moderator drops to 1
      {"mod", 8124, "boss", {{404, Unreg}}},
      {"mod", 8124, "nobody", {{404, Msg(8)}}},
      {"mod", 8124, "lee gone", {{404, Msg(786, "mod", "lee", "gone")}}, {},
       [&] {
         EXPECT_FALSE(Reg("lee"));
         EXPECT_EQ(LevelOf("lee"), 0);
       }},
      {"boss", 8124, "mod2", {{404, Msg(786, "boss", "mod2", "")}}, {},
       [&] {
         EXPECT_FALSE(Reg("mod2"));
         EXPECT_EQ(LevelOf("mod2"), 1);
         EXPECT_TRUE(IsOnline("mod2"));
       }},
      // 611 nuke: oneself only through one's own record, which has one's own level
      {"mod", 611, "boss", {{404, Nuke}}},
      {"mod", 611, "mod", {{404, Msg(5)}}, {}, [&] { EXPECT_TRUE(Reg("mod")); }},
      {"mod", 611, "nobody", {{404, Msg(8)}}},
      {"mod", 611, "ghost spam", {{404, Msg(45, "mod", "ghost", "spam")}}, {}, [&] { EXPECT_FALSE(Reg("ghost")); }},
      {"mod", 611, "Alice bye", {{404, Msg(45, "mod", "Alice", "bye")}}, {},
       [&] {
         EXPECT_EQ(C["alice"].Expect(404, 3000), Msg(465));
         EXPECT_TRUE(WentOffline("alice"));
         EXPECT_FALSE(Reg("alice"));
       }},
      {"mod", 610, "lee bye now", {{404, Msg(44, "mod", "lee", "bye now")}}, {},
       [&] {
         EXPECT_EQ(C["lee"].Expect(404, 3000), Msg(466, "mod", "bye now"));
         EXPECT_TRUE(WentOffline("lee"));
       }},
  });
  // The moderators other than the sender heard of it; a saved users file no longer holds the nuked.
  Server.Stop();
  EXPECT_EQ(Server.Dir().Read("users.tzl").find("ghost"), std::string::npos);
}

// 753 on another user's password, 821 and 822 passed to a user, 800 restarts and 801 versions.
TEST_F(OperCommandTest, PasswordsRedirectsRestartsAndVersions) {
  StartOperators();
  Server.AddRemoteUser("far");
  const std::string Own = Server.Locked([] { return OwnServerName; });
  Run({
      {"mod", 753, "ghost x", {{404, Msg(5)}}},
      {"boss", 753, "ghost", {{404, Msg(4)}}},
      {"boss", 753, "nobody x", {{404, Msg(746, "nobody")}}},
      {"boss", 753, "top x", {{404, "alter password failed: " + Msg(5)}}},
      {"boss", 753, "Ghost newpw", {{404, Msg(126, "boss", "Ghost", "")}}, {},
       [&] { EXPECT_EQ(Reg("ghost")->Password, EncodePassword("newpw")); }},
      {"boss", 821, "alice host 8888", {{404, Msg(5)}}},
      {"top", 821, "alice host", {{404, Msg(4)}}},
      {"top", 821, "nobody host 1", {{404, Msg(746, "nobody")}}},
      {"top", 821, "alice other.host 8888", {}, {}, [&] { ExpectFrames(C["alice"], {{821, "other.host 8888"}}); }},
      {"top", 822, "alice see you", {}, {}, [&] { ExpectFrames(C["alice"], {{822, "see you"}}); }},
      {"boss", 800, "", {{404, Msg(5)}}},
      {"top", 800, "a b", {{404, Msg(4)}}},
      {"top", 8104, "nowhere.net", {{404, Msg(800, "nowhere.net")}}},
      {"top", 800, "PEER.test", {}, {},
       [&] {
         // The relays of the earlier steps (the linked peer counts as logged in) are not looked at.
         auto Sent = TakeLinkSent();
         // The earlier commands' relays (8003) reached the linked peer too.
         std::erase_if(Sent, [](const SentLink &L) { return L.Id == 8003; });
         ASSERT_EQ(Sent.size(), 1u);
         EXPECT_EQ(Sent[0].Server, "peer.test");
         EXPECT_EQ(Sent[0].Id, 8036);
         EXPECT_EQ(Sent[0].Text, "top");
         EXPECT_EQ(Restarts(), 0);
       }},
      {"alice", 801, "", {{404, "--"}, {404, ServerVersionText}, {404, "--"}}},
      {"alice", 801, "nowhere", {{404, "--"}, {404, ServerVersionText}, {404, "--"}}},
  });

  Server.Locked([] { Server_RestartedAutomatically = true; });
  Say("top", 800, Own);
  for (const char *Mod : {"mod", "boss", "top"})
    ExpectFrames(C[Mod], {{627, "top Restarting server " + Own}});
  EXPECT_EQ(Restarts(), 1);
  EXPECT_EQ(Server.Locked([] { return ShutdownBy; }), "top");
  EXPECT_FALSE(Server.Locked([] { return Server_RestartedAutomatically; }));
  Say("top", 8104, "");
  EXPECT_EQ(Restarts(), 1);
}

// Cloaking hides a moderator from the users below level 2: his channel's members see him part, the
// hotlists holding him see him sign off; moderators see neither. Uncloaking shows him again.
TEST_F(OperCommandTest, Cloak) {
  StartOperators();
  for (const char *Nick : {"alice", "mod", "mod2"})
    Join(Nick, "#room");
  for (const char *Nick : {"alice", "mod2"})
    ASSERT_TRUE(C[Nick].Send(207, "mod"));
  Server.WaitPasses(3);
  DrainAll();
  const std::string Refused = "[" + Alias() + "] cloak failed: " + Msg(5);
  Run({
      {"alice", 652, "1", {{404, Refused}}},
      {"mod", 652, "0", {{404, Msg(123)}}},
      {"mod", 652, "", {{404, Msg(124, "mod")}, {404, "You are now cloaked."}}, {},
       [&] {
         ExpectFrames(C["alice"], {{407, "#room mod 0 3"}, {210, "mod"}});
         ExpectFrames(C["mod2"], {{404, Msg(124, "mod")}});
       }},
      {"mod", 652, "1", {{404, Msg(122)}}},
      // Whois from a level-1 user does not find him; a kill by him shows "Operator" to a user.
      {"alice", 603, "mod", {{605, "mod Moderator 0"}, {404, "User is not currently online."}}},
      {"mod", 610, "lee out", {{404, Msg(44, "mod", "lee", "out")}}, {},
       [&] { EXPECT_EQ(C["lee"].Expect(404, 3000), Msg(466, "Operator", "out")); }},
      {"mod", 652, "0", {{404, Msg(125, "mod")}, {404, "You are no longer cloaked."}}, {},
       [&] {
         ExpectFrames(C["alice"], {{406, "#room mod 0 3"}, {209, "mod 3"}});
         ExpectFrames(C["mod2"], {{404, Msg(125, "mod")}});
       }},
  });
}

// The user's own speed, password and data port; after 703 a user who logged in with port 0 is no
// longer taken for one behind a firewall.
TEST_F(OperCommandTest, OwnSettings) {
  StartOperators();
  C["bob"] = Server.LoggedIn("bob", 0);
  C["carol"] = Server.LoggedIn("carol", 0);
  DrainAll();
  Run({
      {"alice", 700, "11", {{404, "invalid speed"}}},
      {"alice", 700, "x", {{404, "invalid speed"}}},
      {"alice", 700, "7", {}, {}, [&] { EXPECT_EQ(OnUser("alice", [](TOnlineUser *U) { return U->LinkSpeed; }), 7); }},
      {"alice", 701, "", {{404, Msg(4)}}},
      {"alice", 701, Password, {}},
      {"alice", 701, "secret", {{404, "password changed"}}, {},
       [&] { EXPECT_EQ(OnUser("alice", [](TOnlineUser *U) { return U->Password; }), EncodePassword("secret")); }},
      {"mod", 701, "secret", {{404, "password changed"}}, {}, [&] { EXPECT_EQ(Reg("mod")->Password, EncodePassword("secret")); }},
      {"bob", 703, "70000", {{404, Msg(4)}}},
      {"bob", 703, "x", {{404, Msg(4)}}},
      {"bob", 703, "-1", {{404, Msg(4)}}},
      {"bob", 703, "6688", {}},
  });
  ASSERT_TRUE(C["carol"].Send(203, "bob \"song.mp3\""));
  EXPECT_EQ(C["bob"].Expect(607, 3000), "carol \"song.mp3\" 3");
  ASSERT_TRUE(C["bob"].Send(608, "carol \"song.mp3\""));
  const auto Got = C["carol"].Expect(204, 3000);
  ASSERT_TRUE(Got);
  EXPECT_NE(Got->find(" 6688 \"song.mp3\""), std::string::npos) << *Got;
  ASSERT_TRUE(C["bob"].Send(603, "bob"));
  const auto Whois = C["bob"].Expect(604, 3000);
  ASSERT_TRUE(Whois);
  EXPECT_NE(Whois->find(" 6688 anon@"), std::string::npos) << *Whois;
}

// The owner of a linked server cannot be touched from here below the level he needs: his password not
// at all, his level and account only by a local sender with the reason given.
TEST_F(OperCommandTest, LinkedServerOwnerIsProtected) {
  StartOperators();
  Server.AddRemoteUser("far");
  LinkPeer();
  Server.Locked([] {
    auto *Peer = static_cast<TServer *>(db_servers->List[0]);
    Peer->Owner = "boss";
    Peer->ConsoleNick = "peerconsole";
    num_servers = 1;
  });
  const std::string Owns = Msg(699, "Admin", "boss", "peer.test", "peerconsole");
  Run({
      {"top", 753, "BOSS x", {{404, Msg(5)}}},
      {"top", 606, "boss user", {{404, Owns}}, {}, [&] { EXPECT_EQ(LevelOf("boss"), 3); }},
      {"top", 606, "boss elite", {{404, Msg(5)}}},
      {"top", 611, "boss", {{404, Owns}}, {}, [&] { EXPECT_TRUE(IsOnline("boss")); }},
      {"top", 8124, "boss", {{404, Owns}}, {}, [&] { EXPECT_TRUE(Reg("boss")); }},
  });
  Server.Locked([] { num_servers = 0; });
}
