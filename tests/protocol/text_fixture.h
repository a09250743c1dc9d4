#pragma once
// Typed text commands: a running server with users of every level in channel #a, and ways to type a
// line in the channel, on the web page, at the console or to a service nick, synchronously under the
// state mutex. Record() makes the interpreters hand their messages to a list instead of running them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/class_doublecmdlist.h"
#include "loop/localusers.h"
#include "protocol/chan_fixture.h"
#include "protocol/textcmds.h"

struct Handed {
  int32_t Id;
  std::string Text;
  uint8_t Query;
  bool operator==(const Handed &) const = default;
};

inline std::ostream &operator<<(std::ostream &Out, const Handed &H) {
  return Out << H.Id << " \"" << H.Text << "\" q" << int(H.Query);
}

enum class Front { Channel, Web, Console, Service };

class TypedTest : public ChannelTest {
protected:
  // lurker 0, ann 1, mod 2, chief 3, topdog 4; "owner" is a moderator named by [Server] RegisteredUser.
  void StartText(const std::string &MoreConfig = "") {
    StartChannels({{"lurker", 0}, {"ann", 1}, {"mod", 2}, {"chief", 3}, {"topdog", 4}, {"topdog2", 4},
                   {"owner", 2}, {"joe", 1}},
                  "AllowCreate=1\r\n", "[Server]\r\nRegisteredUser=owner\r\n" + MoreConfig);
    LogInAll({"lurker", "ann", "mod", "chief", "topdog", "topdog2", "owner", "joe"});
    for (const char *Nick : {"ann", "mod", "chief", "topdog", "owner"})
      Join(Nick, "#a");
    Console = Server.Locked([] { return ConsoleUser->User->Nick; });
    RunAs(Front::Console, "", ">raw 400 #a");
    Server.TakeWindowItems();
    DrainAll();
  }

  void TearDown() override {
    Server.Locked([] { RedispatchHook = nullptr; });
  }

  void Record() {
    Server.Locked([this] {
      RedispatchHook = [this](int32_t Id, const std::string &Text, uint8_t Query) {
        Got.push_back({Id, Text, Query});
      };
    });
  }

  // A connection for web commands (not logged in), opened on first use.
  TLocalUser *WebConn() {
    if (!Web.IsOpen()) {
      EXPECT_TRUE(Web.Connect(Server.Port()));
      Server.WaitPasses(3);
      WebLocal = Server.NewestConnection();
    }
    return WebLocal;
  }

  // Types Line as Nick (ignored for the console) through front end F, with the level of the
  // registered user for the web page; returns what was handed to the dispatcher.
  std::vector<Handed> RunAs(Front F, const std::string &Nick, const std::string &Line, uint8_t WebLevel = 0) {
    Got.clear();
    TLocalUser *Conn = F == Front::Web ? WebConn() : nullptr;
    Server.Locked([&] {
      switch (F) {
      case Front::Channel:
      case Front::Service: {
        TOnlineUser *User = db_online->FindUser(Nick.empty() ? Console : Nick);
        ASSERT_NE(User, nullptr) << Nick;
        cmd.id = F == Front::Channel ? 402 : 205;
        cmd.cmd = F == Front::Channel ? "#a " + Line : Line;
        ProcessCommand(User->Local, qClient);
        break;
      }
      case Front::Web:
        Conn->AdminNick = Nick;
        Conn->AdminLevel = WebLevel;
        ProcessRemoteAdminCommand(Conn, Line);
        break;
      case Front::Console:
        cmd.id = 8143;
        cmd.cmd = Line;
        ProcessCommand(ConsoleUser, qClient);
        break;
      }
    });
    return Got;
  }

  // The 403 replies Nick gets in #a to Line, up to the answer to a word typed after it.
  std::vector<std::string> Replies(const std::string &Nick, const std::string &Line) {
    Say(Nick, 402, "#a " + Line);
    Say(Nick, 402, "#a >endmark");
    std::vector<std::string> Texts =
        TextsUntil(C[Nick], 403, "#a Server Unknown command \"endmark\". Type \">help\" for list of commands");
    if (!Texts.empty())
      Texts.pop_back();
    for (std::string &T : Texts)
      T = T.substr(std::string("#a Server ").size());
    return Texts;
  }

  // The answers the console's window got: 403 lines in a channel, 404 lines to console lines.
  std::vector<std::string> ConsoleReplies() {
    std::vector<std::string> Texts;
    for (const TNapDoubleCmd &Item : Server.TakeWindowItems())
      if (Item.Id == 4 && Item.Data == 403)
        Texts.push_back(Item.Text1.substr(Item.Text1.find(" Server ") + 8));
      else if (Item.Id == 4 && Item.Data == 404)
        Texts.push_back(Item.Text1);
    return Texts;
  }

  // joe was taken off line (his socket closes once the clock moves on).
  bool JoeGone() {
    return Server.WaitUntil([] { return db_online->FindUser("joe") == nullptr; });
  }

  std::string Console;
  std::vector<Handed> Got;
  NapClient Web;
  TLocalUser *WebLocal = nullptr;
};
