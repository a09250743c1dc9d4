#include "protocol/transfers.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/vars.h"
#include "config/settings.h"
#include "loop/localusers.h"
#include "peer_fixture.h"
#include "protocol/handler.h"
#include "protocol/session.h"
#include "state/blocks.h"
#include "state/friends.h"
#include "state/users.h"

namespace {

using Lines = std::vector<std::string>;

const std::string Zeros = "00000000000000000000000000000000";
const std::string Song = "C:\\music\\first song.mp3";
const std::string Blocked = "C:\\music\\forbidden song.mp3";
const std::string Other = "D:\\other\\third song.mp3";

class TransfersTest : public PeerTest {
protected:
  // Blocked files are let through (not counted) and one entry blocks the word "forbidden".
  void StartWithBlockList(const std::function<void()> &Configure = {}) {
    Start([&] {
      BlockList_AllowShare = true;
      BlockList_AllowShareAdmins = true;
      AddBlockLine("0 forbidden", true);
      if (Configure)
        Configure();
    });
  }

  // The 404 texts that arrive until a pause.
  static Lines Notices(NapClient &C) { return Texts(C, 404, 300); }

  // The 212, 213 and 404 frames a browse brings, up to its 213 (the periodic statistics line and
  // notices of other kinds may come between).
  static Lines Browse(NapClient &C, const std::string &Nick) {
    EXPECT_TRUE(C.Send(211, Nick));
    Lines Out;
    for (const std::string &L : Until(C, 213))
      if (L.rfind("212 ", 0) == 0 || L.rfind("213 ", 0) == 0 || L.rfind("404 ", 0) == 0)
        Out.push_back(L);
    return Out;
  }

  static std::string Line212(const std::string &Owner, const std::string &Path,
                             const std::string &Freq = "44100") {
    return "212 " + Owner + " \"" + Path + "\" " + Zeros + " 4000000 128 " + Freq + " 200";
  }

  // The readable whois of Nick as Asker's typed text command, without the channel prefix.
  Lines WhoisText(NapClient &C, const std::string &Asker, const std::string &Nick) {
    Dispatch(Asker, 8139, "whois " + Nick, qText);
    Lines Out;
    for (const std::string &T : Texts(C, 403, 300))
      Out.push_back(T.substr(std::string("#test Server ").size()));
    return Out;
  }
};

std::string Find(const Lines &L, const std::string &Prefix) {
  for (const std::string &S : L)
    if (S.rfind(Prefix, 0) == 0)
      return S;
  return "(none)";
}

} // namespace

// A client's main road: a browse shows the shared files (the blocked one left out) and ends with the
// owner's IP as an unsigned decimal; a download request reaches the uploader, the accept brings the
// downloader the uploader's address; refusal and full queue are passed on; the direct browse pair;
// whois shows the counters.
TEST_F(TransfersTest, MainRoad) {
  StartWithBlockList();
  NapClient A = LogIn("alice"), B = LogIn("bob");
  Share(B, "bob", {Song, Blocked, Other});
  const std::string IpB = IpOf("bob");
  const auto Counters = [] {
    return std::vector<int64_t>{TransfersMinute, BrowsesMinute, FilesBrowsedTotal};
  };
  const std::vector<int64_t> Before = Server.Locked(Counters);
  ASSERT_GT(std::stoull(IpB), 2147483647ull) << "the address must not fit a signed 32-bit value";

  EXPECT_EQ(Browse(A, "bob"), (Lines{Line212("bob", Song), Line212("bob", Other), "213 bob " + IpB}));

  ASSERT_TRUE(A.Send(203, "bob \"" + Song + "\""));
  EXPECT_EQ(B.Expect(607, 3000), "alice \"" + Song + "\" 3");
  ASSERT_TRUE(B.Send(608, "alice \"" + Song + "\""));
  EXPECT_EQ(A.Expect(204, 3000), "bob " + IpB + " 6699 \"" + Song + "\" " + Zeros + " 3");
  ASSERT_TRUE(B.Send(609, "alice \"" + Song + "\" busy"));
  EXPECT_EQ(A.Expect(609, 3000), "bob \"" + Song + "\" busy");
  ASSERT_TRUE(B.Send(619, "alice \"" + Song + "\" 5"));
  EXPECT_EQ(A.Expect(620, 3000), "bob \"" + Song + "\" 4000000 5");
  ASSERT_TRUE(B.Send(619, "alice \"" + Song + "\""));
  EXPECT_EQ(A.Expect(620, 3000), "bob \"" + Song + "\" 4000000 0");
  ASSERT_TRUE(B.Send(619, "alice \"E:\\not shared.mp3\" x"));
  EXPECT_EQ(A.Expect(620, 3000), "bob \"E:\\not shared.mp3\" 0 0") << "the limit goes out as a number";

  ASSERT_TRUE(A.Send(640, "bob"));
  EXPECT_EQ(B.Expect(640, 3000), "alice");
  ASSERT_TRUE(B.Send(641, "alice"));
  EXPECT_EQ(A.Expect(641, 3000), "bob " + IpB + " 6699");
  EXPECT_EQ(A.BeforeFence(), "");
  EXPECT_EQ(B.BeforeFence(), "");

  const Lines OfBob = WhoisText(B, "bob", "bob");
  EXPECT_EQ(Find(OfBob, "Down Requests"), "Down Requests : 0 Up Requests : 1 Up Requests Size: 3 Mb");
  const Lines OfAlice = WhoisText(A, "alice", "alice");
  EXPECT_EQ(Find(OfAlice, "Down Requests"), "Down Requests : 1 Up Requests : 0 Up Requests Size: 0 Mb");
  const std::vector<int64_t> After = Server.Locked(Counters);
  EXPECT_EQ(After, (std::vector<int64_t>{Before[0] + 1, Before[1] + 1, Before[2] + 2}));
  std::string Log;
  for (const TNapDoubleCmd &Item : Server.TakeWindowItems())
    if (Item.Id == 1)
      Log += Item.Text2 + "\n";
  EXPECT_NE(Log.find("]: alice (TestClient 1.0) browsed bob: 2 files\n"), std::string::npos) << Log;
  EXPECT_NE(Log.find("]: Transfer: alice downloads \"" + Song + "\" from bob\n"), std::string::npos) << Log;
}

// Firewalled users: 500 gives the firewalled uploader the downloader's address; between two firewalled
// users 203 and 500 are refused with 206 and text 63 (500 still counts as a request), 608 with the text
// only, 640 and 641 with 642 and text 745 naming the other user. Unknown nicks are not online.
TEST_F(TransfersTest, FirewalledAndUnknownPeers) {
  Start();
  NapClient A = LogIn("alice"), C = LogIn("carol", 0), D = LogIn("dave", 0);
  const std::string IpA = IpOf("alice"), IpC = IpOf("carol");
  const std::string Request = "carol \"" + Song + "\"";

  ASSERT_TRUE(A.Send(500, Request));
  EXPECT_EQ(C.Expect(501, 3000), "alice " + IpA + " 6699 \"" + Song + "\" " + Zeros + " 3");

  for (uint16_t Id : {203, 500}) {
    SCOPED_TRACE(Id);
    ASSERT_TRUE(D.Send(Id, Request));
    EXPECT_EQ(Until(D, 404), (Lines{"206 " + Request, "404 Both users are behind a firewall"}));
  }
  EXPECT_EQ(Online("dave")->DownloadRequests, 1u);
  EXPECT_EQ(Online("alice")->DownloadRequests, 1u);
  ASSERT_TRUE(C.Send(608, "dave \"" + Song + "\""));
  EXPECT_EQ(Until(C, 404), Lines{"404 Both users are behind a firewall"});

  const std::string Both = "you cannot browse or download from them.\"";
  ASSERT_TRUE(D.Send(640, "carol"));
  EXPECT_EQ(D.Expect(642, 3000), "carol \"Both you and carol are firewalled; " + Both);
  ASSERT_TRUE(C.Send(641, "dave"));
  EXPECT_EQ(C.Expect(642, 3000), "dave \"Both you and dave are firewalled; " + Both);
  ASSERT_TRUE(A.Send(640, "carol"));
  EXPECT_EQ(C.Expect(640, 3000), "alice " + IpA + " 6699");
  ASSERT_TRUE(C.Send(641, "alice"));
  EXPECT_EQ(A.Expect(641, 3000), "carol " + IpC + " 0");
  EXPECT_EQ(C.BeforeFence(), "");
  EXPECT_EQ(D.BeforeFence(), "");

  ASSERT_TRUE(A.Send(203, "ghost \"" + Song + "\""));
  EXPECT_EQ(Until(A, 404), (Lines{"206 ghost \"" + Song + "\"", "404 user ghost is not online"}));
  ASSERT_TRUE(A.Send(609, "ghost \"" + Song + "\""));
  EXPECT_EQ(Until(A, 404), Lines{"404 user ghost is not online"});
  ASSERT_TRUE(A.Send(640, "ghost"));
  EXPECT_EQ(A.Expect(642, 3000), "ghost \"user ghost is not online\"");
  ASSERT_TRUE(A.Send(203, "carol"));
  EXPECT_EQ(Until(A, 404), Lines{"404 wrong number of arguments"});
  EXPECT_EQ(A.BeforeFence(), "");
}

// A user below level 2 whom the other party ignores is told that it is not online; a moderator is not.
TEST_F(TransfersTest, IgnoredSenderIsToldNotOnline) {
  Register("Mod", 2);
  Start();
  NapClient A = LogIn("alice"), B = LogIn("bob"), M = LogIn("Mod");
  Share(B, "bob", {Song});
  for (const char *Nick : {"Alice", "mod"}) {
    ASSERT_TRUE(B.Send(322, Nick));
    ASSERT_TRUE(B.Expect(322, 3000));
  }
  ASSERT_TRUE(A.Send(203, "bob \"" + Song + "\""));
  EXPECT_EQ(Until(A, 404), (Lines{"206 bob \"" + Song + "\"", "404 user bob is not online"}));
  ASSERT_TRUE(A.Send(211, "bob"));
  EXPECT_EQ(Until(A, 213), Lines{"213 bob"});
  ASSERT_TRUE(A.Send(640, "bob"));
  EXPECT_EQ(A.Expect(642, 3000), "bob \"user bob is not online\"");
  ASSERT_TRUE(A.Send(608, "bob \"" + Song + "\""));
  EXPECT_EQ(Until(A, 404), Lines{"404 user bob is not online"});
  EXPECT_EQ(B.BeforeFence(), "");

  ASSERT_TRUE(M.Send(203, "bob \"" + Song + "\""));
  EXPECT_EQ(B.Expect(607, 3000), "Mod \"" + Song + "\" 3");
}

// Accepted upload sizes add up beyond 32 bits: two accepts of a 3 GiB file show 6144 Mb.
TEST_F(TransfersTest, UploadedBytesPastFourGigabytes) {
  Start();
  NapClient A = LogIn("alice"), B = LogIn("bob");
  Share(B, "bob", {Song}, 3221225472u);
  for (int I = 0; I < 2; I++) {
    ASSERT_TRUE(B.Send(608, "alice \"" + Song + "\""));
    ASSERT_TRUE(A.Expect(204, 3000));
  }
  EXPECT_EQ(Find(WhoisText(B, "bob", "bob"), "Down Requests"),
            "Down Requests : 0 Up Requests : 2 Up Requests Size: 6144 Mb");
}

// Files of one name in two folders are told apart by their whole path: 608 and 619 read the size of
// the file they name, a path never shared names none, and 102 withdraws exactly the file it names.
TEST_F(TransfersTest, SameNameInTwoFoldersIsTwoFiles) {
  Start();
  NapClient A = LogIn("alice"), B = LogIn("bob");
  // The three paths have one length and one last character.
  const std::string Rock = "C:\\rock\\01 intro.mp3", Jazz = "C:\\jazz\\01 intro.mp3",
                    Pops = "C:\\pops\\01 intro.mp3";
  const auto Shared = [&](const std::string &Path, uint64_t Size) {
    return "212 bob \"" + Path + "\" " + Zeros + " " + std::to_string(Size) + " 128 44100 200";
  };
  const std::string End = "213 bob " + IpOf("bob");
  const auto Announce = [&](const std::string &Path, uint64_t Size) {
    ASSERT_TRUE(B.Send(100, "\"" + Path + "\" " + Zeros + " " + std::to_string(Size) + " 128 44100 200"));
    EXPECT_EQ(B.BeforeFence(), "");
  };
  const auto QueueLimit = [&](const std::string &Path) {
    EXPECT_TRUE(B.Send(619, "alice \"" + Path + "\" 5"));
    return A.Expect(620, 3000).value_or("(none)");
  };

  Announce(Rock, 10485760);
  ASSERT_TRUE(B.Send(102, Pops));
  EXPECT_EQ(B.BeforeFence(), "");
  EXPECT_EQ(Browse(A, "bob"), (Lines{Shared(Rock, 10485760), End}))
      << "a path never shared withdraws nothing";

  Announce(Jazz, 20971520);
  EXPECT_EQ(QueueLimit(Rock), "bob \"" + Rock + "\" 10485760 5");
  EXPECT_EQ(QueueLimit(Jazz), "bob \"" + Jazz + "\" 20971520 5");
  EXPECT_EQ(QueueLimit(Pops), "bob \"" + Pops + "\" 0 5");
  ASSERT_TRUE(B.Send(608, "alice \"" + Rock + "\""));
  ASSERT_TRUE(A.Expect(204, 3000));
  EXPECT_EQ(Find(WhoisText(B, "bob", "bob"), "Down Requests"),
            "Down Requests : 0 Up Requests : 1 Up Requests Size: 10 Mb");
  ASSERT_TRUE(B.Send(608, "alice \"" + Jazz + "\""));
  ASSERT_TRUE(A.Expect(204, 3000));
  EXPECT_EQ(Find(WhoisText(B, "bob", "bob"), "Down Requests"),
            "Down Requests : 0 Up Requests : 2 Up Requests Size: 30 Mb");

  ASSERT_TRUE(B.Send(102, "\"" + Rock + "\""));
  EXPECT_EQ(B.BeforeFence(), "");
  EXPECT_EQ(Browse(A, "bob"), (Lines{Shared(Jazz, 20971520), End}));
  EXPECT_EQ(QueueLimit(Rock), "bob \"" + Rock + "\" 0 5");
  EXPECT_EQ(QueueLimit(Jazz), "bob \"" + Jazz + "\" 20971520 5");
}

// A file past 4 GiB keeps its whole size in the browse line, in 619's answer, in the uploaded bytes
// of 608 and in the server's totals.
TEST_F(TransfersTest, FileSizesPastFourGigabytesStayWhole) {
  Start();
  NapClient A = LogIn("alice"), B = LogIn("bob");
  Share(B, "bob", {Song}, 5000000000u);
  EXPECT_EQ(Browse(A, "bob"), (Lines{"212 bob \"" + Song + "\" " + Zeros + " 5000000000 128 44100 200",
                                     "213 bob " + IpOf("bob")}));
  ASSERT_TRUE(B.Send(619, "alice \"" + Song + "\" 2"));
  EXPECT_EQ(A.Expect(620, 3000), "bob \"" + Song + "\" 5000000000 2");
  ASSERT_TRUE(B.Send(608, "alice \"" + Song + "\""));
  ASSERT_TRUE(A.Expect(204, 3000));
  EXPECT_EQ(Find(WhoisText(B, "bob", "bob"), "Down Requests"),
            "Down Requests : 0 Up Requests : 1 Up Requests Size: 4768 Mb");
  // The statistics line counts whole gigabytes of the shared bytes.
  ASSERT_TRUE(A.Send(214, ""));
  EXPECT_EQ(A.Expect(214, 3000), "3 1 4") << "the console counts as a user";
}

// The line limit: level 1 gets [Server] MaxBrowseResults lines, elite every file; files that do not
// count are listed only for level 3 and up, marked BLOCKED.
TEST_F(TransfersTest, BrowseLimitsAndBlockedFiles) {
  Register("boss", 4);
  Register("adm", 3);
  StartWithBlockList([] { Server_MaxBrowseResults = 100; });
  NapClient A = LogIn("alice"), E = LogIn("boss"), Adm = LogIn("adm"), B = LogIn("bob");
  std::vector<std::string> Paths;
  for (int I = 0; I < 150; I++)
    Paths.push_back("C:\\music\\song number " + std::to_string(I) + ".mp3");
  Share(B, "bob", Paths);
  const std::string End = "213 bob " + IpOf("bob");

  Lines First100;
  for (int I = 0; I < 100; I++)
    First100.push_back(Line212("bob", Paths[I]));
  First100.push_back(End);
  EXPECT_EQ(Browse(A, "bob"), First100);
  const Lines All = Browse(E, "bob");
  EXPECT_EQ(
      std::count_if(All.begin(), All.end(), [](const std::string &L) { return L.rfind("212 ", 0) == 0; }),
      150);
  EXPECT_EQ(All.back(), End);

  NapClient C = LogIn("carol");
  Share(C, "carol", {Song, Blocked});
  EXPECT_EQ(Browse(A, "carol"), (Lines{Line212("carol", Song), "213 carol " + IpOf("carol")}));
  EXPECT_EQ(Browse(Adm, "carol"), (Lines{Line212("carol", Song), Line212("carol", Blocked, "BLOCKED"),
                                         "213 carol " + IpOf("carol")}));
}

// A list far larger than one batch of output: every line whole and in the shared order, then the 213.
TEST_F(TransfersTest, LargeBrowseArrivesWholeAndInOrder) {
  StartWithBlockList([] { Server_MaxBrowseResults = 0; });
  NapClient A = LogIn("alice"), B = LogIn("bob");
  std::vector<std::string> Paths;
  for (int I = 0; I < 700; I++)
    Paths.push_back("C:\\music\\a rather long directory name\\track number " + std::to_string(I) + ".mp3");
  Share(B, "bob", Paths);
  Lines Expected;
  for (const std::string &P : Paths)
    Expected.push_back(Line212("bob", P));
  Expected.push_back("213 bob " + IpOf("bob"));
  EXPECT_EQ(Browse(A, "bob"), Expected);
}

// A list of several pieces: every line whole and in order, then the 213; the requester's next request
// is answered after that 213, never between the pieces.
TEST_F(TransfersTest, BrowseInPiecesHoldsTheRequestersNextRequest) {
  StartWithBlockList([] { Server_MaxBrowseResults = 0; });
  NapClient A = LogIn("alice"), B = LogIn("bob");
  std::vector<std::string> Paths;
  for (int I = 0; I < BrowsePieceLines * 5 / 2; I++)
    Paths.push_back("C:\\music\\album " + std::to_string(I / 10) + "\\track " + std::to_string(I) + ".mp3");
  Share(B, "bob", Paths);
  Lines Expected;
  for (const std::string &P : Paths)
    Expected.push_back(Line212("bob", P));
  Expected.push_back("213 bob " + IpOf("bob"));
  // The refusal's 213 is a bulk line as well: it cannot overtake lines queued before it.
  Expected.push_back("213 nobody");
  ASSERT_TRUE(A.Send(211, "bob"));
  ASSERT_TRUE(A.Send(211, "nobody"));
  Lines Got;
  for (int Ends = 0; Ends < 2;)
    for (const std::string &L : Until(A, 213, 10000)) {
      if (L.rfind("212 ", 0) == 0 || L.rfind("213 ", 0) == 0)
        Got.push_back(L);
      Ends += L.rfind("213 ", 0) == 0;
    }
  EXPECT_EQ(Got, Expected);
}

// The browsed user changes his list or leaves while the first piece is out: the browse goes on after the
// last line sent while that share is listed, else it ends there with its 213.
TEST_F(TransfersTest, BrowsedListChangesBetweenPieces) {
  StartWithBlockList([] { Server_MaxBrowseResults = 0; });
  std::vector<std::string> Paths;
  for (int I = 0; I < BrowsePieceLines * 2; I++)
    Paths.push_back("C:\\music\\track " + std::to_string(I) + ".mp3");
  const int First = BrowsePieceLines;
  struct Case {
    const char *Name;
    int Removed; // share removed (message 102) between the pieces; -1: none
    bool Leaves; // the browsed user leaves between the pieces
    int Lines;   // lines the requester gets: the first ones, or all but Removed when it comes later
  };
  const Case Cases[] = {
      {"a share already sent goes", 0, false, 2 * First},
      {"the share last sent goes", First - 1, false, First},
      {"a share not yet sent goes", First + 10, false, 2 * First - 1},
      {"the browsed user leaves", -1, true, First},
  };
  int Round = 0;
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.Name);
    const std::string Owner = "owner" + std::to_string(Round), Asker = "asker" + std::to_string(Round);
    Round++;
    NapClient O = LogIn(Owner), A = LogIn(Asker);
    Share(O, Owner, Paths);
    const std::string End = "213 " + Owner + " " + IpOf(Owner);
    Server.Locked([&] {
      cmd.id = 211;
      cmd.cmd = Owner;
      ProcessCommand(db_online->FindUser(Asker)->Local, qClient);
      TLocalUser *Conn = db_online->FindUser(Owner)->Local;
      if (K.Leaves) {
        DisconnectUser(Conn, "", "", "test", true, true);
      } else {
        cmd.id = 102;
        cmd.cmd = Paths[static_cast<size_t>(K.Removed)];
        ProcessCommand(Conn, qClient);
      }
    });
    Lines Expected;
    for (int I = 0; I < static_cast<int>(Paths.size()); I++)
      if (I != K.Removed || I < First)
        Expected.push_back(Line212(Owner, Paths[static_cast<size_t>(I)]));
    Expected.resize(static_cast<size_t>(K.Lines));
    Expected.push_back(End);
    Lines Got;
    for (const std::string &L : Until(A, 213, 10000))
      if (L.rfind("212 ", 0) == 0 || L.rfind("213 ", 0) == 0)
        Got.push_back(L);
    EXPECT_EQ(Got, Expected);
    // The requester is read again afterwards.
    ASSERT_TRUE(A.Send(211, "nobody"));
    EXPECT_EQ(Until(A, 213).back(), "213 nobody");
  }
  // The requester leaves between the pieces: the rest goes with his connection.
  NapClient O = LogIn("owner"), A = LogIn("asker"), Other = LogIn("other");
  Share(O, "owner", Paths);
  Server.Locked([&] {
    cmd.id = 211;
    cmd.cmd = "owner";
    TLocalUser *Asker = db_online->FindUser("asker")->Local;
    ProcessCommand(Asker, qClient);
    DisconnectUser(Asker, "", "", "test", true, true);
  });
  EXPECT_EQ(Browse(Other, "owner").size(), Paths.size() + 1);
}

// Refusals end with 213 and the request text: a leech, a nick not online (text 743), a self-browse
// (text 823), [Server] NoBrowse (for 640 the refusal is 642 with text 744), a browser whose
// connection is not idle. A user who shares nothing answers 213 with his IP.
TEST_F(TransfersTest, BrowseRefusals) {
  Register("lee", 0);
  Start();
  NapClient A = LogIn("alice"), B = LogIn("bob"), L = LogIn("lee"), N = LogIn("nothing");
  Share(B, "bob", {Song});

  EXPECT_EQ(Browse(L, "bob"), Lines{"213 bob"});
  EXPECT_EQ(Browse(A, "ghost"), (Lines{"404 browse failed: no such user", "213 ghost"}));
  EXPECT_EQ(Browse(B, "bob"), (Lines{"404 You cannot browse yourself.", "213 bob"}));
  EXPECT_EQ(Browse(A, "nothing"), Lines{"213 nothing " + IpOf("nothing")});
  ASSERT_TRUE(L.Send(640, "bob"));
  EXPECT_EQ(L.Expect(642, 3000), "bob \"permission denied: you are a leech\"");

  // A browser with output still waiting in its bulk queue is not idle.
  Server.Locked([] {
    TLocalUser *Conn = db_online->FindUser("alice")->Local;
    Conn->SendCommand(202, "");
    cmd.id = 211;
    cmd.cmd = "bob";
    ProcessCommand(Conn, qClient);
  });
  EXPECT_EQ(Until(A, 213), (Lines{"202 ", "213 bob"}));

  Server.Locked([] { Server_NoBrowse = true; });
  EXPECT_EQ(Browse(A, "bob"), Lines{"213 bob"});
  ASSERT_TRUE(A.Send(640, "bob"));
  EXPECT_EQ(A.Expect(642, 3000), "bob \"permission denied: you are a leech\"");
  EXPECT_EQ(B.BeforeFence(), "");

  Server.Locked([] {
    Server_NoBrowse = false;
    Server_NoSelfBrowse = false;
  });
  EXPECT_EQ(Browse(B, "bob"), (Lines{Line212("bob", Song), "213 bob " + IpOf("bob")}));
}

// A cloaked elite is browsed as an offline user by anyone below moderator: the same answer as for a nick
// nobody has, so neither his presence nor his address shows; a moderator still gets the listing.
TEST_F(TransfersTest, CloakedUserIsOfflineToBrowsersWhoMayNotSeeHim) {
  Register("eve", 4);
  Register("molly", 2);
  Start();
  NapClient A = LogIn("alice"), E = LogIn("eve"), M = LogIn("molly");
  Share(E, "eve", {Song});
  Server.Locked([] { db_online->FindUser("eve")->Flags |= flagCloaked; });
  EXPECT_EQ(Browse(A, "eve"), (Lines{"404 browse failed: no such user", "213 eve"}));
  EXPECT_EQ(Browse(M, "eve"), (Lines{Line212("eve", Song), "213 eve " + IpOf("eve")}));
}

// A level-1 browser short of the minimum share is refused until an admin makes him a friend.
TEST_F(TransfersTest, MinimumShareUntilFriend) {
  Register("adm", 3);
  Start([] { Share_MinShare = 1; });
  NapClient A = LogIn("alice"), B = LogIn("bob"), Adm = LogIn("adm");
  Share(B, "bob", {Song});
  const Lines Listing = {Line212("bob", Song), "213 bob " + IpOf("bob")};
  EXPECT_EQ(Browse(A, "bob"), Lines{"213 bob"});
  ASSERT_TRUE(A.Send(640, "bob"));
  EXPECT_EQ(A.Expect(642, 3000), "bob \"permission denied: you are a leech\"");
  ASSERT_TRUE(Adm.Send(8115, "add alice"));
  EXPECT_EQ(A.Expect(404, 3000), "adm added you to friends list");
  EXPECT_TRUE(Adm.Expect(404, 3000));
  EXPECT_EQ(Browse(A, "bob"), Listing);
  EXPECT_EQ(Browse(Adm, "bob"), Listing) << "an admin has no minimum";
}

// Five browses in three minutes; the sixth is refused and counted; the 180-second task lets the
// browser start again.
TEST_F(TransfersTest, BrowsesPerThreeMinutes) {
  Start();
  NapClient A = LogIn("alice"), B = LogIn("bob");
  Share(B, "bob", {Song});
  const Lines Listing = {Line212("bob", Song), "213 bob " + IpOf("bob")};
  for (int I = 0; I < 5; I++)
    ASSERT_EQ(Browse(A, "bob"), Listing) << I;
  EXPECT_EQ(Browse(A, "bob"), Lines{"213 bob"});
  EXPECT_EQ(Server.Locked([] { return db_online->FindUser("alice")->Local->BrowseCount; }), 6u);
  Server.AdvanceTick(180000);
  ASSERT_TRUE(Server.WaitPasses(2));
  EXPECT_EQ(Browse(A, "bob"), Listing);
}

// A browsed moderator hears who browses him (text 64) unless his user modes hide BROWSE.
TEST_F(TransfersTest, BrowseNoticeToModerator) {
  Register("Mod", 2);
  Start([] { LevelNames[1] = "Power User"; });
  NapClient A = LogIn("alice"), M = LogIn("Mod");
  Share(M, "Mod", {Song});
  EXPECT_EQ(Browse(A, "mod").size(), 2u);
  EXPECT_EQ(M.Expect(404, 3000), "alice \"Power User\" (127.0.0.200) is browsing your shared files.");
  Server.Locked([] { db_online->FindUser("Mod")->Flags |= modeBrowse; });
  EXPECT_EQ(Browse(A, "mod").size(), 2u);
  EXPECT_EQ(M.BeforeFence(), "");
}

// Commands between a user of this server and one logged in on another server. A relayed command runs
// with source kind 6 as that user's; one for a nick not logged in here is dropped. A local sender's
// command for the remote user is passed on to its server (which, with no link up, goes nowhere): the
// counters show it, and a browse toward a lagging link is refused.
TEST_F(TransfersTest, RemoteUsers) {
  Start([] {
    Server_MaxBrowseResults = 100;
    Server_MaxRemoteBrowseResults = 20;
  });
  NapClient A = LogIn("alice"), B = LogIn("bob");
  std::vector<std::string> Paths;
  for (int I = 0; I < 30; I++)
    Paths.push_back("C:\\music\\song number " + std::to_string(I) + ".mp3");
  Share(B, "bob", Paths);
  Server.AddRemoteUser("remo", 1, 0xFE0A000A); // 10.0.10.254
  const auto Relayed = [&](int32_t Id, const std::string &Text) {
    Server.Locked([&] {
      CmdUser = db_online->FindUser("remo");
      CmdLocal = nullptr;
      cmd.id = Id;
      cmd.cmd = Text;
      ProcessCommand(nullptr, qRelayed);
    });
  };
  const auto Remote = [&] { return Server.Locked([] { return *db_online->FindUser("remo"); }); };
  const auto Browsed = [&] { return Server.Locked([] { return FilesBrowsedTotal; }); };

  Relayed(203, "bob \"" + Paths[0] + "\"");
  EXPECT_EQ(B.Expect(607, 3000), "remo \"" + Paths[0] + "\" 5");
  Relayed(203, "ghost \"" + Paths[0] + "\"");
  EXPECT_EQ(Remote().DownloadRequests, 1u);
  ASSERT_TRUE(B.Send(608, "alice \"" + Paths[0] + "\""));
  ASSERT_TRUE(A.Expect(204, 3000));
  Relayed(608, "alice \"" + Paths[0] + "\"");
  EXPECT_EQ(A.Expect(204, 3000),
            "remo " + std::to_string(0xFE0A000Au) + " 6699 \"" + Paths[0] + "\" " + Zeros + " 5");
  EXPECT_EQ(Remote().UploadsAccepted, 1u);
  EXPECT_EQ(Remote().UploadedBytes, 0) << "the remote uploader's shares are not known here";

  int64_t Before = Browsed();
  Relayed(211, "bob");
  EXPECT_EQ(Browsed(), Before + 20) << "a remote browse gets the smaller limit";
  Server.Locked([] { static_cast<TServer *>(db_servers->List[0])->StateTick = CurrentTick; });
  Relayed(211, "bob");
  EXPECT_EQ(Browsed(), Before + 20) << "the link lags: the results would not be forwarded";

  ASSERT_TRUE(A.Send(203, "remo \"" + Paths[0] + "\""));
  ASSERT_TRUE(A.Send(211, "remo"));
  EXPECT_EQ(Until(A, 213), Lines{"213 remo"}) << "the browse is not forwarded toward a lagging link";
  Server.Locked([] { Server_BrowseLagNoForwardRequests = false; });
  ASSERT_TRUE(A.Send(211, "remo"));
  ASSERT_TRUE(A.Send(640, "remo"));
  ASSERT_TRUE(B.Send(608, "remo \"" + Paths[0] + "\""));
  EXPECT_EQ(A.BeforeFence(), "");
  EXPECT_EQ(B.BeforeFence(), "");
  Server.Locked([] {
    const TOnlineUser *Alice = db_online->FindUser("alice"), *Bob = db_online->FindUser("bob");
    EXPECT_EQ(Alice->DownloadRequests, 1u) << "a forwarded 203 counts here";
    EXPECT_EQ(Alice->Local->BrowseCount, 1u) << "a forwarded browse counts";
    EXPECT_EQ(Bob->UploadsAccepted, 1u) << "the remote downloader's server counts the accept";
  });
}
