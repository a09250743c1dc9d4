// The shared frame reader: whole frames only, in order, however the bytes are cut; the length limit;
// the buffer's growth steps.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/framereader.h"

namespace {

struct Frame {
  uint16_t Id;
  std::string Data;
  bool operator==(const Frame &) const = default;
};

std::string Bytes(const Frame &F, bool BigEndian) {
  const auto Len = static_cast<uint16_t>(F.Data.size());
  std::string H(4, '\0');
  H[BigEndian ? 1 : 0] = static_cast<char>(Len & 0xFF);
  H[BigEndian ? 0 : 1] = static_cast<char>(Len >> 8);
  H[BigEndian ? 3 : 2] = static_cast<char>(F.Id & 0xFF);
  H[BigEndian ? 2 : 3] = static_cast<char>(F.Id >> 8);
  return H + F.Data;
}

// A receive buffer as the callers keep one: bytes arrive at its end, whole frames are cut from its
// front, and what is left moves to the front after each cut.
struct Reader {
  bool BigEndian;
  int32_t MaxData;
  std::string Buf;
  std::vector<Frame> Got;
  TFrameCut Last;

  void Arrive(std::string_view Bytes) {
    Buf.append(Bytes);
    int32_t Start = 0;
    Last = CutFrames(Buf.data(), static_cast<int32_t>(Buf.size()), Start, BigEndian, MaxData,
                     [this](uint16_t Id, const char *Data, int32_t Len) {
                       Got.push_back({Id, std::string(Data, static_cast<size_t>(Len))});
                       return true;
                     });
    Buf.erase(0, static_cast<size_t>(Start));
  }
};

} // namespace

// A stream cut in two at every byte: each frame is handed on once it is whole, never before, in order;
// the header's byte order decides both fields. One read of the whole stream hands on every frame.
TEST(FrameReader, StreamCutAtEveryByte) {
  const std::vector<Frame> Frames = {{2, "nick pass 6699"},
                                     {10123, ""},
                                     {0x0102, std::string(300, 'x')},
                                     {7, std::string(1, '\0')},
                                     {0xFFFF, "last"}};
  for (bool BigEndian : {false, true}) {
    std::string Stream;
    for (const Frame &F : Frames)
      Stream += Bytes(F, BigEndian);
    for (size_t Cut = 0; Cut <= Stream.size(); Cut++) {
      SCOPED_TRACE(testing::Message() << (BigEndian ? "big" : "little") << "-endian, cut at " << Cut);
      Reader R{BigEndian, 8188, {}, {}, {}};
      R.Arrive(std::string_view(Stream).substr(0, Cut));
      // Exactly the frames that lie wholly before the cut.
      size_t Whole = 0;
      for (size_t At = 0; Whole < Frames.size() && At + 4 + Frames[Whole].Data.size() <= Cut; Whole++)
        At += 4 + Frames[Whole].Data.size();
      ASSERT_EQ(R.Got, std::vector<Frame>(Frames.begin(), Frames.begin() + static_cast<ptrdiff_t>(Whole)));
      R.Arrive(std::string_view(Stream).substr(Cut));
      ASSERT_EQ(R.Got, Frames);
      EXPECT_TRUE(R.Buf.empty());
      EXPECT_EQ(R.Last.Stop, TCutStop::Short);
      EXPECT_EQ(R.Last.Next, -1);
    }
  }
}

// A data length at the limit is a frame; one above stops the cut at its header, after the frames
// before it, whether or not its data has come. Lengths are unsigned: 0x8000 and up are not negative.
TEST(FrameReader, LengthLimit) {
  struct Case {
    int32_t MaxData;
    uint16_t Len;
    bool Accepted;
  };
  for (Case C : {Case{8188, 8188, true}, Case{8188, 8189, false}, Case{8188, 0x8000, false},
                 Case{8188, 0xFFFF, false}, Case{4092, 4092, true}, Case{4092, 4093, false}}) {
    SCOPED_TRACE(testing::Message() << C.Len << " with limit " << C.MaxData);
    for (bool BigEndian : {false, true}) {
      std::string Stream = Bytes({5, "before"}, BigEndian);
      const size_t Header = Stream.size();
      std::string Long = Bytes({6, std::string(C.Len, 'a')}, BigEndian);
      Stream += Long.substr(0, 4) + std::string(C.Accepted ? C.Len : 10, 'a');
      Reader R{BigEndian, C.MaxData, {}, {}, {}};
      R.Arrive(Stream);
      if (C.Accepted) {
        ASSERT_EQ(R.Got.size(), 2u);
        EXPECT_EQ(R.Got[1].Data.size(), C.Len);
        EXPECT_EQ(R.Last.Stop, TCutStop::Short);
      } else {
        EXPECT_EQ(R.Got, (std::vector<Frame>{{5, "before"}}));
        EXPECT_EQ(R.Last.Stop, TCutStop::TooLong);
        EXPECT_EQ(R.Last.Frames, 1);
        EXPECT_EQ(R.Last.Next, C.Len);
        EXPECT_EQ(R.Buf.size(), Stream.size() - Header) << "the cut stops at the long frame's header";
      }
    }
  }
}

// A handler that stops leaves Start at the next frame; the next cut begins there.
TEST(FrameReader, HandlerStopsBetweenFrames) {
  std::string Stream;
  for (uint16_t Id = 1; Id <= 5; Id++)
    Stream += Bytes({Id, std::string(Id, 'z')}, false);
  const auto Have = static_cast<int32_t>(Stream.size());
  int32_t Start = 0;
  std::vector<uint16_t> Ids;
  auto TakeTwo = [&](uint16_t Id, const char *, int32_t) {
    Ids.push_back(Id);
    return Ids.size() % 2 != 0;
  };
  TFrameCut Cut = CutFrames(Stream.data(), Have, Start, false, 8188, TakeTwo);
  EXPECT_EQ(Cut.Stop, TCutStop::Handler);
  EXPECT_EQ(Cut.Frames, 2);
  EXPECT_EQ(Start, 4 + 1 + 4 + 2);
  Cut = CutFrames(Stream.data(), Have, Start, false, 8188, TakeTwo);
  Cut = CutFrames(Stream.data(), Have, Start, false, 8188, TakeTwo);
  EXPECT_EQ(Cut.Stop, TCutStop::Short);
  EXPECT_EQ(Start, Have);
  EXPECT_EQ(Ids, (std::vector<uint16_t>{1, 2, 3, 4, 5}));
}

// The buffer grows to hold a frame in steps of 128 bytes; a frame at the client limit fits 8192.
TEST(FrameReader, GrowthSteps) {
  struct Case {
    int32_t Len;
    int32_t Capacity;
  };
  for (Case C : {Case{0, 128}, Case{124, 128}, Case{125, 256}, Case{252, 256}, Case{253, 384},
                 Case{4092, 4096}, Case{8188, 8192}})
    EXPECT_EQ(FrameCapacity(C.Len), C.Capacity) << C.Len;
  // Whole only with every data byte: a header alone is whole for length 0 only.
  const std::string Empty = Bytes({9, ""}, true), Three = Bytes({9, "abc"}, true);
  EXPECT_TRUE(WholeFrame(Empty.data(), 4, true));
  EXPECT_FALSE(WholeFrame(Three.data(), 6, true));
  EXPECT_TRUE(WholeFrame(Three.data(), 7, true));
  EXPECT_FALSE(WholeFrame(Three.data(), 3, true));
}
