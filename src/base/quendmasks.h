#pragma once
// Wildcard masks: "*" matches any run of characters (also none), "?" exactly one; every other byte,
// "[" and "]" included, stands for itself, and only A..Z / a..z compare without regard to case.
// A mask always matches the whole text.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class TMyList;

// Raised for a mask with more than MaxMaskWildcards "*"-led positions.
class EMaskError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

constexpr int MaxMaskWildcards = 30;

enum TMaskKind : uint8_t {
  mkLiteral, // one byte, stored upper-cased
  mkAny,     // "?": any one byte
  mkEnd,     // the end of the text
};

struct TMaskState {
  bool SkipTo; // a "*" stood before this state
  TMaskKind Kind;
  uint8_t Literal;
};

class TSMask {
public:
  // Compiles Mask; raises EMaskError when it is invalid.
  explicit TSMask(std::string_view Mask = {});
  // Recompiles in place; raises EMaskError and leaves the object unchanged when Mask is invalid.
  void SetMask(std::string_view Mask);
  bool Matches(std::string_view Text) const;
  int Count() const { return static_cast<int>(States.size()); }

  // The compiled states; the last one is always the mkEnd state.
  std::vector<TMaskState> States;

private:
  friend TSMask *GetMask(std::string_view Mask);
  friend bool SafeMaskMatch(std::string_view Text, std::string_view Mask);
  // Non-raising compile: false (object unchanged) when Mask is invalid, BadPos then holding the
  // 1-based position reached.
  bool Compile(std::string_view Mask, size_t &BadPos);
};

// The calling thread's idle compiled masks (at most 16 while the server runs). Each thread keeps its
// own pool, so matching takes no lock; the masks are released when the thread ends.
TMyList &MaskPool();

// A compiled mask taken from the pool (or a new one); return it with ReleaseMask. Raises EMaskError.
TSMask *GetMask(std::string_view Mask);
// Puts M back into the pool, or destroys it when the pool is full or the server is not running.
void ReleaseMask(TSMask *M);
// Whether Text matches Mask; raises EMaskError when Mask is invalid.
bool MatchesMask(std::string_view Text, std::string_view Mask);
// Whether Text matches Mask; an invalid mask matches only the text equal to it byte for byte.
bool SafeMaskMatch(std::string_view Text, std::string_view Mask);
