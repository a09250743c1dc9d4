#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/slist.h"
#include "config/cmdline.h"
#include "loop/localusers.h"
#include "state/friends.h"
#include "support/testserver.h"

namespace {

bool HasItem(const std::vector<TNapDoubleCmd> &Items, int32_t Data, const std::string &Text) {
  for (const TNapDoubleCmd &Item : Items)
    if (Item.Id == 4 && Item.Data == Data && Item.Text1 == Text)
      return true;
  return false;
}

} // namespace

// A key is a nick a user can log in with: what is none (a blank, a byte above 127, punctuation outside
// the nick alphabet) would never match anybody, and a file holding it would not read back.
TEST(FriendsNick, KeyIsLowerCasedTrimmedAndOneLine) {
  EXPECT_EQ(FriendKey("  BoB\t"), "bob");
  EXPECT_EQ(FriendKey("[A]^{b}$"), "[a]^{b}$");
  EXPECT_EQ(FriendKey("Admin"), "admin");
  for (const char *NoNick : {"a b", "a\"b", "\xc3\xbc", "#hash", "operserv", "twenty_characters_xx"})
    EXPECT_EQ(FriendKey(NoNick), "") << NoNick;
  EXPECT_EQ(FriendKey("a\tb"), "");
  EXPECT_EQ(FriendKey("a\x7f"), "");
  EXPECT_EQ(FriendKey(" \r\n"), "");
  TSList List;
  EXPECT_TRUE(AddFriendNick(List, "Bob"));
  EXPECT_FALSE(AddFriendNick(List, " BOB "));
  EXPECT_TRUE(AddFriendNick(List, "amy"));
  EXPECT_EQ(List.First->Str, "amy");
  EXPECT_TRUE(RemoveFriendNick(List, "bOb"));
  EXPECT_FALSE(RemoveFriendNick(List, "bob"));
  EXPECT_EQ(List.Count, 1);
}

// Both lists load at start-up (a copy in list order goes to the backup directory), are written sorted
// by the save of every list, and survive a shutdown and a new start.
TEST(FriendsFiles, KeptAcrossSaveAndRestart) {
  TestServer Server;
  Server.Dir().Write("friends.tzl", "zed\r\nAmy\r\n");
  Server.Dir().Write("friends2", "heavy\n");
  Server.Start();
  EXPECT_EQ(Server.Dir().Read("backup/friends.tzl"), "zed\r\nAmy\r\n");
  EXPECT_EQ(Server.Dir().Read("backup/friends2.tzl"), "heavy\r\n");
  EXPECT_TRUE(Server.Locked([] { return IsFriend("AMY") && IsServerFriend("heavy") && !IsFriend("heavy"); }));
  EXPECT_NE(Server.Dir().Read("startup.log").find("mainform::create: loading friends list\r\n"),
            std::string::npos);

  Server.Locked([] {
    AddFriendNick(Friends, "Bob");
    AddFriendNick(Friends2, "carl");
  });
  EXPECT_TRUE(SaveAll());
  EXPECT_EQ(Server.Dir().Read("friends.tzl"), "Amy\r\nbob\r\nzed\r\n");
  EXPECT_EQ(Server.Dir().Read("friends2.tzl"), "carl\r\nheavy\r\n");

  Server.Locked([] { RemoveFriendNick(Friends, "zed"); });
  Server.Stop();
  EXPECT_EQ(Server.Dir().Read("friends.tzl"), "Amy\r\nbob\r\n");
  EXPECT_EQ(Server.Dir().Read("friends2.tzl"), "carl\r\nheavy\r\n");
  EXPECT_EQ(Friends.Count + Friends2.Count, 0) << "emptied at shutdown";

  Server.Start();
  EXPECT_TRUE(Server.Locked([] { return IsFriend("bob") && IsFriend("amy") && !IsFriend("zed"); }));
  EXPECT_TRUE(Server.Locked([] { return IsServerFriend("carl") && IsServerFriend("heavy"); }));
}

// The console's ignore list is saved one nick per line: a nick with a control character is refused
// with 324 and never reaches the file.
TEST(FriendsFiles, ConsoleIgnoreListKeepsOneNickPerLine) {
  TestServer Server;
  Server.Start();
  Server.TakeWindowItems();
  Server.PostConsoleCommand(322, "bad\tnick");
  Server.PostConsoleCommand(322, "Evil\r\nNick");
  Server.PostConsoleCommand(322, "Good");
  ASSERT_TRUE(Server.WaitPasses(3));
  const std::vector<TNapDoubleCmd> Items = Server.TakeWindowItems();
  EXPECT_TRUE(HasItem(Items, 324, "bad\tnick"));
  EXPECT_TRUE(HasItem(Items, 324, "Evil\r\nNick"));
  EXPECT_TRUE(HasItem(Items, 322, "Good"));
  EXPECT_TRUE(SaveAll());
  EXPECT_EQ(Server.Dir().Read("ignored.tzl"), "good\r\n");
  Server.Stop();
  EXPECT_EQ(Server.Dir().Read("ignored.tzl"), "good\r\n");
}

// A friends file that exists but cannot be read is logged, copied nowhere and never written over.
TEST(FriendsFiles, UnreadableFileIsKept) {
  TestServer Server;
  ASSERT_EQ(mkdir(Server.Dir().File("backup").c_str(), 0755), 0);
  Server.Dir().Write("backup/friends.tzl", "old\r\n");
  ASSERT_EQ(symlink("friends.tzl", Server.Dir().File("friends.tzl").c_str()), 0); // a loop: open fails
  Server.Start();
  EXPECT_NE(Server.Dir().Read("startup.log").find("mainform::create: cannot read \"friends.tzl\" !!!"),
            std::string::npos);
  EXPECT_EQ(Server.Dir().Read("backup/friends.tzl"), "old\r\n");
  Server.Locked([] { AddFriendNick(Friends, "new"); });
  EXPECT_FALSE(SaveAll());
  Server.Stop();
  char Target[64] = {};
  ASSERT_EQ(readlink(Server.Dir().File("friends.tzl").c_str(), Target, sizeof Target - 1), 11);
  EXPECT_STREQ(Target, "friends.tzl");
}
