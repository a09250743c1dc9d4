#pragma once
// A real server with registered users from a "users.tzl" fixture and clients that log in over
// loopback, each from an address of its own, for the tests of the messages clients exchange through
// the server (transfers, browsing, whois).

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/classes2.h"
#include "base/convert.h"
#include "base/md5.h"
#include "base/quendstrings.h"
#include "base/vars.h"
#include "config/settings.h"
#include "loop/localusers.h"
#include "protocol/handler.h"
#include "state/share.h"
#include "state/users.h"
#include "support/napclient.h"
#include "support/testserver.h"
#include "transport/servers.h"

class PeerTest : public testing::Test {
protected:
  static constexpr uint32_t T0 = 1000000;
  static constexpr uint32_t Now = 1700000000;

  TestServer Server;
  std::string Users;
  // Addresses from 127.0.0.200 up: their values are above 2^31, so that a signed decimal would show.
  int Hosts = 199;

  // A registered nick (password "pw") with its level and user-mode flags; before Start.
  void Register(const std::string &Nick, uint8_t Level, uint32_t Flags = 0, uint32_t LastSeen = 1600000000) {
    Users += Nick + " " + EncodePassword("pw") + " " + std::to_string(Level) + " 0 0 10.0.0.1 " +
             std::to_string(LastSeen) + " " + std::to_string(UserModesToWire(Flags)) + " 1000000000 a b\r\n";
  }

  void Start(const std::function<void()> &Configure = {}) {
    Server.Dir().Write("users.tzl", "# VERSION 3\r\n" + Users);
    Server.SetTick(T0);
    Server.SetTime(Now);
    Server.Start([&] {
      // The port was found free on 127.0.0.1 only: other loopback addresses may hold it.
      Server_SocketsInterface = "127.0.0.1";
      OwnServerName = "brenvolt.test";
      Server_Alias = "testnet";
      if (Configure)
        Configure();
    });
  }

  // The Unix clock moves to T; handlers see it from the next pass on.
  void SetTime(uint32_t T) {
    Server.SetTime(T);
    Server.WaitPasses(1);
  }

  std::string NextAddress() { return "127.0.0." + std::to_string(++Hosts); }

  // A client logged in with message 2; its answers up to the statistics line are read.
  NapClient LogIn(const std::string &Nick, int DataPort = 6699, int Speed = 3) {
    return Server.LoggedIn(Nick, DataPort, Speed, NextAddress());
  }

  TOnlineUser *Online(const std::string &Nick) {
    return Server.Locked([&] { return db_online->FindUser(Nick); });
  }

  // The user's IP as the protocol sends it: an unsigned decimal.
  std::string IpOf(const std::string &Nick) {
    return Server.Locked([&] { return std::to_string(db_online->FindUser(Nick)->IP); });
  }

  // Shares files with message 100 (path, size, bitrate 128, 44100 Hz, 200 s) and waits until the server
  // has taken them all (Expected shares in the list).
  void Share(NapClient &C, const std::string &Nick, const std::vector<std::string> &Paths,
             uint64_t Size = 4000000) {
    for (const std::string &Path : Paths)
      ASSERT_TRUE(C.Send(100, "\"" + Path + "\" 00000000000000000000000000000000 " + std::to_string(Size) +
                                  " 128 44100 200"));
    const auto Count = static_cast<int32_t>(Paths.size());
    ASSERT_TRUE(Server.WaitUntil([&] {
      TLocalUser *Conn = db_online->FindUser(Nick)->Local;
      return Conn->Shares && Conn->Shares->Count >= Count;
    }));
  }

  // Runs one message of Nick's connection through the dispatcher with the given source kind, as a
  // service nick or a typed text command would (replies of kind 4 come as 403 in channel "#test").
  void Dispatch(const std::string &Nick, int32_t Id, const std::string &Text, uint8_t Query) {
    Server.Locked([&] {
      cmd.id = Id;
      cmd.cmd = Text;
      CmdChannel = "#test";
      ProcessCommand(db_online->FindUser(Nick)->Local, Query);
    });
  }

  // Every frame up to and including the first numbered Last, each as "<id> <text>".
  static std::vector<std::string> Until(NapClient &C, uint16_t Last, int Ms = 3000) {
    std::vector<std::string> Out;
    for (const NapFrame &F : C.FramesUntil(Last, Ms))
      Out.push_back(std::to_string(F.Id) + " " + F.Text);
    return Out;
  }

  // The texts of the frames numbered Id that arrive until nothing comes for Ms.
  static std::vector<std::string> Texts(NapClient &C, uint16_t Id, int Ms = 1000) {
    std::vector<std::string> Out;
    while (auto F = C.Next(Ms))
      if (F->Id == Id)
        Out.push_back(F->Text);
    return Out;
  }
};
