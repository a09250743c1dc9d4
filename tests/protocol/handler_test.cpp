/*
 * Tests the way of a numbered command from its source to its handler: whether it may run, in whose
 * name, and what the command log keeps of it. Most tests call Dispatch on a connection they build
 * themselves, then look at its result, the output queue, the client's frames or the log. The
 * sender context CmdUser, CmdLocal and query is shared state, so the relay test sets it before the
 * call and checks it afterwards. Entry rules and password masking are tables of cases; for the
 * link forms MaskCommandText is called directly, without a server.
 */
#include "protocol/handler.h"

#include "support/conn_fixture.h"

class HandlerTest : public ConnFixture {};

TEST_F(HandlerTest, UnknownNumberIsIgnored) {
  NapClient Client;
  TLocalUser *Conn = Connect(Client);
  LogIn(Conn, "curious");
  // These numbers have no handler. Dispatch still returns true, the client hears nothing and the
  // connection stays open.
  for (int32_t Id : {0, 1, 3, 9999, 12345, 65535}) {
    EXPECT_EQ(FindHandler(Id), nullptr) << Id;
    EXPECT_TRUE(Dispatch(Conn, Id, "anything")) << Id;
  }
  EXPECT_EQ(BeforeFence(Conn->Socket, Client), "");
  EXPECT_FALSE(Conn->Socket == -1);
}

TEST_F(HandlerTest, Message10123AnswersALoggedInSenderOnly) {
  NapClient Client;
  TLocalUser *Conn = Connect(Client);
  // Before login the command is accepted but goes unanswered; the same call after LogIn brings the
  // 10124 reply.
  EXPECT_TRUE(Dispatch(Conn, 10123, ""));
  EXPECT_EQ(BeforeFence(Conn->Socket, Client), "") << "no answer before login";
  LogIn(Conn, "counter");
  EXPECT_TRUE(Dispatch(Conn, 10123, ""));
  // ProcessCommand flushes the sender: the answer is already on its way.
  EXPECT_EQ(Conn->OutQueue.Count, 0);
  EXPECT_EQ(Client.Expect(10124, 2000), "0 0 0 0 0");
}

TEST_F(HandlerTest, ClosingOrFinishedConnectionRunsNothing) {
  // Logging is on so that the last check can show that a refused command is not even logged.
  Log_LogCommands = true;
  StartServerLog();
  NapClient A, B;
  TLocalUser *Closing = Connect(A);
  TLocalUser *Finished = Connect(B);
  LogIn(Closing, "closing");
  LogIn(Finished, "finished");
  // Two separate states stop a connection: a close that waits for the flush, and a Stamp of 0.
  // Either one is enough, so each gets its own connection.
  Closing->Options |= optCloseAfterFlush;
  Finished->Stamp = 0;
  // False sets this apart from an unknown number or a stopped server, where Dispatch does nothing
  // but returns true.
  EXPECT_FALSE(Dispatch(Closing, 10123, ""));
  EXPECT_FALSE(Dispatch(Finished, 10123, ""));
  EXPECT_EQ(Closing->OutQueue.Count + Finished->OutQueue.Count, 0);
  EXPECT_EQ(ServerLog().find("Received command"), std::string::npos);
}

TEST_F(HandlerTest, NothingRunsWhileTheServerIsStopped) {
  TLocalUser *Conn = GetLocalUser();
  db_local->Add(Conn);
  LogIn(Conn, "early");
  // The sender is logged in, so the empty queue comes from Running being off and not from a
  // missing login.
  Running = false;
  EXPECT_TRUE(Dispatch(Conn, 10123, ""));
  EXPECT_EQ(Conn->OutQueue.Count, 0);
}

TEST_F(HandlerTest, RelayedCommandKeepsTheCallersSender) {
  TLocalUser *Conn = GetLocalUser();
  db_local->Add(Conn);
  // Without a connection, LogIn gives a user who is online but not local, like one from a linked
  // server.
  TOnlineUser *Remote = LogIn(nullptr, "faraway");
  // For a relayed command the caller sets the sender first; Dispatch has no connection to take it
  // from and must leave both pointers alone.
  CmdUser = Remote;
  CmdLocal = nullptr;
  EXPECT_TRUE(Dispatch(nullptr, 10123, "", qRelayed));
  EXPECT_EQ(CmdUser, Remote);
  EXPECT_EQ(CmdLocal, nullptr);
  EXPECT_EQ(query, qRelayed);
  // Any other kind without a connection does nothing and keeps the old context.
  CmdUser = nullptr;
  EXPECT_TRUE(Dispatch(nullptr, 10123, "", qText));
  // Still the kind left by the relayed call above: the qText call returned before it touched the
  // context.
  EXPECT_EQ(query, qRelayed);
}

// The console line (8143) and the web page's line (8140) each have one way in.
TEST_F(HandlerTest, PrivilegedLinesOnlyFromTheirOwnWayIn) {
  MakeConsole();
  TLocalUser *Client = GetLocalUser();
  // Way only labels a failure. The fields from Id to WebEntry are the arguments of
  // CommandEntryAllowed in order, and Runs is the wanted answer.
  struct Case {
    const char *Way;
    int32_t Id;
    TLocalUser *Local;
    uint8_t Query;
    bool Outermost;
    bool WebEntry;
    bool Runs;
  };
  // 8143 runs for ConsoleUser with qClient on the outermost call; the re-dispatched row differs
  // from the accepted one in Outermost alone, and that is enough to refuse it. For 8140 the client
  // frame differs from the accepted row only in WebEntry. An ordinary number such as 10123 passes
  // both directly and typed.
  const Case Cases[] = {
      {"console window queue", 8143, ConsoleUser, qClient, true, false, true},
      {"client frame", 8143, Client, qClient, true, false, false},
      {"console typed >raw 8143", 8143, ConsoleUser, qText, false, false, false},
      {"console line re-dispatched as kind 0", 8143, ConsoleUser, qClient, false, false, false},
      {"relayed by a link", 8143, nullptr, qRelayed, true, false, false},
      {"web page raw 8143", 8143, Client, qText, false, false, false},
      {"web page's own dispatch", 8140, Client, qClient, true, true, true},
      {"client frame", 8140, Client, qClient, true, false, false},
      {"console window queue", 8140, ConsoleUser, qClient, true, false, false},
      {"typed >raw 8140", 8140, Client, qText, false, false, false},
      {"web page raw 8140", 8140, Client, qClient, false, false, false},
      {"relayed by a link", 8140, nullptr, qRelayed, true, false, false},
      {"ordinary message from a client", 10123, Client, qClient, true, false, true},
      {"ordinary message typed", 10123, Client, qText, false, false, true},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(CommandEntryAllowed(C.Id, C.Local, C.Query, C.Outermost, C.WebEntry), C.Runs)
        << C.Id << " " << C.Way;
  // This connection was not added to db_local, so the test frees it itself.
  delete Client;
}

// The command log: file-only lines for source kind 0, without passwords.
TEST_F(HandlerTest, CommandLogMasksPasswords) {
  Log_LogCommands = true;
  StartServerLog();
  MakeConsole();
  // A refused login ends its connection, so every case comes on a connection of its own.
  auto NewConnection = [this] {
    TLocalUser *Conn = GetLocalUser();
    db_local->Add(Conn);
    return Conn;
  };
  struct Case {
    int32_t Id;
    const char *Text;
    const char *Logged;
  };
  // Which words are hidden depends on the command: 701 masks its first word, 753 its second, and
  // 8130 its first, third and fourth, so "pw srv my remote 1 0" becomes "***** srv ***** ***** 1
  // 0". The mask is five stars whatever the length, and a quoted "two words" counts as one. In a
  // 402 line the command must follow the channel at once, so "hello >admin ..." stays as it is. An
  // 8140 line may leave out the prefix before admin, but the short form a needs its ~. With 205
  // the target decides: NickServ register is masked, ChanServ register is not.
  const Case Cases[] = {
      {2, "joe secret 6699 \"Nap 2.0\" 3", "joe ***** 6699 \"Nap 2.0\" 3"},
      {2, "joe", "joe"},
      {6, "newbie pw 0 client 0 mail", "newbie ***** 0 client 0 mail"},
      {11, "joe secret", "joe *****"},
      {701, "newpass", "*****"},
      {753, "joe newpass because", "joe ***** because"},
      {8120, "ghost pw", "ghost *****"},
      {8125, "linkpass", "*****"},
      {10200, "someone pw mail 1", "someone ***** mail 1"},
      {10200, "someone", "someone"},
      {205, "NickServ ghost joe pw", "NickServ ghost joe *****"},
      {205, "nickserv REGISTER joe pw", "nickserv REGISTER joe *****"},
      {205, "OperServ register joe pw", "OperServ register joe *****"},
      {205, "friend my password is nice", "friend my password is nice"},
      {402, "#chan >admin register joe pw x 1", "#chan >admin register joe ***** x 1"},
      {402, "#chan ~a register joe pw", "#chan ~a register joe *****"},
      {402, "#chan >raw 753 joe pw", "#chan >raw 753 joe *****"},
      {402, "#chan >701 pw", "#chan >701 *****"},
      {402, "#chan >ghost joe pw", "#chan >ghost joe *****"},
      {402, "#chan >msg NickServ ghost joe pw", "#chan >msg NickServ ghost joe *****"},
      {402, "#chan >server edit pw srv my remote 1 0", "#chan >server edit ***** srv ***** ***** 1 0"},
      {402, "#chan >s shutdown pw", "#chan >s shutdown *****"},
      {402, "#chan >server setpasswords pw", "#chan >server setpasswords *****"},
      {402, "#chan hello >admin register joe pw", "#chan hello >admin register joe pw"},
      {8140, ">admin register joe \"two words\"", ">admin register joe *****"},
      {8140, ">raw 2 joe pw", ">raw 2 joe *****"},
      {8130, "pw srv my remote 1 0", "***** srv ***** ***** 1 0"},
      {8130, "pw srv", "***** srv"},
      {8132, "srv pw", "***** *****"},
      {8122, "pw add srv", "***** add srv"},
      {8122, "", ""},
      {402, "#chan >server allowed pw add srv", "#chan >server allowed ***** add srv"},
      {402, "#chan ~S ALLOWED pw", "#chan ~S ALLOWED *****"},
      {402, "#chan >s reboot pw", "#chan >s reboot *****"},
      {402, "#chan >8130 pw srv my remote 1 0", "#chan >8130 ***** srv ***** ***** 1 0"},
      {402, "#chan >raw 8122 pw del srv", "#chan >raw 8122 ***** del srv"},
      {402, "#chan >server shutdown srv pw", "#chan >server shutdown ***** *****"},
      {402, "#chan >server allowed", "#chan >server allowed"},
      {402, "#chan >msg operserv REGISTER joe pw", "#chan >msg operserv REGISTER joe *****"},
      {8140, "admin register joe pw", "admin register joe *****"},
      {8140, "~a register joe pw", "~a register joe *****"},
      {8140, "a register joe pw", "a register joe pw"},
      {8140, "server edit pw srv my remote", "server edit ***** srv ***** *****"},
      {8140, "ghost joe pw", "ghost joe *****"},
      {8140, "msg NickServ ghost joe pw", "msg NickServ ghost joe *****"},
      {8143, ">s allowed pw add srv", ">s allowed ***** add srv"},
      {205, "NickServ register joe pw", "NickServ register joe *****"},
      {205, "ChanServ register joe pw", "ChanServ register joe pw"},
  };
  for (const Case &C : Cases) {
    Dispatch(NewConnection(), C.Id, C.Text);
    // The closing quote and bracket are part of the search, so text left over after the mask would
    // make the case fail.
    std::string Want = "Received command [" + std::to_string(C.Id) + "] \"" + C.Logged + "\" (";
    EXPECT_NE(ServerLog().find(Want), std::string::npos) << C.Id << " " << C.Text;
  }
  // The console's own lines are logged too, masked the same way.
  Dispatch(ConsoleUser, 8143, ">server reboot pw");
  EXPECT_NE(ServerLog().find("[8143] \">server reboot *****\" (Admin, TestClient 1.0, 127.0.0.1)"),
            std::string::npos);
  // Other source kinds are not logged.
  Dispatch(NewConnection(), 11, "joe other", qText);
  EXPECT_EQ(ServerLog().find("joe other"), std::string::npos);
}

// The link logs: the shutdown request of another server, and a user's command with a password inside
// a flood or a routed message.
TEST(CommandMask, LinkFormsHidePasswords) {
  // Each case is the command number with its text, then the text wanted; the 0 is a filler. The
  // mask follows the inner command: in "103 101 8035 op pw" two numbers precede 8035, whose own
  // rule hides the word after op. In 8003 the inner number comes first, so "753 101 op joe pw" is
  // treated as a 753 from op with the text "joe pw". An inner 627 leaves its text whole.
  const std::pair<int32_t, const char *> Cases[][2] = {
      {{8035, "op pw"}, {0, "op *****"}},
      {{8007, "103 101 8035 op pw"}, {0, "103 101 8035 op *****"}},
      {{8007, "103 101 753 op joe pw"}, {0, "103 101 753 op joe *****"}},
      {{8003, "753 101 op joe pw"}, {0, "753 101 op joe *****"}},
      {{8003, "627 101 op hello all"}, {0, "627 101 op hello all"}},
      {{8034, "op 1 b.test pw"}, {0, "op 1 b.test pw"}},
  };
  for (const auto &C : Cases)
    EXPECT_EQ(MaskCommandText(C[0].first, C[0].second), C[1].second) << C[0].second;
}

TEST_F(HandlerTest, CommandLogNamesTheSender) {
  Log_LogCommands = true;
  StartServerLog();
  NapClient Client;
  TLocalUser *Conn = Connect(Client);
  // Sent before login, so the log can give no more than the address; the second command adds the
  // nick and the client's name.
  Dispatch(Conn, 7, "who");
  LogIn(Conn, "named");
  Dispatch(Conn, 214, "");
  std::string Log = ServerLog();
  EXPECT_NE(Log.find("Received command [7] \"who\" (127.0.0.1)\r\n"), std::string::npos) << Log;
  // An empty text is still logged, as a pair of quotes. The line end in the search proves that
  // nothing follows the sender.
  EXPECT_NE(Log.find("Received command [214] \"\" (named, TestClient 1.0, 127.0.0.1)\r\n"), std::string::npos)
      << Log;
}
