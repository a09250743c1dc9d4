#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/class_cmdexlist.h"
#include "config/settings.h"
#include "loop/localusers.h"
#include "protocol/chan_fixture.h"
#include "protocol/chantalk.h"

namespace {

class ChannelTalkTest : public ChannelTest {
protected:
  // alice and bob (users) and mod (moderator) in #room.
  void StartRoom(const std::vector<RegUser> &More = {}) {
    std::vector<RegUser> Users = {{"mod", 2}};
    Users.insert(Users.end(), More.begin(), More.end());
    StartChannels(Users);
    std::vector<std::string> Nicks = {"alice", "bob", "mod"};
    for (const RegUser &U : More)
      Nicks.push_back(U.Nick);
    LogInAll(Nicks);
    for (const char *Nick : {"alice", "bob", "mod"})
      Join(Nick, "#room");
  }

  // Every member of #room gets exactly this line (or nothing with an empty Want).
  void EveryoneGets(const std::vector<NapFrame> &Want) {
    for (const char *Nick : {"alice", "bob", "mod"}) {
      SCOPED_TRACE(Nick);
      ExpectFrames(C[Nick], Want);
    }
  }
};

} // namespace

// What a public line becomes: shouting turned down for users, tags stripped, long lines cut, empty
// and rich-text lines dropped; 403 is handled like 402.
TEST_F(ChannelTalkTest, PublicLines) {
  StartRoom();
  LogInAll({"carol"});
  Server.Locked([] { return Channels_MaxChatMessage = 12; });
  struct Case {
    const char *Who;
    uint16_t Id;
    std::string Text;
    std::string Shown; // empty: nobody gets anything
  };
  const std::vector<Case> Cases = {
      {"alice", 402, "#room hello there", "#room alice hello there"},
      {"alice", 403, "#room hi", "#room alice hi"},
      {"alice", 402, "#ROOM hi", "#room alice hi"},
      {"alice", 402, "#room HELLO", "#room alice hello"},
      {"alice", 402, "#room ABC", "#room alice ABC"},
      {"alice", 402, "#room AB!!", "#room alice ab!!"},
      {"alice", 402, "#room 1234", "#room alice 1234"},
      {"mod", 402, "#room HELLO", "#room mod HELLO"},
      {"alice", 402, "#room <b>bold</b> <red>x", "#room alice bold x"},
      {"alice", 402, "#room abcdefghijklmnopq", "#room alice abcdefghijkl"},
      {"alice", 402, "#room {\\RTF1 text}", ""},
      {"alice", 402, "#room    ", ""},
      {"carol", 402, "#room not a member", ""},
      {"alice", 402, "#nowhere hello", ""},
  };
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.Text);
    Say(K.Who, K.Id, K.Text);
    if (K.Shown.empty())
      EveryoneGets({});
    else
      EveryoneGets({{403, K.Shown}});
    EXPECT_EQ(C["carol"].BeforeFence(), "");
  }
  Say("alice", 402, "");
  ExpectFrames(C["alice"], {{404, Msg(4)}});
}

// A line that starts with ">" or "~" from a client is a typed command: answered in the channel as an
// unknown command, never shown to the members. From a linked server it is an ordinary line.
TEST_F(ChannelTalkTest, TypedCommandsAreNotBroadcast) {
  StartRoom();
  Say("alice", 402, "#room >Foo bar");
  ExpectFrames(C["alice"],
               {{403, "#room Server Unknown command \"foo\". Type \">help\" for list of commands"}});
  Say("alice", 402, "#room ~");
  EXPECT_EQ(TextsUntil(C["alice"], 403, "#room Server .").front(),
            "#room Server Brenvolt 3.0.0 (build 115 - 28 February 2004) help.");
  EXPECT_EQ(C["bob"].BeforeFence(), "");
  EXPECT_EQ(C["mod"].BeforeFence(), "");

  Server.AddRemoteUser("faraway");
  Relayed("faraway", 400, "#room");
  DrainAll();
  Relayed("faraway", 402, "#room >Foo bar");
  EveryoneGets({{403, "#room faraway >Foo bar"}});
  // Users of other servers are checked by their own server: a muzzle here does not stop the line.
  SetFlags("faraway", flagMuzzled);
  Relayed("faraway", 824, "#room \"waves\"");
  EveryoneGets({{824, "#room faraway \"waves\""}});
}

TEST_F(ChannelTalkTest, Emotes) {
  StartRoom();
  Server.Locked([] { return Channels_MaxChatMessage = 10; });
  struct Case {
    std::string Text;
    std::string Shown;
  };
  const std::vector<Case> Cases = {
      {"#room \"waves\"", "#room alice \"waves\""},
      {"#room waves", "#room alice \"waves\""},
      {"#room a b", "#room alice \"a b\""},
      {"#room \"a \"b\" c\"", "#room alice \"a \"b\" c\""},
      {"#room \"a\" b", "#room alice \"\"a\" b\""},
      {"#room \"WAVES\"", "#room alice \"waves\""},
      {"#room \"ABCDEFGHIJKLMN\"", "#room alice \"abcdefghi"},
      {"#room \"\"", ""},
      {"#room \"   \"", ""},
      {"#room", ""},
      {"#room \"{\\rtf1}\"", ""},
  };
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.Text);
    Say("alice", 824, K.Text);
    if (K.Shown.empty())
      EveryoneGets({});
    else
      EveryoneGets({{824, K.Shown}});
  }
}

// A muzzled user may not talk; in a moderated channel only operators and voiced nicks may.
TEST_F(ChannelTalkTest, MuzzledAndModerated) {
  StartRoom();
  const std::string CantTalk = Msg(120);
  SetFlags("alice", flagMuzzled | flagInChannel);
  Say("alice", 402, "#room hello");
  ExpectFrames(C["alice"], {{404, CantTalk}});
  Say("alice", 824, "#room \"waves\"");
  ExpectFrames(C["alice"], {{404, CantTalk}});
  Say("alice", 824, "#nowhere \"waves\"");
  ExpectFrames(C["alice"], {{404, CantTalk}});
  SetFlags("alice", flagInChannel);

  OnChannel("#room", [](TChannel *Ch) {
    Ch->Modes |= chModerated;
    Ch->AddVoice("BOB");
    return 0;
  });
  Say("alice", 402, "#room hello");
  ExpectFrames(C["alice"], {{404, CantTalk}});
  Say("alice", 824, "#room \"waves\"");
  ExpectFrames(C["alice"], {{404, CantTalk}});
  EXPECT_EQ(C["bob"].BeforeFence(), "");
  Say("bob", 402, "#room voiced");
  EveryoneGets({{403, "#room bob voiced"}});
  Say("mod", 402, "#room operator");
  EveryoneGets({{403, "#room mod operator"}});
  OnChannel("#room", [](TChannel *Ch) {
    Ch->AddOp("alice");
    return 0;
  });
  Say("alice", 824, "#room \"op now\"");
  EveryoneGets({{824, "#room alice \"op now\""}});
}

TEST_F(ChannelTalkTest, CloakedSenderIsOperatorToUsers) {
  StartRoom({{"shadow", 2, flagCloaked}});
  Join("shadow", "#room");
  Say("shadow", 402, "#room boo");
  ExpectFrames(C["alice"], {{403, "#room Operator boo"}});
  ExpectFrames(C["bob"], {{403, "#room Operator boo"}});
  ExpectFrames(C["mod"], {{403, "#room Cloaked/shadow boo"}});
  ExpectFrames(C["shadow"], {{403, "#room Cloaked/shadow boo"}});
  Say("shadow", 824, "#room \"hides\"");
  ExpectFrames(C["alice"], {{824, "#room Operator \"hides\""}});
  ExpectFrames(C["mod"], {{824, "#room Cloaked/shadow \"hides\""}});
}

// The fourth identical line within 10 s muzzles at once.
TEST_F(ChannelTalkTest, FloodOfTheSameLineMuzzles) {
  StartRoom();
  const std::string Alias = Server.Locked([] { return Server_Alias; });
  for (int I = 0; I < 3; I++) {
    Say("alice", 402, "#room spam");
    Server.AdvanceTick(1000);
  }
  ExpectFrames(C["bob"], {{403, "#room alice spam"}, {403, "#room alice spam"}, {403, "#room alice spam"}});
  DrainAll();
  Say("alice", 402, "#room spam");
  ExpectFrames(C["alice"], {{403, "#room Server " + Msg(668)}});
  ExpectFrames(C["bob"], {{403, "#room Server " + Msg(669, "alice")}});
  ExpectFrames(C["mod"],
               {{403, "#room Server " + Msg(669, "alice")}, {404, Msg(785, "alice", Alias, "#room")}});
  EXPECT_NE(Flags("alice") & flagMuzzled, 0u);
  EXPECT_EQ(OnChannel("#room", [](TChannel *Ch) { return Ch->Flood->Count; }), 0);
  Say("alice", 402, "#room spam");
  ExpectFrames(C["alice"], {{404, Msg(120)}});
}

// The eleventh line within 10 s draws the warning and passes; with the warning outstanding, the
// next excess muzzles, in any channel. Lines older than 10 s no longer count.
TEST_F(ChannelTalkTest, FloodOfManyLinesWarnsThenMuzzles) {
  StartRoom();
  Join("alice", "#other");
  // Sends lines From.. and returns what alice sees in the channel until her own copy of the last.
  auto Burst = [&](const std::string &Channel, int From, int Count) {
    for (int I = From; I < From + Count; I++)
      EXPECT_TRUE(C["alice"].Send(402, Channel + " line" + std::to_string(I)));
    return TextsUntil(C["alice"], 403, Channel + " alice line" + std::to_string(From + Count - 1));
  };
  EXPECT_EQ(Burst("#room", 1, 10).size(), 10u);
  Server.AdvanceTick(10050);
  EXPECT_EQ(Burst("#room", 11, 10).size(), 10u) << "the first ten lines are more than 10 s old";
  DrainAll();

  EXPECT_EQ(Burst("#room", 21, 1),
            (std::vector<std::string>{"#room Server " + Msg(667), "#room alice line21"}));
  ExpectFrames(C["bob"], {{403, "#room alice line21"}});
  EXPECT_TRUE(
      Server.Locked([] { return (db_online->FindUser("alice")->Local->Options & optFloodWarned) != 0; }));
  EXPECT_EQ(Flags("alice") & flagMuzzled, 0u);

  // The warning was for the connection: the next excess, in another channel, muzzles.
  Server.AdvanceTick(50);
  EXPECT_EQ(Burst("#other", 22, 10).size(), 10u);
  EXPECT_TRUE(C["alice"].Send(402, "#other line32"));
  ExpectFrames(C["alice"], {{403, "#other Server " + Msg(668)}});
  EXPECT_NE(Flags("alice") & flagMuzzled, 0u);
  EXPECT_FALSE(
      Server.Locked([] { return (db_online->FindUser("alice")->Local->Options & optFloodWarned) != 0; }));
}

// Moderators are not flood-checked; without FloodWarning the first excess muzzles.
TEST_F(ChannelTalkTest, FloodRulesByLevelAndSetting) {
  StartRoom();
  // Nick sends the same line Count times; how many of them Watcher sees. Nick's fence comes first, so
  // that Watcher's follows everything his lines brought.
  auto Repeat = [&](const std::string &Nick, int Count, const std::string &Watcher) {
    Drain(C[Watcher]);
    for (int I = 0; I < Count; I++)
      EXPECT_TRUE(C[Nick].Send(402, "#room same"));
    Drain(C[Nick]);
    const std::optional<std::vector<NapFrame>> Got = C[Watcher].Fence();
    EXPECT_TRUE(Got) << "no answer to the fence";
    int Seen = 0;
    for (const NapFrame &F : Got.value_or(std::vector<NapFrame>{}))
      Seen += F.Text == "#room " + Nick + " same";
    return Seen;
  };
  EXPECT_EQ(Repeat("mod", 6, "alice"), 6);
  EXPECT_EQ(Flags("mod") & flagMuzzled, 0u);
  EXPECT_EQ(OnChannel("#room", [](TChannel *Ch) { return Ch->Flood->Count; }), 0);

  Server.Locked([] { return Channels_FloodWarning = false; });
  for (int I = 0; I < 11; I++)
    ASSERT_TRUE(C["bob"].Send(402, "#room n" + std::to_string(I)));
  EXPECT_TRUE(Server.WaitUntil([] { return (db_online->FindUser("bob")->Flags & flagMuzzled) != 0; }));

  Server.Locked([] { return Channels_FloodEnabled = false; });
  EXPECT_EQ(Repeat("alice", 6, "mod"), 6);
  EXPECT_EQ(Flags("alice") & flagMuzzled, 0u);
}

TEST_F(ChannelTalkTest, LinkFloodNotice) {
  StartRoom();
  FromLink(Handler_LinkFloodNotice, 8028, "#room someone");
  EveryoneGets({{403, "#room Server " + Msg(669, "someone")}});
  FromLink(Handler_LinkFloodNotice, 8028, "#room");
  FromLink(Handler_LinkFloodNotice, 8028, "#nowhere someone");
  EveryoneGets({});
}
