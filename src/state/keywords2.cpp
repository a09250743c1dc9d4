#include "state/keywords2.h"

#include "base/class_cmd2list.h"
#include "base/class_cmdlist.h"
#include "base/classes2.h"
#include "base/framereader.h"
#include "base/logging.h"
#include "base/quendstrings.h"
#include "base/vars.h"
#include "config/listfiles.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <unordered_set>

TNapCmdList *DirsList = nullptr;

namespace {

constexpr char WordChars[] = "!&0123456789@abcdefghijklmnopqrstuvwxyz";
constexpr char SeparatorChars[] = " \"'()*+,-./:;<=>?[\\]_`";

enum : uint8_t { ccOther = 0, ccWord = 1, ccSeparator = 2 };

constexpr std::array<uint8_t, 256> CharClass = [] {
  std::array<uint8_t, 256> T{};
  for (int C = 0; C < 32; C++)
    T[C] = ccSeparator;
  for (const char *P = SeparatorChars; *P; P++)
    T[static_cast<uint8_t>(*P)] = ccSeparator;
  for (const char *P = WordChars; *P; P++)
    T[static_cast<uint8_t>(*P)] = ccWord;
  return T;
}();

constexpr std::array<int8_t, 256> CharIndex = [] {
  std::array<int8_t, 256> T{};
  T.fill(-1);
  for (int I = 0; WordChars[I]; I++)
    T[static_cast<uint8_t>(WordChars[I])] = static_cast<int8_t>(I);
  return T;
}();

static_assert(sizeof WordChars - 1 == KeywordChars);

constexpr std::array<bool, 256> PathMarks = [] {
  std::array<bool, 256> T{};
  T['/'] = T['\\'] = T[':'] = true;
  return T;
}();

// Calls OnWord (start position, word cut to 16 bytes) for every word of Text of 2 bytes or more until
// it returns False. With EndIsSeparator the text is read as if a blank followed it.
template <typename Fn> void ScanWords(std::string_view Text, bool EndIsSeparator, Fn &&OnWord) {
  const size_t N = Text.size();
  size_t I = 0;
  while (I < N) {
    if (CharClass[static_cast<uint8_t>(Text[I])] != ccWord) {
      I++;
      continue;
    }
    const size_t Start = I;
    while (++I < N && CharClass[static_cast<uint8_t>(Text[I])] != ccSeparator) {
    }
    if (I == N && !EndIsSeparator)
      return;
    const size_t Len = I - Start;
    if (Len >= MinKeywordLength &&
        !OnWord(Start, Text.substr(Start, std::min<size_t>(Len, MaxKeywordLength))))
      return;
    I++;
  }
}

int32_t AddWords(std::string_view Text, bool EndIsSeparator, TTokenList &Tokens, int32_t Max) {
  int32_t Added = 0;
  ScanWords(Text, EndIsSeparator, [&](size_t, std::string_view Word) {
    const TToken T = MakeToken(Word);
    if (HasToken(Tokens, T))
      return true;
    Tokens.push_back(T);
    return ++Added < Max;
  });
  return Added;
}

void RemoveToken(TTokenList &Tokens, const TToken &T) {
  auto It = std::find(Tokens.begin(), Tokens.end(), T);
  if (It != Tokens.end())
    Tokens.erase(It);
}

// The text after the last '/', '\' or ':' of Path, which keeps what is before it; without one, the
// result is empty and Path stays.
std::string_view CutLastPart(std::string_view &Path) {
  // A plain walk back with a table look-up a byte: the library's search for any of a set of bytes
  // looks each byte up in the set with a call of its own.
  for (size_t P = Path.size(); P-- > 0;)
    if (PathMarks[static_cast<uint8_t>(Path[P])]) {
      std::string_view Part = Path.substr(P + 1);
      Path = Path.substr(0, P);
      return Part;
    }
  return {};
}

struct TViewHash {
  using is_transparent = void;
  size_t operator()(std::string_view S) const { return std::hash<std::string_view>()(S); }
};
std::unordered_set<std::string, TViewHash, std::equal_to<>> DirsLookup;

} // namespace

namespace {

template <typename T> uint64_t Load(const char *P) {
  T V;
  std::memcpy(&V, P, sizeof V);
  return V;
}

} // namespace

TToken MakeToken(std::string_view Word) {
  TToken T;
  const size_t N = std::min<size_t>(Word.size(), MaxKeywordLength);
  T.Len = static_cast<uint8_t>(N);
  const char *P = Word.data();
  if constexpr (std::endian::native == std::endian::little) {
    // Two loads of a fixed size, overlapping for the lengths between, instead of a copy of N bytes (a
    // library call for every word); the bytes past the word are shifted out.
    if (N > 8) {
      T.W[0] = Load<uint64_t>(P);
      T.W[1] = Load<uint64_t>(P + N - 8) >> (8 * (16 - N));
    } else if (N >= 4) {
      T.W[0] = Load<uint32_t>(P) | Load<uint32_t>(P + N - 4) << (8 * (N - 4));
    } else if (N >= 2) {
      T.W[0] = Load<uint16_t>(P) | Load<uint16_t>(P + N - 2) << (8 * (N - 2));
    } else if (N == 1) {
      T.W[0] = static_cast<uint8_t>(P[0]);
    }
  } else {
    std::memcpy(T.W, P, N);
  }
  return T;
}

bool HasToken(const TTokenList &Tokens, const TToken &T) {
  return std::find(Tokens.begin(), Tokens.end(), T) != Tokens.end();
}

int32_t KeywordCharIndex(std::string_view Word) {
  return Word.empty() ? -1 : CharIndex[static_cast<uint8_t>(Word[0])];
}

int32_t Tokenize(std::string_view Text, TTokenList &Tokens, int32_t Max) {
  return AddWords(Text, false, Tokens, Max);
}

void ExtractKeywords(std::string_view FileName, TTokenList &Tokens) {
  Tokens.clear();
  if (FileName.size() < 5)
    return;
  Tokens.reserve(MaxShareKeywords);
  static thread_local std::string Lower;
  Lower.assign(FileName);
  for (char &C : Lower)
    C = LoCase(C);
  std::string_view Rest = Lower;
  std::string_view Ext;
  for (size_t I = Rest.size(); I-- > Rest.size() - 5;)
    if (Rest[I] == '.') {
      Ext = Rest.substr(I + 1);
      Rest = Rest.substr(0, I);
      break;
    }
  const std::string_view Name = CutLastPart(Rest);
  const std::string_view Parent = CutLastPart(Rest);
  AddWords(Ext, true, Tokens, 1);
  if (AddWords(Name, true, Tokens, MaxShareKeywords - static_cast<int32_t>(Tokens.size())) == 0) {
    Tokens.clear();
    return;
  }
  const int32_t Left = MaxShareKeywords - static_cast<int32_t>(Tokens.size());
  if (Left > 0 && !Parent.empty() && !IsUnindexedDir(Parent))
    AddWords(Parent, true, Tokens, Left);
}

void ParseSearchQuery(std::string_view IncludeText, std::string_view ExcludeText, TTokenList &Include,
                      TTokenList &Exclude, int32_t MaxInclude) {
  Include.clear();
  Exclude.clear();
  auto Excluded = [&](const TToken &T) {
    if (!HasToken(Exclude, T))
      Exclude.push_back(T);
    RemoveToken(Include, T);
  };
  ScanWords(IncludeText, false, [&](size_t Start, std::string_view Word) {
    const TToken T = MakeToken(Word);
    if (Start >= 1 && IncludeText[Start - 1] == '-' && (Start == 1 || IncludeText[Start - 2] == ' ')) {
      Excluded(T);
    } else {
      if (!HasToken(Include, T) && static_cast<int32_t>(Include.size()) < MaxInclude)
        Include.push_back(T);
      RemoveToken(Exclude, T);
    }
    return true;
  });
  ScanWords(ExcludeText, false, [&](size_t, std::string_view Word) {
    Excluded(MakeToken(Word));
    return true;
  });
}

int32_t ParseBlockLine(std::string_view Line, TNapCmd2List &Entry, bool NeedsMime, int32_t Max) {
  int32_t Mime = 0;
  if (Line.size() >= 2 && Line[0] >= '0' && Line[0] <= '8' && Line[1] == ' ')
    Mime = Line[0] - '0';
  else if (NeedsMime)
    return 0;
  int32_t Added = 0;
  ScanWords(Line, false, [&](size_t, std::string_view Word) {
    const int32_t Key = NickHash(Word, false);
    if (Entry.IndexOf(Key, Mime, Word) >= 0)
      return true;
    Entry.AddCmd(Key, Mime, std::string(Word));
    return ++Added < Max;
  });
  return Added;
}

// ---- "dirs.tzl" ----

bool ReadListFile(const std::string &Name, const std::function<bool(const std::string &)> &Take) {
  TMyStringList Lines;
  TListReader Reader(DataFileToLoad(Name));
  if (!Reader.Read(Lines))
    return false;
  for (int32_t I = 0; I < Lines.Count; I++) {
    const std::string &Line = Lines.Get(I);
    if (Line.size() < 2 || Line[0] == '#' || !Reader.Clean(I, Line))
      continue;
    // An entry comes from one message, so a longer line was not written by this server.
    if (Line.size() > static_cast<size_t>(MaxFrameData))
      Reader.Skip(I, "too long");
    else if (Take(Line))
      Reader.Take();
    else
      Reader.Skip(I, "not a valid entry");
  }
  // An entry may hold any byte a file name holds, so a line of junk can still read as one: the file is
  // judged whole. One most of whose lines are no entries was not written by this server; its records
  // are not used and the file is kept.
  if (Reader.MostlySkipped())
    Reader.Fail("most lines of \"" + Reader.Name() + "\" are no entries");
  return Reader.Finish();
}

bool WriteListFile(const std::string &Name, std::span<const char *const> Header, TMyStringList &Lines) {
  const std::string FileName = AppDir + Name + ".tzl";
  if (!ListFileWritable(FileName))
    return false;
  Lines.Sort();
  TMyStringList File;
  for (const char *Line : Header)
    File.Add(Line);
  File.AddStrings(Lines);
  try {
    File.SaveToFile(FileName);
  } catch (const std::exception &) {
    return false;
  }
  return true;
}

void LoadDirs() {
  if (DirsList)
    DirsList->Clear();
  else
    DirsList = new TNapCmdList();
  DirsLookup.clear();
  const bool Read = ReadListFile("dirs", [](const std::string &Line) {
    std::string Name = LowerCase(Line);
    DirsList->AddCmd(NickHash(Name, false), Name);
    DirsLookup.insert(std::move(Name));
    return true;
  });
  if (!Read) {
    DirsList->Clear();
    DirsLookup.clear();
  }
}

bool SaveDirs() {
  static const char *const Header[] = {"# list of common directories that aren't indexed.", "# ",
                                       "# removing commonly used directories prevents useless",
                                       "# search results and server uses less memory", "# "};
  if (!DirsList)
    return true;
  TMyStringList Names;
  for (int32_t I = 0; I < DirsList->Count; I++)
    Names.Add(DirsList->Text(I));
  return WriteListFile("dirs", Header, Names);
}

void FreeDirs() {
  delete DirsList;
  DirsList = nullptr;
  DirsLookup.clear();
}

bool IsUnindexedDir(std::string_view Name) {
  return DirsList && !DirsLookup.empty() && DirsLookup.find(Name) != DirsLookup.end();
}
