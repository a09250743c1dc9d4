/*
 * Turns argument and data lines into words and back, and converts text to and from numbers,
 * switches, speeds, levels and compare modes. Two scanners pass words to a callback: ScanParams
 * serves SplitParams, SplitParamViews and GetParamTail, while ScanLine applies the looser
 * data-line rules for SplitLine and SplitParamsToSList. FirstParam and SkipParams search trimmed
 * text themselves. The one piece of shared state is the level-name pointer, which SetLevelNames
 * replaces and the level functions read without a lock.
 */
#include "base/quendstrings.h"

#include "base/classes2.h"
#include "base/slist.h"

#include <iterator>
#include <limits>

namespace {

enum TWordEnd { weBlank, weQuote, weText };

// Walks S by the argument-line rules and calls OnWord (Start, Length, how the word ended) for each
// word until OnWord returns false. Start is the first character of the word (past an opening quote).
template <class F> void ScanParams(std::string_view S, F &&OnWord) {
  const size_t N = S.size();
  size_t Start = 0;
  bool InQuote = false;
  // True while the current word has no character yet; only then does a quote open a quoted word.
  // It also keeps a single trailing blank from producing an extra empty word.
  bool AtSep = true;
  for (size_t i = 0; i < N; ++i) {
    const char C = S[i];
    if (C == ' ') {
      // A blank right after a separator starts the next word instead of ending an empty one: "a",
      // two blanks and "b" give "a" and " b".
      if (AtSep || InQuote) {
        AtSep = false;
      } else {
        if (!OnWord(Start, i - Start, weBlank))
          return;
        AtSep = true;
        Start = i + 1;
      }
    } else if (C == '"' && InQuote) {
      // A quote inside a quoted word closes it only before a blank or at the end, so "a"b" yields
      // the single word a"b.
      if (i + 1 == N || S[i + 1] == ' ') {
        if (!OnWord(Start, i - Start, weQuote))
          return;
        InQuote = false;
        AtSep = true;
        if (i + 1 < N)
          ++i; // the blank after the closing quote
        Start = i + 1;
      } else {
        AtSep = false;
      }
    } else if (C == '"' && AtSep) {
      InQuote = true;
      Start = i + 1;
    } else {
      AtSep = false;
      // Inside a word only a quote (quoted) or a blank (unquoted) can end it: the bytes before the
      // next one are passed over at once.
      const size_t Next = S.find(InQuote ? '"' : ' ', i + 1);
      // One less than the target, because the loop's ++i then lands on the found character, or on
      // N to end the scan.
      i = (Next == std::string_view::npos ? N : Next) - 1;
    }
  }
  if (!AtSep)
    OnWord(Start, (InQuote ? N - 1 : N) - Start, weText); // an unclosed quote loses the last character
  else if (InQuote)
    OnWord(Start, 0, weText); // the text ends with an opening quote
}

// Data-file lines: trimmed blank-separated words, or a whole text between double quotes (up to the
// closing quote, or to the end of the line when there is none).
template <class F> void ScanLine(std::string_view S, F &&OnWord) {
  // Trimming here and after each word means runs of blanks give no empty words, unlike in
  // ScanParams. A quoted empty pair still gives one.
  std::string_view Rest = TrimView(S);
  while (!Rest.empty()) {
    if (Rest[0] == '"') {
      const size_t Close = Rest.find('"', 1);
      if (Close == std::string_view::npos) {
        OnWord(Rest.substr(1));
        return;
      }
      OnWord(Rest.substr(1, Close - 1));
      Rest = TrimView(Rest.substr(Close + 1));
      continue;
    }
    // Only a blank separates words, so a tab between two letters stays inside the word; a tab just
    // before the blank is trimmed off.
    const size_t Blank = Rest.find(' ');
    if (Blank == std::string_view::npos) {
      OnWord(Rest);
      return;
    }
    OnWord(TrimView(Rest.substr(0, Blank)));
    Rest = TrimView(Rest.substr(Blank));
  }
}

void AppendParam(std::string &Out, std::string_view S) {
  // Even an empty entry is written as two quotes, so Out is empty only before the first entry and
  // no separator is lost.
  if (!Out.empty())
    Out += ' ';
  if (S.empty() || S.find(' ') != std::string_view::npos) {
    Out += '"';
    Out += S;
    Out += '"';
  } else {
    Out += S;
  }
}

bool Contains(std::string_view S, std::string_view Sub) { return S.find(Sub) != std::string_view::npos; }

} // namespace

std::string UpperCase(std::string_view S) {
  std::string R(S);
  for (char &C : R)
    C = UpCase(C);
  return R;
}

std::string LowerCase(std::string_view S) {
  std::string R(S);
  for (char &C : R)
    C = LoCase(C);
  return R;
}

std::string_view TrimView(std::string_view S) {
  size_t B = 0, E = S.size();
  // Without the unsigned cast, bytes from 128 up would be negative where char is signed and would
  // be trimmed as well. The result is a view and is valid only as long as the text behind S.
  while (B < E && static_cast<unsigned char>(S[B]) <= 32)
    ++B;
  while (E > B && static_cast<unsigned char>(S[E - 1]) <= 32)
    --E;
  return S.substr(B, E - B);
}

std::string Trim(std::string_view S) { return std::string(TrimView(S)); }

int SplitParams(std::string_view S, TMyStringList &List) {
  // Writing items in place would bypass the sort order and the change handlers, so such lists go
  // through Clear and Add. On both paths S must not point into List's own strings, which are
  // replaced while S is still being read.
  if (List.Sorted() || List.OnChange || List.OnChanging) {
    List.Clear();
    ScanParams(S, [&](size_t Start, size_t Len, TWordEnd) {
      List.Add(std::string(S.substr(Start, Len)));
      return true;
    });
    return List.Count;
  }
  // A plain list is split into again and again (every message's words): its items and their buffers
  // are written over instead of being freed and allocated anew.
  int32_t N = 0;
  ScanParams(S, [&](size_t Start, size_t Len, TWordEnd) {
    if (N < List.Count) {
      List.List[N].FString.assign(S.data() + Start, Len);
      // A reused item would otherwise keep the object that belonged to the earlier word.
      List.List[N].FObject = nullptr;
    } else {
      List.Add(std::string(S.substr(Start, Len)));
    }
    N++;
    return true;
  });
  // Drops what a longer earlier split left behind; with no words at all the list ends up empty.
  while (List.Count > N)
    List.Delete(List.Count - 1);
  return List.Count;
}

int SplitParamViews(std::string_view S, std::string_view *Words, int Max) {
  int N = 0;
  // The callback stores a word before it tests the limit, so a Max of 0 has to be caught here.
  if (Max <= 0)
    return 0;
  ScanParams(S, [&](size_t Start, size_t Len, TWordEnd) {
    Words[N++] = S.substr(Start, Len);
    return N < Max;
  });
  return N;
}

std::string GetParamTail(std::string_view S, int N) {
  std::string_view Result;
  int Word = 0;
  ScanParams(S, [&](size_t Start, size_t Len, TWordEnd How) {
    if (Word++ < N)
      return true;
    // Quotes are kept only when more text follows, so the tail can be split again. For a "b c" d,
    // word 1 gives "b c" d; for a "b c" it gives b c without quotes.
    if (How == weBlank)
      Result = S.substr(Start);
    else if (How == weQuote && Start + Len + 1 < S.size())
      Result = S.substr(Start - 1); // more follows: keep the quotes
    else
      Result = S.substr(Start, Len);
    return false;
  });
  return std::string(Result);
}

std::string FirstParam(std::string_view S) {
  S = TrimView(S);
  if (!S.empty() && S[0] == '"') {
    S.remove_prefix(1);
    // The next quote closes the word whatever follows it. When none is found, npos makes substr
    // take everything that is left.
    return std::string(S.substr(0, S.find('"')));
  }
  return std::string(S.substr(0, S.find(' ')));
}

std::string SkipParams(std::string_view S, int N) {
  S = TrimView(S);
  // The test comes last, so an N of 0 or less still skips one word. A last word without a blank
  // after it, or an unclosed quote, leaves nothing.
  do {
    if (S.empty())
      return {};
    const size_t End = S[0] == '"' ? S.find('"', 1) : S.find(' ');
    if (End == std::string_view::npos)
      return {};
    S = TrimView(S.substr(End + 1));
  } while (--N > 0);
  return std::string(S);
}

std::string JoinParams(const TMyStrings &List) {
  std::string R;
  const int Count = List.GetCount();
  for (int i = 0; i < Count; ++i)
    AppendParam(R, List.Get(i));
  return R;
}

std::string JoinSListParams(const TSList &List) {
  std::string R;
  for (const TStringHashItem *P = List.First; P; P = P->Next)
    AppendParam(R, P->Str);
  return R;
}

std::string QuoteIfSpace(std::string_view S) {
  if (S.find(' ') != std::string_view::npos)
    return '"' + std::string(S) + '"';
  // A text made only of control bytes, such as a lone tab, also comes out as an empty pair of
  // quotes.
  if (TrimView(S).empty())
    return "\"\"";
  return std::string(S);
}

void SplitLine(std::string_view S, TMyStringList &List) {
  List.Clear();
  ScanLine(S, [&](std::string_view W) { List.Add(std::string(W)); });
}

// List is emptied before S is scanned, so S must not point into its items; the same holds for
// SplitLine.
void SplitParamsToSList(std::string_view S, TSList &List) {
  SListClear(List);
  ScanLine(S, [&](std::string_view W) { SListAddLast(List, std::string(W)); });
}

// Value is written only on success. Blanks are allowed around the number but not between sign and
// digits, and a sign alone fails.
bool ParseInt64(std::string_view S, int64_t &Value) {
  S = TrimView(S);
  bool Negative = false;
  if (!S.empty() && (S[0] == '-' || S[0] == '+')) {
    Negative = S[0] == '-';
    S.remove_prefix(1);
  }
  if (S.empty())
    return false;
  // The negative side reaches one further than the positive, so the lowest 64-bit value parses
  // too.
  const uint64_t Limit = Negative ? uint64_t{1} << 63 : uint64_t(std::numeric_limits<int64_t>::max());
  uint64_t N = 0;
  for (char C : S) {
    if (C < '0' || C > '9')
      return false;
    unsigned Digit = unsigned(C - '0');
    // Tested before multiplying, so N never overflows. With the positive limit ...807, N =
    // 922337203685477580 accepts a 7 but refuses an 8, as (Limit - 8) / 10 is one smaller than N.
    if (N > (Limit - Digit) / 10)
      return false;
    N = N * 10 + Digit;
  }
  // Negating in unsigned arithmetic also works for 2^63, whose signed negation would overflow.
  Value = Negative ? int64_t(uint64_t{0} - N) : int64_t(N);
  return true;
}

int32_t StrToIntDef(std::string_view S, int32_t Default) {
  int64_t N;
  // N is set only when ParseInt64 succeeds, so that call must stay first in the condition.
  return ParseInt64(S, N) && N >= std::numeric_limits<int32_t>::min() &&
                 N <= std::numeric_limits<int32_t>::max()
             ? int32_t(N)
             : Default;
}

int64_t StrToInt64Def(std::string_view S, int64_t Default) {
  int64_t N;
  return ParseInt64(S, N) ? N : Default;
}

bool IsNumeric(std::string_view S) {
  for (const char C : S)
    if (C < '0' || C > '9')
      return false;
  return true;
}

bool IsBlankText(std::string_view S) {
  // Writing the bound as i + 1 avoids size() - 1, which would wrap to a huge value for an empty
  // text.
  for (size_t i = 0; i + 1 < S.size(); ++i)
    if (S[i] != ' ' && S[i] != '"')
      return false;
  return true;
}

namespace {

// 1 for a true word, 0 for a false word, -1 otherwise; S already trimmed and lower-cased.
int BoolWord(std::string_view S) {
  static constexpr std::string_view True[] = {"1", "on", "yes", "true"};
  static constexpr std::string_view False[] = {"0", "off", "no", "false"};
  for (const auto W : True)
    if (S == W)
      return 1;
  for (const auto W : False)
    if (S == W)
      return 0;
  return -1;
}

} // namespace

bool StrToBoolDef(std::string_view S, bool Default) {
  std::string L = LowerCase(TrimView(S));
  std::string_view W = L;
  // The size test keeps a lone quote from counting as a pair. Text inside the quotes is not
  // trimmed again, so " on " in quotes gives Default.
  if (W.size() >= 2 && W.front() == '"' && W.back() == '"')
    W = W.substr(1, W.size() - 2);
  const int B = BoolWord(W);
  return B < 0 ? Default : B == 1;
}

std::string StripControls(std::string_view S) {
  std::string R;
  R.reserve(S.size());
  for (char C : S)
    if (static_cast<unsigned char>(C) >= 32 && C != 127)
      R += C;
  return R;
}

bool IsBoolStr(std::string_view S) { return BoolWord(TrimView(S)) >= 0; }

int IndexOfStr(const TMyStrings *List, std::string_view S, bool IgnoreCase) {
  if (!List)
    return -1;
  const int Count = List->GetCount();
  for (int i = 0; i < Count; ++i) {
    const std::string &E = List->Get(i);
    if (IgnoreCase ? SameTextAZ(E, S) : E == S)
      return i;
  }
  return -1;
}

void ReplaceAll(std::string &S, std::string_view Old, std::string_view New) {
  if (Old.empty())
    return;
  // If New contained Old, restarting would find it again forever. With Old "ab" and an empty New,
  // "aabb" becomes "ab" and then empty, because the second search backs up to index 0. Old and New
  // must not point into S, which changes during the loop.
  const bool Restart = !Contains(New, Old);
  size_t P = S.find(Old);
  while (P != std::string::npos) {
    S.replace(P, Old.size(), New);
    // Restarting from the start finds nothing before the first place the replacement could have
    // joined with its left neighbours.
    P = Restart ? S.find(Old, P >= Old.size() - 1 ? P - (Old.size() - 1) : 0) : S.find(Old, P + New.size());
  }
}

std::string IntToStrDots(int32_t N) { return Int64ToStrDots(N); }

std::string Int64ToStrDots(int64_t N) {
  // The magnitude in unsigned arithmetic, so the most negative value needs no negation.
  uint64_t V = N < 0 ? 0 - static_cast<uint64_t>(N) : static_cast<uint64_t>(N);
  // Filled from the end backwards. The longest result has 19 digits, 6 dots and a sign, 26
  // characters.
  char Buf[32];
  char *P = Buf + sizeof Buf;
  int Digits = 0;
  // Runs at least once so that 0 gives "0". The dot is written only when another digit follows, so
  // 100 gets no leading dot.
  do {
    if (Digits > 0 && Digits % 3 == 0)
      *--P = '.';
    *--P = static_cast<char>('0' + V % 10);
    V /= 10;
    ++Digits;
  } while (V != 0);
  if (N < 0)
    *--P = '-';
  return std::string(P, Buf + sizeof Buf - P);
}

uint16_t NickHash(std::string_view S, bool LowerLast) {
  if (S.empty())
    return 0;
  const char Last = LowerLast ? LoCase(S.back()) : S.back();
  // The cast keeps the length modulo 256: three bytes ending in 'a' give 3 * 256 + 97 = 865.
  // Different names can share a key, so equal keys do not prove equal names.
  return static_cast<uint16_t>((S.size() << 8) + static_cast<unsigned char>(Last));
}

std::string SpeedToStr(uint8_t Speed) {
  static constexpr const char *Names[] = {"Unknown",   "14.4",  "28.8", "33.6", "56K", "ISDN-64K",
                                          "ISDN-128K", "Cable", "DSL",  "T1",   "T3"};
  return Speed < std::size(Names) ? Names[Speed] : Names[0];
}

uint8_t StrToSpeed(std::string_view S) {
  const std::string L = LowerCase(S);
  // Digits alone are taken as the code itself: "4" gives 4 and "56" gives 56, while "56K" goes to
  // the key search and gives 4. The empty text counts as numeric and gives 0.
  if (IsNumeric(L)) {
    // Like a plain integer conversion: a value beyond 32 bits does not convert and counts as 0.
    uint64_t V = 0;
    for (const char C : L) {
      V = V * 10 + static_cast<unsigned>(C - '0');
      if (V > INT32_MAX)
        return 0;
    }
    return static_cast<uint8_t>(V);
  }
  static constexpr std::string_view Keys[] = {"14",  "28",    "33",  "56", "64",
                                              "128", "cable", "dsl", "t1", "t3"};
  uint8_t Result = 0;
  // The last match wins, so the order of Keys matters: "ISDN-128K" first matches "28" as 2 and
  // then "128" as 6. Each result is also the index of its name in SpeedToStr.
  for (size_t i = 0; i < std::size(Keys); ++i)
    if (Contains(L, Keys[i]))
      Result = static_cast<uint8_t>(i + 1);
  return Result;
}

namespace {

constexpr int LevelCount = 6;
const std::string NoLevelNames[LevelCount];
const std::string *LevelNames = NoLevelNames;

struct TLevelWord {
  std::string_view Word;
  uint8_t Level;
};
constexpr TLevelWord LevelWords[] = {{"leech", 0},         {"moderator", 2}, {"admin", 3},
                                     {"administrator", 3}, {"elite", 4},     {"console", 5}};

} // namespace

// Keeps the pointer and copies nothing: the array must hold LevelCount strings and outlive every
// later lookup.
void SetLevelNames(const std::string *Names) { LevelNames = Names; }

std::string LevelName(uint8_t Level) { return Level < LevelCount ? LevelNames[Level] : std::string(); }

bool IsLevelStr(std::string_view S) {
  if (S.size() == 1)
    return S[0] >= '0' && S[0] <= '5';
  // Must come before the name loop, where an unset, empty level name could equal an empty text.
  if (S.empty())
    return false;
  for (int i = 0; i <= 4; ++i)
    if (SameTextAZ(S, LevelNames[i]))
      return true;
  for (const auto &W : LevelWords)
    if (SameTextAZ(S, W.Word))
      return true;
  return false;
}

uint8_t StrToLevel(std::string_view S) {
  // A single digit is returned as it stands, even 6 to 9, which IsLevelStr refuses; another single
  // character gives 1.
  if (S.size() == 1)
    return S[0] >= '0' && S[0] <= '9' ? static_cast<uint8_t>(S[0] - '0') : 1;
  uint8_t Result = 1;
  // A later match overwrites an earlier one, so if two levels share a name the lower one wins.
  // Level 1 is left out because it is the default.
  for (const int i : {5, 4, 3, 2, 0})
    if (SameTextAZ(S, LevelNames[i]))
      Result = static_cast<uint8_t>(i);
  // Built-in words count only when no configured name matched. The test of name 1 lets a
  // configured level 1 called "elite" stay 1 instead of turning into 4.
  if (Result == 1 && !SameTextAZ(S, LevelNames[1]))
    for (const auto &W : LevelWords)
      if (SameTextAZ(S, W.Word))
        Result = W.Level;
  return Result;
}

uint8_t ParseCompareMode(std::string_view S) {
  const std::string U = UpperCase(S);
  uint8_t Mode = cmNone;
  // Later tests overwrite earlier ones, so a text with both "EQUAL" and "BEST" gives cmBest.
  if (Contains(U, "LEAST"))
    Mode = cmLeast;
  if (Contains(U, "EQUAL"))
    Mode = cmEqual;
  if (Contains(U, "BEST"))
    Mode = cmBest;
  return Mode;
}

namespace {
// Compares in the caller's own type, so 64-bit sizes are not narrowed. With Limit 5 and Value 7,
// cmLeast passes and cmBest fails; cmNone and unknown modes accept any value.
template <typename T> bool CompareAs(uint8_t Mode, T Limit, T Value) {
  switch (Mode) {
  case cmLeast:
    return Value >= Limit;
  case cmEqual:
    return Value == Limit;
  case cmBest:
    return Value <= Limit;
  default:
    return true;
  }
}
} // namespace

bool CompareByMode(uint8_t Mode, int32_t Limit, int32_t Value) { return CompareAs(Mode, Limit, Value); }

bool CompareByMode(uint8_t Mode, uint64_t Limit, uint64_t Value) { return CompareAs(Mode, Limit, Value); }
