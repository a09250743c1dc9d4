/*
 * Keeps an INI file in memory as an ordered list of lines, so that comments, blank lines and the
 * order of keys survive a rewrite. SetText splits the text into head lines and sections, the Read
 * methods look values up through FindValue, and the Write methods all pass through WriteString.
 * Changes stay in memory until UpdateFile writes the text from GetText back to the file.
 */
#include "config/inifile.h"

#include <limits>

#include "base/classes2.h"
#include "base/quendstrings.h"

// A file that cannot be opened leaves the object empty, so reads give their defaults; any other
// exception leaves the constructor.
TIniFile::TIniFile(std::string FileName) : FFileName(std::move(FileName)) {
  try {
    SetText(ReadFileText(FFileName));
  } catch (const EFOpenError &) {
  }
}

TIniFile::TIniFile(std::string FileName, std::string_view Text) : FFileName(std::move(FileName)) {
  SetText(Text);
}

void TIniFile::SetText(std::string_view Text) {
  FHead.clear();
  FSections.clear();
  // Points at the list that receives the next line: the head until the first section header. It is
  // set again after a section is added, so it does not rely on older sections keeping their
  // addresses.
  std::vector<TLine> *Target = &FHead;
  size_t Pos = 0;
  while (Pos < Text.size()) {
    size_t End = Text.find_first_of("\r\n", Pos);
    if (End == std::string_view::npos)
      End = Text.size();
    std::string_view Line = TrimView(Text.substr(Pos, End - Pos));
    // "\r\n" counts as one break: in "a=1\r\nb=2" End is 3 and the next line starts at 5. A break
    // at the very end adds no empty line.
    Pos = End + (Text.substr(End, 2) == "\r\n" ? 2 : 1);

    size_t Close = Line.find(']');
    // The first "]" ends the name and the rest of the line is dropped; a line with "[" but no "]"
    // is kept as ordinary text.
    if (!Line.empty() && Line[0] == '[' && Close != std::string_view::npos) {
      std::string Name = Trim(Line.substr(1, Close - 1));
      // A repeated header adds its lines to the first section of that name, so the two become one
      // when the file is written.
      TSection *S = FindSection(Name);
      if (!S)
        S = &FSections.emplace_back(TSection{std::move(Name), {}});
      Target = &S->Lines;
      continue;
    }
    TLine L;
    size_t Eq = Line.find('=');
    // Only the first "=" splits, so "a = b=c" gives key "a" and value "b=c". Comments and lines
    // that start with "=" are kept as plain text.
    if (Eq != std::string_view::npos && Eq > 0 && Line[0] != ';' && Line[0] != '#') {
      L.IsKey = true;
      L.Key = Trim(Line.substr(0, Eq));
      L.Text = Trim(Line.substr(Eq + 1));
    } else {
      L.Text = std::string(Line);
    }
    Target->push_back(std::move(L));
  }
}

// Keys come out without the spaces around "=", and every line ends in "\r\n" whatever the source
// used.
std::string TIniFile::GetText() const {
  std::string Out;
  auto AddLines = [&Out](const std::vector<TLine> &Lines) {
    for (const TLine &L : Lines) {
      if (L.IsKey)
        Out.append(L.Key).append("=");
      Out.append(L.Text).append("\r\n");
    }
  };
  AddLines(FHead);
  for (const TSection &S : FSections) {
    Out.append("[").append(S.Name).append("]\r\n");
    AddLines(S.Lines);
  }
  return Out;
}

bool TIniFile::UpdateFile() const { return WriteFileAtomic(FFileName, GetText()); }

const TIniFile::TSection *TIniFile::FindSection(std::string_view Section) const {
  for (const TSection &S : FSections)
    if (SameTextAZ(S.Name, Section))
      return &S;
  return nullptr;
}

TIniFile::TSection *TIniFile::FindSection(std::string_view Section) {
  return const_cast<TSection *>(static_cast<const TIniFile *>(this)->FindSection(Section));
}

// The first match wins when a key occurs twice. WriteString and DeleteKey also act on the first
// one, so deleting it brings the second into view.
const TIniFile::TLine *TIniFile::FindKey(const TSection &S, std::string_view Key) {
  for (const TLine &L : S.Lines)
    if (L.IsKey && SameTextAZ(L.Key, Key))
      return &L;
  return nullptr;
}

// The pointer leads into the stored line, so it must not be kept across a change to the object.
const std::string *TIniFile::FindValue(std::string_view Section, std::string_view Key) const {
  const TSection *S = FindSection(Section);
  const TLine *L = S ? FindKey(*S, Key) : nullptr;
  return L ? &L->Text : nullptr;
}

bool TIniFile::SectionExists(std::string_view Section) const { return FindSection(Section) != nullptr; }

bool TIniFile::ValueExists(std::string_view Section, std::string_view Key) const {
  return FindValue(Section, Key) != nullptr;
}

void TIniFile::EraseSection(std::string_view Section) {
  for (auto It = FSections.begin(); It != FSections.end(); ++It)
    if (SameTextAZ(It->Name, Section)) {
      // Erasing invalidates the iterator, so the loop has to end here.
      FSections.erase(It);
      return;
    }
}

void TIniFile::DeleteKey(std::string_view Section, std::string_view Key) {
  TSection *S = FindSection(Section);
  if (!S)
    return;
  for (auto It = S->Lines.begin(); It != S->Lines.end(); ++It)
    if (It->IsKey && SameTextAZ(It->Key, Key)) {
      S->Lines.erase(It);
      return;
    }
}

std::string TIniFile::ReadString(std::string_view Section, std::string_view Key,
                                 std::string_view Default) const {
  const std::string *V = FindValue(Section, Key);
  // A key that is present with an empty value gives the empty string, not Default.
  return std::string(V ? std::string_view(*V) : Default);
}

int64_t TIniFile::ReadInt64(std::string_view Section, std::string_view Key, int64_t Default) const {
  const std::string *V = FindValue(Section, Key);
  int64_t N;
  // N is read only after a successful parse; a missing key and a value that does not parse both
  // give Default.
  return V && ParseInt64(*V, N) ? N : Default;
}

int32_t TIniFile::ReadInteger(std::string_view Section, std::string_view Key, int32_t Default) const {
  const std::string *V = FindValue(Section, Key);
  return V ? StrToIntDef(*V, Default) : Default;
}

bool TIniFile::ReadBool(std::string_view Section, std::string_view Key, bool Default) const {
  // Any number other than 0 is true, and a value that does not parse as a number gives Default.
  return ReadInt64(Section, Key, Default ? 1 : 0) != 0;
}

void TIniFile::WriteString(std::string_view Section, std::string_view Key, std::string_view Value) {
  TSection *S = FindSection(Section);
  if (!S) {
    // A blank line between the last section and the new one.
    std::vector<TLine> &Last = FSections.empty() ? FHead : FSections.back().Lines;
    // Adds nothing when the object is still empty or the text already ends in a blank line; a last
    // section without lines still gets one after its header.
    if ((!Last.empty() || !FSections.empty()) &&
        (Last.empty() || Last.back().IsKey || !Last.back().Text.empty()))
      Last.push_back(TLine());
    S = &FSections.emplace_back(TSection{std::string(Section), {}});
  }
  for (TLine &L : S->Lines)
    if (L.IsKey && SameTextAZ(L.Key, Key)) {
      // Changes the value in place, so the line keeps its position and the key its existing
      // spelling.
      L.Text = std::string(Value);
      return;
    }
  // A new key goes after the last key of the section, before any blank lines that close it.
  auto At = S->Lines.end();
  // Only empty lines are stepped over: after "A=1", "; note" and a blank line, the new key lands
  // between the note and the blank line.
  while (At != S->Lines.begin() && !(At - 1)->IsKey && (At - 1)->Text.empty())
    --At;
  S->Lines.insert(At, TLine{true, std::string(Key), std::string(Value)});
}

void TIniFile::WriteInteger(std::string_view Section, std::string_view Key, int32_t Value) {
  WriteString(Section, Key, std::to_string(Value));
}

void TIniFile::WriteInt64(std::string_view Section, std::string_view Key, int64_t Value) {
  WriteString(Section, Key, std::to_string(Value));
}

void TIniFile::WriteBool(std::string_view Section, std::string_view Key, bool Value) {
  // Stored as a number because ReadBool reads the value back through ReadInt64.
  WriteString(Section, Key, Value ? "1" : "0");
}
