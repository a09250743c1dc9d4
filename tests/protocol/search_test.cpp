#include "protocol/search.h"

#include <algorithm>

#include "base/convert.h"
#include "base/quendstrings.h"
#include "protocol/handler.h"
#include "share_fixture.h"
#include "state/blocks.h"
#include "state/friends.h"
#include "transport/servers.h"

namespace {

using Words = std::vector<std::string>;

class SearchTest : public ShareFixture {
protected:
  void Start(const std::function<void()> &Configure = {}) {
    ShareFixture::Start([&] {
      Server_MaxSearchesPM = 1000;
      if (Configure)
        Configure();
    });
  }

  // Every frame from the search's answer up to its 202.
  static std::vector<NapFrame> Search(NapClient &C, const std::string &Request) {
    EXPECT_TRUE(C.Send(200, Request));
    std::vector<NapFrame> Frames = C.FramesUntil(202);
    EXPECT_FALSE(Frames.empty() || Frames.back().Id != 202) << Request << ": no 202";
    return Frames;
  }

  // The file names of the 201 lines of Frames, sorted; "404:" + text for a notice.
  static Words Found(const std::vector<NapFrame> &Frames) {
    Words Names;
    for (const NapFrame &F : Frames) {
      if (F.Id == 404) {
        Names.push_back("404:" + F.Text);
      } else if (F.Id == 201) {
        const size_t End = F.Text.find('"', 1);
        const std::string Path = F.Text.substr(1, End - 1);
        Names.push_back(Path.substr(Path.find_last_of('\\') + 1));
      }
    }
    std::sort(Names.begin(), Names.end());
    return Names;
  }

  std::string Ip(const std::string &Nick) {
    return std::to_string(Server.Locked([&] { return db_online->FindUser(Nick)->IP; }));
  }

  static void Share(NapClient &C, const std::string &Path, int64_t Size = 3000000, int Bitrate = 128,
                    int Freq = 44100, int Duration = 240) {
    ASSERT_TRUE(C.Send(100, File100(Path, Size, Bitrate, Freq, Duration)));
  }
};

} // namespace

// The result lines byte for byte, then the 202; the searcher never finds its own files.
TEST_F(SearchTest, ResultLinesOverTheWire) {
  Start();
  NapClient Alice = LoggedIn("alice", 6699, 3);
  NapClient Bob = LoggedIn("bob");
  Share(Alice, "C:\\Music\\Rock\\The_Best-Of.mp3", 3000000, 128, 44100, 240);
  Share(Alice, "C:\\Music\\Pop\\other_song.mp3");
  Sync(Alice);
  Share(Bob, "C:\\Bob\\best_of_bob.mp3");
  Sync(Bob);
  const std::string Line =
      "\"C:\\Music\\Rock\\The_Best-Of.mp3\" 00000000000000000000000000000000 3000000 128 "
      "44100 240 alice " +
      Ip("alice") + " 3";
  std::vector<NapFrame> Got = Search(Bob, "FILENAME CONTAINS \"best\" MAX_RESULTS 10");
  ASSERT_EQ(Got.size(), 2u);
  EXPECT_EQ(Got[0].Id, 201);
  EXPECT_EQ(Got[0].Text, Line);
  EXPECT_EQ(Got[1].Id, 202);
  EXPECT_EQ(Got[1].Text, "");
  EXPECT_EQ(Bob.BeforeFence(), "");

  Server.Locked([] {
    TOnlineUser *A = db_online->FindUser("alice");
    A->Uploads = 2;
    A->ReportedValue4 = 5;
    A->ReportedValue3 = 10;
  });
  Got = Search(Bob, "FILENAME CONTAINS best SHOW_QUEUE SHOW_SOFTWARE");
  ASSERT_EQ(Got.size(), 2u);
  EXPECT_EQ(Got[0].Text, Line + " -3 \"TestClient 1.0\"");
  Server.Locked([] { db_online->FindUser("alice")->ReportedValue4 = 65535; });
  EXPECT_EQ(Search(Bob, "filename contains best show_queue")[0].Text, Line + " n/a");

  EXPECT_EQ(Found(Search(Alice, "FILENAME CONTAINS best")), Words{"best_of_bob.mp3"});
}

// Every keyword a path gives finds the file; a grandparent directory is not a keyword.
TEST_F(SearchTest, FoundByEveryIndexedWord) {
  Start();
  NapClient Alice = LoggedIn("alice");
  NapClient Bob = LoggedIn("bob");
  Share(Alice, "C:\\Music\\Rock\\The_Best-Of.mp3");
  Sync(Alice);
  for (const char *Word : {"mp3", "the", "best", "of", "rock", "BEST", "best rock mp3"})
    EXPECT_EQ(Found(Search(Bob, std::string("FILENAME CONTAINS \"") + Word + "\"")), Words{"The_Best-Of.mp3"})
        << Word;
  EXPECT_EQ(Found(Search(Bob, "FILENAME CONTAINS music")), Words{});
}

// The query grammar: exclusions, extension words that choose a type, the bitrate classes, the filters,
// TYPE, and the errors.
TEST_F(SearchTest, QueryGrammar) {
  Start([] { Server_MaxSearchResults = 500; });
  NapClient Alice = LoggedIn("alice", 6699, 3);
  NapClient Fast = LoggedIn("fast", 6699, 8);
  NapClient Bob = LoggedIn("bob");
  Share(Alice, "C:\\Live\\live_acoustic_set.mp3", 3000000, 128);
  Share(Alice, "C:\\Live\\live_electric_set.mp3", 3000000, 192);
  Share(Alice, "C:\\Live\\live_remix_song.mp3", 3000000, 96);
  Share(Alice, "C:\\Live\\live_loud_song.mp3", 3000000, 320, 22050, 400);
  Share(Alice, "C:\\Holiday\\holiday_beach.mp3", 1500000, 128);
  Share(Alice, "C:\\Holiday\\holiday_movie.avi", 5000000, 0);
  Share(Alice, "C:\\Holiday\\holiday_photo.jpg", 50000, 0);
  Share(Alice, "C:\\Holiday\\holiday_notes.txt", 5000, 0);
  ASSERT_TRUE(Alice.Send(10300, "C:\\Apps\\holiday_game.zip 50000 x application/zip"));
  Sync(Alice);
  Share(Fast, "C:\\Fast\\live_fast_song.mp3", 3000000, 128);
  Sync(Fast);
  const std::string NoWords = "404:search failed: request contained no valid words";
  struct Case {
    std::string Request;
    Words Want;
  };
  const Case Cases[] = {
      {"FILENAME CONTAINS \"live -acoustic\"",
       {"live_electric_set.mp3", "live_fast_song.mp3", "live_loud_song.mp3", "live_remix_song.mp3"}},
      {"FILENAME CONTAINS live FILENAME EXCLUDES \"song\"",
       {"live_acoustic_set.mp3", "live_electric_set.mp3"}},
      {"FILENAME CONTAINS \"holiday avi\"", {"holiday_beach.mp3", "holiday_movie.avi"}},
      {"FILENAME CONTAINS avi", {}},
      {"FILENAME CONTAINS \"holiday jpg txt\"",
       {"holiday_beach.mp3", "holiday_notes.txt", "holiday_photo.jpg"}},
      {"FILENAME CONTAINS live BITRATE \"AT LEAST\" 192", {"live_electric_set.mp3", "live_loud_song.mp3"}},
      {"FILENAME CONTAINS live BITRATE EQUAL 128", {"live_acoustic_set.mp3", "live_fast_song.mp3"}},
      {"FILENAME CONTAINS live BITRATE EQUAL 96", {"live_remix_song.mp3"}},
      {"FILENAME CONTAINS live BITRATE \"AT BEST\" 112", {"live_remix_song.mp3"}},
      {"FILENAME CONTAINS holiday BITRATE EQUAL 24 FREQ EQUAL 16000",
       {"holiday_game.zip", "holiday_movie.avi", "holiday_notes.txt", "holiday_photo.jpg"}},
      {"FILENAME CONTAINS holiday TYPE application/zip", {"holiday_game.zip"}},
      {"FILENAME CONTAINS holiday TYPE video/x-msvideo", {"holiday_movie.avi"}},
      {"FILENAME CONTAINS live LINESPEED \"AT LEAST\" 5", {"live_fast_song.mp3"}},
      {"FILENAME CONTAINS live FREQ EQUAL 22050", {"live_loud_song.mp3"}},
      {"FILENAME CONTAINS live DURATION \"AT LEAST\" 300", {"live_loud_song.mp3"}},
      {"FILENAME CONTAINS holiday SIZE \"AT BEST\" 2000000", {"holiday_beach.mp3"}},
      {"FILENAME CONTAINS holiday FILESIZE \"AT LEAST\" 2000000", {}},
      {"FILENAME CONTAINS \"set live\" LOCAL WMA-FILE LOCAL_ONLY WMA_FILE",
       {"live_acoustic_set.mp3", "live_electric_set.mp3"}},
      {"FILENAME CONTAINS live COLOR blue", {}},
      {"FILENAME BOGUS live", {NoWords}},
      {"FILENAME BOGUS live FILENAME CONTAINS live", {}},
      {"FILENAME CONTAINS live BITRATE EQUAL", {}},
      {"FILENAME CONTAINS live MAX_RESULTS",
       {"live_acoustic_set.mp3", "live_electric_set.mp3", "live_fast_song.mp3", "live_loud_song.mp3",
        "live_remix_song.mp3"}},
      {"BITRATE EQUAL 128 MAX_RESULTS 5", {NoWords}},
      {"FILENAME CONTAINS \"a -\"", {NoWords}},
      {"FILENAME CONTAINS", {"404:wrong number of arguments"}},
  };
  for (const Case &K : Cases)
    EXPECT_EQ(Found(Search(Bob, K.Request)), K.Want) << K.Request;
  EXPECT_EQ(Found(Search(Bob, "FILENAME CONTAINS live MAX_RESULTS 2")).size(), 2u);
}

// Sizes are whole and compared as unsigned 64-bit numbers: a file past 2 GiB is larger than one of
// 2 MB in every filter, and its result line carries its whole size.
TEST_F(SearchTest, SizeFilterComparesWholeSizes) {
  Start();
  NapClient Alice = LoggedIn("alice");
  NapClient Bob = LoggedIn("bob");
  Share(Alice, "C:\\Big\\huge.mp3", 3000000000);
  Share(Alice, "C:\\Big\\small.mp3", 2000000);
  Share(Alice, "C:\\Big\\whole.mp3", 5000000000);
  Sync(Alice);
  struct Case {
    std::string Request;
    Words Want;
  };
  const Case Cases[] = {
      {"FILENAME CONTAINS mp3 SIZE \"AT LEAST\" 1000000", {"huge.mp3", "small.mp3", "whole.mp3"}},
      {"FILENAME CONTAINS mp3 SIZE \"AT BEST\" 1000000", {}},
      {"FILENAME CONTAINS mp3 SIZE \"AT LEAST\" 2500000000", {"huge.mp3", "whole.mp3"}},
      {"FILENAME CONTAINS mp3 SIZE \"AT BEST\" 3000000000", {"huge.mp3", "small.mp3"}},
      {"FILENAME CONTAINS mp3 SIZE EQUAL 5000000000", {"whole.mp3"}},
      {"FILENAME CONTAINS mp3 SIZE EQUAL 705032704", {}},
  };
  for (const Case &K : Cases)
    EXPECT_EQ(Found(Search(Bob, K.Request)), K.Want) << K.Request;
  const std::vector<NapFrame> Got = Search(Bob, "FILENAME CONTAINS whole");
  ASSERT_EQ(Got.size(), 2u);
  EXPECT_EQ(Got[0].Text, "\"C:\\Big\\whole.mp3\" 00000000000000000000000000000000 5000000000 128 44100 240 "
                         "alice " +
                             Ip("alice") + " 3");
}

// Clients put a blank of their own in front of a filter and after the last one, so requests come with
// two blanks in a row: every filter still counts, blanks at the end close the request, and a word that
// is no keyword still ends the search with a bare 202.
TEST_F(SearchTest, FiltersAfterDoubleBlanks) {
  Start();
  NapClient Alice = LoggedIn("alice");
  NapClient Bob = LoggedIn("bob");
  Share(Alice, "C:\\Big\\huge_film.mp3", 5000000000, 192, 44100, 300);
  Share(Alice, "C:\\Big\\huge_tiny.mp3", 2000000, 128, 22050, 100);
  Sync(Alice);
  const std::string Find = "FILENAME CONTAINS \"huge\" ";
  struct Case {
    std::string Request;
    Words Want;
  };
  const Case Cases[] = {
      {Find + "MAX_RESULTS 100  SIZE \"AT LEAST\" 4000000000", {"huge_film.mp3"}},
      {Find + "MAX_RESULTS 100  FILESIZE \"AT BEST\" 4000000000", {"huge_tiny.mp3"}},
      {Find + "MAX_RESULTS 100  BITRATE \"AT LEAST\" 192", {"huge_film.mp3"}},
      {Find + "MAX_RESULTS 100  FREQ \"AT LEAST\" 44100", {"huge_film.mp3"}},
      {Find + "MAX_RESULTS 100  LINESPEED \"AT LEAST\" 3", {"huge_film.mp3", "huge_tiny.mp3"}},
      {Find + "MAX_RESULTS 100  LINESPEED \"AT LEAST\" 4", {}},
      {Find + "MAX_RESULTS 100  DURATION \"AT BEST\" 200", {"huge_tiny.mp3"}},
      {Find + "LOCAL_ONLY  SIZE \"AT LEAST\" 4000000000", {"huge_film.mp3"}},
      {Find + "FILENAME EXCLUDES \"x\"  SIZE \"AT LEAST\" 4000000000", {"huge_film.mp3"}},
      {Find + "FILENAME EXCLUDES \"tiny\"  ", {"huge_film.mp3"}},
      {Find + "MAX_RESULTS 100   SIZE \"AT LEAST\" 4000000000", {"huge_film.mp3"}},
      {Find + "MAX_RESULTS 100    ", {"huge_film.mp3", "huge_tiny.mp3"}},
      {Find + "MAX_RESULTS 100  COLOR red", {}},
      {Find + "MAX_RESULTS 100 COLOR", {}},
  };
  for (const Case &K : Cases)
    EXPECT_EQ(Found(Search(Bob, K.Request)), K.Want) << K.Request;
}

// Firewalled sharers are found only by searchers with a data port; a leech gets a bare 202; files let
// through the block list are seen from level 3 up.
TEST_F(SearchTest, WhoSeesWhat) {
  Start([] {
    BlockList_AllowShare = true;
    AddBlockLine("1 secret", true);
    RegisterUser("sucker", 0);
    RegisterUser("moder", 2);
    RegisterUser("boss", 3);
  });
  NapClient Open = LoggedIn("open", 6699);
  NapClient Walled = LoggedIn("walled", 0);
  Share(Open, "C:\\Music\\open_song.mp3");
  Share(Open, "C:\\Music\\secret_song.mp3");
  Sync(Open);
  Share(Walled, "C:\\Music\\walled_song.mp3");
  Sync(Walled);
  NapClient Searcher = LoggedIn("searcher", 6699);
  NapClient Hidden = LoggedIn("hidden", 0);
  NapClient Leech = LoggedIn("sucker");
  NapClient Moder = LoggedIn("moder");
  NapClient Boss = LoggedIn("boss");
  Sync(Moder); // the notices of the logins after it
  const std::string Request = "FILENAME CONTAINS song";
  EXPECT_EQ(Found(Search(Searcher, Request)), (Words{"open_song.mp3", "walled_song.mp3"}));
  EXPECT_EQ(Found(Search(Hidden, Request)), (Words{"open_song.mp3"}));
  EXPECT_EQ(Found(Search(Moder, Request)), (Words{"open_song.mp3", "walled_song.mp3"}));
  EXPECT_EQ(Found(Search(Boss, Request)), (Words{"open_song.mp3", "secret_song.mp3", "walled_song.mp3"}));
  const std::vector<NapFrame> Got = Search(Leech, Request);
  ASSERT_EQ(Got.size(), 1u);
  EXPECT_EQ(Got[0].Id, 202);
}

// MAX_RESULTS is cut to [Server] MaxSearchResults; 0, or a number that truncates to 0, gets the cap
// too, never everything; the search stops at the cap.
TEST_F(SearchTest, ResultCaps) {
  Start([] { Server_MaxSearchResults = 3; });
  NapClient Alice = LoggedIn("alice");
  NapClient Bob = LoggedIn("bob");
  for (int I = 0; I < 8; I++)
    Share(Alice, "C:\\Music\\song_number" + std::to_string(I) + ".mp3");
  Sync(Alice);
  for (const char *Max : {"1000", "0", "65536", "3"}) {
    const int64_t Before = Server.Locked([] { return SearchHitsTotal; });
    EXPECT_EQ(Found(Search(Bob, std::string("FILENAME CONTAINS song MAX_RESULTS ") + Max)).size(), 3u) << Max;
    EXPECT_EQ(Server.Locked([] { return SearchHitsTotal; }) - Before, 3) << Max;
  }
  EXPECT_EQ(Found(Search(Bob, "FILENAME CONTAINS song MAX_RESULTS 2")).size(), 2u);
  Server.Locked([] { Server_MaxSearchResults = 0; });
  EXPECT_EQ(Found(Search(Bob, "FILENAME CONTAINS song MAX_RESULTS 0")).size(), 8u) << "no cap";
  Server.Locked([] { Server_DefSearchResults = 5; });
  EXPECT_EQ(Found(Search(Bob, "FILENAME CONTAINS song")).size(), 5u);
}

// Searches sent in one write, more than a read step dispatches and than its first read takes: each is
// answered whole and in order (none finds the answer of the one before still queued and is refused as
// pending), and the last ones are read without anything more arriving on the socket.
TEST_F(SearchTest, SearchesSentAtOnceAreAnsweredInOrder) {
  Start();
  NapClient Alice = LoggedIn("alice");
  NapClient Bob = LoggedIn("bob");
  constexpr int Count = 30;
  for (int I = 0; I < Count; I++)
    Share(Alice, "C:\\Music\\tune" + std::to_string(I) + " extra.mp3");
  Sync(Alice);
  std::string Burst;
  for (int I = 0; I < Count; I++)
    Burst += NapClient::Frame(200, "FILENAME CONTAINS tune" + std::to_string(I));
  ASSERT_TRUE(Bob.SendRaw(Burst));
  for (int I = 0; I < Count; I++)
    EXPECT_EQ(Found(Bob.FramesUntil(202, 3000)), Words{"tune" + std::to_string(I) + " extra.mp3"}) << I;
}

// A keyword stores at most 8000 shares plus the free slots left at that point; the rest are counted
// only, and a search by that keyword alone finds the stored ones.
TEST_F(SearchTest, KeywordCap) {
  Start([] {
    Server_MaxSearchResults = 20000;
    Share_MaxShare = Share_MaxMP3 = 20000;
    Share_CheckDup = false;
  });
  NapClient Alice = LoggedIn("alice");
  NapClient Bob = LoggedIn("bob");
  const std::string Group = " x 1048576 128 44100 240";
  for (int Sent = 0; Sent < 8100;) {
    std::string Text = "C:\\Many\\";
    for (int I = 0; I < 150 && Sent < 8100; I++, Sent++)
      Text += " common_f" + std::to_string(Sent) + ".mp3" + Group;
    ASSERT_TRUE(Alice.Send(870, Text));
  }
  Sync(Alice, 60000);
  EXPECT_EQ(Found(Search(Bob, "FILENAME CONTAINS common MAX_RESULTS 20000")).size(), 8004u);
  EXPECT_EQ(Found(Search(Bob, "FILENAME CONTAINS \"common f8099\"")), Words{"common_f8099.mp3"});
}

// The per-minute limit, a search still pending and the refusals' 202.
TEST_F(SearchTest, SearchLimits) {
  Start([] { Server_MaxSearchesPM = 2; });
  NapClient Alice = LoggedIn("alice");
  NapClient Bob = LoggedIn("bob");
  Share(Alice, "C:\\Music\\some_song.mp3");
  Sync(Alice);
  const std::string Request = "FILENAME CONTAINS song";
  const std::string TooMany = "404:search failed: too many pending searches";
  EXPECT_EQ(Found(Search(Bob, Request)), Words{"some_song.mp3"});
  EXPECT_EQ(Found(Search(Bob, Request)), Words{"some_song.mp3"});
  EXPECT_EQ(Found(Search(Bob, Request)), Words{TooMany});
  Server.AdvanceTick(60000);
  ASSERT_TRUE(Server.WaitUntil([] { return db_online->FindUser("bob")->Local->SearchCount == 0; }));
  Server.Locked([] { db_online->FindUser("bob")->Local->SearchPending = 1; });
  EXPECT_EQ(Found(Search(Bob, Request)), Words{TooMany});
  EXPECT_EQ(Server.Locked([] { return db_online->FindUser("bob")->Local->SearchPending; }), 0);
  EXPECT_EQ(Found(Search(Bob, Request)), Words{"some_song.mp3"});
}

// The minimum share for searching: with NumberAndSize either shortfall refuses, without it only both
// together; friends pass.
TEST_F(SearchTest, MinimumShareForSearching) {
  Start([] {
    Share_MinShare = 2;
    Share_MinShareSize = 5000000;
  });
  NapClient Alice = LoggedIn("alice");
  NapClient Bob = LoggedIn("bob");
  NapClient Carol = LoggedIn("carol");
  Share(Alice, "C:\\Music\\some_song.mp3");
  Sync(Alice);
  Share(Bob, "C:\\Video\\big_file.mp3", 6000000);
  Sync(Bob);
  const std::string Request = "FILENAME CONTAINS song";
  EXPECT_EQ(Found(Search(Bob, Request)), Words{}) << "enough bytes, too few files";
  Server.Locked([] { Share_NumberAndSize = false; });
  EXPECT_EQ(Found(Search(Bob, Request)), Words{"some_song.mp3"}) << "only one shortfall";
  EXPECT_EQ(Found(Search(Carol, Request)), Words{}) << "both short";
  Server.Locked([] { AddFriendNick(Friends, "Carol"); });
  EXPECT_EQ(Found(Search(Carol, Request)), Words{"some_song.mp3"});
}

// With the disguised-client switch on, a user whose client did not answer the server's ping finds
// nothing; a friend does.
TEST_F(SearchTest, DisguisedClientFindsNothing) {
  Start([] { BlockedClients[23] = true; });
  NapClient Alice = LoggedIn("alice");
  NapClient Bob = LoggedIn("bob");
  Share(Alice, "C:\\Music\\some_song.mp3");
  Sync(Alice);
  Server.Locked([] {
    TLocalUser *Conn = db_online->FindUser("bob")->Local;
    Conn->ClientType = 23;
    Conn->Options &= static_cast<uint8_t>(~optPingAnswered);
  });
  const std::string Request = "FILENAME CONTAINS song";
  EXPECT_EQ(Found(Search(Bob, Request)), Words{});
  Server.Locked([] { AddFriendNick(Friends, "bob"); });
  EXPECT_EQ(Found(Search(Bob, Request)), Words{"some_song.mp3"});
}

namespace {

// A direct link logged in, with one more server behind it; freed by the server's shutdown.
TServer *AddLinkedServers(bool AcceptSearches = true) {
  auto *Link = new TServer();
  Link->Name = "peer.test";
  Link->State = ssConnected;
  Link->LoggedIn = true;
  Link->StateTick = CurrentTick - 120000;
  Link->AcceptSearches = AcceptSearches;
  auto *Behind = new TServer();
  Behind->Name = "behind.test";
  Behind->State = ssConnected;
  Behind->LoggedIn = true;
  Behind->Parent = Link;
  db_servers->Add(Link);
  db_servers->Add(Behind);
  num_servers += 2;
  direct_links++;
  return Link;
}

// Runs a link message as the link dispatcher would.
void FromLink(TServer *Link, int32_t Id, const std::string &Text, void (*Handler)()) {
  cmd.id = Id;
  cmd.cmd = Text;
  CmdServer = Link;
  query = qServer;
  Handler();
}

} // namespace

// With servers linked, a search that falls short is relayed and its 202 waits for one end from every
// server the request reaches; results come through only while it waits.
TEST_F(SearchTest, RelayedSearchEnds) {
  Start([] { Server_MaxSearchResults = 10; });
  NapClient Alice = LoggedIn("alice");
  NapClient Bob = LoggedIn("bob");
  Share(Alice, "C:\\Music\\some_song.mp3");
  Sync(Alice);
  TServer *Link = Server.Locked([] { return AddLinkedServers(); });
  ASSERT_TRUE(Bob.Send(200, "FILENAME CONTAINS song MAX_RESULTS 5"));
  EXPECT_EQ(Bob.Expect(201, 3000).value_or("").find("\"C:\\Music\\some_song.mp3\""), 0u);
  EXPECT_EQ(Bob.BeforeFence(), "") << "the 202 waits for the linked servers";
  Server.Locked([&] {
    TLocalUser *Conn = db_online->FindUser("bob")->Local;
    EXPECT_EQ(Conn->SearchPending, 2);
    ASSERT_EQ(Conn->SearchOwed.size(), 1u);
    EXPECT_EQ(Conn->SearchOwed[0].Link, Link);
    EXPECT_EQ(Conn->SearchOwed[0].Ends, 2);
    FromLink(Link, 8018, "bob \"remote\\path.mp3\" 0 1 2 3 4 carol 5 6", Handler_RemoteSearchResult);
    FromLink(Link, 8019, "bob", Handler_RemoteSearchEnd);
    FromLink(Link, 8018, "nobody \"x\" 1", Handler_RemoteSearchResult);
  });
  EXPECT_EQ(Bob.Expect(201, 3000), "\"remote\\path.mp3\" 0 1 2 3 4 carol 5 6");
  EXPECT_EQ(Bob.BeforeFence(), "");
  Server.Locked([&] { FromLink(Link, 8019, "bob", Handler_RemoteSearchEnd); });
  std::vector<NapFrame> Got = Bob.FramesUntil(202);
  ASSERT_EQ(Got.size(), 1u);
  Server.Locked([&] {
    FromLink(Link, 8018, "bob \"late\" 0", Handler_RemoteSearchResult);
    FromLink(Link, 8019, "bob", Handler_RemoteSearchEnd);
  });
  EXPECT_EQ(Bob.BeforeFence(), "") << "late results and ends are dropped";

  // The request asked for local results only, or the local hits reached the capped number: no relay.
  EXPECT_EQ(Search(Bob, "FILENAME CONTAINS song LOCAL").size(), 2u);
  Server.Locked([] { Server_MaxSearchResults = 1; });
  EXPECT_EQ(Search(Bob, "FILENAME CONTAINS song MAX_RESULTS 0").size(), 2u);

  // A lost link releases what it owed.
  Server.Locked([] { Server_MaxSearchResults = 10; });
  ASSERT_TRUE(Bob.Send(200, "FILENAME CONTAINS nothing_here"));
  EXPECT_EQ(Bob.BeforeFence(), "");
  Server.Locked([&] { ReleaseLinkSearches(Link); });
  Got = Bob.FramesUntil(202);
  ASSERT_EQ(Got.size(), 1u);
  EXPECT_EQ(Server.Locked([] { return db_online->FindUser("bob")->Local->SearchPending; }), 0);
}

// Links that do not take searches are not waited for.
TEST_F(SearchTest, LinksRefusingSearchesAreNotAwaited) {
  Start();
  NapClient Bob = LoggedIn("bob");
  Server.Locked([] { AddLinkedServers(false); });
  const std::vector<NapFrame> Got = Search(Bob, "FILENAME CONTAINS anything");
  ASSERT_EQ(Got.size(), 1u);
  EXPECT_EQ(Got[0].Id, 202);
}

// A search a linked server relays for its user: capped at MaxRemoteSearchResults, answered through
// the link; LOCAL does not apply to it; a server sharing nothing ends it at once.
TEST_F(SearchTest, RemoteSearcher) {
  Start([] { Server_MaxRemoteSearchResults = 2; });
  NapClient Alice = LoggedIn("alice");
  for (int I = 0; I < 5; I++)
    Share(Alice, "C:\\Music\\song_number" + std::to_string(I) + ".mp3");
  Sync(Alice);
  Server.Locked([] {
    TServer *Link = AddLinkedServers();
    TOnlineUser Rec;
    ResetOnlineUser(Rec);
    Rec.Nick = "remote";
    Rec.NickHash = NickHash(Rec.Nick, true);
    Rec.Level = 1;
    Rec.DataPort = 6699;
    Rec.Server = Link;
    TOnlineUser *User = db_online->AddUser(Rec);
    cmd.id = 200;
    cmd.cmd = "FILENAME CONTAINS song MAX_RESULTS 100 LOCAL";
    query = qRelayed;
    CmdUser = User;
    CmdLocal = nullptr;
    const int64_t Before = SearchHitsTotal;
    Handler_Search();
    EXPECT_EQ(SearchHitsTotal - Before, 2);
    EXPECT_FALSE(CmdSearch.LocalOnly);
    EXPECT_EQ(CmdSearch.MaxResults, 2);
  });
}
