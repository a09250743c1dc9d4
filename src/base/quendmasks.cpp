#include "base/quendmasks.h"

#include "base/classes2.h"
#include "base/quendstrings.h"
#include "base/vars.h"

namespace {

constexpr int MaskPoolLimit = 16;

EMaskError InvalidMask(std::string_view Mask, size_t Pos) {
  std::string Text(1, '\'');
  Text.append(Mask).append("' is an invalid mask at (").append(std::to_string(Pos)).append(")");
  return EMaskError(Text);
}

inline bool StateMatches(const TMaskState &S, unsigned char C) {
  return S.Kind == mkAny || S.Literal == static_cast<unsigned char>(UpCase(static_cast<char>(C)));
}

// Whether the Len states at S (literals and "?", no end state) match the text at T.
inline bool SegmentAt(const TMaskState *S, size_t Len, const unsigned char *T) {
  for (size_t k = 0; k < Len; ++k)
    if (!StateMatches(S[k], T[k]))
      return false;
  return true;
}

struct TThreadMaskPool {
  TMyList List;
  ~TThreadMaskPool() {
    for (int i = 0; i < List.Count; ++i)
      delete static_cast<TSMask *>(List.Get(i));
  }
};

thread_local TThreadMaskPool ThreadMaskPool;

TSMask *TakeMask() {
  TMyList &Pool = ThreadMaskPool.List;
  if (Pool.Count == 0)
    return new TSMask;
  auto *M = static_cast<TSMask *>(Pool.Get(Pool.Count - 1));
  Pool.Delete(Pool.Count - 1);
  return M;
}

} // namespace

TSMask::TSMask(std::string_view Mask) { SetMask(Mask); }

void TSMask::SetMask(std::string_view Mask) {
  size_t BadPos;
  if (!Compile(Mask, BadPos))
    throw InvalidMask(Mask, BadPos);
}

bool TSMask::Compile(std::string_view Mask, size_t &BadPos) {
  // First walk: count the states and the "*"-led ones, so an invalid mask leaves the object untouched.
  // A "?" right after a "*" adds nothing: the "*" already covers it.
  size_t N = 1;
  int Wildcards = 0;
  bool SkipTo = false;
  for (size_t i = 0; i <= Mask.size(); ++i) {
    const char C = i < Mask.size() ? Mask[i] : '\0';
    if (i < Mask.size() && (C == '*' || (C == '?' && SkipTo))) {
      SkipTo = true;
      continue;
    }
    if (SkipTo && ++Wildcards > MaxMaskWildcards) {
      BadPos = i + 1;
      return false;
    }
    SkipTo = false;
    N += i < Mask.size();
  }

  States.resize(N);
  N = 0;
  for (const char C : Mask) {
    if (C == '*' || (C == '?' && SkipTo)) {
      SkipTo = true;
      continue;
    }
    TMaskState &S = States[N++];
    S.SkipTo = SkipTo;
    S.Kind = C == '?' ? mkAny : mkLiteral;
    S.Literal = static_cast<unsigned char>(UpCase(C));
    SkipTo = false;
  }
  States[N] = TMaskState{SkipTo, mkEnd, 0};
  return true;
}

// Equivalent to trying every length for every "*": a run of states between two "*" is fixed in length,
// so taking its leftmost place never loses a match; only the part after the last "*" is pinned to the
// end of the text.
bool TSMask::Matches(std::string_view Text) const {
  const auto *T = reinterpret_cast<const unsigned char *>(Text.data());
  const size_t Len = Text.size();
  const TMaskState *S = States.data();
  size_t P = 0;
  size_t i = 0;
  for (; !S[i].SkipTo; ++i, ++P) {
    if (S[i].Kind == mkEnd)
      return P == Len;
    if (P == Len || !StateMatches(S[i], T[P]))
      return false;
  }
  for (;;) {
    if (S[i].Kind == mkEnd)
      return true; // the mask ends with "*"
    size_t j = i + 1;
    while (!S[j].SkipTo && S[j].Kind != mkEnd)
      ++j;
    const size_t SegLen = j - i;
    if (!S[j].SkipTo) // the last run: it must end where the text ends
      return Len - P >= SegLen && SegmentAt(S + i, SegLen, T + Len - SegLen);
    for (;; ++P) {
      if (Len - P < SegLen)
        return false;
      if (SegmentAt(S + i, SegLen, T + P))
        break;
    }
    P += SegLen;
    i = j;
  }
}

TMyList &MaskPool() { return ThreadMaskPool.List; }

TSMask *GetMask(std::string_view Mask) {
  TSMask *M = TakeMask();
  size_t BadPos;
  if (!M->Compile(Mask, BadPos)) {
    ReleaseMask(M);
    throw InvalidMask(Mask, BadPos);
  }
  return M;
}

void ReleaseMask(TSMask *M) {
  TMyList &Pool = ThreadMaskPool.List;
  if (Pool.Count < MaskPoolLimit && Running)
    Pool.Add(M);
  else
    delete M;
}

bool MatchesMask(std::string_view Text, std::string_view Mask) {
  TSMask *M = GetMask(Mask);
  const bool Result = M->Matches(Text);
  ReleaseMask(M);
  return Result;
}

// Compiles without raising: an invalid ban mask is met at every login, and an exception per check
// would cost more than the match itself.
bool SafeMaskMatch(std::string_view Text, std::string_view Mask) {
  TSMask *M = TakeMask();
  size_t BadPos;
  const bool Result = M->Compile(Mask, BadPos) ? M->Matches(Text) : Text == Mask;
  ReleaseMask(M);
  return Result;
}
