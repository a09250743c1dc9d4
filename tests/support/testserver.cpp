/*
 * Runs the engine inside the test process: the constructor picks a port and fills the directory,
 * Start brings up the globals and the server thread, and Stop, called by the destructor if need
 * be, takes them down. Lists such as db_local and db_online are shared with the server thread, so
 * the methods reach them through Locked, while the free functions at the end leave locking to
 * their caller. Waits poll once a millisecond against a steady-clock deadline, which the test
 * clock does not move.
 */
#include "support/testserver.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "base/classes2.h"
#include "base/convert.h"
#include "base/logging.h"
#include "base/md5.h"
#include "base/quendstrings.h"
#include "base/slxsock.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/settings.h"
#include "link/startup.h"
#include "loop/localusers.h"
#include "state/ips.h"
#include "state/registered.h"
#include "state/users.h"
#include "support/napclient.h"
#include "transport/servers.h"

namespace {

void CopyDataFile(const std::string &Name, const std::string &ToDir) {
  const char *Source = std::getenv("BRENVOLT_SOURCE_DIR");
  if (!Source)
    throw std::runtime_error("BRENVOLT_SOURCE_DIR is not set");
  // ToDir must end in "/", since the name is appended as it stands.
  std::filesystem::copy_file(std::string(Source) + "/data/" + Name, ToDir + Name,
                             std::filesystem::copy_options::overwrite_existing);
}

} // namespace

TestServer::TestServer() {
  Port_ = FreeLoopbackPort();
  if (Port_ == 0)
    throw std::runtime_error("no free loopback port");
  CopyDataFile("english.lng", Dir_.Path());
  CopyDataFile("brenvolt.msg", Dir_.Path());
  ShutdownPauseMs = 0;
}

TestServer::~TestServer() {
  if (Started_)
    Stop();
  // Only a hook installed by Start is removed; one the test set stays. Stop has run by now, so the
  // server thread no longer needs it.
  if (OwnResolver_)
    ResolveHostHook = nullptr;
  ClearTestClock();
  // The pause is a global that the constructor set to 0, so it is put back for the next user of
  // the process.
  ShutdownPauseMs = 5000;
}

void TestServer::Start(const std::function<void()> &Configure) {
  // No test looks a name up in the system's resolver: unless the test put a resolver of its own in
  // place, every name resolves to nothing.
  if (!ResolveHostHook) {
    ResolveHostHook = [](const std::string &, TMyStrings &) {};
    OwnResolver_ = true;
  }
  AppDir = Dir_.Path();
  BackupDir = AppDir + "backup/";
  InitStartupLog();
  ServerStartup();
  // These settings come after ServerStartup, which reads the configuration, so they override what
  // it loaded. Configure runs last and can override even the port and interface set here.
  Locked([&] {
    for (int I = 0; I < ListenPortCount; I++)
      Server_Ports[I] = 0;
    Server_Ports[0] = Port_;
    Server_SocketsInterface = "127.0.0.1";
    if (Configure)
      Configure();
  });
  MainThread->Start();
  Started_ = true;
  if (!WaitPasses(1))
    throw std::runtime_error("the server thread does not run");
  // With the test's own resolver the test decides what to wait for; the built-in one answers at once.
  if (OwnResolver_)
    for (int I = 0; I < 5000 && IpResolverBusy(); I++)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TestServer::Stop() {
  StopServer();
  // The thread must have ended before FreeServer, or a running pass would lose the state it works
  // on.
  MainThread->WaitFor();
  FreeServer();
  Started_ = false;
}

void TestServer::SetTick(uint32_t Ms) {
  Tick_ = Ms;
  // A pass copies the tick when it starts and may be waiting in a pause right now; it goes on with the
  // new tick, as it would with the real clock, instead of finishing its work on the old one.
  Locked([&] {
    SetTestTicks(Ms);
    if (Started_)
      CurrentTick = Ms;
  });
}

// Counts from the last tick set here, 0 at first, not from the real clock.
void TestServer::AdvanceTick(uint32_t Ms) { SetTick(Tick_ + Ms); }

void TestServer::SetTime(uint32_t UnixTime) { SetTestUnixTime(UnixTime); }

bool TestServer::WaitPasses(int N, int TimeoutMs) {
  // Counted from the passes at entry: with PassCount at 40 and N = 2 the wait ends at 42.
  const uint64_t Target = PassCount + static_cast<uint64_t>(N);
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (PassCount < Target) {
    // A finished thread makes no more passes, so the wait fails at once instead of using up its
    // timeout.
    if (std::chrono::steady_clock::now() >= Deadline || (MainThread && MainThread->Finished()))
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool TestServer::WaitUntil(const std::function<bool()> &Cond, int TimeoutMs) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  // Cond is tried before the deadline is looked at, so even a timeout of 0 checks it once. The
  // mutex is free during the sleep, which lets the server thread get on.
  while (!Locked(Cond)) {
    if (std::chrono::steady_clock::now() >= Deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

int32_t TestServer::Connections() {
  // Three entries including the console user give 2; before the list exists the answer is 0.
  return Locked([] { return db_local ? db_local->Count - (ConsoleUser ? 1 : 0) : 0; });
}

TLocalUser *TestServer::NewestConnection() {
  return Locked([]() -> TLocalUser * {
    for (int32_t I = db_local->Count - 1; I >= 0; I--)
      if (db_local->List[I] != ConsoleUser)
        return static_cast<TLocalUser *>(db_local->List[I]);
    return nullptr;
  });
}

TOnlineUser *TestServer::LogIn(TLocalUser *Conn, const std::string &Nick, uint8_t Level) {
  return Locked([&] { return AddTestUser(Conn, Nick, Level, Conn->GetIP()); });
}

std::string TestServer::NewAddress() {
  Hosts_++;
  return "127.0." + std::to_string(Hosts_ / 250) + "." + std::to_string(Hosts_ % 250 + 1);
}

NapClient TestServer::LoggedIn(const std::string &Nick, int DataPort, int Speed, const std::string &Address) {
  NapClient C;
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; after a
  // failure the remaining steps still run and C is returned.
  EXPECT_TRUE(C.Connect(Port_, Address.empty() ? NewAddress() : Address));
  EXPECT_TRUE(
      C.Send(2, Nick + " pw " + std::to_string(DataPort) + " \"TestClient 1.0\" " + std::to_string(Speed)));
  EXPECT_TRUE(C.Expect(214, 3000)) << Nick << " did not log in: " << ShowFrames(C.Skipped());
  return C;
}

TServer *AddLinkedServer(const std::string &Name) {
  auto *Peer = new TServer();
  Peer->Name = Name;
  Peer->State = ssConnected;
  Peer->LoggedIn = true;
  Peer->StateTick = CurrentTick - 120000;
  db_servers->Add(Peer);
  return Peer;
}

TOnlineUser *TestServer::AddRemoteUser(const std::string &Nick, uint8_t Level, uint32_t IP) {
  return Locked([&] {
    // Every call adds another server record, so two remote users never share one.
    TServer *Peer = AddLinkedServer("peer.test");
    TOnlineUser R;
    ResetOnlineUser(R);
    R.Nick = Nick;
    R.NickHash = NickHash(Nick, true);
    R.Level = Level;
    R.IP = IP;
    R.DataPort = 6699;
    R.LinkSpeed = 5;
    R.LoginTime = NowUnix();
    R.Server = Peer;
    return db_online->AddUser(R);
  });
}

std::vector<TNapDoubleCmd> TestServer::TakeWindowItems() {
  return Locked([] { return sync_reply_list ? sync_reply_list->TakeAll() : std::vector<TNapDoubleCmd>{}; });
}

void TestServer::PostConsoleCommand(int32_t Id, const std::string &Text) {
  Locked([&] { cmd_list->AddCmd(Id, 0, Text, ""); });
}

TOnlineUser *AddTestUser(TLocalUser *Conn, const std::string &Nick, uint8_t Level, uint32_t IP) {
  TOnlineUser Rec;
  ResetOnlineUser(Rec);
  Rec.Nick = Nick;
  Rec.NickHash = NickHash(Nick, true);
  Rec.Client = "TestClient 1.0";
  Rec.Level = Level;
  Rec.IP = IP;
  Rec.Local = Conn;
  TOnlineUser *User = db_online->AddUser(Rec);
  // Conn->User takes the pointer AddUser returned, not the address of Rec, which is gone when this
  // function returns.
  if (Conn)
    Conn->User = User;
  LocalUsers++;
  NetworkUsers++;
  return User;
}

void RegisterUser(const std::string &Nick, uint8_t Level, const std::string &Password) {
  TRegisteredUser Rec;
  ResetRegisteredUser(Rec);
  Rec.Nick = Nick;
  Rec.Password = EncodePassword(Password);
  Rec.Level = Level;
  db_registered->AddUser(Rec);
}
