// The window's commands the server thread carries out itself.

#include <gtest/gtest.h>

#include "base/slist.h"
#include "base/vars.h"
#include "loop/localusers.h"
#include "loop/windowitems.h"
#include "protocol/session.h"
#include "state/channels.h"
#include "state/share.h"
#include "state/users.h"
#include "support/testserver.h"
#include "transport/servers.h"

namespace {

TEST(GuiCommands, LinkSettingsOfAServerRecord) {
  TestServer Server;
  TServer *Record = nullptr;
  Server.Start([&] {
    Record = new TServer();
    Record->Name = "srv.test";
    Record->Alias = "hub";
    Record->Handle = 7;
    db_servers->Add(Record);
  });
  struct TCase {
    int32_t Id;
    std::string Text;
    int32_t Compression;
    uint32_t Relink;
  };
  // The rows run in order on one record and nothing is reset between them, so each row lists both
  // fields as they must stand after it: 600000 set by the first row holds until "soon" turns it
  // into 0. The record is named in another letter case, by its alias and by "#" with its handle 7.
  // A compression that is not a number gives 3, and the last two rows expect the values of the row
  // before.
  const std::vector<TCase> Cases = {
      {GuiServerStartup, "srv.test 600000", 9, 600000}, {GuiServerCompression, "SRV.TEST 2", 2, 600000},
      {GuiServerCompression, "hub 1", 1, 600000},       {GuiServerCompression, "#7 0", 0, 600000},
      {GuiServerCompression, "srv.test x", 3, 600000},  {GuiServerStartup, "srv.test soon", 3, 0},
      {GuiServerCompression, "unknown 1", 3, 0},        {GuiServerCompression, "srv.test", 3, 0},
  };
  for (const TCase &C : Cases) {
    Server.PostConsoleCommand(C.Id, C.Text);
    ASSERT_TRUE(Server.WaitPasses(2));
    // The record belongs to the list the server thread works on, so its fields are read under the
    // lock.
    Server.Locked([&] {
      EXPECT_EQ(Record->Compression, C.Compression) << C.Text;
      EXPECT_EQ(Record->RelinkTime, C.Relink) << C.Text;
    });
  }
}

TEST(GuiCommands, MotdReloads) {
  TestServer Server;
  Server.Start([] { ch->Add(new TChannel("#room")); });
  // Both files are written after the start, so their text can only come from the two commands. The
  // channel command names the room in capitals and must still find it.
  Server.Dir().Write("motd.tzl", "fresh server motd\r\n");
  Server.Dir().Write("chmotd.#room", "fresh channel motd\r\n");
  Server.PostConsoleCommand(GuiServerMotd, "");
  Server.PostConsoleCommand(GuiChannelMotd, "#ROOM");
  ASSERT_TRUE(Server.WaitPasses(2));
  Server.Locked([] {
    ASSERT_EQ(ServerMotd.Count, 1);
    EXPECT_EQ(ServerMotd.First->Str, "fresh server motd");
    const TChannel *Room = FindChannel("#room");
    ASSERT_EQ(Room->Motd.Count, 1);
    EXPECT_EQ(Room->Motd.First->Str, "fresh channel motd");
  });
  // A channel MOTD file that cannot be read gives the default MOTD.
  unlink(Server.Dir().File("chmotd.#room").c_str());
  Server.PostConsoleCommand(GuiChannelMotd, "#room");
  ASSERT_TRUE(Server.WaitPasses(2));
  // The file gave one line, so more than one shows that the default text has replaced it.
  Server.Locked([] { EXPECT_GT(FindChannel("#room")->Motd.Count, 1); });
}

TEST(GuiCommands, LinkLogGoesToModeratorsThatDoNotHideServerNotices) {
  TestServer Server;
  Server.Start([] {
    RegisterUser("modone", 2);
    RegisterUser("modtwo", 2);
  });
  NapClient Shown = Server.LoggedIn("modone");
  NapClient Hidden = Server.LoggedIn("modtwo");
  NapClient Plain = Server.LoggedIn("plain");
  Server.Locked([] { db_online->FindUser("modtwo")->Flags |= modeServer; });
  Server.PostConsoleCommand(GuiLinkLog, "link up: peer.test");
  // Whatever else the logins told them, only the first moderator gets the line.
  auto Got = [](NapClient &C, int Ms) {
    // The text is compared as well as the number, because a login may bring other 404 frames.
    for (const NapFrame &F : C.FramesUntil(0xFFFF, Ms))
      if (F.Id == 404 && F.Text == "link up: peer.test")
        return true;
    return false;
  };
  // The moderator who must get the line comes first, with the long wait. Once he has it the
  // command has run, so a short wait will do for the two who must not.
  EXPECT_TRUE(Got(Shown, 1500));
  EXPECT_FALSE(Got(Hidden, 300));
  EXPECT_FALSE(Got(Plain, 300));
}

TEST(GuiCommands, SharedDatListsEveryLoggedInSharer) {
  TestServer Server;
  Server.Start();
  Server.PostConsoleCommand(GuiSharedDat, "");
  ASSERT_TRUE(Server.WaitPasses(2));
  EXPECT_EQ(Server.Dir().Read("shared.dat"), "# format: user \"filename\"\n");

  NapClient Alice = Server.LoggedIn("alice");
  ASSERT_TRUE(Alice.Send(
      100, "\"C:\\My Music\\song one.mp3\" 00000000000000000000000000000000 3000000 128 44100 240"));
  ASSERT_TRUE(
      Alice.Send(100, "\"C:\\tunes\\other.mp3\" 00000000000000000000000000000000 3000000 128 44100 240"));
  // The shares are taken in on the server thread, so a list asked for before both are counted
  // could miss one.
  ASSERT_TRUE(Server.WaitUntil([] {
    const TOnlineUser *U = db_online->FindUser("alice");
    return U && U->Local && U->Local->Shares && U->Local->Shares->Count == 2;
  }));
  Server.PostConsoleCommand(GuiSharedDat, "");
  ASSERT_TRUE(Server.WaitPasses(2));
  // Both names were sent in quotes, but only the one with a space is written with them.
  EXPECT_EQ(
      Server.Dir().Read("shared.dat"),
      "# format: user \"filename\"\nalice \"C:\\My Music\\song one.mp3\"\nalice C:\\tunes\\other.mp3\n");
}

} // namespace
