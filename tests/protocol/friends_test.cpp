/*
 * Tests the two nick lists Friends and Friends2 through the messages 8115 and 8137, which add,
 * remove and list their entries. Each message test starts the server with StartWith, sends from
 * one client and compares the frames the clients got with the list contents, which List copies
 * under the server lock. A nick on Friends also marks the live connection through IsFriend, while
 * one on Friends2 leaves it unmarked. Expected frames have to be read before a check for silence,
 * because that check fails on any frame still waiting. The last test fills Friends directly and
 * follows a login to the sound it plays.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/slist.h"
#include "config/settings.h"
#include "loop/localusers.h"
#include "protocol/handler.h"
#include "protocol/online_fixture.h"
#include "state/friends.h"
#include "state/users.h"
#include "support/recordingsound.h"

namespace {

// A fixed clock makes the online times exact: a list taken at Now + 75 shows 1:15.
constexpr uint32_t Now = 1100000000;
// Wanted when the command is typed in a channel (qText); the same mistake sent as a plain message
// is answered "wrong number of arguments".
constexpr const char *FriendsSyntax = "Proper syntax: >admin friends add|remove|list [user]";
constexpr const char *Friends2Syntax = "Proper syntax: >admin friends2 add|remove|list [user]";

class FriendsTest : public OnlineTest {
protected:
  // The clock is set before the logins, so online time counts from Now. Nicks may name users that
  // are missing from Users, as bob is in several tests.
  void StartWith(const std::vector<RegUser> &Users, const std::vector<std::string> &Nicks) {
    Server.SetTime(Now);
    Start(Users);
    Server.Locked([] { OwnServerName = "brenvolt.test"; });
    LogInAll(Nicks);
  }

  // Copies the strings while the lock is held, so the result can be compared after the server goes
  // on. The order is that of the list itself, from First onwards.
  std::vector<std::string> List(const TSList &Which) {
    return Server.Locked([&] {
      std::vector<std::string> Nicks;
      for (const TStringHashItem *P = Which.First; P; P = P->Next)
        Nicks.push_back(P->Str);
      return Nicks;
    });
  }

  // Reads the mark on the connection, not the list. Nick must be online with a local connection,
  // since both pointers are followed unchecked.
  bool ConnIsFriend(const std::string &Nick) {
    return Server.Locked([&] { return db_online->FindUser(Nick)->Local->IsFriend; });
  }

  // Nobody gets anything for what chief sent: his fence comes first, so that the others' follow it.
  void ExpectAllSilent() {
    EXPECT_EQ(C["chief"].BeforeFence(), "") << "chief";
    for (auto &[Nick, Client] : C) {
      if (Nick != "chief") {
        EXPECT_EQ(Client.BeforeFence(), "") << Nick;
      }
    }
  }
};

using Strings = std::vector<std::string>;

} // namespace

TEST_F(FriendsTest, FriendsListChanges) {
  StartWith({{"chief", 3}, {"mod", 2}}, {"chief", "mod", "bob"});
  // Listing an empty list sends nothing at all, neither the heading nor the closing ".".
  ASSERT_TRUE(C["chief"].Send(8115, "list"));
  ExpectAllSilent();

  // The nick is stored in lower case, so "Bob" shows up as bob in the notices and in the list.
  ASSERT_TRUE(C["chief"].Send(8115, "add Bob"));
  for (const char *Mod : {"chief", "mod"})
    ExpectFrames(C[Mod], {{404, "chief added bob to the friends list of brenvolt.test"}});
  ExpectFrames(C["bob"], {{404, "chief added you to friends list"}});
  EXPECT_TRUE(ConnIsFriend("bob"));

  // A nick already on the list, in whatever case, is neither announced nor stored twice.
  ASSERT_TRUE(C["chief"].Send(8115, "add BOB"));
  ExpectAllSilent();
  // The subcommand is matched without regard to case, and carol can be added although she is not
  // online.
  ASSERT_TRUE(C["chief"].Send(8115, "ADD carol"));
  ExpectFrames(C["mod"], {{404, "chief added carol to the friends list of brenvolt.test"}});
  Drain(C["chief"]);
  // New entries go to the front: carol was added after bob but comes first.
  EXPECT_EQ(List(Friends), (Strings{"carol", "bob"}));

  // 75 seconds after bob's login his row reads 1:15; carol is offline, so her row is the bare
  // nick.
  Server.SetTime(Now + 75);
  ASSERT_TRUE(Server.WaitPasses(2));
  ASSERT_TRUE(C["chief"].Send(8115, "list"));
  ExpectFrames(
      C["chief"],
      {{404, "Friend:        \t\tTime online:"}, {404, "carol"}, {404, "bob    \t\t1:15"}, {404, "."}});
  // The typed form gives the same rows, but as 403 lines from Server in the channel.
  Dispatch("chief", 8115, "list", qText);
  ExpectFrames(C["chief"], {{403, "#room Server Friend:        \t\tTime online:"},
                            {403, "#room Server carol"},
                            {403, "#room Server bob    \t\t1:15"},
                            {403, "#room Server ."}});

  ASSERT_TRUE(C["chief"].Send(8115, "remove Bob"));
  for (const char *Mod : {"chief", "mod"})
    ExpectFrames(C[Mod], {{404, "chief removed bob from the friends list of brenvolt.test"}});
  EXPECT_EQ(C["bob"].BeforeFence(), "") << "the friend is not told";
  // Removal also clears the mark on the open connection, without a new login.
  EXPECT_FALSE(ConnIsFriend("bob"));
  ASSERT_TRUE(C["chief"].Send(8115, "remove nobody"));
  ExpectAllSilent();
  EXPECT_EQ(List(Friends), (Strings{"carol"}));
}

// The form a linked server relays has a third word: applied only with AcceptFriends on, and then
// without notices.
TEST_F(FriendsTest, RelayedForm) {
  StartWith({{"chief", 3}, {"mod", 2}}, {"chief", "mod", "dave"});
  // The extra word alone selects the relayed form, even from a local administrator. With the
  // setting off it is dropped without an answer.
  ASSERT_TRUE(C["chief"].Send(8115, "add dave 0"));
  ExpectAllSilent();
  EXPECT_EQ(List(Friends), Strings{});
  Server.Locked([] { Server_AcceptFriends = true; });
  ASSERT_TRUE(C["chief"].Send(8115, "add Dave 0"));
  ExpectAllSilent();
  EXPECT_EQ(List(Friends), (Strings{"dave"}));
  // The missing notices do not mean a lesser effect: dave's connection is marked as by an ordinary
  // add.
  EXPECT_TRUE(ConnIsFriend("dave"));
  ASSERT_TRUE(C["chief"].Send(8115, "remove dave 0"));
  ExpectAllSilent();
  EXPECT_EQ(List(Friends), Strings{});
  Server.Locked([] { Server_AcceptFriends = false; });
}

TEST_F(FriendsTest, RefusalsAndSyntax) {
  StartWith({{"chief", 3}, {"mod", 2}}, {"chief", "mod"});
  // Level 2 is refused on both lists, even for a mere "list"; the tests that succeed use level 3.
  ASSERT_TRUE(C["mod"].Send(8115, "add bob"));
  ExpectFrames(C["mod"], {{404, "Permission denied"}});
  ASSERT_TRUE(C["mod"].Send(8137, "list"));
  ExpectFrames(C["mod"], {{404, "Permission denied"}});
  for (const char *Text : {"", "bogus bob"}) {
    SCOPED_TRACE(Text);
    ASSERT_TRUE(C["chief"].Send(8115, Text));
    ExpectFrames(C["chief"], {{404, "wrong number of arguments"}});
    Dispatch("chief", 8115, Text, qText);
    ExpectFrames(C["chief"], {{403, std::string("#room Server ") + FriendsSyntax}});
    Dispatch("chief", 8137, Text, qText);
    ExpectFrames(C["chief"], {{403, std::string("#room Server ") + Friends2Syntax}});
  }
  EXPECT_EQ(C["mod"].BeforeFence(), "");
}

TEST_F(FriendsTest, ServerFriends) {
  StartWith({{"chief", 3}, {"mod", 2}}, {"chief", "mod", "bob"});
  // Unlike 8115, adding here is silent for everyone, the first time as well as for the duplicate.
  ASSERT_TRUE(C["chief"].Send(8137, "add Bob"));
  ASSERT_TRUE(C["chief"].Send(8137, "add bob"));
  ExpectAllSilent();
  EXPECT_FALSE(ConnIsFriend("bob"));
  ASSERT_TRUE(C["chief"].Send(8137, "list"));
  ExpectFrames(C["chief"], {{404, "Friend:        \t\tTime online:"}, {404, "bob    \t\t0:00"}, {404, "."}});
  ASSERT_TRUE(C["chief"].Send(8137, "remove BOB"));
  // Removal is announced to the moderators, in a text that does not name the server. Repeating it
  // finds no entry and is silent again.
  for (const char *Mod : {"chief", "mod"})
    ExpectFrames(C[Mod], {{404, "chief removed bob from the server friends list"}});
  ASSERT_TRUE(C["chief"].Send(8137, "remove bob"));
  ExpectAllSilent();
  EXPECT_EQ(List(Friends2), Strings{});
  EXPECT_EQ(List(Friends), Strings{});
}

// A cloaked administrator is "Operator" to the level-1 friend, but named to the moderators.
TEST_F(FriendsTest, CloakedSenderIsOperatorToTheFriend) {
  StartWith({{"ghosty", 3, flagCloaked}, {"mod", 2}}, {"ghosty", "mod", "bob"});
  ASSERT_TRUE(C["ghosty"].Send(8115, "add bob"));
  ExpectFrames(C["bob"], {{404, "Operator added you to friends list"}});
  ExpectFrames(C["mod"], {{404, "ghosty added bob to the friends list of brenvolt.test"}});
}

// Neither list takes a nick that would not stay one line of its file; blanks and control characters
// at the ends are trimmed away.
TEST_F(FriendsTest, ControlCharactersNeverEnterTheLists) {
  StartWith({{"chief", 3}}, {"chief"});
  // The first three have the control character inside the nick, where trimming the ends cannot
  // reach it. The last is a lone DEL, which leaves no nick.
  for (const char *Text : {"add a\tb", "add x\ry", "add line\nbreak", "add \x7f"}) {
    ASSERT_TRUE(C["chief"].Send(8115, Text));
    ASSERT_TRUE(C["chief"].Send(8137, Text));
  }
  // The tab in front and the \x01 behind are cut off, leaving zed.
  ASSERT_TRUE(C["chief"].Send(8115, "add \tzed\x01"));
  Drain(C["chief"]);
  EXPECT_EQ(List(Friends), (Strings{"zed"}));
  EXPECT_EQ(List(Friends2), Strings{});
}

// A friend's login plays "friendlogin.wav" while [Server] FriendSound is on; another user's does not,
// nor a friend's with the setting off.
TEST_F(FriendsTest, FriendLoginPlaysItsSound) {
  auto Record = RecordSounds();
  StartWith({}, {});
  // The sample bytes spell "friend", so the recording shows which file was played and how often.
  Server.Dir().Write("friendlogin.wav", WaveFile(1, 8000, 8, "friend"));
  Server.Locked([] {
    Log_Login = true;
    Server_FriendSound = true;
    AddFriendNick(Friends, "bob");
    AddFriendNick(Friends, "carol");
  });
  LogInAll({"dave", "bob"});
  // Bob's sound must be finished before the setting goes off, or the change could reach his login
  // too.
  ASSERT_TRUE(Record->WaitClosed(1));
  Server.Locked([] { Server_FriendSound = false; });
  LogInAll({"carol"});
  std::lock_guard<std::mutex> Guard(Record->Lock);
  // A sound for dave or carol as well would make this "friendfriend" and raise the count of opened
  // outputs to 2.
  EXPECT_EQ(std::string(Record->Samples.begin(), Record->Samples.end()), "friend");
  EXPECT_EQ(Record->Opened.size(), 1u);
}
