// The small dialogs: notice modes, one-line input, linked servers, the language chooser and the
// invitation.

#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
#include <tuple>

#include "config/lang.h"
#include "gui/console.h"
#include "gui/dialogs.h"
#include "gui/windows.h"
#include "loop/localusers.h"
#include "loop/windowitems.h"
#include "state/users.h"
#include "transport/servers.h"
#include "window_fixture.h"

namespace {

class DialogsTest : public WindowTest {
protected:
  void SetUp() override {
    WindowTest::SetUp();
    Create(); // the server thread stays stopped, so the queued commands wait for the test
    TakeCommands();
  }
  void TearDown() override {
    TBrenvoltWindow::RunModalHook = nullptr;
    WindowTest::TearDown();
  }
  void Event(int32_t Id, const std::string &Text) {
    sync_reply_list->AddCmd(Id, 0, Text, "");
    W->ProcessGUIEvents();
  }
  TServer *Server(const std::string &Name) {
    std::lock_guard<std::mutex> Guard(StateLock);
    return FindServer(Name, false);
  }
};

} // namespace

// The mode dialog shows a box per notice mode, checked while the mode's notices are shown, and OK sends
// every mode with "+" or "-" in its fixed order; ALL and NONE send just that word.
TEST_F(DialogsTest, NoticeModesInOrderAllAndNone) {
  {
    std::lock_guard<std::mutex> Guard(StateLock);
    ConsoleUser->User->Flags |= modeKill | modeWallop | modeSameNick;
    ConsoleUser->User->Flags &= ~(modeError | modePing);
  }
  W->btn_log_mode->click();
  W->ProcessGUIEvents();
  TBrenvoltMode *D = BrenvoltMode();
  ASSERT_TRUE(D->isVisible());
  EXPECT_TRUE(W->btn_log_mode->isEnabled());
  TakeCommands();
  D->btn_ok->click();
  EXPECT_FALSE(D->isVisible());
  EXPECT_EQ(Items(TakeCommands()),
            (TItems{{10203, "+ERROR +ANNOUNCE +MBAN +MBANCONN +SBAN +SBANCONN +CHANGE -KILL +LEVEL +SERVER +MUZZLE "
                            "+PORT -WALLOP +CLOAK +FLOOD +MSG +WHOIS +BROWSE +FRIEND +CHANNEL +REGISTER +VAR +PING "
                            "+LEECH -SAMENIC"}}));
  for (const auto &[Button, Word] : {std::pair{D->btn_all, "ALL"}, std::pair{D->btn_none, "NONE"}}) {
    Event(EvUserModeDialog, "");
    Button->click();
    EXPECT_FALSE(D->isVisible());
    EXPECT_EQ(Items(TakeCommands()), (TItems{{10203, Word}}));
  }
  Event(EvUserModeDialog, "");
  D->btn_cancel->click();
  EXPECT_TRUE(TakeCommands().empty());
}

// Each purpose of the input dialog sends its own command with the text as typed; a channel name that
// normalises to nothing keeps the dialog open and sends nothing.
TEST_F(DialogsTest, InputPurposes) {
  TBrenvoltEdit *D = BrenvoltEdit();
  const std::vector<std::tuple<int, std::string, TItems>> Cases = {
      {0, "secret", {{GuiNapigatorPassword, "secret"}}},
      {1, "#Room", {{8114, "#Room"}}},
      {1, "   ", {}},
      {1, "#a#b", {}},
      {2, "other", {{GuiDagstaPassword, "other"}}},
      {3, "dns pw", {{GuiDyndnsPassword, "dns pw"}}},
  };
  for (const auto &[Purpose, Text, Expected] : Cases) {
    D->Prepare(Purpose);
    EXPECT_EQ(D->edit->echoMode() == QLineEdit::Password, Purpose != 1) << Purpose;
    if (Purpose == 1) {
      EXPECT_EQ(D->edit->text(), "channel");
    }
    D->edit->setText(Q(Text));
    D->btn_ok->click();
    EXPECT_EQ(D->isVisible(), Expected.empty()) << Text;
    EXPECT_EQ(Items(TakeCommands()), Expected) << Text;
    D->btn_cancel->click();
  }
  D->Prepare(3);
  EXPECT_FALSE(D->Label1->text().isEmpty());
}

// Adding a server: the host in lower case with its port; the same host again in any case changes
// nothing; no port or a port that is no number gives 8888.
TEST_F(DialogsTest, AddingServers) {
  const std::vector<std::tuple<std::string, std::string, int>> Cases = {
      {"Peer.Example:7777", "peer.example", 7777},
      {"PEER.example:1234", "peer.example", 7777},
      {"plain.test", "plain.test", 8888},
      {"word.test:abc", "word.test", 8888},
      {"big.test:99999", "big.test", 8888},
  };
  for (const auto &[Text, Name, Port] : Cases) {
    Event(EvAddServer, Text);
    TServer *S = Server(Name);
    ASSERT_NE(S, nullptr) << Text;
    EXPECT_EQ(S->Port, Port) << Text;
  }
  std::lock_guard<std::mutex> Guard(StateLock);
  EXPECT_EQ(db_servers->Count, 4);
}

// The properties of an idle server may rename it (in lower case, never onto another server's name) and
// change its port; a connected server keeps both, whatever the edits show. The rest applies to both.
TEST_F(DialogsTest, ServerPropertiesKeepAConnectedServersNameAndPort) {
  Event(EvAddServer, "idle.test:1000");
  Event(EvAddServer, "busy.test:2000");
  Event(EvAddServer, "taken.test:3000");
  Server("busy.test")->State = ssConnected;
  Server("busy.test")->MyPassword = "mine-busy";
  Server("busy.test")->RemotePassword = "theirs-busy";
  TBrenvoltServerAttr *D = BrenvoltServerAttr();
  for (const char *Name : {"busy.test", "idle.test"}) {
    Event(EvServerProperties, Name);
    ASSERT_TRUE(D->isVisible());
    EXPECT_EQ(D->edit_host->isEnabled(), std::string(Name) == "idle.test");
    if (std::string(Name) == "busy.test") {
      EXPECT_EQ(B(D->edit_mypass->text()), "mine-busy");
      EXPECT_EQ(B(D->edit_remotepass->text()), "theirs-busy");
    }
    D->edit_mypass->setText(QString("my-") + Name);
    D->edit_remotepass->setText(QString("remote-") + Name);
    D->edit_host->setText("Renamed.Test");
    D->edit_port->setValue(4444);
    D->edit_ip->setText("  10.0.0.9 ");
    D->cb_auth_password->setChecked(true);
    D->cb_comp_2->setChecked(true);
    D->cb_relink->setChecked(true);
    D->edit_relink->setValue(5);
    D->edit_comments->setText("note");
    D->btn_ok->click();
    W->ProcessGUIEvents();
  }
  TServer *Busy = Server("busy.test");
  ASSERT_NE(Busy, nullptr);
  EXPECT_EQ(Busy->Port, 2000);
  TServer *Renamed = Server("renamed.test");
  ASSERT_NE(Renamed, nullptr);
  EXPECT_EQ(Renamed->Port, 4444);
  EXPECT_EQ(Busy->MyPassword, "my-busy.test");
  EXPECT_EQ(Busy->RemotePassword, "remote-busy.test");
  EXPECT_EQ(Renamed->MyPassword, "my-idle.test");
  EXPECT_EQ(Renamed->RemotePassword, "remote-idle.test");
  for (TServer *S : {Busy, Renamed}) {
    EXPECT_EQ(S->IP, "10.0.0.9");
    EXPECT_EQ(S->Authentication, 1);
    EXPECT_EQ(S->Compression, -1);
    EXPECT_EQ(S->RelinkTime, 300000u);
    EXPECT_EQ(S->Comments, "note");
  }
  // Renaming onto another server's name keeps the old name.
  Event(EvServerProperties, "renamed.test");
  EXPECT_EQ(B(D->edit_mypass->text()), "my-idle.test");
  D->edit_host->setText("TAKEN.test");
  D->btn_ok->click();
  W->ProcessGUIEvents();
  EXPECT_NE(Server("renamed.test"), nullptr);
}

// Every control of the properties dialog takes the text of its own key.
TEST_F(DialogsTest, ServerPropertiesCaptionsByKey) {
  Dir.Write("keys.lng", "[Version]\r\nLanguage=Keys\r\nVersion=1\r\nComments=k\r\n[EditServer]\r\n"
                        "EDITSRV_CAPTION=CAP\r\nEDITSRV_HOST=HOST\r\nEDITSRV_IPTEXT=IPTEXT\r\n"
                        "EDITSRV_RESOLVE=RESOLVE\r\nEDITSRV_MYPASS=MYPASS\r\nEDITSRV_REMOTEPASS=REMOTEPASS\r\n"
                        "EDITSRV_COMP3=COMP3\r\nEDITSRV_COMMENTS=COMMENTS\r\nEDITSRV_RELINK=RELINK\r\n"
                        "EDITSRV_CANCEL=CANCEL\r\n");
  LoadLanguage("keys");
  Event(EvAddServer, "peer.test");
  Event(EvServerProperties, "peer.test");
  TBrenvoltServerAttr *D = BrenvoltServerAttr();
  EXPECT_EQ(B(D->windowTitle()), "CAP");
  const std::vector<std::pair<QString, const char *>> Shown = {
      {D->lbl_host->text(), "HOST"},         {D->lbl_ip->text(), "IPTEXT"},
      {D->cb_auth_resolve->text(), "RESOLVE"}, {D->lbl_mypass->text(), "MYPASS"},
      {D->lbl_remotepass->text(), "REMOTEPASS"}, {D->cb_comp_3->text(), "COMP3"},
      {D->lbl_comments->text(), "COMMENTS"}, {D->cb_relink->text(), "RELINK"},
      {D->btn_cancel->text(), "CANCEL"},
  };
  for (const auto &[Text, Want] : Shown)
    EXPECT_EQ(B(Text), Want);
  LoadLanguage("");
}

// The chooser lists the language files that name their language, version and comments; OK makes the
// selected one the language and applies it to the window at once.
TEST_F(DialogsTest, LanguageChooserListsCompleteFilesAndAppliesTheChoice) {
  Dir.Write("francais.lng", "[Version]\r\nLanguage=Francais\r\nVersion=1\r\nComments=fr\r\n[LogWin]\r\nCLEAR=Vider\r\n");
  Dir.Write("nocomment.lng", "[Version]\r\nLanguage=None\r\nVersion=1\r\n");
  std::vector<std::string> Listed;
  TBrenvoltWindow::RunModalHook = [&](QDialog *Dialog) {
    auto *D = static_cast<TBrenvoltLanguage *>(Dialog);
    for (int I = 0; I < D->list->topLevelItemCount(); I++)
      Listed.push_back(B(D->list->topLevelItem(I)->text(1)));
    EXPECT_EQ(B(D->list->currentItem()->text(0)), "English");
    D->list->setCurrentItem(D->list->findItems("Francais", Qt::MatchExactly)[0]);
    D->btn_ok->click();
    return Dialog->result();
  };
  EXPECT_TRUE(ShowLanguageChooser());
  EXPECT_EQ(Listed, (std::vector<std::string>{"english.lng", "francais.lng"}));
  EXPECT_EQ(Server_Language, "francais");
  EXPECT_EQ(W->btn_log_clear->text(), "Vider");
}

// The chooser's title is the menu item that opens it; at 12 points it shows every column whole, the
// comments too, without a horizontal scroll bar.
TEST_F(DialogsTest, LanguageChooserHasItsTitleAndEveryColumnWhole) {
  Interface_FontSizeOthers = 12;
  Dir.Write("francais.lng", "[Version]\r\nLanguage=Francais\r\nVersion=3.0.0 build 115\r\n"
                            "Comments=Traduction de l'interface et des messages\r\n");
  QString Title;
  TBrenvoltWindow::RunModalHook = [&](QDialog *Dialog) {
    auto *D = static_cast<TBrenvoltLanguage *>(Dialog);
    D->show();
    for (int Pass = 0; Pass < 3; Pass++)
      QApplication::processEvents();
    Title = D->windowTitle();
    EXPECT_EQ(D->font().pointSize(), 12);
    EXPECT_FALSE(D->list->horizontalScrollBar()->isVisible());
    const QHeaderView *Header = D->list->header();
    const QAbstractItemView *View = D->list;
    for (int C = 0; C < D->list->columnCount(); C++) {
      EXPECT_GE(Header->sectionSize(C), std::max(Header->sectionSizeHint(C), View->sizeHintForColumn(C)))
          << C;
      EXPECT_LE(Header->sectionViewportPosition(C) + Header->sectionSize(C), D->list->viewport()->width())
          << C;
    }
    D->hide();
    return 0;
  };
  ShowLanguageChooser();
  EXPECT_EQ(B(Title), "Languages");
}

// Accepting an invitation answers it (431) and joins the channel (400), in that order.
TEST_F(DialogsTest, AcceptingAnInvitationAnswersThenJoins) {
  W->Invitation->Fields[1]->setText("#room");
  W->Invitation->Accept->click();
  EXPECT_EQ(Items(TakeCommands()), (TItems{{431, ""}, {400, "#room"}}));
}

// Declining answers with an empty 432 and closes; the other buttons name the inviting nick and leave the
// dialog open; the message button opens that nick's chat window.
TEST_F(DialogsTest, InvitationButtonsTurnToTheInvitingNick) {
  TBrenvoltInvitation *D = W->Invitation;
  D->Fields[0]->setText("alice");
  D->Fields[1]->setText("#room");
  D->Fields[2]->setText("come in");
  const std::vector<std::tuple<QPushButton *, TItems, bool>> Cases = {
      {D->btn_whois, {{603, "alice"}}, true},
      {D->btn_hotlist, {{207, "alice"}}, true},
      {D->btn_ignore, {{322, "alice"}}, true},
      {D->btn_deny, {{432, ""}}, false},
  };
  for (const auto &[Button, Expected, StaysOpen] : Cases) {
    D->show();
    Button->click();
    EXPECT_EQ(Items(TakeCommands()), Expected) << B(Button->text());
    EXPECT_EQ(D->isVisible(), StaysOpen) << B(Button->text());
  }
  D->show();
  // The language's captions, shown when the dialog opens.
  EXPECT_EQ(B(D->windowTitle()), "Invitation");
  EXPECT_EQ(B(D->btn_deny->text()), "Decline");
  EXPECT_EQ(B(D->btn_message->text()), "Private message");
  EXPECT_EQ(B(D->lbl_topic->text()), "Topic");
  D->btn_message->click();
  EXPECT_NE(W->FindChatWindow("alice"), nullptr);
  EXPECT_TRUE(TakeCommands().empty());
}

// The Help menu's about box is as large as its picture; its first area closes it, the second does not.
TEST_F(DialogsTest, AboutBoxClosesOnlyFromItsFirstArea) {
  bool Shown = false;
  TBrenvoltWindow::RunModalHook = [&](QDialog *Dialog) {
    auto *D = static_cast<TBrenvoltAbout *>(Dialog);
    Shown = true;
    EXPECT_EQ(B(D->windowTitle()), "About Brenvolt:     Build 115 (28 February 2004)");
    EXPECT_EQ(D->size(), D->Picture->pixmap().size());
    D->show();
    QTest::mouseClick(D->PaintBox2, Qt::LeftButton);
    EXPECT_TRUE(D->isVisible());
    QTest::mouseClick(D->PaintBox1, Qt::LeftButton);
    EXPECT_FALSE(D->isVisible());
    return D->result();
  };
  W->mnu_help->actions().back()->trigger();
  EXPECT_TRUE(Shown);
}

namespace {

class BrowseWindowTest : public DialogsTest {
protected:
  TBrenvoltBrowseWindow *Browse = nullptr;
  void SetUp() override {
    DialogsTest::SetUp();
    // Sizes, durations and bitrates that sort otherwise as text; names that sort otherwise with case.
    ConsoleReply(212, "bob B.mp3 abc 900 128 44100 600");
    ConsoleReply(212, "bob a.mp3 abc 10000 96 22050 65");
    ConsoleReply(212, "bob c.mp3 abc 2000 320 48000 3725");
    ConsoleReply(213, "bob");
    Browse = W->FindBrowseWindow("bob");
    ASSERT_NE(Browse, nullptr);
    TakeCommands();
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> Out;
    for (int I = 0; I < Browse->Files->topLevelItemCount(); I++)
      Out.push_back(B(Browse->Files->topLevelItem(I)->text(0)));
    return Out;
  }
};

// A click on a column header sorts the files by it (file names without regard to case, times as
// durations, the other columns as numbers); a second click on the same header reverses the order.
TEST_F(BrowseWindowTest, HeaderClicksSortByTheColumnsKind) {
  QApplication::processEvents();
  QHeaderView *Header = Browse->Files->header();
  const std::vector<std::pair<int, std::vector<std::string>>> Clicks = {
      {0, {"a.mp3", "B.mp3", "c.mp3"}}, {0, {"c.mp3", "B.mp3", "a.mp3"}}, {1, {"B.mp3", "c.mp3", "a.mp3"}},
      {2, {"a.mp3", "B.mp3", "c.mp3"}}, {3, {"a.mp3", "B.mp3", "c.mp3"}}, {3, {"c.mp3", "B.mp3", "a.mp3"}},
      {4, {"a.mp3", "B.mp3", "c.mp3"}},
  };
  for (const auto &[Column, Expected] : Clicks) {
    QTest::mouseClick(Header->viewport(), Qt::LeftButton, {},
                      QPoint(Header->sectionViewportPosition(Column) + Header->sectionSize(Column) / 2, 5));
    EXPECT_EQ(Files(), Expected) << Column;
  }
}

// The files list's popup acts on the browsed nick: whois (only while the server runs), hotlist and
// friends, kill with the users page's reason, and kill and ban with a ban of 31 days first; the
// message item opens the nick's chat window.
TEST_F(BrowseWindowTest, PopupItemsActOnTheBrowsedNick) {
  EXPECT_EQ(Browse->Files->contextMenuPolicy(), Qt::CustomContextMenu);
  W->edit_users_reason->setText("spam");
  const std::vector<std::pair<QAction *, TItems>> Cases = {
      {Browse->mnu_whois, {{603, "bob"}}},
      {Browse->mnu_hotlist_add, {{207, "bob"}}},
      {Browse->mnu_hotlist_remove, {{303, "bob"}}},
      {Browse->mnu_friends_add, {{8115, "add bob"}}},
      {Browse->mnu_friends_remove, {{8115, "remove bob"}}},
      {Browse->mnu_kill, {{610, "bob spam"}}},
      {Browse->mnu_killban, {{8116, "bob 2678400 spam"}, {610, "bob spam"}}},
  };
  for (const auto &[Action, Expected] : Cases) {
    Action->trigger();
    EXPECT_EQ(Items(TakeCommands()), Expected) << B(Action->text());
  }
  Running = false;
  Browse->mnu_whois->trigger();
  Running = true;
  EXPECT_TRUE(TakeCommands().empty());
  Browse->mnu_im->trigger();
  EXPECT_NE(W->FindChatWindow("bob"), nullptr);
  // Every item has its caption from the language.
  std::function<void(QMenu *)> Walk = [&](QMenu *Menu) {
    for (QAction *A : Menu->actions()) {
      if (A->isSeparator())
        continue;
      EXPECT_FALSE(A->text().isEmpty());
      if (A->menu())
        Walk(A->menu());
    }
  };
  Walk(Browse->PopupMenu);
}

// The whois window's refresh asks for the whois again and its browse for the nick's files.
TEST_F(DialogsTest, WhoisRefreshAndBrowse) {
  ConsoleReply(604, "bob User 3725 #a Active 12 1 2 3 Client 5 6 127.0.0.9 6699 6700 x server.test");
  ASSERT_EQ(W->WhoisWindows.size(), 1u);
  TBrenvoltWhoisWindow *Whois = W->WhoisWindows[0];
  EXPECT_FALSE(Whois->mnu_refresh->text().isEmpty());
  EXPECT_FALSE(Whois->mnu_browse->text().isEmpty());
  Whois->mnu_refresh->click();
  Whois->mnu_browse->click();
  EXPECT_EQ(Items(TakeCommands()), (TItems{{603, "bob"}, {211, "bob"}}));
}

} // namespace
