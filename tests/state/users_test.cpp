#include "state/users.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/convert.h"
#include "base/quendstrings.h"
#include "base/vars.h"
#include "config/settings.h"
#include "loop/localusers.h"
#include "protocol/statenotify.h"
#include "support/napclient.h"
#include "support/tempdir.h"
#include "support/testserver.h"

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
  EXPECT_EQ(First->UploadsAccepted, 0);
  EXPECT_EQ(Users.Count(), 2);
  // Letter case does not matter; the first record added wins.
  EXPECT_EQ(Users.FindUser("ab"), First);
  EXPECT_EQ(Users.FindUser("AB"), First);
  EXPECT_EQ(Users.FindUser("a"), nullptr);
  EXPECT_EQ(Users.FindUser("abc"), nullptr);

  // The server tells the connection through the state's notifications, filled in at its start.
  RegisterStateNotify();
  TLocalUser Conn;
  Conn.User = First;
  First->Local = &Conn;
  Users.DeleteUser(First);
  EXPECT_EQ(Conn.User, nullptr);
  EXPECT_EQ(Users.FindUser("ab"), Second);
  EXPECT_EQ(Users.IPBuckets[(0x0100007Fu >> 12) & 1023].Count, 1);
  Users.DeleteUser(nullptr);
  EXPECT_EQ(Users.Count(), 1);
}

TEST(UsersTest, RecordWithoutNickBucketIsRefused) {
  TOnlineUsers Users;
  for (const char *Nick : {"a", "", ".ab", "a.b", "#x"}) {
    EXPECT_EQ(Users.AddUser(Record(Nick, 0x0100007F)), nullptr) << Nick;
    EXPECT_EQ(Users.FindUser(Nick), nullptr) << Nick;
  }
  EXPECT_EQ(Users.Count(), 0);
  EXPECT_EQ(Users.IPBuckets[ExtractBits12(0x0100007F)].Count, 0);
}

// A record whose address changes moves to the bucket of its new address, so that deleting it later
// leaves no pointer behind in either bucket (the sanitizer would report the stale one).
TEST(UsersTest, ChangeIPMovesTheRecordBetweenBuckets) {
  TOnlineUsers Users;
  const uint32_t Old = 0x0100007F, New = 0x0A3C000A; // 127.0.0.1, 10.0.60.10
  ASSERT_NE(ExtractBits12(Old), ExtractBits12(New));
  TOnlineUser *Other = Users.AddUser(Record("other", Old));
  TOnlineUser *U = Users.AddUser(Record("mover", Old));
  Users.ChangeIP(U, New);
  EXPECT_EQ(U->IP, New);
  EXPECT_EQ(Users.IPBuckets[ExtractBits12(Old)].Count, 1);
  EXPECT_EQ(Users.IPBuckets[ExtractBits12(Old)].List[0], Other);
  EXPECT_EQ(Users.IPBuckets[ExtractBits12(New)].IndexOf(U), 0);
  EXPECT_EQ(Users.CountByIP(New, true), 1);
  EXPECT_EQ(Users.CountByIP(Old, true), 1);
  Users.DeleteUser(U);
  EXPECT_EQ(Users.IPBuckets[ExtractBits12(New)].Count, 0);
  for (const TMyList &Bucket : Users.IPBuckets)
    EXPECT_LT(Bucket.IndexOf(U), 0);
  // A record that is not in the table only changes its field.
  TOnlineUser Loose = Record("loose", Old);
  Users.ChangeIP(&Loose, New);
  EXPECT_EQ(Loose.IP, New);
  EXPECT_EQ(Users.IPBuckets[ExtractBits12(New)].Count, 0);
}

TEST(UsersTest, CountAndListByIP) {
  TOnlineUsers Users;
  const uint32_t IP = 0x0100007F;
  const uint32_t SameBucket = IP + 1; // 127.0.0.2: same bucket, other address
  ASSERT_EQ(ExtractBits12(IP), ExtractBits12(SameBucket));
  TOnlineUser Mod = Record("mod", IP);
  Mod.Level = 2;
  TOnlineUser *A = Users.AddUser(Record("one", IP));
  TOnlineUser *M = Users.AddUser(Mod);
  Users.AddUser(Record("neighbour", SameBucket));
  TOnlineUser Leech = Record("leech", IP);
  Leech.Level = 0;
  TOnlineUser *L = Users.AddUser(Leech);
  EXPECT_EQ(Users.CountByIP(IP, true), 3);
  EXPECT_EQ(Users.CountByIP(IP, false), 2) << "moderators are not counted";
  EXPECT_EQ(Users.CountByIP(0x0200007F, true), 0);

  TMyList List;
  List.Add(nullptr);
  EXPECT_EQ(Users.ListByIP(IP, List), 3);
  ASSERT_EQ(List.Count, 3);
  EXPECT_EQ(List.List[0], A);
  EXPECT_EQ(List.List[1], M);
  EXPECT_EQ(List.List[2], L);
  EXPECT_EQ(Users.ListByIP(0x0200007F, List), 0);
  EXPECT_EQ(List.Count, 0) << "the list is emptied even when nothing matches";
}

TEST(UsersTest, AllowedClonesExemptMatchingAddresses) {
  TempDir Dir;
  Dir.Write("allowed_clones.tzl", "10.1.*\r\n192.168.0.7\r\n");
  const std::string SavedAppDir = AppDir;
  const bool SavedSetting = Clonekiller_Allowed_Clones;
  AppDir = Dir.Path();
  {
    TOnlineUsers Users;
    EXPECT_EQ(Users.AllowedClones.Count, 2);
    const uint32_t Exempt = StrToIp("10.1.2.3"), Plain = StrToIp("10.2.2.3");
    for (uint32_t IP : {Exempt, Exempt, Plain, Plain})
      Users.AddUser(Record("u" + std::to_string(Users.Count()), IP));
    Clonekiller_Allowed_Clones = true;
    EXPECT_EQ(Users.CountByIP(Exempt, true), 0);
    EXPECT_EQ(Users.CountByIP(Plain, true), 2);
    Clonekiller_Allowed_Clones = false;
    EXPECT_EQ(Users.CountByIP(Exempt, true), 2);
  }
  AppDir = SavedAppDir;
  Clonekiller_Allowed_Clones = SavedSetting;
}

// Transfer counts above 65535 (loaded from a registered record) survive the copy into the table.
TEST(UsersTest, TransferCountsAreThirtyTwoBits) {
  TOnlineUsers Users;
  TOnlineUser R = Record("busy", 0x0100007F);
  R.TotalUploads = 70000;
  R.TotalDownloads = 4000000000u;
  TOnlineUser *U = Users.AddUser(R);
  EXPECT_EQ(U->TotalUploads, 70000u);
  EXPECT_EQ(U->TotalDownloads, 4000000000u);
}

// The console user's address is learnt from the first accepted connection (the server's own end of
// it); its record moves to the IP bucket of that address, where the table looks for it.
TEST(UsersServer, ConsoleAddressChangeMovesItsRecord) {
  TestServer Server;
  Server.Start([] { Server_SocketsInterface = "0.0.0.0"; });
  // 127.16.0.1 lies in IP bucket 1, the console user's record starts in bucket 0 (no address yet).
  const uint32_t Address = StrToIp("127.16.0.1");
  ASSERT_NE(ExtractBits12(Address), 0u);
  const int Sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in To{};
  To.sin_family = AF_INET;
  To.sin_port = htons(Server.Port());
  To.sin_addr.s_addr = Address;
  ASSERT_EQ(connect(Sock, reinterpret_cast<sockaddr *>(&To), sizeof To), 0);
  ASSERT_TRUE(Server.WaitUntil([] { return db_local->Count == 2; }));
  Server.Locked([&] {
    TOnlineUser *Console = ConsoleUser->User;
    EXPECT_EQ(Console->IP, Address);
    EXPECT_GE(db_online->IPBuckets[ExtractBits12(Address)].IndexOf(Console), 0);
    EXPECT_LT(db_online->IPBuckets[0].IndexOf(Console), 0);
    EXPECT_EQ(db_online->CountByIP(Address, true), 1);
  });
  close(Sock);
}
