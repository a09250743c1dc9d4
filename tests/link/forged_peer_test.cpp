// What a linked server cannot make this one do in the name of users it does not carry, over a real
// link from a scripted peer: remote administration for this server's own users or its console, or for
// an operator below the level a restart asks; and the wallop a stopping server floods, which may name
// an operator of any other server but never runs as a user of this one.

#include "link/peer_fixture.h"

namespace {

class ForgedPeer : public LinkPeerTest {
protected:
  NapClient Peer, Amy, Elite;

  void SetUp() override {
    Start([] {
      Server_RemoteShutDownOK = true;
      Server_RemoteAdminPass = "sesame";
      auto *Idle = new TServer();
      Idle->Name = "idle.test";
      Idle->RelinkTime = 300000;
      db_servers->Add(Idle);
    });
    Amy = Server.LoggedIn("amy");
    Elite = Server.LoggedIn("eve");
    Server.Locked([] { db_online->FindUser("eve")->Level = 4; });
    Peer = LinkedPeer();
    // Users of the peer's server (rita a plain user, rex an elite), and a server behind the peer.
    ASSERT_TRUE(Peer.Send(8013, UserRecord("rita")));
    ASSERT_TRUE(Peer.Send(8013, UserRecord("rex", PeerHandle, 4)));
    ASSERT_TRUE(Peer.Send(8011, "far.test 8888 \"Fake 1.0\" 800 farcons 700 1 \"\""));
    ASSERT_TRUE(Server.WaitUntil([] { return db_online->FindUser("rex") && FindServer("far.test", false); }));
    for (NapClient *C : {&Amy, &Elite, &Mod})
      FramesWithin(*C, 200);
  }

  // Frames a client got within Ms.
  static std::vector<NapFrame> FramesWithin(NapClient &C, int Ms) {
    std::vector<NapFrame> Out;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
    while (std::chrono::steady_clock::now() < Deadline)
      if (std::optional<NapFrame> F = C.Next(50))
        Out.push_back(*F);
    return Out;
  }
};

} // namespace

// Requests naming the console, a local user or a local elite, or a restart for an operator whose level
// here is below 4: nothing changes and nothing answers. A request of an elite behind the link, sent
// last, is answered and shows that every frame before it was read.
TEST_F(ForgedPeer, RemoteAdministrationOnlyForOperatorsBehindTheLink) {
  Server.TakeWindowItems();
  const int32_t MaxUsers = Server.Locked([] { return Server_MaxConnections; });
  const std::string StoppedBy = Server.Locked([] { return ShutdownBy; });
  const std::pair<uint16_t, std::string> Forged[] = {
      {8033, "3 " + Console + " 1 remote_shutdown_ok 0"},
      {8033, "0 " + Console + " 1 max_users 7"},
      {8033, "0 " + Console + " 1"},
      {8035, Console + " sesame"},
      {8035, "amy sesame"},
      {8035, "eve wrong"},
      {8036, Console},
      {8036, "eve"},
      {8036, "rita"},
      {8037, "eve 127.0.0.1 idle.test"},
      {8038, "eve idle.test"},
      {8038, Console + " idle.test"},
      {8039, "eve 1 idle.test 9"},
      {8039, "eve 1"},
  };
  for (const auto &[Id, Text] : Forged)
    ASSERT_TRUE(Peer.Send(Id, Text));
  ASSERT_TRUE(Peer.Send(8040, "rex 1"));
  std::vector<NapFrame> Seen;
  const std::optional<std::string> Answer = Expect(Peer, 8034, 5000, &Seen);
  ASSERT_TRUE(Answer.has_value()) << ShowFrames(Seen);
  EXPECT_EQ(Answer->rfind("rex 1 hub.test Uptime: ", 0), 0u) << *Answer;
  for (const NapFrame &F : Seen)
    EXPECT_NE(F.Id, 8100) << F.Text;

  // The queued link commands of 8037 and 8038 would run on the next passes.
  Server.WaitPasses(3);
  for (NapClient *C : {&Amy, &Elite, &Mod})
    for (const NapFrame &F : FramesWithin(*C, 300))
      EXPECT_TRUE(F.Id != 404 && F.Id != 627) << F.Id << " " << F.Text;
  Server.Locked([&] {
    EXPECT_TRUE(Server_RemoteShutDownOK);
    EXPECT_EQ(Server_RemoteAdminPass, "sesame");
    EXPECT_EQ(Server_MaxConnections, MaxUsers);
    const TServer *Idle = FindServer("idle.test", false);
    ASSERT_NE(Idle, nullptr);
    EXPECT_EQ(Idle->RelinkTime, 300000u);
    EXPECT_EQ(FindServer("127.0.0.1", false)->State, ssConnected);
    EXPECT_EQ(ShutdownBy, StoppedBy);
  });
  for (const TNapDoubleCmd &Item : Server.TakeWindowItems())
    EXPECT_TRUE(Item.Id != 3 && Item.Id != 5) << "the server was made to stop: item " << Item.Id;
}

// A wallop inside a flood may name a user of any other server. A user of this server is named only by
// the stop notice of the flood's own origin, shown without running as him; the console never; and no
// other relayed command runs for a user who is not behind its link.
TEST_F(ForgedPeer, FloodedWallopsNameOperatorsOfOtherServersOnly) {
  Server.AddRemoteUser("pete", 2); // on another direct link
  const std::pair<uint16_t, std::string> Frames[] = {
      {8003, "627 800 pete wallop from behind another link"},
      {627, "pete the same outside a flood"},
      {8003, "205 800 pete amy only wallops cross"},
      {8003, "627 800 eve forged words"},
      {8003, "627 800 eve Shutting down server hub.test"},
      {8003, "627 700 eve Restarting server far.test"},
      {8003, "627 800 " + Console + " Restarting server far.test"},
      {8003, "627 800 eve Shutting down server far.test"},
      {8003, "627 700 eve Restarting server 127.0.0.1"},
      {8003, "627 800 rex mark"},
  };
  for (const auto &[Id, Text] : Frames)
    ASSERT_TRUE(Peer.Send(Id, Text));
  std::vector<std::string> Wallops;
  while (Wallops.empty() || Wallops.back() != "rex mark") {
    const std::optional<std::string> W = Mod.Expect(627, 5000);
    if (!W)
      break;
    Wallops.push_back(*W);
  }
  EXPECT_EQ(Wallops, (std::vector<std::string>{"pete wallop from behind another link",
                                               "eve Shutting down server far.test",
                                               "eve Restarting server 127.0.0.1", "rex mark"}));
  ASSERT_TRUE(Peer.Send(205, "rita amy mark"));
  EXPECT_EQ(Amy.Expect(205, 5000).value_or(""), "rita mark") << ShowFrames(Amy.Skipped());
}
