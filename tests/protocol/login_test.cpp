#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/class_cmdexlist.h"
#include "base/classes2.h"
#include "base/convert.h"
#include "base/md5.h"
#include "base/quendstrings.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/settings.h"
#include "loop/localusers.h"
#include "protocol/session.h"
#include "state/bans.h"
#include "state/friends.h"
#include "state/guesslimit.h"
#include "state/registered.h"
#include "state/users.h"
#include "support/napclient.h"
#include "support/testserver.h"
#include "transport/servers.h"

namespace {

constexpr uint32_t T0 = 1000000;
constexpr const char *Client = "TestClient 1.0";

std::string LoginText(const std::string &Nick, const std::string &Password = "pw", int Speed = 3,
                      const std::string &ClientText = Client) {
  return Nick + " " + Password + " 6699 \"" + ClientText + "\" " + std::to_string(Speed);
}

void Register(const std::string &Nick, const std::string &Password, uint8_t Level) {
  TRegisteredUser Rec;
  ResetRegisteredUser(Rec);
  Rec.Nick = Nick;
  Rec.Password = EncodePassword(Password);
  Rec.Level = Level;
  Rec.Created = 12345;
  Rec.CreatedBy = "creator";
  db_registered->AddUser(Rec);
}

std::vector<NapFrame> FramesUntil(NapClient &C, uint16_t Last) {
  std::vector<NapFrame> Frames;
  while (auto F = C.Next(3000)) {
    Frames.push_back(*F);
    if (F->Id == Last)
      break;
  }
  return Frames;
}

std::string Show(const std::vector<NapFrame> &Frames) {
  std::string S;
  for (const NapFrame &F : Frames)
    S += std::to_string(F.Id) + " \"" + F.Text + "\"\n";
  return S;
}

class LoginTest : public testing::Test {
protected:
  TestServer Server;
  int Hosts = 0;

  void Start(const std::function<void()> &Configure = {}) {
    Server.SetTick(T0);
    Server.Start([&] {
      OwnServerName = "brenvolt.test";
      Server_Alias = "testnet";
      if (Configure)
        Configure();
    });
  }

  // The defaults admit one login per address and remember refused addresses: every client comes from
  // an address of its own.
  std::string NewAddress() {
    Hosts++;
    return "127.0." + std::to_string(Hosts / 250) + "." + std::to_string(Hosts % 250 + 1);
  }

  NapClient Connect(const std::string &Address = {}) {
    NapClient C;
    EXPECT_TRUE(C.Connect(Server.Port(), Address.empty() ? NewAddress() : Address));
    return C;
  }

  // A client logged in with message 2; its answers up to the statistics are read.
  NapClient LoggedIn(const std::string &Nick, const std::string &Password = "pw") {
    NapClient C = Connect();
    EXPECT_TRUE(C.Send(2, LoginText(Nick, Password)));
    EXPECT_TRUE(C.Expect(214, 3000)) << Nick << " did not log in";
    return C;
  }

  // Message 0 with Text, then the connection closes once its delayed close is due.
  void ExpectRefused(NapClient &C, const std::string &Text) {
    EXPECT_EQ(C.Expect(0, 3000), Text) << Show(C.Skipped());
    ExpectClosedLater(C);
  }

  void ExpectClosedLater(NapClient &C) {
    Server.AdvanceTick(5100);
    EXPECT_TRUE(C.ExpectClose(3000));
  }

  TOnlineUser *Online(const std::string &Nick) {
    return Server.Locked([&] { return db_online->FindUser(Nick); });
  }

  // The first answer to message Id with Text from a client of Address, as "<id> <text>".
  std::string FirstAnswer(const std::string &Address, uint16_t Id, const std::string &Text) {
    NapClient C = Connect(Address);
    EXPECT_TRUE(C.Send(Id, Text));
    std::optional<NapFrame> F = C.Next(3000);
    return F ? std::to_string(F->Id) + " " + F->Text : std::string("(nothing)");
  }

  // Nick logs in from Address with Password and closes at once: "logged in", or the text of the
  // refusal. Either way Nick is offline again before this returns.
  std::string LoginFrom(const std::string &Address, const std::string &Nick,
                        const std::string &Password = "pw") {
    NapClient C = Connect(Address);
    EXPECT_TRUE(C.Send(2, LoginText(Nick, Password)));
    std::optional<std::string> Refused;
    for (auto F = C.Next(3000); F; F = C.Next(3000)) {
      if (F->Id == 0) {
        Refused = F->Text;
        break;
      }
      if (F->Id == 214)
        break;
    }
    C.Close();
    EXPECT_TRUE(Server.WaitUntil([&] { return db_online->FindUser(Nick) == nullptr; }));
    return Refused.value_or("logged in");
  }

  // Nick logs in from Address with Password and logs out again.
  void LogInAndOut(const std::string &Nick, const std::string &Password, const std::string &Address) {
    NapClient C = Connect(Address);
    ASSERT_TRUE(C.Send(2, LoginText(Nick, Password)));
    ASSERT_TRUE(C.Expect(214, 3000)) << Show(C.Skipped());
    C.Close();
    ASSERT_TRUE(Server.WaitUntil([&] { return db_online->FindUser(Nick) == nullptr; }));
  }
};

} // namespace

// Both login messages answer in the same order, byte for byte, in either byte order: 3, the version
// and the server, the MOTD lines (comments left out, empty lines kept, variables filled), 751, 214.
TEST_F(LoginTest, AnswerSequence) {
  Server.Dir().Write("motd.tzl", "Hello $user$ on $server$\r\n;hidden $user$\r\n\r\n"
                                 "users $users_local$/$users$ avg $avgfiles_local$ $level$ $speed$\r\n");
  Start();
  struct Case {
    uint16_t Id;
    const char *Nick;
    bool BigEndian;
  };
  int Users = 1;
  std::vector<NapClient> Clients;
  for (Case K : {Case{2, "alice", false}, Case{6, "newbie", false}, Case{2, "bigend", true}}) {
    SCOPED_TRACE(K.Nick);
    NapClient C = Connect();
    C.SetBigEndian(K.BigEndian);
    ASSERT_TRUE(C.Send(K.Id, LoginText(K.Nick) + " mail@example.com"));
    const std::string Users1 = std::to_string(Users), Users2 = std::to_string(Users + 1);
    const std::vector<NapFrame> Want = {
        {3, "anon@testnet"},
        {621, "VERSION Brenvolt 3.0.0"},
        {621, "SERVER testnet"},
        {621, std::string("Hello ") + K.Nick + " on testnet"},
        {621, ""},
        {621, "users " + Users1 + "/" + Users1 + " avg 0 User 33.6"},
        {751, "server"},
        {214, Users2 + " 0 0"},
    };
    const std::vector<NapFrame> Got = FramesUntil(C, 214);
    EXPECT_EQ(Show(Got), Show(Want));
    EXPECT_EQ(C.BeforeFence(), "");
    Users++;
    TOnlineUser *U = Online(K.Nick);
    ASSERT_NE(U, nullptr);
    Server.Locked([&] {
      EXPECT_EQ(U->Client, Client);
      EXPECT_EQ(U->DataPort, 6699);
      EXPECT_EQ(U->LinkSpeed, 3);
      EXPECT_EQ(U->Password, EncodePassword("pw"));
      EXPECT_EQ(U->Level, 1);
      EXPECT_EQ(IpToStr(U->IP).rfind("127.0.", 0), 0u);
      EXPECT_EQ(LocalUsers, Users);
      EXPECT_EQ(LoginsMinute, Users - 1);
    });
    Clients.push_back(std::move(C));
  }
}

// A moderator is told its level before the ping; the other moderators hear of it, the newcomer does
// not hear of itself.
TEST_F(LoginTest, LevelNoticeForModerators) {
  Start([] {
    Register("watcher", "pw", 2);
    Register("boss", "secret", 3);
  });
  NapClient Watcher = LoggedIn("watcher");
  NapClient Boss = Connect();
  ASSERT_TRUE(Boss.Send(2, LoginText("boss", "secret")));
  std::vector<NapFrame> Got = FramesUntil(Boss, 214);
  ASSERT_GE(Got.size(), 4u);
  EXPECT_EQ(Got[Got.size() - 3].Id, 404);
  EXPECT_EQ(Got[Got.size() - 3].Text, "Server brenvolt.test set your user level to Admin (3)");
  EXPECT_EQ(Got[Got.size() - 2].Id, 751);
  for (const NapFrame &F : Got)
    EXPECT_EQ(F.Text.find("set boss's user level"), std::string::npos);
  EXPECT_EQ(Watcher.Expect(404, 3000), "Server brenvolt.test set boss's user level to Admin (3).");
  EXPECT_EQ(Online("boss")->Level, 3);
}

// Every refusal of the chain answers message 0 with its reason and closes the connection; the address
// then waits in the reconnect list, unless it was refused for a wrong password (the guess limit counts
// those) or for a full minute of logins, which holds nothing against it.
TEST_F(LoginTest, RefusalChain) {
  Start([] {
    Register("member", "right", 1);
    Register("taken", "pw", 1);
  });
  std::string AddressMask;
  struct Case {
    const char *Name;
    uint16_t Id;
    std::string Text;
    std::string Reason;
    std::function<void(const std::string &Address)> Setup;
    bool Noted = true; // the address goes to the reconnect list
  };
  const std::vector<Case> Cases = {
      {"four words", 2, "nick pw 6699 \"TestClient 1.0\"", "wrong number of arguments", {}},
      {"speed 11", 2, LoginText("fast", "pw", 11), "Invalid link speed", {}},
      {"speed x", 2, "fast pw 6699 \"TestClient 1.0\" x", "Invalid link speed", {}},
      {"bad nick", 2, LoginText("bad*nick"), "Invalid nick: bad*nick", {}},
      {"one letter", 2, LoginText("q"), "Invalid nick: q", {}},
      {"one letter, new", 6, LoginText("q"), "Invalid nick: q", {}},
      {"level name", 2, LoginText("Admin"), "Invalid nick: Admin", {}},
      {"digits only", 2, LoginText("12345"), "Invalid nick", {}},
      {"bad client", 2, LoginText("clienty", "pw", 3, "a/b"), "Invalid client software", {}},
      {"wrong password", 2, LoginText("member", "wrong"), "Invalid password", {}, false},
      {"banned nick", 2, LoginText("badguy"), "You are banned: go away",
       [](const std::string &) { db_bans->Ban("boss", "bad*", "go away", 0); }},
      {"banned address", 2, LoginText("innocent"), "You are banned: subnet",
       [&AddressMask](const std::string &A) {
         // 127.0.?.N: this address alone among those the test uses.
         AddressMask = "127.0.?" + A.substr(A.rfind('.'));
         db_bans->Ban("boss", AddressMask, "subnet", 0);
       }},
      {"ban mail", 2, LoginText("mailed"), "You are banned: spam (contact: abuse@example.com)",
       [](const std::string &) {
         Server_BanMail = "abuse@example.com";
         db_bans->Ban("server: other", "mailed", "spam", 0);
       }},
      {"clone", 2, LoginText("clone"), "Too many users from the same IP",
       [](const std::string &A) {
         Server_BanMail.clear();
         TOnlineUser Rec;
         ResetOnlineUser(Rec);
         Rec.Nick = "original";
         Rec.NickHash = NickHash(Rec.Nick, true);
         Rec.IP = StrToIp(A);
         db_online->AddUser(Rec);
       }},
      {"reconnect", 2, LoginText("again"), "reconnecting too fast",
       [](const std::string &A) { db_reconnect->Add(A); }},
      {"full", 2, LoginText("late"), "This server is full (1 users)",
       [](const std::string &) { Server_MaxConnections = 1; }},
      {"per minute", 2, LoginText("rushed"),
       "This server takes no more logins this minute, please try again later",
       [](const std::string &) {
         Server_MaxConnections = 500;
         UsersThisMinute = Server_MaxUsersPerMinute;
       },
       false},
      {"registered only", 2, LoginText("stranger"), "Only registered users may log in to this server",
       [](const std::string &) {
         UsersThisMinute = 0;
         Server_RegisteredOnly = true;
       }},
      {"no registering", 6, LoginText("stranger2"), "Only registered users may log in to this server", {}},
      {"registered, new", 6, LoginText("taken"), "This nick is already registered",
       [](const std::string &) { Server_RegisteredOnly = false; }},
      {"forced password", 2, LoginText("forced", "guess"), "Invalid password",
       [](const std::string &) {
         Server_ForcedPwEnabled = true;
         Server_ForcedPw = "open sesame";
       },
       false},
      {"hub", 2, LoginText("hubbed"), "Permission denied",
       [](const std::string &) {
         Server_ForcedPwEnabled = false;
         Server_NetworkHub = true;
       }},
      {"linking", 2, LoginText("linky"), "The server is linking, please try again in a few seconds",
       [](const std::string &) {
         Server_NetworkHub = false;
         LinkPending = true;
       }},
      {"bandwidth", 6, LoginText("hungry"),
       "The server has reached its bandwidth limit, please try again later",
       [](const std::string &) {
         LinkPending = false;
         BandwidthOverload = true;
         // No new bandwidth window (which clears the flag) begins before the login.
         BandwidthWindowStart = CurrentTick;
       }},
      {"custom client", 2, LoginText("custom", "pw", 3, "BadClient 2.0"),
       "Your client (BadClient 2.0) is not allowed on this server",
       [](const std::string &) {
         BandwidthOverload = false;
         Blocked_CustomClient[3] = "badclient";
         Blocked_UseCustomMessage = 2;
       }},
      {"custom message", 6, LoginText("custom2", "pw", 3, "BadClient 2.0"), "custom2, 1 users here",
       [](const std::string &) {
         Blocked_UseCustomMessage = 1;
         Blocked_CustomMessage = "$user$, $users_local$ users here";
       }},
  };
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.Name);
    const std::string Address = NewAddress();
    if (K.Setup)
      Server.Locked([&] { K.Setup(Address); });
    NapClient C = Connect(Address);
    ASSERT_TRUE(C.Send(K.Id, K.Text));
    ExpectRefused(C, K.Reason);
    Server.Locked([&] {
      EXPECT_EQ(db_reconnect->IndexOf(Address) >= 0, K.Noted);
      EXPECT_EQ(db_online->FindUser("clone"), nullptr);
    });
  }
  Server.Locked([&] {
    const int32_t I = db_bans->IndexOf("*", AddressMask);
    ASSERT_GE(I, 0);
    EXPECT_EQ(db_bans->Get(I)->Tries, 1);
    EXPECT_EQ(db_bans->Get(I)->Using, "innocent");
    EXPECT_EQ(LocalUsers, 1);
  });
}

// A blocked client kind is closed without a word by default; its address still waits in the list.
TEST_F(LoginTest, BlockedClientKindIsClosedSilently) {
  Start();
  const std::string Address = NewAddress();
  NapClient C = Connect(Address);
  ASSERT_TRUE(C.Send(2, LoginText("flooder", "pw", 3, "Floodster 1.0")));
  ASSERT_TRUE(Server.WaitUntil([&] { return db_reconnect->IndexOf(Address) >= 0; }));
  ExpectClosedLater(C);
  for (const NapFrame &F : C.Skipped())
    EXPECT_NE(F.Id, 0) << F.Text;
}

// A registered admin is exempt from the full server, a pending link and an exhausted bandwidth.
TEST_F(LoginTest, RegisteredAdminPassesTheGuards) {
  Start([] {
    Register("chief", "pw", 3);
    Server_MaxConnections = 1;
  });
  const std::string Address = NewAddress();
  Server.Locked([&] {
    LinkPending = true;
    BandwidthOverload = true;
    BandwidthWindowStart = CurrentTick;
    db_reconnect->Add(Address);
  });
  NapClient C = Connect(Address);
  ASSERT_TRUE(C.Send(2, LoginText("chief")));
  EXPECT_EQ(C.Expect(3, 3000), "anon@testnet");
  EXPECT_NE(Online("chief"), nullptr);
  // An ordinary user is refused for the first of them.
  Server.Locked([] { Server_MaxConnections = 500; });
  NapClient Plain = Connect();
  ASSERT_TRUE(Plain.Send(2, LoginText("plain")));
  ExpectRefused(Plain, "The server is linking, please try again in a few seconds");
}

// A friend passes the guards of message 2 and the client blocks, and the moderators hear of its
// login; a server friend passes the user limit only.
TEST_F(LoginTest, FriendsPassTheirGuards) {
  Start([] {
    Register("keeper", "pw", 2);
    AddFriendNick(Friends, "Buddy");
    AddFriendNick(Friends2, "vip");
  });
  NapClient Keeper = LoggedIn("keeper");
  const std::string Address = NewAddress();
  Server.Locked([&] {
    Server_MaxConnections = 1;
    db_reconnect->Add(Address);
  });
  NapClient Buddy = Connect(Address);
  ASSERT_TRUE(Buddy.Send(2, LoginText("buddy", "pw", 3, "Floodster 1.0")));
  EXPECT_TRUE(Buddy.Expect(214, 3000)) << Show(Buddy.Skipped());
  EXPECT_EQ(Keeper.Expect(404, 3000), "Friend buddy logged in (Floodster 1.0, " + Address + ")");
  EXPECT_TRUE(Server.Locked([] { return db_online->FindUser("buddy")->Local->IsFriend; }));

  NapClient Vip = Connect();
  ASSERT_TRUE(Vip.Send(2, LoginText("vip")));
  EXPECT_TRUE(Vip.Expect(214, 3000)) << Show(Vip.Skipped());
  NapClient NewVip = Connect();
  ASSERT_TRUE(NewVip.Send(6, LoginText("vip2")));
  ExpectRefused(NewVip, "This server is full (4 users)");
  Server.Locked([] { AddFriendNick(Friends2, "vip3"); });
  NapClient Vip3 = Connect();
  ASSERT_TRUE(Vip3.Send(6, LoginText("vip3")));
  ExpectRefused(Vip3, "This server is full (4 users)");
}

// The console user counts as a local user: a server of MaxConnections 2 takes one client.
TEST_F(LoginTest, ConsoleUserCountsAgainstTheLimit) {
  Start([] { Server_MaxConnections = 2; });
  NapClient First = LoggedIn("first");
  NapClient Second = Connect();
  ASSERT_TRUE(Second.Send(2, LoginText("second")));
  ExpectRefused(Second, "This server is full (2 users)");
}

TEST_F(LoginTest, NickCheckAndPasswordCheck) {
  Start([] { Register("owner", "secret", 1); });
  NapClient Online1 = LoggedIn("present");
  struct Case {
    const char *Nick;
    uint16_t Answer;
  };
  NapClient C = Connect();
  for (Case K : {Case{"freenick", 8}, Case{"owner", 9}, Case{"OWNER", 9}, Case{"present", 9},
                 Case{"bad nick", 10}, Case{"x", 10}}) {
    ASSERT_TRUE(C.Send(7, K.Nick));
    auto F = C.Next(3000);
    ASSERT_TRUE(F) << K.Nick;
    EXPECT_EQ(F->Id, K.Answer) << K.Nick;
    EXPECT_EQ(F->Text, "") << K.Nick;
  }
  ASSERT_TRUE(C.Send(11, "owner secret"));
  EXPECT_EQ(C.Expect(12, 3000), "");
  ASSERT_TRUE(C.Send(11, "unknown whatever"));
  EXPECT_EQ(C.Expect(12, 3000), "");
  ASSERT_TRUE(C.Send(11, "owner wrong"));
  ExpectRefused(C, "Invalid password");
  NapClient D = Connect();
  ASSERT_TRUE(D.Send(11, "present pw"));
  ExpectRefused(D, "Invalid password");
}

// A nick that is online already: an ordinary user sees an empty 748, a moderator the notice (unless
// SAMENIC is hidden); the newcomer is refused either way.
TEST_F(LoginTest, NickAlreadyOnline) {
  Start([] { Register("moddy", "pw", 2); });
  NapClient User = LoggedIn("plainuser");
  NapClient Mod = LoggedIn("moddy");
  NapClient Again = Connect("127.0.3.7");
  ASSERT_TRUE(Again.Send(2, LoginText("PlainUser", "pw", 3, "Other Client 2")));
  ExpectRefused(Again, "This nick is already logged in");
  EXPECT_EQ(User.Expect(748, 3000), "");

  NapClient Again2 = Connect("127.0.3.8");
  ASSERT_TRUE(Again2.Send(2, LoginText("moddy", "pw", 3, "Other Client 2")));
  ExpectRefused(Again2, "This nick is already logged in");
  EXPECT_EQ(Mod.Expect(404, 3000), "Someone (Other Client 2,127.0.3.8) is trying to use your nic");

  Server.Locked([] { db_online->FindUser("moddy")->Flags |= modeSameNick; });
  NapClient Again3 = Connect();
  ASSERT_TRUE(Again3.Send(2, LoginText("moddy")));
  ExpectRefused(Again3, "This nick is already logged in");
  NapClient Again4 = Connect();
  ASSERT_TRUE(Again4.Send(6, LoginText("moddy")));
  ExpectRefused(Again4, "This nick is already logged in");
  EXPECT_EQ(Mod.Expect(748, 3000), "");
  for (const NapFrame &F : Mod.Skipped())
    EXPECT_NE(F.Id, 404) << F.Text;
}

// Watchers hear of a nick in their hotlist as it comes and goes, by the nick as they stored it.
TEST_F(LoginTest, HotlistNoticesAtLoginAndLogout) {
  Start();
  NapClient Watcher = LoggedIn("watcher");
  Server.Locked([] { HotlistAdd(db_online->FindUser("watcher")->Local, "TARGET"); });
  NapClient Target = LoggedIn("target");
  EXPECT_EQ(Watcher.Expect(209, 3000), "TARGET 3");
  Target.Close();
  EXPECT_EQ(Watcher.Expect(210, 3000), "TARGET");
  EXPECT_TRUE(Server.WaitUntil([] { return db_online->FindUser("target") == nullptr; }));
}

// Logging out keeps the data of registered nicks, with counts above 16 bits intact, and turns a
// muzzled stranger into a record, so that the muzzle holds at the next login.
TEST_F(LoginTest, LogoutStoresTheRegisteredRecord) {
  Start([] {
    Register("counted", "pw", 1);
    TRegisteredUser *Rec = db_registered->FindUser("counted");
    Rec->Downloads = 70000;
    Rec->Uploads = 100000;
    Rec->LastSetBy = "someadmin";
  });
  Server.SetTime(1700000000);
  NapClient C = LoggedIn("counted");
  EXPECT_EQ(Online("counted")->TotalDownloads, 70000u);
  C.Close();
  ASSERT_TRUE(Server.WaitUntil([] { return db_online->FindUser("counted") == nullptr; }));
  Server.Locked([] {
    const TRegisteredUser *Rec = db_registered->FindUser("counted");
    ASSERT_NE(Rec, nullptr);
    EXPECT_EQ(Rec->Downloads, 70000u);
    EXPECT_EQ(Rec->Uploads, 100000u);
    EXPECT_EQ(Rec->Created, 12345u);
    EXPECT_EQ(Rec->CreatedBy, "creator");
    EXPECT_EQ(Rec->LastSetBy, "someadmin");
    EXPECT_EQ(Rec->LastSeen, 1700000000u);
    // The whowas line: nick, level, time, IP, server and client.
    const int32_t I = Whowas->IndexOfText1("counted");
    ASSERT_GE(I, 0);
    EXPECT_EQ(Whowas->Get(I)->Text2.rfind("counted User 1700000000 ", 0), 0u);
    EXPECT_NE(Whowas->Get(I)->Text2.find(" brenvolt.test \"TestClient 1.0\""), std::string::npos);
  });

  NapClient M = LoggedIn("gagged");
  Server.Locked([] { db_online->FindUser("gagged")->Flags |= flagMuzzled; });
  M.Close();
  ASSERT_TRUE(Server.WaitUntil([] { return db_online->FindUser("gagged") == nullptr; }));
  Server.Locked([] {
    const TRegisteredUser *Rec = db_registered->FindUser("gagged");
    ASSERT_NE(Rec, nullptr);
    EXPECT_EQ(Rec->CreatedBy, "server");
    EXPECT_EQ(Rec->Password, EncodePassword("pw"));
    EXPECT_NE(Rec->Flags & flagMuzzled, 0u);
  });
  NapClient M2 = LoggedIn("gagged");
  EXPECT_NE(Online("gagged")->Flags & flagMuzzled, 0u);
}

// 621 asks for the MOTD again, but not in the first 30 s after the login; 4 echoes after login only.
TEST_F(LoginTest, MotdRequestAndEcho) {
  Server.Dir().Write("motd.tzl", "line one\r\n");
  Start();
  NapClient Early = Connect();
  ASSERT_TRUE(Early.Send(4, "too early"));
  EXPECT_EQ(Early.BeforeFence(), "");
  NapClient C = LoggedIn("reader");
  ASSERT_TRUE(C.Send(621, ""));
  EXPECT_EQ(C.BeforeFence(), "");
  Server.AdvanceTick(30050);
  ASSERT_TRUE(C.Send(621, ""));
  EXPECT_EQ(C.Expect(621, 3000), "VERSION Brenvolt 3.0.0");
  EXPECT_EQ(C.Expect(621, 3000), "SERVER testnet");
  EXPECT_EQ(C.Expect(621, 3000), "line one");
  ASSERT_TRUE(C.Send(4, "ping me"));
  EXPECT_EQ(C.Expect(4, 3000), "ping me");
  ASSERT_TRUE(C.Send(214, ""));
  EXPECT_EQ(C.Expect(214, 3000), "2 0 0");
}

// The reconnect list lasts 180 s ([Server] Reconnect180), or 60 s without it; whowas lasts 180 s.
TEST_F(LoginTest, PeriodicTasksEmptyTheLists) {
  Start();
  NapClient C = LoggedIn("leaver");
  C.Close();
  ASSERT_TRUE(Server.WaitUntil([] { return db_online->FindUser("leaver") == nullptr; }));
  Server.Locked([] {
    db_reconnect->Add("10.0.0.1");
    EXPECT_EQ(Whowas->Count, 1);
  });
  Server.AdvanceTick(60000);
  ASSERT_TRUE(Server.WaitPasses(3));
  Server.Locked([] { EXPECT_EQ(db_reconnect->Count, 1); });
  Server.AdvanceTick(120000);
  ASSERT_TRUE(Server.WaitPasses(3));
  Server.Locked([] {
    EXPECT_EQ(db_reconnect->Count, 0);
    EXPECT_EQ(Whowas->Count, 0);
    Server_Reconnect180 = false;
    db_reconnect->Add("10.0.0.2");
  });
  Server.AdvanceTick(60000);
  ASSERT_TRUE(Server.WaitPasses(3));
  Server.Locked([] { EXPECT_EQ(db_reconnect->Count, 0); });
}

// The MOTD survives a restart; a MOTD file that cannot be read is never written over.
TEST_F(LoginTest, MotdFileSurvivesShutdown) {
  Server.Dir().Write("motd.tzl", "first\r\n\r\nthird\r\n");
  Start();
  Server.Stop();
  EXPECT_EQ(Server.Dir().Read("motd.tzl"), "first\r\n\r\nthird\r\n");
}

// Password guessing at login. Five wrong passwords from one address lock that address for every
// password it gives, the right one included, with the text of a wrong one; five against one nick from
// five addresses lock that nick wherever it comes from. The check of message 11 counts and is locked
// alike. Ten minutes after the last failure the right password passes again. A registered moderator
// is tried, as it passes the reconnect guard that holds back an ordinary user's retries.
TEST_F(LoginTest, WrongPasswordsLockTheAddressAndTheNick) {
  Start([] {
    Register("chief", "right", 3);
    Register("keeper", "right", 2);
    Register("member", "right", 1);
  });
  auto Try = [&](const std::string &Address, uint16_t Id, const std::string &Text) {
    return FirstAnswer(Address, Id, Text);
  };
  auto Refusals = [&](const std::string &Whom) {
    int Count = 0;
    for (const TNapDoubleCmd &Item : Server.TakeWindowItems())
      if (Item.Id == 1 && Item.Text2.find("Login refused for " + Whom + ":") != std::string::npos)
        Count++;
    return Count;
  };
  const std::string Wrong = "0 Invalid password";
  const std::string Guesser = NewAddress();
  for (int I = 0; I < 4; I++)
    EXPECT_EQ(Try(Guesser, 2, LoginText("chief", "guess" + std::to_string(I))), Wrong) << I;
  EXPECT_EQ(Try(Guesser, 11, "keeper guess"), Wrong);
  // Locked: the right password gets the same answer, and the connection closes as for a wrong one.
  NapClient Locked = Connect(Guesser);
  ASSERT_TRUE(Locked.Send(2, LoginText("keeper", "right")));
  ExpectRefused(Locked, "Invalid password");
  EXPECT_EQ(Try(Guesser, 11, "keeper right"), Wrong);
  EXPECT_EQ(Online("keeper"), nullptr);
  EXPECT_EQ(Refusals(Guesser), 1);

  // chief has four failures: a right login elsewhere clears nothing, and the fifth, from yet another
  // address, locks the nick for everybody.
  NapClient Chief = Connect();
  ASSERT_TRUE(Chief.Send(2, LoginText("chief", "right")));
  ASSERT_TRUE(Chief.Expect(214, 3000)) << Show(Chief.Skipped());
  Chief.Close();
  ASSERT_TRUE(Server.WaitUntil([] { return db_online->FindUser("chief") == nullptr; }));
  EXPECT_EQ(Try(NewAddress(), 2, LoginText("Chief", "guess")), Wrong);
  EXPECT_EQ(Try(NewAddress(), 2, LoginText("chief", "right")), Wrong);
  EXPECT_EQ(Refusals("nick chief"), 1);
  // Other nicks from fresh addresses are not touched.
  NapClient Keeper = Connect();
  ASSERT_TRUE(Keeper.Send(2, LoginText("keeper", "right")));
  EXPECT_TRUE(Keeper.Expect(214, 3000)) << Show(Keeper.Skipped());

  // Still locked just before ten minutes have passed since the last failure; free at ten.
  Server.AdvanceTick(GuessLimitWindow - 5200);
  ASSERT_TRUE(Server.WaitPasses(3));
  EXPECT_EQ(Try(NewAddress(), 2, LoginText("chief", "right")), Wrong);
  EXPECT_EQ(Try(Guesser, 2, LoginText("member", "right")), Wrong);
  Server.AdvanceTick(5200);
  ASSERT_TRUE(Server.WaitPasses(3));
  EXPECT_EQ(Try(NewAddress(), 2, LoginText("chief", "right")).substr(0, 1), "3");
}

// A client that mistypes its password once logs in with the right one at once, a moderator and an
// ordinary user alike: the guess limit counts a wrong password, the reconnect guard does not hold the
// address back for it.
TEST_F(LoginTest, OneMistypeStillLogsInAtOnce) {
  Start([] {
    Register("keeper", "right", 2);
    Register("member", "right", 1);
  });
  for (const char *Nick : {"keeper", "member"}) {
    SCOPED_TRACE(Nick);
    const std::string Address = NewAddress();
    EXPECT_EQ(FirstAnswer(Address, 2, LoginText(Nick, "rihgt")), "0 Invalid password");
    EXPECT_EQ(FirstAnswer(Address, 11, std::string(Nick) + " rihgt"), "0 Invalid password");
    NapClient C = Connect(Address);
    ASSERT_TRUE(C.Send(2, LoginText(Nick, "right")));
    EXPECT_TRUE(C.Expect(214, 3000)) << Show(C.Skipped());
  }
}

// Strangers who lock an administrator's account by guessing from addresses of their own do not lock
// its owner out: at the address the account last logged in from, the address's own count alone
// judges, for the login and the password check. Anywhere else the locked account stays refused, its
// right password included. The moderators hear of the lock of a moderator's or administrator's
// account once a minute, and not of an ordinary account's.
TEST_F(LoginTest, LockedAdministratorStillLogsInFromHisLastAddress) {
  Start([] {
    Register("chief", "right", 3);
    Register("member", "right", 1);
    Register("watch", "pw", 2);
  });
  NapClient Watch = LoggedIn("watch");
  const std::string Home = NewAddress(), MemberHome = NewAddress();
  LogInAndOut("chief", "right", Home);
  LogInAndOut("member", "right", MemberHome);
  const std::string Wrong = "0 Invalid password";
  for (const char *Nick : {"chief", "member"})
    for (int I = 0; I < 5; I++)
      EXPECT_EQ(FirstAnswer(NewAddress(), 2, LoginText(Nick, "guess" + std::to_string(I))), Wrong)
          << Nick << I;
  EXPECT_EQ(FirstAnswer(NewAddress(), 2, LoginText("chief", "right")), Wrong);
  EXPECT_EQ(FirstAnswer(NewAddress(), 11, "chief right"), Wrong);
  EXPECT_EQ(FirstAnswer(NewAddress(), 2, LoginText("member", "right")), Wrong);
  EXPECT_EQ(FirstAnswer(Home, 11, "chief right"), "12 ");
  NapClient Owner = Connect(Home);
  ASSERT_TRUE(Owner.Send(2, LoginText("chief", "right")));
  EXPECT_TRUE(Owner.Expect(214, 3000)) << Show(Owner.Skipped());
  NapClient Member = Connect(MemberHome);
  ASSERT_TRUE(Member.Send(2, LoginText("member", "right")));
  EXPECT_TRUE(Member.Expect(214, 3000)) << Show(Member.Skipped());

  auto LockNotices = [&] {
    std::string Notices;
    const std::optional<std::vector<NapFrame>> Before = Watch.Fence();
    EXPECT_TRUE(Before) << "the fence did not come back";
    for (const NapFrame &F : Before.value_or(std::vector<NapFrame>{}))
      if (F.Id == 404 && F.Text.find("wrong passwords") != std::string::npos)
        Notices += F.Text + "\n";
    return Notices;
  };
  EXPECT_EQ(LockNotices(), "Login refused for nick chief: too many wrong passwords\n");
  Owner.Close();
  ASSERT_TRUE(Server.WaitUntil([] { return db_online->FindUser("chief") == nullptr; }));
  Server.AdvanceTick(60000);
  ASSERT_TRUE(Server.WaitPasses(3));
  EXPECT_EQ(FirstAnswer(NewAddress(), 2, LoginText("chief", "right")), Wrong);
  EXPECT_EQ(FirstAnswer(NewAddress(), 2, LoginText("chief", "right")), Wrong);
  EXPECT_EQ(LockNotices(), "Login refused for nick chief: too many wrong passwords\n");
}

// No lock is forgotten however many accounts are locked: once 4,097 accounts are locked, the first of
// them still refuses its right password from a fresh address. The first and the last are locked by
// wrong logins, each from an address of its own, with the first lock the oldest; the accounts between
// are locked as such guesses would lock them, straight in the table, to keep the test short.
TEST_F(LoginTest, LocksOfManyAccountsAllHold) {
  constexpr int Accounts = 4097;
  Start([] {
    for (int I = 0; I < Accounts; I++)
      Register("r" + std::to_string(I), "right", 1);
  });
  auto Guess = [&](const std::string &Nick) {
    const std::string Address = NewAddress();
    for (int K = 0; K < 5; K++)
      EXPECT_EQ(LoginFrom(Address, Nick, "guess"), "Invalid password") << Nick << " " << K;
  };
  Guess("r0");
  Server.AdvanceTick(1000);
  Server.Locked([] {
    for (int I = 1; I < Accounts - 1; I++)
      for (int K = 0; K < 5; K++)
        NickGuessFailed("r" + std::to_string(I), CurrentTick, "Login");
  });
  Guess("r" + std::to_string(Accounts - 1));
  EXPECT_EQ(LoginFrom(NewAddress(), "r0", "right"), "Invalid password");
  EXPECT_EQ(LoginFrom(NewAddress(), "r1", "right"), "Invalid password");
}

// With the minute's logins spent by a few addresses, an ordinary user is told so, and his retry is
// told so again rather than that he reconnects too fast. The owner of a registered nick still gets in
// with the right password, from any address, three times in the minute; the fourth time he is told the
// minute is spent, and nothing holds his address back when the next minute lets him in. A wrong
// password is refused as such.
TEST_F(LoginTest, SpentMinuteLetsAnOwnerInThreeTimes) {
  Start([] {
    Server_MaxUsersPerMinute = 4;
    Register("member", "right", 1);
  });
  std::vector<NapClient> Spenders;
  for (int I = 0; I < 4; I++)
    Spenders.push_back(LoggedIn("spender" + std::to_string(I)));
  const std::string Full = "This server takes no more logins this minute, please try again later";
  const std::string Late = NewAddress();
  EXPECT_EQ(LoginFrom(Late, "late"), Full);
  EXPECT_EQ(LoginFrom(Late, "late"), Full);
  EXPECT_EQ(LoginFrom(NewAddress(), "member", "wrong"), "Invalid password");
  for (int I = 0; I < 3; I++)
    EXPECT_EQ(LoginFrom(NewAddress(), "member", "right"), "logged in") << I;
  const std::string Fourth = NewAddress();
  EXPECT_EQ(LoginFrom(Fourth, "member", "right"), Full);
  Server.AdvanceTick(60000);
  ASSERT_TRUE(Server.WaitPasses(3));
  EXPECT_EQ(LoginFrom(Fourth, "member", "right"), "logged in");
}

// A registered nick that logs in and out over and over from one address spends that address's share
// of the minute's logins like anybody, then gets in three more times; for the rest of the minute it is
// told the minute is spent, never that it reconnects too fast. A newcomer from another address still
// gets in meanwhile.
TEST_F(LoginTest, RegisteredLoopGetsTheAddressShareAndThreeMore) {
  Start([] {
    Server_MaxUsersPerMinute = 40;
    Register("looper", "right", 1);
  });
  const std::string Loop = NewAddress();
  std::map<std::string, int> Answers;
  for (int I = 0; I < 30; I++)
    Answers[LoginFrom(Loop, "looper", "right")]++;
  const std::map<std::string, int> Expected = {
      {"logged in", 10 + 3}, {"This server takes no more logins this minute, please try again later", 17}};
  EXPECT_EQ(Answers, Expected);
  EXPECT_EQ(LoginFrom(NewAddress(), "newcomer"), "logged in");
}

// A household or an office shares one address. Once the others there spent its share of the minute's
// logins and a stranger there was told he reconnects too fast, the owner of a registered nick still
// gets in from it with the right password, three times in the minute, and is then told the minute is
// spent; strangers there stay held back and a wrong password is refused as such. The note on the
// address outlasts the minute, and the next minute lets the owner in again.
TEST_F(LoginTest, OwnerGetsInWhereOthersSpentTheAddress) {
  Start([] {
    Server_MaxUsersPerMinute = 100;
    Register("member", "right", 1);
  });
  const std::string Home = NewAddress();
  for (int I = 0; I < 25; I++)
    EXPECT_EQ(LoginFrom(Home, "guest" + std::to_string(I)), "logged in") << I;
  const std::string Fast = "reconnecting too fast";
  const std::string Full = "This server takes no more logins this minute, please try again later";
  EXPECT_EQ(LoginFrom(Home, "guest25"), Fast);
  EXPECT_EQ(LoginFrom(Home, "member", "wrong"), "Invalid password");
  for (int I = 0; I < 3; I++)
    EXPECT_EQ(LoginFrom(Home, "member", "right"), "logged in") << I;
  EXPECT_EQ(LoginFrom(Home, "member", "right"), Full);
  EXPECT_EQ(LoginFrom(Home, "guest26"), Fast);
  Server.AdvanceTick(60000);
  ASSERT_TRUE(Server.WaitPasses(3));
  EXPECT_EQ(LoginFrom(Home, "guest27"), Fast);
  EXPECT_EQ(LoginFrom(Home, "member", "right"), "logged in");
}

// Accounts do not multiply an address's logins. Where only registered nicks log in and a new nick
// registers by logging in, one address registers 48 nicks over two minutes; cycling through them three
// times in the next minute it gets its share of 25 logins and as many passes past it, and is then told
// the minute is spent. The passes are counted per address: meanwhile the owner of a nick gets in from
// an address of his own that a refused stranger got noted, and the next minute the cycler gets in again.
TEST_F(LoginTest, AccountsDoNotMultiplyAnAddressesLogins) {
  Start([] {
    Server_MaxUsersPerMinute = 100;
    Server_RegisteredOnly = true;
    Server_AllowRegister = true;
    Register("member", "right", 1);
  });
  const std::string Cycler = NewAddress();
  auto Nick = [](int I) { return "acct" + std::to_string(I); };
  for (int I = 0; I < 48; I++) {
    if (I == 24) {
      Server.AdvanceTick(60000);
      ASSERT_TRUE(Server.WaitPasses(3));
    }
    NapClient C = Connect(Cycler);
    ASSERT_TRUE(C.Send(6, LoginText(Nick(I), "right")));
    ASSERT_TRUE(C.Expect(214, 3000)) << I << Show(C.Skipped());
    C.Close();
    ASSERT_TRUE(Server.WaitUntil([&] { return db_online->FindUser(Nick(I)) == nullptr; }));
  }
  Server.AdvanceTick(60000);
  ASSERT_TRUE(Server.WaitPasses(3));
  const std::string Full = "This server takes no more logins this minute, please try again later";
  std::map<std::string, int> Answers;
  for (int Round = 0; Round < 3; Round++)
    for (int I = 0; I < 48; I++)
      Answers[LoginFrom(Cycler, Nick(I), "right")]++;
  const std::map<std::string, int> Expected = {{"logged in", 25 + 25}, {Full, 3 * 48 - 50}};
  EXPECT_EQ(Answers, Expected);
  const std::string Home = NewAddress();
  EXPECT_EQ(LoginFrom(Home, "stranger"), "Only registered users may log in to this server");
  EXPECT_EQ(LoginFrom(Home, "member", "right"), "logged in");
  Server.AdvanceTick(60000);
  ASSERT_TRUE(Server.WaitPasses(3));
  EXPECT_EQ(LoginFrom(Cycler, Nick(0), "right"), "logged in");
}

// An owner whose address a line of ips.tzl replaces is recorded with the replacement, but the lock of
// his account spares only the address his connection really came from: after forty other addresses
// of the replaced range guessed five times each, a forty-first is refused the right password, and the
// owner still gets in from his own.
TEST_F(LoginTest, ReplacedRangeSharesNoOwnersExemption) {
  Server.Dir().Write("ips.tzl", "127.201.* 127.0.0.8\r\n");
  Start([] { Register("owner", "right", 1); });
  const std::string Home = "127.201.0.1";
  EXPECT_EQ(LoginFrom(Home, "owner", "right"), "logged in");
  EXPECT_EQ(Server.Locked([] { return IpToStr(db_registered->FindUser("owner")->IP); }), "127.0.0.8");
  for (int A = 2; A <= 41; A++)
    for (int I = 0; I < 5; I++)
      EXPECT_EQ(LoginFrom("127.201.0." + std::to_string(A), "owner", "guess"), "Invalid password") << A;
  EXPECT_EQ(LoginFrom("127.201.0.42", "owner", "right"), "Invalid password");
  EXPECT_EQ(FirstAnswer("127.201.0.42", 11, "owner right"), "0 Invalid password");
  EXPECT_EQ(LoginFrom(Home, "owner", "right"), "logged in");
  EXPECT_EQ(Server.Locked([] { return IpToStr(db_registered->FindUser("owner")->IP); }), "127.0.0.8");
}

// One address cannot spend the minute's logins: it gets a quarter of [Server] MaxUsersPerMinute and is
// then told it reconnects too fast, while other addresses still log in; once the minute's logins are
// spent the refusal says so, not that the server is full. The next minute takes logins again.
TEST_F(LoginTest, OneAddressGetsAShareOfTheMinutesLogins) {
  Start([] { Server_MaxUsersPerMinute = 8; });
  const std::string Cycler = NewAddress();
  EXPECT_EQ(LoginFrom(Cycler, "cycle1"), "logged in");
  EXPECT_EQ(LoginFrom(Cycler, "cycle2"), "logged in");
  EXPECT_EQ(LoginFrom(Cycler, "cycle3"), "reconnecting too fast");
  for (int A = 0; A < 3; A++) {
    const std::string Address = NewAddress();
    for (int I = 0; I < 2; I++)
      EXPECT_EQ(LoginFrom(Address, "other" + std::to_string(A) + std::to_string(I)), "logged in") << A << I;
  }
  const std::string Late = NewAddress();
  EXPECT_EQ(LoginFrom(Late, "late"), "This server takes no more logins this minute, please try again later");
  Server.AdvanceTick(180000);
  ASSERT_TRUE(Server.WaitPasses(3));
  EXPECT_EQ(LoginFrom(Late, "late"), "logged in");
  EXPECT_EQ(LoginFrom(Cycler, "cycle4"), "logged in");
}
