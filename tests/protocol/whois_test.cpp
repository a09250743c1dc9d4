#include "protocol/whois.h"

#include <arpa/inet.h>

#include <string>
#include <vector>

#include "base/convert.h"
#include "base/slxsock.h"
#include "config/settings.h"
#include "peer_fixture.h"
#include "protocol/chanmembers.h"
#include "state/blocks.h"
#include "state/channels.h"

namespace {

class WhoisTest : public PeerTest {
protected:
  // The port the server sees Nick's connection come from.
  std::string RemotePortOf(const std::string &Nick) {
    return Server.Locked([&] {
      sockaddr_in A{};
      SockPeerAddr(db_online->FindUser(Nick)->Local->Socket, A);
      return std::to_string(ntohs(A.sin_port));
    });
  }

  static std::string Whois(NapClient &C, const std::string &Nick) {
    EXPECT_TRUE(C.Send(603, Nick));
    auto Line = C.Expect(604, 3000);
    return Line ? *Line : "(no 604)";
  }

  // The texts of the 404 frames that arrive until a pause.
  static std::vector<std::string> Notices(NapClient &C) { return Texts(C, 404, 300); }

  // The reply lines of a typed text command (403 "#test Server <text>"), without their prefix.
  static std::vector<std::string> TextReplies(NapClient &C) {
    std::vector<std::string> Out;
    for (const std::string &T : Texts(C, 403, 300))
      Out.push_back(T.rfind("#test Server ", 0) == 0 ? T.substr(13) : "(bad) " + T);
    return Out;
  }
};

} // namespace

// 604 field by field: what an ordinary user sees of another, what a moderator sees (counters, address,
// ports, server, blocked files, whole gigabytes), and an ordinary user's view of himself: the
// privileged fields with the server's alias, then the statistics line.
TEST_F(WhoisTest, FieldsForOrdinaryPrivilegedAndSelf) {
  Register("Mod", 2);
  Start([] {
    BlockList_AllowShare = true;
    AddBlockLine("0 forbidden", true);
  });
  NapClient Amy = LogIn("amy"), Bob = LogIn("bob"), Mod = LogIn("Mod");
  Share(Bob, "bob",
        {"C:\\music\\first song.mp3", "C:\\music\\second song.mp3", "C:\\music\\forbidden song.mp3"},
        1500000000);
  // Channels come from the start-up once it loads them; until then the test makes the list itself.
  const bool OwnChannels =
      Server.Locked([] { return ch == nullptr ? (ch = new TChannelList(), true) : false; });
  Server.Locked([] {
    TOnlineUser *B = db_online->FindUser("bob");
    B->Downloads = 2;
    B->Uploads = 1;
    B->TotalDownloads = 7;
    B->TotalUploads = 9;
    for (const char *Name : {"#first", "#second"}) {
      auto *C = new TChannel(Name);
      ch->Add(C);
      JoinChannelUser(C, B);
    }
  });
  SetTime(Now + 3725);

  const std::string Ordinary = "Bob \"User\" 3725 \"#first #second \" \"Active\" 2 2 1 3 \"TestClient 1.0\"";
  EXPECT_EQ(Whois(Amy, "Bob"), Ordinary);
  EXPECT_EQ(Whois(Mod, "Bob"),
            Ordinary + " 7 9 127.0.0.201 " + RemotePortOf("bob") + " 6699 anon@testnet brenvolt.test 1 2");
  EXPECT_EQ(Whois(Amy, "amy"),
            "amy \"User\" 3725 \"\" \"Active\" 0 0 0 3 \"TestClient 1.0\" 0 0 127.0.0.200 " +
                RemotePortOf("amy") + " 6699 anon@testnet testnet 0 0");
  EXPECT_EQ(Amy.Expect(214, 3000), "4 2 2");
  EXPECT_EQ(Amy.BeforeFence(), "");
  Server.Stop();
  if (OwnChannels)
    FreeChannels();
}

// The status word: hotlist and ignore list of the target (any letter case), the cloak shown to
// moderators before them; a cloaked moderator is a registered user who is offline to level 1.
TEST_F(WhoisTest, StatusWordAndCloakedModerator) {
  Register("Mod", 2);
  Register("cmod", 2, flagCloaked, 1600000123);
  Start();
  NapClient Amy = LogIn("amy"), Bob = LogIn("bob"), Mod = LogIn("Mod"), CMod = LogIn("cmod");
  ASSERT_TRUE(Bob.Send(207, "AMY"));
  ASSERT_TRUE(Bob.Expect(301, 3000));
  ASSERT_TRUE(Bob.Send(322, "Amy"));
  ASSERT_TRUE(Bob.Expect(322, 3000));
  ASSERT_TRUE(CMod.Send(207, "mod"));
  ASSERT_TRUE(CMod.Expect(209, 3000));

  EXPECT_NE(Whois(Amy, "bob").find(" \"Active_hotlist_ignoring\" "), std::string::npos);
  EXPECT_NE(Whois(Mod, "bob").find(" \"Active\" "), std::string::npos);

  ASSERT_TRUE(Amy.Send(603, "cmod"));
  EXPECT_EQ(Amy.Expect(605, 3000), "cmod Moderator 1600000123");
  EXPECT_EQ(Notices(Amy), std::vector<std::string>{"User is not currently online."});
  EXPECT_EQ(CMod.BeforeFence(), "") << "nobody looked him up as far as he may know";

  EXPECT_NE(Whois(Mod, "cmod").find(" \"Active_(cloaked)_hotlist\" "), std::string::npos);
  EXPECT_EQ(CMod.Expect(404, 3000), "Moderator Mod (127.0.0.202) has requested your information.");
}

// A user of another server: "Remote", remote port 0, his server's alias and name, no blocked-files and
// gigabyte fields.
TEST_F(WhoisTest, RemoteUser) {
  Register("Mod", 2);
  Start();
  NapClient Amy = LogIn("amy"), Mod = LogIn("Mod");
  Server.AddRemoteUser("remo", 1, 0x0A0B0C0D);
  SetTime(Now + 59);
  const std::string Ordinary = "remo \"User\" 59 \"\" \"Remote\" 0 0 0 5 \"\"";
  EXPECT_EQ(Whois(Amy, "remo"), Ordinary);
  EXPECT_EQ(Whois(Mod, "remo"), Ordinary + " 0 0 13.12.11.10 0 6699 anon@peer.test peer.test");
}

// A moderator looked up hears who asked (level name quoted when it holds a blank), not when he asks
// about himself, and not while his user modes hide WHOIS (bit 19).
TEST_F(WhoisTest, NoticeToTheModeratorAndItsSuppression) {
  Register("Mod", 2);
  Start([] { LevelNames[1] = "Power User"; });
  NapClient Amy = LogIn("amy"), Mod = LogIn("Mod");
  Whois(Amy, "mod");
  EXPECT_EQ(Mod.Expect(404, 3000), "\"Power User\" amy (127.0.0.200) has requested your information.");
  Whois(Mod, "Mod");
  EXPECT_TRUE(Mod.Expect(214, 3000));
  EXPECT_EQ(Mod.BeforeFence(), "");
  Server.Locked([] { db_online->FindUser("Mod")->Flags |= modeWhois; });
  Whois(Amy, "mod");
  EXPECT_EQ(Mod.BeforeFence(), "");
}

// A nick nobody uses gets the two replies and nothing else; a registered nick that is offline gets
// 605 with its level and last-seen time, then the reply; a missing nick is a wrong number of arguments.
TEST_F(WhoisTest, OfflineNicks) {
  Register("Old", 3, 0, 1234567890);
  Start();
  NapClient Amy = LogIn("amy");
  ASSERT_TRUE(Amy.Send(603, "ghost"));
  EXPECT_EQ(Notices(Amy),
            (std::vector<std::string>{"User ghost is not a known user.", "User is not currently online."}));
  EXPECT_EQ(Amy.BeforeFence(), "");
  ASSERT_TRUE(Amy.Send(603, "old"));
  EXPECT_EQ(Amy.Expect(605, 3000), "old Admin 1234567890");
  EXPECT_EQ(Notices(Amy), std::vector<std::string>{"User is not currently online."});
  ASSERT_TRUE(Amy.Send(603, ""));
  EXPECT_EQ(Notices(Amy), std::vector<std::string>{"wrong number of arguments"});
}

// The readable whois as a typed text command: the labelled lines for an ordinary and a privileged
// sender, a registered offline nick, and unknown nicks with and without a whowas entry.
TEST_F(WhoisTest, ReadableWhois) {
  Register("Mod", 2);
  Register("Old", 3, 0, 1234567890);
  Start([] {
    BlockList_AllowShare = true;
    AddBlockLine("0 forbidden", true);
  });
  NapClient Amy = LogIn("amy"), Bob = LogIn("bob"), Mod = LogIn("Mod");
  Share(Bob, "bob",
        {"C:\\music\\first song.mp3", "C:\\music\\second song.mp3", "C:\\music\\forbidden song.mp3"},
        1500000000);
  SetTime(Now + 3725);

  const std::vector<std::string> Ordinary = {"Bob",
                                             "Class : User",
                                             "Line : 33.6",
                                             "Online : 1:02:05",
                                             "In Channels : ",
                                             "Status : Active",
                                             "Client : TestClient 1.0",
                                             "Shared : 2",
                                             "Downloads : 0 Uploads : 0"};
  Dispatch("amy", 8139, "whois Bob", qText);
  EXPECT_EQ(TextReplies(Amy), Ordinary);

  std::vector<std::string> Privileged = Ordinary;
  Privileged[7] = "Shared : 2 - 2 Gb";
  for (const char *L :
       {"Total Down : 0 Total Up : 0", "Down Requests : 0 Up Requests : 0 Up Requests Size: 0 Mb",
        "Blocked : 1", "127.0.0.201:6699", "On : brenvolt.test"})
    Privileged.push_back(L);
  Dispatch("Mod", 8139, "whois Bob", qText);
  EXPECT_EQ(TextReplies(Mod), Privileged);

  Dispatch("amy", 8139, "w old", qText);
  EXPECT_EQ(TextReplies(Amy),
            (std::vector<std::string>{"old", "Class : Admin", "Last Seen : " + UnixToStr(1234567890),
                                      "User is not currently online."}));
  Dispatch("amy", 8139, "w ghost", qText);
  EXPECT_EQ(TextReplies(Amy), (std::vector<std::string>{"User ghost is not a known user.", "Class : User",
                                                        "Last Seen : ", "User is not currently online."}));

  SetTime(Now + 4000);
  Bob.Close();
  ASSERT_TRUE(Server.WaitUntil([] { return db_online->FindUser("bob") == nullptr; }));
  Dispatch("amy", 8139, "w BOB", qText);
  EXPECT_EQ(TextReplies(Amy), (std::vector<std::string>{"User BOB is not a known user.", "Class : User",
                                                        "Last Seen : " + std::to_string(Now + 4000),
                                                        "User is not currently online."}));
  Dispatch("amy", 8139, "whois", qText);
  EXPECT_EQ(TextReplies(Amy), std::vector<std::string>{"wrong number of arguments"});
}
