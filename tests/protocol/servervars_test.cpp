/*
 * Exercises the server variables end to end: text typed by logged-in clients, the console or a
 * linked server's user goes through the command handlers, and the result is checked both in the
 * answering frames and in the variable itself. The server runs on its own thread, so reads of its
 * state go through Server.Locked, while answers are taken from the clients' queues. Those queues
 * carry over from one step to the next, which is why tests that compare frames drain them after a
 * change that is announced to several clients.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/classes2.h"
#include "config/loadconfig.h"
#include "config/servervars.h"
#include "config/settings.h"
#include "loop/thread.h"
#include "protocol/oper_fixture.h"
#include "protocol/servervars.h"

namespace {

// Logs in one client per privilege step. "alice" is given no level here, so she stands for the
// ordinary user, while "top" and "own" share level 4 and differ just in ownership.
class ServerVarTest : public OperTest {
protected:
  // "own" is the configured owner; "top" an elite who is not.
  void StartVars(const std::string &More = "") {
    StartChannels({{"adm", 3}, {"top", 4}, {"own", 4}}, "AllowCreate=1\r\n",
                  "[Server]\r\nRegisteredUser=own\r\n" + More);
    LogInAll({"alice", "adm", "top", "own"});
  }
  // Gives "?" for an unknown name, so a misspelt variable fails a comparison instead of
  // dereferencing null.
  std::string Shown(const std::string &Name) {
    return Server.Locked([&] {
      const TServerVar *V = FindServerVar(Name);
      return V ? ServerVarText(*V) : std::string("?");
    });
  }
  // Every variable's shown value.
  std::map<std::string, std::string> AllShown() {
    // All three lists are read under one lock, so the map is a single consistent snapshot. The
    // unchecked dereference relies on each listed name being found, which
    // GroupsAreSortedAndComplete asserts.
    return Server.Locked([] {
      std::map<std::string, std::string> R;
      for (int Selector = 1; Selector <= 3; Selector++) {
        const TMyStringList &List = VarListOfSelector(Selector);
        for (int32_t I = 0; I < List.Count; I++)
          R[List[I]] = ServerVarText(*FindServerVar(List[I]));
      }
      return R;
    });
  }
};

// One set command and its outcome. Because an empty Shown means refusal, a case cannot describe a
// variable that ends up showing empty text; likewise a negative Stored skips the check on the raw
// value.
struct SetCase {
  const char *Who;
  uint16_t Id;
  std::string Text;  // as typed
  std::string Shown; // the value shown afterwards; empty: the set answers BADVAR
  int64_t Stored = -1; // the stored value, where it differs from what is shown
};

} // namespace

// The three name lists hold every variable once, each in alphabetical order.
TEST(ServerVarLists, GroupsAreSortedAndComplete) {
  // Exact sizes, so adding or removing a variable means updating the number of its group here.
  EXPECT_EQ(VarListGeneral().Count, 61);
  EXPECT_EQ(VarListShare().Count, 43);
  EXPECT_EQ(VarListRestricted().Count, 62);
  for (int Selector = 1; Selector <= 3; Selector++) {
    const TMyStringList &List = VarListOfSelector(Selector);
    for (int32_t I = 0; I < List.Count; I++) {
      ASSERT_NE(FindServerVar(List[I]), nullptr) << List[I];
      // The strict comparison of neighbours rejects a duplicate within a list as well as a wrong
      // order.
      if (I > 0) {
        EXPECT_LT(CompareTextAZ(List[I - 1], List[I]), 0) << List[I];
      }
    }
  }
  EXPECT_TRUE(IsRestrictedVar("level3"));
  EXPECT_FALSE(IsKnownVar("nosuch"));
}

// Typed values across each kind's bounds and scales: what is stored and shown, or BADVAR. Scaling
// never wraps a value into the range.
TEST_F(ServerVarTest, BoundsAndScales) {
  StartVars();
  // The cases run in order against one server and depend on it: the second max_users 300 is
  // refused because the first made it current, registered_only is refused while network_hub is on,
  // and min_share 11 fails against the max_share 10 set just before. The huge numbers would land
  // in or near the range if 32 or 64 bits wrapped: 4294983 s is 4294983000 ms, which modulo 2^32
  // is 15704, above the accepted 15000; 1193048 h would become 5504 s. The level1 literal is split
  // because "be" would otherwise be read as part of the hex escape.
  const std::vector<SetCase> Cases = {
      {"top", 810, "max_users=300", "300"},
      {"top", 810, "max_users 300", ""}, // unchanged
      {"top", 810, "max_users 65536", ""},
      {"top", 810, "max_users -1", ""},
      {"top", 810, "max_users x", ""},
      {"top", 810, "stats_delay 10", ""},
      {"top", 810, "stats_delay 15", "15", 15000},
      {"top", 810, "stats_delay 4294983", ""},
      {"top", 810, "memory_limit 2047", "2047", 2047 * 1048576LL},
      {"top", 810, "memory_limit 2048", ""},
      {"top", 810, "memory_limit 4097", ""},
      {"top", 810, "timeout_login 300", "300", 300000},
      {"top", 810, "timeout_login 301", ""},
      {"top", 810, "lagmeterwallop 5", "5", 300000},
      {"top", 810, "lagmeterwallop 6", ""},
      {"top", 810, "max_cpu_usage 65535", "65535"},
      {"top", 810, "mx_banhours 2", ""},
      {"top", 810, "allow_register maybe", ""},
      {"top", 810, "allow_register \"yes\"", "yes"},
      {"top", 810, "ALLOW_LINK None", "none", 2},
      {"top", 810, "allow_link sometimes", ""},
      {"top", 810, "auto_startup yes", "no"},
      {"top", 810, "network_hub on", "yes"},
      {"top", 810, "registered_only on", ""},
      {"top", 810, "network_hub off", "no"},
      {"top", 8141, "min_share_size 100", "100", 100 * 1048576LL},
      {"top", 8141, "min_share_size 15361", ""},
      {"top", 8141, "min_share_size 17592186044417", ""},
      {"top", 8141, "max_share 10", "10"},
      {"top", 8141, "min_share 11", ""},
      {"top", 8141, "min_share 10", "10"},
      {"top", 8141, "min_share_bantime 1440", "1440", 86400},
      {"top", 8141, "min_share_bantime 0", ""},
      {"top", 8141, "min_share_delay 60", "60", 3600000},
      {"top", 8141, "min_filesize_mp3 10737418240", "10737418240"},
      {"top", 8141, "min_filesize_mp3 10737418241", ""},
      {"own", 8142, "ann_delay 2", "7200"},
      {"own", 8142, "ann_delay 25", ""},
      {"own", 8142, "ann_delay 1193048", ""},
      {"own", 8142, "sockets_users_send 1023", ""},
      {"own", 8142, "auto_restart_interval 5", "5"},
      {"own", 8142, "auto_restart_interval 1441", ""},
      {"own", 8142, "level1 \"Mem\x01" "ber\rX\"", "MemberX"},
      {"own", 8142, "banmail ops@example.org", "ops@example.org"},
  };
  for (const SetCase &K : Cases) {
    SCOPED_TRACE(K.Text);
    // The name ends at a space or an equals sign, and is lower-cased because the announcement is
    // expected to spell it that way even for "ALLOW_LINK None".
    std::string Name = K.Text.substr(0, K.Text.find_first_of(" ="));
    for (char &Ch : Name)
      Ch = static_cast<char>(std::tolower(static_cast<unsigned char>(Ch)));
    const std::string Before = Shown(Name);
    Say(K.Who, K.Id, K.Text);
    if (K.Shown.empty()) {
      ExpectFrames(C[K.Who], {{404, Msg(132)}});
      // A refusal must also leave the old value in place, not just answer with an error.
      EXPECT_EQ(Shown(Name), Before);
      continue;
    }
    // Skips the name and its one separator. The announcement is expected to quote the value as
    // typed without its quotes, so "on" stays "on" there although the variable then shows "yes".
    std::string Value = K.Text.substr(Name.size() + 1);
    if (Value.size() > 1 && Value.front() == '"')
      Value = Value.substr(1, Value.size() - 2);
    EXPECT_EQ(C[K.Who].Expect(404, 3000), Msg(133, K.Who, Name, Value));
    EXPECT_EQ(Shown(Name), K.Shown);
    if (K.Stored >= 0) {
      // Value is an untyped pointer, so Kind decides the width to read; reading an Int32 variable
      // as 64 bits would take in neighbouring memory.
      EXPECT_EQ(Server.Locked([&] {
                  const TServerVar *V = FindServerVar(Name);
                  return V->Kind == TVarKind::Int64 ? *static_cast<int64_t *>(V->Value)
                                                    : int64_t{*static_cast<int32_t *>(V->Value)};
                }),
                K.Stored);
    }
    // The announcement reaches other clients too, and a leftover one would break the exact frame
    // comparison of a later refusal.
    DrainAll();
  }
  // Typed in hours, held in milliseconds: 5 becomes 18000000, and the refused 1441 after it
  // changed nothing.
  EXPECT_EQ(Server.Locked([] { return Server_AutoRestartIntervalMs; }), 5 * 3600000LL);
}

// Showing needs level 3, setting level 4; restricted names only the console and the owner, and with
// selector 3 every name; the owner rules of allow_link and max_cpu_disable.
TEST_F(ServerVarTest, Permissions) {
  StartVars();
  Say("alice", 810, "max_users");
  ExpectFrames(C["alice"], {{404, Msg(5)}});
  Say("adm", 810, "MAX_USERS");
  ExpectFrames(C["adm"], {{404, "max_users = " + Shown("max_users")}});
  Say("adm", 810, "max_users 5");
  ExpectFrames(C["adm"], {{404, Msg(5)}});
  Say("adm", 810, "nosuch");
  ExpectFrames(C["adm"], {{404, Msg(131)}});
  Say("adm", 8141, "");
  // The last name of the sorted group marks the end of the listing, which has no terminator of its
  // own that this test could wait for.
  const auto Lines = TextsUntil(C["adm"], 404, "wallop_serverban = " + Shown("wallop_serverban"));
  ASSERT_EQ(Lines.size(), 43u);
  EXPECT_EQ(Lines[0], "block_extchar = " + Shown("block_extchar"));

  Say("top", 810, "max_users 5");
  // Read from "adm", who did not send the command, to show that a change is announced to others as
  // well.
  ExpectFrames(C["adm"], {{404, Msg(133, "top", "max_users", "5")}});
  DrainAll();
  Say("top", 810, "nosuch 1");
  // An unknown name gets message 132 when setting, but 131 when showing, as above.
  ExpectFrames(C["top"], {{404, Msg(132)}});
  Say("top", 810, "log_commands on");
  // A restricted name draws two answers, the permission message and then the general refusal.
  // Message 8142 below is turned down with the permission message alone, even for an unrestricted
  // name.
  ExpectFrames(C["top"], {{404, Msg(5)}, {404, Msg(132)}});
  Say("top", 8142, "max_users 6");
  ExpectFrames(C["top"], {{404, Msg(5)}});
  Say("own", 8142, "max_users 6");
  EXPECT_EQ(C["own"].Expect(404, 3000), Msg(133, "own", "max_users", "6"));
  Say("own", 810, "log_commands on");
  EXPECT_EQ(C["own"].Expect(404, 3000), Msg(133, "own", "log_commands", "on"));
  DrainAll();
  Server.PostConsoleCommand(8142, "log_commands off");
  // Console commands bring no client answer to wait for, so the loop is given a few passes before
  // the value is read.
  Server.WaitPasses(3);
  EXPECT_EQ(Shown("log_commands"), "no");
  DrainAll();

  // While off, only the owner may touch max_cpu_disable; while custom, only the owner allow_link.
  Say("top", 810, "max_cpu_disable on");
  ExpectFrames(C["top"], {{404, Msg(5)}, {404, Msg(132)}});
  Say("own", 810, "allow_link custom");
  DrainAll();
  Say("top", 810, "allow_link all");
  ExpectFrames(C["top"], {{404, Msg(5)}, {404, Msg(132)}});
  EXPECT_EQ(Shown("allow_link"), "custom");
  Say("own", 810, "max_cpu_disable on");
  DrainAll();
  Say("top", 810, "max_cpu_disable off");
  // Now that the owner has switched it on, a level 4 user who is not the owner may switch it off.
  ExpectFrames(C["adm"], {{404, Msg(133, "top", "max_cpu_disable", "off")}});
}

// Changed variables reach "config.tzl" with the next save and come back after a restart (memory_limit
// is never read back, and blocking one client kind blocks its relatives on loading: neither is here).
TEST_F(ServerVarTest, SetsSurviveSaveAndLoad) {
  StartVars();
  for (const char *Text : {"max_users 321", "stats_delay 45", "max_clones 7", "allow_link none",
                           "lagmeterwallop 3", "winmx_detect on", "max_cpu_usage 40000"})
    Say("own", 810, Text);
  for (const char *Text : {"min_share_size 250", "min_share_bantime 90", "max_filesize_video 123456789",
                           "min_share_delay 7", "share_checkdup off"})
    Say("own", 8141, Text);
  for (const char *Text : {"ann_delay 3", "level2 Helper", "auto_restart_interval 12", "banmail \"a b\"",
                           "flood_max_same_message 9", "auto_friendadd on"})
    Say("own", 8142, Text);
  const auto Before = AllShown();
  // Confirms that the sets took effect before saving; otherwise the comparison below could pass by
  // matching defaults with defaults.
  EXPECT_EQ(Before.at("level2"), "Helper");
  EXPECT_EQ(Before.at("banmail"), "a b");
  ASSERT_TRUE(Server.Locked([] { return Saveconfig(); }));
  // The clients belong to the running server, so they are dropped before it stops.
  C.clear();
  Server.Stop();
  Server.Start();
  const auto After = AllShown();
  // Compares the untouched variables too, so a set or a load that disturbs an unrelated one is
  // caught.
  for (const auto &[Name, Value] : Before)
    EXPECT_EQ(After.at(Name), Value) << Name;
}

// A shorter restart interval moves the automatic restart forward.
TEST_F(ServerVarTest, RestartIntervalMovesTheRestart) {
  StartVars("AutoRestart=1\r\nAutoRestartInterval=24\r\n");
  // 61 minutes is short of the 24 hour interval but beyond the 1 hour set below, so after that
  // change a further 30 seconds is enough for the restart to come due.
  Server.AdvanceTick(3600000 + 60000);
  Server.WaitPasses(5);
  auto Restarts = [&] {
    int N = 0;
    for (const TNapDoubleCmd &Item : Server.TakeWindowItems())
      N += Item.Id == 3;
    return N;
  };
  EXPECT_EQ(Restarts(), 0);
  Say("own", 8142, "auto_restart_interval 1");
  Server.AdvanceTick(30000);
  Server.WaitPasses(5);
  // At least one, since several passes run and the request may be posted more than once.
  EXPECT_GE(Restarts(), 1);
  EXPECT_EQ(Server.Locked([] { return ShutdownBy; }), "AutoRestart Bot");
}

// An operator on another server: every answer is an 8034 line to his server, starting with his nick,
// the route and this server's name.
TEST_F(ServerVarTest, RemoteRequests) {
  StartVars();
  TOnlineUser *Far = Server.AddRemoteUser("far", 4);
  TOnlineUser *Low = Server.AddRemoteUser("low", 3);
  const std::string Own = Server.Locked([] { return OwnServerName; });
  // Calls the handler directly in place of a link message. The command globals are set and used
  // under a single lock because the server's own thread works with them too.
  auto Run = [&](TOnlineUser *User, const std::string &Text, int32_t Selector) {
    Server.Locked([&] {
      CmdUser = User;
      CmdLocal = nullptr;
      query = qRelayed;
      RemoteVariableCommand(User, Text, Selector);
    });
    std::vector<std::string> Texts;
    // Checks the message number and destination of each line here, so the expectations below
    // compare text alone.
    for (const auto &Sent : TakeLinkSent()) {
      EXPECT_EQ(Sent.Id, 8034);
      EXPECT_EQ(Sent.Server, "peer.test");
      Texts.push_back(Sent.Text);
    }
    return Texts;
  };
  const std::string P = "far #ops " + Own + " ";
  EXPECT_EQ(Run(Far, "#ops max_users", 1), std::vector<std::string>{P + "max_users = " + Shown("max_users")});
  EXPECT_EQ(Run(Far, "1 nosuch", 1), std::vector<std::string>{"far 1 " + Own + " " + Msg(131)});
  // Differs from a local set, where an unknown name is answered with 132.
  EXPECT_EQ(Run(Far, "#ops nosuch 5", 1), std::vector<std::string>{P + Msg(131)});
  // On success this server's name appears as the one who made the change, inside message 133,
  // instead of standing before the message as in P.
  EXPECT_EQ(Run(Far, "#ops max_users=77", 3), std::vector<std::string>{"far #ops " + Msg(133, Own, "max_users", "77")});
  EXPECT_EQ(Shown("max_users"), "77");
  EXPECT_EQ(Run(Far, "#ops max_users 77", 1), std::vector<std::string>{P + Msg(132)});
  // A remote refusal is one line, where a local client gets two.
  EXPECT_EQ(Run(Far, "#ops log_commands on", 1), std::vector<std::string>{P + Msg(5)});
  EXPECT_EQ(Run(Low, "#ops max_users 5", 1), std::vector<std::string>{"low #ops " + Own + " " + Msg(5)});
  // The same 43 variables that message 8141 lists locally, one link line each.
  EXPECT_EQ(Run(Far, "#ops", 2).size(), 43u);
}
