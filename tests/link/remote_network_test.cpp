// Link administration across three servers in a chain A - B - C: pings, questions and settings
// answered by every server, the statistics of a server without users, a removal everywhere, a remote
// restart and shutdown whose wallops reach every server and whose password never reaches a log, and
// disconnects on a hub whose clock the test moves.

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "link/network_fixture.h"
#include "state/users.h"
#include "support/testserver.h"
#include "transport/servers.h"

namespace {

// The texts of the notices (404) that arrive within Ms.
std::vector<std::string> Notices(NapClient &C, int Ms) {
  std::vector<std::string> Out;
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  while (std::chrono::steady_clock::now() < Deadline)
    if (std::optional<NapFrame> F = C.Next(100); F && F->Id == 404)
      Out.push_back(F->Text);
  return Out;
}

bool Has(const std::vector<std::string> &Lines, const std::string &Prefix) {
  for (const std::string &L : Lines)
    if (L.rfind(Prefix, 0) == 0)
      return true;
  return false;
}

// Reads frames numbered Id until a line starting with each of Prefixes has come (then True) or Ms
// have passed; the lines read are kept in Got.
bool HearsAll(NapClient &C, uint16_t Id, const std::vector<std::string> &Prefixes, std::vector<std::string> &Got,
              int Ms = 5000) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  auto All = [&] {
    for (const std::string &P : Prefixes)
      if (!Has(Got, P))
        return false;
    return true;
  };
  while (!All() && std::chrono::steady_clock::now() < Deadline)
    if (std::optional<NapFrame> F = C.Next(100); F && F->Id == Id)
      Got.push_back(F->Text);
  return All();
}

class RemoteChain : public testing::Test {
protected:
  LinkNode A{"a.test", 201, "consa"}, B{"b.test", 202, "consb"}, C{"c.test", 203, "consc"};
  NapClient Top, Boss, OpC, ModC;

  void SetUp() override {
    A.Knows(B, 9);
    B.Knows(A, 9);
    B.Knows(C, 9);
    C.Knows(B, 9);
    C.Config("RemoteShutDownOK=1\r\n");
    for (LinkNode *N : {&A, &B, &C})
      N->Knows("idle.test", 1, 0);
    for (LinkNode *N : {&A, &B, &C})
      N->Config("RemoteAdminPass=opensesame\r\n[Log]\r\nServerCommands=1\r\nLogCommands=1\r\nSaveToFile=1\r\n");
    A.Register("top", 4);
    A.Register("boss", 3);
    C.Register("opc", 4);
    C.Register("modc", 2);
    B.Register("modb", 2);
    ASSERT_NO_FATAL_FAILURE(A.Start());
    ASSERT_NO_FATAL_FAILURE(B.Start());
    ASSERT_NO_FATAL_FAILURE(C.Start());
    Top = A.LogIn("top");
    Boss = A.LogIn("boss");
    OpC = C.LogIn("opc");
    ModC = C.LogIn("modc");
    ASSERT_TRUE(Top.Send(10100, "b.test"));
    ASSERT_TRUE(Has(Notices(Top, 8000), "Server b.test logged in")) << "a.test did not link";
    ASSERT_TRUE(OpC.Send(10100, "b.test"));
    ASSERT_TRUE(Eventually([&] { return SeesUser(Top, "modc"); }, 20000)) << "c.test did not link";
    Notices(Top, 300);
  }

  void TearDown() override {
    if (HasFailure())
      for (const LinkNode *N : {&A, &B, &C})
        std::cerr << "--- " << N->Name() << " ---\n" << N->Output() << N->Dir().Read("server.log");
  }
};

// A chain A - B - C whose hub B is the in-process server, so that its clock can pass a link's first
// minute without waiting for it. An admin on each server.
class DisconnectChain : public testing::Test {
protected:
  TestServer B;
  LinkNode A{"a.test", 201, "consa"}, C{"c.test", 203, "consc"};
  NapClient Top, OpC, Bob;

  void SetUp() override {
    A.Knows("b.test", B.Port(), 9);
    C.Knows("b.test", B.Port(), 9);
    A.Register("top", 4);
    C.Register("opc", 4);
    ASSERT_NO_FATAL_FAILURE(A.Start());
    ASSERT_NO_FATAL_FAILURE(C.Start());
    B.Dir().Write("config.tzl", "[Server]\r\nReportHost=b.test\r\nServerHandle=202\r\nAlias=b.test\r\n"
                                "AutoLinkEnabled=0\r\n[Console]\r\nUser=consb\r\n");
    B.Dir().Write("servers.tzl", "# Version 2\r\n" + LinkNode::ServerLine("a.test", A.Port(), 9, "pw1", "pw1") +
                                     LinkNode::ServerLine("c.test", C.Port(), 9, "pw1", "pw1"));
    B.SetTick(1000000);
    B.Start();
    Bob = B.LoggedIn("bob");
    B.Locked([] { db_online->FindUser("bob")->Level = 3; });
    Top = A.LogIn("top");
    OpC = C.LogIn("opc");
    ASSERT_NO_FATAL_FAILURE(Link(Top, "a.test"));
    ASSERT_NO_FATAL_FAILURE(Link(OpC, "c.test"));
    ASSERT_TRUE(Eventually([&] { return SeesUser(Top, "opc"); })) << "the chain did not form";
    for (NapClient *Client : {&Top, &OpC, &Bob})
      Notices(*Client, 300);
  }

  // Admin's server links to the hub, which then counts Name logged in.
  void Link(NapClient &Admin, const std::string &Name) {
    ASSERT_TRUE(Admin.Send(10100, "b.test"));
    ASSERT_TRUE(B.WaitUntil(
        [&] {
          const TServer *S = FindServer(Name, false);
          return S && S->LoggedIn && !LinkPending;
        },
        20000))
        << Name << " did not link";
  }

  void TearDown() override {
    if (HasFailure())
      for (const LinkNode *N : {&A, &C})
        std::cerr << "--- " << N->Name() << " ---\n" << N->Output() << N->Dir().Read("server.log");
  }
};

} // namespace

// 10101 on the hub: past the link's first minute the peer is asked to close (8027) and both sides drop
// the link and tell their moderators; in its first minute the link counts as lagging, is dropped
// without asking, and the peer finds the connection closed. The far end cannot drop a link it does
// not hold.
TEST_F(DisconnectChain, SettledLinkAsksThePeerYoungLinkDoesNot) {
  ASSERT_TRUE(OpC.Send(10101, "a.test"));
  EXPECT_TRUE(Has(Notices(OpC, 1500), "Server a.test is not directly linked"));

  B.AdvanceTick(61000);
  ASSERT_TRUE(B.WaitPasses(2));
  ASSERT_TRUE(Bob.Send(10101, "a.test"));
  EXPECT_TRUE(Has(Notices(Bob, 2000), "Link to a.test closed at the request of bob"));
  std::vector<std::string> Got = Notices(Top, 3000);
  EXPECT_TRUE(Has(Got, "Link to b.test closed at the request of bob")) << ::testing::PrintToString(Got);
  EXPECT_FALSE(Has(Got, "Link to b.test lost")) << ::testing::PrintToString(Got);
  EXPECT_TRUE(Eventually([&] { return !SeesUser(OpC, "top"); }));

  ASSERT_NO_FATAL_FAILURE(Link(Top, "a.test"));
  ASSERT_TRUE(Eventually([&] { return SeesUser(OpC, "top"); }));
  Notices(Top, 300);
  ASSERT_TRUE(Bob.Send(10101, "a.test"));
  EXPECT_TRUE(Has(Notices(Bob, 2000), "Link to a.test closed at the request of bob"));
  // A dropped socket closes a few seconds later by the hub's clock.
  B.AdvanceTick(6000);
  Got = Notices(Top, 3000);
  EXPECT_TRUE(Has(Got, "Link to b.test lost: ")) << ::testing::PrintToString(Got);
  EXPECT_FALSE(Has(Got, "Link to b.test closed")) << ::testing::PrintToString(Got);
  EXPECT_TRUE(Eventually([&] { return !SeesUser(OpC, "top"); }));
}

TEST_F(RemoteChain, PingsQuestionsAndARemoteShutdown) {
  // A ping of the network: a pong from the hub and from the server behind it.
  ASSERT_TRUE(Boss.Send(10120, ""));
  std::vector<std::string> Got = Notices(Boss, 3000);
  EXPECT_TRUE(Has(Got, "Pong from server b.test [")) << ::testing::PrintToString(Got);
  EXPECT_TRUE(Has(Got, "Pong from server c.test [")) << ::testing::PrintToString(Got);
  // One server by name, and this server's own name.
  ASSERT_TRUE(Boss.Send(750, "c.test"));
  EXPECT_EQ(Boss.Expect(750, 5000).value_or(""), "c.test");
  ASSERT_TRUE(Boss.Send(750, "a.test"));
  EXPECT_EQ(Boss.Expect(750, 5000).value_or(""), "a.test");
  // C cannot be disconnected from A: it is not a direct link there.
  ASSERT_TRUE(Boss.Send(10101, "c.test"));
  EXPECT_TRUE(Has(Notices(Boss, 1000), "Server c.test is not directly linked"));

  // Every server answers the uptime question; the lists of links with their queue ages.
  ASSERT_TRUE(Boss.Send(8136, ""));
  Got = Notices(Boss, 3000);
  for (const char *Name : {"a.test", "b.test", "c.test"})
    EXPECT_TRUE(Has(Got, std::string(Name) + " Uptime: ")) << Name << ::testing::PrintToString(Got);
  ASSERT_TRUE(Boss.Send(8138, "b.test"));
  Got = Notices(Boss, 3000);
  EXPECT_TRUE(Has(Got, "b.test a.test      \t")) << ::testing::PrintToString(Got);
  EXPECT_TRUE(Has(Got, "b.test c.test      \t")) << ::testing::PrintToString(Got);
  EXPECT_TRUE(Has(Got, "b.test .")) << ::testing::PrintToString(Got);
  ASSERT_TRUE(Top.Send(8147, ""));
  Got = Notices(Top, 3000);
  for (const char *Name : {"a.test Users=", "b.test Users=", "c.test Users="})
    EXPECT_TRUE(Has(Got, Name)) << Name << ::testing::PrintToString(Got);

  // The statistics of the hub, which has no users: every line, the averages 0.
  ASSERT_TRUE(Boss.Send(8146, "b.test"));
  Got = Notices(Boss, 3000);
  ASSERT_FALSE(Got.empty());
  EXPECT_EQ(Got.front(), "b.test Statistics for b.test - Brenvolt 3.0.0 (b115)");
  EXPECT_TRUE(Has(Got, "b.test Local averages: 0 files/user, 0 GB/user.")) << ::testing::PrintToString(Got);
  EXPECT_EQ(Got.back(), "b.test .");
  EXPECT_GE(Got.size(), 18u);

  // A variable of the far server.
  ASSERT_TRUE(Boss.Send(8126, "c.test max_users"));
  Got = Notices(Boss, 3000);
  EXPECT_TRUE(Has(Got, "c.test max_users")) << ::testing::PrintToString(Got);

  // A variable set on every other server; each answers the operator.
  ASSERT_TRUE(Top.Send(8127, "max_users 77"));
  Got.clear();
  EXPECT_TRUE(HearsAll(Top, 404, {"b.test changed max_users to 77", "c.test changed max_users to 77"}, Got))
      << ::testing::PrintToString(Got);

  // Typed in a channel, the question is answered there by every server.
  ASSERT_TRUE(Boss.Send(400, "#ops"));
  ASSERT_TRUE(Boss.Send(402, "#ops >server uptime"));
  Got.clear();
  EXPECT_TRUE(HearsAll(Boss, 403, {"#ops a.test Uptime: ", "#ops b.test Uptime: ", "#ops c.test Uptime: "}, Got))
      << ::testing::PrintToString(Got);

  // An idle record removed everywhere: here at once, on the others by their consoles for the operator.
  ASSERT_TRUE(Top.Send(8134, "idle.test"));
  Got.clear();
  EXPECT_TRUE(HearsAll(Top, 404, {"top removed server idle.test"}, Got)) << ::testing::PrintToString(Got);
  Got.clear();
  EXPECT_TRUE(HearsAll(ModC, 404, {"top removed server idle.test"}, Got)) << ::testing::PrintToString(Got);

  // The shutdown of C: a wrong password, then the right one. C stops cleanly, its moderators see the
  // wallop, and A sees C's users leave.
  ASSERT_TRUE(Top.Send(8132, "c.test wrongword"));
  EXPECT_TRUE(Has(Notices(Top, 2000), "Invalid password"));
  ASSERT_TRUE(Top.Send(8132, "c.test opensesame"));
  EXPECT_EQ(ModC.Expect(627, 5000).value_or(""), "top Shutting down server c.test");
  // The wallop crosses the hub back to the operator's own server.
  EXPECT_EQ(Boss.Expect(627, 5000).value_or(""), "top Shutting down server c.test") << ShowFrames(Boss.Skipped());
  EXPECT_TRUE(Eventually([&] { return C.Dir().Read("startup.log").find("brenvoltd: end") != std::string::npos; }));
  EXPECT_TRUE(Eventually([&] { return !SeesUser(Top, "modc"); }));
  EXPECT_NE(A.Dir().Read("server.log").find("Received command [8132]"), std::string::npos);
  EXPECT_NE(C.Dir().Read("server.log").find("[8035]"), std::string::npos);
  // C saved its list of servers on the way out, without the removed record.
  const std::string List = C.Dir().Read("servers.tzl");
  EXPECT_NE(List.find("b.test "), std::string::npos) << List;
  EXPECT_EQ(List.find("idle.test"), std::string::npos) << List;
  for (const LinkNode *N : {&A, &B, &C}) {
    const std::string Log = N->Dir().Read("server.log");
    EXPECT_EQ(Log.find("opensesame"), std::string::npos) << N->Name();
    EXPECT_EQ(Log.find("wrongword"), std::string::npos) << N->Name();
  }
}

// A restart ordered from A: the far server's wallop reaches the moderators of the hub, where the
// operator is behind the other link, and of the operator's own server.
TEST_F(RemoteChain, RestartWallopCrossesTheChain) {
  NapClient ModB = B.LogIn("modb");
  ASSERT_TRUE(Top.Send(800, "c.test"));
  const std::string Wallop = "top Restarting server c.test";
  EXPECT_EQ(ModC.Expect(627, 5000).value_or(""), Wallop);
  EXPECT_EQ(ModB.Expect(627, 5000).value_or(""), Wallop) << ShowFrames(ModB.Skipped());
  EXPECT_EQ(Boss.Expect(627, 5000).value_or(""), Wallop) << ShowFrames(Boss.Skipped());
  EXPECT_TRUE(Eventually([&] { return !SeesUser(Top, "modc"); }));
}
