#pragma once
// Argument splitting and the small text routines the handlers use everywhere. Texts are bytes: only
// A..Z / a..z change case, trimming removes the bytes 0 to 32 at both ends, no locale is involved.

#include <cstdint>
#include <string>
#include <string_view>

class TMyStrings;
class TMyStringList;
struct TSList;

inline char UpCase(char C) { return C >= 'a' && C <= 'z' ? static_cast<char>(C - 32) : C; }
inline char LoCase(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C + 32) : C; }
std::string UpperCase(std::string_view S);
std::string LowerCase(std::string_view S);
std::string_view TrimView(std::string_view S);
std::string Trim(std::string_view S);

// Argument lines: words are separated by one blank; a word that starts with a double quote runs to a
// double quote that ends the text or is followed by a blank, and loses its quotes ("" is an empty
// word); a blank right after a separator belongs to the next word.
int SplitParams(std::string_view S, TMyStringList &List);
// The first Max words of S by the same rules, as views into S (nothing is copied); returns how many
// were found, at most Max.
int SplitParamViews(std::string_view S, std::string_view *Words, int Max);
// S from the start of word N (0-based) to its end, or the empty text when S has no word N.
std::string GetParamTail(std::string_view S, int N);
std::string FirstParam(std::string_view S);
// S without its first N words (at least one), trimmed.
std::string SkipParams(std::string_view S, int N);
// The entries joined by blanks; an empty entry or one with a blank is put in double quotes.
std::string JoinParams(const TMyStrings &List);
std::string JoinSListParams(const TSList &List);
std::string QuoteIfSpace(std::string_view S);
// S without its control bytes (0 to 31 and 127), so that it stays on one line of a text file.
std::string StripControls(std::string_view S);
// The words of a data-file line: blank-separated, or a whole text between double quotes.
void SplitLine(std::string_view S, TMyStringList &List);
void SplitParamsToSList(std::string_view S, TSList &List);

// Decimal number with an optional sign, blanks around it allowed; false when S is not one or does not fit.
bool ParseInt64(std::string_view S, int64_t &Value);
// S as a number, or Default when it is not one or does not fit.
int32_t StrToIntDef(std::string_view S, int32_t Default);
int64_t StrToInt64Def(std::string_view S, int64_t Default);
// True for the empty text too.
bool IsNumeric(std::string_view S);
// True when every character but the last is a blank or a double quote.
bool IsBlankText(std::string_view S);
bool StrToBoolDef(std::string_view S, bool Default);
bool IsBoolStr(std::string_view S);
// Index of the first entry equal to S (A..Z folded when IgnoreCase); -1 when none or List is null.
int IndexOfStr(const TMyStrings *List, std::string_view S, bool IgnoreCase);
// Replaces every Old in S, searching again from the start after each replacement, so text that a
// replacement joins is replaced too. When New contains Old one left-to-right pass is made instead,
// which ends; an empty Old changes nothing.
void ReplaceAll(std::string &S, std::string_view Old, std::string_view New);
// Decimal text with "." between groups of three digits: 1000 gives "1.000", -1000 "-1.000".
std::string IntToStrDots(int32_t N);
std::string Int64ToStrDots(int64_t N);
inline int32_t MaxInt2(int32_t A, int32_t B) { return A > B ? A : B; }
// The string key stored beside a name: length * 256 + the last byte (lower-cased when LowerLast), in
// 16 bits; 0 for the empty text.
uint16_t NickHash(std::string_view S, bool LowerLast);

std::string SpeedToStr(uint8_t Speed);
uint8_t StrToSpeed(std::string_view S);
// The six level names (leech to console) that LevelName, IsLevelStr and StrToLevel use. The
// configuration points them at its settings once, before anything asks; until then they are empty.
void SetLevelNames(const std::string *Names);
// The name of Level for 0..5, else the empty text.
std::string LevelName(uint8_t Level);
bool IsLevelStr(std::string_view S);
uint8_t StrToLevel(std::string_view S);

// Compare modes of search filters.
enum : uint8_t { cmNone = 0, cmLeast = 1, cmEqual = 2, cmBest = 3 };
uint8_t ParseCompareMode(std::string_view S);
bool CompareByMode(uint8_t Mode, int32_t Limit, int32_t Value);
// File sizes: whole, as unsigned numbers.
bool CompareByMode(uint8_t Mode, uint64_t Limit, uint64_t Value);
