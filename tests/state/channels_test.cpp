#include "state/channels.h"

#include "loop/thread.h"
#include "protocol/chanmembers.h"
#include "support/conn_fixture.h"
#include "transport/servers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace {

std::vector<std::string> SListTexts(const TSList &List) {
  std::vector<std::string> Texts;
  for (const TStringHashItem *P = List.First; P; P = P->Next)
    Texts.push_back(P->Str);
  return Texts;
}

void SetSList(TSList &List, const std::vector<std::string> &Texts) {
  SListClear(List);
  for (const std::string &T : Texts)
    SListAddLast(List, T);
}

} // namespace

class ChannelsTest : public ConnFixture {
protected:
  TServer Peer;

  void SetUp() override {
    ConnFixture::SetUp();
    Server_Alias = "hub";
    Peer.Name = "peer.example";
    Peer.Alias = "peer";
    ch = new TChannelList();
  }

  void TearDown() override {
    FreeChannels();
    Channels_ShowOperators = false;
    ConnFixture::TearDown();
  }

  // A user of this server on a connection without socket: what it is sent stays in its queue.
  TOnlineUser *Local(const std::string &Nick, uint8_t Level, uint32_t Flags = 0) {
    auto *Conn = new TLocalUser();
    db_local->Add(Conn);
    TOnlineUser *U = LogIn(Conn, Nick, Level);
    U->Flags |= Flags;
    return U;
  }

  TOnlineUser *Remote(const std::string &Nick, uint8_t Level) {
    TOnlineUser *U = LogIn(nullptr, Nick, Level);
    U->Server = &Peer;
    return U;
  }

  static TChannel *NewChannel(const std::string &Name, uint8_t Modes = 0) {
    auto *C = new TChannel(Name);
    C->Modes = Modes;
    ch->Add(C);
    return C;
  }

  // The messages queued for a local user as "id text", emptied afterwards.
  static std::vector<std::string> Take(TOnlineUser *U) {
    std::vector<std::string> Lines;
    for (const NapFrame &F : Queued(U->Local, U->Local->OutQueue))
      Lines.push_back(std::to_string(F.Id) + " " + F.Text);
    // Emptied as a dropped connection's queues are, so that the server-wide count goes down with them.
    U->Local->DropOutput();
    return Lines;
  }

  static std::vector<std::string> ChannelNames() {
    std::vector<std::string> Names;
    for (int32_t I = 0; I < ch->Count; I++)
      Names.push_back(ch->Get(I)->Name);
    return Names;
  }

  std::set<std::string> DirEntries() const {
    std::set<std::string> Names;
    for (const auto &E : std::filesystem::directory_iterator(Dir.Path()))
      Names.insert(E.path().filename());
    return Names;
  }

  static std::string Header() {
    return "; ! This file will be overwritten when server will be shut down next time.\r\n"
           "; make sure server is not working when you are editing this file.\r\n"
           ";\r\n"
           "; format: name \"topic\" limit level moderated private topic_changeable \"bans_list\" "
           "\"ops_list\" "
           "\"voices_list\"\r\n"
           ";\r\n";
  }

  // Frees the channels and reads them back from the file.
  void Reload(const std::string &File = "channels.tzl") {
    FreeChannels();
    ASSERT_TRUE(LoadChannels(Dir.File(File)));
  }
};

// The joiner gets the acknowledgement, the member list, the topic and the MOTD; members already in
// the channel are told; moderated and operator notices follow.
TEST_F(ChannelsTest, JoinSendsTheSequenceAndTellsTheMembers) {
  TChannel *C = NewChannel("#chat");
  TOnlineUser *Alice = Local("alice", 1);
  Alice->SharedFiles = 12;
  Alice->LinkSpeed = 3;
  JoinChannelUser(C, Alice);
  const std::vector<std::string> Motd = {"824 #chat Server \"Welcome to the #chat channel.\"",
                                         "824 #chat Server \"Type >help for list of built-in commands.\""};
  std::vector<std::string> First = {"405 #chat", "408 #chat alice 12 3", "409 #chat",
                                    "410 #chat Welcome to the #chat channel."};
  First.insert(First.end(), Motd.begin(), Motd.end());
  EXPECT_EQ(Take(Alice), First);
  EXPECT_TRUE(Alice->Flags & flagInChannel);

  C->Modes |= chModerated;
  C->AddOp("Bob");
  TOnlineUser *Bob = Local("bob", 1);
  JoinChannelUser(C, Bob);
  std::vector<std::string> Second = {"405 #chat", "408 #chat alice 12 3", "408 #chat bob 0 0", "409 #chat",
                                     "410 #chat Welcome to the #chat channel."};
  Second.insert(Second.end(), Motd.begin(), Motd.end());
  Second.push_back("403 #chat Server Channel #chat is moderated");
  Second.push_back("403 #chat Server hub: you are an operator of #chat");
  EXPECT_EQ(Take(Bob), Second);
  EXPECT_EQ(Take(Alice), (std::vector<std::string>{"406 #chat bob 0 0",
                                                   "403 #chat Server hub: bob is an operator of #chat"}));

  // Joining again changes nothing and sends nothing.
  JoinChannelUser(C, Bob);
  JoinChannelUser(C, nullptr);
  EXPECT_TRUE(Take(Alice).empty());
  EXPECT_TRUE(Take(Bob).empty());
  EXPECT_EQ(C->Members.Count, 2);
  EXPECT_EQ(C->LocalMembers.Count, 2);
}

// A cloaked joiner is announced only to moderators and sees everybody; a level-1 joiner does not see
// cloaked members, a moderator joiner is told who is cloaked.
TEST_F(ChannelsTest, CloakedMembersAreSeenOnlyByModerators) {
  TChannel *C = NewChannel("#c");
  TOnlineUser *Leo = Local("leo", 1);
  TOnlineUser *Mona = Local("mona", 2);
  JoinChannelUser(C, Leo);
  JoinChannelUser(C, Mona);
  Take(Leo);
  Take(Mona);

  TOnlineUser *Kay = Local("kay", 3, flagCloaked);
  JoinChannelUser(C, Kay);
  EXPECT_TRUE(Take(Leo).empty());
  EXPECT_EQ(Take(Mona),
            (std::vector<std::string>{"406 #c kay 0 0", "403 #c Server hub: kay is an operator of #c",
                                      "403 #c Server Admin kay is cloaked"}));
  std::vector<std::string> KayGot = Take(Kay);
  ASSERT_GE(KayGot.size(), 5u);
  EXPECT_EQ(
      std::vector<std::string>(KayGot.begin(), KayGot.begin() + 5),
      (std::vector<std::string>{"405 #c", "408 #c leo 0 0", "408 #c mona 0 0", "408 #c kay 0 0", "409 #c"}));
  for (const std::string &L : KayGot)
    EXPECT_EQ(L.find("403 "), std::string::npos) << L;

  TOnlineUser *Lily = Local("lily", 1);
  JoinChannelUser(C, Lily);
  std::vector<std::string> LilyGot = Take(Lily);
  EXPECT_EQ(
      std::vector<std::string>(LilyGot.begin(), LilyGot.begin() + 5),
      (std::vector<std::string>{"405 #c", "408 #c leo 0 0", "408 #c mona 0 0", "408 #c lily 0 0", "409 #c"}));

  TOnlineUser *Max = Local("max", 2);
  JoinChannelUser(C, Max);
  std::vector<std::string> MaxGot = Take(Max);
  EXPECT_EQ(MaxGot.back(), "403 #c Server Admin kay is cloaked");
  EXPECT_EQ(std::count(MaxGot.begin(), MaxGot.end(), "408 #c kay 0 0"), 1);

  // Parting: the cloaked member's 407 reaches moderators only.
  for (TOnlineUser *U : {Leo, Mona, Kay, Lily})
    Take(U);
  PartChannelUser(C, Kay);
  EXPECT_EQ(Take(Kay), std::vector<std::string>{"401 #c"});
  EXPECT_TRUE(Take(Leo).empty());
  EXPECT_TRUE(Take(Lily).empty());
  EXPECT_EQ(Take(Mona), std::vector<std::string>{"407 #c kay 0 0"});
  EXPECT_EQ(Take(Max), std::vector<std::string>{"407 #c kay 0 0"});
}

// With ShowOperators a moderator's operator state is told to him; a level-1 operator always.
TEST_F(ChannelsTest, OperatorNoticesFollowShowOperators) {
  TChannel *C = NewChannel("#c");
  TOnlineUser *Leo = Local("leo", 1);
  JoinChannelUser(C, Leo);
  Take(Leo);
  TOnlineUser *Mona = Local("mona", 2);
  JoinChannelUser(C, Mona);
  EXPECT_EQ(Take(Leo), std::vector<std::string>{"406 #c mona 0 0"});
  EXPECT_EQ(Take(Mona).back().rfind("824 ", 0), 0u);

  Channels_ShowOperators = true;
  TOnlineUser *Max = Local("max", 2);
  JoinChannelUser(C, Max);
  EXPECT_EQ(Take(Max).back(), "403 #c Server hub: you are an operator of #c");
  EXPECT_EQ(Take(Leo),
            (std::vector<std::string>{"406 #c max 0 0", "403 #c Server hub: max is an operator of #c"}));
}

// Remote members are listed and announced but never sent to; the notice names their server.
TEST_F(ChannelsTest, RemoteMembersAreAnnouncedButNotSentTo) {
  TChannel *C = NewChannel("#c");
  TOnlineUser *Leo = Local("leo", 1);
  JoinChannelUser(C, Leo);
  Take(Leo);
  C->AddOp("rem");
  TOnlineUser *Rem = Remote("rem", 1);
  JoinChannelUser(C, Rem);
  EXPECT_EQ(Take(Leo),
            (std::vector<std::string>{"406 #c rem 0 0", "403 #c Server peer: rem is an operator of #c"}));
  EXPECT_EQ(C->Members.Count, 2);
  EXPECT_EQ(C->LocalMembers.Count, 1);
  EXPECT_TRUE(Rem->Flags & flagInChannel);

  SetChannelTopic(C, "new topic");
  SetChannelTopic(C, "new topic");
  SetChannelTopic(C, "");
  EXPECT_EQ(C->Topic, "new topic");
  EXPECT_EQ(Take(Leo), std::vector<std::string>{"410 #c new topic"});

  PartChannelUser(C, Rem);
  EXPECT_EQ(Take(Leo), std::vector<std::string>{"407 #c rem 0 0"});
  EXPECT_FALSE(Rem->Flags & flagInChannel);
}

// Comment lines of the MOTD are not sent, an empty line is sent as two quote characters; variables are
// expanded for the joiner, and a double quote in a line becomes a backquote, since it would end the
// quoted text in a client.
TEST_F(ChannelsTest, MotdSkipsCommentsAndSendsEmptyLines) {
  TChannel *C = NewChannel("#m");
  SetSList(C->Motd, {"; hidden", "", "Hello $user$, say \"hi\"", ";"});
  TOnlineUser *Leo = Local("leo", 1);
  JoinChannelUser(C, Leo);
  std::vector<std::string> Got = Take(Leo);
  EXPECT_EQ(std::vector<std::string>(Got.begin() + 4, Got.end()),
            (std::vector<std::string>{"824 #m Server \"\"", "824 #m Server \"Hello leo, say `hi`\""}));
}

// Every way out keeps InChannel right; an empty channel goes unless it is registered.
TEST_F(ChannelsTest, LeavingUpdatesTheFlagAndDropsEmptyChannels) {
  TChannel *Temp = NewChannel("#temp");
  TChannel *Reg = NewChannel("#reg", chRegistered);
  TChannel *Other = NewChannel("#other");
  TOnlineUser *Leo = Local("leo", 1);
  TOnlineUser *Mona = Local("mona", 2);
  JoinChannelUser(Temp, Leo);
  JoinChannelUser(Reg, Leo);
  JoinChannelUser(Other, Mona);
  Take(Leo);
  Take(Mona);

  PartChannelUser(Temp, Mona); // not a member
  EXPECT_TRUE(Take(Mona).empty());

  LeaveChannel(Temp, Leo);
  EXPECT_EQ(Take(Leo), std::vector<std::string>{"401 #temp"});
  EXPECT_TRUE(Leo->Flags & flagInChannel);
  EXPECT_EQ(ChannelNames(), (std::vector<std::string>{"#reg", "#other"}));

  LeaveChannel(Reg, Leo);
  EXPECT_FALSE(Leo->Flags & flagInChannel);
  EXPECT_EQ(ChannelNames(), (std::vector<std::string>{"#reg", "#other"}));

  // Going offline: every channel is left, the last first; channels he was not in stay.
  NewChannel("#empty");
  JoinChannelUser(Reg, Mona);
  Take(Mona);
  LeaveAllChannels(Mona);
  EXPECT_EQ(Take(Mona), (std::vector<std::string>{"401 #other", "401 #reg"}));
  EXPECT_FALSE(Mona->Flags & flagInChannel);
  EXPECT_EQ(ChannelNames(), (std::vector<std::string>{"#reg", "#empty"}));
  EXPECT_EQ(FindChannel("#OTHER"), nullptr);
  EXPECT_EQ(FindChannel("#REG"), Reg);
}

TEST_F(ChannelsTest, OperatorsByLevelOrList) {
  TChannel *C = NewChannel("#c");
  C->AddOp("BoB");
  C->AddVoice("ViV");
  EXPECT_EQ(SListTexts(C->Ops), std::vector<std::string>{"bob"});
  EXPECT_EQ(SListTexts(C->Voices), std::vector<std::string>{"viv"});
  TOnlineUser *Bob = Local("BOB", 1);
  TOnlineUser *Carl = Local("carl", 1);
  EXPECT_TRUE(C->IsOp(Bob));
  EXPECT_FALSE(C->IsOp(Carl));
  EXPECT_FALSE(C->IsOp(Local("bobby", 0)));
  TOnlineUser *Mod = Local("mod", 2);
  TOnlineUser *Admin = Local("admin1", 3);
  EXPECT_TRUE(C->IsOp(Mod));
  EXPECT_FALSE(C->IsOp(nullptr));
  C->Level = 3;
  EXPECT_FALSE(C->IsOp(Mod));
  EXPECT_TRUE(C->IsOp(Admin));

  // Lines for the operators reach members that are operators only.
  C->Level = 1;
  for (TOnlineUser *U : {Bob, Carl, Mod})
    JoinChannelUser(C, U);
  for (TOnlineUser *U : {Bob, Carl, Mod})
    Take(U);
  SendToChannelOps(C, "psst");
  EXPECT_EQ(Take(Bob), std::vector<std::string>{"403 #c Server psst"});
  EXPECT_EQ(Take(Mod), std::vector<std::string>{"403 #c Server psst"});
  EXPECT_TRUE(Take(Carl).empty());
}

TEST_F(ChannelsTest, BanTestMatchesEitherSide) {
  TChannel *C = NewChannel("#c");
  SetSList(C->Bans, {"bad*!*", "*!10.0.*", "*!*"});
  struct Case {
    const char *Nick, *Ip;
    bool Banned;
  } Cases[] = {
      {"badguy", "1.2.3.4", true}, {"BADGUY", "*", true},   {"good", "10.0.5.5", true},
      {"good", "11.0.0.1", false}, {"*", "10.0.0.1", true}, {"*", "1.2.3.4", false},
      {"badguy", "*", true},       {"good", "*", false},    {"*", "*", false},
  };
  for (const Case &T : Cases)
    EXPECT_EQ(C->IsBanned(T.Nick, T.Ip), T.Banned) << T.Nick << " " << T.Ip;
}

TEST_F(ChannelsTest, FindChannelIgnoresCase) {
  TChannel *C = NewChannel("#Chat");
  NewChannel("#chat"); // a second of that name is never found
  EXPECT_EQ(FindChannel("#CHAT"), C);
  EXPECT_EQ(FindChannel("#chat2"), nullptr);
  FreeChannels();
  EXPECT_EQ(FindChannel("#chat"), nullptr);
}

// Registered channels are written with every field and read back equal; others are not written.
TEST_F(ChannelsTest, SaveAndLoadKeepEveryField) {
  TChannel *Reg = NewChannel("#reg", chRegistered | chModerated | chTopic);
  Reg->Topic = "Talk about things";
  Reg->Limit = 42;
  Reg->Level = 2;
  SListAddFirst(Reg->Bans, "x!*");
  SListAddFirst(Reg->Bans, "*!10.0.0.*");
  SetSList(Reg->Ops, {"anna", "bert"});
  SetSList(Reg->Voices, {"cleo", "dave"});
  SetSList(Reg->Motd, {"; mine", "", "Hello there"});
  NewChannel("#temp");
  NewChannel("#priv", chRegistered | chPrivate)->Level = 0;

  ASSERT_TRUE(SaveChannels(Dir.File("channels.tzl")));
  const std::string Expected =
      Header() + "#reg \"Talk about things\" 42 2 1 0 1 \"*!10.0.0.* x!* \" \"anna bert \" \"cleo dave \"\r\n"
                 "#priv \"Welcome to the #priv channel.\" 100 0 0 1 0 \"\" \"\" \"\"\r\n";
  EXPECT_EQ(Dir.Read("channels.tzl"), Expected);
  EXPECT_EQ(Dir.Read("chmotd.#reg"), "; mine\r\n\r\nHello there\r\n");
  EXPECT_FALSE(Dir.Exists("chmotd.#temp"));
  EXPECT_TRUE(Dir.Exists("chmotd.#priv"));

  // The window's save reads the same channels under the state lock.
  ASSERT_TRUE(SaveChannelsLocked(Dir.File("copy.tzl")));
  EXPECT_EQ(Dir.Read("copy.tzl"), Expected);

  Reload();
  ASSERT_EQ(ChannelNames(), (std::vector<std::string>{"#reg", "#priv"}));
  TChannel *R = ch->Get(0);
  EXPECT_EQ(R->Topic, "Talk about things");
  EXPECT_EQ(R->Limit, 42);
  EXPECT_EQ(R->Level, 2);
  EXPECT_EQ(R->Modes, chRegistered | chModerated | chTopic);
  EXPECT_EQ(SListTexts(R->Bans), (std::vector<std::string>{"*!10.0.0.*", "x!*"}));
  EXPECT_EQ(SListTexts(R->Ops), (std::vector<std::string>{"anna", "bert"}));
  EXPECT_EQ(SListTexts(R->Voices), (std::vector<std::string>{"cleo", "dave"}));
  EXPECT_EQ(SListTexts(R->Motd), (std::vector<std::string>{"; mine", "", "Hello there"}));
  EXPECT_NE(R->Flood, nullptr);
  TChannel *P = ch->Get(1);
  EXPECT_EQ(P->Topic, "Welcome to the #priv channel.");
  EXPECT_EQ(P->Limit, 100);
  EXPECT_EQ(P->Level, 0);
  EXPECT_EQ(P->Modes, chRegistered | chPrivate);
  EXPECT_EQ(P->Bans.Count + P->Ops.Count + P->Voices.Count, 0);
  EXPECT_EQ(SListTexts(P->Motd).size(), 7u);

  // Saving what was read gives the same file again.
  ASSERT_TRUE(SaveChannels(Dir.File("channels.tzl")));
  EXPECT_EQ(Dir.Read("channels.tzl"), Expected);
}

// The loader's rules: comment and short lines skipped, names normalised, number and level words,
// masks brought to their normal form, nicks lower-cased, duplicates kept.
TEST_F(ChannelsTest, LoadReadsTheFileFormat) {
  Dir.Write("channels.tzl",
            "; comment \"t\" 1 2 3 4 5 6\r\n"
            "#six \"t\" 100 1 0 0\r\n"
            "#seven \"topic here\" 100 1 0 0 0\n"
            "+mixed \"t\" abc moderator 1 1 1 \"Nick Bad!1.2.3.* 10.0.0.1 \" \"OpA opb \" \"VoiceA \"\r"
            "#seven \"second\" 5 3 0 0 0\r\n");
  Dir.Write("chmotd.#seven", "Seven's own\r\n");
  Reload();
  ASSERT_EQ(ChannelNames(), (std::vector<std::string>{"#seven", "#+mixed", "#seven"}));
  TChannel *Seven = ch->Get(0);
  EXPECT_EQ(Seven->Topic, "topic here");
  EXPECT_EQ(Seven->Modes, chRegistered);
  EXPECT_EQ(Seven->Bans.Count + Seven->Ops.Count + Seven->Voices.Count, 0);
  EXPECT_EQ(SListTexts(Seven->Motd), std::vector<std::string>{"Seven's own"});
  TChannel *Mixed = ch->Get(1);
  EXPECT_EQ(Mixed->Limit, 100);
  EXPECT_EQ(Mixed->Level, 2);
  EXPECT_EQ(Mixed->Modes, chRegistered | chModerated | chPrivate | chTopic);
  EXPECT_EQ(SListTexts(Mixed->Bans), (std::vector<std::string>{"nick!*", "bad!1.2.3.*", "*!10.0.0.1"}));
  EXPECT_EQ(SListTexts(Mixed->Ops), (std::vector<std::string>{"opa", "opb"}));
  EXPECT_EQ(SListTexts(Mixed->Voices), std::vector<std::string>{"voicea"});
  EXPECT_EQ(SListTexts(Mixed->Motd).size(), 7u);
  EXPECT_EQ(ch->Get(2)->Limit, 5);
  EXPECT_EQ(ch->Get(2)->Level, 3);
  EXPECT_EQ(SListTexts(ch->Get(2)->Motd), std::vector<std::string>{"Seven's own"});

  // A missing file is an empty one.
  FreeChannels();
  EXPECT_TRUE(LoadChannels(Dir.File("none.tzl")));
  EXPECT_EQ(ch->Count, 0);
}

// A hand-edited level outside a byte keeps the channel closed instead of wrapping (256 would open it
// to everybody), and each such line is logged.
TEST_F(ChannelsTest, LevelOutsideAByteReadsAsTheHighest) {
  Dir.Write("channels.tzl", "#top \"t\" 100 255 0 0 0\r\n"
                            "#over \"t\" 100 256 0 0 0\r\n"
                            "#under \"t\" 100 -1 0 0 0\r\n"
                            "#huge \"t\" 100 99999999999 0 0 0\r\n");
  Reload();
  ASSERT_EQ(ChannelNames(), (std::vector<std::string>{"#top", "#over", "#under", "#huge"}));
  for (int32_t I = 0; I < ch->Count; I++)
    EXPECT_EQ(ch->Get(I)->Level, 255) << ch->Get(I)->Name;
  std::vector<std::string> Logged;
  for (const TNapDoubleCmd &Item : sync_reply_list->TakeAll())
    if (Item.Text2.find("Channel level out of range") != std::string::npos)
      Logged.push_back(Item.Text2.substr(Item.Text2.find("#")));
  EXPECT_EQ(Logged, (std::vector<std::string>{"#over \"t\" 100 256 0 0 0", "#under \"t\" 100 -1 0 0 0",
                                              "#huge \"t\" 100 99999999999 0 0 0"}));
}

// Quotes, blanks and control bytes chosen by users never shift the words of a line.
TEST_F(ChannelsTest, HostileTextsSurviveSaveAndReload) {
  TChannel *C = NewChannel("#ok", chRegistered);
  C->Topic = std::string("say \"hi\"\x01\tnow \"");
  C->Limit = 7;
  SetSList(C->Bans, {"bad guy!*", "q\"x!1.2.*", std::string("ct\x02l!*")});
  SetSList(C->Ops, {"evil nick", ""});
  SetSList(C->Voices, {"v\"1"});
  // Names that came from a linked server without normalising.
  NewChannel("#two words", chRegistered)->Limit = 8;
  NewChannel("#q\"uote", chRegistered)->Limit = 9;
  NewChannel("", chRegistered)->Limit = 10;
  ASSERT_TRUE(SaveChannels(Dir.File("channels.tzl")));

  Reload();
  ASSERT_EQ(ChannelNames(), (std::vector<std::string>{"#ok", "#twowords", "#q`uote", ""}));
  TChannel *R = ch->Get(0);
  EXPECT_EQ(R->Topic, "say `hi`now `");
  EXPECT_EQ(R->Limit, 7);
  EXPECT_EQ(R->Modes, chRegistered);
  EXPECT_EQ(SListTexts(R->Bans), (std::vector<std::string>{"bad`guy!*", "q`x!1.2.*", "ctl!*"}));
  EXPECT_EQ(SListTexts(R->Ops), std::vector<std::string>{"evil`nick"});
  EXPECT_EQ(SListTexts(R->Voices), std::vector<std::string>{"v`1"});
  EXPECT_FALSE(R->IsBanned("bad", "*"));
  for (int32_t I = 1; I < 4; I++) {
    EXPECT_EQ(ch->Get(I)->Limit, 7 + I);
    EXPECT_EQ(ch->Get(I)->Modes, chRegistered);
  }
}

// No "chmotd." file is read, written or reached through a name holding a slash or a control byte;
// the channel itself is saved and loaded.
TEST_F(ChannelsTest, UnsafeNamesNeverReachTheFileSystem) {
  EXPECT_EQ(ChannelMotdFileName("#ok"), Dir.File("chmotd.#ok"));
  for (const std::string &Name : {std::string("#a/b"), std::string("../x"), std::string("#a\x01"),
                                  std::string("#a\0b", 4), std::string("#a\x7f"), std::string("#\n")})
    EXPECT_EQ(ChannelMotdFileName(Name), "") << Name;

  std::filesystem::create_directory(Dir.File("chmotd.#a"));
  Dir.Write("chmotd.#a/b", "evil\r\n");
  TChannel *Slash = NewChannel("#a/b", chRegistered);
  SetSList(Slash->Motd, {"replaced"});
  NewChannel("#a/../../x", chRegistered);
  NewChannel(std::string("#c\x02"), chRegistered);
  ASSERT_TRUE(SaveChannels(Dir.File("channels.tzl")));
  EXPECT_EQ(DirEntries(), (std::set<std::string>{"channels.tzl", "chmotd.#a"}));
  EXPECT_EQ(Dir.Read("chmotd.#a/b"), "evil\r\n");

  Reload();
  ASSERT_EQ(ChannelNames(), (std::vector<std::string>{"#a/b", "#a/../../x", "#c"}));
  EXPECT_EQ(SListTexts(ch->Get(0)->Motd).size(), 7u);
  EXPECT_EQ(SListTexts(ch->Get(0)->Motd)[5], "Welcome to the #a/b channel.");
}

// A channel file that exists but cannot be read is logged and never replaced during the run.
TEST_F(ChannelsTest, UnreadableFileIsNeverOverwritten) {
  StartServerLog();
  const std::string File = Dir.File("channels.tzl");
  ASSERT_EQ(symlink("channels.tzl", File.c_str()), 0); // a link to itself cannot be opened
  EXPECT_FALSE(LoadChannels(File));
  EXPECT_EQ(ch->Count, 0);
  NewChannel("#new", chRegistered);
  EXPECT_FALSE(SaveChannels(File));
  EXPECT_FALSE(SaveChannelsLocked(File));
  struct stat Info;
  ASSERT_EQ(lstat(File.c_str(), &Info), 0);
  EXPECT_TRUE(S_ISLNK(Info.st_mode));
  EXPECT_FALSE(Dir.Exists("chmotd.#new"));
  const std::string LogText = ServerLog();
  EXPECT_NE(LogText.find("channels.tzl"), std::string::npos) << LogText;
  EXPECT_NE(LogText.find("not saved: the file could not be read at start-up"), std::string::npos) << LogText;

  // Only that file is held back: another one is still written.
  EXPECT_TRUE(LoadChannels(Dir.File("none.tzl")));
  EXPECT_TRUE(SaveChannels(Dir.File("other.tzl")));
}

// A channel's MOTD file that cannot be read gives the channel the default MOTD, is logged with the
// reason and kept through every save while the channel list and the other MOTDs are written. Once the
// operator has mended it, a reload reads it and the saves write it again.
TEST_F(ChannelsTest, UnreadableMotdFileIsKept) {
  StartServerLog();
  Dir.Write("channels.tzl", "#lost \"t\" 100 1 0 0 0\r\n#fine \"t\" 100 1 0 0 0\r\n");
  const std::string Lost = Dir.File("chmotd.#lost");
  ASSERT_EQ(symlink("chmotd.#lost", Lost.c_str()), 0);
  Dir.Write("chmotd.#fine", "Fine\r\n");
  Reload();
  ASSERT_EQ(ChannelNames(), (std::vector<std::string>{"#lost", "#fine"}));
  EXPECT_EQ(SListTexts(ch->Get(0)->Motd).at(5), "Welcome to the #lost channel.");
  EXPECT_EQ(SListTexts(ch->Get(1)->Motd), std::vector<std::string>{"Fine"});
  ch->Get(0)->Topic = "saved";
  SetSList(ch->Get(1)->Motd, {"Fine again"});
  EXPECT_TRUE(SaveChannels(Dir.File("channels.tzl")));
  EXPECT_TRUE(SaveChannelsLocked(Dir.File("channels.tzl")));
  EXPECT_TRUE(std::filesystem::is_symlink(Lost));
  EXPECT_NE(Dir.Read("channels.tzl").find("#lost \"saved\""), std::string::npos) << Dir.Read("channels.tzl");
  EXPECT_EQ(Dir.Read("chmotd.#fine"), "Fine again\r\n");
  const std::string LogText = ServerLog();
  EXPECT_NE(LogText.find("chmotd.#lost\". Too many levels of symbolic links"), std::string::npos) << LogText;
  EXPECT_NE(LogText.find("kept as it is"), std::string::npos) << LogText;
  EXPECT_NE(LogText.find("chmotd.#lost\" not saved"), std::string::npos) << LogText;

  std::filesystem::remove(Lost);
  Dir.Write("chmotd.#lost", "Mended\r\n");
  ch->Get(0)->LoadMotdFile();
  EXPECT_EQ(SListTexts(ch->Get(0)->Motd), std::vector<std::string>{"Mended"});
  SetSList(ch->Get(0)->Motd, {"Changed"});
  EXPECT_TRUE(SaveChannels(Dir.File("channels.tzl")));
  EXPECT_EQ(Dir.Read("chmotd.#lost"), "Changed\r\n");
}

// After the shutdown has freed the channels, a save must not replace the file by an empty list.
TEST_F(ChannelsTest, SaveWithoutChannelListWritesNothing) {
  Dir.Write("channels.tzl", "keep\r\n");
  FreeChannels();
  EXPECT_TRUE(SaveChannels(Dir.File("channels.tzl")));
  EXPECT_TRUE(SaveChannelsLocked(Dir.File("channels.tzl")));
  EXPECT_EQ(Dir.Read("channels.tzl"), "keep\r\n");
}
