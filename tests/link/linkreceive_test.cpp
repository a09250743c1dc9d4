// What ends a link on the receiving side: the link is dropped with the reason "Receive", and the
// debug log names the check that dropped it.

#include "link/peer_fixture.h"

namespace {

class LinkReceive : public LinkPeerTest {};

} // namespace

// A frame too long for the receive buffer can never be whole: once the buffer is full and more bytes
// come, the link ends. A peer that closes ends it too. Each says which.
TEST_F(LinkReceive, DropNamesTheCheck) {
  Start();
  Server.Locked([] { AddRecord("127.0.0.1", 0, 0); });
  struct Case {
    const char *What;
    bool Oversized;
    const char *Check;
  };
  for (Case C : {Case{"oversized", true, "frame of 5000 data bytes over the limit of 4092"},
                 Case{"closed", false, "closed by the peer"}}) {
    SCOPED_TRACE(C.What);
    NapClient Peer = SendLogin(LoginText("127.0.0.1", PeerHandle));
    ASSERT_TRUE(Expect(Peer, 8001)) << "the peer did not log in";
    ASSERT_TRUE(Server.WaitUntil([] { return !LinkPending; }));
    if (C.Oversized) {
      // The header says 5000 bytes; the buffer holds 4096 and the bytes past it make the read fail.
      std::string Bytes = {static_cast<char>(5000 >> 8), static_cast<char>(5000 & 0xFF), 0,
                           static_cast<char>(205)};
      ASSERT_TRUE(Peer.SendRaw(Bytes + std::string(5000, 'x')));
    } else {
      // What the server sent is read first: a close with bytes unread would be a reset, not a close.
      while (Peer.Next(200)) {
      }
      Peer.Close();
    }
    EXPECT_TRUE(Server.WaitUntil([] { return FindServer("127.0.0.1", false)->State == ssIdle; }));
    EXPECT_TRUE(Server.WaitUntil([&] {
      return Server.Dir()
                 .Read("debug.log")
                 .find(std::string("Link 127.0.0.1 dropped by the receive check: ") + C.Check) !=
             std::string::npos;
    })) << Server.Dir().Read("debug.log");
  }
}
