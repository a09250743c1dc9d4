#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "protocol/oper_fixture.h"

namespace {

class MiscTest : public OperTest {
protected:
  void StartMisc() {
    StartChannels({{"mod", 2}, {"top", 4}});
    LogInAll({"alice", "mod", "top"});
  }
  std::vector<std::string> Customs() {
    return Server.Locked([] {
      std::vector<std::string> R;
      for (const std::string &S : Blocked_CustomClient)
        if (!S.empty())
          R.push_back(S);
      return R;
    });
  }
  // The server answers a login from Client with anything but the e-mail line (3) of a login that
  // goes through: a refusal, or a close without a word.
  bool ClientRefused(const std::string &Nick, const std::string &Client) {
    auto F = LoginAnswer(Nick, Client);
    return !F || F->Id != 3;
  }
};

} // namespace

// Client classes by display name (any case), custom client texts added and removed; a custom text
// refuses logins whatever its letter case.
TEST_F(MiscTest, ClientBlocks) {
  StartMisc();
  struct Case {
    std::string Text;
    std::vector<NapFrame> Answer;
  };
  const std::vector<Case> Cases = {
      {"WinMX (normal) yes", {{404, "WinMX (normal)-> Yes"}}},
      {"winmx (NORMAL)", {{404, "WinMX (normal): Yes"}}},
      {"WinMX (normal) off", {{404, "WinMX (normal)-> No"}}},
      {"Lopster", {{404, "Lopster: No"}}},
      {"bogus yes", {{404, Msg(748)}}},
      {"custom", {}},
      {"custom yes", {}},
      {"custom Foo Bar yes", {{404, "Foo Bar-> Yes"}}},
      {"custom foo bar", {{404, "Foo Bar: Yes"}}},
      {"custom FOO BAR on", {{404, "Foo Bar-> Yes"}}},
      {"custom Baz", {{404, "Baz: No"}}},
      {"custom Baz no", {{404, "Baz-> No"}}},
      {"custom \"Ev\x01il\rClient\" yes", {{404, "EvilClient-> Yes"}}},
  };
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.Text);
    Say("mod", 8123, K.Text);
    ExpectFrames(C["mod"], K.Answer);
  }
  EXPECT_EQ(Customs(), (std::vector<std::string>{"Foo Bar", "EvilClient"}));
  EXPECT_FALSE(Server.Locked([] { return BlockedClients[2]; }));

  Say("mod", 8123, "");
  const auto Lines = TextsUntil(C["mod"], 404, "EvilClient : Blocked");
  ASSERT_EQ(Lines.size(), 46u);
  EXPECT_EQ(Lines[0], "Napster");
  EXPECT_EQ(Lines[43], "Other");
  EXPECT_EQ(C["mod"].Expect(8123, 3000), "");

  Say("alice", 8123, "");
  ExpectFrames(C["alice"], {{404, Msg(5)}});

  Say("mod", 8123, "custom TESTclient yes");
  Drain(C["mod"]);
  EXPECT_TRUE(ClientRefused("bob", "TestClient 1.0"));
  EXPECT_FALSE(ClientRefused("carol", "Other 2.0"));
  Say("mod", 8123, "custom Foo Bar no");
  ExpectFrames(C["mod"], {{404, "Foo Bar-> No"}});
  EXPECT_EQ(Customs(), (std::vector<std::string>{"EvilClient", "TESTclient"}));

  // With every slot taken a new text is refused.
  Server.Locked([] {
    for (std::string &S : Blocked_CustomClient)
      if (S.empty())
        S = "filler";
  });
  Say("mod", 8123, "custom another yes");
  ExpectFrames(C["mod"], {{404, Msg(4)}});
}

// The alias listing, the reset of the link passwords (console only) and the disabled command.
TEST_F(MiscTest, AliasesPasswordsAndDisabled) {
  StartMisc();
  Server.AddRemoteUser("far");
  const std::string Own = Server.Locked([] { return OwnServerName + "  \t" + Server_Alias; });
  Say("mod", 8119, "");
  ExpectFrames(C["mod"], {{404, Own}, {404, Msg(107, "1")}});
  Say("alice", 8119, "");
  ExpectFrames(C["alice"], {{404, Msg(5)}});

  auto Password = [&] {
    return Server.Locked([] { return static_cast<TServer *>(db_servers->List[0])->MyPassword; });
  };
  Say("top", 8125, "stolen");
  ExpectFrames(C["top"], {{404, Msg(5)}});
  EXPECT_EQ(Password(), DefaultLinkPassword);
  Server.PostConsoleCommand(8125, "fresh words");
  Server.WaitPasses(3);
  EXPECT_EQ(Password(), "fresh");

  Say("alice", 8128, "whatever it says");
  ExpectFrames(C["alice"], {{404, "That function is disabled"}});
}
