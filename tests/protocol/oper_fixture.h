#pragma once
// Moderator and operator tests: the channel fixture's running server, with the clock standing at a
// fixed Unix time, a recorder of the messages the server hands to its links, and helpers for logins
// that the server refuses and for the state of online and registered users.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol/chan_fixture.h"
#include "protocol/reply.h"
#include "state/registered.h"
#include "transport/servers.h"

class OperTest : public ChannelTest {
protected:
  static constexpr uint32_t Now = 1700000000;

  // Link messages: (server name, message number, text).
  struct SentLink {
    std::string Server;
    int32_t Id;
    std::string Text;
  };
  std::vector<SentLink> LinkSent;

  void SetUp() override {
    Server.SetTime(Now);
    SendServerCommandHook = [this](TServer *S, int32_t Id, const std::string &Text) {
      LinkSent.push_back({S->Name, Id, Text});
    };
  }
  void TearDown() override {
    if (Server.Started())
      Server.Stop();
    SendServerCommandHook = nullptr;
  }

  std::vector<SentLink> TakeLinkSent() {
    return Server.Locked([&] { return std::exchange(LinkSent, {}); });
  }

  // The first frame the server answers a login of Nick with message 2 from an address of its own.
  std::optional<NapFrame> LoginAnswer(const std::string &Nick, const std::string &Client = "TestClient 1.0",
                                      const std::string &Address = "") {
    NapClient L;
    EXPECT_TRUE(L.Connect(Server.Port(), Address.empty() ? Server.NewAddress() : Address));
    EXPECT_TRUE(L.Send(2, Nick + " pw 6699 \"" + Client + "\" 3"));
    return L.Next(3000);
  }
  // A login that succeeds answers 3 (the e-mail line) first.
  bool LoginRefused(const std::string &Nick, const std::string &Address = "") {
    auto F = LoginAnswer(Nick, "TestClient 1.0", Address);
    return F && F->Id == 0;
  }

  template <typename Fn> auto OnUser(const std::string &Nick, Fn F) {
    return Server.Locked([&] {
      TOnlineUser *U = db_online->FindUser(Nick);
      EXPECT_NE(U, nullptr) << Nick;
      return F(U);
    });
  }
  // The registered record of Nick, copied; nothing when the nick is not registered.
  std::optional<TRegisteredUser> Reg(const std::string &Nick) {
    return Server.Locked([&]() -> std::optional<TRegisteredUser> {
      const TRegisteredUser *R = db_registered->FindUser(Nick);
      return R ? std::optional<TRegisteredUser>(*R) : std::nullopt;
    });
  }
  // The record of the linked server "peer.test" (made by AddRemoteUser) counts as logged in, so that
  // relays reach the recorder as 8003 texts "<number> <handle> <nick> <text>".
  void LinkPeer() {
    Server.Locked([] {
      for (int32_t I = 0; I < db_servers->Count; I++)
        static_cast<TServer *>(db_servers->List[I])->LoggedIn = true;
    });
  }
  // The texts of the relays (8003) recorded since the last call, without the handle.
  std::vector<std::string> TakeRelays() {
    std::vector<std::string> R;
    for (const SentLink &L : TakeLinkSent())
      if (L.Id == 8003) {
        const size_t Blank = L.Text.find(' ');
        const size_t Second = L.Text.find(' ', Blank + 1);
        R.push_back(L.Text.substr(0, Blank) + (Second == std::string::npos ? "" : L.Text.substr(Second)));
      }
    return R;
  }
  // Nick's join of Channel is refused with Text.
  void JoinRefused(const std::string &Nick, const std::string &Channel, const std::string &Text) {
    ASSERT_TRUE(C[Nick].Send(400, Channel));
    EXPECT_EQ(C[Nick].Expect(404, 3000), Text);
  }
  // One command of a table: who sends it, what he alone is answered, what goes to the links, and what
  // else is checked afterwards.
  struct Step {
    const char *Who;
    uint16_t Id;
    std::string Text;
    std::vector<NapFrame> Answer;
    std::vector<std::string> Relays = {};
    std::function<void()> Effect = nullptr;
  };
  // Runs the steps in order; the relays are compared only with CheckRelays. Every client's unread
  // frames are dropped after each step.
  void Run(const std::vector<Step> &Steps, bool CheckRelays = false) {
    for (const Step &K : Steps) {
      SCOPED_TRACE(std::string(K.Who) + " " + std::to_string(K.Id) + " " + K.Text);
      Say(K.Who, K.Id, K.Text);
      ExpectFrames(C[K.Who], K.Answer);
      if (CheckRelays) {
        EXPECT_EQ(TakeRelays(), K.Relays);
      }
      if (K.Effect)
        K.Effect();
      DrainAll();
    }
  }
  bool IsOnline(const std::string &Nick) {
    return Server.Locked([&] { return db_online->FindUser(Nick) != nullptr; });
  }
};
