/*
 * Drives a server through client connections and checks the numbered frames that come back for
 * private messages, hotlists, ignore lists, link speed queries and server lists. Each test calls
 * Start first, with its accounts and sometimes extra settings, then LogInAll, and only then sends
 * commands. Most commands sit in tables whose rows run in order on the same connections, so a row
 * can depend on what earlier rows left behind. State that frames do not show is read or set
 * directly inside Server.Locked.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/slist.h"
#include "base/vars.h"
#include "config/settings.h"
#include "loop/localusers.h"
#include "protocol/handler.h"
#include "protocol/messages.h"
#include "protocol/online_fixture.h"
#include "state/users.h"
#include "transport/servers.h"

namespace {

class MessagesTest : public OnlineTest {
protected:
  // Gives bob the value 7, which the 209 and 601 answers later report as "Bob 7"; cloakmod, logged
  // in without such an entry, shows 3.
  void LogInAll(const std::vector<std::string> &Nicks) { OnlineTest::LogInAll(Nicks, {{"bob", 7}}); }

  // One command and its full answer. An empty Want is a real expectation: the command must bring
  // the sender no frame.
  struct Step {
    const char *Who;
    uint16_t Id;
    std::string Text;
    std::vector<NapFrame> Want; // what the sender receives, exactly
  };

  // Sends each step and checks its answer before the next goes out, so a wrong frame is reported
  // against the step that caused it. A failed ASSERT leaves only this function; the calling test
  // carries on after it.
  void Run(const std::vector<Step> &Steps) {
    for (const Step &S : Steps) {
      SCOPED_TRACE(std::string(S.Who) + " " + std::to_string(S.Id) + " \"" + S.Text + "\"");
      ASSERT_TRUE(C[S.Who].Send(S.Id, S.Text));
      ExpectFrames(C[S.Who], S.Want);
    }
  }
};

} // namespace

// One private message per row: what reaches the recipient, or the answer the sender gets; a row with
// no frame expects nothing at either end.
TEST_F(MessagesTest, PrivateMessages) {
  // The number is the level the rows rely on: 0 leech, 2 moderator, 3 admin, 4 elite. Alice is not
  // listed and acts as the level 1 user.
  Start({{"mod", 2},
         {"muzzled", 1, flagMuzzled},
         {"cloakadm", 3, flagCloaked},
         {"hidemod", 2, modeMsg},
         {"topdog", 4},
         {"chief", 3},
         {"lurker", 0}});
  LogInAll({"alice", "bob", "pest", "lurker", "mod", "muzzled", "cloakadm", "hidemod", "topdog", "chief"});
  // Bob ignores one ordinary user and one moderator. Both 322 answers are read here so that they
  // are not taken for the result of a row below.
  ASSERT_TRUE(C["bob"].Send(322, "Pest"));
  ASSERT_TRUE(C["bob"].Send(322, "mod"));
  ASSERT_EQ(C["bob"].Expect(322, 3000), "Pest");
  ASSERT_EQ(C["bob"].Expect(322, 3000), "mod");

  // Receiver is whoever should get the frame, not always the addressee: for a refusal it is the
  // sender.
  struct Case {
    const char *Name;
    const char *Sender;
    uint16_t Id;
    std::string Text;
    const char *Receiver;
    uint16_t WantId; // 0: nothing arrives
    std::string Want;
  };
  // Longer than the 1024 limit, which counts the text without the name: bob gets "alice " plus
  // 1024 letters, 1030 characters in all.
  const std::string Long(2000, 'x');
  const std::vector<Case> Cases = {
      {"delivered", "alice", 205, "Bob hello  there", "bob", 205, "alice hello  there"},
      {"cut to 1024", "alice", 205, "bob " + Long, "bob", 205, "alice " + Long.substr(0, 1024)},
      {"rtf anywhere", "chief", 205, "bob see {\\RtF1 x}", "bob", 0, ""},
      {"blank text", "chief", 205, "bob  \t ", "bob", 0, ""},
      {"offline, lower-cased", "alice", 205, "GhosT hi", "alice", 404, "user ghost is not online"},
      {"leech to user", "lurker", 205, "alice hi", "alice", 0, ""},
      {"leech to moderator", "lurker", 205, "mod hi", "mod", 205, "lurker hi"},
      {"muzzled to user", "muzzled", 205, "alice hi", "muzzled", 404, "Permission denied"},
      {"muzzled to moderator", "muzzled", 205, "mod hi", "mod", 205, "muzzled hi"},
      {"cloaked admin to level 1", "alice", 205, "CloakAdm hi", "alice", 404, "user cloakadm is not online"},
      {"cloaked admin to moderator", "mod", 205, "cloakadm hi", "cloakadm", 205, "mod hi"},
      {"ignored sender", "pest", 205, "Bob hi", "pest", 404, "user Bob is not online"},
      {"ignored moderator", "mod", 205, "bob hi", "bob", 205, "mod hi"},
      {"recipient hides MSG", "alice", 205, "hidemod hi", "hidemod", 0, ""},
      {"leech to NickServ", "lurker", 205, "NickServ help", "lurker", 205, "NickServ Permission denied"},
      {"user to OperServ", "alice", 205, "operserv help", "alice", 205, "OperServ Permission denied"},
      {"user to ChanServ", "alice", 205, "ChanServ frob", "alice", 205, "ChanServ Invalid command [frob]"},
      {"no words", "alice", 205, "", "alice", 404, "wrong number of arguments"},
      {"8121 from elite", "topdog", 8121, "alice hello you", "alice", 205, "Server hello you"},
      {"8121 from admin", "chief", 8121, "alice hi", "chief", 404, "Permission denied"},
      {"8121 to a moderator", "topdog", 8121, "mod hi", "topdog", 404, "Permission denied"},
      {"8121 to nobody", "topdog", 8121, "Ghost hi", "topdog", 404, "user Ghost is not online"},
      {"8121 blank", "topdog", 8121, "alice   ", "alice", 0, ""},
  };
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.Name);
    ASSERT_TRUE(C[K.Sender].Send(K.Id, K.Text));
    // Silence has to be checked at both ends, since a dropped message must neither arrive nor be
    // answered with an error.
    if (K.WantId == 0) {
      EXPECT_EQ(C[K.Sender].BeforeFence(), "");
      EXPECT_EQ(C[K.Receiver].BeforeFence(), "");
      continue;
    }
    ExpectFrames(C[K.Receiver], {{K.WantId, K.Want}});
    // When sender and receiver are the same, the expected frame has just been read from that
    // connection; otherwise the sender must have received nothing.
    if (std::string(K.Sender) != K.Receiver) {
      EXPECT_EQ(C[K.Sender].BeforeFence(), "");
    }
  }
}

// The console's private messages go to the window.
TEST_F(MessagesTest, MessageToTheConsoleReachesTheWindow) {
  Start({});
  LogInAll({"alice"});
  const std::string Console = Server.Locked([] { return ConsoleUser->User->Nick; });
  // The result is thrown away: this clears items queued before the message, so the search below
  // looks at later ones.
  Server.TakeWindowItems();
  ASSERT_TRUE(C["alice"].Send(205, Console + " hello operator"));
  ASSERT_TRUE(Server.WaitPasses(3));
  bool Seen = false;
  // Other items may be queued as well, so one match anywhere is enough. The text starts with the
  // sender's name in place of the addressee's.
  for (const TNapDoubleCmd &Item : Server.TakeWindowItems())
    Seen = Seen || (Item.Id == 4 && Item.Data == 205 && Item.Text1 == "alice hello operator");
  EXPECT_TRUE(Seen);
}

// With a limit of 3, alice holds bob, carol and cloakmod, so dave is turned away without an
// answer. The level 2 mod goes past the limit and ends with 4 entries.
TEST_F(MessagesTest, Hotlist) {
  Start({{"mod", 2}, {"cloakmod", 2, flagCloaked}}, "[Server]\r\nMaxHotList=3\r\n");
  LogInAll({"alice", "bob", "mod", "cloakmod"});
  Run({
      {"alice", 207, "Bob", {{301, "Bob"}, {209, "Bob 7"}}},
      {"alice", 207, "bob", {}},
      {"alice", 207, "operserv", {{302, "operserv"}}},
      {"alice", 208, "operserv", {}},
      {"alice", 208, "carol", {}},
      {"alice", 207, "", {{404, "wrong number of arguments"}}},
      // A cloaked user is not shown online to a level-1 watcher, but is watched.
      {"alice", 207, "cloakmod", {{301, "cloakmod"}}},
      {"alice", 207, "dave", {}},
      {"mod", 207, "CloakMod", {{301, "CloakMod"}, {209, "CloakMod 3"}}},
      {"mod", 207, "a1", {{301, "a1"}}},
      {"mod", 207, "a2", {{301, "a2"}}},
      {"mod", 207, "a3", {{301, "a3"}}},
      {"alice", 303, "BOB", {}},
  });
  // Command 208 sends no answer, so only the list itself shows that it stored carol and not
  // operserv. Removing "BOB" took out the entry added as "Bob", leaving 2.
  Server.Locked([] {
    const TSList &List = db_online->FindUser("alice")->Local->Hotlist;
    EXPECT_EQ(List.Count, 2);
    EXPECT_TRUE(SListContains(List, "cloakmod", false));
    EXPECT_TRUE(SListContains(List, "carol", false));
    EXPECT_EQ(db_online->FindUser("mod")->Local->Hotlist.Count, 4);
  });
  // bob left alice's hotlist: his logout is no news to her; cloakmod's still is, through the index.
  C["bob"].Close();
  C["cloakmod"].Close();
  EXPECT_EQ(C["mod"].Expect(210, 3000), "CloakMod");
  // Both logouts must be complete before alice is checked, or her silence could just mean that
  // they were still being handled.
  ASSERT_TRUE(
      Server.WaitUntil([] { return !db_online->FindUser("bob") && !db_online->FindUser("cloakmod"); }));
  EXPECT_EQ(C["alice"].BeforeFence(), "");
}

// Names match in any letter case: "BOB" is a duplicate of "Bob". The list comes back newest first,
// in lower case, and ends with its count. At the limit of 2 alice gets 324 for dave, while mod may
// add a third. Command 326 empties the list and answers with the number removed: 1, then 0.
TEST_F(MessagesTest, IgnoreList) {
  Start({{"mod", 2}}, "[Server]\r\nMaxIgnoreList=2\r\n");
  LogInAll({"alice", "mod"});
  Run({
      {"alice", 320, "", {{320, "0"}}},
      {"alice", 322, "Bob", {{322, "Bob"}}},
      {"alice", 322, "BOB", {{325, "BOB"}}},
      {"alice", 322, "carol", {{322, "carol"}}},
      {"alice", 320, "", {{321, "carol"}, {321, "bob"}, {320, "2"}}},
      {"alice", 322, "dave", {{324, "dave"}}},
      {"mod", 322, "x", {{322, "x"}}},
      {"mod", 322, "y", {{322, "y"}}},
      {"mod", 322, "z", {{322, "z"}}},
      {"alice", 323, "CaRoL", {{323, "CaRoL"}}},
      {"alice", 323, "zed", {{324, "zed"}}},
      {"alice", 322, "", {{404, "wrong number of arguments"}}},
      {"alice", 326, "", {{326, "1"}}},
      {"alice", 326, "", {{326, "0"}}},
  });
}

TEST_F(MessagesTest, LinkSpeedResumeAndServerListWithoutLinks) {
  Start({{"mod", 2}});
  LogInAll({"alice", "bob", "mod"});
  Run({
      {"alice", 600, "Bob", {{601, "Bob 7"}}},
      {"alice", 600, "ghost", {{404, "user ghost is not online"}}},
      {"alice", 215, "", {{217, ""}}},
      {"alice", 10112, "", {{10112, ""}}},
  });
  // The same command with qOperServ answers in words, as a 205 message from OperServ, where a
  // client's own request gets just the empty closing frame.
  Dispatch("mod", 10112, "", qOperServ);
  ExpectFrames(C["mod"], {{205, "OperServ no linked servers"}});
}

// Only logged-in servers are listed; a young connection sees host names, an older one aliases.
TEST_F(MessagesTest, ServerListForms) {
  // The alias contains a space, so the listing puts it in quotes.
  Start({{"mod", 2}}, "[Server]\r\nAlias=my net\r\nMaxConnections=500\r\n");
  LogInAll({"alice", "mod"});
  Server.Locked([] {
    OwnServerName = "brenvolt.test";
    // Derives the figures from the port so that each server's are distinct: 8888 gives handle 88,
    // 8 users and a maximum of 88; 9999 gives 99, 9 and 99.
    auto Add = [](const char *Name, const char *Alias, int32_t Port, TServer *Parent, bool LoggedIn) {
      auto *S = new TServer();
      S->Name = Name;
      S->Alias = Alias;
      S->Port = Port;
      S->Parent = Parent;
      S->LoggedIn = LoggedIn;
      S->Handle = Port % 100;
      S->Users = Port / 1000;
      S->MaxUsers = Port / 100;
      db_servers->Add(S);
      return S;
    };
    TServer *Hub = Add("hub.one", "HubOne", 8888, nullptr, true);
    Add("idle.two", "", 7777, nullptr, false);
    // It has no alias, so it keeps its host name in both forms of the list. Its parent is Hub,
    // which is why its line starts with the hub's name instead of this server's.
    Add("leaf.three", "", 9999, Hub, true);
    // Set by hand because the servers were added directly; idle.two is not logged in and is not
    // counted.
    num_servers = 2;
  });
  Run({{"alice",
        10112,
        "",
        {{10112, "brenvolt.test 0 hub.one 8888 1"}, {10112, "hub.one 0 leaf.three 9999 1"}, {10112, ""}}}});
  Server.AdvanceTick(10001);
  // Handlers read the tick a pass copied at its start: the next passes see the new one.
  Server.WaitPasses(2);
  Run({{"alice",
        10112,
        "",
        {{10112, "\"my net\" 0 HubOne 8888 1"}, {10112, "HubOne 0 leaf.three 9999 1"}, {10112, ""}}}});
  // Read from the server instead of being written as a fixed number. The total adds the links' 8 +
  // 9 = 17 users to it, and the maximum is 500 + 88 + 99 = 687.
  const int32_t Users = Server.Locked([] { return LocalUsers; });
  Dispatch("mod", 10112, "", qText);
  ExpectFrames(C["mod"], {
                             {403, "#room Server Servers linked to brenvolt.test"},
                             {403, "#room Server hub.one:8888\t   id=88, users=8/88"},
                             {403, "#room Server leaf.three:9999 (->hub.one)\t   id=99, users=9/99"},
                             {403, "#room Server Total: 2 linked servers. (" + std::to_string(Users + 17) +
                                       "/687 users)"},
                         });
  // The servers were put in by hand, so the test also takes them out, with the count and the list
  // reset under one lock.
  Server.Locked([] {
    num_servers = 0;
    FreeServers();
  });
}
