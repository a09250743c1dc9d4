// Three servers in a chain A - B - C (B accepts both links), each a brenvoltd child: users, messages,
// searches and channels cross the chain, with and without compression, and a lost hub takes
// everything behind it away until the links are made again.

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "link/network_fixture.h"

namespace {

std::string File100(const std::string &Path, int64_t Size) {
  return "\"" + Path + "\" 00000000000000000000000000000000 " + std::to_string(Size) + " 128 44100 240";
}

// The frames up to and including the first numbered Id, whatever else arrives on the way.
std::vector<NapFrame> Until(NapClient &C, uint16_t Id, int TimeoutMs = 10000) {
  return C.FramesUntil(Id, TimeoutMs);
}

std::vector<std::string> Texts(const std::vector<NapFrame> &Frames, uint16_t Id) {
  std::vector<std::string> Out;
  for (const NapFrame &F : Frames)
    if (F.Id == Id)
      Out.push_back(F.Text);
  return Out;
}

// A frame Id with exactly Text arrives within the deadline; other frames are passed over.
bool Receives(NapClient &C, uint16_t Id, const std::string &Text, int TimeoutMs = 10000) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (std::chrono::steady_clock::now() < Deadline) {
    std::optional<NapFrame> F = C.Next(200);
    if (F && F->Id == Id && F->Text == Text)
      return true;
  }
  return false;
}

// The frames To, ToNick's client, gets before a fence that crosses the chain from From: a private
// message from From's user to ToNick, which every server on the way relays behind whatever it had
// queued for that way, then To's own fence, which leaves behind whatever its server still held for
// him. A fence that does not come fails the test.
std::vector<NapFrame> BeforeChainFence(NapClient &From, NapClient &To, const std::string &ToNick) {
  EXPECT_TRUE(From.Send(205, ToNick + " chain fence"));
  std::vector<NapFrame> Frames = Until(To, 205);
  if (Frames.empty() || Frames.back().Id != 205 || !Frames.back().Text.ends_with(" chain fence")) {
    ADD_FAILURE() << "the fence did not cross the chain: " << ShowFrames(Frames);
    return Frames;
  }
  Frames.pop_back();
  const std::optional<std::vector<NapFrame>> Rest = To.Fence();
  EXPECT_TRUE(Rest) << "no answer to the fence";
  if (Rest)
    Frames.insert(Frames.end(), Rest->begin(), Rest->end());
  return Frames;
}

// Client's server lists Nick among the members of Channel (825 lines up to the closing 830).
bool ChannelHas(NapClient &C, const std::string &Channel, const std::string &Nick) {
  if (!C.Send(830, Channel))
    return false;
  bool Found = false;
  for (const NapFrame &F : C.FramesUntil(830, 5000))
    Found = Found || (F.Id == 825 && F.Text.rfind(Channel + " " + Nick + " ", 0) == 0);
  return Found;
}

// A notice (404) holding Text arrives within the deadline.
bool Notice(NapClient &C, const std::string &Text, int TimeoutMs = 15000) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (std::chrono::steady_clock::now() < Deadline) {
    std::optional<NapFrame> F = C.Next(200);
    if (F && F->Id == 404 && F->Text.find(Text) != std::string::npos)
      return true;
  }
  return false;
}

class Chain : public testing::TestWithParam<int> {
protected:
  LinkNode A{"a.test", 101, "consa"}, B{"b.test", 102, "consb"}, C{"c.test", 103, "consc"};
  NapClient OpA, OpC, Amy, Carl;

  virtual bool LogsLinkMessages() const { return true; }

  void SetUp() override {
    const int Level = GetParam();
    A.Knows(B, Level);
    B.Knows(A, Level);
    B.Knows(C, Level);
    C.Knows(B, Level);
    // The hub hands its bans and registrations to the servers that link to it.
    B.Config("SyncBans=1\r\nSyncRegistered=1\r\n");
    B.Register("hubreg", 2);
    B.Ban("villain", "*");
    // Every link message is logged: a failing test shows what went over the links.
    if (LogsLinkMessages())
      for (LinkNode *N : {&A, &B, &C})
        N->Config("[Log]\r\nServerCommands=1\r\nSaveToFile=1\r\n");
    A.Register("opa", 4);
    C.Register("opc", 4);
    ASSERT_NO_FATAL_FAILURE(A.Start());
    ASSERT_NO_FATAL_FAILURE(B.Start());
    ASSERT_NO_FATAL_FAILURE(C.Start());
    OpA = A.LogIn("opa");
    OpC = C.LogIn("opc");
    Amy = A.LogIn("amy");
    Carl = C.LogIn("carl");
    ASSERT_NO_FATAL_FAILURE(Link());
  }

  void TearDown() override {
    if (HasFailure())
      for (const LinkNode *N : {&A, &B, &C})
        std::cerr << "--- " << N->Name() << " ---\n" << N->Output() << N->Dir().Read("server.log");
  }

  // Both leaves ask to link to the hub; the test goes on once each leaf sees the other's user.
  void Link() {
    ASSERT_TRUE(OpA.Send(10100, "b.test"));
    ASSERT_TRUE(Notice(OpA, "Server b.test logged in")) << "a.test did not link";
    ASSERT_TRUE(OpC.Send(10100, "b.test"));
    ASSERT_TRUE(Notice(OpC, "Server b.test logged in")) << "c.test did not link";
    ASSERT_TRUE(Eventually([&] { return SeesUser(Carl, "amy"); }));
    ASSERT_TRUE(Eventually([&] { return SeesUser(Amy, "carl"); }));
  }
};

} // namespace

TEST_P(Chain, UsersMessagesSearchesAndChannelsCross) {
  // A private message from the far end reaches its recipient.
  ASSERT_TRUE(Carl.Send(205, "amy hello from c"));
  EXPECT_EQ(Amy.Expect(205, 10000).value_or(""), "carl hello from c");
  ASSERT_TRUE(Amy.Send(205, "carl and back"));
  EXPECT_EQ(Carl.Expect(205, 10000).value_or(""), "amy and back");

  // A search from C gets exactly the lines A's own users get, then one end.
  for (int I = 0; I < 3; I++)
    ASSERT_TRUE(Amy.Send(100, File100("C:\\Music\\linked song " + std::to_string(I) + ".mp3", 3000000 + I)));
  NapClient Ann = A.LogIn("ann");
  std::vector<std::string> Local;
  std::vector<NapFrame> Seen;
  ASSERT_TRUE(Eventually([&] {
    Ann.Send(200, "FILENAME CONTAINS \"linked song\" MAX_RESULTS 10");
    Seen = Until(Ann, 202);
    Local = Texts(Seen, 201);
    return Local.size() == 3;
  })) << ShowFrames(Seen);
  ASSERT_TRUE(Carl.Send(200, "FILENAME CONTAINS \"linked song\" MAX_RESULTS 10"));
  const std::vector<NapFrame> Remote = Until(Carl, 202);
  EXPECT_EQ(Texts(Remote, 201), Local) << ShowFrames(Remote);
  EXPECT_EQ(Texts(BeforeChainFence(Amy, Carl, "carl"), 202), std::vector<std::string>{}) << "one 202 only";

  // Channels: the join, the talk and the part cross both ways.
  ASSERT_TRUE(Amy.Send(400, "#net"));
  ASSERT_TRUE(Amy.Expect(405, 5000)) << ShowFrames(Amy.Skipped());
  ASSERT_TRUE(Carl.Send(400, "#net"));
  ASSERT_TRUE(Carl.Expect(405, 5000));
  const std::optional<std::string> Joined = Amy.Expect(406, 10000);
  ASSERT_TRUE(Joined);
  EXPECT_EQ(Joined->rfind("#net carl ", 0), 0u) << *Joined;
  // The two joins cross on the way: talk once each side has the other member.
  ASSERT_TRUE(Eventually([&] { return ChannelHas(Carl, "#net", "amy"); }));
  ASSERT_TRUE(Carl.Send(402, "#net hi all"));
  EXPECT_EQ(Amy.Expect(403, 10000).value_or(""), "#net carl hi all");
  ASSERT_TRUE(Amy.Send(402, "#net hi carl"));
  EXPECT_TRUE(Receives(Carl, 403, "#net amy hi carl"));
  ASSERT_TRUE(Carl.Send(401, "#net"));
  EXPECT_EQ(Amy.Expect(407, 10000).value_or("").rfind("#net carl ", 0), 0u);

  // The hub's bans and registrations reached the leaves.
  NapClient Villain;
  ASSERT_TRUE(Villain.Connect(A.Port(), LinkNode::NextAddress()));
  ASSERT_TRUE(Villain.Send(2, "villain pw 6699 \"TestClient 1.0\" 3"));
  const std::optional<NapFrame> Refused = Villain.Next(5000);
  ASSERT_TRUE(Refused);
  EXPECT_EQ(Refused->Id, 0) << Refused->Text;
  ASSERT_TRUE(Carl.Send(603, "hubreg"));
  EXPECT_EQ(Carl.Expect(605, 5000).value_or("").rfind("hubreg Moderator ", 0), 0u) << ShowFrames(Carl.Skipped());

  // A logout is seen across the chain.
  Carl.Close();
  EXPECT_TRUE(Eventually([&] { return !SeesUser(Amy, "carl"); }));
}

// Browsing a user of another server, both ways across the chain: the owner's server sends the lines
// and the end back through the hub, in order.
TEST_P(Chain, BrowseCrossesTheChain) {
  const std::string Path = "C:\\Music\\browsed song ";
  for (int I = 0; I < 2; I++)
    ASSERT_TRUE(Amy.Send(100, File100(Path + std::to_string(I) + ".mp3", 3000000 + I)));
  ASSERT_TRUE(Carl.Send(100, File100(Path + "c.mp3", 4000000)));
  // A whois of oneself answers after the shares before it were taken.
  for (NapClient *Owner : {&Amy, &Carl}) {
    ASSERT_TRUE(Owner->Send(603, Owner == &Amy ? "amy" : "carl"));
    ASSERT_TRUE(Owner->Expect(604, 10000));
  }
  const auto Tail = [](const std::string &Nick, const std::string &File, int64_t Size) {
    return Nick + " \"" + File + "\" 00000000000000000000000000000000 " + std::to_string(Size) +
           " 128 44100 240";
  };

  ASSERT_TRUE(Carl.Send(211, "amy"));
  std::vector<NapFrame> Seen = Until(Carl, 213);
  EXPECT_EQ(Texts(Seen, 212), (std::vector<std::string>{Tail("amy", Path + "0.mp3", 3000000),
                                                        Tail("amy", Path + "1.mp3", 3000001)}))
      << ShowFrames(Seen);
  ASSERT_FALSE(Seen.empty());
  EXPECT_EQ(Seen.back().Id, 213);
  EXPECT_EQ(Seen.back().Text.rfind("amy ", 0), 0u) << Seen.back().Text;
  EXPECT_GT(Seen.back().Text.size(), 4u) << "a finished listing names the owner's address";

  ASSERT_TRUE(Amy.Send(211, "carl"));
  Seen = Until(Amy, 213);
  EXPECT_EQ(Texts(Seen, 212), std::vector<std::string>{Tail("carl", Path + "c.mp3", 4000000)})
      << ShowFrames(Seen);
  ASSERT_FALSE(Seen.empty());
  EXPECT_EQ(Seen.back().Text.rfind("carl ", 0), 0u) << Seen.back().Text;
}

// A file past 4 GiB keeps its whole size across the chain: in a search's result line, with the size
// filter run by the sharer's server, and in a browse line.
TEST_P(Chain, FileSizesPastFourGigabytesCross) {
  const std::string Huge = "C:\\Big\\whole huge.mp3", Small = "C:\\Big\\whole small.mp3";
  ASSERT_TRUE(Amy.Send(100, File100(Huge, 5000000000)));
  ASSERT_TRUE(Amy.Send(100, File100(Small, 2000000)));
  ASSERT_TRUE(Amy.Send(603, "amy"));
  ASSERT_TRUE(Amy.Expect(604, 10000));
  const std::string Tail = " 00000000000000000000000000000000 5000000000 128 44100 240";

  ASSERT_TRUE(Carl.Send(200, "FILENAME CONTAINS whole SIZE \"AT LEAST\" 2500000000 MAX_RESULTS 10"));
  std::vector<std::string> Lines = Texts(Until(Carl, 202), 201);
  ASSERT_EQ(Lines.size(), 1u);
  EXPECT_EQ(Lines[0].rfind("\"" + Huge + "\"" + Tail + " amy ", 0), 0u) << Lines[0];
  ASSERT_TRUE(Carl.Send(200, "FILENAME CONTAINS whole SIZE \"AT BEST\" 2500000000 MAX_RESULTS 10"));
  Lines = Texts(Until(Carl, 202), 201);
  ASSERT_EQ(Lines.size(), 1u);
  EXPECT_EQ(Lines[0].rfind("\"" + Small + "\"", 0), 0u) << Lines[0];

  ASSERT_TRUE(Carl.Send(211, "amy"));
  Lines = Texts(Until(Carl, 213), 212);
  ASSERT_EQ(Lines.size(), 2u);
  EXPECT_EQ(Lines[0], "amy \"" + Huge + "\"" + Tail);
}

// The hub dies: the leaf drops the hub and what was behind it, with a notice for each server behind
// it, and a search still waiting for the hub's ends gets its 202. Linking again restores the network.
TEST_P(Chain, LostHubTakesEverythingBehindIt) {
  B.Freeze();
  ASSERT_TRUE(Amy.Send(200, "FILENAME CONTAINS nothing_here MAX_RESULTS 10"));
  const std::optional<std::vector<NapFrame>> Waiting = Amy.Fence();
  ASSERT_TRUE(Waiting) << "no answer to the fence";
  EXPECT_EQ(Texts(*Waiting, 202), std::vector<std::string>{}) << "the search waits for the stopped hub";
  B.Kill();
  EXPECT_TRUE(Amy.Expect(202, 15000)) << "the lost link's search ends came";
  EXPECT_TRUE(Notice(OpA, "Server c.test behind b.test was delinked"));
  EXPECT_TRUE(Eventually([&] { return !SeesUser(Amy, "carl"); }));
  EXPECT_TRUE(Eventually([&] { return !SeesUser(Carl, "amy"); }));

  ASSERT_NO_FATAL_FAILURE(B.Start());
  ASSERT_NO_FATAL_FAILURE(Link());
  ASSERT_TRUE(Carl.Send(205, "amy back again"));
  EXPECT_EQ(Amy.Expect(205, 10000).value_or(""), "carl back again");
}

// A topic and the channel operators set on one end hold on the other: a moderator of A who is no
// member sets the topic, makes carl of C an operator, carl's topic reaches A, and once carl is no
// operator any more neither end lets him change it.
TEST_P(Chain, TopicAndChannelOperatorsCross) {
  ASSERT_TRUE(Amy.Send(400, "#ops"));
  ASSERT_TRUE(Amy.Expect(405, 5000));
  ASSERT_TRUE(Carl.Send(400, "#ops"));
  ASSERT_TRUE(Carl.Expect(405, 5000));
  ASSERT_TRUE(Eventually([&] { return ChannelHas(Carl, "#ops", "amy") && ChannelHas(Amy, "#ops", "carl"); }));

  ASSERT_TRUE(OpA.Send(410, "#ops set from a"));
  EXPECT_TRUE(Receives(Carl, 410, "#ops set from a"));
  ASSERT_TRUE(Carl.Send(410, "#ops not yet"));
  EXPECT_TRUE(Carl.Expect(404, 5000)) << "no operator yet";

  ASSERT_TRUE(OpA.Send(10204, "#ops carl"));
  const std::optional<std::string> Told = Carl.Expect(403, 10000);
  ASSERT_TRUE(Told);
  EXPECT_EQ(Told->rfind("#ops Server ", 0), 0u) << *Told;
  ASSERT_TRUE(Carl.Send(410, "#ops carl rules"));
  EXPECT_TRUE(Receives(Amy, 410, "#ops carl rules"));

  ASSERT_TRUE(OpA.Send(10205, "#ops carl"));
  EXPECT_TRUE(Carl.Expect(403, 10000)) << "carl hears he is no operator";
  ASSERT_TRUE(Carl.Send(410, "#ops carl again"));
  EXPECT_TRUE(Carl.Expect(404, 5000));
  // Talk after it marks the end: the refused topic never reached A.
  ASSERT_TRUE(Carl.Send(402, "#ops mark"));
  const std::vector<NapFrame> Got = Until(Amy, 403);
  EXPECT_EQ(Texts(Got, 403), std::vector<std::string>{"#ops carl mark"}) << ShowFrames(Got);
  EXPECT_TRUE(Texts(Got, 410).empty()) << ShowFrames(Got);
}

INSTANTIATE_TEST_SUITE_P(Compression, Chain, testing::Values(0, 9));

namespace {

// The chain as the servers usually run, without logging every link message (which makes the hub run
// every relayed frame on its own).
class QuietChain : public Chain {
protected:
  bool LogsLinkMessages() const override { return false; }
};

// The sharers' lines of Frames' 201 lines, in their order.
std::vector<std::string> LinesOf(const std::vector<NapFrame> &Frames, const std::string &Sharer) {
  std::vector<std::string> Out;
  for (const std::string &Line : Texts(Frames, 201))
    if (Line.find(" " + Sharer + " ") != std::string::npos)
      Out.push_back(Line);
  return Out;
}

} // namespace

// A search from one end of the chain finds files on the hub and on the far end: every line of each
// server comes, in that server's own order, and the one 202 after them all, search after search.
TEST_P(QuietChain, LinesOfEveryServerComeInOrderBeforeTheEnd) {
  NapClient Bea = B.LogIn("bea");
  for (int I = 0; I < 12; I++) {
    ASSERT_TRUE(Amy.Send(100, File100("C:\\Music\\chain song a" + std::to_string(I) + ".mp3", 3000000 + I)));
    ASSERT_TRUE(Bea.Send(100, File100("C:\\Music\\chain song b" + std::to_string(I) + ".mp3", 4000000 + I)));
  }
  // Each server's own order, as a user of its own sees it.
  NapClient Ann = A.LogIn("ann"), Bob = B.LogIn("bob");
  std::vector<std::string> OnA, OnB;
  const std::string Query = "FILENAME CONTAINS \"chain song\" MAX_RESULTS 100";
  ASSERT_TRUE(Eventually([&] {
    Ann.Send(200, Query + " LOCAL");
    OnA = LinesOf(Until(Ann, 202), "amy");
    Bob.Send(200, Query + " LOCAL");
    OnB = LinesOf(Until(Bob, 202), "bea");
    return OnA.size() == 12 && OnB.size() == 12;
  }));
  for (int Round = 0; Round < 5; Round++) {
    ASSERT_TRUE(Carl.Send(200, Query));
    const std::vector<NapFrame> Got = Until(Carl, 202);
    ASSERT_FALSE(Got.empty());
    EXPECT_EQ(Got.back().Id, 202);
    EXPECT_EQ(Texts(Got, 201).size(), 24u) << ShowFrames(Got);
    EXPECT_EQ(LinesOf(Got, "amy"), OnA) << ShowFrames(Got);
    EXPECT_EQ(LinesOf(Got, "bea"), OnB) << ShowFrames(Got);
  }
  EXPECT_EQ(Texts(BeforeChainFence(Amy, Carl, "carl"), 202), std::vector<std::string>{})
      << "one 202 a search";
}

INSTANTIATE_TEST_SUITE_P(Compression, QuietChain, testing::Values(9));
