/*
 * Runs the channel commands of operators and moderators against a running server and compares the
 * frames each client receives. Clients send numbered messages, while OnChannel reads or changes
 * the channel directly under the state mutex to set up cases quickly. Frames a test has not read
 * stay pending for a later comparison, so the order of Join, Say and DrainAll matters: Join and
 * DrainAll discard what has piled up. The last test stops and starts the server to compare the
 * saved channels with what was set.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/convert.h"
#include "config/cmdline.h"
#include "config/settings.h"
#include "protocol/chan_fixture.h"

namespace {

class ChannelAdminTest : public ChannelTest {
protected:
  // The address is looked up at run time because the expected user-list lines contain it.
  std::string Ip(const std::string &Nick) {
    return Server.Locked([&] { return IpToStr(db_online->FindUser(Nick)->IP); });
  }
  std::vector<std::string> Motd(const std::string &Name) { return Strings(Name, &TChannel::Motd); }
};

} // namespace

// 820 empties a channel for a moderator above its level; 10207 also drops it with its MOTD file,
// and any moderator may drop a channel of level 5.
TEST_F(ChannelAdminTest, ClearAndDrop) {
  StartChannels({{"mod", 2}, {"boss", 3}});
  LogInAll({"alice", "bob", "mod", "boss"});
  Join("alice", "#pub");
  Join("bob", "#pub");
  Say("mod", 820, "#pub bye now");
  ExpectFrames(C["alice"], {{401, "#pub"}});
  // Members leave one at a time: alice goes first, so bob still sees her leave before his own 401,
  // while she sees nothing of his.
  ExpectFrames(C["bob"], {{407, "#pub alice 0 3"}, {401, "#pub"}});
  ExpectFrames(C["mod"], {{404, Msg(127, "mod", "#pub", "bye now")}});
  EXPECT_FALSE(Exists("#pub"));
  EXPECT_EQ(Flags("alice") & flagInChannel, 0u);

  // A registered channel stays, empty.
  Join("alice", "#reg");
  OnChannel("#reg", [](TChannel *Ch) { return Ch->Modes |= chRegistered; });
  Say("mod", 820, "#reg");
  EXPECT_EQ(OnChannel("#reg", [](TChannel *Ch) { return Ch->Members.Count; }), 0);

  // The level decides: an admin may not clear a channel of level 3 but may change its level.
  Join("boss", "#c3");
  // Joining #c3 has also drained the frames left over from clearing #reg, so boss starts with
  // nothing pending.
  OnChannel("#c3", [](TChannel *Ch) { return Ch->Level = 3; });
  // Clearing needs a level above the channel's: boss has 3 and the channel has 3, so he is
  // refused. Lowering the channel to 2 is still allowed.
  Say("boss", 820, "#c3");
  ExpectFrames(C["boss"], {{404, Msg(5)}});
  Say("boss", 823, "#c3 2");
  ExpectFrames(C["boss"], {{403, "#c3 Server " + Msg(128, "boss", "#c3", "Moderator")}});
  Say("mod", 10207, "#nowhere");
  ExpectFrames(C["mod"], {{404, Msg(97)}});
  Say("alice", 820, "#c3");
  ExpectFrames(C["alice"], {{404, Msg(5)}});

  // Puts a MOTD file on disk by hand, so the drop below has something to delete.
  Server.Dir().Write("chmotd.#reg", "line\r\n");
  Say("boss", 10207, "#reg gone");
  EXPECT_FALSE(Exists("#reg")) << "a dropped channel goes even when registered";
  EXPECT_FALSE(Server.Dir().Exists("chmotd.#reg"));
  ExpectFrames(C["mod"], {{404, Msg(200, "boss", "#reg", "gone")}});
  ExpectFrames(C["boss"], {{404, Msg(200, "boss", "#reg", "gone")}});

  // Level 5 is above mod's 2, so 820 is refused, yet 10207 goes through. As a member, boss gets
  // the 401 before the notice sent to moderators.
  OnChannel("#c3", [](TChannel *Ch) { return Ch->Level = 5; });
  Say("mod", 820, "#c3");
  ExpectFrames(C["mod"], {{404, Msg(5)}});
  Say("mod", 10207, "#c3");
  EXPECT_FALSE(Exists("#c3"));
  ExpectFrames(C["boss"], {{401, "#c3"}, {404, Msg(200, "mod", "#c3", "")}});
}

// A name that would lead out of its own file is never used as a file name: dropping "#/../b" must
// not delete the file "b" beside the channel files (reachable once a directory "chmotd.#" exists).
TEST_F(ChannelAdminTest, DropWithAnUnsafeNameDeletesNothing) {
  StartChannels({{"mod", 2}});
  LogInAll({"mod"});
  // The file name would be "chmotd.#/../b", which resolves to "b" only when "chmotd.#" is a real
  // directory. Without this step nothing could be deleted and the test would pass even if the name
  // were used.
  std::filesystem::create_directory(Server.Dir().File("chmotd.#"));
  Server.Dir().Write("b", "keep");
  Join("mod", "#/../b");
  Say("mod", 10207, "#/../b");
  EXPECT_FALSE(Exists("#/../b"));
  EXPECT_EQ(Server.Dir().Read("b"), "keep");
}

TEST_F(ChannelAdminTest, LevelAndLimit) {
  StartChannels({{"mod", 2}, {"shadow", 2, flagCloaked}});
  LogInAll({"alice", "mod", "shadow"});
  for (const char *Nick : {"alice", "mod", "shadow"})
    Join(Nick, "#pub");

  // The same change is announced under two names: alice, a plain user, reads "Operator", while the
  // moderator and the cloaked user himself read "shadow".
  Say("shadow", 823, "#pub 0");
  ExpectFrames(C["alice"], {{403, "#pub Server " + Msg(128, "Operator", "#pub", "Leech")}});
  ExpectFrames(C["mod"], {{403, "#pub Server " + Msg(128, "shadow", "#pub", "Leech")}});
  ExpectFrames(C["shadow"], {{403, "#pub Server " + Msg(128, "shadow", "#pub", "Leech")}});
  struct Case {
    const char *Who;
    uint16_t Id;
    std::string Text;
    std::vector<NapFrame> Answer;
  };
  // The first row asks for the level that is already set and expects silence. For the limit, 65536
  // is one past the largest accepted value, and the twenty-digit number does not fit in 64 bits,
  // so it must be refused and not wrap into the range.
  const std::vector<Case> Refused = {
      {"mod", 823, "#pub leech", {}},
      {"mod", 823, "#pub bogus", {{404, Msg(39, "bogus")}}},
      {"mod", 823, "#pub 3", {{404, Msg(5)}}},
      {"mod", 823, "#pub", {{404, Msg(4)}}},
      {"mod", 823, "#nowhere 1", {{404, Msg(97)}}},
      {"alice", 823, "#pub 1", {{404, Msg(5)}}},
      {"mod", 826, "#pub 100", {}},
      {"mod", 826, "#pub 1", {{404, Msg(132)}}},
      {"mod", 826, "#pub 65536", {{404, Msg(132)}}},
      {"mod", 826, "#pub -5", {{404, Msg(132)}}},
      {"mod", 826, "#pub 99999999999999999999", {{404, Msg(132)}}},
      {"mod", 826, "#pub x", {{404, Msg(132)}}},
      {"alice", 826, "#pub 5", {{404, Msg(5)}}},
  };
  for (const Case &K : Refused) {
    SCOPED_TRACE(K.Text);
    Say(K.Who, K.Id, K.Text);
    ExpectFrames(C[K.Who], K.Answer);
    // As a member, alice would get any notice about #pub, so an empty result shows that no row
    // announced a change.
    EXPECT_EQ(C["alice"].BeforeFence(), "");
  }
  // The leading zero is dropped and the number is read as decimal; read as octal it would be
  // 27485.
  Say("mod", 826, "#pub 065535");
  ExpectFrames(C["alice"], {{403, "#pub Server " + Msg(129, "mod", "#pub", "65535")}});
  EXPECT_EQ(OnChannel("#pub", [](TChannel *Ch) { return Ch->Limit; }), 65535);
  // The refused "1" and "3" have left the level where shadow put it.
  EXPECT_EQ(OnChannel("#pub", [](TChannel *Ch) { return Ch->Level; }), 0);
}

TEST_F(ChannelAdminTest, Kicks) {
  StartChannels({{"mod", 2}, {"shadow", 2, flagCloaked}});
  LogInAll({"alice", "bob", "carol", "dave", "mod", "shadow"});
  for (const char *Nick : {"alice", "bob", "carol", "mod", "shadow"})
    Join(Nick, "#pub");
  // Operators are entered by nick straight into the channel, which spares the test the command for
  // it.
  OnChannel("#pub", [](TChannel *Ch) {
    Ch->AddOp("alice");
    Ch->AddOp("carol");
    return 0;
  });
  Say("alice", 829, "#pub bob spam");
  // The victim is told the reason and then removed; the others see him leave first and read the
  // notice after that.
  ExpectFrames(C["bob"],
               {{404, "#pub Server You were kicked from channel #pub by alice: spam"}, {401, "#pub"}});
  ExpectFrames(C["carol"],
               {{407, "#pub bob 0 3"}, {403, "#pub Server " + Msg(130, "alice", "bob", "#pub", "spam")}});
  // Brings bob back for the next cases, and drops the notices of his kick that nobody has read
  // yet.
  Join("bob", "#pub");

  struct Case {
    const char *Who;
    std::string Text;
    std::string Answer;
  };
  // A user who is online but not in the channel gets the same answer as an unknown nick.
  const std::vector<Case> Refused = {
      {"alice", "#pub carol", Msg(5)}, // a level-1 operator
      {"alice", "#pub mod", Msg(5)},   // a moderator
      {"bob", "#pub alice", Msg(5)},   // not an operator
      {"alice", "#pub ghost", Msg(8)}, // not online
      {"alice", "#pub dave", Msg(8)},  // not a member
      {"alice", "#nowhere bob", Msg(97)}, {"alice", "#pub", Msg(4)},
  };
  for (const Case &K : Refused) {
    SCOPED_TRACE(K.Text);
    Say(K.Who, 829, K.Text);
    ExpectFrames(C[K.Who], {{404, K.Answer}});
  }
  // All five are still members: alice, bob, carol, mod and shadow.
  EXPECT_EQ(OnChannel("#pub", [](TChannel *Ch) { return Ch->Members.Count; }), 5);

  // More than three words: the reason is the rest as typed. A cloaked kicker is "Operator" to users.
  Say("shadow", 829, "#pub bob too  much noise");
  ExpectFrames(C["bob"], {{404, "#pub Server You were kicked from channel #pub by Operator: too  much noise"},
                          {401, "#pub"}});
  ExpectFrames(C["alice"], {{407, "#pub bob 0 3"},
                            {403, "#pub Server " + Msg(130, "Operator", "bob", "#pub", "too  much noise")}});
  ExpectFrames(C["mod"], {{407, "#pub bob 0 3"},
                          {403, "#pub Server " + Msg(130, "shadow", "bob", "#pub", "too  much noise")}});
  // Carol still has the notices of bob's kick pending, and her next comparison expects only her
  // own removal.
  DrainAll();
  // The quoted reason is one word to the parser, so it arrives without its quotes.
  Say("mod", 829, "#pub carol \"two words\"");
  ExpectFrames(C["carol"],
               {{404, "#pub Server You were kicked from channel #pub by mod: two words"}, {401, "#pub"}});

  // The last member kicked out of an unregistered channel takes the channel with him.
  Join("dave", "#small");
  // The moderator never joined #small: he can kick from outside the channel.
  Say("mod", 829, "#small dave");
  EXPECT_FALSE(Exists("#small"));
}

// One 825 comes per visible member and an empty 830 ends the list. The cloaked member is left out
// for alice but shown to mod, who may look without having joined until the channel's level passes
// his own. An ordinary user outside the channel is refused.
TEST_F(ChannelAdminTest, MemberList) {
  StartChannels({{"mod", 2}, {"shadow", 2, flagCloaked}});
  LogInAll({"alice", "bob", "mod", "shadow"});
  Join("alice", "#pub");
  Join("shadow", "#pub");
  Say("alice", 830, "#pub");
  ExpectFrames(C["alice"], {{825, "#pub alice 0 3"}, {830, ""}});
  Say("mod", 830, "#pub");
  ExpectFrames(C["mod"], {{825, "#pub alice 0 3"}, {825, "#pub shadow 0 3"}, {830, ""}});
  Say("bob", 830, "#pub");
  ExpectFrames(C["bob"], {{404, Msg(5)}});
  Say("bob", 830, "#nowhere");
  ExpectFrames(C["bob"], {{404, Msg(97)}});
  OnChannel("#pub", [](TChannel *Ch) { return Ch->Level = 3; });
  Say("mod", 830, "#pub");
  ExpectFrames(C["mod"], {{404, Msg(5)}});
}

TEST_F(ChannelAdminTest, UserListFilters) {
  StartChannels({{"mod", 2}, {"shadow", 2, flagCloaked}, {"boss", 3}});
  LogInAll({"alice", "bob", "boss", "mod", "shadow"});
  Server.AddRemoteUser("faraway", 0);
  // A name with a blank in it shows that the server column is quoted when needed; "peer.test"
  // stays bare.
  Server.Locked([] { return OwnServerName = "my server"; });
  // The console user is online too.
  const std::string Con = "Admin " + Ip("Admin"), A = "alice " + Ip("alice"), B = "bob " + Ip("bob"),
                    Boss = "boss " + Ip("boss"), F = "faraway 10.0.0.1", M = "mod " + Ip("mod"),
                    S = "shadow " + Ip("shadow");
  struct Case {
    std::string Text;
    std::vector<std::string> Lines;
  };
  // The first word is a server mask, even when it looks like an option: "-ip 10.0.*" and "m" match
  // no server and list nobody. Options work shortened and without the dash, an option lacking its
  // value or an unknown one is ignored, and masks disregard case. Cloaked users appear only with
  // -cloak. The columns have their own order: asking for the software before the shared count
  // still prints the count first.
  const std::vector<Case> Cases = {
      {"", {Con, A, B, Boss, F, M}},
      {"* -cloak -showserver",
       {Con + " \"my server\"", A + " \"my server\"", B + " \"my server\"", Boss + " \"my server\"",
        F + " peer.test", M + " \"my server\"", S + " \"my server\""}},
      {"-ip 10.0.*", {}},
      {"* -ip", {Con, A, B, Boss, F, M}},
      {"* i 10.0.*", {F}},
      {"* -mods", {Con, Boss, M}},
      {"* -cl -mods", {Con, Boss, M, S}},
      {"* m L", {F, M}},
      {"m", {}},
      {"PEER.* -showclient", {F + " \"\""}},
      {"* -client testclient* -showsoftware -showshared",
       {A + " 0 \"TestClient 1.0\"", B + " 0 \"TestClient 1.0\"", Boss + " 0 \"TestClient 1.0\"",
        M + " 0 \"TestClient 1.0\""}},
      {"my* -notshare -bogus", {Con, A, B, Boss, M}},
  };
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.Text);
    Say("mod", 831, K.Text);
    std::vector<NapFrame> Want;
    for (const std::string &Line : K.Lines)
      Want.push_back({832, Line});
    Want.push_back({831, ""});
    ExpectFrames(C["mod"], Want);
  }
  Say("alice", 831, "");
  ExpectFrames(C["alice"], {{404, Msg(5)}});
  // Asked through OperServ, each line becomes a 205 and a single dot ends the list.
  Dispatch("mod", 831, "* i 10.0.*", qOperServ);
  ExpectFrames(C["mod"], {{205, "OperServ " + F}, {205, "OperServ ."}});
}

// Registered channels come back after a restart with every field and their MOTD; hostile texts
// neither break the file nor turn into other bans; unregistered channels are not kept.
TEST_F(ChannelAdminTest, RegisteredChannelsSurviveARestart) {
  StartChannels({{"boss", 3}});
  LogInAll({"boss", "alice"});
  Join("boss", "#keep");
  Join("boss", "#gone");
  Join("boss", "#a/b");
  for (const std::string &Line :
       {std::string("10209 #keep +r +m +p +t"), std::string("10209 #a/b +r"), std::string("826 #keep 42"),
        std::string("823 #keep 0"), std::string("410 #keep say \"hi\" now"),
        std::string("422 #keep \"evil nick!1.2.3.*\""), std::string("422 #keep bad\"quote"),
        std::string("10204 #keep Alice"), std::string("10211 #keep bob Carol")}) {
    // Each entry is a message number and its text, split at the first blank; later blanks belong
    // to the text.
    const size_t Blank = Line.find(' ');
    Say("boss", static_cast<uint16_t>(std::stoi(Line.substr(0, Blank))), Line.substr(Blank + 1));
  }
  // These lines could get lost on the way through a file: one that looks like a comment, one with
  // a variable and an empty last one.
  OnChannel("#keep", [](TChannel *Ch) {
    SListClear(Ch->Motd);
    for (const char *Line : {"; a comment", "Hello $user$", ""})
      SListAddLast(Ch->Motd, Line);
    return 0;
  });
  // The window's save of every list writes the channels too.
  SaveAll();
  // Double quotes in the topic have become backquotes, so they cannot end the quoted field early
  // and shift the limit 42 and the level 0 behind it.
  EXPECT_NE(Server.Dir().Read("channels.tzl").find("\r\n#keep \"say `hi` now\" 42 0 1 1 1 "),
            std::string::npos);
  // Each line gets its own CR LF, so the empty last line shows as a second one at the end.
  EXPECT_EQ(Server.Dir().Read("chmotd.#keep"), "; a comment\r\nHello $user$\r\n\r\n");
  Server.Stop();
  EXPECT_FALSE(Server.Dir().Exists("chmotd.#gone"));
  Server.Start();

  EXPECT_FALSE(Exists("#gone"));
  EXPECT_TRUE(Exists("#a/b"));
  EXPECT_EQ(OnChannel("#keep", [](TChannel *Ch) { return Ch->Topic; }), "say `hi` now");
  EXPECT_EQ(OnChannel("#keep", [](TChannel *Ch) { return Ch->Limit; }), 42);
  EXPECT_EQ(OnChannel("#keep", [](TChannel *Ch) { return Ch->Level; }), 0);
  EXPECT_EQ(OnChannel("#keep", [](TChannel *Ch) { return Ch->Modes; }),
            chRegistered | chModerated | chPrivate | chTopic);
  // The blank and the quote inside the nicks are now backquotes, so each ban reads back as one
  // entry, and the ban without an address part has gained "!*".
  EXPECT_EQ(Strings("#keep", &TChannel::Bans),
            (std::vector<std::string>{"bad`quote!*", "evil`nick!1.2.3.*"}));
  EXPECT_EQ(Strings("#keep", &TChannel::Ops), (std::vector<std::string>{"alice"}));
  EXPECT_EQ(Strings("#keep", &TChannel::Voices), (std::vector<std::string>{"bob", "carol"}));
  EXPECT_EQ(Motd("#keep"), (std::vector<std::string>{"; a comment", "Hello $user$", ""}));

  // The old clients were connected to the stopped server, so alice needs a new connection.
  C.clear();
  LogInAll({"alice"});
  // Sent by hand because Join would discard the MOTD frames this step wants to read.
  ASSERT_TRUE(C["alice"].Send(400, "#keep"));
  std::vector<std::string> Lines = TextsUntil(C["alice"], 824, "#keep Server \"\"");
  // The comment line is stored but not shown, the variable becomes the reader's nick, and the
  // empty line is sent as an empty text, which is also where the reading stops.
  EXPECT_EQ(Lines, (std::vector<std::string>{"#keep Server \"Hello alice\"", "#keep Server \"\""}));
}
