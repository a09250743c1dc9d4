// A peer server that sends a frame and closes its end is delinked at once: the read that brings the
// frame, or the one after it, sees the end of the stream too.

#include "link/peer_fixture.h"

TEST_F(LinkPeerTest, PeerThatSendsAFrameAndClosesIsDelinkedAtOnce) {
  Start();
  Server.Locked([] { AddRecord("127.0.0.1", 0, 0); });
  ASSERT_TRUE(Mod.Send(207, "faraway"));
  ASSERT_EQ(Mod.Expect(301, 5000), "faraway");
  // Often enough to meet the end arriving with the frame, after it, and while it is read.
  for (int Round = 0; Round < 20; Round++) {
    NapClient Peer = SendLogin(LoginText("127.0.0.1", PeerHandle));
    ASSERT_TRUE(Expect(Peer, 8001)) << "round " << Round << ": the peer did not log in";
    ASSERT_TRUE(Server.WaitUntil([] { return !LinkPending; }));
    // A user of the peer's server, which needs no answer; the link's end takes the user along.
    ASSERT_TRUE(Peer.Send(8013, UserRecord("faraway")));
    Peer.Close();
    ASSERT_TRUE(Mod.Expect(209, 5000)) << "round " << Round;
    // Missed, the link would stay up until the next write to it, or the next minute's checks.
    ASSERT_EQ(Mod.Expect(210, 10000), "faraway") << "round " << Round;
    ASSERT_TRUE(Server.WaitUntil([] {
      const TServer *Record = FindServer("127.0.0.1", false);
      return Record && Record->State != ssConnected;
    }));
  }
}
