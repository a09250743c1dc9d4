// Typed text commands end to end: lines typed by clients in a channel, sent to a service nick, asked
// for on the web page or queued by the console's window, with the rights of each sender.

#include "protocol/text_fixture.h"

#include "base/convert.h"
#include "base/quendstrings.h"
#include "state/bans.h"
#include "state/registered.h"

#include <algorithm>
#include <stdexcept>

namespace {

// The body of the web page's answer to Command, asked for as Nick (password "pw").
std::string WebBody(TestServer &Server, const std::string &Nick, const std::string &Command) {
  NapClient Client;
  EXPECT_TRUE(Client.Connect(Server.Port()));
  EXPECT_TRUE(Client.SendRaw("GET /user=" + Nick + "/password=pw/command=" + Command + " HTTP/1.0\r\n\r\n"));
  const std::string Page = Client.ReadRaw(5000, "</BODY></HTML>");
  const std::string Start = "</HEAD><BODY>\r\n";
  const size_t From = Page.find(Start);
  if (From == std::string::npos || Page.size() < From + Start.size() + 14)
    return "no page: " + Page;
  return Page.substr(From + Start.size(), Page.size() - From - Start.size() - 14);
}

} // namespace

// A moderator's ">admin kill" in a channel disconnects the user; the answers are channel lines from
// "Server" to the sender alone, and a level-1 user's typed line is refused and shown to nobody.
TEST_F(TypedTest, AdminKillInAChannel) {
  StartText();
  Say("mod", 402, "#a >admin kill joe bye");
  EXPECT_TRUE(JoeGone());
  DrainAll();
  Say("mod", 402, "#a >admin kill nobody");
  ExpectFrames(C["mod"], {{403, "#a Server user nobody is not online"}});
  Say("ann", 402, "#a >admin kill mod");
  ExpectFrames(C["ann"], {{403, "#a Server Permission denied"}});
  Say("ann", 402, "#a ~kick mod");
  Drain(C["ann"]);
  for (const char *Nick : {"mod", "chief", "topdog", "owner"})
    EXPECT_EQ(C[Nick].BeforeFence(), "") << Nick;
  EXPECT_TRUE(Online("mod"));
}

// Through OperServ the same handlers answer as private messages from the service.
TEST_F(TypedTest, OperServAnswersAsPrivateMessages) {
  StartText();
  Say("mod", 205, "OperServ kick #a nobody");
  const std::string Answer = C["mod"].Expect(205, 3000).value_or("none");
  EXPECT_EQ(Answer.rfind("OperServ ", 0), 0u) << Answer;
  Say("topdog", 205, "operserv NUKE joe");
  EXPECT_TRUE(JoeGone());
}

// A console line arrives as 8143 on the window's queue and runs as the console user.
TEST_F(TypedTest, ConsoleLinesFromTheWindow) {
  StartText();
  Server.PostConsoleCommand(8143, ">admin kill joe");
  EXPECT_TRUE(JoeGone());
  Server.TakeWindowItems();
  Server.PostConsoleCommand(8143, ">frob");
  Server.WaitPasses(3);
  EXPECT_EQ(ConsoleReplies(), (std::vector<std::string>{"Unknown command \"frob\". Type \">help\" for list of commands"}));
  Server.PostConsoleCommand(8143, "");
  Server.PostConsoleCommand(8143, ">");
  Server.WaitPasses(3);
  EXPECT_EQ(ConsoleReplies(), std::vector<std::string>{});
}

// The web page answers raw lines each followed by "<P>"; a command works with or without its command
// character.
TEST_F(TypedTest, WebPageCommands) {
  StartText();
  const std::string Help = std::string(HelpTitle) +
                           "<P>List of available commands:<P>"
                           "&gt;admin &lt;sub-command&gt; [&lt;args&gt;...] \t- commands for administrators. Type "
                           "&quot;&gt;admin help&quot;.<P>"
                           "&gt;console \t\t\t\t- show console nic for server<P>"
                           "&gt;help \t\t\t\t- show this message<P>"
                           "&gt;raw &lt;number&gt; [arguments ...] \t- execute a command by its number<P>"
                           "&gt;server &lt;sub-command&gt; [&lt;args&gt;...] \t- commands for server linking. Type "
                           "&quot;&gt;server help&quot;.<P>"
                           "&gt;version \t\t\t\t- show server software version<P>"
                           "&gt;whois &lt;user&gt; \t\t\t- get user's information<P>.<P>";
  EXPECT_EQ(WebBody(Server, "mod", "help"), Help);
  EXPECT_EQ(WebBody(Server, "mod", ">help"), Help);
  EXPECT_EQ(WebBody(Server, "mod", "~help"), Help);
  EXPECT_EQ(WebBody(Server, "mod", "admin%20kill%20nobody"), "user nobody is not online<P>");
  EXPECT_EQ(WebBody(Server, "ann", "admin%20kill%20joe"), "Permission denied<P>");
  WebBody(Server, "mod", "raw%20610%20joe%20bye");
  EXPECT_TRUE(JoeGone());
  // Messages a handler sends the requester straight away show as their text lines, never as frames.
  const std::string Joined = WebBody(Server, "mod", "raw%20400%20#a");
  EXPECT_EQ(Joined.rfind("#a<P>", 0), 0u) << Joined;
  EXPECT_TRUE(std::none_of(Joined.begin(), Joined.end(), [](char C) {
    return static_cast<unsigned char>(C) < 32 && C != '\t';
  })) << Joined;
}

// The web request's temporary user is its own record: removed on every way out, after leaving the
// channels it joined, and never touching a live user of the same nick.
TEST_F(TypedTest, WebTemporaryUser) {
  StartText();
  const int32_t Users = Server.Locked([] { return db_online->Count(); });
  const auto Gone = [&] {
    EXPECT_EQ(Server.Locked([] { return db_online->Count(); }), Users);
    EXPECT_FALSE(Online("webby"));
    EXPECT_EQ(Server.Locked([this] { return WebConn()->User; }), nullptr);
  };
  RunAs(Front::Web, "webby", "version", 2);
  Gone();
  RunAs(Front::Web, "webby", "admin debug", 2);
  Gone();
  // A handler that fails half-way.
  Server.Locked([] { RedispatchHook = [](int32_t, const std::string &, uint8_t) { throw std::runtime_error("x"); }; });
  RunAs(Front::Web, "webby", "raw 610 joe", 2);
  Server.Locked([] { RedispatchHook = nullptr; });
  Gone();

  // A channel the web user joined is left with the part notice before the record goes.
  Join("ann", "#x");
  RunAs(Front::Web, "webby", "raw 400 #x", 2);
  Gone();
  const std::string Shown = C["ann"].Expect(406, 3000).value_or("");
  EXPECT_EQ(Shown.rfind("#x webby ", 0), 0u) << Shown;
  const std::string Parted = C["ann"].Expect(407, 3000).value_or("");
  EXPECT_EQ(Parted.rfind("#x webby ", 0), 0u) << Parted;
  EXPECT_EQ(OnChannel("#x", [](TChannel *X) { return X->Members.Count; }), 1);
  Join("joe", "#x");
  Say("joe", 402, "#x hello");
  EXPECT_EQ(C["ann"].Expect(403, 3000), "#x joe hello");
  Say("ann", 401, "#x");
  Say("joe", 401, "#x");
  EXPECT_FALSE(Exists("#x"));

  // A web request by a nick that is online leaves the live user alone.
  TOnlineUser *Mod = Online("mod");
  TLocalUser *ModConn = Server.Locked([&] { return Mod->Local; });
  RunAs(Front::Web, "mod", "raw 400 #y", 2);
  EXPECT_EQ(Online("mod"), Mod);
  EXPECT_EQ(Server.Locked([&] { return Mod->Local; }), ModConn);
  EXPECT_EQ(Server.Locked([&] { return ModConn->User; }), Mod);
  EXPECT_FALSE(Exists("#y"));
  Say("mod", 402, "#a still here");
  EXPECT_EQ(C["ann"].Expect(403, 3000), "#a mod still here");
  EXPECT_EQ(Server.Locked([] { return db_online->Count(); }), Users);
}

// A web request from a nick or an address that the ban list refuses runs nothing.
TEST_F(TypedTest, WebRequestOfABannedUser) {
  StartText();
  WebConn();
  Web.ReadRaw(200);
  const std::string Address = Server.Locked([this] { return IpToStr(WebConn()->GetIP()); });
  for (const std::string &Mask : {std::string("webby!*"), "*!" + Address}) {
    SCOPED_TRACE(Mask);
    Server.Locked([&] { db_bans->Ban("test", Mask, "no", 0); });
    RunAs(Front::Web, "webby", "raw 400 #y", 4);
    EXPECT_EQ(Web.ReadRaw(3000, "<P>"), "Permission denied<P>");
    EXPECT_FALSE(Exists("#y"));
    EXPECT_FALSE(Online("webby"));
    Server.Locked([&] { db_bans->Delete(db_bans->IndexOfMask(NormalizeBanMask(Mask))); });
  }
  RunAs(Front::Web, "webby", "raw 400 #y", 4);
  EXPECT_FALSE(Online("webby"));
  EXPECT_FALSE(Exists("#y")); // joined and left again
  EXPECT_EQ(Server.Locked([] { return db_bans->Count; }), 0);
}

// Nothing typed reaches the console's or the web page's own command: a line of a level-1 user or a
// moderator's web request cannot run one with powers of its own.
TEST_F(TypedTest, TypedLinesNeverReachConsoleOrWebCommands) {
  StartText();
  const auto JoeLevel = [this] {
    return Server.Locked([] {
      return std::pair<int, int>(db_online->FindUser("joe")->Level, db_registered->FindUser("joe")->Level);
    });
  };
  for (const char *Line : {">raw 8143 >admin level joe 3", ">8143 >admin level joe 3", "~8143 >admin level joe 3",
                           ">raw 8140 admin level joe 3", ">8140 >admin level joe 3"})
    Say("ann", 402, std::string("#a ") + Line);
  for (const char *Line : {"raw 8143 >admin level joe 3", ">8143 >admin level joe 3", "raw 8140 admin level joe 3"})
    RunAs(Front::Web, "mod", Line, 2);
  RunAs(Front::Console, "", ">raw 8140 admin level joe 3");
  Say("ann", 205, "OperServ 8143 >admin level joe 3");
  Say("ann", 205, "ChanServ 8143 >admin level joe 3");
  Server.WaitPasses(3);
  EXPECT_EQ(JoeLevel(), (std::pair<int, int>(1, 1)));
  // The same line from the console's window does change the level.
  Server.PostConsoleCommand(8143, ">admin level joe 3");
  EXPECT_TRUE(Server.WaitUntil([] { return db_online->FindUser("joe")->Level == 3; }));
}

// ">admin redirect" and ">admin cycle" reach every user of this server below the sender's level.
TEST_F(TypedTest, RedirectAndCycleSkipEqualsAndAbove) {
  StartText();
  Server.TakeWindowItems();
  struct Case {
    std::string Line;
    uint16_t Id;
    std::string Text;
  };
  for (const Case &K : {Case{">admin redirect other.host 8888", 821, "other.host 8888"}, Case{">a cycle meta", 822, "meta"}}) {
    SCOPED_TRACE(K.Line);
    Say("topdog", 402, "#a " + K.Line);
    for (const char *Nick : {"lurker", "ann", "mod", "chief", "owner", "joe"})
      EXPECT_EQ(C[Nick].Expect(K.Id, 3000), K.Text) << Nick;
    for (const char *Nick : {"topdog", "topdog2"})
      EXPECT_EQ(C[Nick].BeforeFence(), "") << Nick;
  }
  for (const TNapDoubleCmd &Item : Server.TakeWindowItems())
    EXPECT_FALSE(Item.Id == 4 && (Item.Data == 821 || Item.Data == 822)) << Item.Text1;
}

// The checks of the text layer itself, one row per word, for levels 1 to 5 and the owner nick; the
// messages the words re-dispatch are recorded, not run.
TEST_F(TypedTest, RightsOfTheTextLayer) {
  StartText();
  Record();
  struct Row {
    const char *Line;
    int MinLevel;           // 6: only the console level and the owner
    const char *Refusal;    // what a sender below gets; "" for nothing at all
  };
  const Row Rows[] = {
      {">admin help", 2, "Permission denied"},    {">admin debug", 4, "Permission denied"},
      {">admin reglist", 3, "Permission denied"}, {">admin numblocks", 3, "Permission denied"},
      {">admin blocked", 3, "Permission denied"}, {">admin redirect", 4, "Permission denied"},
      {">admin cycle", 4, "Permission denied"},   {">admin friends", 3, "Permission denied"},
      {">admin friends2 list", 3, "Permission denied"}, {">admin kill joe", 2, "Permission denied"},
      {">server help", 2, "Permission denied"},   {">server ts", 3, "Permission denied"},
      {">server list", 4, "Permission denied"},   {">server rip x", 3, "Permission denied"},
      {">server openslots", 3, "Permission denied"}, {">server save", 6, "Permission denied"},
      {">server setpasswords x", 2, "Permission denied"}, {">server links", 2, "Permission denied"},
      {">listfriends", 3, "Permission denied"},   {">oplist", 2, "Permission denied"},
      {">kw ab", 2, ""},
  };
  struct Sender {
    const char *Nick; // "" for the console
    int Level;
  };
  const Sender Senders[] = {{"ann", 1}, {"mod", 2}, {"chief", 3}, {"topdog", 4}, {"owner", 2}, {"", 5}};
  for (const Row &R : Rows)
    for (const Sender &S : Senders) {
      SCOPED_TRACE(std::string(R.Line) + " by " + (*S.Nick ? S.Nick : "console"));
      std::vector<std::string> Got;
      if (*S.Nick) {
        Got = Replies(S.Nick, R.Line);
      } else {
        Server.TakeWindowItems();
        RunAs(Front::Channel, "", R.Line);
        Got = ConsoleReplies();
      }
      const bool Allowed = R.MinLevel == 6 ? S.Level == 5 || std::string(S.Nick) == "owner" : S.Level >= R.MinLevel;
      if (!Allowed && *R.Refusal)
        EXPECT_EQ(Got.empty() ? "" : Got[0], R.Refusal);
      else if (!Allowed)
        EXPECT_EQ(Got, std::vector<std::string>{});
      else
        EXPECT_TRUE(Got.empty() || Got[0] != "Permission denied");
    }
  // The service nicks: OperServ from level 2, NickServ and ChanServ from level 1.
  struct Gate {
    const char *Nick;
    const char *Line;
    const char *Want;
  };
  for (const Gate &G : {Gate{"lurker", "NickServ help", "NickServ Permission denied"},
                        Gate{"lurker", "ChanServ help", "ChanServ Permission denied"},
                        Gate{"ann", "OperServ help", "OperServ Permission denied"},
                        Gate{"ann", "NickServ help", "NickServ List of NickServ commands:"},
                        Gate{"ann", "ChanServ help", "ChanServ List of ChanServ commands:"},
                        Gate{"mod", "OperServ help", "OperServ List of OperServ commands:"}}) {
    SCOPED_TRACE(std::string(G.Nick) + " " + G.Line);
    Say(G.Nick, 205, G.Line);
    EXPECT_EQ(C[G.Nick].Expect(205, 3000), G.Want);
    Drain(C[G.Nick]);
  }
}
