// The link dispatcher against a scripted, logged-in peer: what a link may and may not make this
// server do, the relays that check where a message came from, batches, figures and the command cap.

#include "base/counts.h"
#include "base/msgids.h"
#include "base/slist.h"
#include "link/peer_fixture.h"
#include "loop/engine.h"
#include "loop/ports.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "protocol/session.h"
#include "state/bans.h"
#include "state/channels.h"
#include "state/friends.h"
#include "support/heapuse.h"
#include "transport/linkwire.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <map>
#include <random>
#include <thread>

namespace {

class LinkDispatch : public LinkPeerTest {
protected:
  NapClient Peer, Amy;

  void SetUp() override {
    Start();
    Amy = Server.LoggedIn("amy");
    Peer = LinkedPeer();
    // A user of the peer's server, and a server behind the peer.
    ASSERT_TRUE(Peer.Send(8013, UserRecord("rita")));
    ASSERT_TRUE(Peer.Send(8011, "far.test 8888 \"Fake 1.0\" 800 farcons 700 1 \"\""));
    ASSERT_TRUE(Server.WaitUntil([] { return db_online->FindUser("rita") && FindServer("far.test", false); }));
  }

  // Sends frames, then a private message from rita to amy that marks the end of what the server read.
  void SendThenMark(const std::vector<std::pair<uint16_t, std::string>> &Frames) {
    for (const auto &[Id, Text] : Frames)
      ASSERT_TRUE(Peer.Send(Id, Text));
    ASSERT_TRUE(Peer.Send(205, "rita amy mark"));
    ASSERT_EQ(Amy.Expect(205, 5000).value_or(""), "rita mark") << ShowFrames(Amy.Skipped());
  }

  // The private messages amy got before the mark, by text.
  std::vector<std::string> AmyGot;
  void SendThenCollect(const std::vector<std::pair<uint16_t, std::string>> &Frames) {
    for (const auto &[Id, Text] : Frames)
      ASSERT_TRUE(Peer.Send(Id, Text));
    ASSERT_TRUE(Peer.Send(205, "rita amy mark"));
    AmyGot.clear();
    for (const NapFrame &F : Amy.FramesUntil(205, 5000))
      if (F.Id == 205)
        AmyGot.push_back(F.Text);
    while (!AmyGot.empty() && AmyGot.back() != "rita mark") {
      std::optional<std::string> Next = Amy.Expect(205, 5000);
      if (!Next)
        break;
      AmyGot.push_back(*Next);
    }
    ASSERT_FALSE(AmyGot.empty());
    EXPECT_EQ(AmyGot.back(), "rita mark");
    AmyGot.pop_back();
  }

  // Sends Raw as it is; amy gets exactly the private messages Want, in that order.
  void ExpectAmyGets(const std::string &Raw, const std::vector<std::string> &Want) {
    ASSERT_TRUE(Peer.SendRaw(Raw));
    EXPECT_EQ(AmyPrivateMessages(Want.size()), Want);
  }

  // Another peer logged in by password as Name with Handle; its record packs at Compression.
  NapClient OtherPeer(const std::string &Name, int32_t Handle, int32_t Compression) {
    Server.Locked([&] { AddRecord(Name, 1, Compression, "secret"); });
    const std::string H = std::to_string(Handle);
    NapClient Other = SendLogin(LoginText(Name, Handle, "cons" + H, H));
    const std::optional<std::string> Challenge = Expect(Other, 8005);
    EXPECT_TRUE(Challenge);
    EXPECT_TRUE(Other.Send(8006, StrMD5(Challenge.value_or("") + "secret")));
    EXPECT_TRUE(Expect(Other, 8001).has_value());
    EXPECT_TRUE(Server.WaitUntil([] { return !LinkPending; }));
    return Other;
  }

  // The texts of the relays (8007) Other gets, batches unpacked, up to one with the text Last.
  static std::vector<std::string> RelaysUntil(NapClient &Other, const std::string &Last) {
    std::vector<std::string> Got;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < Deadline &&
           std::find(Got.begin(), Got.end(), Last) == Got.end()) {
      for (const NapFrame &G : NextFrames(Other))
        if (G.Id == 8007)
          Got.push_back(G.Text);
    }
    return Got;
  }

  // What a run of relays to a peer that never reads came to by the time the link was dropped.
  struct TRelayRun {
    bool Dropped = false;
    int64_t Offered = 0;  // the bytes offered
    int64_t Largest = 0;  // the most the link counted queued
    int64_t MostHeld = 0; // the most the heap had grown by while the link stood
  };
  // Calls Relay (which returns the bytes it offered) under the state mutex until the link to the peer is
  // dropped or three times its bound were offered, with a flush after every Run of them (0: none until
  // the link's output has reached its bound).
  TRelayRun RelayUntilDropped(const std::function<int64_t()> &Relay, int Run) {
    TRelayRun R;
    const int64_t Before = Server.Locked([] { return HeapInUse(); });
    while (!R.Dropped && R.Offered < 3 * MaxLinkQueued)
      R.Dropped = !Server.Locked([&] {
        TServer *Link = FindServer("127.0.0.1", false);
        for (int I = 1; (Run == 0 || I <= 256) && Link->State == ssConnected && !Link->OutputOverflow; I++) {
          R.Offered += Relay();
          R.Largest = std::max(R.Largest, Link->QueuedBytes);
          if (Run > 0 && I % Run == 0)
            FlushLinks();
        }
        if (Link->State == ssConnected)
          R.MostHeld = std::max(R.MostHeld, HeapInUse() - Before);
        return Link->State == ssConnected;
      });
    return R;
  }

  // The next Count private messages amy gets, fewer when they stop coming.
  std::vector<std::string> AmyPrivateMessages(size_t Count) {
    std::vector<std::string> Got;
    while (Got.size() < Count)
      if (std::optional<std::string> Next = Amy.Expect(205, 5000))
        Got.push_back(*Next);
      else
        break;
    return Got;
  }
};

} // namespace

// A link names users only behind itself: never a user of this server, never the console.
TEST_F(LinkDispatch, CommandsRunOnlyAsUsersBehindTheLink) {
  NapClient Bob = Server.LoggedIn("bob");
  SendThenCollect({{205, "bob amy forged by the link"},
                   {205, Console + " amy forged console"},
                   {205, "rita amy from rita"}});
  EXPECT_EQ(AmyGot, std::vector<std::string>{"rita from rita"});
  // The one exception: friends the state exchange adds for the console.
  Server.Locked([] { Server_AcceptFriends = true; });
  ASSERT_TRUE(Peer.Send(8115, Console + " add pal 0"));
  ASSERT_TRUE(Peer.Send(8115, Console + " remove pal 0"));
  SendThenMark({});
  EXPECT_TRUE(Server.Locked([] { return SListContains(Friends, "pal", true); }));
}

// Floods and routed messages: the origin must lie behind the arriving link; a message for this server
// needs a source there too; an 8100 never goes back where it came from.
TEST_F(LinkDispatch, FloodsAndRoutedMessagesCheckTheirOrigin) {
  SendThenCollect({
      {8003, "205 999 rita amy unknown origin"},
      {8003, "205 500 rita amy our own handle"},
      {8003, "205 800 rita amy from far"},
      {8003, "8003 700 205 700 rita amy nested flood"},
      {8007, "500 999 205 rita amy unknown source"},
      {8007, "500 700 205 rita amy routed"},
      {8007, "0500 0700 205 rita amy padded handles"},
      {8007, "500 0 205 rita amy zero source"},
      {8100, "205 amy rita delivered"},
      {8100, "x205 amy rita not digits"},
      {8003, "205"},
      {8007, "500 700"},
  });
  EXPECT_EQ(AmyGot, (std::vector<std::string>{"rita from far", "rita routed", "rita padded handles",
                                               "rita delivered"}));
  // An 8100 for a user behind the arriving link is not sent back over it.
  ASSERT_TRUE(Peer.Send(8100, "404 rita bounced"));
  EXPECT_EQ(BeforePeerFence(Peer, 8100), "");
}

// Announcements never touch this server, its direct links or its own users.
TEST_F(LinkDispatch, AnnouncementsCannotTakeOverLocalState) {
  SendThenMark({
      {8011, "hub.test 8888 x 901 c 700 1 \"\""},      // this server
      {8011, "127.0.0.1 8888 x 902 c 700 1 \"\""},     // the direct link itself
      {8004, "127.0.0.1"},                             // the direct link named as gone
      {8017, "amy 9 9 9 9 9 9 9 9 9 9 9"},             // a local user's figures
      {8013, UserRecord("amy", 1, 1)},                 // a local user from an unknown server
      {214, "99999999999 99999999999 -1 5"},           // a negative figure: ignored
  });
  Server.Locked([] {
    EXPECT_EQ(FindServer("hub.test", false), nullptr);
    const TServer *Link = FindServer("127.0.0.1", false);
    ASSERT_NE(Link, nullptr);
    EXPECT_TRUE(Link->LoggedIn && !Link->Parent && Link->Handle == PeerHandle);
    EXPECT_EQ(Link->State, ssConnected);
    const TOnlineUser *Amy = db_online->FindUser("amy");
    ASSERT_NE(Amy, nullptr);
    EXPECT_EQ(Amy->Server, nullptr);
    EXPECT_EQ(Amy->TotalUploads, 0u);
    EXPECT_EQ(Link->Users, 0);
  });
  // Figures that do not fit are clamped; the totals never wrap.
  SendThenMark({{214, "99999999999 99999999999 99999999999999999 99999999999"}});
  Server.Locked([] {
    const TServer *Link = FindServer("127.0.0.1", false);
    EXPECT_EQ(Link->Users, INT32_MAX);
    EXPECT_EQ(Link->Files, INT32_MAX);
    EXPECT_GT(NetworkBytes, 0);
    EXPECT_EQ(NetworkUsers, INT32_MAX);
  });
  // A server behind the link that is gone takes its users with it; the link stays.
  ASSERT_TRUE(Peer.Send(8013, UserRecord("farah", 800)));
  SendThenMark({{8004, "far.test"}});
  Server.Locked([] {
    EXPECT_EQ(db_online->FindUser("farah"), nullptr);
    EXPECT_EQ(FindServer("far.test", false)->State, ssIdle);
    EXPECT_EQ(FindServer("127.0.0.1", false)->State, ssConnected);
  });
}

// A peer that reports as many users as the network count holds: a login here keeps the count at its top
// instead of wrapping it, and the newcomer's statistics are not negative.
TEST_F(LinkDispatch, NetworkUsersStayWithinTheirCount) {
  SendThenMark({{214, "2147483647 0 0 0"}});
  NapClient Bo = Server.LoggedIn("bo");
  ASSERT_TRUE(Bo.Send(214, ""));
  const std::optional<std::string> Stats = Bo.Expect(214, 5000);
  ASSERT_TRUE(Stats) << ShowFrames(Bo.Skipped());
  EXPECT_TRUE(Stats->starts_with("2147483647 ")) << *Stats;
  EXPECT_EQ(Server.Locked([] { return NetworkUsers; }), INT32_MAX);
}

// A peer announcing 2100 servers behind it with 2^52 bytes each takes the network's bytes past what 64
// bits hold. A 5 MB file of a user here is still accepted; the clients' 214 shows the exact whole
// gigabytes, the report line the largest value of its 64-bit field. Withdrawing the file and then
// losing the link give the totals back exactly.
TEST_F(LinkDispatch, ServerFiguresNeverMakeALocalFileTooLarge) {
  constexpr int Servers = 2100;
  constexpr int64_t Figure = int64_t{1} << 52;
  std::string Burst;
  for (int I = 0; I < Servers; I++) {
    const std::string Handle = std::to_string(1000 + I);
    Burst += LinkFrame(8011, "s" + Handle + ".test 8888 x " + Handle + " c 700 1 \"\"");
    Burst += LinkFrame(8003, "214 " + Handle + " 0 0 " + std::to_string(Figure) + " 0");
  }
  ASSERT_TRUE(Peer.SendRaw(Burst));
  SendThenMark({});
  const TByteTotal Announced = TByteTotal{Servers} * Figure;
  ASSERT_GT(Announced, TByteTotal{INT64_MAX});
  Server.Locked([&] {
    EXPECT_EQ(num_servers, Servers + 2);
    EXPECT_EQ(NetworkBytes, Announced);
  });

  const std::string Song = "C:\\Music\\five_mb_song.mp3";
  ASSERT_TRUE(Amy.Send(100, "\"" + Song + "\" 0 5000000 128 44100 240"));
  ASSERT_TRUE(Amy.Send(214, ""));
  const std::optional<std::string> Stats = Amy.Expect(214, 5000);
  ASSERT_TRUE(Stats) << ShowFrames(Amy.Skipped());
  const TByteTotal Total = Announced + 5000000;
  EXPECT_TRUE(Stats->ends_with(" 1 " + std::to_string(static_cast<int64_t>(Total / 1073741824)))) << *Stats;
  Server.Locked([&] {
    EXPECT_EQ(LocalFiles, 1);
    EXPECT_EQ(LocalBytes, 5000000);
    EXPECT_EQ(NetworkBytes, Total);
    EXPECT_EQ(MaxNetworkBytes, Total);
    EXPECT_TRUE(OldReportText().ends_with(" 1 0.00 9223372036854775807 0")) << OldReportText();
  });

  ASSERT_TRUE(Amy.Send(102, Song));
  ASSERT_TRUE(Amy.Fence(214, "", 214));
  Server.Locked([&] {
    EXPECT_EQ(LocalBytes, 0);
    EXPECT_EQ(NetworkBytes, Announced);
  });
  Peer.Close();
  ASSERT_TRUE(Server.WaitUntil([] { return num_servers == 0; }));
  Server.Locked([&] {
    EXPECT_EQ(NetworkBytes, 0);
    EXPECT_EQ(NetworkFiles, 0);
    EXPECT_EQ(MaxNetworkBytes, Total);
  });
}

// Batches: frames inside run as if sent alone; a batch in a batch, a damaged one and one that would
// inflate past its bound are dropped, and a batch never stops the link.
TEST_F(LinkDispatch, BatchesAreUnpackedWithinBounds) {
  const std::string Inner = LinkFrame(205, "rita amy batched one") + LinkFrame(205, "rita amy batched two");
  const std::string Nested = CompressBuf(LinkFrame(8016, CompressBuf(LinkFrame(205, "rita amy nested"), 9)), 9);
  const std::string Bomb = CompressBuf(LinkFrame(205, "rita amy bomb") + std::string(70000, ' '), 9);
  std::string Damaged = CompressBuf(LinkFrame(205, "rita amy damaged"), 9);
  Damaged[Damaged.size() / 2] ^= 0x55;
  const std::string Short = CompressBuf(LinkFrame(205, "rita amy before") + std::string("\x00\x50\x00\xcd" "cut", 7), 9);
  SendThenCollect({{8016, CompressBuf(Inner, 9)}, {8016, Nested}, {8016, Bomb}, {8016, Damaged}, {8016, Short}});
  EXPECT_EQ(AmyGot, (std::vector<std::string>{"rita batched one", "rita batched two", "rita before"}));
  EXPECT_EQ(Server.Locked([] { return FindServer("127.0.0.1", false)->State; }), ssConnected);
}

// More frames than one visit dispatches (128) in one burst: the rest runs on later visits even when no
// new bytes arrive.
TEST_F(LinkDispatch, FramesBeyondTheCommandCapRunLater) {
  std::string Burst;
  for (int I = 0; I < 300; I++)
    Burst += LinkFrame(205, "rita amy n" + std::to_string(I));
  ASSERT_TRUE(Peer.SendRaw(Burst));
  int Got = 0;
  while (Amy.Expect(205, 3000))
    if (++Got == 300)
      break;
  EXPECT_EQ(Got, 300);
}

// A burst of batches between plain frames, more than one visit dispatches: every frame runs once and in
// the order sent, the batches unpacked ahead of their turn too; a damaged batch among them drops alone.
TEST_F(LinkDispatch, BurstOfBatchesRunsInOrder) {
  std::string Burst;
  std::vector<std::string> Want;
  for (int I = 0; I < 150; I++) {
    std::string Inner;
    for (int J = 0; J < 3; J++) {
      const std::string T = "b" + std::to_string(I) + "." + std::to_string(J);
      Inner += LinkFrame(205, "rita amy " + T);
      if (I != 77)
        Want.push_back("rita " + T);
    }
    std::string Packed = CompressBuf(Inner, 9);
    if (I == 77)
      Packed[Packed.size() / 2] ^= 0x55;
    Burst += LinkFrame(8016, Packed) + LinkFrame(205, "rita amy p" + std::to_string(I));
    Want.push_back("rita p" + std::to_string(I));
  }
  ExpectAmyGets(Burst, Want);
}

// Batches of lines that barely compress, between short batches and plain frames, in one burst: every
// frame runs once and in the order sent, and a damaged long batch drops alone. A batch whose frame ends
// the link runs nothing after that frame, nor do the frames read behind it.
TEST_F(LinkDispatch, LongBatchesKeepTheirPlaceAndAnEndedLinkRunsNothingMore) {
  std::mt19937 Gen(7);
  // Text that barely compresses, so that a batch of a few lines stays long once packed.
  auto Noise = [&Gen] {
    std::string S(300, ' ');
    for (char &C : S)
      C = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-"[Gen() % 64];
    return S;
  };
  std::string Burst;
  std::vector<std::string> Want;
  for (int I = 0; I < 60; I++) {
    std::string Long;
    for (int J = 0; J < 3; J++) {
      const std::string T = "L" + std::to_string(I) + "." + std::to_string(J) + " " + Noise();
      Long += LinkFrame(205, "rita amy " + T);
      if (I != 23)
        Want.push_back("rita " + T);
    }
    std::string Packed = CompressBuf(Long, 9);
    ASSERT_GE(Packed.size(), 600u);
    if (I == 23)
      Packed[Packed.size() / 2] ^= 0x55;
    Burst += LinkFrame(8016, Packed);
    Burst += LinkFrame(8016, CompressBuf(LinkFrame(205, "rita amy s" + std::to_string(I)), 9));
    Want.push_back("rita s" + std::to_string(I));
    Burst += LinkFrame(205, "rita amy p" + std::to_string(I));
    Want.push_back("rita p" + std::to_string(I));
  }
  ExpectAmyGets(Burst, Want);

  const std::string Ending = LinkFrame(205, "rita amy last " + Noise()) + LinkFrame(8027, "") +
                             LinkFrame(205, "rita amy after " + Noise());
  ASSERT_TRUE(Peer.SendRaw(LinkFrame(8016, CompressBuf(Ending, 9)) + LinkFrame(205, "rita amy behind") +
                           LinkFrame(8016, CompressBuf(LinkFrame(205, "rita amy later " + Noise()), 9))));
  std::optional<std::string> Last = Amy.Expect(205, 5000);
  ASSERT_TRUE(Last.has_value());
  EXPECT_EQ(Last->rfind("rita last ", 0), 0u);
  EXPECT_TRUE(Server.WaitUntil([] { return FindServer("127.0.0.1", false)->State == ssIdle; }));
  const std::optional<std::vector<NapFrame>> Rest = Amy.Fence();
  ASSERT_TRUE(Rest) << "no answer to the fence";
  for (const NapFrame &F : *Rest)
    EXPECT_NE(F.Id, 205) << "a frame behind the end of the link ran: " << F.Text;
}

// Long batches of many frames each, more commands in all than a visit runs, in one burst and then
// silence: the frames run once and in the order sent, the rest on later visits. A long batch that is
// damaged, one that would inflate past its bound and one cut short drop alone, with the frames before
// the cut.
TEST_F(LinkDispatch, LongBatchesBeyondTheCommandCapDropOnlyTheBadOnes) {
  std::mt19937 Gen(11);
  auto Noise = [&Gen](size_t N) {
    std::string S(N, ' ');
    for (char &C : S)
      C = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-"[Gen() % 64];
    return S;
  };
  enum Kind { Good, Damaged, Oversized, CutShort };
  const std::map<int, Kind> Bad = {{23, Damaged}, {43, Oversized}, {63, CutShort}};
  std::string Burst;
  std::vector<std::string> Want;
  for (int I = 0; I < 100; I++) {
    const Kind K = Bad.count(I) ? Bad.at(I) : Good;
    std::string Plain;
    for (int J = 0; J < 12; J++) {
      const std::string T = "L" + std::to_string(I) + "." + std::to_string(J) + " " + Noise(60);
      Plain += LinkFrame(205, "rita amy " + T);
      if (K == Good || (K == CutShort && J < 11))
        Want.push_back("rita " + T);
    }
    if (K == Oversized)
      Plain += LinkFrame(205, "rita amy too long") + std::string(70000, ' ');
    if (K == CutShort)
      Plain.resize(Plain.size() - 5);
    std::string Packed = CompressBuf(Plain, 9);
    ASSERT_GE(Packed.size(), 600u);
    if (K == Damaged)
      Packed[Packed.size() / 2] ^= 0x55;
    Burst += LinkFrame(8016, Packed) + LinkFrame(205, "rita amy p" + std::to_string(I));
    Want.push_back("rita p" + std::to_string(I));
  }
  ASSERT_GT(Want.size(), 1024u);
  ExpectAmyGets(Burst, Want);
  EXPECT_EQ(BeforeLinkFence(Peer, Amy, "amy"), "") << "a dropped batch ran";
  EXPECT_EQ(Server.Locked([] { return FindServer("127.0.0.1", false)->State; }), ssConnected);
}

// A peer that sends long batches and closes the connection at once: everything it sent before the
// close still runs, in order, before the link ends.
TEST_F(LinkDispatch, LongBatchesSentBeforeTheCloseStillRun) {
  std::mt19937 Gen(5);
  std::string Burst;
  std::vector<std::string> Want;
  for (int I = 0; I < 20; I++) {
    std::string Plain;
    for (int J = 0; J < 10; J++) {
      std::string T = "c" + std::to_string(I) + "." + std::to_string(J) + " ";
      for (int C = 0; C < 100; C++)
        T += static_cast<char>('a' + Gen() % 26);
      Plain += LinkFrame(205, "rita amy " + T);
      Want.push_back("rita " + T);
    }
    const std::string Packed = CompressBuf(Plain, 9);
    ASSERT_GE(Packed.size(), 600u);
    Burst += LinkFrame(8016, Packed) + LinkFrame(205, "rita amy q" + std::to_string(I));
    Want.push_back("rita q" + std::to_string(I));
  }
  ASSERT_TRUE(Peer.SendRaw(Burst));
  Peer.Close();
  EXPECT_EQ(AmyPrivateMessages(Want.size()), Want);
  EXPECT_TRUE(Server.WaitUntil([] { return FindServer("127.0.0.1", false)->State == ssIdle; }));
}

// Ban and registration lists are replaced only by this server's hub: this peer connected to us.
TEST_F(LinkDispatch, OnlyTheHubEmptiesTheLists) {
  Server.Locked([] { db_bans->Ban("op", "bad!*", "no", 0); });
  SendThenMark({{8023, ""}, {8003, "8023 700"}, {8025, ""}, {8031, ""}});
  EXPECT_EQ(Server.Locked([] { return db_bans->Count; }), 1);
}

// A link that brings nothing lets the server sleep between its tasks as it does without links: its
// socket ends the wait when a frame comes, and an answer leaves over the link.
TEST_F(LinkDispatch, IdleLinkLetsTheServerSleep) {
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const uint64_t Before = PassCount;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // Passes of 20 ms would make about 75.
  EXPECT_LT(PassCount - Before, 25u);
  ASSERT_TRUE(Peer.Send(205, "rita amy while it slept"));
  EXPECT_EQ(Amy.Expect(205, 5000).value_or(""), "rita while it slept");
  // A search relayed from the peer's side is answered over the link with this server's end.
  ASSERT_TRUE(Peer.Send(8003, "200 700 rita FILENAME CONTAINS anything"));
  std::vector<NapFrame> Seen;
  EXPECT_EQ(Expect(Peer, 8019, 5000, &Seen).value_or(""), "rita") << ShowFrames(Seen);
}

// The lag rules shed a search relayed over a link in its first minute: the searcher's server hears at
// once that nothing comes from this side.
TEST_F(LinkDispatch, SearchOverYoungLinkIsShedWithEnds) {
  Server.Locked([] { Server_SearchLagNoForwardRequests = true; });
  ASSERT_TRUE(Peer.Send(8003, "200 700 rita FILENAME CONTAINS anything"));
  EXPECT_EQ(Expect(Peer, 8019).value_or(""), "rita");
}

// A user of the peer's server browses a user of this one: the lines and the end go back through the
// link, each as a message for that user (8100), in order.
TEST_F(LinkDispatch, BrowseOfALocalUserAnswersThroughTheLink) {
  Server.Locked([] { Server_BrowseLagNoForwardResults = false; });
  for (const char *Song : {"first", "second"})
    ASSERT_TRUE(Amy.Send(100, std::string("\"C:\\Music\\") + Song +
                                  " song.mp3\" 00000000000000000000000000000000 3000000 128 44100 240"));
  ASSERT_TRUE(Server.WaitUntil([] { return db_online->FindUser("amy")->SharedFiles == 2; }));
  const std::string AmyIp = Server.Locked([] { return std::to_string(db_online->FindUser("amy")->IP); });
  ASSERT_TRUE(Peer.Send(211, "rita amy"));
  std::vector<std::string> Delivered;
  while (Delivered.empty() || Delivered.back().rfind("213 ", 0) != 0) {
    std::optional<std::string> Next = Expect(Peer, 8100);
    if (!Next)
      break;
    Delivered.push_back(*Next);
  }
  const std::string Line = "\" 00000000000000000000000000000000 3000000 128 44100 240";
  EXPECT_EQ(Delivered, (std::vector<std::string>{"212 rita amy \"C:\\Music\\first song.mp3" + Line,
                                                 "212 rita amy \"C:\\Music\\second song.mp3" + Line,
                                                 "213 rita amy " + AmyIp}));
}

// A linked server's own channel commands (no nick in front) and its bans go through without checks;
// a ban made by a server is not sent back to the links.
TEST_F(LinkDispatch, ServerCommandsForChannelsAndBans) {
  Server.Locked([] { Channels_AllowCreate = true; });
  ASSERT_TRUE(Amy.Send(400, "#room"));
  ASSERT_TRUE(Amy.Expect(405, 3000));
  SendThenMark({{410, "#room set by the network"},
                {422, "#room bad!*"},
                {422, "#room worse!*"},
                {423, "#room bad!*"},
                {8022, "lame!* far.test 3600 \"shares nothing\""}});
  Server.Locked([] {
    const TChannel *C = FindChannel("#room");
    ASSERT_NE(C, nullptr);
    EXPECT_EQ(C->Topic, "set by the network");
    EXPECT_FALSE(SListContains(C->Bans, "bad!*", true));
    EXPECT_TRUE(SListContains(C->Bans, "worse!*", true));
    ASSERT_GE(db_bans->IndexOfMask("lame!*"), 0);
    EXPECT_EQ(db_bans->Get(db_bans->IndexOfMask("lame!*"))->Admin, "server: far.test");
  });
  EXPECT_EQ(BeforePeerFence(Peer, 8003, "8022 "), "");
}

// A peer that stops reading while this server keeps relaying to it: the queue stops growing at its
// bound and the link fails ("Flush") instead of holding ever more, with a notice and a log line that
// say why; the peer's users go with it.
TEST_F(LinkDispatch, PeerThatNeverReadsFailsTheLinkAtTheQueueBound) {
  const std::string Text(4000, 'x');
  int64_t Offered = 0, Largest = 0;
  // In steps, so that the server's passes may run in between and fill the socket first; twice the
  // bound is more than the socket buffers can take.
  while (Offered < 2 * MaxLinkQueued) {
    Server.Locked([&] {
      TServer *Link = FindServer("127.0.0.1", false);
      for (int I = 0; I < 256; I++) {
        RelayToServers(205, "amy", "rita " + Text, nullptr);
        Largest = std::max(Largest, Link->QueuedBytes);
      }
    });
    Offered += 256 * static_cast<int64_t>(Text.size());
  }
  EXPECT_LE(Largest, MaxLinkQueued + 4096);
  EXPECT_TRUE(Server.WaitUntil([] { return FindServer("127.0.0.1", false)->State != ssConnected; }))
      << "the link still stands";
  const std::string Why = "its output reached the bound of 32 MiB, the peer has stopped reading";
  EXPECT_TRUE(ModHears("No buffer space available) - Flush: " + Why, 10000));
  Server.Locked([] {
    EXPECT_EQ(FindServer("127.0.0.1", false)->QueuedBytes, 0);
    EXPECT_EQ(db_online->FindUser("rita"), nullptr);
    EXPECT_NE(db_online->FindUser("amy"), nullptr);
  });
  EXPECT_NE(Server.Dir().Read("server.log").find("Link to 127.0.0.1 dropped: " + Why), std::string::npos);
}

// A burst of logins relayed one a pass, as a stream of clients logging in makes them, to a peer without
// compression that reads steadily but slower than the burst comes: what waits for the peer is counted
// as the bytes it will read, far below the bound, so the link stands and every relay arrives in order.
TEST_F(LinkDispatch, BurstOfLoginRelaysToASlowSteadyReaderLeavesTheLinkUp) {
  constexpr int Logins = 40000;
  std::atomic<bool> Slow{true};
  std::vector<int> Seen;
  Seen.reserve(Logins);
  // The peer reads about 200 KB a second while the burst lasts, then all it can.
  std::thread Reader([&] {
    const std::string Prefix = "8013 " + std::to_string(OwnHandle) + " burst";
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (int Frames = 0; Seen.size() < static_cast<size_t>(Logins) && !Peer.PeerClosed() &&
                         std::chrono::steady_clock::now() < Deadline;) {
      const std::optional<NapFrame> F = Peer.Next(100);
      if (!F)
        continue;
      int Number = -1;
      if (F->Id == 8003 && F->Text.rfind(Prefix, 0) == 0 &&
          std::from_chars(F->Text.data() + Prefix.size(), F->Text.data() + F->Text.size(), Number).ec ==
              std::errc())
        Seen.push_back(Number);
      if (Slow && ++Frames % 20 == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  for (int First = 0; First < Logins; First += 100)
    Server.Locked([&] {
      for (int I = First; I < First + 100; I++) {
        RelayToServers(MsgSyncUserLogin, "", UserRecord("burst" + std::to_string(I), OwnHandle), nullptr);
        // The end of a pass: the relay leaves on its own.
        FlushLinks();
      }
    });
  Slow = false;
  Reader.join();
  EXPECT_EQ(Server.Locked([] { return FindServer("127.0.0.1", false)->State; }), ssConnected)
      << "the link fell";
  ASSERT_EQ(Seen.size(), static_cast<size_t>(Logins));
  for (int I = 0; I < Logins; I++)
    ASSERT_EQ(Seen[I], I);
  EXPECT_EQ(BeforePeerFence(Peer, 8003, "8013 "), "");
}

// A peer that never reads while small relays come one a pass: the link stands until 32 MiB of them wait
// for it, and then fails with the reason; the memory the server holds meanwhile follows those bytes.
TEST_F(LinkDispatch, PeerThatNeverReadsSmallRelaysIsDroppedOnceTheirBytesReachTheBound) {
  const std::string Text(1000, 'y');
  // The bytes of one relay on the wire: its frame header and "205 <handle> amy rita <text>".
  const int64_t Frame =
      static_cast<int64_t>(4 + ("205 " + std::to_string(OwnHandle) + " amy rita " + Text).size());
  const TRelayRun R = RelayUntilDropped(
      [&] {
        RelayToServers(205, "amy", "rita " + Text, nullptr);
        return Frame;
      },
      1);
  ASSERT_TRUE(R.Dropped) << "the link still stands";
  EXPECT_GE(R.Offered, MaxLinkQueued) << "dropped before its output reached the bound";
  EXPECT_LE(R.Largest, MaxLinkQueued + 4096);
  EXPECT_LE(R.MostHeld, MaxLinkQueued + MaxLinkQueued / 8 + 4 * 1024 * 1024);
  const std::string Why = "its output reached the bound of 32 MiB, the peer has stopped reading";
  EXPECT_TRUE(ModHears("No buffer space available) - Flush: " + Why, 10000));
  EXPECT_NE(Server.Dir().Read("server.log").find("Link to 127.0.0.1 dropped: " + Why), std::string::npos);
}

// Relays of any size to a peer that never reads: the link stands until 32 MiB of them wait and is then
// dropped, and the memory the server holds meanwhile follows those bytes, whether they leave one a pass
// or wait in one burst to be packed beside the server thread.
TEST_F(LinkDispatch, RelaysOfAnySizeToAPeerThatNeverReadsHoldAboutTheirBytes) {
  struct Case {
    const char *What;
    size_t Size;
    int32_t Compression;
    int Run; // relays between two flushes; 0: none until the bound is reached
  };
  const Case Cases[] = {
      // Tiny ones in runs of 64, or there would be millions of flushes.
      {"tiny frames, many to an entry of the queue", 1, 0, 64},
      {"two frames to an entry, with room to spare", 1400, 0, 1},
      {"no two frames to an entry", 2100, 0, 1},
      {"nearly an entry a frame", 4060, 0, 1},
      {"frames that do not pack, in one burst", 2100, 9, 0},
  };
  std::mt19937 Gen(5);
  bool First = true;
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    if (!First) {
      // The peer logs in again after the last drop.
      Server.Locked([&] { FindServer("127.0.0.1", false)->Compression = C.Compression; });
      Peer = SendLogin(LoginText("127.0.0.1", PeerHandle));
      ASSERT_TRUE(Expect(Peer, 8001)) << "the peer did not log in again";
      ASSERT_TRUE(Server.WaitUntil([] { return !LinkPending; }));
    }
    First = false;
    std::string Text(C.Size, 'z');
    if (C.Compression != 0)
      for (char &Ch : Text)
        Ch = static_cast<char>(Gen());
    const TRelayRun R = RelayUntilDropped(
        [&] {
          SendServerCommand(FindServer("127.0.0.1", false), MsgUserInfo, Text, false);
          return static_cast<int64_t>(4 + C.Size);
        },
        C.Run);
    ASSERT_TRUE(R.Dropped) << "the link still stands";
    EXPECT_GE(R.Offered, MaxLinkQueued) << "dropped before its output reached the bound";
    EXPECT_LE(R.MostHeld, MaxLinkQueued + MaxLinkQueued / 4 + 4 * 1024 * 1024);
  }
}

// A peer that logs in and then stops reading, while its output stays below the bound: the link stands
// as long as the peer may still be slow, and is dropped, with a notice and a log line that say why,
// once it has taken no byte of its output for two minutes.
TEST_F(LinkDispatch, PeerThatTakesNoOutputForTwoMinutesIsDropped) {
  const std::string Text(4000, 'x');
  // Relays until the server finds the peer's socket full with a backlog queued that the socket buffers
  // of both sides together could not take, well below the bound.
  bool Held = false;
  for (int64_t Offered = 0; !Held && Offered < MaxLinkQueued; Offered += 256 * 4000) {
    Server.Locked([&] {
      for (int I = 0; I < 256; I++)
        RelayToServers(205, "amy", "rita " + Text, nullptr);
    });
    ASSERT_TRUE(Server.WaitPasses());
    Held = Server.Locked([] {
      const TServer *Link = FindServer("127.0.0.1", false);
      return Link->SendBlocked && Link->QueuedBytes > MaxLinkQueued / 3;
    });
  }
  ASSERT_TRUE(Held) << "no backlog was held for the peer";
  Server.AdvanceTick(119000);
  ASSERT_TRUE(Server.WaitPasses());
  EXPECT_EQ(Server.Locked([] { return FindServer("127.0.0.1", false)->State; }), ssConnected);
  Server.AdvanceTick(1000);
  // The kernel may still have moved a few bytes the peer's side found room for after the clock stood
  // still: the two minutes then count from that byte.
  const auto Gone = [] { return FindServer("127.0.0.1", false)->State != ssConnected; };
  for (int Round = 0; Round < 3 && !Server.WaitUntil(Gone, 3000); Round++)
    Server.AdvanceTick(120000);
  EXPECT_TRUE(Server.Locked(Gone)) << "the link still stands";
  const std::string Why = "it took no byte of its output for 120 s, the peer has stopped reading";
  EXPECT_TRUE(ModHears(") - Flush: " + Why, 10000));
  Server.Locked([] { EXPECT_EQ(db_online->FindUser("rita"), nullptr); });
  EXPECT_NE(Server.Dir().Read("server.log").find("Link to 127.0.0.1 dropped: " + Why), std::string::npos);
}

// Counts a linked server sends are held within their type: a ban's count of refused logins beyond what
// it holds reads as its largest value, and a refused login reported there leaves it there.
TEST_F(LinkDispatch, BanCountsFromALinkStopAtTheirLargestValue) {
  SendThenMark({{8024, "evil!* far 1 0 1 \"\" 2147483647 spam"},
                {8024, "huge!* far 1 0 1 \"\" 99999999999 spam"},
                {8030, "evil 1.2.3.4"},
                {8030, "huge 1.2.3.5"}});
  Server.Locked([] {
    for (const char *User : {"evil", "huge"}) {
      const int32_t I = db_bans->IndexOf(User, "*");
      ASSERT_GE(I, 0) << User;
      EXPECT_EQ(db_bans->Get(I)->Tries, INT32_MAX) << User;
    }
  });
}

// A second link that takes no searches: a search from this server or from behind the first link
// never goes over it, and its searcher still gets exactly one end, as soon as every server that saw
// the search has answered.
TEST_F(LinkDispatch, LinkNotAcceptingSearchesOwesNoEnds) {
  NapClient Two = OtherPeer("two.test", 900, 0);
  ASSERT_FALSE(HasFailure());
  Server.Locked([] {
    FindServer("two.test", false)->AcceptSearches = false;
    Server_MaxSearchResults = 10;
  });
  // The figures every state exchange carries count the servers in.
  ASSERT_TRUE(Two.Send(8003, "214 900 0 0 0 100"));
  ASSERT_TRUE(Peer.Send(8003, "214 700 1 0 0 100"));
  ASSERT_TRUE(Server.WaitUntil([] { return num_servers == 3; }));

  // Amy's search goes to the first link only, which owes two ends (its own and far.test's).
  ASSERT_TRUE(Amy.Send(200, "FILENAME CONTAINS nowhere"));
  EXPECT_TRUE(ExpectFlood(Peer, "200 500 amy ").has_value());
  ASSERT_TRUE(Peer.Send(8019, "amy"));
  EXPECT_EQ(BeforeLinkFence(Peer, Amy, "amy"), "") << "far.test has not answered yet";
  ASSERT_TRUE(Peer.Send(8007, "500 800 8019 amy"));
  EXPECT_TRUE(Amy.Expect(202, 5000).has_value());
  EXPECT_EQ(BeforeLinkFence(Peer, Amy, "amy"), "") << "one 202 only";

  // rita's search through this server: its server counted this server and two.test, so it hears
  // both ends from here at once.
  ASSERT_TRUE(Peer.Send(8003, "200 700 rita FILENAME CONTAINS nowhere"));
  std::vector<NapFrame> Seen;
  int Ends = 0;
  for (int I = 0; I < 2; I++)
    if (Expect(Peer, 8019, 5000, &Seen).value_or("") == "rita")
      Ends++;
  EXPECT_EQ(Ends, 2) << ShowFrames(Seen);
  EXPECT_EQ(BeforePeerFence(Two, 8003, "200 ", 900), "") << "the search never goes to two.test";
}

namespace {

// Frames deflated in two steps (a flush after the first frame): a valid stream at level 9 that no
// single deflate of the same frames writes, so a batch passed on as it came can be told from one packed
// again.
std::string PackInTwoSteps(const std::string &First, const std::string &Rest) {
  z_stream Z{};
  EXPECT_EQ(deflateInit(&Z, 9), Z_OK);
  std::string Out(deflateBound(&Z, First.size() + Rest.size()) + 64, '\0');
  Z.next_out = reinterpret_cast<Bytef *>(Out.data());
  Z.avail_out = static_cast<uInt>(Out.size());
  Z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(First.data()));
  Z.avail_in = static_cast<uInt>(First.size());
  EXPECT_EQ(deflate(&Z, Z_SYNC_FLUSH), Z_OK);
  Z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Rest.data()));
  Z.avail_in = static_cast<uInt>(Rest.size());
  EXPECT_EQ(deflate(&Z, Z_FINISH), Z_STREAM_END);
  Out.resize(Z.total_out);
  deflateEnd(&Z);
  return Out;
}

} // namespace

// A hub between two links: a batch whose frames are all relays for servers behind the other link goes
// on over it as it came, after what was queued there before it; a batch that holds anything else (a
// relay for this server, one back towards the sender) runs frame by frame, and so does one for a link
// that does not compress. Either way every server gets exactly its frames, in the order sent.
TEST_F(LinkDispatch, BatchOfRelaysForAnotherLinkPassesAsItCame) {
  NapClient Two = OtherPeer("two.test", 900, 9);
  NapClient Three = OtherPeer("three.test", 950, 0);
  ASSERT_FALSE(HasFailure());
  for (auto [To, Handle] : {std::pair<NapClient *, std::string>{&Two, "900"}, {&Three, "950"}}) {
    SCOPED_TRACE("to " + Handle);
    const std::string Before = Handle + " 800 205 rita nina before";
    const std::string Relay1 =
        Handle + " 800 8018 nina \"C:\\x.mp3\" 00000000000000000000000000000000 1 128 44100 9 rita 1 0";
    const std::string Relay2 = Handle + " 800 8019 nina";
    const std::string Packed = PackInTwoSteps(LinkFrame(8007, Relay1), LinkFrame(8007, Relay2));
    ASSERT_TRUE(Peer.SendRaw(LinkFrame(8007, Before) + LinkFrame(8016, Packed)));
    ASSERT_EQ(RelaysUntil(*To, Relay2), (std::vector<std::string>{Before, Relay1, Relay2}));

    // The same batch once more: as the peer packed it where two.test packs, frame by frame for
    // three.test.
    ASSERT_TRUE(Peer.Send(8016, Packed));
    // The first frame that is or holds a relay (a flood of the hub's own may come first).
    auto HoldsRelay = [](const NapFrame &F) {
      std::string Plain;
      return F.Id == 8007 || (F.Id == 8016 && InflateBuf(F.Text, MaxInflated, Plain) &&
                              !Unpack(Plain).empty() && Unpack(Plain)[0].Id == 8007);
    };
    std::optional<NapFrame> Frame;
    for (int I = 0; I < 50 && !(Frame && HoldsRelay(*Frame)); I++)
      Frame = To->Next(100);
    ASSERT_TRUE(Frame && HoldsRelay(*Frame));
    if (To == &Two) {
      EXPECT_EQ(Frame->Id, 8016);
      EXPECT_EQ(Frame->Text, Packed) << "the batch was packed again";
    } else {
      EXPECT_EQ(Frame->Id, 8007);
      EXPECT_EQ(Frame->Text, Relay1);
      EXPECT_EQ(RelaysUntil(*To, Relay2), std::vector<std::string>{Relay2});
    }

    // A mixed batch: each frame goes where it would alone.
    const std::string Mixed =
        LinkFrame(8007, Handle + " 800 205 rita nina m1") + LinkFrame(8007, "500 800 205 rita amy m2") +
        LinkFrame(8007, "800 700 205 rita nina back") + LinkFrame(8007, Handle + " 800 205 rita nina m3");
    ASSERT_TRUE(Peer.Send(8016, CompressBuf(Mixed, 9)));
    EXPECT_EQ(Amy.Expect(205, 5000).value_or(""), "rita m2");
    EXPECT_EQ(RelaysUntil(*To, Handle + " 800 205 rita nina m3"),
              (std::vector<std::string>{Handle + " 800 205 rita nina m1", Handle + " 800 205 rita nina m3"}));
  }
  // Nothing went back to the sender: the relays' mark comes first.
  ASSERT_TRUE(Peer.Send(8007, "500 800 205 rita amy mark"));
  ASSERT_EQ(Amy.Expect(205, 5000).value_or(""), "rita mark");
  ASSERT_TRUE(Two.Send(8007, "700 900 205 mark"));
  std::vector<NapFrame> Back;
  EXPECT_EQ(Expect(Peer, 8007, 5000, &Back).value_or(""), "700 900 205 mark") << ShowFrames(Back);
  // A batch passed on leaves the output count with what it was counted at: the drained links count
  // nothing, where a batch counted twice would creep toward the bound and fail the link.
  EXPECT_TRUE(Server.WaitUntil([] {
    for (const char *Name : {"two.test", "three.test"}) {
      const TServer *S = FindServer(Name, false);
      if (!S || S->QueuedBytes != 0)
        return false;
    }
    return true;
  }));
}

// Once a link's batch has gone on as it came, the hub unpacks that link's next batches itself: a
// burst of a passing batch, a long batch that runs frame by frame (it holds a message for a local
// user) and plain relays behind it still reaches every server in the order sent.
TEST_F(LinkDispatch, HubKeepsABurstInOrderAfterPassingABatchOn) {
  NapClient Two = OtherPeer("two.test", 900, 9);
  ASSERT_FALSE(HasFailure());
  std::mt19937 Gen(7);
  std::vector<std::string> Sent; // the relays for two.test, in the order sent
  auto Relay = [&Sent](const std::string &Text) {
    Sent.push_back("900 800 205 rita nina " + Text);
    return LinkFrame(8007, Sent.back());
  };
  std::string Passing = Relay("p1");
  Passing = CompressBuf(Passing + Relay("p2"), 9);
  std::string Mixed;
  for (int I = 0; I < 20; I++) {
    std::string Noise;
    for (int C = 0; C < 60; C++)
      Noise += static_cast<char>('a' + Gen() % 26);
    Mixed += Relay(Noise);
  }
  Mixed += LinkFrame(8007, "500 800 205 rita amy local") + Relay("after local");
  const std::string MixedPacked = CompressBuf(Mixed, 9);
  ASSERT_GE(MixedPacked.size(), 512u); // long enough to be handed aside in a burst
  std::string Burst = LinkFrame(8016, Passing) + LinkFrame(8016, MixedPacked);
  while (Burst.size() < 6000)
    Burst += Relay("tail " + std::to_string(Sent.size()));
  ASSERT_TRUE(Peer.SendRaw(Burst));
  EXPECT_EQ(Amy.Expect(205, 5000).value_or(""), "rita local");
  EXPECT_EQ(RelaysUntil(Two, Sent.back()), Sent);
}

// Result lines for this server's searchers, plain and in batches, relayed from behind the link and
// mixed with other messages: each searcher gets his lines in the order sent, anything else addressed
// to him in its place among them, and his 202 after the last line of the last end; lines for nobody
// waiting and lines after the end are dropped.
TEST_F(LinkDispatch, RemoteResultsKeepTheirOrderAroundEnds) {
  NapClient Bob = Server.LoggedIn("bob");
  Server.Locked([] { Server_MaxSearchResults = 10; });
  ASSERT_TRUE(Peer.Send(8003, "214 700 1 0 0 100"));
  ASSERT_TRUE(Server.WaitUntil([] { return num_servers == 2; }));
  ASSERT_TRUE(Amy.Send(200, "FILENAME CONTAINS nowhere"));
  ASSERT_TRUE(ExpectFlood(Peer, "200 500 amy ").has_value());
  ASSERT_TRUE(Bob.Send(200, "FILENAME CONTAINS nowhere"));
  ASSERT_TRUE(ExpectFlood(Peer, "200 500 bob ").has_value());

  const std::string Batch = LinkFrame(8018, "amy r1") + LinkFrame(8018, "bob s1") + LinkFrame(8018, "amy r2") +
                            LinkFrame(8018, "nobody x") + LinkFrame(8018, "amy r3") +
                            LinkFrame(8100, "201 amy between") + LinkFrame(8007, "500 800 8018 amy r4") +
                            LinkFrame(8019, "amy") + LinkFrame(8018, "amy r5") +
                            LinkFrame(8007, "500 800 8019 amy") + LinkFrame(8018, "amy late") +
                            LinkFrame(8018, "bob s2");
  std::string Burst = LinkFrame(8018, "amy t1") + LinkFrame(8018, "amy t2") + LinkFrame(8016, CompressBuf(Batch, 9)) +
                      LinkFrame(8019, "bob") + LinkFrame(8018, "bob s3") + LinkFrame(8007, "500 800 8019 bob");
  ASSERT_TRUE(Peer.SendRaw(Burst));

  auto Texts = [](const std::vector<NapFrame> &Frames) {
    std::vector<std::string> Out;
    for (const NapFrame &F : Frames)
      Out.push_back(std::to_string(F.Id) + " " + F.Text);
    return Out;
  };
  EXPECT_EQ(Texts(Amy.FramesUntil(202)), (std::vector<std::string>{"201 t1", "201 t2", "201 r1", "201 r2", "201 r3",
                                                                    "201 between", "201 r4", "201 r5", "202 "}));
  EXPECT_EQ(Texts(Bob.FramesUntil(202)), (std::vector<std::string>{"201 s1", "201 s2", "201 s3", "202 "}));
  EXPECT_EQ(BeforeLinkFence(Peer, Amy, "amy"), "");
  EXPECT_EQ(BeforeLinkFence(Peer, Bob, "bob"), "");
}

// The answer of a relayed search waits for the links only briefly: a peer slow to answer never keeps
// the local lines from the searcher, a message of the normal queue answered meanwhile comes after the
// lines that were queued before it, and the remote lines and the 202 follow when the ends come.
TEST_F(LinkDispatch, RelayedSearchHoldsItsLinesOnlyBriefly) {
  NapClient Bob = Server.LoggedIn("bob");
  Server.Locked([] { Server_MaxSearchResults = 10; });
  ASSERT_TRUE(Peer.Send(8003, "214 700 1 0 0 100"));
  ASSERT_TRUE(Server.WaitUntil([] { return num_servers == 2; }));
  for (int I = 0; I < 2; I++)
    ASSERT_TRUE(Bob.Send(100, "\"C:\\Music\\held song " + std::to_string(I) +
                                  ".mp3\" 00000000000000000000000000000000 3000000 128 44100 240"));
  ASSERT_TRUE(Server.WaitUntil([] { return LocalFiles == 2; }));
  const std::string Query = "FILENAME CONTAINS \"held song\" MAX_RESULTS 10";
  auto Ids = [](const std::vector<NapFrame> &Frames) {
    std::vector<int> Out;
    for (const NapFrame &F : Frames)
      Out.push_back(F.Id);
    return Out;
  };
  // Each server's line and end, in separate writes: whether a hold has lapsed or was renewed by the
  // first end, both lines come, in their order, before the 202.
  auto EndSearch = [&](const std::string &Line) {
    ASSERT_TRUE(Peer.Send(8018, "amy " + Line));
    ASSERT_TRUE(Peer.Send(8019, "amy"));
    ASSERT_TRUE(Peer.Send(8007, "500 800 8018 amy far " + Line));
    ASSERT_TRUE(Peer.Send(8007, "500 800 8019 amy"));
    const std::vector<NapFrame> Rest = Amy.FramesUntil(202, 5000);
    ASSERT_EQ(Ids(Rest), (std::vector<int>{201, 201, 202})) << ShowFrames(Rest);
    EXPECT_EQ(Rest[0].Text, Line);
    EXPECT_EQ(Rest[1].Text, "far " + Line);
  };

  // The search and a whois in one write: the whois is answered while the lines wait for the peer.
  ASSERT_TRUE(Amy.SendRaw(NapClient::Frame(200, Query) + NapClient::Frame(603, "bob")));
  ASSERT_TRUE(ExpectFlood(Peer, "200 500 amy ").has_value());
  const std::vector<NapFrame> First = Amy.FramesUntil(604, 5000);
  EXPECT_EQ(Ids(First), (std::vector<int>{201, 201, 604})) << ShowFrames(First);
  ASSERT_NO_FATAL_FAILURE(EndSearch("r1"));

  // A peer that takes its time: the local lines come all the same, the 202 only after its ends.
  ASSERT_TRUE(Amy.Send(200, Query));
  ASSERT_TRUE(ExpectFlood(Peer, "200 500 amy ").has_value());
  std::vector<NapFrame> Local;
  for (int I = 0; I < 2; I++)
    if (std::optional<NapFrame> F = Amy.Next(2000))
      Local.push_back(*F);
  ASSERT_EQ(Ids(Local), (std::vector<int>{201, 201})) << ShowFrames(Local);
  EXPECT_NE(Local[0].Text.find("held song"), std::string::npos) << Local[0].Text;
  EXPECT_EQ(Amy.BeforeFence(), "") << "no 202 before the peer's ends";
  ASSERT_NO_FATAL_FAILURE(EndSearch("r2"));
}

// On a network slow to answer the hold follows the answers: after a run of searches that the peer ends
// 40 ms after their relay, the next search's local lines wait for the peer too and leave with its lines
// and the 202, where the least hold would have let them go alone. The hold never passes its limit, and
// quick answers bring it back down. How long an answer took is set, not waited for: the start of the
// hold is moved to that long before now just before the peer's ends go out.
TEST_F(LinkDispatch, SearchHoldFollowsHowFastTheLinksAnswer) {
  NapClient Bob = Server.LoggedIn("bob");
  Server.Locked([] {
    Server_MaxSearchResults = 10;
    Server_MaxSearchesPM = 100;
  });
  ASSERT_TRUE(Peer.Send(8003, "214 700 1 0 0 100"));
  ASSERT_TRUE(Server.WaitUntil([] { return num_servers == 2; }));
  ASSERT_TRUE(
      Bob.Send(100, "\"C:\\Music\\slow song.mp3\" 00000000000000000000000000000000 3000000 128 44100 240"));
  ASSERT_TRUE(Server.WaitUntil([] { return LocalFiles == 1; }));
  const std::string Query = "FILENAME CONTAINS \"slow song\" MAX_RESULTS 10";
  auto AmyConn = [] { return db_online->FindUser("amy")->Local; };
  auto Search = [&](std::chrono::milliseconds AnswerAfter, bool ExpectQuiet) {
    if (ExpectQuiet) {
      // Run under the state mutex, so that the hold cannot lapse before it is looked at.
      Server.Locked([&] {
        TLocalUser *Conn = AmyConn();
        cmd.id = 200;
        cmd.cmd = Query;
        ProcessCommand(Conn, qClient);
        EXPECT_TRUE(Conn->HoldsBulk()) << "the local line waits for the peer's answer";
        EXPECT_EQ(Conn->BulkQueue.Count, 1);
      });
    } else {
      ASSERT_TRUE(Amy.Send(200, Query));
    }
    ASSERT_TRUE(ExpectFlood(Peer, "200 500 amy ").has_value());
    Server.Locked([&] { AmyConn()->HoldBegan = std::chrono::steady_clock::now() - AnswerAfter; });
    ASSERT_TRUE(Peer.Send(8018, "amy r"));
    ASSERT_TRUE(Peer.Send(8019, "amy"));
    ASSERT_TRUE(Peer.Send(8007, "500 800 8019 amy"));
    const std::vector<NapFrame> Got = Amy.FramesUntil(202, 5000);
    ASSERT_EQ(Got.size(), 3u) << ShowFrames(Got);
  };
  for (int I = 0; I < 16; I++)
    ASSERT_NO_FATAL_FAILURE(Search(std::chrono::milliseconds(40), false));
  Server.Locked([] {
    EXPECT_GE(CurrentHoldTime(), std::chrono::milliseconds(30));
    EXPECT_LE(CurrentHoldTime(), SearchHoldLimit);
  });
  ASSERT_NO_FATAL_FAILURE(Search(std::chrono::milliseconds(0), true));
  for (int I = 0; I < 20; I++)
    ASSERT_NO_FATAL_FAILURE(Search(std::chrono::milliseconds(0), false));
  Server.Locked([] { EXPECT_LT(CurrentHoldTime(), std::chrono::milliseconds(25)); });
}

// More frames than a visit dispatches (1024) in one burst: they all run, in the order sent, the rest
// on later visits though no new bytes arrive.
TEST_F(LinkDispatch, BurstBeyondTheCommandCapRunsWholeAndInOrder) {
  constexpr int Frames = 2000;
  std::string Burst;
  for (int I = 0; I < Frames; I++)
    Burst += LinkFrame(205, "rita amy n" + std::to_string(I));
  ASSERT_TRUE(Peer.SendRaw(Burst));
  int Got = 0;
  for (; Got < Frames; Got++) {
    const std::optional<std::string> Text = Amy.Expect(205, 3000);
    if (!Text || *Text != "rita n" + std::to_string(Got))
      break;
  }
  EXPECT_EQ(Got, Frames);
}
