/*
 * Converts between the protocol's numbers and their texts (addresses, times, durations, colours,
 * mode masks) and checks or normalises names. The date functions meet in DateTimeToTimeT, whose
 * 64-bit result the 32-bit ones narrow or range-check. Malformed numbers and dates mostly end as
 * 0, and unusable names as false or an empty text. The one piece of state kept here is the pointer
 * that tells NormalizeChannelName whether to lower-case.
 */
#include "base/convert.h"

#include "base/classes2.h"
#include "base/quendstrings.h"
#include "base/ticks.h"

#include <charconv>
#include <cstdint>
#include <cmath>
#include <ctime>
#include <limits>

namespace {

// The first four dot-separated numbers, split like an argument line; False for fewer than four.
bool SplitDotted(std::string_view S, uint64_t (&Words)[4]) {
  std::string text(S);
  for (char &ch : text)
    if (ch == '.')
      ch = ' ';
  TMyStringList words;
  if (SplitParams(text, words) < 4)
    return false;
  // A part that is no number counts as 0; a negative one becomes a huge unsigned value, so the
  // callers' arithmetic wraps in a defined way.
  for (int i = 0; i < 4; ++i)
    Words[i] = static_cast<uint64_t>(StrToInt64Def(words.Get(i), 0));
  return true;
}

// Sums formed in 64 bits wrap instead of overflowing and print as signed values.
std::string SignedText(uint64_t V) { return std::to_string(static_cast<int64_t>(V)); }

constexpr int64_t kUnixEpochDay = 25569;
constexpr int64_t kSecsPerDay = 86400;

// Division rounding towards minus infinity, so times before 1970 get a positive time of day.
int64_t FloorDiv(int64_t A, int64_t B, int64_t &Rest) {
  // C++ division truncates towards zero, so a negative remainder is moved up by one B: -1 over
  // 86400 gives q 0 and Rest -1, corrected to -1 and 86399. B must be positive.
  int64_t q = A / B;
  Rest = A % B;
  if (Rest < 0) {
    Rest += B;
    --q;
  }
  return q;
}

std::string TwoDigits(uint32_t V) {
  std::string Text = std::to_string(V);
  if (V < 10)
    Text.insert(Text.begin(), '0');
  return Text;
}

// Wire bit of each user mode 0..28; -1 for mode 1, which is never sent.
constexpr int8_t kModeToWire[29] = {0,  -1, 1,  2,  3,  6,  7,  4,  5,  8,  9,  10, 11, 12, 13,
                                    14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 25, 24, 26, 27};

} // namespace

std::string IpToStr(uint32_t Ip) {
  std::string out;
  out.reserve(15);
  for (int i = 0; i < 4; ++i) {
    if (i)
      out += '.';
    out += std::to_string((Ip >> (8 * i)) & 255);
  }
  return out;
}

uint32_t StrToIp(std::string_view S) {
  uint64_t w[4];
  if (!SplitDotted(S, w))
    return 0;
  return static_cast<uint32_t>(((w[3] * 256 + w[2]) * 256 + w[1]) * 256 + w[0]);
}

std::string IpToDecimalText(std::string_view S) {
  uint64_t w[4];
  if (!SplitDotted(S, w))
    return "0";
  return SignedText(((w[3] * 256 + w[2]) * 256 + w[1]) * 256 + w[0]);
}

std::string IpStrToDecimalBE(std::string_view S) {
  uint64_t parts[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    const size_t dot = S.find('.');
    parts[i] = static_cast<uint64_t>(StrToInt64Def(S.substr(0, dot), 0));
    if (dot == std::string_view::npos)
      break;
    S.remove_prefix(dot + 1);
  }
  return SignedText(((parts[0] * 256 + parts[1]) * 256 + parts[2]) * 256 + parts[3]);
}

bool IsLocalIp(std::string_view S) {
  return S.starts_with("127.") || S.starts_with("10.") || S.starts_with("192.168.");
}

TDateTime UnixToDateTime(uint32_t T) {
  const time_t t = T;
  tm local{};
  localtime_r(&t, &local);
  // Signed and floored, so an instant just after 1970 in a zone west of UTC lands on 1969-12-31
  // instead of wrapping to a date in 2106.
  const int64_t wall = int64_t(T) + local.tm_gmtoff;
  int64_t secs;
  const int64_t days = FloorDiv(wall, kSecsPerDay, secs);
  return TDateTime(kUnixEpochDay + days) + TDateTime(secs) / kSecsPerDay;
}

uint32_t DateTimeToUnix(TDateTime DT) {
  // Going through 64 bits makes the narrowing wrap modulo 2^32, so -1 becomes 4294967295.
  // TryDateTimeToUnix refuses such values instead.
  return static_cast<uint32_t>(static_cast<uint64_t>(DateTimeToTimeT(DT)));
}

int64_t DateTimeToTimeT(TDateTime DT) {
  // About 27000 years either way; beyond that (or for NaN) the value is no date.
  if (!(DT > -1e7 && DT < 1e7))
    return 0;
  // Rounded to the millisecond first, so a value a hair below a whole second still reads as that second.
  const int64_t ms = std::llround(DT * kSecsPerDay * 1000);
  int64_t msOfDay;
  const int64_t days = FloorDiv(ms, kSecsPerDay * 1000, msOfDay);
  const int64_t secs = msOfDay / 1000;
  tm local{};
  // The date is given as a day of January 1970, and mktime carries the excess into months and
  // years: day 25600 becomes January 32, that is 1 February.
  local.tm_year = 70;
  local.tm_mday = static_cast<int>(1 + days - kUnixEpochDay);
  local.tm_hour = static_cast<int>(secs / 3600);
  local.tm_min = static_cast<int>(secs / 60 % 60);
  local.tm_sec = static_cast<int>(secs % 60);
  // A negative value makes mktime work out itself whether daylight saving applies at that local
  // time.
  local.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&local));
}

bool TryDateTimeToUnix(TDateTime DT, uint32_t &T) {
  // Tested here as well because DateTimeToTimeT answers 0 for no date, which would pass for 1970.
  // The negated form also catches NaN, and T stays untouched on failure.
  if (!(DT > -1e7 && DT < 1e7))
    return false;
  const int64_t Seconds = DateTimeToTimeT(DT);
  if (Seconds < 0 || Seconds > int64_t{std::numeric_limits<uint32_t>::max()})
    return false;
  T = static_cast<uint32_t>(Seconds);
  return true;
}

std::string UnixToStr(uint32_t T) {
  const time_t t = T;
  tm local{};
  localtime_r(&t, &local);
  return std::to_string(local.tm_year + 1900) + "-" + TwoDigits(local.tm_mon + 1) + "-" +
         TwoDigits(local.tm_mday) + " " + TwoDigits(local.tm_hour) + ":" + TwoDigits(local.tm_min) + ":" +
         TwoDigits(local.tm_sec);
}

uint32_t FloatStrToUnix(std::string_view S) {
  const std::string_view text = TrimView(S);
  double value = 0;
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole trimmed text, so "1.5x" gives 0. An "inf" or "nan" does
  // parse, but the range test in DateTimeToTimeT turns it into 0.
  if (text.empty() || err != std::errc() || end != text.data() + text.size())
    return 0;
  return DateTimeToUnix(value);
}

uint32_t NowUnix() { return UnixClock(); }

std::string DurationToStr(uint32_t Seconds, bool WrapDays, bool ForceHours) {
  const uint32_t s = Seconds % 60, m = Seconds / 60 % 60;
  uint32_t h = Seconds / 3600;
  // Exactly 1000 hours still print in full, while 1001 become 17.
  if (WrapDays || h > 1000)
    h %= 24;
  if (h > 0 || ForceHours)
    return std::to_string(h) + ":" + TwoDigits(m) + ":" + TwoDigits(s);
  return std::to_string(m) + ":" + TwoDigits(s);
}

// Works by position from the end and never checks the separators. "1:02:05" has 7 characters: the
// hours are what precedes the last 6, the minutes come from "02:05", and the sum is 3725.
uint32_t StrToDuration(std::string_view S) {
  uint32_t hours = 0, minutes = 0;
  if (S.size() > 6)
    hours = static_cast<uint32_t>(StrToIntDef(S.substr(0, S.size() - 6), 0));
  if (S.size() > 5)
    S = S.substr(S.size() - 5);
  if (S.size() > 3)
    minutes = static_cast<uint32_t>(StrToIntDef(S.substr(0, S.size() - 3), 0));
  const uint32_t seconds =
      static_cast<uint32_t>(StrToIntDef(S.size() > 2 ? S.substr(S.size() - 2) : S, 0));
  return hours * 3600 + minutes * 60 + seconds;
}

bool IsValidNick(std::string_view Nick, bool AllowLevelNames) {
  if (Nick.empty() || Nick.size() > 19)
    return false;
  // Reserved names are compared in lower case, so no mix of capitals gets round them; the
  // character test below can then leave out capitals too.
  const std::string low = LowerCase(Nick);
  for (const char *reserved : {"operserv", "chanserv", "operator", "nickserv"})
    if (low == reserved)
      return false;
  if (!AllowLevelNames) {
    for (const char *reserved :
         {"leech", "user", "moderator", "admin", "administrator", "elite", "server", "channel", "root"})
      if (low == reserved)
        return false;
    for (uint8_t level = 0; level <= 4; ++level)
      if (low == LowerCase(LevelName(level)))
        return false;
  }
  for (const char ch : low) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '@' || ch == '$' ||
                    ch == '-' || ch == '[' || ch == ']' || ch == '^' || ch == '_' || ch == '{' || ch == '}';
    if (!ok)
      return false;
  }
  return true;
}

bool IsValidClientString(std::string_view S) {
  const std::string_view t = TrimView(S);
  if (t.size() < 3)
    return false;
  for (const char ch : t) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                    std::string_view(" ()+-.[]_{}").find(ch) != std::string_view::npos;
    if (!ok)
      return false;
  }
  // This one text is refused although its characters are all allowed.
  return LowerCase(t) != "brenvolt console";
}

namespace {
// Gives the pointer a valid target, so NormalizeChannelName can dereference it before any setting
// is installed.
const bool NoLowerCase = false;
const bool *ChannelNamesLowerCase = &NoLowerCase;
} // namespace

// Keeps the pointer, not the value, so the flag must outlive every later NormalizeChannelName
// call.
void SetChannelNamesLowerCase(const bool *LowerCase) { ChannelNamesLowerCase = LowerCase; }

std::string NormalizeChannelName(std::string_view S) {
  constexpr size_t kMaxLen = 32;
  const std::string_view t = TrimView(S);
  if (t.empty() || t.size() > kMaxLen)
    return {};
  const char first = t.front();
  const bool alnum =
      (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || (first >= '0' && first <= '9');
  std::string name;
  name.reserve(t.size() + 1);
  // The decision uses the first character before filtering: "!ab" becomes "#!ab", and "{ab"
  // becomes "#ab" once the brace is dropped. A leading letter or digit gets no "#".
  if (first != '#' && !alnum)
    name += '#';
  // Quotes, blanks, control characters, "{|}~" and bytes above 127 go.
  for (const char ch : t)
    if (ch != '"' && ch >= '!' && ch <= 'z')
      name += ch;
  // The added "#" can bring a 32-character text to 33, so the last character is cut.
  if (name.size() > kMaxLen)
    name.resize(kMaxLen);
  // A "#" is allowed only in front; "a#b" is refused, not repaired.
  if (name.find('#', 1) != std::string::npos)
    return {};
  return *ChannelNamesLowerCase ? LowerCase(name) : name;
}

uint32_t UserModesToWire(uint32_t Modes) {
  uint32_t mask = 0;
  // Set bits above mode 28 are dropped. Modes 1 and 5 together (0x22) give 0x40, since mode 5
  // travels as bit 6.
  for (unsigned m = 0; m < 29; ++m)
    if (kModeToWire[m] >= 0 && (Modes >> m & 1))
      mask |= 1u << kModeToWire[m];
  return mask;
}

uint32_t WireToUserModes(uint32_t Mask, bool SetMode1) {
  // Mode 1 cannot be read from the mask, so the caller supplies it: 0x40 gives 0x20, or 0x22 with
  // SetMode1.
  uint32_t modes = SetMode1 ? 1u << 1 : 0;
  for (unsigned m = 0; m < 29; ++m)
    if (kModeToWire[m] >= 0 && (Mask >> kModeToWire[m] & 1))
      modes |= 1u << m;
  return modes;
}

std::string ColorToHtml(uint32_t Color) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "#";
  for (int i = 0; i < 3; ++i) {
    // The lowest byte is written first, so 0x0000FF gives "#FF0000".
    const uint32_t byte = (Color >> (8 * i)) & 255;
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}
