/*
 * Drives the block-list commands 8105 (add), 8106 (remove) and 8107 (list) by calling
 * Handler_BlockFile directly and comparing the frames it leaves in the user's queue. The fixture
 * logs in an admin of level 3 and gives each test an empty BlockList; Run sets the command
 * globals, calls the handler and hands the queued frames to Texts.
 */
#include "protocol/blocks.h"

#include "state/blocks.h"
#include "support/conn_fixture.h"

namespace {

class BlockFileTest : public ConnFixture {
protected:
  NapClient Client;
  TLocalUser *Conn = nullptr;
  TOnlineUser *User = nullptr;

  void SetUp() override {
    ConnFixture::SetUp();
    Conn = Connect(Client);
    User = LogIn(Conn, "admin", 3);
    BlockList = new TMyList();
    // A global that one test clears, so it is set again here for whichever test runs next.
    BlockLineNeedsMime = true;
  }
  void TearDown() override {
    FreeBlocks();
    ConnFixture::TearDown();
  }

  // Runs the handler for the logged-in user as source kind Query and returns what it queued.
  std::vector<NapFrame> Run(int32_t Id, const std::string &Text, uint8_t Query = qClient) {
    // Empties the queue and its byte count together, so the result holds this call's frames alone.
    SListClear(Conn->OutQueue);
    Conn->QueuedBytes = 0;
    cmd.id = Id;
    cmd.cmd = Text;
    query = Query;
    CmdUser = User;
    CmdLocal = Conn;
    Handler_BlockFile();
    return Queued(Conn, Conn->OutQueue);
  }
  static std::vector<std::string> Texts(const std::vector<NapFrame> &Frames, uint16_t Id) {
    std::vector<std::string> T;
    for (const NapFrame &F : Frames) {
      EXPECT_EQ(F.Id, Id);
      T.push_back(F.Text);
    }
    return T;
  }
};

using Lines = std::vector<std::string>;

} // namespace

// The second add has the same words in another order and counts as a duplicate: three silent adds
// leave two entries, kept in lower case with the first one's word order. An empty 8107 ends the
// list.
TEST_F(BlockFileTest, AddListRemove) {
  EXPECT_TRUE(Run(8105, "1 Some Band").empty());
  EXPECT_TRUE(Run(8105, "1 band some").empty());
  EXPECT_TRUE(Run(8105, "8 demo").empty());
  EXPECT_EQ(BlockList->Count, 2);
  EXPECT_EQ(Texts(Run(8107, ""), 8107), (Lines{"1 some band ", "8 demo ", ""}));

  // Removal needs an equal entry.
  EXPECT_TRUE(Run(8106, "1 some").empty());
  // "1 some" shares a word with the entry but is not equal to it, so both entries stay.
  EXPECT_EQ(BlockList->Count, 2);
  EXPECT_TRUE(Run(8106, "1 band some").empty());
  EXPECT_EQ(Texts(Run(8107, ""), 8107), (Lines{"8 demo ", ""}));
}

TEST_F(BlockFileTest, BadExpressionsAreExplained) {
  const Lines Explained = {"No valid block expression", "Must begin with MIME_TYPE then space",
                           "ALL:0, MP3:1, AUDIO:2, VIDEO:3, IMAGE:4, APP:5, CD:6, TEXT:7, 3 to 7:8"};
  EXPECT_EQ(Texts(Run(8105, "some band"), 8105), Explained);
  EXPECT_EQ(Texts(Run(8105, ""), 8105), Explained);
  EXPECT_EQ(Texts(Run(8106, "some band"), 8106), Explained);
  EXPECT_EQ(BlockList->Count, 0);
  // Without the digit requirement (the window's reload of the file) the line is type 0.
  BlockLineNeedsMime = false;
  EXPECT_TRUE(Run(8105, "some band").empty());
  EXPECT_EQ(Texts(Run(8107, ""), 8107), (Lines{"0 some band ", ""}));
}

// For qOperServ the same answers become 205 frames that start with the service's name, and a count
// line replaces the empty end frame.
TEST_F(BlockFileTest, ServiceNicksGetRepliesAndTheCount) {
  Run(8105, "1 some band");
  Run(8105, "3 demo reel");
  EXPECT_EQ(
      Texts(Run(8107, "", qOperServ), 205),
      (Lines{"OperServ block: 1 some band ", "OperServ block: 3 demo reel ", "OperServ 2 entries listed"}));
  EXPECT_EQ(Texts(Run(8105, "demo", qOperServ), 205),
            (Lines{"OperServ No valid block expression", "OperServ Must begin with MIME_TYPE then space",
                   "OperServ ALL:0, MP3:1, AUDIO:2, VIDEO:3, IMAGE:4, APP:5, CD:6, TEXT:7, 3 to 7:8"}));
}

TEST_F(BlockFileTest, NeedsLevelThree) {
  User->Level = 2;
  EXPECT_EQ(Texts(Run(8105, "1 some band"), 404), (Lines{"Permission denied"}));
  EXPECT_EQ(Texts(Run(8107, ""), 404), (Lines{"Permission denied"}));
  EXPECT_EQ(BlockList->Count, 0);
}
