// Typed text commands: what each front end hands to the dispatcher, the direct answers, the help
// listings and the rights the text layer checks itself.

#include "protocol/text_fixture.h"

#include "base/quendstrings.h"
#include "base/vars.h"
#include "config/settings.h"
#include "protocol/reply.h"
#include "protocol/servercmds.h"
#include "protocol/session.h"
#include "state/blocks.h"
#include "state/friends.h"
#include "state/registered.h"

#include <algorithm>
#include <cstdio>

namespace {

// The Query value expected with each message in the first test's table. The channel, the web page
// and the console share it, while a word sent to a service nick carries that service's own value,
// as the next test shows.
constexpr uint8_t T = qText;

// One typed line and the exact list of messages it must hand over. An empty Nick in a Channel row
// makes RunAs type as the console user, and a Console row ignores Nick. An empty Want means
// nothing reached the hook, whether the line was unknown, incomplete or answered directly.
struct Row {
  Front F;
  const char *Nick;
  std::string Line;
  std::vector<Handed> Want;
};

} // namespace

// Every keyword and alias of the four front ends and every service word, with the channel prefix rules,
// numeric and raw commands, syntax texts and one-character words.
TEST_F(TypedTest, WhatEachLineHandsToTheDispatcher) {
  // StartText comes before Record because it types ">raw 400 #a" at the console itself. With the
  // hook already set, that message would be put in Got instead of being carried out.
  StartText();
  Record();
  // The local Web hides the fixture's connection of the same name inside this test. RunAs still
  // reaches the connection through WebConn, so the web rows work as usual.
  const Front Ch = Front::Channel, Web = Front::Web, Con = Front::Console;
  // Numbers and words meet in the same form: ">raw 610 joe x" and ">610 joe x" would both give 610
  // with "joe x", but 0, -5 and "x" after raw give nothing. Channel words put the channel first,
  // so ">ban joe" becomes 422 "#a joe", while ">wallop hi" stays 627 "hi". The same ">whois joe"
  // is 8139 "#a joe" from topdog but 603 "joe" from the console user.
  const std::vector<Row> Rows = {
      // numbers and raw
      {Ch, "topdog", ">raw 610 joe x", {{610, "joe x", T}}},
      {Ch, "topdog", ">610 joe reason", {{610, "joe reason", T}}},
      {Ch, "topdog", "~610 joe reason", {{610, "joe reason", T}}},
      {Ch, "topdog", ">610", {{610, "", T}}},
      {Ch, "topdog", ">raw", {}},
      {Ch, "topdog", ">raw 0 joe", {}},
      {Ch, "topdog", ">raw x joe", {}},
      {Ch, "topdog", ">raw -5 joe", {}},
      {Ch, "topdog", ">", {}},
      {Ch, "topdog", ">k joe", {}},
      // the families, never with the channel prefix
      {Ch, "topdog", ">admin kill joe bye", {{610, "joe bye", T}}},
      {Ch, "topdog", ">a kill joe", {{610, "joe", T}}},
      {Ch, "topdog", "~A KILL joe", {{610, "joe", T}}},
      {Ch, "topdog", ">server links", {{10112, "", T}}},
      {Ch, "topdog", ">s links", {{10112, "", T}}},
      // channel keywords
      {Ch, "topdog", ">opsay hi all", {{10208, "#a hi all", T}}},
      {Ch, "topdog", ">o hi", {{10208, "#a hi", T}}},
      {Ch, "topdog", ">opme waves", {{8118, "#a waves", T}}},
      {Ch, "topdog", ">opemote waves", {{8118, "#a waves", T}}},
      {Ch, "topdog", ">me waves", {{824, "#a waves", T}}},
      {Ch, "topdog", ">emote waves", {{824, "#a waves", T}}},
      {Ch, "topdog", ">say anything", {}},
      {Ch, "topdog", ">wallop hi", {{627, "hi", T}}},
      {Ch, "topdog", ">announce hi", {{628, "hi", T}}},
      {Ch, "topdog", ">usermode +ERROR", {{10203, "+ERROR", T}}},
      {Ch, "topdog", ">um -ERROR", {{10203, "-ERROR", T}}},
      {Ch, "topdog", ">showserver joe", {{10119, "joe", T}}},
      {Ch, "topdog", ">ss joe", {{10119, "joe", T}}},
      {Ch, "topdog", ">showserver", {}},
      {Ch, "topdog", ">banlist", {{420, "#a", T}}},
      {Ch, "topdog", ">ban joe", {{422, "#a joe", T}}},
      {Ch, "topdog", ">banip joe", {{8111, "#a joe", T}}},
      {Ch, "topdog", ">unban joe", {{423, "#a joe", T}}},
      {Ch, "topdog", ">banclear", {{424, "#a", T}}},
      {Ch, "topdog", ">op joe mod", {{10204, "#a joe mod", T}}},
      {Ch, "topdog", ">deop joe", {{10205, "#a joe", T}}},
      {Ch, "topdog", ">voice joe", {{10211, "#a joe", T}}},
      {Ch, "topdog", ">unvoice joe", {{10212, "#a joe", T}}},
      {Ch, "topdog", ">kick joe", {{829, "#a joe", T}}},
      {Ch, "topdog", ">kick", {}},
      {Ch, "topdog", ">mode +m", {{10209, "#a +m", T}}},
      {Ch, "topdog", ">whois joe", {{8139, "#a joe", T}}},
      {Ch, "topdog", ">w joe", {{8139, "#a joe", T}}},
      {Ch, "", ">whois joe", {{603, "joe", T}}},
      {Ch, "topdog", ">topic new words", {{410, "#a new words", T}}},
      {Ch, "topdog", ">drop", {{10207, "#a", T}}},
      {Ch, "topdog", ">remove #b gone", {{10207, "#b gone", T}}},
      {Ch, "topdog", ">chclear", {{820, "#a", T}}},
      {Ch, "topdog", ">part", {{401, "#a", T}}},
      {Ch, "topdog", ">msg joe hi there", {{205, "joe hi there", T}}},
      {Ch, "topdog", ">limit 50", {{826, "#a 50", T}}},
      {Ch, "topdog", ">limit", {}},
      {Ch, "topdog", ">level 2", {{823, "#a 2", T}}},
      {Ch, "topdog", ">level", {}},
      {Ch, "topdog", ">invite joe", {{10210, "#a joe", T}}},
      {Ch, "topdog", ">ghost joe", {{8120, "joe", T}}},
      {Ch, "topdog", ">listlevels", {}},
      {Ch, "topdog", ">frob", {}},
      // >admin sub-commands
      {Ch, "topdog", ">admin register bob pw", {{10200, "bob pw", T}}},
      {Ch, "topdog", ">admin wallop hi", {{627, "hi", T}}},
      {Ch, "topdog", ">admin announce hi", {{628, "hi", T}}},
      {Ch, "topdog", ">admin clientblocks", {{8123, "", T}}},
      {Ch, "topdog", ">admin cb Nap yes", {{8123, "Nap yes", T}}},
      {Ch, "topdog", ">admin ban joe!* flood", {{612, "joe!* flood", T}}},
      {Ch, "topdog", ">admin unban joe!*", {{614, "joe!*", T}}},
      {Ch, "topdog", ">admin changeban joe!* 0", {{8117, "joe!* 0", T}}},
      {Ch, "topdog", ">admin changeban joe!*", {}},
      {Ch, "topdog", ">admin kill", {}},
      {Ch, "topdog", ">admin unregister joe", {{8124, "joe", T}}},
      {Ch, "topdog", ">admin unreg joe", {{8124, "joe", T}}},
      {Ch, "topdog", ">admin nuke joe", {{611, "joe", T}}},
      {Ch, "topdog", ">admin level joe 2", {{606, "joe 2", T}}},
      {Ch, "topdog", ">admin level joe", {}},
      {Ch, "topdog", ">admin muzzle joe", {{622, "joe", T}}},
      {Ch, "topdog", ">admin unmuzzle joe", {{623, "joe", T}}},
      {Ch, "topdog", ">admin cloak", {{652, "", T}}},
      {Ch, "topdog", ">admin banlist", {{615, "", T}}},
      {Ch, "topdog", ">admin software", {{10118, "", T}}},
      {Ch, "topdog", ">admin set var 1", {{810, "var 1", T}}},
      {Ch, "topdog", ">admin setshare var", {{8141, "var", T}}},
      {Ch, "topdog", ">admin sets var", {{8141, "var", T}}},
      {Ch, "topdog", ">admin setconsole var", {{8142, "var", T}}},
      {Ch, "topdog", ">admin setcons var", {{8142, "var", T}}},
      {Ch, "topdog", ">admin setc var", {{8142, "var", T}}},
      {Ch, "topdog", ">admin setremote srv var", {{8126, "srv var", T}}},
      {Ch, "topdog", ">admin setremoteshare srv", {{8144, "srv", T}}},
      {Ch, "topdog", ">admin setrs srv", {{8144, "srv", T}}},
      {Ch, "topdog", ">admin setremoteconsole srv", {{8145, "srv", T}}},
      {Ch, "topdog", ">admin setremotecons srv", {{8145, "srv", T}}},
      {Ch, "topdog", ">admin setrc srv", {{8145, "srv", T}}},
      {Ch, "topdog", ">admin setallremote var", {{8127, "var", T}}},
      {Ch, "topdog", ">admin servermsg joe hi", {{8121, "joe hi", T}}},
      {Ch, "topdog", ">admin friends list", {{8115, "list", T}}},
      {Ch, "topdog", ">admin friends2 add joe", {{8137, "add joe", T}}},
      {Ch, "topdog", ">admin friends", {}},
      {Ch, "topdog", ">admin block *.exe", {{8105, "*.exe", T}}},
      {Ch, "topdog", ">admin blocks", {{8107, "", T}}},
      {Ch, "topdog", ">admin unblock *.exe", {{8106, "*.exe", T}}},
      {Ch, "topdog", ">admin redirect host 8888", {}},
      {Ch, "topdog", ">admin frob", {}},
      // >server sub-commands
      {Ch, "topdog", ">server alias", {{8119, "", T}}},
      {Ch, "topdog", ">server lag", {{8138, "", T}}},
      {Ch, "topdog", ">server allowed pw x", {{8122, "pw x", T}}},
      {Ch, "topdog", ">server autolink srv 5", {{8129, "srv 5", T}}},
      {Ch, "topdog", ">server remote_autolink a b", {{8135, "a b", T}}},
      {Ch, "topdog", ">server ral a", {{8135, "a", T}}},
      {Ch, "topdog", ">server connect srv:8888", {{10100, "srv:8888", T}}},
      {Ch, "topdog", ">server link srv", {{10100, "srv", T}}},
      {Ch, "topdog", ">server connect", {}},
      {Ch, "topdog", ">server remove srv", {{10111, "srv", T}}},
      {Ch, "topdog", ">server kill srv", {{10111, "srv", T}}},
      {Ch, "topdog", ">server removeonall srv", {{8134, "srv", T}}},
      {Ch, "topdog", ">server setpasswords pw", {{8125, "pw", T}}},
      {Ch, "topdog", ">server restart", {{8104, "", T}}},
      {Ch, "topdog", ">server switch a b c", {{8133, "a b c", T}}},
      {Ch, "topdog", ">server shutdown pw", {{8132, "pw", T}}},
      {Ch, "topdog", ">server port srv 1", {{8131, "srv 1", T}}},
      {Ch, "topdog", ">server edit pw srv", {{8130, "pw srv", T}}},
      {Ch, "topdog", ">server reboot pw", {{8128, "pw", T}}},
      {Ch, "topdog", ">server reboot", {}},
      {Ch, "topdog", ">server disconnect srv", {{10101, "srv", T}}},
      {Ch, "topdog", ">server delink srv", {{10101, "srv", T}}},
      {Ch, "topdog", ">server links", {{10112, "", T}}},
      {Ch, "topdog", ">server listcounts", {{8147, "", T}}},
      {Ch, "topdog", ">server lc srv", {{8147, "srv", T}}},
      {Ch, "topdog", ">server console", {{8109, "", T}}},
      {Ch, "topdog", ">server uptime", {{8136, "", T}}},
      {Ch, "topdog", ">server stats", {{8146, "", T}}},
      {Ch, "topdog", ">server pingall", {}},
      {Ch, "topdog", ">server frob", {}},
      // the web page: a word with or without its command character
      {Web, "topdog", "help", {}},
      {Web, "topdog", "raw 610 joe x", {{610, "joe x", T}}},
      {Web, "topdog", ">610 joe", {{610, "joe", T}}},
      {Web, "topdog", "admin kill joe", {{610, "joe", T}}},
      {Web, "topdog", "~a kill joe", {{610, "joe", T}}},
      {Web, "topdog", "server links", {{10112, "", T}}},
      {Web, "topdog", "s links", {}},
      {Web, "topdog", ">s links", {{10112, "", T}}},
      {Web, "topdog", "wallop hi", {{627, "hi", T}}},
      {Web, "topdog", "announce hi", {{628, "hi", T}}},
      {Web, "topdog", "whois joe", {{8139, "joe", T}}},
      {Web, "topdog", ">w x joe", {{8139, "x joe", T}}},
      {Web, "topdog", "msg joe hi", {{205, "joe hi", T}}},
      {Web, "topdog", "kick joe", {}},
      // the console: lines start with their command character
      {Con, "", "", {}},
      {Con, "", ">", {}},
      {Con, "", ">raw 610 joe", {{610, "joe", T}}},
      {Con, "", ">admin kill joe", {{610, "joe", T}}},
      {Con, "", ">a kill joe", {{610, "joe", T}}},
      {Con, "", ">server links", {{10112, "", T}}},
      {Con, "", ">s links", {{10112, "", T}}},
      {Con, "", ">wallop hi", {{627, "hi", T}}},
      {Con, "", ">announce hi", {{628, "hi", T}}},
      {Con, "", ">msg joe hi", {{205, "joe hi", T}}},
      {Con, "", ">whois joe", {}},
      {Con, "", ">kick joe", {}},
  };
  // Rows need no clean-up between them, since RunAs empties Got before it types the next line. The
  // trace names the line, because a failure inside the loop would otherwise not tell which row it
  // came from.
  for (const Row &R : Rows) {
    SCOPED_TRACE(R.Line);
    // The 4 is the level RunAs stores in AdminLevel for a web row, and the other front ends ignore
    // it. Whole lists are compared, so an extra message or a changed Query fails the row as surely
    // as a missing one.
    EXPECT_EQ(RunAs(R.F, R.Nick, R.Line, 4), R.Want);
  }
}

// A service word is typed as private message 205, whose text starts with the service's nick. The
// hook must then see the message number of that word, the untouched rest of the line and the Query
// value of the service.
TEST_F(TypedTest, EveryServiceWordNamesItsMessage) {
  StartText();
  Record();
  // A service word with the message number it stands for. The nick before it and the arguments
  // after it are added in the loop below.
  struct Word {
    const char *Text;
    int32_t Id;
  };
  // The lists are kept apart because a word can mean different messages at different services:
  // "muzzle" is 622 here but 10213 at ChanServ, and "unmuzzle" is 623 here but 10214 there.
  // Aliases have an entry each, such as "usermode" and "um", both 10203.
  const std::vector<Word> OperServ = {
      {"links", 10112},      {"block", 8105},          {"blocklist", 8107}, {"unblock", 8106}, {"stats", 10115},
      {"nuke", 611},         {"register", 10200},      {"chanlevel", 823},  {"chanlimit", 826}, {"kick", 829},
      {"config", 810},       {"reconfig", 800},        {"cban", 422},       {"cunban", 423},   {"cbanlist", 420},
      {"cbanclear", 424},    {"clearchan", 820},       {"cloak", 652},      {"op", 10204},     {"deop", 10205},
      {"redirect", 821},     {"cycle", 822},           {"whowas", 10121},   {"restart", 8104}, {"setvar", 8103},
      {"userlist", 8102},    {"connect", 10100},       {"disconnect", 10101}, {"killserver", 10110},
      {"removeserver", 10111}, {"usermode", 10203},    {"um", 10203},       {"muzzle", 622},   {"unmuzzle", 623},
  };
  const std::vector<Word> NickServ = {{"ghost", 8120}, {"usermode", 10203}, {"um", 10203}, {"register", 10200}};
  const std::vector<Word> ChanServ = {
      {"ban", 422},      {"unban", 423},   {"banclear", 424}, {"banlist", 420},     {"clear", 820},
      {"kick", 829},     {"topic", 410},   {"limit", 826},    {"drop", 10207},      {"op", 10204},
      {"deop", 10205},   {"wallop", 10208}, {"invite", 10210}, {"mode", 10209},     {"muzzle", 10213},
      {"unmuzzle", 10214}, {"unvoice", 10212}, {"voice", 10211}, {"level", 823},
  };
  // Nicks are written in mixed, lower and upper case on purpose, so the loop also shows that a
  // service is found whatever the case of its name. Words is a reference, so the three lists above
  // must live as long as this array.
  const struct {
    const char *Nick;
    uint8_t Query;
    const std::vector<Word> &Words;
  } Services[] = {{"OperServ", qOperServ, OperServ}, {"nickserv", qNickServ, NickServ}, {"CHANSERV", qChanServ, ChanServ}};
  // One line is typed for each pair of service and word, as topdog, who has level 4. The trace
  // holds both parts because the same word occurs under more than one service.
  for (const auto &S : Services)
    for (const Word &W : S.Words) {
      SCOPED_TRACE(std::string(S.Nick) + " " + W.Text);
      // The two spaces in "a  b" are deliberate: the argument text must arrive as typed. For
      // "OperServ links a  b" the result is 10112 with "a  b" and qOperServ, and code that split
      // the words and joined them with single spaces would fail here.
      EXPECT_EQ(RunAs(Front::Service, "topdog", std::string(S.Nick) + " " + W.Text + " a  b"),
                (std::vector<Handed>{{W.Id, "a  b", S.Query}}));
    }
  // The command word is matched without regard to case too, and the arguments after it keep their
  // own text.
  EXPECT_EQ(RunAs(Front::Service, "topdog", "OperServ KICK #a joe"), (std::vector<Handed>{{829, "#a joe", qOperServ}}));
  // A level 1 user can use this NickServ word, and the message still carries qNickServ, not the
  // value of an ordinary typed line.
  EXPECT_EQ(RunAs(Front::Service, "ann", "NickServ um +ERROR"), (std::vector<Handed>{{10203, "+ERROR", qNickServ}}));
  // A service nick with no word hands nothing over. ServiceHelp below shows that the sender gets
  // the help text instead.
  EXPECT_EQ(RunAs(Front::Service, "topdog", "OperServ"), std::vector<Handed>{});
  // An unknown word is answered by the service itself and does not become a message. The wording
  // of that answer is checked at the end of ServiceHelp.
  EXPECT_EQ(RunAs(Front::Service, "topdog", "OperServ foo x"), std::vector<Handed>{});
}

// The answers the channel interpreter gives itself, and the syntax texts of missing arguments.
TEST_F(TypedTest, ChannelAnswers) {
  // Record is not called here, so the hook stays unset, the lines take effect on the running
  // server, and the test reads what the sender's client receives.
  StartText();
  // These entries feed the list commands below. joe is logged in and nobody is not, so the friends
  // list shows one row with a time and one without. ann becomes an operator of #a, which gives
  // ">oplist" a single name before its closing dot.
  Server.Locked([] {
    AddFriendNick(Friends, "joe");
    AddFriendNick(Friends, "nobody");
    FindChannel("#a")->AddOp("ann");
  });
  // The clock is set to a known second, so that the online time shown for joe can be predicted
  // exactly.
  Server.SetTime(2000000000);
  Server.WaitPasses(2);
  // joe's login is placed 75 seconds before the time set above. 75 is one minute and 15 seconds,
  // which is the "1:15" in the friends list row below.
  Server.Locked([] { db_online->FindUser("joe")->LoginTime = 2000000000 - 75; });
  const std::string Console = this->Console;
  // The expected lines are built from LevelName and not written out, so they follow the names the
  // server uses. There are six, for levels 0 to 5, each made of the number, a colon, two spaces
  // and the name, and both ">listlevels" and ">ll" must give them.
  const std::vector<std::string> Levels = Server.Locked([] {
    std::vector<std::string> L;
    for (uint8_t N = 0; N <= 5; N++)
      L.push_back(std::to_string(N) + ":  " + LevelName(N));
    return L;
  });
  // Both ">frob x" and "~FROB" must give this text: the word comes back in lower case and without
  // its arguments, and the hint names ">" even after a "~".
  const std::string Unknown = "Unknown command \"frob\". Type \">help\" for list of commands";
  struct Case {
    const char *Nick;
    std::string Line;
    std::vector<std::string> Want;
  };
  // Without a value, ">limit" and ">level" report the present setting, while words such as ">kick"
  // answer with their syntax. ann is refused ">oplist" although she is an operator of the channel.
  // An empty list means no reply at all: ">kw ab" gives ann nothing but gives mod a closing dot,
  // and a one-letter word gives even mod nothing.
  const std::vector<Case> Cases = {
      {"mod", ">frob x", {Unknown}},
      {"mod", "~FROB", {Unknown}},
      {"mod", ">say hello", {}},
      {"mod", ">kick", {"Proper syntax: >kick <user> [reason]"}},
      {"mod", ">showserver", {"Proper syntax: >showserver <user>"}},
      {"mod", ">ban", {"Proper syntax: >ban <user>"}},
      {"mod", ">banip", {"Proper syntax: >banip <user>"}},
      {"mod", ">unban", {"Proper syntax: >unban <user>"}},
      {"mod", ">op", {"Proper syntax: >op <user> [<user2> ...]"}},
      {"mod", ">deop", {"Proper syntax: >deop <user> [<user2> ...]"}},
      {"mod", ">voice", {"Proper syntax: >voice <user> [<user2> ...]"}},
      {"mod", ">unvoice", {"Proper syntax: >unvoice <user> [<user2> ...]"}},
      {"mod", ">remove", {"Proper syntax: >remove <channel> [reason]"}},
      {"mod", ">invite", {"Proper syntax: >invite <user>"}},
      {"mod", ">limit", {Msg(215, "100")}},
      {"mod", ">level", {Msg(216, Server.Locked([] { return LevelName(1); }))}},
      {"mod", ">listlevels", Levels},
      {"mod", ">ll", Levels},
      {"mod", ">console", {Console}},
      {"ann", ">version", {ServerVersionText}},
      {"mod", ">oplist", {"ann", "."}},
      {"ann", ">oplist", {"Permission denied"}},
      {"ann", ">listfriends", {"Permission denied"}},
      {"chief", ">lf", {"Friend:        \t\tTime online:", "nobody", "joe    \t\t1:15", "."}},
      {"ann", ">kw ab", {}},
      {"mod", ">kw ab", {"."}},
      {"mod", ">kw a", {}},
      {"mod", ">kw abcdefghijklmnopq", {"."}},
  };
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.Line);
    // Replies types a second, unknown word after the line and reads up to the answer to it. An
    // empty result therefore means the line was handled and gave no reply, not that the test
    // stopped waiting too soon.
    EXPECT_EQ(Replies(K.Nick, K.Line), K.Want);
  }
  // Nothing typed was shown to the channel.
  EXPECT_EQ(C["topdog"].BeforeFence(), "");
}

// The channel's MOTD goes to the sender alone as 824 lines, comments left out, quotes made backquotes.
TEST_F(TypedTest, ChannelMotd) {
  // The channel's own text is replaced directly in its list, so the expected frames depend on
  // nothing that was configured.
  StartText();
  Server.Locked([] {
    TChannel *A = FindChannel("#a");
    SListClear(A->Motd);
    // The four lines cover one case each: quotes inside the text, an empty line, a comment and
    // plain text. The list is cleared first, or lines already there would appear in the answer
    // too.
    for (const char *Line : {"Hello \"there\"", "", "; a comment", "bye"})
      SListAddLast(A->Motd, Line);
  });
  Say("mod", 402, "#a >motd");
  // Four lines give three frames. Each text is sent between double quotes, so a quote inside it
  // would end it early; that is why "there" arrives in backquotes. The empty line is kept and
  // arrives as an empty pair of quotes, while the one starting with ";" is gone.
  ExpectFrames(C["mod"], {{824, "#a Server \"Hello `there`\""}, {824, "#a Server \"\""}, {824, "#a Server \"bye\""}});
  EXPECT_EQ(C["ann"].BeforeFence(), "");
}

// The ">admin" and ">server" words that answer from the server's own tables; without links the
// server list is empty.
TEST_F(TypedTest, FamilyAnswers) {
  // StartText adds this text after its own [Server] heading, so these are keys of that section.
  // here.test is the name expected in the ping, ts and reglist answers, and three allowed servers
  // with no links give "Open slots = 3".
  StartText("ReportHost=here.test\r\nMaxServers=3\r\nLimitServers=1\r\n");
  // The values behind the table-driven answers are set straight in the server's state. The address
  // added here is the one entry of the reconnectors list, and joe's 4 blocked files appear both in
  // his own line and in the total that ends ">admin blocked".
  Server.Locked([] {
    Server_NoStatsAlias = false;
    db_reconnect->Add("10.1.2.3");
    FindLocalUser("joe")->SharedBlocked = 4;
    BlockList_AllowShare = true;
    BlockList_AllowShareAdmins = false;
  });
  const std::string Version = ServerVersionText;
  // The full row expected for joe in ">admin reglist", padding and tabs included. It is later
  // searched for as a whole string, so one space more or less makes the search fail.
  const std::string Joe = "joe          \t" + Server.Locked([] { return LevelName(1); }) + "    \t\there.test";
  struct Case {
    const char *Nick;
    std::string Line;
    std::vector<std::string> Want;
  };
  // ">admin ip" takes all that follows as the nick, so "joe x" is looked up as one name and not
  // found. ">server ping" takes a pattern and ignores case: "HERE.*" matches here.test, while
  // "nowhere.*" matches nothing and gives no reply. ">server reboot" is silent without an argument
  // and answers only when one is given.
  const std::vector<Case> Cases = {
      {"mod", ">admin ip joe", {"IP for joe is " + Server.Locked([] { return IpToStr(db_online->FindUser("joe")->IP); })}},
      {"mod", ">admin ip joe x", {"user joe x is not online"}},
      {"mod", ">admin ip", {"Proper syntax: >admin ip <user>"}},
      {"mod", ">admin frob", {"Unknown command \"frob\". Type \">admin help\" for list of commands"}},
      {"mod", ">admin kill", {"Proper syntax: >admin kill <jerk> [reason]"}},
      {"mod", ">admin level joe", {"Proper syntax: >admin level <user> <level>"}},
      {"mod", ">admin changeban x", {"Proper syntax: >admin changeban <user!ip> <\"expiry date\"> [\"reason\"] 0=never "
                                     "(date & reason must be quoted)"}},
      {"chief", ">admin friends", {"Proper syntax: >admin friends add|remove|list [user]"}},
      {"chief", ">admin friends2", {"Proper syntax: >admin friends2 add|remove|list [user]"}},
      {"topdog", ">admin redirect x", {"Proper syntax: >admin redirect <server> <port>"}},
      {"topdog", ">admin cycle", {"Proper syntax: >admin cycle <metaserver>"}},
      {"chief", ">admin numblocks", {Server.Locked([] { return std::to_string(BlockList->Count); })}},
      {"chief",
       ">admin blocked",
       {"Note: mods+ cannot share blocked files, so those files are not counted.",
        Server.Locked([] { return LevelName(1); }) + " joe (" +
            Server.Locked([] { return IpToStr(db_online->FindUser("joe")->IP); }) +
            ") tried to share 4 blocked files.",
        Msg(107, "4")}},
      {"mod", ">server version", {Version}},
      {"mod", ">server frob", {"Unknown command \"frob\". Type \">server help\" for list of commands"}},
      {"mod", ">server connect", {"Proper syntax: >server connect <server>[:<port>]"}},
      {"mod", ">server remove", {"Proper syntax: >server remove <server>"}},
      {"mod", ">server removeonall", {"Proper syntax: >server removeonall <server>"}},
      {"mod", ">server disconnect", {"Proper syntax: >server disconnect <server>"}},
      {"mod", ">server ping", {"Proper syntax: >server ping <server> [<server2> ...]"}},
      {"mod", ">server reboot", {}},
      {"mod", ">server reboot anything", {"That function is disabled"}},
      {"mod", ">server ping nowhere.*", {}},
      {"mod", ">server ping HERE.*", {"Sending ping to here.test"}},
      {"mod", ">server pingall", {"Sending ping to here.test"}},
      {"mod", ">server reconnectors", {"db_reconnect:", "  10.1.2.3", "."}},
      {"chief", ">server ts", {"no    here.test"}},
      {"chief", ">server openslots", {"Open slots = 3    max_servers_enabled yes"}},
      {"chief", ">server slots", {"Open slots = 3    max_servers_enabled yes"}},
      {"chief", ">server rip nowhere", {Msg(801, "nowhere")}},
      {"chief", ">server rip", {Msg(4)}},
      {"topdog", ">server list", {}},
  };
  // The ping rows also leave items for the console's window, which are counted after the loop.
  // Adding or removing such a row changes that count.
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.Line);
    EXPECT_EQ(Replies(K.Nick, K.Line), K.Want);
  }
  // The pings reach the console as 751 with the sender, "pingall", the channel and the tick.
  int Pings = 0;
  // The window's items are taken once, after the whole table has run, and items of other kinds are
  // skipped.
  for (const TNapDoubleCmd &Item : Server.TakeWindowItems())
    if (Item.Id == 4 && Item.Data == 751) {
      // The tick is read now but was written into the item when the ping was sent, so the two
      // agree only while the tick stands still. Advancing it between the table and this check
      // would break the comparison.
      EXPECT_EQ(Item.Text1, "mod pingall #a " + std::to_string(Server.Tick()));
      Pings++;
    }
  // Two rows send a ping, "HERE.*" and "pingall". The "nowhere.*" row must not add a third.
  EXPECT_EQ(Pings, 2);

  std::vector<std::string> Reg = Replies("chief", ">admin reglist");
  ASSERT_FALSE(Reg.empty());
  EXPECT_EQ(Reg.back(), ".");
  // joe's row is searched for because its place in the list is not part of the check.
  EXPECT_NE(std::find(Reg.begin(), Reg.end(), Joe), Reg.end());
  // The listing has one line for each registered user and the closing dot, with no heading, hence
  // the count plus one.
  EXPECT_EQ(Reg.size(), Server.Locked([] { return static_cast<size_t>(db_registered->Count()) + 1; }));

  const std::vector<std::string> Debug = Replies("topdog", ">admin debug");
  // The size is asserted before the lines are picked by index, since reading past the end of a
  // vector is undefined. Of the 12 lines only those with a value known here are compared.
  ASSERT_EQ(Debug.size(), 12u);
  EXPECT_EQ(Debug[0], "db_online items = " + std::to_string(Server.Locked([] { return db_online->Count(); })));
  EXPECT_EQ(Debug[8], "num_servers = 0");
  EXPECT_EQ(Debug[10], "log_remotesearch = " + std::string(Server.Locked([] { return Log_RemoteSearch; }) ? "yes" : "no"));
  EXPECT_EQ(Debug[11], ":-b");
  const std::vector<std::string> Timers = Replies("mod", ">admin timers");
  // The exact number of lines is required, but only the heading is compared.
  ASSERT_EQ(Timers.size(), 18u);
  EXPECT_EQ(Timers[0], "Timers");
}

// ">server save" writes the configuration and asks the window to save every list; only the console
// level and the configured owner may.
TEST_F(TypedTest, ServerSave) {
  StartText();
  // A file left from the start of the server would make the later checks meaningless. With it
  // removed, its presence after a save proves that the save wrote it.
  std::remove(Server.Dir().File("config.tzl").c_str());
  // topdog has level 4 and is still refused, while owner, a level 2 moderator, is accepted below.
  // What counts for owner is being the configured user, not the level.
  EXPECT_EQ(Replies("topdog", ">server save"), (std::vector<std::string>{"Permission denied"}));
  EXPECT_FALSE(Server.Dir().Exists("config.tzl"));
  // Earlier items are thrown away, so an item with Id 20001 found afterwards must come from
  // owner's save.
  Server.TakeWindowItems();
  // A successful save sends no reply to the channel, so the file and the window item are the only
  // signs of it.
  EXPECT_EQ(Replies("owner", ">server save"), std::vector<std::string>{});
  EXPECT_TRUE(Server.Dir().Exists("config.tzl"));
  bool Posted = false;
  for (const TNapDoubleCmd &Item : Server.TakeWindowItems())
    Posted = Posted || Item.Id == 20001;
  EXPECT_TRUE(Posted);
}

namespace {

// The command words of a help listing: the word after ">" (and after ">admin " or ">server ").
std::vector<std::string> HelpWords(const std::vector<std::string> &Lines) {
  // Lines that do not start with ">" are the title, the heading and the closing dot, and they are
  // left out. The words keep the order of the listing, so callers sort them before comparing.
  std::vector<std::string> Words;
  for (const std::string &Line : Lines) {
    if (Line.empty() || Line[0] != '>')
      continue;
    std::string Word = FirstParam(Line.substr(1));
    // In a family listing ">admin set <variable>" first yields "admin", then the next word "set"
    // replaces it. The channel listing has ">admin <sub-command>", where the next word starts with
    // "<" and is only a placeholder, so "admin" itself is kept.
    if (Word == "admin" || Word == "server")
      if (std::string Sub = FirstParam(GetParamTail(Line, 1)); Sub[0] != '<')
        Word = Sub;
    Words.push_back(Word);
  }
  return Words;
}

// Lets the expected words be written as one string. The cutting is done by the server's own
// SplitParams, and the result is copied into a vector so that it can be sorted and compared.
std::vector<std::string> Split(const std::string &Words) {
  std::vector<std::string> V;
  TMyStringList L;
  SplitParams(Words, L);
  for (int32_t I = 0; I < L.Count; I++)
    V.push_back(L[I]);
  return V;
}

// A is taken by value, so the caller's list stays as it was and can be the base of several others.
// The result is sorted because it is compared with sorted help words, and a word present in both
// lists would stay twice and fail the comparison.
std::vector<std::string> Joined(std::vector<std::string> A, const std::vector<std::string> &B) {
  A.insert(A.end(), B.begin(), B.end());
  std::sort(A.begin(), A.end());
  return A;
}

const std::string Title = HelpTitle;

} // namespace

// The help listings by level: the words each sender sees, the title and the closing line; the console
// gets no title. One listing is checked line by line.
TEST_F(TypedTest, HelpListings) {
  StartText();
  // Word order is ignored in the checks by level; only the console's full listing further down
  // fixes the order of the lines.
  const auto Sorted = [](std::vector<std::string> V) {
    std::sort(V.begin(), V.end());
    return V;
  };
  // channel
  const std::vector<std::string> ChUser =
      Sorted(Split("console me ghost help invite listlevels msg part usermode version whois"));
  // Each level's list is built on the one below, so a word added for users must be added only to
  // ChUser. Administrators gain just "listfriends" in the channel listing, and topdog sees no more
  // than chief.
  const std::vector<std::string> ChMod =
      Joined(ChUser, Split("admin ban banclear banip banlist chclear deop drop kick level limit mode op oplist opemote "
                           "opsay raw remove server showserver topic unban unvoice voice"));
  const std::vector<std::string> ChAdmin = Joined(ChMod, {"listfriends"});
  struct ChCase {
    const char *Nick;
    std::vector<std::string> Words;
  };
  for (const ChCase &K : std::vector<ChCase>{{"ann", ChUser}, {"mod", ChMod}, {"owner", ChMod}, {"chief", ChAdmin}, {"topdog", ChAdmin}}) {
    SCOPED_TRACE(K.Nick);
    const std::vector<std::string> Lines = Replies(K.Nick, ">help");
    // The title, the heading and the closing dot are always expected, and the checks below index
    // them, so a shorter answer must stop the test here.
    ASSERT_GE(Lines.size(), 3u);
    EXPECT_EQ(Lines[0], Title);
    EXPECT_EQ(Lines[1], "List of available commands:");
    EXPECT_EQ(Lines.back(), ".");
    // For ann, 11 words and 3 other lines make 14. The count matters because HelpWords drops a
    // line without ">" silently, so a stray line would go unnoticed without it.
    EXPECT_EQ(Lines.size(), K.Words.size() + 3);
    EXPECT_EQ(Sorted(HelpWords(Lines)), K.Words);
  }
  // The topic line is shown to everybody in a channel whose topic mode is set.
  Server.Locked([] { FindChannel("#a")->Modes |= chTopic; });
  EXPECT_EQ(Sorted(HelpWords(Replies("ann", ">help"))), Joined(ChUser, {"topic"}));
  // The mode is taken back, so the listings that follow run in the channel as it was set up.
  Server.Locked([] { FindChannel("#a")->Modes &= ~chTopic; });

  // The console (in the channel) sees every line and ">cls", without the title.
  Server.TakeWindowItems();
  // The empty nick makes RunAs type as the console user in #a. The window was emptied just before,
  // so ConsoleReplies returns this listing alone, with the channel and sender cut from each 403
  // line.
  RunAs(Front::Channel, "", ">help");
  const std::vector<std::string> ConsoleLines = ConsoleReplies();
  // This is the one comparison of complete lines, with their order, tabs and wording. A change to
  // any channel help text has to be repeated here.
  EXPECT_EQ(ConsoleLines, (std::vector<std::string>{
                              "List of available commands:",
                              ">admin <sub-command> [<args>...] \t- commands for administrators. Type \">admin help\".",
                              ">ban <user> \t\t\t- ban user from this channel",
                              ">banclear \t\t\t- clear bans for channel",
                              ">banip <user> \t\t\t- ban user's IP from this channel",
                              ">banlist \t\t\t\t- list bans for channel",
                              ">chclear [reason] \t\t\t- kick all users from this channel",
                              ">cls \t\t\t\t- clear screen",
                              ">console \t\t\t\t- show console nic for server",
                              ">deop <user> [<user2> ...] \t\t- deop user(s) in this channel",
                              ">drop [reason] \t\t\t- remove this channel",
                              ">me <message> \t\t\t- emote",
                              ">ghost [<user>] \t\t\t- kill a ghosting user with the same ip as yours",
                              ">help \t\t\t\t- show this message",
                              ">invite <user> \t\t\t- invite user to channel",
                              ">kick <user> [reason] \t\t- kick a user from this channel",
                              ">level <level> \t\t\t- set minimum level for channel",
                              ">listfriends \t\t\t- display friends list",
                              ">limit <number> \t\t\t- set channel limit",
                              ">listlevels \t\t\t\t- show user level names on this server",
                              ">mode [+|- <mode> ...] \t\t- change channel mode",
                              ">msg <user> <message> \t\t- send private message",
                              ">op <user> [<user2> ...] \t\t- make user an operator in this channel",
                              ">oplist \t\t\t\t- list all operators (with level \"user\")",
                              ">opemote <message> \t\t- send emote message to all operators in channel",
                              ">opsay <message> \t\t\t- send a message to all operators in channel",
                              ">part \t\t\t\t- part this channel",
                              ">raw <number> [arguments ...] \t- execute a command by its number",
                              ">remove <channel> [reason] \t\t- remove another channel",
                              ">server <sub-command> [<args>...] \t- commands for server linking. Type \">server help\".",
                              ">showserver <user> \t\t- show on which server user is logged",
                              ">topic [topic] \t\t\t- set new topic",
                              ">unban <user> \t\t\t- unban user",
                              ">unvoice <user> [<user2> ...] \t\t- muzzle user in this channel",
                              ">usermode [+|- <mode> ...] \t\t- change your mode. type \">usermode help\" for list of modes.",
                              ">version \t\t\t\t- show server software version",
                              ">voice <user> [<user2> ...] \t\t- allow user to speak in this channel",
                              ">whois <user> \t\t\t- get user's information",
                              ".",
                          }));

  // >admin: moderators see no variable lines, admins the show-only ones, elites show-and-change.
  const std::vector<std::string> AdMod = Split("ban banlist changeban clientblocks cloak ip kill level muzzle nuke "
                                               "register software unban unmuzzle unregister wallop");
  // As with the channel words, each level adds to the one below it: administrators get the
  // variable, block and friends commands, and level 4 adds three more.
  const std::vector<std::string> AdAdmin =
      Joined(AdMod, Split("announce block blocked blocks friends friends2 numblocks reglist unblock set setconsole "
                          "setshare setremote setallremote"));
  const std::vector<std::string> AdElite = Joined(AdAdmin, Split("cycle redirect servermsg"));
  struct FamilyCase {
    const char *Nick;
    const char *Family;
    std::vector<std::string> Words;
  };
  const std::vector<std::string> SvMod = Split("console lag links openslots ping pingall stats version");
  const std::vector<std::string> SvAdmin =
      Joined(SvMod, Split("allowed connect disconnect port remote_autolink rip switch uptime"));
  // "save" is left out because topdog does not see it. It is added below for owner, and together
  // with "setpasswords" for the console.
  const std::vector<std::string> SvElite =
      Joined(SvAdmin, Split("autolink edit list listcounts reboot remove removeonall restart shutdown"));
  // The listing is asked for in several ways that must be equal: the family alone, with "help" in
  // either case, and through the short forms ">a" and ">s". owner gains "save" in the server
  // family but sees plain moderator words under ">admin".
  for (const FamilyCase &K : std::vector<FamilyCase>{{"mod", ">admin", AdMod},
                                                     {"owner", ">admin help", AdMod},
                                                     {"chief", ">a", AdAdmin},
                                                     {"topdog", ">admin HELP", AdElite},
                                                     {"mod", ">server", SvMod},
                                                     {"owner", ">server help", Joined(SvMod, {"save"})},
                                                     {"chief", ">s help", SvAdmin},
                                                     {"topdog", ">server help", SvElite}}) {
    SCOPED_TRACE(std::string(K.Nick) + " " + K.Family);
    const std::vector<std::string> Lines = Replies(K.Nick, K.Family);
    ASSERT_GE(Lines.size(), 3u);
    EXPECT_EQ(Lines[0], Title);
    EXPECT_EQ(Lines[1], "List of available sub-commands:");
    EXPECT_EQ(Lines.back(), ".");
    EXPECT_EQ(Lines.size(), K.Words.size() + 3);
    EXPECT_EQ(Sorted(HelpWords(Lines)), K.Words);
  }
  const std::vector<std::string> Chief = Replies("chief", ">admin");
  // HelpWords reduces both forms of this line to "set", so the difference between levels shows
  // only in the full text: chief's line has no "[value]" and speaks of showing, topdog's also of
  // changing.
  EXPECT_NE(std::find(Chief.begin(), Chief.end(), ">admin set <variable> \t\t\t- show variable on server"), Chief.end());
  const std::vector<std::string> Top = Replies("topdog", ">admin");
  EXPECT_NE(std::find(Top.begin(), Top.end(), ">admin set <variable> [value] \t\t- show/change variable on server"),
            Top.end());

  // The console sees every line of both families, with save and setpasswords, and no title.
  Server.TakeWindowItems();
  // Typed at the console and not in the channel, the listing comes back as 404 items, which
  // ConsoleReplies returns unchanged.
  RunAs(Front::Console, "", ">admin");
  std::vector<std::string> Lines = ConsoleReplies();
  ASSERT_FALSE(Lines.empty());
  EXPECT_EQ(Lines[0], "List of available sub-commands:");
  EXPECT_EQ(Sorted(HelpWords(Lines)), AdElite);
  // No emptying is needed before this line, since the ConsoleReplies call above already took the
  // items of the first listing.
  RunAs(Front::Console, "", ">server");
  Lines = ConsoleReplies();
  ASSERT_FALSE(Lines.empty());
  EXPECT_EQ(Lines[0], "List of available sub-commands:");
  EXPECT_EQ(Sorted(HelpWords(Lines)), Joined(SvElite, {"save", "setpasswords"}));
}

// The service help texts, each line a private message from the service.
TEST_F(TypedTest, ServiceHelp) {
  StartText();
  // Lines is the full size of the help text, with its heading and both separator lines.
  struct Case {
    const char *Nick;
    const char *Line;
    size_t Lines;
  };
  // The service's nick alone and "help" in either case must all bring the help text. The counts
  // are exact, so adding a help line for a service means changing its number here.
  for (const Case &K : {Case{"mod", "OperServ", 29}, Case{"ann", "NickServ help", 6}, Case{"ann", "chanserv HELP", 23}}) {
    SCOPED_TRACE(K.Line);
    // The answer carries the service's proper name however it was typed, so "chanserv" must be
    // turned into "ChanServ" before comparing. The other two are already typed in that form.
    const std::string Service = FirstParam(K.Line) == "chanserv" ? "ChanServ" : FirstParam(K.Line);
    Say(K.Nick, 205, K.Line);
    // The separator occurs twice in the text, and TextsUntil stops at the first one it meets. A
    // second call reads on to the closing separator, and the two parts are joined before the lines
    // are counted.
    std::vector<std::string> Texts = TextsUntil(C[K.Nick], 205, Service + " --------------------------------");
    const std::vector<std::string> Rest = TextsUntil(C[K.Nick], 205, Service + " --------------------------------");
    Texts.insert(Texts.end(), Rest.begin(), Rest.end());
    ASSERT_EQ(Texts.size(), K.Lines);
    EXPECT_EQ(Texts[0], Service + " List of " + Service + " commands:");
    // The comparison covers the name and the space after it, nine characters for "NickServ ", so a
    // line sent under another name fails.
    for (const std::string &T : Texts)
      EXPECT_EQ(T.compare(0, Service.size() + 1, Service + " "), 0) << T;
  }
  Say("mod", 205, "OperServ foo");
  // The unknown word is returned in brackets as a private message from the service. This is the
  // visible side of the earlier check that such a word hands nothing to the dispatcher.
  ExpectFrames(C["mod"], {{205, "OperServ Invalid command [foo]"}});
}
