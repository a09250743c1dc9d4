// State synchronisation against a scripted peer: a nick online on both sides, a banned nick
// announced by a link, channel state from the hub and from the connecting side, operator state on a
// channel that is not moderated, registrations decided by their last-seen times, the order of the
// words of a ban hit, and the exchange's empty channels, channel MOTDs and friends.

#include "base/classes2.h"
#include "base/slist.h"
#include "link/peer_fixture.h"
#include "protocol/session.h"
#include "state/bans.h"
#include "state/channels.h"
#include "state/friends.h"
#include "state/registered.h"

namespace {

class LinkSync : public LinkPeerTest {
protected:
  NapClient Peer;
  void Link() { Peer = LinkedPeer(); }
  // Frames sent, then a ping of the link's own marks what the server has read: a 214 costs nothing.
  void Sync(const std::vector<std::pair<uint16_t, std::string>> &Frames) {
    for (const auto &[Id, Text] : Frames)
      ASSERT_TRUE(Peer.Send(Id, Text));
    ASSERT_TRUE(Peer.Send(8013, UserRecord("marker")));
    ASSERT_TRUE(Server.WaitUntil([] { return db_online->FindUser("marker") != nullptr; }));
    Server.Locked([] { KickUser(db_online->FindUser("marker"), "", false); });
  }

  // Channel MOTDs, empty channels and friends all on; a registered channel nobody is in, one with a
  // MOTD whose empty line is left out, and a friend.
  void StartWithChannelsAndFriends(const std::function<void()> &More = {}) {
    Start([&] {
      Server_SyncChannelMotd = true;
      Server_DeleteEmptyChannels = true;
      Server_SyncFriends = true;
      for (const char *Name : {"#empty", "#motd"}) {
        auto *C = new TChannel(Name);
        C->Modes = chRegistered;
        ch->Add(C);
      }
      TChannel *C = FindChannel("#motd");
      SListClear(C->Motd);
      for (const char *Line : {"welcome here", "", "second line"})
        SListAddLast(C->Motd, Line);
      SListAddLast(Friends, "pal");
      if (More)
        More();
    });
    ASSERT_TRUE(Mod.Send(400, "#motd"));
    ASSERT_TRUE(Mod.Expect(405, 3000));
  }

  // The frames of the state exchange, up to the figures that close it.
  static std::vector<NapFrame> Exchange(NapClient &P) {
    std::vector<NapFrame> Seen;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < Deadline) {
      const size_t From = Seen.size();
      Expect(P, 8003, 200, &Seen);
      for (size_t I = From; I < Seen.size(); I++)
        if (Seen[I].Id == 8003 && Seen[I].Text.rfind("214 500 ", 0) == 0)
          return Seen;
    }
    ADD_FAILURE() << "the exchange did not end: " << ShowFrames(Seen);
    return Seen;
  }

  static bool Has(const std::vector<NapFrame> &Seen, uint16_t Id, const std::string &Prefix) {
    for (const NapFrame &F : Seen)
      if (F.Id == Id && F.Text.rfind(Prefix, 0) == 0)
        return true;
    return false;
  }
};

} // namespace

// The copy on the server with the higher handle wins: here 500 against the peer's 700 and 300.
TEST_F(LinkSync, NickOnlineTwiceIsSettledByHandle) {
  Start();
  NapClient Twin = Server.LoggedIn("twin");
  NapClient Keep = Server.LoggedIn("keep");
  Link();
  Sync({{8011, "low.test 8888 x 300 lowcons 700 1 \"\""}, {8013, UserRecord("keep", 300)}});
  Server.Locked([] { EXPECT_EQ(db_online->FindUser("keep")->Server, nullptr); });
  ASSERT_TRUE(Peer.Send(8013, UserRecord("twin", PeerHandle)));
  EXPECT_TRUE(Hears(Twin, 404, Msg(467, "127.0.0.1")));
  ASSERT_TRUE(Server.WaitUntil([] {
    const TOnlineUser *U = db_online->FindUser("twin");
    return U && U->Server && U->Server->Handle == PeerHandle;
  }));
}

// A banned nick announced by a link is not added; the network is told to drop it (its nick with the
// letters' case inverted, so that its own server names the ban) and gets the ban.
TEST_F(LinkSync, BannedNickFromALinkIsRefusedNetworkWide) {
  Start();
  Server.Locked([] { db_bans->Ban("op", "Evil!*", "go away", 0); });
  Link();
  ASSERT_TRUE(Peer.Send(8013, UserRecord("Evil")));
  EXPECT_TRUE(ExpectFlood(Peer, "8014 500 eVIL"));
  const std::optional<std::string> Ban = ExpectFlood(Peer, "8021 ");
  ASSERT_TRUE(Ban);
  EXPECT_EQ(Ban->rfind("8021 500 evil!* op ", 0), 0u) << *Ban;
  EXPECT_FALSE(Server.Locked([] { return db_online->FindUser("Evil") != nullptr; }));
  // The same inverted nick from a link disconnects a local user of that nick with the ban text.
  NapClient Local = Server.LoggedIn("Sam");
  ASSERT_TRUE(Peer.Send(8003, "8014 700 sAM"));
  EXPECT_TRUE(Hears(Local, 404, Msg(467, "127.0.0.1")));
  EXPECT_TRUE(Server.WaitUntil([] { return db_online->FindUser("Sam") == nullptr; }));
}

// An existing channel takes the state only from the hub's side; an operator claim on a channel that
// is not moderated changes nothing.
TEST_F(LinkSync, ChannelStateFollowsTheHubOnly) {
  Start([] { Channels_AllowCreate = true; });
  NapClient Amy = Server.LoggedIn("amy");
  ASSERT_TRUE(Amy.Send(400, "#room"));
  ASSERT_TRUE(Amy.Expect(405, 3000));
  Link();
  Sync({{8008, "#room 0 50 1 0 from a leaf"}, {8008, "#fresh 0 20 1 4 brand new"}});
  Server.Locked([] {
    EXPECT_NE(FindChannel("#room")->Topic, "from a leaf");
    ASSERT_NE(FindChannel("#fresh"), nullptr);
    EXPECT_EQ(FindChannel("#fresh")->Topic, "brand new");
    EXPECT_EQ(FindChannel("#fresh")->Limit, 20);
  });
  Sync({{8008, "#room 1 50 1 8 from the hub"},
        {8013, UserRecord("rita")},
        {8003, "400 700 rita #room"},
        {8010, "#room rita 700 1 0"}});
  Server.Locked([] {
    const TChannel *C = FindChannel("#room");
    EXPECT_EQ(C->Topic, "from the hub");
    EXPECT_EQ(C->Limit, 50);
    EXPECT_EQ(C->Modes, chTopic);
    const TOnlineUser *Rita = db_online->FindUser("rita");
    ASSERT_NE(Rita, nullptr);
    EXPECT_GE(C->MemberIndex(Rita), 0) << "the relayed join";
    EXPECT_FALSE(C->IsOp(Rita)) << "operator claims count only in moderated channels";
  });
}

// Registrations: a newer record with another password replaces ours and drops the local user of that
// nick; an older one makes this server send its own back.
TEST_F(LinkSync, RegistrationsAreDecidedByLastSeen) {
  Start([] {
    RegisterUser("reg", 1, "pw");
    RegisterUser("old", 2, "pw");
    db_registered->FindUser("reg")->LastSeen = 1600000000;
    db_registered->FindUser("old")->LastSeen = 1600000000;
    Servers_AcceptRemoteUserRegistrations = true;
  });
  NapClient Reg = Server.LoggedIn("reg");
  Link();
  ASSERT_TRUE(Peer.Send(8003, "8020 700 reg otherhash 1 0 0 16777343 1700000000 0"));
  EXPECT_TRUE(Hears(Reg, 404, Msg(467, "127.0.0.1")));
  EXPECT_TRUE(Server.WaitUntil([] {
    const TRegisteredUser *R = db_registered->FindUser("reg");
    return R && R->Password == "otherhash" && db_online->FindUser("reg") == nullptr;
  }));
  ASSERT_TRUE(Peer.Send(8003, "8020 700 old otherhash 2 0 0 16777343 1500000000 0"));
  const std::optional<std::string> Back = ExpectFlood(Peer, "8020 500 old ");
  ASSERT_TRUE(Back);
  EXPECT_EQ(Back->find("otherhash"), std::string::npos) << *Back;
  EXPECT_NE(Server.Locked([] { return db_registered->FindUser("old")->Password; }), "otherhash");
}

// A refused login's ban hit travels nick first, then the address, and is read back in that order.
TEST_F(LinkSync, BanHitCarriesNickThenAddress) {
  Start([] { Server_UpdateBanConnInfo = true; });
  Server.Locked([] { db_bans->Ban("op", "*!127.0.0.*", "lan", 0); });
  Link();
  NapClient Banned;
  ASSERT_TRUE(Banned.Connect(Server.Port(), "127.0.0.77"));
  ASSERT_TRUE(Banned.Send(2, "bandit pw 6699 \"TestClient 1.0\" 3"));
  EXPECT_EQ(ExpectFlood(Peer, "8030 ").value_or(""), "8030 500 bandit 127.0.0.77");
  const int32_t Tries = Server.Locked([] { return db_bans->Get(0)->Tries; });
  ASSERT_TRUE(Peer.Send(8003, "8030 700 other 127.0.0.99"));
  EXPECT_TRUE(Server.WaitUntil([&] { return db_bans->Get(0)->Tries == Tries + 1; }));
}

// The hub keeps its empty channels, sends each channel's MOTD after the channel (empty lines left
// out) and hands its friends to the console of the server that connected to it.
TEST_F(LinkSync, HubSendsChannelMotdsAndFriends) {
  StartWithChannelsAndFriends();
  Link();
  const std::vector<NapFrame> Seen = Exchange(Peer);
  EXPECT_TRUE(Has(Seen, 8008, "#empty ")) << ShowFrames(Seen);
  size_t Channel = Seen.size(), Motd = Seen.size();
  for (size_t I = 0; I < Seen.size(); I++) {
    if (Seen[I].Id == 8008 && Seen[I].Text.rfind("#motd ", 0) == 0)
      Channel = I;
    if (Seen[I].Id == 8042 && Seen[I].Text.rfind("#motd ", 0) == 0) {
      EXPECT_EQ(Seen[I].Text, "#motd \"welcome here\" \"second line\"");
      Motd = I;
    }
  }
  EXPECT_LT(Channel, Motd) << "the MOTD follows its channel: " << ShowFrames(Seen);
  EXPECT_TRUE(Has(Seen, 8003, "8115 500 fakecons add pal 0")) << ShowFrames(Seen);
  Server.Locked([] {
    ASSERT_NE(FindChannel("#empty"), nullptr);
    EXPECT_TRUE(FindChannel("#motd")->Modes & chRegistered);
  });

  // A MOTD from the link replaces the channel's; one for an unknown channel or without lines does
  // nothing.
  Sync({{8042, "#motd \"from the peer\" again"}, {8042, "#nowhere x"}, {8042, "#empty"}});
  Server.Locked([] {
    const TSList &Motd = FindChannel("#motd")->Motd;
    ASSERT_NE(Motd.First, nullptr);
    EXPECT_EQ(Motd.First->Str, "from the peer");
    ASSERT_NE(Motd.First->Next, nullptr);
    EXPECT_EQ(Motd.First->Next->Str, "again");
    EXPECT_EQ(Motd.First->Next->Next, nullptr);
  });
}

// The side that connects to its hub drops its empty channels and unregisters the rest before the
// hub's channels arrive, and sends no MOTDs; friends go both ways.
TEST_F(LinkSync, ConnectingSideDropsEmptyChannelsAndSendsNoMotds) {
  const uint16_t Port = FreeLoopbackPort();
  const int Listener = ListenOn(Port);
  ASSERT_GE(Listener, 0);
  StartWithChannelsAndFriends([&] { AddOutgoing("up.test", Port); });
  Peer = AcceptOutgoing("up.test", Listener);
  ASSERT_TRUE(Expect(Peer, 8000).has_value());
  ASSERT_TRUE(Peer.Send(8001, "\"Fake 1.0\" 700 upcons \"Owner\""));
  const std::vector<NapFrame> Seen = Exchange(Peer);
  EXPECT_FALSE(Has(Seen, 8008, "#empty ")) << ShowFrames(Seen);
  EXPECT_TRUE(Has(Seen, 8008, "#motd ")) << ShowFrames(Seen);
  EXPECT_FALSE(Has(Seen, 8042, "")) << ShowFrames(Seen);
  EXPECT_TRUE(Has(Seen, 8003, "8115 500 upcons add pal 0")) << ShowFrames(Seen);
  Server.Locked([] {
    EXPECT_EQ(FindChannel("#empty"), nullptr);
    ASSERT_NE(FindChannel("#motd"), nullptr);
    EXPECT_FALSE(FindChannel("#motd")->Modes & chRegistered);
  });
}
