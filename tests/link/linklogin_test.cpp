// The link login against a scripted peer: each refusal with its message 0 and the moderators'
// notice, both ways of authenticating, the take-over of the connection, and the connecting side's
// answers to a challenge and an acknowledgement.

#include "base/msgids.h"
#include "link/peer_fixture.h"
#include "protocol/reply.h"
#include "state/bans.h"
#include "state/guesslimit.h"

#include <netinet/tcp.h>

#include <chrono>
#include <thread>

namespace {

struct Refusal {
  const char *Case;
  std::function<void()> Configure; // under the state mutex, before the login
  std::string Login;
  int32_t PeerText;      // the language text the peer gets as message 0
  std::string PeerArg1;  // its placeholders
  std::string PeerArg2;
  std::string ModNotice; // what the moderators' notice holds
};


} // namespace

TEST_F(LinkPeerTest, RefusalsTellThePeerAndTheModerators) {
  Start();
  const std::vector<Refusal> Cases = {
      {"old protocol", [] {}, LoginText("old.test", 9, "x", "9", "21"), 346, ServerVersionText, "", "Fake 1.0"},
      {"no links", [] { Server_AllowLink = 2; }, LoginText("nolink.test", 9), 354, "", "", "nolink.test"},
      {"not listed", [] { Server_AllowLink = 1; }, LoginText("unlisted.test", 9), 348, "", "", "unlisted.test"},
      {"not allowed",
       [] {
         Server_AllowLink = 3;
         Server_AllowedServers = "other.test";
       },
       LoginText("custom.test", 9), 701, "", "", "custom.test"},
      {"no handle", [] {}, LoginText("zero.test", 0), 356, "", "", "zero.test"},
      {"own handle in the list", [] {}, LoginText("loop.test", 9, "x", "12 500"), 358, "500", "hub.test",
       "loop.test"},
      {"console nick in the list", [] {}, LoginText("cons.test", 9, "someone Admin"), 724, "Admin", "",
       "cons.test"},
      {"already linked",
       [] {
         TServer *S = AddRecord("twice.test", 0, 0);
         S->LoggedIn = true;
         S->State = ssConnected;
       },
       LoginText("twice.test", 9), 350, "", "", "twice.test"},
      {"wrong address", [] {}, LoginText("10.9.9.9", 9), 359, "", "", "10.9.9.9"},
      {"too many links",
       [] {
         Server_LimitServers = true;
         Server_MaxServers = 0;
       },
       LoginText("many.test", 9), 798, "", "", "many.test"},
  };
  for (const Refusal &C : Cases) {
    SCOPED_TRACE(C.Case);
    Server.Locked([&] {
      Server_AllowLink = 0;
      Server_LimitServers = false;
      C.Configure();
    });
    NapClient Peer = SendLogin(C.Login);
    const std::optional<std::string> Refused = Expect(Peer, 0);
    EXPECT_EQ(Refused.value_or("(none)"), Msg(C.PeerText, C.PeerArg1, C.PeerArg2));
    EXPECT_TRUE(ModHears(C.ModNotice));
    // The refused connection closes after its delay.
    Server.AdvanceTick(6000);
    EXPECT_TRUE(Peer.ExpectClose(5000));
  }
}

// Host-name check: the dotted name is the peer's address. The server not in the list gets a record of
// its own (compression 9), so the acknowledgement already arrives inside a batch.
TEST_F(LinkPeerTest, HostNameLoginCreatesTheRecordAndAcknowledges) {
  Start([] { Server_AllowLink = 0; });
  NapClient Peer = SendLogin(LoginText("127.0.0.1", PeerHandle));
  std::vector<NapFrame> Seen;
  const std::optional<std::string> Ack = Expect(Peer, 8001, 5000, &Seen);
  ASSERT_TRUE(Ack) << ShowFrames(Seen);
  EXPECT_EQ(*Ack, "\"" + std::string(ServerVersionText) + "\" 500 " + Console + " \"\"");
  EXPECT_TRUE(ModHears("127.0.0.1"));
  Server.Locked([] {
    const TServer *S = FindServer("127.0.0.1", false);
    ASSERT_NE(S, nullptr);
    EXPECT_EQ(S->Compression, 9);
    EXPECT_TRUE(S->LoggedIn && S->Incoming);
    EXPECT_EQ(S->Handle, PeerHandle);
    EXPECT_EQ(S->ConsoleNick, "fakecons");
    EXPECT_EQ(S->State, ssConnected);
  });
  // The state exchange follows: this server's users, the moderator among them.
  EXPECT_TRUE(Expect(Peer, 8012).has_value());
  EXPECT_TRUE(Server.WaitUntil([] { return !LinkPending; }));
}

// Password check: the answer is the upper-case MD5 of the challenge followed by the password; the
// same digest in lower case is refused. A local user holding a nick of the peer's list gives way only
// once the peer has proved who it is.
TEST_F(LinkPeerTest, PasswordLoginAndTheNickCheckAfterIt) {
  Start([] { AddRecord("pw.test", 1, 0, "secret"); });
  NapClient Holder = Server.LoggedIn("fakecons");
  for (bool Right : {false, true}) {
    SCOPED_TRACE(Right ? "right answer" : "lower-case answer");
    NapClient Peer = SendLogin(LoginText("pw.test", PeerHandle));
    const std::optional<std::string> Challenge = Expect(Peer, 8005);
    ASSERT_TRUE(Challenge);
    const int Number = std::stoi(*Challenge);
    EXPECT_TRUE(Number >= 0 && Number <= 65534);
    std::string Digest = StrMD5(*Challenge + "secret");
    if (!Right)
      for (char &Ch : Digest)
        Ch = static_cast<char>(std::tolower(static_cast<unsigned char>(Ch)));
    ASSERT_TRUE(Peer.Send(8006, Digest));
    if (!Right) {
      EXPECT_EQ(Expect(Peer, 0).value_or(""), Msg(363));
      EXPECT_TRUE(ModHears("pw.test"));
      EXPECT_TRUE(Server.Locked([] { return db_online->FindUser("fakecons") != nullptr; }))
          << "no user is kicked for a peer that did not authenticate";
      continue;
    }
    EXPECT_TRUE(Expect(Peer, 8001).has_value());
    EXPECT_TRUE(Server.WaitUntil([] { return db_online->FindUser("fakecons") == nullptr; }));
  }
}

// Guessing the link password: five wrong answers from one address lock it, the right answer included,
// with the refusal of a wrong one, until ten minutes after its last failure; another address is not
// touched. The moderators hear of each wrong answer, but of a locked address only once a minute.
TEST_F(LinkPeerTest, LinkPasswordGuessesAreLimitedPerAddress) {
  Start([] {
    AddRecord("pw.test", 1, 0, "secret");
    AddRecord("pw2.test", 1, 0, "secret");
  });
  auto Try = [&](const std::string &From, const std::string &Name, int32_t Handle,
                 const std::string &Password) { return PasswordLink(From, Name, Handle, Password); };
  // The notices of wrong answers the moderator has had, up to an echo sent now.
  auto WrongNotices = [&] {
    EXPECT_TRUE(Mod.Send(4, "fence"));
    int Count = 0;
    while (std::optional<NapFrame> F = Mod.Next(3000)) {
      if (F->Id == 4 && F->Text == "fence")
        return Count;
      Count += F->Id == 404 && F->Text == Msg(364, "pw.test");
    }
    ADD_FAILURE() << "the fence did not come back";
    return Count;
  };
  const std::string Wrong = Msg(363);
  const std::string Guesser = Server.NewAddress();
  for (int I = 0; I < 5; I++)
    EXPECT_EQ(Try(Guesser, "pw.test", PeerHandle, "guess" + std::to_string(I)), Wrong) << I;
  for (int I = 0; I < 3; I++)
    EXPECT_EQ(Try(Guesser, "pw.test", PeerHandle, "secret"), Wrong) << I;
  EXPECT_EQ(WrongNotices(), 5 + 1);
  Server.AdvanceTick(GuessLimitWindow - 1000);
  ASSERT_TRUE(Server.WaitPasses(3));
  EXPECT_EQ(Try(Guesser, "pw.test", PeerHandle, "secret"), Wrong);
  EXPECT_EQ(WrongNotices(), 1) << "a new minute, one more notice";
  EXPECT_EQ(Try(Server.NewAddress(), "pw2.test", PeerHandle + 1, "secret"), "linked");
  Server.AdvanceTick(1000);
  ASSERT_TRUE(Server.WaitPasses(3));
  EXPECT_EQ(Try(Guesser, "pw.test", PeerHandle, "secret"), "linked");
}

// Link passwords keep a count of their own: a client's wrong passwords from a peer server's address do
// not keep that server from linking, and a server's wrong answers do not lock out the clients of its
// address.
TEST_F(LinkPeerTest, ClientAndLinkGuessesCountApart) {
  Start([] {
    AddRecord("pw.test", 1, 0, "secret");
    AddRecord("pw2.test", 1, 0, "secret");
    RegisterUser("guard", 2, "right");
    RegisterUser("keeper", 2, "right");
  });
  auto ClientLogin = [&](const std::string &From, const std::string &Nick, const std::string &Password) {
    NapClient C;
    EXPECT_TRUE(C.Connect(Server.Port(), From));
    EXPECT_TRUE(C.Send(2, Nick + " " + Password + " 6699 \"TestClient 1.0\" 3"));
    while (std::optional<NapFrame> F = C.Next(3000))
      if (F->Id == 0 || F->Id == 214)
        return F->Id == 0 ? F->Text : std::string("logged in");
    return std::string("no answer");
  };
  const std::string Shared = Server.NewAddress();
  for (int I = 0; I < 5; I++)
    EXPECT_EQ(ClientLogin(Shared, "guard", "guess" + std::to_string(I)), "Invalid password") << I;
  EXPECT_EQ(ClientLogin(Shared, "keeper", "right"), "Invalid password")
      << "the address is locked for clients";
  EXPECT_EQ(PasswordLink(Shared, "pw.test", PeerHandle, "secret"), "linked");

  const std::string Other = Server.NewAddress();
  for (int I = 0; I < 5; I++)
    EXPECT_EQ(PasswordLink(Other, "pw2.test", PeerHandle + 1, "guess" + std::to_string(I)), Msg(363)) << I;
  EXPECT_EQ(PasswordLink(Other, "pw2.test", PeerHandle + 1, "secret"), Msg(363)) << "locked for links";
  EXPECT_EQ(ClientLogin(Other, "keeper", "right"), "logged in");

  // Nor does a wrong link password hold back an ordinary user of that address as reconnecting.
  const std::string Third = Server.NewAddress();
  EXPECT_EQ(PasswordLink(Third, "pw2.test", PeerHandle + 2, "guess"), Msg(363));
  EXPECT_EQ(ClientLogin(Third, "plain", "any"), "logged in");
}

TEST_F(LinkPeerTest, PasswordAnswerWithoutLoginIsRefused) {
  Start();
  NapClient Peer;
  Peer.SetBigEndian(true);
  ASSERT_TRUE(Peer.Connect(Server.Port(), "127.0.0.1"));
  ASSERT_TRUE(Peer.Send(920, "00"));
  ASSERT_TRUE(Peer.Send(8006, "00000000000000000000000000000000"));
  EXPECT_EQ(Peer.Expect(404, 3000).value_or(""), Msg(5));
}

// Another login under the name of a linked server leaves the link as it is until that login has
// proved to be the server, and even then replaces only a dead link. A peer that reads slowly keeps its
// link, however old its queue, against a login from another address, a wrong password and the right one;
// once it has taken no byte of its output for a minute, a login from another address or with a wrong
// password still changes nothing, and the right password replaces the link, the moderators told why.
TEST_F(LinkPeerTest, OnlyItsOwnServerReplacesALinkAndOnlyADeadOne) {
  Start([] { AddRecord("pw.test", 1, 0, "secret"); });
  // A login of pw.test from From that answers a challenge with Password: "linked", or the refusal's
  // text. Keep takes the connection.
  auto Attempt = [&](const std::string &From, const std::string &Password, NapClient *Keep = nullptr) {
    NapClient Peer;
    Peer.SetBigEndian(true);
    EXPECT_TRUE(Peer.Connect(Server.Port(), From));
    EXPECT_TRUE(Peer.Send(920, "00"));
    EXPECT_TRUE(Peer.Send(8000, LoginText("pw.test", PeerHandle)));
    std::string Result = "no answer";
    while (std::optional<NapFrame> F = Peer.Next(5000)) {
      if (F->Id == 8005) {
        EXPECT_TRUE(Peer.Send(8006, StrMD5(F->Text + Password)));
      } else if (F->Id == 0 || F->Id == 8001) {
        Result = F->Id == 0 ? F->Text : "linked";
        break;
      }
    }
    if (Keep)
      *Keep = std::move(Peer);
    return Result;
  };
  const auto Link = [] { return FindServer("pw.test", false); };
  NapClient Peer;
  ASSERT_EQ(Attempt("127.0.0.1", "secret", &Peer), "linked");
  ASSERT_TRUE(Server.WaitUntil([] { return !LinkPending; }));
  // Output the peer leaves unread until the server finds its socket full with a backlog of Bytes queued.
  const auto Backlog = [&](int64_t Bytes) {
    const std::string Filler(4000, 'x');
    bool Held = false;
    for (int Round = 0; Round < 64 && !Held; Round++) {
      Server.Locked([&] {
        for (int I = 0; I < 256; I++)
          SendServerCommand(Link(), MsgUserInfo, Filler, false);
      });
      ASSERT_TRUE(Server.WaitPasses());
      Held = Server.Locked([&] { return Link()->SendBlocked && Link()->QueuedBytes > Bytes; });
    }
    ASSERT_TRUE(Held) << "no backlog was held for the peer";
  };
  Backlog(8 * 1024 * 1024);
  // A minute on, the peer reads a slice: its queue is older than a minute, but it still takes output.
  Server.AdvanceTick(61000);
  for (size_t Read = 0; Read < 256 * 1024;) {
    const std::optional<NapFrame> F = Peer.Next(5000);
    ASSERT_TRUE(F) << "the peer got nothing more";
    Read += 4 + F->Text.size();
  }
  ASSERT_TRUE(Server.WaitUntil([&] { return Link()->OutputTick == Server.Tick(); }));
  Server.Locked([&] { ASSERT_GT(QueueAge(Link()), 60000u); });
  const std::string Linked = Msg(350);
  const auto Stands = [&] {
    return Server.Locked(
        [&] { return Link()->State == ssConnected && Link()->LoggedIn && Link()->QueuedBytes > 0; });
  };
  EXPECT_EQ(Attempt("127.0.0.2", "secret"), Linked);
  EXPECT_EQ(Attempt("127.0.0.1", "wrong"), Linked);
  EXPECT_EQ(Attempt("127.0.0.1", "secret"), Linked);
  ASSERT_TRUE(Stands()) << "a live link was dropped";
  // The peer reads no more. Once the kernel has stopped moving its output (the queue stands still
  // over a few passes) with some still waiting, a minute goes by; a byte it still moved restarts the
  // minute.
  const auto Settle = [&] {
    int64_t Last = -1;
    for (int Still = 0, Tries = 0; Still < 5 && Tries < 500; Tries++) {
      ASSERT_TRUE(Server.WaitPasses());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const int64_t Queued = Server.Locked([&] { return Link()->QueuedBytes; });
      Still = Queued == Last ? Still + 1 : 0;
      Last = Queued;
    }
  };
  const auto Dead = [&] { return OutputStalledMs(Link()) >= 60000; };
  for (int Round = 0; Round < 3 && !Server.Locked(Dead); Round++) {
    Backlog(1024 * 1024);
    Settle();
    Server.AdvanceTick(60000);
    ASSERT_TRUE(Server.WaitPasses());
  }
  ASSERT_TRUE(Server.Locked(Dead)) << "the peer's output kept moving";
  EXPECT_EQ(Attempt("127.0.0.2", "secret"), Linked);
  EXPECT_EQ(Attempt("127.0.0.1", "wrong"), Msg(363));
  ASSERT_TRUE(Stands()) << "a login that did not authenticate dropped the link";
  NapClient Again;
  EXPECT_EQ(Attempt("127.0.0.1", "secret", &Again), "linked");
  EXPECT_TRUE(ModHears(Msg(342, "pw.test", "Handler_ServerLogin/Ghost")));
  EXPECT_TRUE(Server.WaitUntil(
      [&] { return Link()->LoggedIn && Link()->QueuedBytes < 1024 * 1024 && !LinkPending; }));
  // The new link is the one that carries the state exchange.
  EXPECT_TRUE(Expect(Again, 8012).has_value());
}

// A link counts as being opened only until its login and state exchange end: a new user may log in
// right after, not a minute later.
TEST_F(LinkPeerTest, NewLoginsAreTakenAsSoonAsTheLinkIsUp) {
  Start();
  NapClient Peer = LinkedPeer();
  NapClient C;
  ASSERT_TRUE(C.Connect(Server.Port(), Server.NewAddress()));
  ASSERT_TRUE(C.Send(2, "newbie pw 6699 \"TestClient 1.0\" 3"));
  EXPECT_TRUE(C.Expect(214, 3000)) << ShowFrames(C.Skipped());
}

// The connecting side: the connect request opens the link, the challenge is answered with this
// server's password for the peer, and only our own link's acknowledgement before its login counts.
TEST_F(LinkPeerTest, ConnectingSideAnswersTheChallengeAndTakesTheAcknowledgement) {
  const uint16_t Port = FreeLoopbackPort();
  const int Listener = ListenOn(Port);
  ASSERT_GE(Listener, 0);
  Start([&] { AddOutgoing("far.test", Port)->MyPassword = "mine"; });
  NapClient Peer = AcceptOutgoing("far.test", Listener);
  EXPECT_EQ(Expect(Peer, 920).value_or(""), "00");
  const std::optional<std::string> Login = Expect(Peer, 8000);
  ASSERT_TRUE(Login);
  EXPECT_EQ(Login->rfind("hub.test " + std::to_string(Server.Port()) + " \"" + ServerVersionText + "\" 20 500 " +
                             Console + " \"\" ",
                         0),
            0u)
      << *Login;
  ASSERT_TRUE(Peer.Send(8005, "4711"));
  EXPECT_EQ(Expect(Peer, 8006).value_or(""), StrMD5("4711mine"));
  ASSERT_TRUE(Peer.Send(8001, "\"Fake 1.0\" 700 fakecons \"Owner\""));
  EXPECT_TRUE(Expect(Peer, 8012).has_value()) << "the state exchange follows the acknowledgement";
  EXPECT_TRUE(Server.WaitUntil([] {
    const TServer *S = FindServer("far.test", false);
    return S->LoggedIn && S->Handle == 700 && S->Owner == "owner" && !LinkPending;
  }));
  // Past the login a challenge gets no answer and an acknowledgement changes nothing.
  ASSERT_TRUE(Peer.Send(8005, "1234"));
  ASSERT_TRUE(Peer.Send(8001, "\"Other 2.0\" 999 someone x"));
  EXPECT_EQ(BeforePeerFence(Peer, 8006), "");
  Server.Locked([] {
    const TServer *S = FindServer("far.test", false);
    EXPECT_EQ(S->Handle, 700);
    EXPECT_EQ(S->Version, "Fake 1.0");
  });
}

// Both ends of a link send small frames at once: without it a ping or a relayed line waits for the
// peer's delayed acknowledgement of the previous frame (tens of ms) whenever the link is busy. And our
// own link watches for a peer that vanished as an accepted connection does: its users are not left
// online for 15 minutes.
TEST_F(LinkPeerTest, OurOwnLinkSendsSmallFramesWithoutDelayAndWatchesItsPeer) {
  const uint16_t Port = FreeLoopbackPort();
  const int Listener = ListenOn(Port);
  ASSERT_GE(Listener, 0);
  Start([&] { AddOutgoing("far.test", Port); });
  NapClient Peer = AcceptOutgoing("far.test", Listener);
  ASSERT_TRUE(Expect(Peer, 8000).has_value());
  Server.Locked([] {
    const TServer *S = FindServer("far.test", false);
    ASSERT_NE(S->Socket, -1);
    int On = 0;
    socklen_t Len = sizeof On;
    ASSERT_EQ(getsockopt(S->Socket, IPPROTO_TCP, TCP_NODELAY, &On, &Len), 0);
    EXPECT_NE(On, 0);
    EXPECT_EQ(DeadPeerOptions(S->Socket),
              "keepalive 1, idle 60 s, every 20 s, 3 probes, unacknowledged 120000 ms");
  });
}

// Our own link whose peer never finishes the login is dropped a minute after it connected, with a
// notice; a new attempt may follow.
TEST_F(LinkPeerTest, LinkThatNeverLogsInIsDroppedAfterAMinute) {
  const uint16_t Port = FreeLoopbackPort();
  const int Listener = ListenOn(Port);
  ASSERT_GE(Listener, 0);
  Start([&] { AddOutgoing("mute.test", Port); });
  NapClient Peer = AcceptOutgoing("mute.test", Listener);
  ASSERT_TRUE(Expect(Peer, 8000).has_value());
  EXPECT_TRUE(Server.Locked([] { return LinkPending; }));
  Server.AdvanceTick(59000);
  ASSERT_TRUE(Server.WaitPasses(3));
  // Still linked, and the peer has had nothing since the login, its connection open up to a fence
  // written on the server's end of it.
  const bool Written = Server.Locked([] {
    const TServer *S = FindServer("mute.test", false);
    return S->State == ssConnected && NapClient::WriteFence(S->Socket);
  });
  ASSERT_TRUE(Written) << "the link was dropped before its minute";
  EXPECT_EQ(Peer.ReadToFence(), "");
  Server.AdvanceTick(2000);
  EXPECT_TRUE(ModHears(Msg(361, "mute.test")));
  Server.Locked([] {
    EXPECT_EQ(FindServer("mute.test", false)->State, ssIdle);
    EXPECT_FALSE(LinkPending);
  });
  Server.AdvanceTick(6000); // the socket's delayed close
  EXPECT_TRUE(Peer.ExpectClose(5000));
}

// A link record that still holds the built-in default link password, the one it proves or the one its
// peer must prove, is named in a warning when the server starts, and so is one with an empty password,
// in the same line; a record with passwords of its own is not.
TEST_F(LinkPeerTest, DefaultLinkPasswordsAreWarnedOfAtStart) {
  auto Line = [](const std::string &Name, const std::string &Mine, const std::string &Theirs) {
    return Name + " 8888 " + Mine + " " + Theirs + " 1\r\n";
  };
  Server.Dir().Write("servers.tzl", "# Version 2\r\n" + Line("mine.test", DefaultLinkPassword, "own") +
                                        Line("theirs.test", "own", DefaultLinkPassword) +
                                        Line("safe.test", "own1", "own2") + Line("bare.test", "\"\"", "own") +
                                        Line("open.test", "own", "\"\""));
  Start();
  std::vector<std::string> Warnings;
  for (const TNapDoubleCmd &Item : Server.TakeWindowItems())
    if (Item.Id == 1 && Item.Text2.find("default link password") != std::string::npos)
      Warnings.push_back(Item.Text2);
  ASSERT_EQ(Warnings.size(), 1u);
  EXPECT_TRUE(Warnings[0].ends_with(
      "Warning: the link records of mine.test, theirs.test still hold the built-in default "
      "link password and those of bare.test, open.test hold an empty link password: any "
      "server that knows it can link"))
      << Warnings[0];
}
