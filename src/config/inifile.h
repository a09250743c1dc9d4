#pragma once
// A small INI reader and writer. Section and key names match with A..Z folded; a key may contain blanks
// ("MP3 Extensions"); a section that occurs twice is read as one. Lines the reader does not understand,
// comments, and keys and sections nobody asks for are kept and written back where they were.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TIniFile {
public:
  // Reads FileName when it exists; a missing or unreadable file gives an empty one.
  explicit TIniFile(std::string FileName);
  // FileName as Text holds it (read by the caller, who judged what could not be read).
  TIniFile(std::string FileName, std::string_view Text);

  const std::string &FileName() const { return FFileName; }
  // The file as text: one line per entry, each ended by CR LF.
  std::string GetText() const;
  // Clear, then read Text (CR, LF or CR LF end a line).
  void SetText(std::string_view Text);
  // Writes the text over the file through the temporary-file-and-rename writer; false on failure.
  bool UpdateFile() const;

  bool SectionExists(std::string_view Section) const;
  bool ValueExists(std::string_view Section, std::string_view Key) const;
  void EraseSection(std::string_view Section);
  void DeleteKey(std::string_view Section, std::string_view Key);

  std::string ReadString(std::string_view Section, std::string_view Key, std::string_view Default) const;
  // A value that is not a number (or does not fit) gives Default.
  int32_t ReadInteger(std::string_view Section, std::string_view Key, int32_t Default) const;
  int64_t ReadInt64(std::string_view Section, std::string_view Key, int64_t Default) const;
  // A number other than 0 is true; a value that is not a number gives Default.
  bool ReadBool(std::string_view Section, std::string_view Key, bool Default) const;

  void WriteString(std::string_view Section, std::string_view Key, std::string_view Value);
  void WriteInteger(std::string_view Section, std::string_view Key, int32_t Value);
  void WriteInt64(std::string_view Section, std::string_view Key, int64_t Value);
  // "1" or "0".
  void WriteBool(std::string_view Section, std::string_view Key, bool Value);

private:
  struct TLine {
    bool IsKey = false;
    std::string Key;  // IsKey: the key as written
    std::string Text; // IsKey: the value; otherwise the whole line
  };
  struct TSection {
    std::string Name;
    std::vector<TLine> Lines;
  };

  std::string FFileName;
  // Lines before the first section header, then the sections in file order.
  std::vector<TLine> FHead;
  std::vector<TSection> FSections;

  const TSection *FindSection(std::string_view Section) const;
  TSection *FindSection(std::string_view Section);
  static const TLine *FindKey(const TSection &S, std::string_view Key);
  // The value of the key, or nullptr when it is absent.
  const std::string *FindValue(std::string_view Section, std::string_view Key) const;
};
