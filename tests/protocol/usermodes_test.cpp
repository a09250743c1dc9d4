/*
 * Runs clients against a live server to pin down the mode command 10203 and the messages that the
 * modes filter. A set mode bit hides its kind of message, so "-ERROR" sets a bit and "+ERROR"
 * clears it, and flags of 0 show whatever the user's level allows. The fixture tests start the
 * server with named accounts and levels, log the clients in, send frames, and compare what arrives
 * and which flags the server then holds. A frame left unread by one step would turn up in the
 * next, so the order of the checks matters.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "loop/localusers.h"
#include "protocol/handler.h"
#include "protocol/online_fixture.h"
#include "protocol/usermodes.h"
#include "state/users.h"

namespace {

// A moderator's complete listing in the exact order the server prints it. A new mode needs its
// name here, in the loop of TextForms and in the line counts of Help.
const std::string AllModeNames = "ERROR ANNOUNCE MBAN MBANCONN SBAN SBANCONN CHANGE KILL LEVEL SERVER MUZZLE "
                                 "PORT WALLOP CLOAK FLOOD MSG WHOIS BROWSE MOTD FRIEND CHANNEL REGISTER VAR "
                                 "PING LEECH SAMENIC";

using UserModesTest = OnlineTest;

} // namespace

TEST(UserModeMask, NoneAndAllCoverOnlyTheModeBits) {
  uint32_t Modes = 0;
  // Bits 2 to 28 are 27 positions; leaving out bit 4 gives 26, one for each name in AllModeNames.
  for (uint32_t Bit = 2; Bit <= 28; Bit++)
    if (Bit != 4)
      Modes |= 1u << Bit;
  EXPECT_EQ(AllUserModes, Modes);
  // These flags share the word with the mode bits, so the mask must not overlap them: NONE sets
  // the whole mask and ALL clears it.
  EXPECT_EQ(AllUserModes & (flagMuzzled | flagInChannel | flagCloaked), 0u);
}

// One row per 10203 from a client: the flags before, the text, the flags after and the answer.
TEST_F(UserModesTest, ChangesAndListingsFromClients) {
  Start({{"mod", 2}});
  LogInAll({"alice", "mod"});
  struct Case {
    const char *Name;
    const char *Who;
    uint32_t Before;
    std::string Text;
    uint32_t After;
    std::vector<NapFrame> Want;
  };
  // Two flags outside the mask, preset in some rows to show that ALL and NONE carry them over.
  const uint32_t Kept = flagMuzzled | flagInChannel;
  // Words apply from left to right: "NONE +WALLOP" first sets all mode bits, then clears one. At
  // level 1 "-MSG -ERROR" sets only modeError, because MSG is not open to that level. An empty
  // text asks for the names still shown, so a hidden mode is missing from the answer.
  const std::vector<Case> Cases = {
      {"level 1 changes only ERROR", "alice", 0, "-MSG -ERROR", modeError, {}},
      {"plus shows again", "alice", modeError | modeMsg, "+error +msg", modeMsg, {}},
      {"no change, no answer", "alice", modeError, "-ERROR -BOGUS ERROR", modeError, {}},
      {"NONE ignored below level 2", "alice", 0, "NONE", 0, {}},
      {"NONE +WALLOP", "mod", 0, "NONE +WALLOP", AllUserModes & ~modeWallop, {}},
      {"ALL keeps other flags", "mod", AllUserModes | Kept, "all", Kept, {}},
      {"NONE keeps other flags", "mod", Kept, "none", AllUserModes | Kept, {}},
      {"listing level 1", "alice", modeError | modeMsg, "", modeError | modeMsg, {{10203, "ANNOUNCE"}}},
      {"listing level 1 all shown", "alice", 0, "", 0, {{10203, "ERROR ANNOUNCE"}}},
      {"listing moderator", "mod", 0, "", 0, {{10203, AllModeNames}}},
      {"listing moderator hiding two",
       "mod",
       modeSban | modeSameNick,
       "",
       modeSban | modeSameNick,
       {{10203, "ERROR ANNOUNCE MBAN MBANCONN SBANCONN CHANGE KILL LEVEL SERVER MUZZLE PORT WALLOP CLOAK "
                "FLOOD MSG WHOIS BROWSE MOTD FRIEND CHANNEL REGISTER VAR PING LEECH"}}},
      {"nothing shown", "mod", AllUserModes, "", AllUserModes, {{10203, ""}}},
  };
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.Name);
    // Overwrites the flags left by the row before, so rows can be added or moved freely.
    SetFlags(K.Who, K.Before);
    ASSERT_TRUE(C[K.Who].Send(10203, K.Text));
    ExpectFrames(C[K.Who], K.Want);
    EXPECT_EQ(Flags(K.Who), K.After);
  }
}

TEST_F(UserModesTest, Help) {
  Start({{"mod", 2}});
  LogInAll({"alice", "mod"});
  ASSERT_TRUE(C["alice"].Send(10203, "help"));
  const std::vector<std::string> Lines = TextsUntil(C["alice"], 404, ".");
  // One heading, two modes, the note about mods, the other 24 modes and the closing "." make 29
  // lines. A moderator's help has no note, hence 28 below.
  ASSERT_EQ(Lines.size(), 29u);
  EXPECT_EQ(Lines[0], "UserMode help. List of available modes:");
  EXPECT_EQ(Lines[1], "ERROR    \t - show/hide error messages");
  EXPECT_EQ(Lines[2], "ANNOUNCE \t - show/hide announcements");
  EXPECT_EQ(Lines[3], "other modes are available only for mods+");
  EXPECT_EQ(Lines[4], "MBAN    \t - show/hide notification of bans from mod+");
  EXPECT_EQ(Lines[22],
            "CHANNEL \t - show/hide messages about channel bans, clearing or dropping channels, op/deop...");
  EXPECT_EQ(Lines[27], "SAMENIC \t - show/hide notification of login attempt using your nic");
  EXPECT_EQ(Lines[28], ".");
  ASSERT_TRUE(C["mod"].Send(10203, "HELP"));
  EXPECT_EQ(TextsUntil(C["mod"], 404, ".").size(), 28u);
}

// Service nicks and text commands get one line of signed modes, and see the new modes after a change.
TEST_F(UserModesTest, TextForms) {
  Start({{"mod", 2}});
  LogInAll({"alice", "mod"});
  Dispatch("alice", 10203, "", qNickServ);
  // In the text form "+" means shown and "-" hidden. A level 1 user again sees just his two modes,
  // and the answer carries the name of the service he wrote to.
  ExpectFrames(C["alice"], {{205, "NickServ +ERROR +ANNOUNCE"}});
  Dispatch("alice", 10203, "-announce", qOperServ);
  ExpectFrames(C["alice"], {{205, "OperServ +ERROR -ANNOUNCE"}});
  // Repeating the same change alters no bit, so there is no answer, as with the client form.
  Dispatch("alice", 10203, "-announce", qOperServ);
  ExpectFrames(C["alice"], {});
  // NONE hides everything and "+error" brings one mode back, so the remaining 25 names are
  // expected with a minus.
  Dispatch("mod", 10203, "none +error", qText);
  std::string Line = "#room Server +ERROR";
  for (const char *Name :
       {"ANNOUNCE", "MBAN",    "MBANCONN", "SBAN",  "SBANCONN", "CHANGE", "KILL",   "LEVEL",  "SERVER",
        "MUZZLE",   "PORT",    "WALLOP",   "CLOAK", "FLOOD",    "MSG",    "WHOIS",  "BROWSE", "MOTD",
        "FRIEND",   "CHANNEL", "REGISTER", "VAR",   "PING",     "LEECH",  "SAMENIC"})
    Line += std::string(" -") + Name;
  // The line for a typed command ends in a blank, which the service replies above do not have.
  ExpectFrames(C["mod"], {{403, Line + " "}});
}

// NONE and ALL never touch the muzzle, the channel bit or the cloak: a cloaked moderator stays cloaked
// and can still write to users.
TEST_F(UserModesTest, NoneAndAllLeaveAModeratorTalkingAndCloaked) {
  Start({{"mod", 2, flagCloaked}});
  LogInAll({"alice", "mod"});
  // The cloak comes from the account record, and no mode bit is set yet.
  ASSERT_EQ(Flags("mod"), flagCloaked);
  // The last word must be NONE: it leaves MSG hidden, which the end of the test relies on.
  for (const char *Words : {"NONE", "ALL", "NONE"}) {
    ASSERT_TRUE(C["mod"].Send(10203, Words));
    ExpectFrames(C["mod"], {});
    EXPECT_EQ(Flags("mod") & (flagMuzzled | flagInChannel | flagCloaked), flagCloaked) << Words;
  }
  ASSERT_TRUE(C["mod"].Send(205, "alice still here"));
  ExpectFrames(C["alice"], {{205, "mod still here"}});
  EXPECT_EQ(C["alice"].Next(0), std::nullopt);
  ASSERT_TRUE(C["alice"].Send(205, "mod hi"));
  // The sender is not told that his message was dropped.
  EXPECT_EQ(C["alice"].BeforeFence(), "") << "mod hides MSG";
  ExpectFrames(C["mod"], {});
}

TEST_F(UserModesTest, PingPongAndForwarding) {
  Start({{"mod", 2}});
  LogInAll({"alice", "bob", "mod"});
  // Bob now ignores alice, which is what makes her ping fail in the second row below.
  ASSERT_TRUE(C["bob"].Send(322, "Alice"));
  ASSERT_EQ(C["bob"].Expect(322, 3000), "Alice");
  struct Case {
    const char *Name;
    const char *Sender;
    uint16_t Id;
    std::string Text;
    const char *Receiver;
    std::vector<NapFrame> Want;
  };
  // An ignored sender gets the same 404 as for an offline nick, with the nick as he typed it. The
  // ignore list stops alice's ping but not her pong or her 626. The double blank in "some  text"
  // must arrive unchanged.
  const std::vector<Case> Cases = {
      {"ping", "bob", 751, "alice 12345", "alice", {{751, "bob 12345"}}},
      {"ping from an ignored user", "alice", 751, "Bob 1", "alice", {{404, "user Bob is not online"}}},
      {"ping from an ignored moderator", "mod", 751, "bob 2", "bob", {{751, "mod 2"}}},
      {"pong to a user", "alice", 752, "bob 999", "bob", {{752, "alice 999"}}},
      {"626 without text", "alice", 626, "Bob", "bob", {{626, "alice"}}},
      {"626 with text", "alice", 626, "bob some  text", "bob", {{626, "alice some  text"}}},
      {"626 offline", "alice", 626, "Ghost x", "alice", {{404, "user Ghost is not online"}}},
      {"626 to server", "alice", 626, "Server x", "alice", {}},
      {"626 without words", "alice", 626, "", "alice", {{404, "wrong number of arguments"}}},
  };
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.Name);
    ASSERT_TRUE(C[K.Sender].Send(K.Id, K.Text));
    ExpectFrames(C[K.Receiver], K.Want);
    // Checks that the sender gets no echo or extra error. Where sender and receiver are the same
    // client, the expected frame has already been read.
    EXPECT_EQ(C[K.Sender].BeforeFence(), "");
  }
  // The answer to the server's ping sets the bit once; a second one goes nowhere.
  auto Answered = [&] {
    return Server.Locked(
        [] { return (db_online->FindUser("alice")->Local->Options & optPingAnswered) != 0; });
  };
  // The bit must start clear, or finding it set at the end would prove nothing.
  ASSERT_FALSE(Answered());
  ASSERT_TRUE(C["alice"].Send(752, "SERVER"));
  ASSERT_TRUE(C["alice"].Send(752, "server"));
  ExpectFrames(C["alice"], {});
  EXPECT_TRUE(Answered());
}

TEST_F(UserModesTest, WallopsAndAnnouncements) {
  // The third value presets the account's flags, so quiet logs in with WALLOP already hidden.
  Start({{"mod", 2}, {"quiet", 2, modeWallop}, {"chief", 3}, {"lurker", 0}});
  LogInAll({"alice", "lurker", "mod", "quiet", "chief"});
  // Alice hides ANNOUNCE and still gets the 628 below, while quiet, who hides WALLOP, gets neither
  // 627 nor 628.
  SetFlags("alice", modeAnnounce);
  ASSERT_TRUE(C["alice"].Send(627, "hello"));
  ExpectFrames(C["alice"], {{404, "Permission denied"}});
  // An empty wallop is dropped without an answer: the next frame mod reads is his own "hello
  // mods".
  ASSERT_TRUE(C["mod"].Send(627, ""));
  ASSERT_TRUE(C["mod"].Send(627, "hello mods"));
  for (const char *Nick : {"mod", "chief"})
    ExpectFrames(C[Nick], {{627, "mod hello mods"}});
  for (const char *Nick : {"alice", "lurker", "quiet"})
    EXPECT_EQ(C[Nick].BeforeFence(), "") << Nick;

  // Level 2 is enough for 627, but 628 needs more; chief at level 3 may send it.
  ASSERT_TRUE(C["mod"].Send(628, "news"));
  ExpectFrames(C["mod"], {{404, "Permission denied"}});
  ASSERT_TRUE(C["chief"].Send(628, ""));
  ASSERT_TRUE(C["chief"].Send(628, "big news"));
  for (const char *Nick : {"alice", "lurker", "mod", "chief"})
    ExpectFrames(C[Nick], {{628, "chief big news"}});
  EXPECT_EQ(C["quiet"].BeforeFence(), "");
}
