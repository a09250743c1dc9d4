#pragma once
// Channel tests: a running server whose clients log in with message 2 (OnlineTest), with helpers to
// join channels, read the language texts the server sends, look at the channels under the state
// mutex, and run commands of users on a linked server or of a linked server itself.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/quendstrings.h"
#include "config/lang.h"
#include "protocol/handler.h"
#include "protocol/online_fixture.h"
#include "state/channels.h"
#include "state/users.h"
#include "transport/servers.h"

class ChannelTest : public OnlineTest {
protected:
  // Channels may be created by anybody unless the test's configuration says otherwise.
  void StartChannels(const std::vector<RegUser> &Users, const std::string &Channels = "AllowCreate=1\r\n",
                     const std::string &MoreConfig = "") {
    Start(Users, "[Channels]\r\n" + Channels + MoreConfig);
  }

  // Nick joins Channel (the whole answer is read) and every other client's notices are dropped.
  void Join(const std::string &Nick, const std::string &Channel) {
    ASSERT_TRUE(C[Nick].Send(400, Channel));
    ASSERT_TRUE(C[Nick].Expect(409, 3000))
        << Nick << " did not join " << Channel << ": " << ShowFrames(C[Nick].Skipped());
    DrainAll();
  }

  // Sends a message and waits until the server has run it and flushed every answer.
  void Say(const std::string &Nick, uint16_t Id, const std::string &Text) {
    ASSERT_TRUE(C[Nick].Send(Id, Text));
    Server.WaitPasses(3);
  }

  std::string Msg(int32_t Index, const std::string &P1 = {}, const std::string &P2 = {},
                  const std::string &P3 = {}, const std::string &P4 = {}) {
    return Server.Locked([&] { return GetMsg5(Index, P1, P2, P3, P4); });
  }

  template <typename Fn> auto OnChannel(const std::string &Name, Fn F) {
    return Server.Locked([&] {
      TChannel *Channel = FindChannel(Name);
      EXPECT_NE(Channel, nullptr) << Name;
      return F(Channel);
    });
  }
  bool Exists(const std::string &Name) {
    return Server.Locked([&] { return FindChannel(Name) != nullptr; });
  }
  std::vector<std::string> Strings(const std::string &Name, TSList TChannel::*List) {
    return OnChannel(Name, [&](TChannel *Channel) {
      std::vector<std::string> R;
      for (const TStringHashItem *P = (Channel->*List).First; P; P = P->Next)
        R.push_back(P->Str);
      return R;
    });
  }
  // A command of Nick, a user of a linked server, as that server relays it.
  void Relayed(const std::string &Nick, int32_t Id, const std::string &Text) {
    Server.Locked([&] {
      cmd.id = Id;
      cmd.cmd = Text;
      CmdUser = db_online->FindUser(Nick);
      ASSERT_NE(CmdUser, nullptr) << Nick;
      CmdLocal = nullptr;
      ProcessCommand(nullptr, qRelayed);
    });
    Server.WaitPasses(3);
  }

  // A linked server's own message, as the link dispatcher hands it to Handler.
  void FromLink(void (*Handler)(), int32_t Id, const std::string &Text) {
    Server.Locked([&] {
      cmd.id = Id;
      cmd.cmd = Text;
      query = qServer;
      CmdUser = nullptr;
      CmdLocal = nullptr;
      Handler();
    });
    Server.WaitPasses(3);
  }
};
