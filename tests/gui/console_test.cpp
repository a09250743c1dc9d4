// The console user's view: what each message to the console user shows.

#include "base/ticks.h"
#include "config/lang.h"
#include "gui/console.h"
#include "link/tasks.h"
#include "support/testserver.h"
#include "transport/servers.h"
#include "window_fixture.h"

namespace {

// Checks what the console user's window does with each numbered reply. A test passes a number and
// its words to ConsoleReply, then reads the result in one of three places: the console log, a
// channel, browse or whois window, or the queue of commands. SetUp empties that queue after the
// window is created, so each later TakeCommands holds only what the test itself caused. Replies
// act only while Running is true, and shared server state is filled in under StateLock.
class ConsoleTest : public WindowTest {
protected:
  void SetUp() override {
    WindowTest::SetUp();
    Create();
    TakeCommands();
  }
  // Needs at least one line in the log, since the index is the count less one.
  std::string LastLine() const { return W->log_console->Line(W->log_console->count() - 1); }
  int32_t LastColour() const { return W->log_console->LineColour(W->log_console->count() - 1); }
  // The line without its time stamp.
  std::string LastText() const {
    const std::string L = LastLine();
    // The first "]: " ends the stamp, so a later one inside the message stays in the text. A line
    // without it is returned whole.
    const size_t P = L.find("]: ");
    return P == std::string::npos ? L : L.substr(P + 3);
  }
};

TEST_F(ConsoleTest, MessagesBecomeLinesWindowsOrCommands) {
  W->OpenChannelWindow("#ops");
  TBrenvoltChannelWindow *Channel = W->FindChannelWindow("#ops");
  ASSERT_NE(Channel, nullptr);
  {
    std::lock_guard<std::mutex> Guard(StateLock);
    AddTestUser(nullptr, "joiner", 1, 0x0900007F);
  }

  ConsoleReply(0, "a text message");
  EXPECT_EQ(LastText(), "a text message");
  EXPECT_EQ(LastColour(), Colors_clError);

  // An open #ops window does not draw this one in: 402 takes the general form with its number, in
  // colour 0.
  ConsoleReply(402, "#ops something");
  EXPECT_EQ(LastText(), "Reply [402] : #ops something");
  EXPECT_EQ(LastColour(), 0);

  // The nick comes first in the reply but second in the text, and the 600 is not passed on.
  ConsoleReply(605, "ghost 3 600");
  EXPECT_EQ(LastText(), GetGuiText5(542, "3", "ghost"));
  EXPECT_EQ(LastColour(), Colors_clWhowas);

  ConsoleReply(752, "peer 25");
  EXPECT_EQ(LastText(), GetGuiText1(593, "peer"));
  EXPECT_EQ(LastColour(), Colors_clPong);

  // The same number with a plain nick is used below; here the ops/ sender is logged in the Opsay
  // colour.
  ConsoleReply(403, "#ops ops/bob hello there");
  EXPECT_EQ(Channel->Log->Line(Channel->Log->count() - 1), "<ops/bob> hello there");
  EXPECT_EQ(Channel->Log->LineColour(Channel->Log->count() - 1), Colors_clOpsay);

  ConsoleReply(824, "#ops bob \"waves\"");
  EXPECT_EQ(Channel->Log->Line(Channel->Log->count() - 1), " bob waves");
  EXPECT_EQ(Channel->Log->LineColour(Channel->Log->count() - 1), Colors_clChannelEmote);

  // A join of an online nick adds its row and a join line; again, the row is updated, not doubled.
  ConsoleReply(406, "#ops joiner 12 3");
  // Only the third word differs, 12 and then 14, so a count of 1 with 14 in the row proves an
  // update in place.
  ConsoleReply(406, "#ops joiner 14 3");
  ASSERT_EQ(Channel->Users->count(), 1);
  EXPECT_EQ(B(Channel->Users->item(0)->text()), GetGuiText5(297, "joiner", SpeedToStr(3), "14"));
  EXPECT_EQ(Channel->Log->LineColour(Channel->Log->count() - 1), Colors_clChannelJoin);
  ConsoleReply(407, "#ops joiner");
  EXPECT_EQ(Channel->Users->count(), 0);
  EXPECT_EQ(Channel->Log->Line(Channel->Log->count() - 1), GetGuiText1(296, "joiner"));

  ConsoleReply(410, "#ops the new topic");
  EXPECT_EQ(Channel->Topic, "the new topic");
  EXPECT_EQ(B(Channel->windowTitle()), "#ops: the new topic");

  // A ping is answered as the console user.
  ConsoleReply(751, "someone");
  // The queue was last emptied in SetUp, so this also shows that the replies above sent nothing.
  EXPECT_EQ(Items(TakeCommands()), (TItems{{752, "someone"}}));

  // A channel without a window shows nothing.
  const int Lines = W->log_console->count();
  ConsoleReply(403, "#closed bob hi");
  EXPECT_EQ(W->log_console->count(), Lines);
}

TEST_F(ConsoleTest, NothingChangesWhileTheServerIsStopped) {
  ConsoleReply(0, "before");
  const int Lines = W->log_console->count();
  Running = false;
  ConsoleReply(0, "after");
  Running = true;
  EXPECT_EQ(W->log_console->count(), Lines);
  // The stored text is still the earlier one, so the reply is dropped before it is recorded, not
  // merely left undrawn.
  EXPECT_EQ(ConsoleReplyText, "before");
}

TEST_F(ConsoleTest, AwayRepliesOncePerNickWithin15Seconds) {
  // Fixed ticks let the test land exactly on the limit.
  SetTestTicks(100000);
  W->cb_log_away->setChecked(true);
  W->edit_log_away->setText("not here");
  ConsoleReply(205, "bob hi");
  ConsoleReply(205, "bob again");
  ConsoleReply(205, "carol hi");
  // Exactly 15000 ticks after bob's first message is already enough for a second answer.
  SetTestTicks(100000 + 15000);
  ConsoleReply(205, "bob later");
  ClearTestClock();
  EXPECT_EQ(Items(TakeCommands()), (TItems{{205, "bob not here"}, {205, "carol not here"}, {205, "bob not here"}}));
  // Without the popup box no chat window opens: the lines go to the console.
  EXPECT_EQ(W->FindChatWindow("bob"), nullptr);
  EXPECT_EQ(LastText(), "<bob> later");
}

TEST_F(ConsoleTest, LagMeterAverageListsTheSlowestFirstAndNeverDividesByZero) {
  {
    std::lock_guard<std::mutex> Guard(StateLock);
    LagmeterChannel = "LagFrom_me";
    auto Add = [](const char *Name, bool LoggedIn, int32_t Count, uint32_t Total) {
      auto *S = new TServer();
      S->Name = Name;
      S->LoggedIn = LoggedIn;
      S->LagMeterPinged = true;
      S->PongCount = Count;
      S->PongTotal = Total;
      // The test guards its own division too: 40 / 2 gives 20, 300 / 1 gives 300, and no pongs
      // gives 0.
      S->LagHistory[0] = Count ? Total / Count : 0;
      db_servers->Add(S);
    };
    // Added neither fastest nor slowest first, so the expected order slow, fast, silent can only
    // come from sorting.
    Add("fast.test", true, 2, 40);
    Add("silent.test", false, 0, 0);
    Add("slow.test", true, 1, 300);
  }
  W->OpenChannelWindow("LagFrom_me");
  ConsoleReply(403, "LagFrom_me Admin !avg");
  EXPECT_EQ(Items(TakeCommands()),
            (TItems{{402, "LagFrom_me slow.test ON 1 Pings 300 ms. [300 - 0 - 0 - 0 ]"},
                    {402, "LagFrom_me fast.test ON 2 Pings 20 ms. [20 - 0 - 0 - 0 ]"},
                    {402, "LagFrom_me silent.test off 0 Pings 0 ms. [0 - 0 - 0 - 0 ]"}}));
}

TEST_F(ConsoleTest, BrowseRowsAndTheirEnd) {
  // The quoted name counts as one word. The last word is the length in seconds: 245 is 4 * 60 + 5,
  // shown as 4:05.
  ConsoleReply(212, "bob \"a song.mp3\" abc 4000000 128 44100 245");
  // Six words with a bitrate other than 24: the row keeps name and size, nothing is read past the end.
  ConsoleReply(212, "bob short.mp3 abc 1000 128 44100");
  // Also six words, but with 24 as the fifth: the sixth goes to the last column, and dots fill
  // time and bitrate.
  ConsoleReply(212, "bob blocked.avi abc 2000 24 BLOCKED");
  TBrenvoltBrowseWindow *Browse = W->FindBrowseWindow("bob");
  ASSERT_NE(Browse, nullptr);
  ASSERT_EQ(Browse->Files->topLevelItemCount(), 3);
  auto Row = [&](int R) {
    std::vector<std::string> Cells;
    for (int C = 0; C < 5; C++)
      Cells.push_back(B(Browse->Files->topLevelItem(R)->text(C)));
    return Cells;
  };
  EXPECT_EQ(Row(0), (std::vector<std::string>{"a song.mp3", "4000000", "4:05", "128", "44100"}));
  EXPECT_EQ(Row(1), (std::vector<std::string>{"short.mp3", "1000", "", "", ""}));
  EXPECT_EQ(Row(2), (std::vector<std::string>{"blocked.avi", "2000", ".", ".", "BLOCKED"}));
  ConsoleReply(213, "bob");
  EXPECT_TRUE(Browse->Finished);
  // The 3 in the title is the number of rows received before the 213.
  EXPECT_EQ(B(Browse->windowTitle()), "bob     " + GetGuiText(814) + " 3 " + GetGuiText(809));
  // A new listing after a finished one starts afresh.
  ConsoleReply(212, "bob next.mp3 abc 1 128 44100 1");
  // One row, not four: the first 212 after the end clears the old list, and the same window is
  // reused.
  EXPECT_EQ(Browse->Files->topLevelItemCount(), 1);
}

TEST_F(ConsoleTest, WhoisNeedsSeventeenWordsAndShowsBlockedAndSharedOnlyWhenPresent) {
  const std::string Base = "bob User 3725 #a Active 12 1 2 3 Client 5 6 127.0.0.9 6699 6700 x server.test";
  // Sixteen words, one short because the server name is left off, so no window opens.
  ConsoleReply(604, "bob User 3725 #a Active 12 1 2 3 Client 5 6 127.0.0.9 6699 6700 x");
  EXPECT_TRUE(W->WhoisWindows.empty());
  ConsoleReply(604, Base);
  ASSERT_EQ(W->WhoisWindows.size(), 1u);
  const std::string Text = B(W->WhoisWindows[0]->Text->toPlainText());
  // 3725 seconds are 3600 + 2 * 60 + 5, hence 1:02:05. The expected text goes through Q and B as
  // well, so both sides have had the same conversion.
  EXPECT_NE(Text.find(B(Q(GetGuiText1(530, "1:02:05")))), std::string::npos) << Text;
  EXPECT_EQ(Text.find(B(Q(GetGuiText1(807, "")))), std::string::npos);
  // Words 18 and 19 add the two optional lines, and the nick's existing window shows them.
  ConsoleReply(604, Base + " 7 8");
  const std::string Full = B(W->WhoisWindows[0]->Text->toPlainText());
  EXPECT_NE(Full.find(B(Q(GetGuiText1(807, "7")))), std::string::npos);
  EXPECT_NE(Full.find(B(Q(GetGuiText1(808, "8")))), std::string::npos);
}

} // namespace
