/*
 * Drives the reply helpers through the globals a command handler would see (`query`, `CmdUser`,
 * `CmdLocal`, `CmdChannel`, `cmd`) and checks what lands in the sender's queue. The fixture logs
 * in one local user and makes it the current sender, and a test then changes just the globals its
 * case depends on. Reading the queue also empties it, so an expectation covers only what was
 * queued since the previous read. The later tests check helpers that return or store a value
 * instead of answering: integer ranges, user lookup, software counts and tag stripping.
 */
#include "protocol/reply.h"

#include "support/conn_fixture.h"

// Replies are looked at in the sender's queue, before any flush.
class ReplyTest : public ConnFixture {
protected:
  TLocalUser *Conn = nullptr;
  TOnlineUser *User = nullptr;

  // These globals outlive a single test, so they are set again here; a channel left over from an
  // earlier test would change the text of `qText` replies.
  void SetUp() override {
    ConnFixture::SetUp();
    Conn = GetLocalUser();
    db_local->Add(Conn);
    User = LogIn(Conn, "sender");
    CmdLocal = Conn;
    CmdUser = User;
    query = qClient;
    CmdChannel.clear();
  }

  std::vector<NapFrame> Sent() {
    auto F = Queued(Conn, Conn->OutQueue);
    SListClear(Conn->OutQueue);
    return F;
  }
  // Web answers are plain text without a frame header, so the queued strings are read as they are
  // instead of being parsed by `Queued`.
  std::vector<std::string> RawLines() {
    std::vector<std::string> Lines;
    for (const TStringHashItem *N = Conn->OutQueue.First; N; N = N->Next)
      Lines.push_back(N->Str);
    SListClear(Conn->OutQueue);
    return Lines;
  }
};

TEST_F(ReplyTest, FormFollowsTheSourceKind) {
  struct Case {
    uint8_t Query;
    int Id; // 0: nothing
    const char *Text;
  };
  // Only the `qText` case shows the channel, as the prefix in "#room Server hi".
  CmdChannel = "#room";
  for (Case C :
       {Case{qClient, 404, "hi"}, Case{qOperServ, 205, "OperServ hi"}, Case{qNickServ, 205, "NickServ hi"},
        Case{qChanServ, 205, "ChanServ hi"}, Case{qText, 403, "#room Server hi"}, Case{qServer, 0, ""},
        Case{qRelayed, 0, ""}, Case{7, 404, "hi"}}) {
    query = C.Query;
    // The sender has no `modeError` here, so the flag must make no difference.
    for (bool CheckWants : {true, false}) {
      Reply("hi", CheckWants);
      auto F = Sent();
      if (C.Id == 0) {
        EXPECT_TRUE(F.empty()) << int(C.Query);
      } else {
        ASSERT_EQ(F.size(), 1u) << int(C.Query);
        EXPECT_EQ(F[0].Id, C.Id);
        EXPECT_EQ(F[0].Text, C.Text);
      }
    }
  }
  // Refusals follow the same rule: nothing to a linked server or a relayed command.
  for (uint8_t Q : {qServer, qRelayed}) {
    query = Q;
    PermissionDenied("kill", true);
    NoSuchUser(false);
    // An empty command has no arguments, so requiring one is certain to fail and would produce a
    // refusal if the source allowed it.
    cmd.cmd = "";
    CheckArgs(1, true);
    EXPECT_TRUE(Sent().empty());
  }
}

TEST_F(ReplyTest, HiddenErrorModeSilencesCheckedRepliesOnly) {
  User->Flags |= modeError;
  Reply("checked", true);
  EXPECT_TRUE(Sent().empty());
  Reply("unchecked", false);
  auto F = Sent();
  ASSERT_EQ(F.size(), 1u);
  EXPECT_EQ(F[0].Text, "unchecked");
  // The services and typed commands answer whatever the mode.
  query = qNickServ;
  Reply("service", true);
  EXPECT_EQ(Sent().size(), 1u);
  EXPECT_FALSE(WantsReply(User, qClient));
  EXPECT_TRUE(WantsReply(nullptr, qClient));
  EXPECT_FALSE(WantsReply(nullptr, qServer));
}

TEST_F(ReplyTest, NoSenderNoReply) {
  CmdUser = nullptr;
  Reply("lost", false);
  PermissionDenied("", false);
  // Level 0 would pass for any real sender; the check fails because there is none.
  EXPECT_FALSE(CheckLevel("x", 0));
  EXPECT_TRUE(Sent().empty());
}

// The temporary user of a web-page command has IP 0: answers become page lines.
TEST_F(ReplyTest, WebRequesterGetsRawLines) {
  User->IP = 0;
  User->Flags |= modeError;
  query = qText;
  // The mode is set and the reply is checked, yet the line still arrives, and without the "Server"
  // prefix that `qText` normally adds.
  Reply("line one", true);
  PermissionDenied("", true);
  EXPECT_EQ(RawLines(), (std::vector<std::string>{"line one<P>", "Permission denied<P>"}));
  // The console user's address may still be 0: it answers in its own form.
  MakeConsole();
  ConsoleUser->User->IP = 0;
  CmdUser = ConsoleUser->User;
  CmdLocal = ConsoleUser;
  query = qClient;
  Reply("to console", false);
  // Console answers are collected in `sync_reply_list`, not in a connection's queue.
  auto Items = sync_reply_list->TakeAll();
  ASSERT_EQ(Items.size(), 1u);
  EXPECT_EQ(Items[0].Data, 404);
  EXPECT_EQ(Items[0].Text1, "to console");
}

TEST_F(ReplyTest, RefusalTexts) {
  PermissionDenied("", false);
  PermissionDenied("ban", false);
  UserNotOnline("ghosty", false);
  NoSuchUser(false);
  auto F = Sent();
  ASSERT_EQ(F.size(), 4u);
  EXPECT_EQ(F[0].Text, "Permission denied");
  EXPECT_EQ(F[1].Text, "ban: Permission denied");
  EXPECT_EQ(F[2].Text, "user ghosty is not online");
  EXPECT_EQ(F[3].Text, "No such user");
}

TEST_F(ReplyTest, CheckArgsAndLevel) {
  cmd.cmd = "one \"two words\" three";
  EXPECT_TRUE(CheckArgs(3, true));
  EXPECT_EQ(CmdParams.Count, 3);
  EXPECT_EQ(CmdParams[1], "two words");
  EXPECT_TRUE(Sent().empty());
  // Both calls fail but only one frame is queued: here the flag decides whether the refusal is
  // sent at all, even though the mode is off.
  EXPECT_FALSE(CheckArgs(4, true));
  EXPECT_FALSE(CheckArgs(4, false));
  auto F = Sent();
  ASSERT_EQ(F.size(), 1u);
  EXPECT_EQ(F[0].Text, "wrong number of arguments");

  User->Level = 2;
  EXPECT_TRUE(CheckLevel("op", 2));
  EXPECT_FALSE(CheckLevel("op", 3));
  F = Sent();
  ASSERT_EQ(F.size(), 1u);
  EXPECT_EQ(F[0].Text, "op: Permission denied");
  EXPECT_TRUE(HasUser());
  EXPECT_TRUE(HasLocal());
}

TEST_F(ReplyTest, IntRanges) {
  struct Case {
    const char *S;
    int32_t Lo, Hi;
    bool In;
  };
  for (Case C :
       {Case{"abc", 1, 10, false}, Case{"10", 1, 10, true}, Case{"0", 0, 5, true}, Case{"", 0, 5, false},
        Case{"-1", -5, 0, true}, Case{"+3", 0, 5, true}, Case{"3x", 0, 5, false}, Case{" 3", 0, 5, false},
        Case{"2147483648", 0, 2147483647, false}, Case{"2147483647", 0, 2147483647, true},
        Case{"-2147483648", -2147483647 - 1, 0, true}, Case{"99999999999999999999", 0, 5, false}}) {
    EXPECT_EQ(IsIntInRange(C.S, C.Lo, C.Hi), C.In) << C.S;
  }
  // A value that is no number reads as Lo - 1, which never lies in the range, even at its edge.
  EXPECT_FALSE(IsIntInRange("x", -2147483647 - 1, 0));
  EXPECT_TRUE(CheckIntInRange("4", 1, 5));
  EXPECT_TRUE(Sent().empty());
  EXPECT_FALSE(CheckIntInRange("6", 1, 5));
  EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(ReplyTest, FindLocalUserIgnoresCaseAndTriesTheSenderFirst) {
  TLocalUser *Other = GetLocalUser();
  db_local->Add(Other);
  LogIn(Other, "Other");
  // This connection never logs in, so the lookups below must pass over an entry with no user, and
  // an empty nick must not match it.
  TLocalUser *Waiting = GetLocalUser();
  db_local->Add(Waiting);
  EXPECT_EQ(FindLocalUser("SENDER"), Conn);
  EXPECT_EQ(FindLocalUser("other"), Other);
  EXPECT_EQ(FindLocalUser("othe"), nullptr);
  EXPECT_EQ(FindLocalUser(""), nullptr);
  // With no current connection to try first, the sender has to be found through the list.
  CmdLocal = nullptr;
  EXPECT_EQ(FindLocalUser("Sender"), Conn);
}

TEST_F(ReplyTest, SendToUserReachesLocalUsersOnly) {
  SendToUser(User, 205, "psst");
  SendToUser(nullptr, 205, "nobody");
  auto F = Sent();
  ASSERT_EQ(F.size(), 1u);
  EXPECT_EQ(F[0].Id, 205);
  EXPECT_EQ(F[0].Text, "psst");
}

TEST_F(ReplyTest, ClientSoftwareCounting) {
  CountClientSoftware("  WinMX 3.31 ");
  CountClientSoftware("winmx 3.31");
  CountClientSoftware("Lopster 1.2");
  ASSERT_EQ(db_software->Count, 2);
  EXPECT_EQ(db_software->Get(0)->Text, "WinMX 3.31");
  // `Id` holds the number of sightings: the first two calls differ only in case and outer blanks,
  // so they share one entry that keeps the first spelling.
  EXPECT_EQ(db_software->Get(0)->Id, 2);
  EXPECT_EQ(db_software->Get(0)->Data, NickHash("winmx 3.31", false));
  EXPECT_EQ(db_software->Get(1)->Id, 1);

  // Full of one-off clients: a new one clears them out and is not stored itself.
  for (int I = 0; db_software->Count <= 1000; I++)
    CountClientSoftware("client " + std::to_string(I));
  // Two entries plus 999 one-off clients make 1001. The next new name drops those seen once,
  // Lopster included, and leaves WinMX with its count of 2.
  ASSERT_EQ(db_software->Count, 1001);
  CountClientSoftware("brand new");
  ASSERT_EQ(db_software->Count, 1);
  EXPECT_EQ(db_software->Get(0)->Text, "WinMX 3.31");
  CountClientSoftware("brand new");
  EXPECT_EQ(db_software->Count, 2);
}

TEST_F(ReplyTest, StripTags) {
  struct Case {
    const char *In, *Out;
  };
  // Matching is case-sensitive, and colour tags lose only their opening form. Removing the inner
  // tag of "<<b>b>nested" forms a new "<b>", which must go too.
  for (Case C :
       {Case{"no tags <b here", "no tags <b here"}, Case{"<red>word</red>", "word</red>"},
        Case{"<b>bold</b> <u>and</u> <inverse>x</inverse>", "bold and x"}, Case{"<<b>b>nested", "nested"},
        Case{"<B>case</B>", "<B>case</B>"}, Case{"<silver><fuchsia>c</fuchsia>", "c</fuchsia>"}}) {
    std::string S = C.In;
    StripTags(S);
    EXPECT_EQ(S, C.Out) << C.In;
  }
}
