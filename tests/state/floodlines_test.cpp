#include "state/floodlines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t Window = 10000;

// The counts as a walk over every line held gives them: lines older than the window at Now go, then
// the nick's lines and those with the same text are counted.
struct TPlainLines {
  struct TLine {
    uint32_t Tick;
    std::string Nick, Text;
  };
  std::vector<TLine> Lines;

  TFloodLines::TCounts Add(uint32_t Now, const std::string &Nick, const std::string &Text) {
    Lines.push_back({Now, Nick, Text});
    std::erase_if(Lines, [Now](const TLine &L) { return Now - L.Tick > Window; });
    TFloodLines::TCounts Counts{0, 0};
    for (const TLine &L : Lines)
      if (L.Nick == Nick) {
        Counts.Lines++;
        Counts.Same += L.Text == Text;
      }
    return Counts;
  }
  void Forget(const std::string &Nick) {
    std::erase_if(Lines, [&Nick](const TLine &L) { return L.Nick == Nick; });
  }
};

} // namespace

// The edges of the window: a line exactly 10000 ms old still counts, one a millisecond older does not,
// and the ages are taken across the wrap of the 32-bit tick. Nicks and texts compare exactly.
TEST(TFloodLines, WindowEdges) {
  struct Case {
    const char *What;
    uint32_t First, Second;
    const char *SecondNick, *SecondText;
    int32_t Lines, Same;
  };
  const std::vector<Case> Cases = {
      {"same moment", 5000, 5000, "amy", "hi", 2, 2},
      {"exactly the window", 5000, 15000, "amy", "hi", 2, 2},
      {"a millisecond past", 5000, 15001, "amy", "hi", 1, 1},
      {"other text", 5000, 6000, "amy", "Hi", 2, 1},
      {"other nick", 5000, 6000, "Amy", "hi", 1, 1},
      {"across the wrap", 0xFFFFF000u, 0x00000100u, "amy", "hi", 2, 2},
      {"past the window across the wrap", 0xFFFFF000u, 0x00002200u, "amy", "hi", 1, 1},
      {"clock set back", 20000, 19000, "amy", "hi", 1, 1},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    TFloodLines F;
    const TFloodLines::TCounts First = F.Add(C.First, Window, "amy", "hi");
    EXPECT_EQ(First.Lines, 1);
    EXPECT_EQ(First.Same, 1);
    const TFloodLines::TCounts Second = F.Add(C.Second, Window, C.SecondNick, C.SecondText);
    EXPECT_EQ(Second.Lines, C.Lines);
    EXPECT_EQ(Second.Same, C.Same);
    EXPECT_EQ(F.Count, C.Lines == 2 || std::string(C.SecondNick) != "amy" ? 2 : 1);
  }
}

// A busy channel of several talkers, with the clock going on in steps of varied size, now and then set
// back, and senders forgotten: every line gets the counts of the plain walk, and as many lines are held.
TEST(TFloodLines, AgreesWithAWalkOverEveryLine) {
  TFloodLines F;
  TPlainLines Plain;
  uint32_t Seed = 7;
  auto Next = [&Seed](uint32_t Below) { return Seed = Seed * 1103515245u + 12345u, (Seed >> 8) % Below; };
  const std::vector<std::string> Nicks = {"amy", "Amy", "bob", "carol", "dave"};
  const std::vector<std::string> Texts = {"hi", "hello", "spam", "a text long enough to live on the heap"};
  uint32_t Now = 0xFFFF0000u; // wraps during the run
  for (int Step = 0; Step < 20000; Step++) {
    SCOPED_TRACE(Step);
    const uint32_t R = Next(1000);
    if (R < 5) {
      Now -= Next(15000); // set back, less or more than the window
    } else if (R < 15) {
      Now += 9950 + Next(100); // a pause near the window's length
    } else {
      Now += Next(300);
    }
    const std::string &Nick = Nicks[Next(static_cast<uint32_t>(Nicks.size()))];
    const std::string &Text = Texts[Next(static_cast<uint32_t>(Texts.size()))];
    const TFloodLines::TCounts Want = Plain.Add(Now, Nick, Text);
    const TFloodLines::TCounts Got = F.Add(Now, Window, Nick, Text);
    ASSERT_EQ(Got.Lines, Want.Lines);
    ASSERT_EQ(Got.Same, Want.Same);
    ASSERT_EQ(F.Count, static_cast<int32_t>(Plain.Lines.size()));
    if (Next(100) == 0) {
      const std::string &Gone = Nicks[Next(static_cast<uint32_t>(Nicks.size()))];
      F.Forget(Gone);
      Plain.Forget(Gone);
      ASSERT_EQ(F.Count, static_cast<int32_t>(Plain.Lines.size()));
    }
  }
  F.Clear();
  EXPECT_EQ(F.Count, 0);
  EXPECT_EQ(F.Add(Now, Window, "amy", "hi").Lines, 1);
}
