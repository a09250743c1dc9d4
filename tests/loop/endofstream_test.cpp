// The end of a client's stream ends its session at once, however the client ends it and whatever it
// sent just before: frames the server answers nothing to leave no write behind that would find the
// socket closed, so the read must see the end itself.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/napclient.h"
#include "support/testserver.h"

namespace {

enum class TEnd { Close, HalfClose, Reset };

struct TEndCase {
  const char *Name;
  TEnd How;
  // Ping answers sent right before the end: one, a few passes' worth of the frame budget, and more
  // than one read takes.
  int Pongs;
};

// The case's name for the test's name.
void PrintTo(const TEndCase &Case, std::ostream *Out) { *Out << Case.Name; }

class EndOfStream : public testing::TestWithParam<TEndCase> {};

TEST_P(EndOfStream, EndsTheSessionAtOnce) {
  const TEndCase &Case = GetParam();
  TestServer Server;
  Server.Start();
  NapClient Watcher = Server.LoggedIn("watcher");
  ASSERT_TRUE(Watcher.Send(207, "goner"));
  ASSERT_EQ(Watcher.Expect(301, 5000), "goner");
  std::string Pongs;
  for (int I = 0; I < Case.Pongs; I++)
    Pongs += NapClient::Frame(752, "server");
  // Often enough to meet the end arriving with the last bytes, after them, and while they are read.
  for (int Round = 0; Round < 20; Round++) {
    NapClient Goner = Server.LoggedIn("goner");
    ASSERT_TRUE(Watcher.Expect(209, 5000)) << "round " << Round;
    ASSERT_TRUE(Goner.SendRaw(Pongs));
    switch (Case.How) {
    case TEnd::Close:
      Goner.Close();
      break;
    case TEnd::HalfClose:
      Goner.HalfClose();
      break;
    case TEnd::Reset:
      Goner.Reset();
      break;
    }
    // Missed, the session would last until the next periodic write to the socket, up to a minute.
    ASSERT_EQ(Watcher.Expect(210, 10000), "goner") << "round " << Round;
  }
}

INSTANTIATE_TEST_SUITE_P(Closing, EndOfStream,
                         testing::Values(TEndCase{"CloseAfterOnePong", TEnd::Close, 1},
                                         TEndCase{"CloseAfterThirtyPongs", TEnd::Close, 30},
                                         TEndCase{"CloseAfterManyPongs", TEnd::Close, 500},
                                         TEndCase{"HalfCloseAfterOnePong", TEnd::HalfClose, 1},
                                         TEndCase{"HalfCloseAfterThirtyPongs", TEnd::HalfClose, 30},
                                         TEndCase{"HalfCloseAfterManyPongs", TEnd::HalfClose, 500},
                                         TEndCase{"ResetAfterOnePong", TEnd::Reset, 1},
                                         TEndCase{"ResetAfterThirtyPongs", TEnd::Reset, 30},
                                         TEndCase{"ResetAfterManyPongs", TEnd::Reset, 500}),
                         [](const testing::TestParamInfo<TEndCase> &Info) { return Info.param.Name; });

} // namespace
