/*
 * Checks how online users are indexed by nick and address, and how records enter and leave the
 * list. Deleting a record must also unhook it from its connection and from its address bucket.
 */
#include "server/users.h"

#include "base/quendstrings.h"
#include "server/localusers.h"

#include <gtest/gtest.h>

namespace {
TOnlineUser Record(const std::string &Nick, uint32_t IP) {
  TOnlineUser R;
  ResetOnlineUser(R);
  R.Nick = Nick;
  R.NickHash = NickHash(Nick, true);
  R.IP = IP;
  return R;
}
} // namespace

TEST(UsersTest, NickBuckets) {
  EXPECT_EQ(NickBucket("ab"), 1);
  EXPECT_EQ(NickBucket("Ab"), NickBucket("aB"));
  // The index is first * 46 + second: "ab" gives 0 * 46 + 1 = 1. A character outside the 46 gives
  // -1.
  EXPECT_EQ(NickBucket("$$"), 45 * 46 + 45);
  EXPECT_EQ(NickBucket("a"), -1);
  EXPECT_EQ(NickBucket("a."), -1);
  EXPECT_EQ(NickBucket(".a"), -1);
  EXPECT_EQ(NickCharIndex('_'), 36);
  EXPECT_EQ(NickCharIndex('9'), 35);
}

TEST(UsersTest, FindAddDelete) {
  TOnlineUsers Users;
  TOnlineUser R = Record("Ab", 0x0100007F);
  R.UploadsAccepted = 7;
  TOnlineUser *First = Users.AddUser(R);
  TOnlineUser *Second = Users.AddUser(Record("aB", 0x0100007F));
  // The count set in the passed record is not taken over.
  EXPECT_EQ(First->UploadsAccepted, 0);
  EXPECT_EQ(Users.Count(), 2);
  // Letter case does not matter; the first record added wins.
  EXPECT_EQ(Users.FindUser("ab"), First);
  EXPECT_EQ(Users.FindUser("AB"), First);
  EXPECT_EQ(Users.FindUser("a"), nullptr);
  EXPECT_EQ(Users.FindUser("abc"), nullptr);

  TLocalUser Conn;
  Conn.User = First;
  First->Local = &Conn;
  Users.DeleteUser(First);
  EXPECT_EQ(Conn.User, nullptr);
  EXPECT_EQ(Users.FindUser("ab"), Second);
  // 0x0100007F >> 12 is 0x1000, and & 1023 gives bucket 0.
  EXPECT_EQ(Users.IPBuckets[(0x0100007Fu >> 12) & 1023].Count, 1);
  Users.DeleteUser(nullptr);
  EXPECT_EQ(Users.Count(), 1);
}
