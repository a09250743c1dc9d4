/*
 * Logged-in test clients send one command at a time, and each client's replies are compared with
 * an exact, ordered list of frames. The tests cover what a channel listing shows to a user and to
 * a moderator, who may read or set a topic and who hears of it, and how the ban list grows,
 * shrinks and takes effect at a join. Channel state is set up or read directly where no command is
 * under test. Within a test the steps build on each other: a ban, topic or mode left by one step
 * is the starting point of the next, so they can't be reordered freely.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/convert.h"
#include "protocol/chan_fixture.h"
#include "protocol/chanlists.h"

// Private channels are hidden from users, channels above their level too; 827 is the full list for
// moderators and the plain list, ending with 617, for users.
TEST_F(ChannelTest, ChannelLists) {
  StartChannels({{"mod", 2}});
  LogInAll({"bob", "mod"});
  // The lists below are expected in the order of these joins, and with one member each, since only
  // mod enters the channels.
  for (const char *Name : {"#pub", "#priv", "#high", "#bare"})
    Join("mod", Name);
  OnChannel("#priv", [](TChannel *Ch) { return Ch->Modes |= chPrivate; });
  OnChannel("#high", [](TChannel *Ch) { return Ch->Level = 2; });
  // An empty topic must still produce a well-formed line: 618 then ends in a blank and 828 in an
  // empty pair of quotes. The limit of 7 sets this channel apart from the others, which show 100.
  OnChannel("#bare", [](TChannel *Ch) {
    Ch->Topic = "";
    Ch->Limit = 7;
    return 0;
  });
  const std::vector<NapFrame> UserList = {
      {618, "#pub 1 Welcome to the #pub channel."}, {618, "#bare 1 "}, {617, ""}};
  // For bob both requests must give the same frames, so 827 can't leak the private or the level-2
  // channel to a user.
  Say("bob", 617, "");
  ExpectFrames(C["bob"], UserList);
  Say("bob", 827, "");
  ExpectFrames(C["bob"], UserList);

  Say("mod", 617, "");
  ExpectFrames(C["mod"], {{618, "#pub 1 Welcome to the #pub channel."},
                          {618, "#priv 1 Welcome to the #priv channel."},
                          {618, "#high 1 Welcome to the #high channel."},
                          {618, "#bare 1 "},
                          {617, ""}});
  // The numbers after the name follow the setup above: members, private flag, level, limit. So
  // #priv has 1 as its second number, #high has 2 as its third and #bare has 7 as its fourth.
  Say("mod", 827, "");
  ExpectFrames(C["mod"], {{828, "#pub 1 0 1 100 \"Welcome to the #pub channel.\""},
                          {828, "#priv 1 1 1 100 \"Welcome to the #priv channel.\""},
                          {828, "#high 1 0 2 100 \"Welcome to the #high channel.\""},
                          {828, "#bare 1 0 1 7 \"\""},
                          {827, ""}});

  // To ChanServ the lists are reply lines.
  Dispatch("bob", 617, "", qChanServ);
  // The same two channels are visible to bob as before, now with the member count in brackets; a
  // lone dot takes the place of the closing 617.
  ExpectFrames(C["bob"], {{205, "ChanServ [1] #pub"}, {205, "ChanServ [1] #bare"}, {205, "ChanServ ."}});
}

// A 410 with only a channel name reads the topic, one with more text sets it. Membership, level,
// the topic mode and the muzzle decide the answer.
TEST_F(ChannelTest, Topics) {
  StartChannels({{"mod", 2}, {"mod2", 2}});
  LogInAll({"alice", "bob", "mod", "mod2"});
  Join("mod", "#pub");
  Join("alice", "#pub");
  const std::string Denied = Msg(5);

  Say("alice", 410, "#pub");
  ExpectFrames(C["alice"], {{410, "#pub Welcome to the #pub channel."}});
  Say("alice", 410, "#pub my topic");
  ExpectFrames(C["alice"], {{404, Denied}});
  Say("alice", 410, "");
  ExpectFrames(C["alice"], {{404, Msg(4)}});

  // Under the topic mode members may set it, unless muzzled.
  OnChannel("#pub", [](TChannel *Ch) { return Ch->Modes |= chTopic; });
  Say("alice", 410, "#pub my topic");
  ExpectFrames(C["alice"], {{410, "#pub my topic"}});
  // mod gets two frames because he is both a member and a moderator; mod2, who is outside the
  // channel, gets only the moderators' notice.
  ExpectFrames(C["mod"], {{410, "#pub my topic"}, {404, Msg(705, "User", "alice", "#pub", "my topic")}});
  ExpectFrames(C["mod2"], {{404, Msg(705, "User", "alice", "#pub", "my topic")}});
  // flagInChannel is passed along with the muzzle because alice is still a member of #pub; only
  // her right to speak is meant to change.
  SetFlags("alice", flagMuzzled | flagInChannel);
  Say("alice", 410, "#pub muted topic");
  ExpectFrames(C["alice"], {{404, Denied}});

  // The same topic again changes nothing but is still reported.
  Say("mod", 410, "#pub my topic");
  ExpectFrames(C["mod"], {{404, Msg(705, "Moderator", "mod", "#pub", "my topic")}});
  ExpectFrames(C["mod2"], {{404, Msg(705, "Moderator", "mod", "#pub", "my topic")}});
  // Members aren't sent a topic they already have, so alice gets no 410, while both moderators
  // still get the notice.
  EXPECT_EQ(C["alice"].BeforeFence(), "");

  // A moderator outside the channel sets it without notice; a user outside gets nothing.
  Say("mod2", 410, "#pub from outside");
  ExpectFrames(C["alice"], {{410, "#pub from outside"}});
  EXPECT_EQ(C["mod2"].BeforeFence(), "");
  Say("bob", 410, "#pub not mine");
  Say("bob", 410, "#pub");
  // One check covers both of bob's requests, the attempt to set and the attempt to read: neither
  // may be answered, not even with a refusal.
  EXPECT_EQ(C["bob"].BeforeFence(), "");

  // The handler is called as for a command from a linked server: the topic is stored and members
  // are told, with no local sender whose rights could be checked.
  FromLink(Handler_ChannelTopic, 410, "#pub from the link");
  ExpectFrames(C["alice"], {{410, "#pub from the link"}});
  EXPECT_EQ(OnChannel("#pub", [](TChannel *Ch) { return Ch->Topic; }), "from the link");
}

TEST_F(ChannelTest, ChannelBans) {
  StartChannels({{"mod", 2}});
  LogInAll({"alice", "bob", "mod"});
  Join("mod", "#pub");
  Join("alice", "#pub");
  const std::string Denied = Msg(5);
  // The address is read from the server's own user entry, because the 8111 ban on alice is
  // expected to contain exactly that value.
  const std::string AliceIp = Server.Locked([] { return IpToStr(db_online->FindUser("alice")->IP); });

  // The cases run in order on one channel, so Bans is the running total and not the effect of a
  // single case.
  struct Case {
    const char *Who;
    uint16_t Id;
    std::string Text;
    std::vector<NapFrame> Answer;  // to the sender
    std::vector<std::string> Bans; // afterwards
  };
  const std::vector<Case> Cases = {
      {"mod", 422, "#pub Bob", {{404, Msg(99, "mod", "bob!*", "#pub")}}, {"bob!*"}},
      {"mod", 422, "#pub 10.1.2.3", {{404, Msg(99, "mod", "*!10.1.2.3", "#pub")}}, {"*!10.1.2.3", "bob!*"}},
      {"mod", 422, "#pub BOB!*", {{404, Msg(98)}}, {"*!10.1.2.3", "bob!*"}},
      {"mod", 422, "#nowhere x", {{404, "channel ban failed: no such channel"}}, {"*!10.1.2.3", "bob!*"}},
      {"mod", 422, "#pub", {{404, Msg(4)}}, {"*!10.1.2.3", "bob!*"}},
      {"alice", 422, "#pub carl", {{404, Denied}}, {"*!10.1.2.3", "bob!*"}},
      {"mod", 8111, "#pub ghost", {{404, Msg(746, "ghost")}}, {"*!10.1.2.3", "bob!*"}},
      {"mod",
       8111,
       "#pub Alice",
       {{404, Msg(99, "mod", "alice!" + AliceIp, "#pub")}},
       {"alice!" + AliceIp, "*!10.1.2.3", "bob!*"}},
      {"mod",
       420,
       "#pub",
       {{421, "#pub alice!" + AliceIp}, {421, "#pub *!10.1.2.3"}, {421, "#pub bob!*"}, {420, "#pub"}},
       {"alice!" + AliceIp, "*!10.1.2.3", "bob!*"}},
      {"alice", 420, "#pub", {{404, Denied}}, {"alice!" + AliceIp, "*!10.1.2.3", "bob!*"}},
      {"mod", 420, "#nowhere", {{404, Msg(97)}}, {"alice!" + AliceIp, "*!10.1.2.3", "bob!*"}},
      {"mod",
       423,
       "#pub *!10.1.2.3",
       {{404, Msg(100, "mod", "*!10.1.2.3", "#pub")}},
       {"alice!" + AliceIp, "bob!*"}},
      {"mod", 423, "#pub bob", {{404, "channel unban failed: no such ban"}}, {"alice!" + AliceIp, "bob!*"}},
      {"mod", 423, "#pub ALICE!" + AliceIp, {{404, Msg(100, "mod", "ALICE!" + AliceIp, "#pub")}}, {"bob!*"}},
      {"mod", 423, "#nowhere bob!*", {{404, "channel ban failed: no such channel"}}, {"bob!*"}},
  };
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.Text);
    Say(K.Who, K.Id, K.Text);
    ExpectFrames(C[K.Who], K.Answer);
    // The list is compared after refused commands too, so one that answers correctly but still
    // alters the bans fails here.
    EXPECT_EQ(Strings("#pub", &TChannel::Bans), K.Bans);
  }

  // The ban works at the next join; a member stays.
  Say("bob", 400, "#pub");
  // The table leaves "bob!*" as the only ban, and that is what refuses this join.
  ExpectFrames(C["bob"], {{404, Denied}});
  EXPECT_TRUE(OnChannel("#pub", [](TChannel *Ch) { return Ch->Members.Count == 2; }));

  // A level-1 channel operator keeps the ban list too.
  OnChannel("#pub", [](TChannel *Ch) {
    Ch->AddOp("alice");
    return 0;
  });
  Say("alice", 424, "#pub");
  EXPECT_EQ(C["alice"].BeforeFence(), "");
  ExpectFrames(C["mod"], {{404, "alice cleared the ban list on #pub"}});
  EXPECT_TRUE(Strings("#pub", &TChannel::Bans).empty());
  Say("alice", 424, "#pub");
  ExpectFrames(C["alice"], {{404, "There are no bans"}});
  Say("alice", 424, "#nowhere");
  ExpectFrames(C["alice"], {{404, Msg(97)}});
  // The same join was refused before the list was cleared, so its success shows that the ban has
  // really gone.
  Join("bob", "#pub");

  // To ChanServ the ban list is reply lines.
  Say("mod", 422, "#pub x!1.2.3.4");
  // The reply to the new ban is dropped first, so that only the 205 lines remain to compare.
  Drain(C["mod"]);
  Dispatch("mod", 420, "#pub", qChanServ);
  ExpectFrames(C["mod"], {{205, "ChanServ x!1.2.3.4"}, {205, "ChanServ ."}});
}
