#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/class_cmdexlist.h"
#include "config/settings.h"
#include "protocol/chan_fixture.h"
#include "protocol/session.h"

namespace {

const std::string Motd1 = "#room Server \"Welcome to the #room channel.\"";
// No double quote inside the quoted text: a client would show the line only up to it.
const std::string Motd2 = "#room Server \"Type >help for list of built-in commands.\"";

} // namespace

// The creator's join, a second member's join and what the others see, then the parts.
TEST_F(ChannelTest, JoinAndPartOverTheWire) {
  StartChannels({{"mod", 2}});
  LogInAll({"alice", "bob", "mod"});

  ASSERT_TRUE(C["alice"].Send(400, "#room"));
  ExpectFrames(C["alice"], {{405, "#room"},
                            {408, "#room alice 0 3"},
                            {409, "#room"},
                            {410, "#room Welcome to the #room channel."},
                            {824, Motd1},
                            {824, Motd2}});
  ExpectFrames(C["mod"], {{404, Msg(298, "User", "alice", "#room")}});

  ASSERT_TRUE(C["bob"].Send(400, "#room"));
  ExpectFrames(C["bob"], {{405, "#room"},
                          {408, "#room alice 0 3"},
                          {408, "#room bob 0 3"},
                          {409, "#room"},
                          {410, "#room Welcome to the #room channel."},
                          {824, Motd1},
                          {824, Motd2}});
  ExpectFrames(C["alice"], {{406, "#room bob 0 3"}});
  EXPECT_EQ(C["mod"].BeforeFence(), "") << "the second join created nothing";
  EXPECT_NE(Flags("bob") & flagInChannel, 0u);

  // Joining again changes nothing and sends nothing.
  Say("bob", 400, "#room");
  EXPECT_EQ(C["bob"].BeforeFence(), "");
  EXPECT_EQ(C["alice"].BeforeFence(), "");

  Say("bob", 401, "#room");
  ExpectFrames(C["bob"], {{401, "#room"}});
  ExpectFrames(C["alice"], {{407, "#room bob 0 3"}});
  EXPECT_EQ(Flags("bob") & flagInChannel, 0u);

  // A part of a channel that does not exist, or that the sender is not in, answers nothing.
  Say("bob", 401, "#room");
  Say("bob", 401, "#nowhere");
  EXPECT_EQ(C["bob"].BeforeFence(), "");

  Say("alice", 401, "#ROOM");
  ExpectFrames(C["alice"], {{401, "#room"}});
  EXPECT_FALSE(Exists("#room")) << "the last part removes an unregistered channel";
}

TEST_F(ChannelTest, RegisteredChannelStaysEmpty) {
  StartChannels({});
  LogInAll({"alice"});
  Join("alice", "#keep");
  OnChannel("#keep", [](TChannel *Ch) { return Ch->Modes |= chRegistered; });
  Say("alice", 401, "#keep");
  EXPECT_TRUE(Exists("#keep"));
  EXPECT_EQ(OnChannel("#keep", [](TChannel *Ch) { return Ch->Members.Count; }), 0);
}

// A level-1 operator's join tells him and the others; a moderator is an operator without notice.
TEST_F(ChannelTest, OperatorJoinNotices) {
  StartChannels({{"mod", 2}});
  LogInAll({"alice", "bob", "mod"});
  Join("alice", "#room");
  OnChannel("#room", [](TChannel *Ch) {
    Ch->AddOp("Bob");
    return 0;
  });
  const std::string Alias = Server.Locked([] { return Server_Alias; });
  ASSERT_TRUE(C["bob"].Send(400, "#room"));
  std::vector<std::string> Seen = TextsUntil(C["bob"], 403, "#room Server " + Msg(91, Alias, "#room"));
  EXPECT_EQ(Seen.size(), 1u);
  ExpectFrames(C["alice"], {{406, "#room bob 0 3"}, {403, "#room Server " + Msg(92, Alias, "bob", "#room")}});

  ASSERT_TRUE(C["mod"].Send(400, "#room"));
  ASSERT_TRUE(C["mod"].Expect(824, 3000));
  ASSERT_TRUE(C["mod"].Expect(824, 3000));
  EXPECT_EQ(C["mod"].BeforeFence(), "");
  ExpectFrames(C["alice"], {{406, "#room mod 0 3"}});
}

// Every refusal of a join is one reply and joins nothing.
TEST_F(ChannelTest, JoinRefusals) {
  StartChannels({{"mod", 2}, {"boss", 3}, {"muted", 1, flagMuzzled}},
                "MaxChannels=2\r\nMaxChannelsTotal=4\r\n");
  LogInAll({"alice", "bob", "mod", "boss", "muted"});
  const std::string Denied = Msg(5);
  Join("boss", "#high");
  OnChannel("#high", [](TChannel *Ch) { return Ch->Level = 3; });
  Join("boss", "#banned");
  OnChannel("#banned", [](TChannel *Ch) {
    SListAddFirst(Ch->Bans, "bob!*");
    return 0;
  });
  Join("boss", "#full");
  OnChannel("#full", [](TChannel *Ch) { return Ch->Limit = 1; });

  struct Case {
    const char *Who;
    std::string Name;
    std::string Answer;
  };
  const std::vector<Case> Cases = {
      {"alice", "#", Msg(93)},     {"alice", "\"\"", Msg(93)}, {"alice", "#a#b", Msg(93)},
      {"muted", "#new", Msg(120)}, {"alice", "#high", Denied}, {"bob", "#banned", Denied},
      {"alice", "#full", Msg(95)},
  };
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.Name);
    Say(K.Who, 400, K.Name);
    ExpectFrames(C[K.Who], {{404, K.Answer}});
  }
  // A moderator is not refused by a channel ban, an operator not by the limit.
  Join("mod", "#banned");
  Join("mod", "#full");

  // Without AllowCreate only admins create; the server holds at most 4 channels.
  Server.Locked([] { return Channels_AllowCreate = false; });
  Say("mod", 400, "#modmade");
  ExpectFrames(C["mod"], {{404, Msg(94)}});
  Join("boss", "#adminmade");
  Say("boss", 400, "#fifth");
  ExpectFrames(C["boss"], {{404, Msg(96)}});

  // A user in MaxChannels channels may join no more, unless he is an operator of the channel.
  Server.Locked([] { return Channels_AllowCreate = true; });
  Join("alice", "#banned");
  Join("alice", "#adminmade");
  OnChannel("#high", [](TChannel *Ch) { return Ch->Level = 1; });
  Say("alice", 400, "#high");
  ExpectFrames(C["alice"], {{404, Msg(96)}});
  OnChannel("#high", [](TChannel *Ch) {
    Ch->AddOp("alice");
    return 0;
  });
  Join("alice", "#high");
}

// An invitation lets a numeric join enter the invited channel, once; without one, the digits are
// the channel's name.
TEST_F(ChannelTest, NumericJoinTakesTheInvitation) {
  StartChannels({{"boss", 3}});
  LogInAll({"alice", "bob", "boss"});
  Join("boss", "#secret");
  Say("boss", 10209, "#secret +p");
  Drain(C["boss"]);
  Say("bob", 617, "");
  ExpectFrames(C["bob"], {{617, ""}});

  Say("boss", 430, "bob #secret");
  ExpectFrames(C["bob"], {{404, Msg(111, "#secret", "boss")},
                          {430, "boss #secret Welcome to the #secret channel. 0 0"}});
  Say("bob", 400, "123");
  ASSERT_TRUE(C["bob"].Expect(405, 3000));
  EXPECT_EQ(C["bob"].Skipped().size(), 0u);
  Drain(C["bob"]);
  EXPECT_GE(OnChannel("#secret", [](TChannel *Ch) { return Ch->Members.Count; }), 2);
  EXPECT_EQ(Server.Locked([] { return PendingEntries->Count; }), 0);

  // The invitation is used up: the digits name a channel of their own.
  Say("bob", 400, "123");
  EXPECT_EQ(C["bob"].Next(3000)->Text, "123");
  EXPECT_TRUE(Exists("123"));

  // An invitation is for the invited nick only, and a decline removes it.
  Say("boss", 430, "alice #secret");
  Drain(C["alice"]);
  Say("bob", 432, "");
  EXPECT_EQ(Server.Locked([] { return PendingEntries->Count; }), 1);
  Say("alice", 432, "whatever");
  EXPECT_EQ(Server.Locked([] { return PendingEntries->Count; }), 0);
  Say("alice", 400, "0");
  EXPECT_EQ(C["alice"].Next(3000)->Text, "0") << "without an invitation 0 is a name";
}

// A user of another server joins as his server allowed: no checks here, the channel is created and
// the members here are told.
TEST_F(ChannelTest, RemoteJoinNeedsNoChecks) {
  StartChannels({{"mod", 2}}, "AllowCreate=0\r\n");
  LogInAll({"alice", "mod"});
  Server.AddRemoteUser("faraway", 0);
  Relayed("faraway", 400, "#outer");
  ExpectFrames(C["mod"], {{404, Msg(298, "Leech", "faraway", "#outer")}});
  ASSERT_TRUE(Exists("#outer"));
  Join("mod", "#outer");
  Relayed("faraway", 401, "#outer");
  ExpectFrames(C["mod"], {{407, "#outer faraway 0 5"}});
}

// The console user's automatic channels are joined at the thread start, with their level and mode.
TEST_F(ChannelTest, ConsoleAutoJoinsItsChannels) {
  Start({}, "[Console]\r\nAutoJoinRoom1=#lobby\r\nAutoJoinRoom1Level=0\r\nAutoJoinRoom1Priv=1\r\n"
            "AutoJoinRoom2=#second\r\n");
  ASSERT_TRUE(Server.WaitUntil([] { return FindChannel("#lobby") && FindChannel("#second"); }));
  ASSERT_TRUE(Server.WaitUntil([] { return (FindChannel("#lobby")->Modes & chPrivate) != 0; }));
  EXPECT_EQ(OnChannel("#lobby", [](TChannel *Ch) { return Ch->Level; }), 0);
  EXPECT_EQ(OnChannel("#second", [](TChannel *Ch) { return Ch->Modes; }), 0);
  EXPECT_TRUE(OnChannel("#lobby", [](TChannel *Ch) { return Ch->MemberIndex(ConsoleUser->User) >= 0; }));
  // Channels created before the list of #second come first: #second was queued before #lobby.
  EXPECT_EQ(Server.Locked([] { return ch->Get(0)->Name; }), "#second");
}
