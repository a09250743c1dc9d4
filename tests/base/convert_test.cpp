/*
 * Checks the conversions between internal values and their text or wire forms: addresses, dates,
 * durations, names, mode bits and colours. Most tests are tables of input and expected output, and
 * several convert there and back to show that nothing is lost. Date tests depend on the process
 * time zone and on a settable clock, so they share a fixture that restores both. Tests that change
 * a global setting save it first and put it back themselves.
 */
#include "base/convert.h"

#include "base/ticks.h"
#include "base/vars.h"
#include "config/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

TEST(Convert, IpValuesAndTexts) {
  const uint32_t loopback = 127u | 1u << 24;
  EXPECT_EQ(IpToStr(loopback), "127.0.0.1");
  EXPECT_EQ(StrToIp("127.0.0.1"), loopback);
  EXPECT_EQ(IpToDecimalText("127.0.0.1"), std::to_string(loopback));
  EXPECT_EQ(IpStrToDecimalBE("127.0.0.1"), std::to_string(127ull * 16777216 + 1));
  EXPECT_EQ(IpToStr(0), "0.0.0.0");
  EXPECT_EQ(IpToStr(0xFFFFFFFFu), "255.255.255.255");

  const std::vector<std::tuple<std::string, uint32_t, std::string>> cases = {
      {"1.2.3", 0, "0"},                      // fewer than four numbers
      {"256.0.0.0", 256, "256"},              // spills into the next byte
      {"0.0.0.256", 0, "4294967296"},         // wraps in 32 bits, not in 64
      {"1.2.3.4.5", 0x04030201u, "67305985"}, // words after the fourth are ignored
      {"a.b.c.d", 0, "0"},                    // four words that do not convert count as 0
      {"192.168.1.20", 0x1401A8C0u, "335653056"},
      {"", 0, "0"},
  };
  for (const auto &[text, value, decimal] : cases) {
    EXPECT_EQ(StrToIp(text), value) << text;
    EXPECT_EQ(IpToDecimalText(text), decimal) << text;
  }

  EXPECT_EQ(IpStrToDecimalBE("255.255.255.255"), "4294967295");
  // Unlike StrToIp, which gives 0 for fewer than four numbers, this one fills in the missing
  // parts: 10 * 2^24 = 167772160.
  EXPECT_EQ(IpStrToDecimalBE("10"), "167772160");        // one part is the first; the others count 0
  EXPECT_EQ(IpStrToDecimalBE("1.2"), "16908288");        // missing parts count as 0
  EXPECT_EQ(IpStrToDecimalBE("1.2.3.4.99"), "16909060"); // parts after the fourth are ignored
  EXPECT_EQ(IpStrToDecimalBE("x.0.0.1"), "1");

  // The result is ten bits wide and starts at bit 12: 0x3FFF has only bits 12 and 13 set in that
  // range, which gives 3.
  EXPECT_EQ(ExtractBits12(0xFFFFFFFFu), 1023u);
  EXPECT_EQ(ExtractBits12(0x00003FFFu), 3u);
}

TEST(Convert, IsLocalIp) {
  for (const char *ip : {"127.0.0.1", "10.1.2.3", "192.168.0.1"})
    EXPECT_TRUE(IsLocalIp(ip)) << ip;
  for (const char *ip : {"172.16.0.1", "100.0.0.1", "192.169.0.1", "1.127.0.0", ""})
    EXPECT_FALSE(IsLocalIp(ip)) << ip;
}

// Each test sets its own zone; the previous one comes back afterwards.
class ZoneTest : public testing::Test {
protected:
  // The C library keeps its own copy of the zone rules, so tzset must follow the change of the
  // variable.
  void SetZone(const char *Zone) {
    setenv("TZ", Zone, 1);
    tzset();
  }
  void SetUp() override {
    // The text is copied because a later setenv may invalidate the pointer from getenv. An empty
    // optional means the variable was not set, which differs from being set to nothing.
    if (const char *tz = getenv("TZ"))
      saved_ = tz;
  }
  void TearDown() override {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    ClearTestClock();
    CurrentTime = 0;
  }

  // Every instant converts to a date-time value and back to itself.
  static void ExpectRoundTrips() {
    // The counter has 64 bits because a 32-bit one would wrap before passing the limit and never
    // end the loop. The step is not a whole number of minutes, so the samples fall at varying
    // times of day.
    for (uint64_t t = 0; t <= 0xFFFFFFFFull; t += 9999991)
      ASSERT_EQ(DateTimeToUnix(UnixToDateTime(static_cast<uint32_t>(t))), t);
    for (uint32_t t : {1u, 59u, 86399u, 86400u, 1700000000u, 0xFFFFFFFFu})
      EXPECT_EQ(DateTimeToUnix(UnixToDateTime(t)), t);
  }

private:
  std::optional<std::string> saved_;
};

TEST_F(ZoneTest, Utc) {
  SetZone("UTC0");
  // Dates are days with the time as a fraction, and 25569 is 1970-01-01. Quarters and halves are
  // exact in binary, so these values can be compared for equality.
  EXPECT_EQ(UnixToDateTime(0), 25569.0);
  EXPECT_EQ(UnixToDateTime(86400 + 6 * 3600), 25570.25);
  EXPECT_EQ(DateTimeToUnix(25569.5), 43200u);
  EXPECT_EQ(UnixToStr(0), "1970-01-01 00:00:00");
  EXPECT_EQ(UnixToStr(1700000000), "2023-11-14 22:13:20");
  ExpectRoundTrips();
}

TEST_F(ZoneTest, HalfHourZoneEastOfUtc) {
  // In this notation the sign is reversed: minus means east of UTC, here 5.5 hours or 19800
  // seconds. Local midnight therefore comes 19800 seconds before midnight UTC.
  SetZone("IST-5:30");
  EXPECT_DOUBLE_EQ(UnixToDateTime(0), 25569.0 + 19800.0 / 86400);
  EXPECT_EQ(DateTimeToUnix(25570.0), 86400u - 19800);
  EXPECT_EQ(UnixToStr(1700000000), "2023-11-15 03:43:20");
  ExpectRoundTrips();
}

TEST_F(ZoneTest, HalfHourZoneWestOfUtc) {
  SetZone("NST+3:30");
  // The first hours of 1970 are still 1969 here; the value must not wrap to a day in 2106.
  EXPECT_DOUBLE_EQ(UnixToDateTime(0), 25569.0 - 12600.0 / 86400);
  EXPECT_EQ(UnixToStr(0), "1969-12-31 20:30:00");
  ExpectRoundTrips();
}

TEST_F(ZoneTest, OffsetOfTheInstantAskedNotOfTheCurrentTime) {
  // Adelaide: +10:30 in January (daylight saving), +9:30 in July.
  SetZone("ACST-9:30ACDT,M10.1.0,M4.1.0/3");
  const uint32_t januaryNoon = 1705282200; // 2024-01-15 12:00 local
  const uint32_t julyNoon = 1721010600;    // 2024-07-15 12:00 local
  // Each date is converted with "now" in summer and in winter. Using the current offset for both
  // would put one of them an hour off in either pass.
  for (uint32_t now : {januaryNoon, julyNoon}) {
    CurrentTime = now;
    SetTestUnixTime(now);
    EXPECT_EQ(DateTimeToUnix(45306.5), januaryNoon);
    EXPECT_EQ(DateTimeToUnix(45488.5), julyNoon);
    EXPECT_DOUBLE_EQ(UnixToDateTime(januaryNoon), 45306.5);
    EXPECT_DOUBLE_EQ(UnixToDateTime(julyNoon), 45488.5);
    EXPECT_EQ(UnixToStr(julyNoon), "2024-07-15 12:00:00");
  }
}

TEST_F(ZoneTest, NowAndFloatTexts) {
  SetZone("UTC0");
  SetTestUnixTime(1234567890);
  EXPECT_EQ(NowUnix(), 1234567890u);

  EXPECT_EQ(FloatStrToUnix("25569.5"), 43200u);
  EXPECT_EQ(FloatStrToUnix(" 25570 "), 86400u);
  // Text that is no number, not finite or far outside the range gives 0. The range has to be
  // checked before the conversion, since turning such a double into an integer is undefined in
  // C++.
  for (const char *bad : {"", "abc", "25569,5", "nan", "inf", "1e300", "-1e300"})
    EXPECT_EQ(FloatStrToUnix(bad), 0u) << bad;
}

TEST(Convert, DurationToStr) {
  // The flags are wrap, which drops whole days, and force, which writes the hours even when they
  // are 0. Above 1000 hours wrapping happens anyway: 1001 hours is 41 days and 17 hours.
  const std::vector<std::tuple<uint32_t, bool, bool, std::string>> cases = {
      {3725, false, false, "1:02:05"},
      {59, false, false, "0:59"},
      {59, false, true, "0:00:59"},
      {25 * 3600, true, false, "1:00:00"},
      {24 * 3600, true, false, "0:00"},
      {0, false, false, "0:00"},
      {3599, false, false, "59:59"},
      {1000 * 3600, false, false, "1000:00:00"},
      {1001 * 3600, false, false, "17:00:00"}, // above 1000 hours only the hour of the day is kept
      {0xFFFFFFFFu, false, false, "6:28:15"},
  };
  for (const auto &[secs, wrap, force, text] : cases)
    EXPECT_EQ(DurationToStr(secs, wrap, force), text) << secs << ' ' << wrap << ' ' << force;
}

TEST(Convert, StrToDuration) {
  // A part that does not convert counts as 0 and the others still apply, so "1:xx:05" is 3600 + 5.
  const std::vector<std::pair<std::string, uint32_t>> cases = {
      {"1:02:05", 3725},       {"0:59", 59},      {"0:00:59", 59}, {"59:59", 3599}, {"12:34:56", 45296},
      {"1000:00:00", 3600000}, {"59", 59},        {"5", 5},        {"", 0},         {"x:yy", 0},
      {"ab:cd:ef", 0},         {"1:xx:05", 3605},
  };
  for (const auto &[text, secs] : cases)
    EXPECT_EQ(StrToDuration(text), secs) << text;
  // The values stay below 1000 hours, because beyond that the text drops whole days and cannot be
  // converted back.
  for (uint32_t secs : {0u, 7u, 61u, 3725u, 86399u, 999u * 3600 + 59 * 60 + 59})
    for (bool force : {false, true})
      EXPECT_EQ(StrToDuration(DurationToStr(secs, false, force)), secs) << secs;
}

TEST(Convert, IsValidNick) {
  const std::vector<std::tuple<std::string, bool, bool>> cases = {
      // nick, valid, valid with level names allowed
      {"Nick$Name", true, true},
      {"x[]^_{}-@$09", true, true},
      {"a", true, true},
      {"abcdefghijklmnopqrs", true, true},    // 19 characters
      {"abcdefghijklmnopqrst", false, false}, // 20
      {"", false, false},
      {"NickServ", false, false},
      {"OPERATOR", false, false},
      {"admin", false, true},
      {"Administrator", false, true},
      {"root", false, true},
      {"Console", true, true}, // level 5's name is not reserved
      {"a b", false, false},
      {"a.b", false, false},
      {"a|b", false, false},
      {"caf\xc3\xa9", false, false},
      {"tab\t", false, false},
  };
  // The second flag only lifts the ban on level names: "admin" becomes valid, while "NickServ",
  // "OPERATOR" and malformed names stay refused.
  for (const auto &[nick, valid, validAllowed] : cases) {
    EXPECT_EQ(IsValidNick(nick, false), valid) << nick;
    EXPECT_EQ(IsValidNick(nick, true), validAllowed) << nick;
  }
}

TEST(Convert, IsValidNickRefusesConfiguredLevelNames) {
  const std::string saved = LevelNames[2];
  LevelNames[2] = "Boss";
  EXPECT_FALSE(IsValidNick("BOSS", false));
  EXPECT_TRUE(IsValidNick("BOSS", true));
  // The name is restored before the last check, which shows that the table is read at each call
  // and not remembered.
  LevelNames[2] = saved;
  EXPECT_TRUE(IsValidNick("BOSS", false));
}

TEST(Convert, IsValidClientString) {
  for (const char *ok : {"abc", "WinMX v3.31", "Lopster 1.2 (x86) [beta]+{x}_y-z", "  nap 1.0  "})
    EXPECT_TRUE(IsValidClientString(ok)) << ok;
  // The length is measured after trimming, so "  ab  " is too short. The last two contain only
  // permitted characters and are refused for the text itself, whatever its case or outer blanks.
  for (const char *bad :
       {"ab", "  ab  ", "", "a/b c", "nap:1", "caf\xc3\xa9", "Brenvolt Console", " BRENVOLT console "})
    EXPECT_FALSE(IsValidClientString(bad)) << bad;
}

TEST(Convert, NormalizeChannelName) {
  const bool saved = Channels_LowerCase;
  Channels_LowerCase = false;
  const std::string letters32(32, 'a');
  // Unsuitable characters are dropped, but a second "#" or more than 32 characters empties the
  // whole name. The length is tested before a "#" is added, so 32 characters starting with "!"
  // become 33 and lose the last one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"#Music", "#Music"},
      {"Music", "Music"}, // a letter or digit first gets no "#"
      {"2fast", "2fast"},
      {"  #chat \t", "#chat"},
      {"!foo", "#!foo"},
      {"_x", "#_x"},
      {"#a#b", ""},
      {"a#b", ""},
      {"#a b", "#ab"},
      {"#\"q\"", "#q"},
      {"#{x}|~", "#x"},
      {"#caf\xc3\xa9", "#caf"},
      {"", ""},
      {" \t ", ""},
      {letters32, letters32},
      {letters32 + "a", ""},
      {"!" + std::string(31, 'b'), "#!" + std::string(30, 'b')}, // the added "#" pushes past 32
  };
  for (const auto &[in, out] : cases)
    EXPECT_EQ(NormalizeChannelName(in), out) << in;
  Channels_LowerCase = true;
  EXPECT_EQ(NormalizeChannelName("#MuSiC_[]"), "#music_[]");
  Channels_LowerCase = saved;
}

TEST(Convert, UserModeWirePermutation) {
  // Most modes move down by one bit on the wire, as mode 1 has no place there. Modes 0 and 25 keep
  // their number, and 5 to 8 and 26 are rearranged.
  const std::vector<std::pair<int, int>> pairs = {
      {0, 0},   {2, 1},   {3, 2},   {4, 3},   {7, 4},   {8, 5},   {5, 6},   {6, 7},   {9, 8},   {10, 9},
      {11, 10}, {12, 11}, {13, 12}, {14, 13}, {15, 14}, {16, 15}, {17, 16}, {18, 17}, {19, 18}, {20, 19},
      {21, 20}, {22, 21}, {23, 22}, {24, 23}, {26, 24}, {25, 25}, {27, 26}, {28, 27}};
  uint32_t allModes = 0, allWire = 0;
  for (const auto &[mode, wire] : pairs) {
    EXPECT_EQ(UserModesToWire(1u << mode), 1u << wire) << "mode " << mode;
    EXPECT_EQ(WireToUserModes(1u << wire, false), 1u << mode) << "wire " << wire;
    allModes |= 1u << mode;
    allWire |= 1u << wire;
  }
  // Converting all modes at once shows that the bits do not disturb each other.
  EXPECT_EQ(UserModesToWire(allModes), allWire);
  EXPECT_EQ(WireToUserModes(allWire, false), allModes);
  EXPECT_EQ(UserModesToWire(0xFFFFFFFFu), allWire);   // mode 1 and modes 29..31 are never sent
  EXPECT_EQ(WireToUserModes(0xF0000000u, false), 0u); // wire bits 28..31 are ignored
  EXPECT_EQ(WireToUserModes(0, true), 2u);            // mode 1 comes from the caller
  // Wire bit 6 is mode 5, worth 32, and the caller's flag adds 2 for mode 1.
  EXPECT_EQ(WireToUserModes(64, true), (1u << 5) | 2u);
}

TEST(Convert, ColorToHtml) {
  EXPECT_EQ(ColorToHtml(255), "#FF0000");
  EXPECT_EQ(ColorToHtml(0x00FF00), "#00FF00");
  // Red is in the lowest byte, so the bytes come out reversed: 56, 34, 12. The highest byte is
  // ignored.
  EXPECT_EQ(ColorToHtml(0x123456), "#563412");
  EXPECT_EQ(ColorToHtml(0xFF000000u), "#000000");
}
