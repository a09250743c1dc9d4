#pragma once
// A real server in the test process: the engine started on a free loopback port with a temporary
// application directory (holding the language files), driven by its own server thread exactly as in
// the program. Tests talk to it with NapClient; they may read and change its state under the state
// mutex, set its clock, and stop it. One server per process at a time: the engine lives in globals.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/class_doublecmdlist.h"
#include "loop/thread.h"
#include "support/napclient.h"
#include "support/tempdir.h"

class TLocalUser;
class TServer;
struct TOnlineUser;

class TestServer {
public:
  TestServer();
  ~TestServer();
  TestServer(const TestServer &) = delete;
  TestServer &operator=(const TestServer &) = delete;

  const TempDir &Dir() const { return Dir_; }
  // The first client port.
  uint16_t Port() const { return Port_; }

  // Runs the start-up (the configuration is read from Dir), listens on Port() only, then runs
  // Configure under the state mutex to change settings before the server thread starts, starts it and
  // waits for its first pass. The shutdown pause is 0 ms unless the test sets ShutdownPauseMs. Unless
  // the test has put a resolver in ResolveHostHook, no name resolves, and Start waits for the
  // background resolution of the server's own address.
  void Start(const std::function<void()> &Configure = {});
  // The window's half of a shutdown; waits for the server thread and frees what outlives it.
  void Stop();
  bool Started() const { return Started_; }

  // Runs Fn with the state mutex held and returns its result.
  template <typename Fn> auto Locked(Fn F) {
    std::lock_guard<std::mutex> Guard(StateLock);
    return F();
  }

  // The tick clock and the Unix clock stand still at the given values until set again. The tick moves
  // under the state mutex, so no step of a pass sees it change half-way (call it without the mutex).
  void SetTick(uint32_t Ms);
  void AdvanceTick(uint32_t Ms);
  uint32_t Tick() const { return Tick_; }
  void SetTime(uint32_t UnixTime);

  // Waits until the server thread has run N more passes; False at the deadline.
  bool WaitPasses(int N = 2, int TimeoutMs = 5000);
  // Waits until Cond, checked under the state mutex between passes, holds.
  bool WaitUntil(const std::function<bool()> &Cond, int TimeoutMs = 5000);

  // Client connections in db_local (the console user not counted), and the most recent of them.
  int32_t Connections();
  TLocalUser *NewestConnection();
  // Logs Conn in as Nick without the login handlers: an online record tied to the connection.
  TOnlineUser *LogIn(TLocalUser *Conn, const std::string &Nick, uint8_t Level = 1);

  // A loopback address of its own for each call: 127.0.0.2, 127.0.0.3, ... (250 per third byte).
  std::string NewAddress();
  // A client connected from Address (NewAddress() when empty) and logged in with message 2 as Nick
  // (password "pw", client "TestClient 1.0"), its answers read up to the statistics line (214). A step
  // that fails fails the test.
  NapClient LoggedIn(const std::string &Nick, int DataPort = 6699, int Speed = 3,
                     const std::string &Address = "");
  // A user logged in now on the linked server "peer.test": a server record of its own, connected, past
  // its first minute (so not lagging) and without a link behind it; speed 5, data port 6699. The
  // default address is 10.0.0.1.
  TOnlineUser *AddRemoteUser(const std::string &Nick, uint8_t Level = 1, uint32_t IP = 0x0100000A);

  // Everything the server thread has posted to the window since the last call.
  std::vector<TNapDoubleCmd> TakeWindowItems();
  // Queues a command of the window, run as the console user by the next pass.
  void PostConsoleCommand(int32_t Id, const std::string &Text);

private:
  TempDir Dir_;
  uint16_t Port_ = 0;
  bool Started_ = false;
  uint32_t Tick_ = 0;
  int Hosts_ = 0;
  // Start installed the resolver that knows no names; the destructor takes it away.
  bool OwnResolver_ = false;
};

// An online record of Nick tied to Conn (none when nil), counted as a local and a network user. The
// state mutex is the caller's.
TOnlineUser *AddTestUser(TLocalUser *Conn, const std::string &Nick, uint8_t Level, uint32_t IP);
// A direct link named Name, logged in and past its first minute (so not lagging), added to db_servers;
// no socket behind it. The state mutex is the caller's.
TServer *AddLinkedServer(const std::string &Name);
// Registers Nick with Level and Password; under the state mutex, or before the server thread starts.
void RegisterUser(const std::string &Nick, uint8_t Level, const std::string &Password = "pw");
