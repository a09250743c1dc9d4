#include "base/quendmasks.h"

#include "base/classes2.h"
#include "base/vars.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct MaskCase {
  std::string Mask;
  std::string Text;
  bool Expected;
};

std::string Repeat(const std::string &S, int N) {
  std::string R;
  for (int i = 0; i < N; ++i)
    R += S;
  return R;
}

// Sets Running for one test and restores it.
class RunningScope {
public:
  explicit RunningScope(bool Value) : Saved(Running) { Running = Value; }
  ~RunningScope() { Running = Saved; }

private:
  bool Saved;
};

// The matcher written the slow way: a stack of resume points, each "*" retried one character further.
bool BacktrackMatch(const TSMask &M, const std::string &T) {
  auto Up = [](char C) { return static_cast<uint8_t>(C >= 'a' && C <= 'z' ? C - 32 : C); };
  std::vector<std::pair<size_t, size_t>> Resume{{0, 0}};
  while (!Resume.empty()) {
    auto [P, I] = Resume.back();
    Resume.pop_back();
    bool Ok = true;
    for (; I < M.States.size() && Ok; ++I) {
      const TMaskState &S = M.States[I];
      if (S.SkipTo) {
        while (S.Kind == mkLiteral && P < T.size() && Up(T[P]) != S.Literal)
          ++P;
        if (S.Kind == mkEnd)
          P = T.size();
        if (P < T.size())
          Resume.push_back({P + 1, I});
      }
      if (S.Kind == mkEnd)
        Ok = P == T.size();
      else if (P < T.size() && (S.Kind == mkAny || Up(T[P]) == S.Literal))
        ++P;
      else
        Ok = false;
    }
    if (Ok)
      return true;
  }
  return false;
}

} // namespace

TEST(SafeMaskMatch, Table) {
  const std::string Nul("a\0b", 3);
  const std::vector<MaskCase> Cases = {
      {"*", "", true},
      {"*", "any text at all", true},
      {"?", "", false},
      {"?", "x", true},
      {"a?", "a", false},
      {"a?", "ab", true},
      // A "?" right after a "*" adds nothing.
      {"a*?", "a", true},
      {"a*?", "abc", true},
      {"*?", "", true},
      {"*??x", "x", true},
      {"?*", "", false},
      {"?*?", "a", true}, // the same as "?*"
      {"?*?", "ab", true},
      // Case folds for A..Z only; other bytes compare exactly.
      {"ABC*", "abcdef", true},
      {"abc*", "ABC", true},
      {"\xC4*", "\xC4x", true},
      {"\xC4*", "\xE4x", false},
      {"\xE9t\xE9", "\xC9T\xC9", false},
      // Brackets are literals.
      {"[a]", "[a]", true},
      {"[a]", "a", false},
      {"[A]", "[a]", true},
      {"[ab]", "a", false},
      // Whole-text matches, including runs that overlap and repeat.
      {"abc", "abcd", false},
      {"abc", "ab", false},
      {"*.example.com", "host.example.com", true},
      {"*.example.com", "example.com", false},
      {"192.168.*", "192.168.1.5", true},
      {"192.168.*", "192.169.1.5", false},
      {"*x", "", false},
      {"a*a", "a", false},
      {"a*a", "aa", true},
      {"*aab", "aaab", true},
      {"*a*ab", "aab", true},
      {"*ab*ab", "aab", false},
      {"*ab*ab", "abab", true},
      {"*a*b", "xbxa", false},
      {"a*b*c", "abc", true},
      {"a*b?d*", "aXbcbd", false},
      {"a*b?d*", "aXbbbdz", true},
      {"nick*!*@10.0.?.*", "Nick2!user@10.0.7.99", true},
      // A NUL byte is an ordinary byte, not the end of the text.
      {"a*", Nul, true},
      {"a", std::string("a\0", 2), false},
      {std::string("a\0?", 3), Nul, true},
  };
  RunningScope Run(true);
  for (const auto &C : Cases) {
    EXPECT_EQ(SafeMaskMatch(C.Text, C.Mask), C.Expected)
        << "mask \"" << C.Mask << "\" text \"" << C.Text << '"';
    EXPECT_EQ(MatchesMask(C.Text, C.Mask), C.Expected)
        << "mask \"" << C.Mask << "\" text \"" << C.Text << '"';
  }
}

TEST(TSMask, CompiledStates) {
  TSMask M("a*?b?*");
  ASSERT_EQ(M.Count(), 4);
  EXPECT_EQ(M.States[0].Kind, mkLiteral);
  EXPECT_EQ(M.States[0].Literal, 'A');
  EXPECT_FALSE(M.States[0].SkipTo);
  EXPECT_EQ(M.States[1].Kind, mkLiteral);
  EXPECT_EQ(M.States[1].Literal, 'B');
  EXPECT_TRUE(M.States[1].SkipTo);
  EXPECT_EQ(M.States[2].Kind, mkAny);
  EXPECT_FALSE(M.States[2].SkipTo);
  EXPECT_EQ(M.States[3].Kind, mkEnd);
  EXPECT_TRUE(M.States[3].SkipTo);

  M.SetMask("");
  ASSERT_EQ(M.Count(), 1);
  EXPECT_TRUE(M.Matches(""));
  EXPECT_FALSE(M.Matches("a"));
}

// Random masks and texts over a small alphabet, checked against the slow backtracking matcher.
TEST(TSMask, AgreesWithBacktracking) {
  std::mt19937 Rng(12345);
  const std::string MaskChars = "abA**??";
  const std::string TextChars = "abAB";
  TSMask M;
  for (int Round = 0; Round < 20000; ++Round) {
    std::string Mask, Text;
    for (int i = Rng() % 8; i > 0; --i)
      Mask += MaskChars[Rng() % MaskChars.size()];
    for (int i = Rng() % 9; i > 0; --i)
      Text += TextChars[Rng() % TextChars.size()];
    M.SetMask(Mask);
    ASSERT_EQ(M.Matches(Text), BacktrackMatch(M, Text)) << "mask \"" << Mask << "\" text \"" << Text << '"';
  }
}

TEST(TSMask, ThirtyWildcardsAtMost) {
  const std::string Thirty = Repeat("*a", 30);
  TSMask M(Thirty);
  EXPECT_TRUE(M.Matches(Repeat("a", 30)));
  EXPECT_TRUE(M.Matches("x" + Repeat("ab", 29) + "a"));
  EXPECT_FALSE(M.Matches(Repeat("a", 29)));
  // Stars in a row and a "?" after a star count once.
  EXPECT_NO_THROW(TSMask(Repeat("**?a", 30)));

  const std::string ThirtyOne = Repeat("*a", 31);
  EXPECT_THROW(TSMask{ThirtyOne}, EMaskError);
  EXPECT_THROW(TSMask{Thirty + "*"}, EMaskError); // a final "*" leads the end of the text
  try {
    TSMask{ThirtyOne};
  } catch (const EMaskError &E) {
    EXPECT_STREQ(E.what(), ("'" + ThirtyOne + "' is an invalid mask at (62)").c_str());
  }

  // A failed recompile keeps the old mask.
  TSMask Kept("ab*");
  EXPECT_THROW(Kept.SetMask(ThirtyOne), EMaskError);
  EXPECT_TRUE(Kept.Matches("ABC"));
}

TEST(SafeMaskMatch, InvalidMaskMatchesOnlyItself) {
  RunningScope Run(true);
  const std::string Invalid = Repeat("*a", 31);
  EXPECT_THROW(MatchesMask(Invalid, Invalid), EMaskError);
  EXPECT_TRUE(SafeMaskMatch(Invalid, Invalid));
  EXPECT_FALSE(SafeMaskMatch(Repeat("a", 31), Invalid));
  EXPECT_FALSE(SafeMaskMatch(Repeat("*A", 31), Invalid)); // exact: letter case counts
  // Neither the exception nor the fallback loses the pooled mask.
  EXPECT_EQ(MaskPool().Count, 1);
}

TEST(MaskPool, ReusesOneMaskWhileRunning) {
  {
    RunningScope Run(true);
    for (int i = 0; i < 100; ++i)
      SafeMaskMatch("nick" + std::to_string(i), i % 2 ? "nick*" : "*?1*");
    EXPECT_EQ(MaskPool().Count, 1);

    // Masks in use at the same time come back as several; the pool keeps at most 16.
    std::vector<TSMask *> Held;
    for (int i = 0; i < 20; ++i)
      Held.push_back(GetMask("m" + std::to_string(i) + "*"));
    EXPECT_EQ(MaskPool().Count, 0);
    EXPECT_TRUE(Held[7]->Matches("M7x"));
    for (TSMask *M : Held)
      ReleaseMask(M);
    EXPECT_EQ(MaskPool().Count, 16);
    const TSMask *Top = static_cast<TSMask *>(MaskPool().Get(15));
    EXPECT_EQ(GetMask("x"), Top); // the last pooled object is handed out first
    ReleaseMask(const_cast<TSMask *>(Top));
  }
  RunningScope Stopped(false);
  for (int i = 0; i < 20; ++i)
    ReleaseMask(GetMask("a"));
  EXPECT_EQ(MaskPool().Count, 0); // a stopped server destroys what it takes instead of pooling it
}

TEST(MaskPool, EmptyWhileStopped) {
  RunningScope Stopped(false);
  for (int i = 0; i < 10; ++i)
    EXPECT_TRUE(SafeMaskMatch("abc", "a?c"));
  EXPECT_EQ(MaskPool().Count, 0);
}

TEST(MaskPool, EachThreadHasItsOwn) {
  RunningScope Run(true);
  int OtherCount = -1;
  bool OtherResult = false;
  std::thread T([&] {
    for (int i = 0; i < 1000; ++i)
      OtherResult = SafeMaskMatch("10.0.0." + std::to_string(i % 256), "10.0.0.*");
    OtherCount = MaskPool().Count;
  });
  for (int i = 0; i < 1000; ++i)
    ASSERT_FALSE(SafeMaskMatch("guest" + std::to_string(i), "admin*"));
  T.join();
  EXPECT_TRUE(OtherResult);
  EXPECT_EQ(OtherCount, 1);
  EXPECT_EQ(MaskPool().Count, 1);
}
