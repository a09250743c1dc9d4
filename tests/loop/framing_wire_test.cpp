// The client framing as a client sees it: a real server on loopback, frames written byte for byte.
// Message 7 (is this nick free?) is answered before login with an empty 8 (free), 9 (taken) or 10
// (not a valid nick), which makes it the probe of every case here.
#include <gtest/gtest.h>

#include <string>

#include "loop/localusers.h"
#include "support/napclient.h"
#include "support/testserver.h"

namespace {

constexpr uint32_t T0 = 2000000;

// Raw header bytes: a little-endian length and message number.
std::string Header(uint16_t Length, uint16_t Id) {
  return {char(Length & 0xFF), char(Length >> 8), char(Id & 0xFF), char(Id >> 8)};
}

class FramingWire : public ::testing::Test {
protected:
  void SetUp() override {
    Server.SetTick(T0);
    Server.Start();
    ASSERT_TRUE(Client.Connect(Server.Port()));
  }

  // The next frame is the answer to a nick check, with the number given.
  void ExpectNickAnswer(uint16_t Id) {
    auto Frame = Client.Next(3000);
    ASSERT_TRUE(Frame) << "no answer";
    EXPECT_EQ(Frame->Id, Id);
    EXPECT_EQ(Frame->Text, "");
  }

  // A refused frame ends the connection; its socket closes 5000 ms later on the tick clock.
  void ExpectDropped() {
    ASSERT_TRUE(Server.WaitUntil([] { return db_local->Count == 1; })) << "still connected";
    Server.AdvanceTick(5100);
    EXPECT_TRUE(Client.ExpectClose(3000));
  }

  TestServer Server;
  NapClient Client;
};

} // namespace

TEST_F(FramingWire, LittleEndianFirstFrameKeepsLittleEndian) {
  ASSERT_TRUE(Client.Send(7, "freenick"));
  ExpectNickAnswer(8);
  ASSERT_TRUE(Client.Send(7, "x!"));
  ExpectNickAnswer(10);
}

// A first frame whose number reads 7 in big-endian order switches the connection for good: every
// answer comes back big-endian too.
TEST_F(FramingWire, BigEndianFirstFrameSwitchesBothDirections) {
  Client.SetBigEndian(true);
  ASSERT_TRUE(Client.Send(7, "freenick"));
  ExpectNickAnswer(8);
  ASSERT_TRUE(Client.Send(7, "another"));
  ExpectNickAnswer(8);
}

TEST_F(FramingWire, FrameInOneBytePiecesIsAssembled) {
  ASSERT_TRUE(Client.SendRaw(NapClient::Frame(7, "piecemeal"), 1, 2));
  ExpectNickAnswer(8);
}

TEST_F(FramingWire, EmptyFrameIsDispatchedWithAnEmptyText) {
  ASSERT_TRUE(Client.SendRaw(Header(0, 7)));
  ExpectNickAnswer(10);
}

TEST_F(FramingWire, ElevenFramesAtOnceAreAllAnswered) {
  std::string Burst;
  for (int I = 0; I < 11; I++)
    Burst += NapClient::Frame(7, "nick" + std::to_string(I));
  ASSERT_TRUE(Client.SendRaw(Burst));
  for (int I = 0; I < 11; I++)
    ExpectNickAnswer(8);
}

// Numbers outside the message table, and the two commands that carry someone else's powers, do
// nothing when they come in a client frame: the next answer is the probe's.
TEST_F(FramingWire, UnknownAndPrivilegedNumbersDoNothing) {
  ASSERT_TRUE(Client.Send(12345, "what is this"));
  ASSERT_TRUE(Client.Send(8143, ">raw 610 somebody"));
  ASSERT_TRUE(Client.Send(8140, "admin pw 610 somebody"));
  ASSERT_TRUE(Client.Send(7, "freenick"));
  ExpectNickAnswer(8);
}

TEST_F(FramingWire, LargestFrameIsAccepted) {
  ASSERT_TRUE(Client.Send(7, std::string(8188, 'a')));
  ExpectNickAnswer(10);
  ASSERT_TRUE(Client.Send(7, "freenick"));
  ExpectNickAnswer(8);
}

TEST_F(FramingWire, OneByteTooManyDisconnects) {
  ASSERT_TRUE(Client.Send(7, std::string(8189, 'a')));
  ExpectDropped();
}

// The length field is unsigned: 40000 is an oversized frame, not a negative length.
TEST_F(FramingWire, LengthAbove32767IsOversized) {
  ASSERT_TRUE(Client.SendRaw(Header(40000, 7) + "abc"));
  ExpectDropped();
}
