#pragma once
// Counts read from files and links, and counts that go up: each stays within what its type holds, so
// that neither a hostile number nor a long run makes one wrap.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>
#include <system_error>

#include "base/quendstrings.h"

// A count as the number S gives (an optional sign and blanks around it allowed), kept within 0 to Max:
// more digits than Max holds read as Max, a negative count as 0. False when S is no number.
inline bool ParseCount(std::string_view S, uint64_t Max, uint64_t &Value) {
  S = TrimView(S);
  bool Negative = false;
  if (!S.empty() && (S[0] == '-' || S[0] == '+')) {
    Negative = S[0] == '-';
    S.remove_prefix(1);
  }
  if (S.empty() || !IsNumeric(S))
    return false;
  // Digits only: the one error left is a number past 64 bits.
  uint64_t N = 0;
  const bool TooLong = std::from_chars(S.data(), S.data() + S.size(), N).ec == std::errc::result_out_of_range;
  Value = Negative ? 0 : TooLong ? Max : std::min(N, Max);
  return true;
}

// A count read from a file or a link, as its type T holds it (ParseCount up to T's largest value);
// Default when S is no number.
template <typename T> T CountOf(std::string_view S, T Default) {
  uint64_t Value = 0;
  return ParseCount(S, static_cast<uint64_t>(std::numeric_limits<T>::max()), Value) ? static_cast<T>(Value)
                                                                                    : Default;
}

// One more of a count, which stays at its type's largest value once there.
template <typename T> void CountUp(T &Count) {
  if (Count < std::numeric_limits<T>::max())
    ++Count;
}

// One less of a count, which stays at 0 once there.
template <typename T> void CountDown(T &Count) {
  if (Count > 0)
    --Count;
}

// Totals: Total plus Delta, held at the type's end instead of wrapping, so that sizes a client
// announces can never make a total overflow.
inline void AddClamped(int64_t &Total, int64_t Delta) {
  if (__builtin_add_overflow(Total, Delta, &Total))
    Total = Delta > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}
// Total less Delta, never below 0: a total of what is counted is never less than nothing.
inline void SubClamped(int64_t &Total, int64_t Delta) {
  if (__builtin_sub_overflow(Total, Delta, &Total))
    Total = Delta < 0 ? std::numeric_limits<int64_t>::max() : 0;
  else if (Total < 0)
    Total = 0;
}

// A byte total: a sum of file sizes and of the byte figures other servers report, each at most a
// 64-bit number. 128 bits hold far more of them than memory ever can, so a total is always the exact
// sum: it never wraps, never needs a limit of its own, and taking back what was added gives back the
// total it was before.
using TByteTotal = __int128;

// What a field of type T shows of a total (or of a part of one, such as its gigabytes): the total
// itself, or T's largest value where the total is larger. A total is never below 0; were it, it
// would show as 0.
template <typename T = int64_t> T Shown(TByteTotal Total) {
  constexpr T Largest = std::numeric_limits<T>::max();
  return Total <= 0 ? T{0} : Total >= Largest ? Largest : static_cast<T>(Total);
}

// A total in whole gigabytes (1073741824 bytes, the remainder dropped), as a 64-bit field shows it.
inline int64_t ShownGigabytes(TByteTotal Total) { return Shown(Total / 1073741824); }
