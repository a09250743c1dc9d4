#include "loop/hooks.h"

#include <gtest/gtest.h>

#include <string>

#include "link/loophooks.h"
#include "loop/localusers.h"
#include "state/notify.h"
#include "state/users.h"

namespace {

size_t Count(const std::string &Text, const std::string &Part) {
  size_t N = 0;
  for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1))
    N++;
  return N;
}

void Nothing() {}

// A table's value must give every entry: one left out is a build error, never a stand-in or a null
// pointer found when it is called.
template <class T>
concept BuiltEmpty = requires {
  T{};
};
static_assert(!BuiltEmpty<TPassHooks> && !BuiltEmpty<TClientHooks> && !BuiltEmpty<TLinkHooks> &&
              !BuiltEmpty<TWindowHooks> && !BuiltEmpty<TStateNotify>);
template <class T>
concept BuiltWithoutServicesQuiet = requires {
  T{.StartServices = Nothing,
    .TellLinksOfStop = Nothing,
    .ShutDown = Nothing,
    .CheckNapigator = Nothing,
    .CheckDagsta = Nothing,
    .NudgeDyndns = Nothing};
};
static_assert(!BuiltWithoutServicesQuiet<TPassHooks>);

} // namespace

// An entry called before its table was filled says so, once, and answers as if there were nothing to
// do: no link waits, the services are quiet, a frame is not handled.
TEST(LoopHooks, EntriesNotInstalledSaySoAndAnswerNeutrally) {
  const TPassHooks Pass = NotInstalledPassHooks;
  const TClientHooks Client = NotInstalledClientHooks;
  const TLinkHooks Links = NotInstalledLinkHooks;
  const TStateNotify Notify = NotInstalledStateNotify;
  testing::internal::CaptureStderr();
  Links.ServeLinks();
  Links.ServeLinks();
  EXPECT_EQ(Links.LinkWaitMs(), -1);
  EXPECT_EQ(Links.LagMeterWaitMs(), -1);
  EXPECT_FALSE(Links.LinkReadsWaiting());
  EXPECT_EQ(Links.NewReportText(), "");
  int32_t Type = 752;
  std::string Data = "pong";
  Links.PingAllReply(Type, Data);
  EXPECT_EQ(Type, 752);
  EXPECT_EQ(Data, "pong");
  EXPECT_TRUE(Pass.ServicesQuiet());
  EXPECT_FALSE(Client.ProcessClientFrame(nullptr, 2, "nick", false));
  TOnlineUser User;
  Notify.UserGone(User);
  const std::string Told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Count(Told, "Hook ServeLinks called before it was installed"), 1u) << Told;
  for (const char *Name : {"LinkWaitMs", "ServicesQuiet", "ProcessClientFrame", "PingAllReply", "UserGone"})
    EXPECT_EQ(Count(Told, std::string("Hook ") + Name + " "), 1u) << Name << "\n" << Told;
}

// The start-up's one call fills what the state model tells as well: a user's record freed while he is
// logged in leaves his connection without it, with no session lists created.
TEST(LoopHooks, InstallHooksFillsTheStateNotifications) {
  StateNotify = NotInstalledStateNotify;
  InstallHooks();
  TOnlineUsers Users;
  TOnlineUser Rec;
  ResetOnlineUser(Rec);
  Rec.Nick = "leaver";
  TOnlineUser *User = Users.AddUser(Rec);
  ASSERT_NE(User, nullptr);
  TLocalUser Conn;
  Conn.User = User;
  User->Local = &Conn;
  testing::internal::CaptureStderr();
  Users.DeleteUser(User);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(Conn.User, nullptr);
}
