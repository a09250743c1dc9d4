// The channel window (typed lines, local commands, member menu, closing, its log) and the channel
// attributes dialog.

#include <unistd.h>

#include <QTest>
#include <filesystem>

#include "config/lang.h"
#include "gui/channelattr.h"
#include "loop/windowitems.h"
#include "state/channels.h"
#include "window_fixture.h"

namespace {

class ChannelWindowTest : public WindowTest {
protected:
  TBrenvoltChannelWindow *Win = nullptr;
  void SetUp() override {
    WindowTest::SetUp();
    Create(); // the server thread stays stopped, so the queued commands wait for the test
    Win = W->OpenChannelWindow("#room");
    TakeCommands();
  }
  void Type(const QString &Text) {
    Win->Edit->setText(Text);
    QTest::keyClick(Win->Edit, Qt::Key_Return);
  }
  void AddMember(const std::string &Nick) {
    auto *Row = new QListWidgetItem(Q(Nick + " (row)"));
    Row->setData(Qt::UserRole, Q(Nick));
    Win->Users->addItem(Row);
    Row->setSelected(true);
  }
  QAction *MenuItem(const QString &Caption) {
    for (QAction *A : Win->PopupMenu1->actions()) {
      if (A->text() == Caption)
        return A;
      if (A->menu())
        for (QAction *Sub : A->menu()->actions())
          if (Sub->text() == Caption)
            return Sub;
    }
    ADD_FAILURE() << B(Caption);
    return new QAction(Win);
  }
};

} // namespace

// "/" becomes ">", ">" commands go to the channel, ">CLS" in any case clears the log locally and sends
// nothing; the history keeps the last 100 lines.
TEST_F(ChannelWindowTest, TypedLines) {
  Win->AddLine(1, "old line");
  Type("hello");
  Type("/topic new");
  Type(">me waves");
  Type(">CLS");
  EXPECT_EQ(Win->Log->count(), 0);
  EXPECT_EQ(Items(TakeCommands()),
            (TItems{{402, "#room hello"}, {402, "#room >topic new"}, {402, "#room >me waves"}}));
  for (int I = 1; I <= 101; I++)
    Type(QString("l%1").arg(I));
  EXPECT_EQ(Win->History.Lines.size(), 100u);
  EXPECT_EQ(Win->History.Lines.front(), "l2");
  QTest::keyClick(Win->Edit, Qt::Key_Up);
  EXPECT_EQ(Win->Edit->text(), "l101");
}

// Every member item sends its message for each selected member.
TEST_F(ChannelWindowTest, MemberMenu) {
  AddMember("ann");
  AddMember("bob");
  const std::vector<std::pair<QString, TItems>> Cases = {
      {Q(GetGuiText(582)), {{402, "#room >op ann"}, {402, "#room >op bob"}}},
      {Q(GetGuiText(583)), {{402, "#room >deop ann"}, {402, "#room >deop bob"}}},
      {Q(GetGuiText(584)), {{402, "#room >voice ann"}, {402, "#room >voice bob"}}},
      {Q(GetGuiText(585)), {{402, "#room >unvoice ann"}, {402, "#room >unvoice bob"}}},
      {Q(GetGuiText(586)), {{402, "#room >ban ann"}, {402, "#room >ban bob"}}},
      {Q(GetGuiText(587)), {{402, "#room >banip ann"}, {402, "#room >banip bob"}}},
      {Q(GetGuiText(588)), {{402, "#room >kick ann"}, {402, "#room >kick bob"}}},
      {Q(GetGuiText(797)), {{402, "#room >a friends add ann"}, {402, "#room >a friends add bob"}}},
      {Q(GetGuiText(858)), {{402, "#room >a friends remove ann"}, {402, "#room >a friends remove bob"}}},
      {Q(GetGuiText(796)), {{8108, "ann channel #room"}, {8108, "bob channel #room"}}},
      {Q(GetGuiText(856)), {{211, "ann"}, {211, "bob"}}},
      {"Admin", {{402, "#room >a level ann 3"}, {402, "#room >a level bob 3"}}},
      {Q(GetGuiText(581)), {{603, "ann"}}},
  };
  for (const auto &[Caption, Expected] : Cases) {
    MenuItem(Caption)->trigger();
    EXPECT_EQ(Items(TakeCommands()), Expected) << B(Caption);
  }
}

// Closing parts the channel while the server runs; while it is stopped it only closes.
TEST_F(ChannelWindowTest, ClosingPartsOnlyWhileRunning) {
  Win->close();
  EXPECT_EQ(Items(TakeCommands()), (TItems{{401, "#room"}}));
  EXPECT_TRUE(WaitFor([&] { return W->FindChannelWindow("#room") == nullptr; }));
  Win = W->OpenChannelWindow("#other");
  Running = false;
  Win->close();
  Running = true;
  EXPECT_TRUE(TakeCommands().empty());
  EXPECT_TRUE(WaitFor([&] { return W->FindChannelWindow("#other") == nullptr; }));
}

// The log holds at most 1001 lines, each with the colour it was added with, in two windows at once.
TEST_F(ChannelWindowTest, LogKeeps1001LinesWithTheirColours) {
  TBrenvoltChannelWindow *Other = W->OpenChannelWindow("#two");
  for (int I = 0; I < 1003; I++) {
    Win->AddLine(I, "r" + std::to_string(I));
    Other->AddLine(100000 + I, "t" + std::to_string(I));
  }
  EXPECT_EQ(Win->Log->count(), 1001);
  EXPECT_EQ(Win->Log->Line(0), "r2");
  for (int I : {0, 500, 1000}) {
    EXPECT_EQ(Win->Log->LineColour(I), I + 2);
    EXPECT_EQ(Other->Log->LineColour(I), 100000 + I + 2);
  }
}

// OK sends topic, limit, level (only when one is chosen) and modes in that order, writes the MOTD file
// where the name allows one, has it reloaded and the channels page refreshed.
TEST_F(ChannelWindowTest, AttributesDialog) {
  {
    std::lock_guard<std::mutex> Guard(StateLock);
    ch->Add(new TChannel("#room"));
    ch->Add(new TChannel("#bad\x01name"));
    TChannel *Ch = FindChannel("#room");
    Ch->Topic = "old topic";
    Ch->Limit = 50;
    Ch->Level = 2;
    Ch->Modes = chRegistered | chTopic;
  }
  TBrenvoltChannelAttr *D = BrenvoltChannelAttr();
  sync_reply_list->AddCmd(EvChannelProperties, 0, "#room", "");
  W->ProcessGUIEvents();
  ASSERT_TRUE(D->isVisible());
  EXPECT_EQ(D->edit_topic->text(), "old topic");
  EXPECT_EQ(D->edit_limit->value(), 50);
  EXPECT_EQ(D->edit_level->currentIndex(), 2);
  EXPECT_TRUE(D->cb_registered->isChecked());
  EXPECT_FALSE(D->cb_private->isChecked());
  D->edit_topic->setText("new topic");
  D->cb_private->setChecked(true);
  D->edit_motd->setPlainText("line one\nline two");
  D->btn_ok->click();
  EXPECT_EQ(Items(TakeCommands()), (TItems{{410, "#room new topic"}, {826, "#room 50"}, {823, "#room 2"},
                                           {10209, "#room +REGISTERED +PRIVATE -MODERATED +TOPIC"},
                                           {GuiChannelMotd, "#room"}}));
  EXPECT_EQ(Dir.Read("chmotd.#room"), "line one\r\nline two\r\n");
  bool Refresh = false;
  for (const TNapDoubleCmd &C : sync_reply_list->TakeAll())
    Refresh = Refresh || C.Id == EvRefreshChannels;
  EXPECT_TRUE(Refresh);

  // OK with the MOTD as shown leaves its file alone: the file may hold what the server could not read.
  const std::string Motd = Dir.File("chmotd.#room");
  std::filesystem::remove(Motd);
  ASSERT_EQ(symlink("chmotd.#room", Motd.c_str()), 0);
  D->Fill("#room");
  D->edit_topic->setText("other topic");
  D->btn_ok->click();
  TakeCommands();
  EXPECT_TRUE(std::filesystem::is_symlink(Motd));

  D->Fill("#bad\x01name");
  D->edit_level->setCurrentIndex(-1);
  D->btn_ok->click();
  const TItems Sent = Items(TakeCommands());
  ASSERT_EQ(Sent.size(), 4u);
  EXPECT_EQ(Sent[2].first, 10209);
  EXPECT_EQ(Sent[3].first, GuiChannelMotd);
  EXPECT_FALSE(Dir.Exists("chmotd.#bad\x01name"));
}
