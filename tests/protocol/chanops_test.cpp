/*
 * These tests send operator commands from users of different rank and compare both the frames each
 * client gets and the lists stored in the channel. They cover invitations, the operator and voice
 * lists, channel modes and lines meant for operators only. A command that names several nicks
 * handles them one by one, so its replies are expected in the order of the nicks, and one bad nick
 * doesn't stop the rest. Rights are granted on the channel itself when a step needs an operator.
 * Frames a step doesn't check must be drained, or they would turn up in the next comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/class_cmdexlist.h"
#include "config/settings.h"
#include "protocol/chan_fixture.h"
#include "protocol/session.h"

namespace {

// Adds a look at the pending invitations to the channel fixture.
class ChannelOpsTest : public ChannelTest {
protected:
  // Counts the invitations of all users together, under the server's lock because the server is
  // running meanwhile.
  int32_t Invitations() {
    return Server.Locked([] { return PendingEntries->Count; });
  }
};

} // namespace

TEST_F(ChannelOpsTest, Invitations) {
  StartChannels({{"mod", 2}, {"shadow", 2, flagCloaked}});
  LogInAll({"alice", "bob", "carol", "mod", "shadow"});
  Join("alice", "#pub");
  const std::string Invited = Msg(111, "#pub", "alice");
  const std::string Line = "alice #pub Welcome to the #pub channel. 0 0";

  // 10210 names the channel first and otherwise acts like 430.
  Say("alice", 430, "bob #pub");
  ExpectFrames(C["bob"], {{404, Invited}, {430, Line}});
  Say("alice", 10210, "#pub bob");
  ExpectFrames(C["bob"], {{404, Invited}, {430, Line}});
  EXPECT_EQ(Invitations(), 1) << "a user keeps only his newest invitation";
  // The inviter gets no confirmation; only the invited user hears of a successful invitation.
  EXPECT_EQ(C["alice"].BeforeFence(), "");

  struct Case {
    const char *Who;
    std::string Text;
    std::string Answer;
  };
  // Each refusal is a single 404 to the inviter. A cloaked user gets the same answer as one who
  // isn't online, so the reply doesn't give his presence away.
  const std::vector<Case> Cases = {
      {"bob", "carol #pub", Msg(5)},        // not a member
      {"alice", "carol #nowhere", Msg(97)}, //
      {"alice", "ghost #pub", Msg(8)},      // not online
      {"alice", "shadow #pub", Msg(8)},     // cloaked, hidden from users
      {"alice", "alice #pub", Msg(110, "alice", "#pub")},
      {"alice", "carol", Msg(4)},
  };
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.Text);
    Say(K.Who, 430, K.Text);
    ExpectFrames(C[K.Who], {{404, K.Answer}});
  }
  // alice is still a member, but with the channel at level 2 membership no longer lets a level-1
  // user invite.
  OnChannel("#pub", [](TChannel *Ch) { return Ch->Level = 2; });
  Say("alice", 430, "carol #pub");
  ExpectFrames(C["alice"], {{404, Msg(5)}});
  EXPECT_EQ(C["carol"].BeforeFence(), "");

  // A moderator need not be a member.
  Say("mod", 430, "carol #pub");
  ExpectFrames(C["carol"],
               {{404, Msg(111, "#pub", "mod")}, {430, "mod #pub Welcome to the #pub channel. 0 0"}});
  // One is bob's from alice, the other carol's from mod; the refused attempts have added none.
  EXPECT_EQ(Invitations(), 2);

  // An invitation older than an hour goes at the next walk, whoever's it is.
  Server.AdvanceTick(3600050);
  // The tick is moved one hour and 50 ms ahead. alice holds no invitation herself, yet her decline
  // walks the list and drops both bob's and carol's.
  Say("alice", 432, "");
  EXPECT_EQ(Invitations(), 0);
}

TEST_F(ChannelOpsTest, OperatorsAndTheirNotices) {
  StartChannels({{"mod", 2}});
  LogInAll({"alice", "bob", "carol", "mod"});
  Join("mod", "#pub");
  Join("alice", "#pub");
  // The five nicks cover a member, a user outside the channel, a moderator, an invalid nick and
  // one who isn't logged in. Being online isn't required: ghost2 is added, while b@d! is refused.
  Say("mod", 10204, "#pub Alice carol mod b@d! ghost2");
  ExpectFrames(C["mod"], {{404, Msg(191, "mod", "Alice", "#pub")},
                          {404, Msg(191, "mod", "carol", "#pub")},
                          {404, Msg(194, "#pub")},
                          {404, Msg(195, "mod", "#pub")},
                          {404, Msg(193, "b@d!")},
                          {404, Msg(191, "mod", "ghost2", "#pub")}});
  ExpectFrames(C["alice"], {{403, "#pub Server " + Msg(194, "#pub")}});
  EXPECT_EQ(C["carol"].BeforeFence(), "");
  // Names are stored in lower case, though replies repeat the spelling typed. mod isn't stored, as
  // he already counts as an operator by his level.
  EXPECT_EQ(Strings("#pub", &TChannel::Ops), (std::vector<std::string>{"alice", "carol", "ghost2"}));
  Say("mod", 10204, "#pub ALICE");
  ExpectFrames(C["mod"], {{404, Msg(195, "ALICE", "#pub")}});

  // The new operator may act as one.
  Say("alice", 410, "#pub op topic");
  // The topic mode is off and alice is no moderator, so only her place on the operator list lets
  // this through.
  EXPECT_EQ(OnChannel("#pub", [](TChannel *Ch) { return Ch->Topic; }), "op topic");
  DrainAll();

  Say("bob", 10204, "#pub bob");
  ExpectFrames(C["bob"], {{404, Msg(5)}});
  Say("mod", 10204, "#nowhere bob");
  ExpectFrames(C["mod"], {{404, Msg(97)}});

  Say("mod", 10205, "#pub alice bob mod carol");
  // Removal looks only at the stored list, so mod is reported as no operator although his level
  // makes him one.
  ExpectFrames(C["mod"], {{404, Msg(196, "mod", "alice", "#pub")},
                          {404, Msg(198, "bob", "#pub")},
                          {404, Msg(198, "mod", "#pub")},
                          {404, Msg(196, "mod", "carol", "#pub")}});
  ExpectFrames(C["alice"], {{403, "#pub Server " + Msg(197, "#pub")}});
  // carol is told of the loss by a plain 404 because she is outside the channel; when she was
  // added she was told nothing.
  ExpectFrames(C["carol"], {{404, Msg(197, "#pub")}});
  EXPECT_EQ(Strings("#pub", &TChannel::Ops), (std::vector<std::string>{"ghost2"}));

  // Channels above level 1 have no operator list: a removal empties it.
  OnChannel("#pub", [](TChannel *Ch) { return Ch->Level = 2; });
  Say("mod", 10204, "#pub bob");
  ExpectFrames(C["mod"], {{404, Msg(192)}});
  // Only bob is named, and he was never on the list, but ghost2 must go as well.
  Say("mod", 10205, "#pub bob");
  ExpectFrames(C["mod"], {{404, Msg(192)}});
  EXPECT_TRUE(Strings("#pub", &TChannel::Ops).empty());
}

TEST_F(ChannelOpsTest, VoicesInModeratedChannels) {
  StartChannels({{"mod", 2}});
  LogInAll({"alice", "bob", "carol", "mod"});
  Join("mod", "#pub");
  Join("alice", "#pub");
  Join("bob", "#pub");
  // carol's voice is put in directly, because the command to grant one is refused as long as the
  // channel isn't moderated.
  OnChannel("#pub", [](TChannel *Ch) {
    Ch->AddVoice("carol");
    Ch->AddOp("alice");
    return 0;
  });
  // Not moderated: refused, and a removal empties the voices.
  Say("alice", 10211, "#pub bob");
  ExpectFrames(C["alice"], {{404, Msg(203, "#pub")}});
  Say("mod", 10212, "#pub carol");
  ExpectFrames(C["mod"], {{404, Msg(203, "#pub")}});
  EXPECT_TRUE(Strings("#pub", &TChannel::Voices).empty());

  OnChannel("#pub", [](TChannel *Ch) { return Ch->Modes |= chModerated; });
  Say("bob", 402, "#pub hello");
  ExpectFrames(C["bob"], {{404, Msg(120)}});
  Say("bob", 10211, "#pub bob");
  ExpectFrames(C["bob"], {{404, Msg(5)}});

  Say("alice", 10211, "#pub Bob carol mod");
  // The form of the notice depends on where the nick is: bob is in the channel and gets a 403
  // there, carol is outside and gets a 404. The operators in the channel, alice and mod, are told
  // of each grant, but the refusal for mod goes to the sender alone.
  ExpectFrames(C["bob"], {{403, "#pub Server " + Msg(204, "alice", "#pub")}});
  ExpectFrames(C["carol"], {{404, Msg(204, "alice", "#pub")}});
  ExpectFrames(C["alice"], {{403, "#pub Server " + Msg(207, "alice", "Bob")},
                            {403, "#pub Server " + Msg(207, "alice", "carol")},
                            {404, Msg(206, "mod", "#pub")}});
  ExpectFrames(C["mod"], {{403, "#pub Server " + Msg(207, "alice", "Bob")},
                          {403, "#pub Server " + Msg(207, "alice", "carol")}});
  EXPECT_EQ(Strings("#pub", &TChannel::Voices), (std::vector<std::string>{"bob", "carol"}));
  Say("bob", 402, "#pub voiced");
  ASSERT_TRUE(C["alice"].Expect(403, 3000));
  // Nothing was skipped, so the first frame alice got was bob's line: his voice now lets him speak
  // where he was refused before.
  EXPECT_EQ(C["alice"].Skipped().size(), 0u);
  DrainAll();

  // Only a moderator removes voices.
  Say("alice", 10212, "#pub bob");
  ExpectFrames(C["alice"], {{404, Msg(5)}});
  // Neither dave nor mod has a voice, so each gives a 210 to the sender; carol isn't named and
  // keeps hers.
  Say("mod", 10212, "#pub bob dave mod");
  ExpectFrames(C["bob"], {{403, "#pub Server " + Msg(208, "#pub")}});
  ExpectFrames(C["mod"], {{403, "#pub Server " + Msg(212, "mod", "bob")},
                          {404, Msg(210, "dave", "#pub")},
                          {404, Msg(210, "mod", "#pub")}});
  ExpectFrames(C["alice"], {{403, "#pub Server " + Msg(212, "mod", "bob")}});
  EXPECT_EQ(Strings("#pub", &TChannel::Voices), (std::vector<std::string>{"carol"}));
}

TEST_F(ChannelOpsTest, ChannelModes) {
  StartChannels({{"mod", 2}, {"mod2", 2}});
  LogInAll({"alice", "mod", "mod2"});
  Join("mod", "#pub");
  // Modes is the full set after the case and also the starting point of the next one, so the order
  // of the cases matters.
  struct Case {
    std::string Text;
    std::vector<NapFrame> ToSender;
    std::string Notice; // to the other moderator; empty: none
    uint8_t Modes;
  };
  // Only the net change of a command is announced. "+r -m +m -m" starts with private and moderated
  // set and ends as -MODERATED +REGISTERED, while "+m -m" changes nothing and gives neither a
  // change line nor a notice. An unknown mode is answered with 201 and the rest still applies. The
  // closing line lists the modes in a fixed order, not in the order typed.
  const std::vector<Case> Cases = {
      {"#pub", {{404, "mode for channel #pub <empty>"}}, "", 0},
      {"#pub +p +MODERATED",
       {{404, "mod changed mode on channel #pub: +PRIVATE +MODERATED"},
        {404, "mode for channel #pub +PRIVATE +MODERATED"}},
       "mod changed mode on channel #pub: +PRIVATE +MODERATED",
       chPrivate | chModerated},
      {"#pub +r -m +m -m",
       {{404, "mod changed mode on channel #pub: -MODERATED +REGISTERED"},
        {404, "mode for channel #pub +REGISTERED +PRIVATE"}},
       "mod changed mode on channel #pub: -MODERATED +REGISTERED",
       chPrivate | chRegistered},
      {"#pub +m -m", {{404, "mode for channel #pub +REGISTERED +PRIVATE"}}, "", chPrivate | chRegistered},
      {"#pub +bogus -t +t",
       {{404, Msg(201, "+bogus")},
        {404, "mod changed mode on channel #pub: +TOPIC"},
        {404, "mode for channel #pub +REGISTERED +PRIVATE +TOPIC"}},
       "mod changed mode on channel #pub: +TOPIC",
       chPrivate | chRegistered | chTopic},
      {"#pub -private -topic -registered",
       {{404, "mod changed mode on channel #pub: -PRIVATE -TOPIC -REGISTERED"},
        {404, "mode for channel #pub <empty>"}},
       "mod changed mode on channel #pub: -PRIVATE -TOPIC -REGISTERED",
       0},
  };
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.Text);
    Say("mod", 10209, K.Text);
    ExpectFrames(C["mod"], K.ToSender);
    // mod2 never joins the channel, so what he receives is the moderators' notice and not channel
    // traffic.
    if (K.Notice.empty())
      EXPECT_EQ(C["mod2"].BeforeFence(), "");
    else
      ExpectFrames(C["mod2"], {{404, K.Notice}});
    EXPECT_EQ(OnChannel("#pub", [](TChannel *Ch) { return Ch->Modes; }), K.Modes);
  }
  Say("alice", 10209, "#pub +p");
  ExpectFrames(C["alice"], {{404, Msg(5)}});
  // Level 3 is above mod's own level 2, so his rank no longer covers this channel.
  OnChannel("#pub", [](TChannel *Ch) { return Ch->Level = 3; });
  Say("mod", 10209, "#pub +p");
  ExpectFrames(C["mod"], {{404, Msg(5)}});
  Say("mod", 10209, "#nowhere +p");
  ExpectFrames(C["mod"], {{404, Msg(97)}});

  // The operator window's mode changes are not answered.
  OnChannel("#pub", [](TChannel *Ch) { return Ch->Level = 1; });
  // Empties the window's queue, so that the items read below can't stem from earlier steps.
  Server.TakeWindowItems();
  Server.PostConsoleCommand(10209, "#pub +m");
  ASSERT_TRUE(Server.WaitUntil([] { return (FindChannel("#pub")->Modes & chModerated) != 0; }));
  // The mode is already set here; two more passes give a late answer time to arrive before its
  // absence is checked.
  Server.WaitPasses(2);
  for (const TNapDoubleCmd &Item : Server.TakeWindowItems())
    EXPECT_EQ(Item.Text1.find("mode for channel"), std::string::npos) << Item.Text1;
}

// Operator-only lines reach the operators among the members, in the new or the old form.
TEST_F(ChannelOpsTest, OperatorLines) {
  StartChannels({{"mod", 2}, {"shadow", 2, flagCloaked}});
  LogInAll({"alice", "bob", "mod", "shadow"});
  for (const char *Nick : {"mod", "alice", "bob", "shadow"})
    Join(Nick, "#pub");
  OnChannel("#pub", [](TChannel *Ch) {
    Ch->AddOp("alice");
    return 0;
  });
  Say("alice", 10208, "#pub ops only");
  // The sender gets his own line back, and a cloaked moderator is among the receivers; bob is a
  // member without operator rights and must see nothing.
  for (const char *Nick : {"alice", "mod", "shadow"})
    ExpectFrames(C[Nick], {{403, "#pub ops/alice ops only"}});
  EXPECT_EQ(C["bob"].BeforeFence(), "");
  Say("shadow", 8118, "#pub nods");
  // A cloaked sender is marked as such before his nick, and the bare text is put in quotes.
  for (const char *Nick : {"alice", "mod", "shadow"})
    ExpectFrames(C[Nick], {{824, "#pub ops/Cloaked/shadow \"nods\""}});
  // Text that already starts with a quote is passed on as it is, without a second pair.
  Say("alice", 8118, "#pub \"quoted\" already");
  ExpectFrames(C["mod"], {{824, "#pub ops/alice \"quoted\" already"}});
  DrainAll();
  Say("bob", 10208, "#pub me too");
  ExpectFrames(C["bob"], {{404, Msg(5)}});
  EXPECT_EQ(C["mod"].BeforeFence(), "");

  // The option is switched while the server runs, hence the lock. Both commands then arrive as
  // 404: the first in a layout of its own, the second with the same text as before.
  Server.Locked([] { return Channels_OldOpSay = true; });
  Say("alice", 10208, "#pub old form");
  ExpectFrames(C["mod"], {{404, "alice [ops/#pub]: old form"}});
  Say("alice", 8118, "#pub waves");
  ExpectFrames(C["mod"], {{404, "#pub ops/alice \"waves\""}});
  EXPECT_EQ(C["bob"].BeforeFence(), "");
}
