#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "protocol/oper_fixture.h"

namespace {

class MuzzleTest : public OperTest {
protected:
  void StartMuzzles() {
    StartChannels({{"mod", 2}, {"mod2", 2}, {"boss", 3}, {"top", 4}, {"ghost", 1}});
    LogInAll({"alice", "mod", "mod2", "boss", "top"});
    Server.AddRemoteUser("far");
    LinkPeer();
  }
  bool Muzzled(const std::string &Nick) {
    return Server.Locked([&] {
      const TOnlineUser *U = db_online->FindUser(Nick);
      return U ? (U->Flags & flagMuzzled) != 0 : (db_registered->FindUser(Nick)->Flags & flagMuzzled) != 0;
    });
  }
  void SetMuzzled(const std::string &Nick) {
    Server.Locked([&] { db_online->FindUser(Nick)->Flags |= flagMuzzled; });
  }
};


} // namespace

// Who may muzzle, unmuzzle and toggle whom, with the answer, the relay and the effect of each.
TEST_F(MuzzleTest, MuzzlePermissions) {
  StartMuzzles();
  const std::string Notice = Msg(116, "alice", "mod") + " : too noisy";
  Run({
      {"alice", 622, "mod2", {{404, Msg(5)}}, {}},
      {"mod", 622, "", {{404, Msg(4)}}, {}},
      {"mod", 622, "nobody", {{404, Msg(8)}}, {}},
      {"mod", 622, "mod2", {{404, Msg(5)}}, {}},
      {"mod", 622, "boss", {{404, Msg(5)}}, {}},
      {"mod", 622, "alice too noisy", {{404, Notice}}, {"622 mod alice too noisy"},
       [&] {
         EXPECT_EQ(C["alice"].Expect(404, 3000), Msg(114, "too noisy"));
         EXPECT_TRUE(Muzzled("alice"));
         JoinRefused("alice", "#room", Msg(120));
       }},
      {"mod", 622, "alice", {{404, Msg(112)}}, {}},
      {"mod", 622, "ghost away", {{404, Msg(116, "ghost", "mod") + " : away"}}, {"622 mod ghost away"},
       [&] { EXPECT_TRUE(Muzzled("ghost")); }},
      {"mod", 622, "far", {{404, Msg(116, "far", "mod")}}, {"622 mod far"}, [&] { EXPECT_TRUE(Muzzled("far")); }},
      // A moderator muzzled by an admin may not lift his own muzzle, nor another moderator's.
      {"boss", 622, "mod", {{404, Msg(116, "mod", "boss")}}, {"622 boss mod"}, [&] { Drain(C["mod"]); }},
      {"mod", 623, "mod", {{404, Msg(5)}}, {}, [&] { EXPECT_TRUE(Muzzled("mod")); }},
      {"mod", 623, "mod2", {{404, Msg(5)}}, {}},
      {"boss", 623, "mod x y", {{404, Msg(118, "mod", "boss") + " : x y"}}, {"623 boss mod x y"},
       [&] {
         EXPECT_FALSE(Muzzled("mod"));
         Drain(C["mod"]);
       }},
      {"mod", 623, "ghost", {{404, Msg(118, "ghost", "mod")}}, {"623 mod ghost"},
       [&] { EXPECT_FALSE(Muzzled("ghost")); }},
      {"mod", 623, "ghost", {{404, Msg(113)}}, {}},
      {"mod", 623, "alice", {{404, Msg(118, "alice", "mod")}}, {"623 mod alice"},
       [&] { EXPECT_EQ(C["alice"].Expect(404, 3000), Msg(115)); }},
      // The toggle needs the target online and relays the form it ran as.
      {"mod", 8108, "ghost", {{404, Msg(8)}}, {}},
      {"mod", 8108, "mod2", {{404, Msg(5)}}, {}},
      {"mod", 8108, "alice", {{404, Msg(116, "alice", "mod")}}, {"622 mod alice"}, [&] { Drain(C["alice"]); }},
      {"mod", 8108, "alice", {{404, Msg(118, "alice", "mod")}}, {"623 mod alice"}, [&] { Drain(C["alice"]); }},
  }, true);
}

// 613 and 625 on another user's data port and link speed.
TEST_F(MuzzleTest, PortAndSpeed) {
  StartMuzzles();
  Run({
      {"mod", 613, "alice 7000", {{404, "alter_port(): " + Msg(5)}}, {}},
      {"boss", 613, "alice", {{404, Msg(4)}}, {}},
      {"boss", 613, "nobody 7000", {{404, Msg(746, "nobody")}}, {}},
      {"boss", 613, "top 7000", {{404, "alter port failed: " + Msg(5)}}, {}},
      {"boss", 613, "alice 70000", {{404, "70000 is an invalid port"}}, {}},
      {"boss", 613, "alice x", {{404, "x is an invalid port"}}, {}},
      {"boss", 613, "alice 7000 moved it", {{404, "boss changed alice's data port to 7000: moved it"}},
       {"613 boss alice 7000 moved it"},
       [&] {
         ExpectFrames(C["alice"], {{613, "7000"}});
         EXPECT_EQ(OnUser("alice", [](TOnlineUser *U) { return U->DataPort; }), 7000);
       }},
      // The same port again: the user is told again, the moderators are not.
      {"boss", 613, "alice 7000", {}, {"613 boss alice 7000"}, [&] { ExpectFrames(C["alice"], {{613, "7000"}}); }},
      {"mod", 625, "alice 11", {{404, "Invalid speed"}}, {}},
      {"mod", 625, "nobody 11", {{404, "Invalid speed"}}, {}},
      {"mod", 625, "nobody 5", {{404, Msg(746, "nobody")}}, {}},
      {"mod", 625, "mod2 5", {{404, Msg(5)}}, {}},
      {"mod", 625, "ALICE 3", {{404, "ALICE's speed is already 3"}}, {}},
      {"mod", 625, "alice 7", {{404, Msg(121, "mod", "alice", "7")}}, {"625 mod alice 7"},
       [&] {
         EXPECT_EQ(OnUser("alice", [](TOnlineUser *U) { return U->LinkSpeed; }), 7);
         EXPECT_EQ(C["alice"].BeforeFence(), "");
       }},
  }, true);
}

// A muzzle on a registered user who is offline lives in his record: saved, read back after a restart,
// and it keeps him out of channels when he logs in.
TEST_F(MuzzleTest, OfflineMuzzleSurvivesRestart) {
  StartChannels({{"mod", 2}, {"ghost", 1}});
  LogInAll({"mod"});
  Say("mod", 622, "ghost");
  EXPECT_TRUE(Server.Locked([] { return (db_registered->FindUser("ghost")->Flags & flagMuzzled) != 0; }));
  C.clear();
  Server.Stop();
  Server.Start();
  C["ghost"] = LoggedIn("ghost");
  Drain(C["ghost"]);
  JoinRefused("ghost", "#room", Msg(120));
}
