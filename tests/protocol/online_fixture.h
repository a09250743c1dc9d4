#pragma once
// A running server with registered users (levels, muzzles and cloaks from a "users.tzl" fixture) and
// settings from "config.tzl"; clients log in with message 2, each from a loopback address of its own.
// Commands that only service nicks and typed text commands send are run under the state mutex with
// their source kind, their replies read over the wire.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/convert.h"
#include "base/md5.h"
#include "loop/localusers.h"
#include "protocol/handler.h"
#include "state/users.h"
#include "support/napclient.h"
#include "support/testserver.h"

struct RegUser {
  std::string Nick;
  uint8_t Level = 1;
  uint32_t Flags = 0; // muzzle, cloak, user modes
};

class OnlineTest : public testing::Test {
protected:
  static constexpr uint32_t T0 = 1000000;
  static constexpr const char *Password = "pw";

  TestServer Server;
  // The clients of LogInAll by nick.
  std::map<std::string, NapClient> C;

  // Registered users (password "pw") and the configuration file, then the server with its clock
  // standing at T0.
  void Start(const std::vector<RegUser> &Users, const std::string &Config = "") {
    std::string File = "# VERSION 3\r\n";
    for (const RegUser &U : Users) {
      std::string Nick = U.Nick;
      Nick.resize(std::max<size_t>(22, Nick.size() + 1), ' ');
      File += Nick + EncodePassword(Password) + " " + std::to_string(U.Level) + " 0 0 0.0.0.0 0 " +
              std::to_string(UserModesToWire(U.Flags)) + " 946702800 \"\" \"\"\r\n";
    }
    Server.Dir().Write("users.tzl", File);
    if (!Config.empty())
      Server.Dir().Write("config.tzl", Config);
    Server.SetTick(T0);
    Server.Start();
  }

  // A client logged in with message 2 and read up to its statistics (214).
  NapClient LoggedIn(const std::string &Nick, int Speed = 3) { return Server.LoggedIn(Nick, 6699, Speed); }

  // Every nick logged in (link speed 3 unless Speeds names another) into C; the notices of the logins
  // are dropped.
  void LogInAll(const std::vector<std::string> &Nicks, const std::map<std::string, int> &Speeds = {}) {
    for (const std::string &Nick : Nicks) {
      const auto Speed = Speeds.find(Nick);
      C[Nick] = LoggedIn(Nick, Speed == Speeds.end() ? 3 : Speed->second);
    }
    DrainAll();
  }
  // A client whose user is gone (killed, a ghost) answers no fence: what it was sent before the server
  // let go of it has left already, and is dropped as it is.
  void DrainAll() {
    for (auto &[Nick, Client] : C)
      if (Online(Nick))
        Drain(Client);
      else
        while (Client.Next(0)) {
        }
  }

  TOnlineUser *Online(const std::string &Nick) {
    return Server.Locked([&] { return db_online->FindUser(Nick); });
  }
  uint32_t Flags(const std::string &Nick) {
    return Server.Locked([&] { return db_online->FindUser(Nick)->Flags; });
  }
  void SetFlags(const std::string &Nick, uint32_t Flags) {
    Server.Locked([&] { db_online->FindUser(Nick)->Flags = Flags; });
  }

  // Runs message Id of the logged-in local user Nick as source kind Query (a typed text command's
  // replies go to Channel).
  void Dispatch(const std::string &Nick, int32_t Id, const std::string &Text, uint8_t Query,
                const std::string &Channel = "#room") {
    Server.Locked([&] {
      TOnlineUser *User = db_online->FindUser(Nick);
      ASSERT_NE(User, nullptr) << Nick;
      cmd.id = Id;
      cmd.cmd = Text;
      CmdChannel = Channel;
      ProcessCommand(User->Local, Query);
    });
  }

  // Drops whatever the server sent C for what has been handled so far (up to the answer of a fence).
  static void Drain(NapClient &C) { EXPECT_TRUE(C.Fence()) << "no answer to the fence"; }

  // Exactly these frames arrive, and then nothing before a fence.
  static void ExpectFrames(NapClient &C, const std::vector<NapFrame> &Want) {
    std::vector<NapFrame> Got;
    while (Got.size() < Want.size())
      if (auto F = C.Next(3000))
        Got.push_back(*F);
      else
        break;
    EXPECT_EQ(ShowFrames(Got), ShowFrames(Want));
    const std::string Then = C.BeforeFence();
    EXPECT_EQ(Then, "") << "then also";
  }

  // The texts of the frames numbered Id up to and including the one whose text is Last; frames of
  // other numbers in between are skipped.
  static std::vector<std::string> TextsUntil(NapClient &C, uint16_t Id, const std::string &Last) {
    std::vector<std::string> Texts;
    while (auto F = C.Next(3000)) {
      if (F->Id != Id)
        continue;
      Texts.push_back(F->Text);
      if (F->Text == Last)
        break;
    }
    return Texts;
  }
};
