#pragma once
// The words of shared paths, search requests and blocked-file lines, and the directories whose names
// are not indexed ("dirs.tzl").
//
// One rule cuts every word: the 39 word characters "!&0123456789@abcdefghijklmnopqrstuvwxyz" start a
// word; the separators (bytes 0 to 32 and " ' ( ) * + , - . / : ; < = > ? [ \ ] _ `) end it; every
// other byte is skipped outside a word and belongs to it inside. A word that no separator ends is not
// taken (callers append a blank); words of fewer than 2 bytes are dropped, longer ones cut to 16.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TMyStringList;
class TNapCmdList;
class TNapCmd2List;

constexpr int32_t MinKeywordLength = 2;
constexpr int32_t MaxKeywordLength = 16;
constexpr int32_t MaxShareKeywords = 12;
constexpr int32_t KeywordChars = 39;

// One word, its bytes zero-padded to 16 so that words compare and hash as two 64-bit values (a word
// never holds a zero byte, which is a separator).
struct TToken {
  uint64_t W[2] = {0, 0};
  uint8_t Len = 0;

  std::string_view Text() const { return {reinterpret_cast<const char *>(W), Len}; }
  bool operator==(const TToken &Other) const {
    return W[0] == Other.W[0] && W[1] == Other.W[1] && Len == Other.Len;
  }
};
using TTokenList = std::vector<TToken>;

// A token of the first 16 bytes of Word.
TToken MakeToken(std::string_view Word);
inline uint64_t TokenHash(const TToken &T) {
  uint64_t H = T.W[0] * 0x9E3779B97F4A7C15ull ^ (T.W[1] + T.Len) * 0xC2B2AE3D27D4EB4Full;
  return H ^ (H >> 31);
}
// One of 64 bits for a word, for quick "may hold all of these words" tests.
inline uint64_t TokenBit(const TToken &T) { return 1ull << (TokenHash(T) >> 58); }
bool HasToken(const TTokenList &Tokens, const TToken &T);

// Position of the word's first byte in the word-character string; -1 when empty or not a word character.
int32_t KeywordCharIndex(std::string_view Word);

// Appends every word of Text that Tokens does not hold yet, stopping once the number added reaches Max
// (checked after each addition); returns the number added.
int32_t Tokenize(std::string_view Text, TTokenList &Tokens, int32_t Max);
// The keywords of a shared path, at most 12: the extension's word, the name's words, then the parent
// directory's words unless DirsList holds it. None when the name gives no word.
void ExtractKeywords(std::string_view FileName, TTokenList &Tokens);
// The words of a search (texts lower-cased, a blank appended): a word right after a '-' that starts the
// text or follows a blank, and every word of ExcludeText, is excluded; at most MaxInclude others are
// included. A later mention of a word overrides an earlier one.
void ParseSearchQuery(std::string_view IncludeText, std::string_view ExcludeText, TTokenList &Include,
                      TTokenList &Exclude, int32_t MaxInclude);
// A blocked-files line: a leading digit 0..8 and a blank give the MIME number (without them it is 0,
// and with NeedsMime the line gives nothing); every word not yet in Entry with that number is appended
// as (string key, MIME number, word), at most Max. Returns the number added.
int32_t ParseBlockLine(std::string_view Line, TNapCmd2List &Entry, bool NeedsMime, int32_t Max);

// The list files of the keyword rules ("dirs.tzl", "block.tzl"). ReadListFile hands Take every line of
// DataFileToLoad(Name) that holds 2 to MaxFrameData bytes and does not start with "#"; Take tells
// whether the line gave an entry (TListReader judges the file, and one most of whose lines gave none is
// unreadable). False when the file is missing or unreadable: the entries Take was given are not to be
// used.
// WriteListFile writes AppDir + Name + ".tzl": the Header lines, then Lines sorted without case; False
// when it failed or the file may not be written over.
bool ReadListFile(const std::string &Name, const std::function<bool(const std::string &)> &Take);
bool WriteListFile(const std::string &Name, std::span<const char *const> Header, TMyStringList &Lines);

// Parent directories not indexed: Id = string key, Text = lower-case name; nil until LoadDirs.
extern TNapCmdList *DirsList;
// Reads "dirs.tzl" (or "dirs") of AppDir; a missing file leaves the list empty.
void LoadDirs();
// Writes AppDir + "dirs.tzl", names sorted without case below the header; False when it failed.
bool SaveDirs();
void FreeDirs();
// DirsList holds Name exactly.
bool IsUnindexedDir(std::string_view Name);
