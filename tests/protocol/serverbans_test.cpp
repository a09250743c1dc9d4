#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/convert.h"
#include "config/settings.h"
#include "protocol/oper_fixture.h"
#include "state/bans.h"

namespace {

struct BanView {
  std::string Mask, Admin, Reason;
  uint32_t Time, Expires;
};

class ServerBanTest : public OperTest {
protected:
  void StartBans(const std::string &Config = "") {
    StartChannels({{"mod", 2}, {"mod2", 2}, {"boss", 3}}, "AllowCreate=1\r\n", Config);
  }
  std::vector<BanView> Bans() {
    return Server.Locked([] {
      std::vector<BanView> R;
      for (int32_t I = 0; I < db_bans->Count; I++) {
        const TBan *B = db_bans->Get(I);
        R.push_back({B->User + "!" + B->Ip, B->Admin, B->Reason, B->Time, B->Expires});
      }
      return R;
    });
  }
  std::optional<BanView> Ban(const std::string &Mask) {
    for (const BanView &B : Bans())
      if (B.Mask == Mask)
        return B;
    return std::nullopt;
  }
};

} // namespace

// The forms of 612 and 8116: a bare nick for 31 days, three words rewritten to 8116, 0 for ever, a
// few seconds or a negative time no ban at all; a second ban of a listed mask, and a ban by nick of a
// user at the sender's level or above, are refused.
TEST_F(ServerBanTest, BanForms) {
  StartBans();
  LogInAll({"mod", "boss", "alice"});
  Say("mod", 612, "Bob");
  const std::string Month = "31 days, 0 hours, 0 minutes, 0 seconds";
  ExpectFrames(C["boss"], {{404, "mod banned bob for " + Month + ": "}});
  ExpectFrames(C["mod"], {{404, "mod banned bob for " + Month + ": "}});
  auto B = Ban("bob!*");
  ASSERT_TRUE(B);
  EXPECT_EQ(B->Admin, "mod");
  EXPECT_EQ(B->Reason, "n/a");
  EXPECT_EQ(B->Expires - B->Time, 2678400u);

  Say("mod", 612, "carol spam 3600");
  ExpectFrames(C["boss"], {{404, "mod banned carol for 1 hours, 0 minutes, 0 seconds: spam"}});
  DrainAll();
  B = Ban("carol!*");
  ASSERT_TRUE(B);
  EXPECT_EQ(B->Reason, "spam");
  EXPECT_EQ(B->Expires - B->Time, 3600u);

  Say("mod", 8116, "10.1.*.* 0 open proxy here");
  ExpectFrames(C["boss"], {{404, "mod banned 10.1.*.*: open proxy here"}});
  DrainAll();
  EXPECT_EQ(Ban("*!10.1.*.*")->Expires, 0u);
  Say("boss", 615, "Dave too loud");
  ExpectFrames(C["mod"], {{404, "boss banned dave for " + Month + ": too loud"}});
  DrainAll();

  const size_t Before = Bans().size();
  Run({
      {"mod", 8116, "eve 30 short", {}},
      {"mod", 8116, "eve -5 negative", {}},
      {"mod", 612, "*", {}},
      {"mod", 612, "*!*", {}},
      {"mod", 612, "", {{404, Msg(4)}}},
      {"mod", 612, "BOB again", {{404, "already banned"}}},
      {"alice", 612, "eve", {{404, Msg(5)}}},
      // A moderator cannot lock out a user of his own level or above by nick, online or not.
      {"mod", 612, "boss", {{404, Msg(5)}}},
      {"mod", 8116, "mod2!* 0", {{404, Msg(5)}}},
  });
  EXPECT_EQ(Bans().size(), Before);
  // A mask with a wildcard names nobody in particular.
  Say("mod", 612, "bo*");
  EXPECT_TRUE(Ban("bo*!*"));
}

// 615 to a client: 616 lines and an empty 615; to a service nick readable lines and the count. 8117
// changes expiry and reason; 614 lifts a ban.
TEST_F(ServerBanTest, ListChangeAndUnban) {
  StartBans();
  LogInAll({"mod", "boss"});
  Say("mod", 8116, "bob 3600 spam");
  Say("mod", 8116, "*!10.0.0.* 0");
  DrainAll();
  Say("mod", 615, "");
  ExpectFrames(C["mod"], {{616, "bob * \"spam\" " + std::to_string(Now) + " 3600"},
                          {616, "* 10.0.0.* \"n/a\" " + std::to_string(Now) + " 0"},
                          {615, ""}});
  Dispatch("mod", 615, "", qOperServ);
  ExpectFrames(C["mod"], {{205, "OperServ bob!* mod " + UnixToStr(Now) + "-" + UnixToStr(Now + 3600) + ": spam"},
                          {205, "OperServ *!10.0.0.* mod " + UnixToStr(Now) + "-never: n/a"},
                          {205, "OperServ " + Msg(107, "2")}});

  // 0 makes the ban permanent; a date-time value sets its Unix time; a reason word replaces the reason.
  Say("mod", 8117, "BOB 0");
  ExpectFrames(C["boss"], {{404, Msg(525, "mod", "BOB", Msg(311))}});
  EXPECT_EQ(Ban("bob!*")->Expires, 0u);
  Say("mod", 8117, "bob 45000.5 flood");
  const uint32_t At = Server.Locked([] { return DateTimeToUnix(45000.5); });
  ExpectFrames(C["boss"], {{404, Msg(525, "mod", "bob", UnixToStr(At))}, {404, Msg(526, "mod", "bob", "flood")}});
  EXPECT_EQ(Ban("bob!*")->Expires, At);
  EXPECT_EQ(Ban("bob!*")->Reason, "flood");
  // An expiry before the ban's own time shows no time left, not a wrapped number.
  Say("mod", 8117, "bob 1000");
  DrainAll();
  Say("mod", 615, "");
  EXPECT_EQ(C["mod"].Expect(616, 3000), "bob * \"flood\" " + std::to_string(Now) + " 0");
  Drain(C["mod"]);

  // Words that name no time within the Unix range, or no listed ban, change nothing and answer nothing.
  for (const char *Text : {"bob soon", "bob 1e300", "bob -45000", "bob 1.5.2", "nobody 0", "bob"}) {
    SCOPED_TRACE(Text);
    Say("mod", 8117, Text);
    EXPECT_EQ(C["boss"].BeforeFence(), "");
    EXPECT_EQ(Ban("bob!*")->Expires, 1000u);
  }
  Drain(C["mod"]);
  // An all-digit word too long for a Unix time keeps the expiry; the reason still changes.
  Say("mod", 8117, "bob 99999999999 other");
  ExpectFrames(C["boss"], {{404, Msg(526, "mod", "bob", "other")}});
  EXPECT_EQ(Ban("bob!*")->Expires, 1000u);
  DrainAll();

  Say("boss", 614, "BOB forgiven now");
  ExpectFrames(C["mod"], {{404, "boss removed ban on bob (other): forgiven now"}});
  ExpectFrames(C["boss"], {{404, "boss removed ban on bob (other): forgiven now"}});
  EXPECT_FALSE(Ban("bob!*"));
  Say("boss", 614, "bob");
  EXPECT_EQ(C["boss"].BeforeFence(), "");
}

// A banned nick or address cannot log in until the ban expires by the clock; the list survives a
// restart.
TEST_F(ServerBanTest, BansRefuseLoginsExpireAndSurviveRestart) {
  StartBans();
  LogInAll({"mod"});
  const std::string Address = Server.NewAddress();
  Say("mod", 8116, "bob 3600 spam");
  Say("mod", 612, "*!" + Address);
  Say("mod", 8116, "keep 0");
  EXPECT_TRUE(LoginRefused("bob"));
  EXPECT_TRUE(LoginRefused("alice", Address));
  EXPECT_FALSE(LoginRefused("carol"));
  Server.SetTime(Now + 3601);
  Server.AdvanceTick(61000);
  Server.WaitPasses(3);
  EXPECT_FALSE(Ban("bob!*"));
  EXPECT_FALSE(LoginRefused("bob"));

  C.clear();
  Server.Stop();
  Server.Start();
  EXPECT_TRUE(Ban("keep!*"));
  EXPECT_TRUE(Ban("*!" + Address));
  EXPECT_TRUE(LoginRefused("keep"));
}

// Masks that differ only in what the bans file cannot hold (a control character, a double quote, which
// the file writes as "`") are one ban: the second is refused, and the list the server saved reads back
// whole after a restart.
TEST_F(ServerBanTest, OneBanPerMaskTheFileCanHold) {
  StartBans();
  LogInAll({"mod"});
  Say("mod", 612, "bob");
  Say("mod", 612, "10.9.8.7");
  DrainAll();
  Run({
      {"mod", 612, "b\x01ob", {{404, "already banned"}}},
      {"mod", 612, "!10.9.8.7", {{404, "already banned"}}},
  });
  Say("mod", 612, "a`b");
  DrainAll();
  Run({{"mod", 612, "a\"b", {{404, "already banned"}}}});
  const size_t Count = Bans().size();
  EXPECT_EQ(Count, 3u);

  C.clear();
  Server.Stop();
  Server.Start();
  EXPECT_EQ(Bans().size(), Count);
  EXPECT_EQ(Server.Dir().Read("server.log").find("was read before"), std::string::npos);
}

// The minimum-share check bans by nick or by address for MinShareBanTime; the next login is refused.
TEST_F(ServerBanTest, MinimumShareBan) {
  for (bool ByIp : {false, true}) {
    SCOPED_TRACE(ByIp);
    TestServer &S = Server;
    if (S.Started()) {
      C.clear();
      S.Stop();
      S.Dir().Write("bans.tzl", "");
    }
    S.SetTick(T0);
    S.Start([&] {
      Share_MinShare = 2;
      Share_MinShareDelay = 0;
      Share_MinShareBan = true;
      Share_MinShareBanIP = ByIp;
      Share_MinShareBanTime = 600;
      Server_Alias = "home";
    });
    const std::string Address = S.NewAddress();
    NapClient Alice = S.LoggedIn("alice", 6699, 3, Address);
    S.AdvanceTick(30000);
    EXPECT_EQ(Alice.Expect(404, 8000), Msg(491, "2", "0"));
    EXPECT_TRUE(S.WaitUntil([] { return db_online->FindUser("alice") == nullptr; }));
    const std::string Mask = ByIp ? "*!" + Address : "alice!*";
    auto B = Ban(Mask);
    ASSERT_TRUE(B);
    EXPECT_EQ(B->Admin, "server: home");
    EXPECT_EQ(B->Reason, Msg(493, "0", "home") + (ByIp ? ": alice" : ""));
    EXPECT_EQ(B->Expires - B->Time, 600u);
    EXPECT_TRUE(LoginRefused(ByIp ? "other" : "alice", ByIp ? Address : ""));
  }
}

// A client taken for a disguised one, with its kind blocked and BanFakeMX on, is banned by address.
TEST_F(ServerBanTest, FakeClientBan) {
  StartBans("[Blocked]\r\nBanFakeMX=1\r\nMXBanTime=7200\r\nWinMXFake=1\r\n");
  const std::string Address = Server.NewAddress();
  NapClient Alice = Server.LoggedIn("alice", 6699, 3, Address);
  // The client never answers the server's ping: after five minutes the 60-second task checks it.
  Server.AdvanceTick(310000);
  EXPECT_EQ(Alice.Expect(404, 8000), Msg(503));
  EXPECT_TRUE(Server.WaitUntil([] { return db_online->FindUser("alice") == nullptr; }));
  auto B = Ban("*!" + Address);
  ASSERT_TRUE(B);
  EXPECT_EQ(B->Expires - B->Time, 7200u);
  EXPECT_EQ(B->Reason, Msg(504, Server.Locked([] { return Server_Alias; })));
  EXPECT_TRUE(LoginRefused("bob", Address));
}

// A ban's count of refused logins stays at the largest value it holds: a count read from the file
// beyond it reads as it, a negative one as 0, and a login refused at that value leaves it there, in the
// list and in the file saved at shutdown.
TEST_F(ServerBanTest, TryCountsStopAtTheirLargestValue) {
  Server.Dir().Write("bans.tzl", "evil * mod 1 0 spam 1 \"\" 2147483647\r\n"
                                 "huge * mod 1 0 spam 1 \"\" 99999999999999999999999\r\n"
                                 "sub * mod 1 0 spam 1 \"\" -5\r\n");
  StartBans();
  auto Tries = [&](const std::string &User) {
    return Server.Locked([&] {
      const int32_t I = db_bans->IndexOf(User, "*");
      return I < 0 ? -1 : db_bans->Get(I)->Tries;
    });
  };
  EXPECT_EQ(Tries("huge"), INT32_MAX);
  EXPECT_EQ(Tries("sub"), 0);
  EXPECT_TRUE(LoginRefused("evil"));
  EXPECT_TRUE(LoginRefused("huge"));
  EXPECT_EQ(Tries("evil"), INT32_MAX);
  EXPECT_EQ(Tries("huge"), INT32_MAX);
  Server.Stop();
  const std::string Saved = Server.Dir().Read("bans.tzl");
  for (const std::string User : {"evil", "huge"}) {
    const size_t At = Saved.find("\r\n" + User + " * mod 1 0 spam ");
    ASSERT_NE(At, std::string::npos) << Saved;
    const std::string Line = Saved.substr(At + 2, Saved.find("\r\n", At + 2) - At - 2);
    EXPECT_TRUE(Line.ends_with(" 2147483647")) << Line;
  }
  EXPECT_NE(Saved.find("\r\nsub * mod 1 0 spam 1 \"\" 0\r\n"), std::string::npos) << Saved;
}
