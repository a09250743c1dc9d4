#pragma once
// The numbered texts: every notice to users and operators, every log line of the window and every
// caption is fetched by number from one of three tables, filled from the language file (the language's
// name + ".lng") and the message file "brenvolt.msg". Texts may hold the escapes \t and \n and the
// placeholders $1 to $5.
//
// Readers on any thread may run while the GUI thread reloads a language: an entry is replaced under an
// exclusive lock and copied out under a shared one, so a reader sees either the old or the new text.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class TIniFile;

// Entries of the message table and of the worker threads' table: 0..887.
constexpr int32_t MsgTableSize = 888;
// Entries of the interface table: 0..887 as the message table, 1001..1816 the interface-only captions;
// 888..1000 are never filled.
constexpr int32_t GuiTableSize = 1817;

// How the loader fills one entry: from a key of a message section (all three tables), from an
// interface-only key (the interface table), or with a built-in text that no file can change.
enum class TTextKind : uint8_t { Message, Gui, Fixed };

struct TTextKey {
  TTextKind Kind;
  int16_t Index;
  const char *Section; // empty for a built-in text
  const char *Key;     // the key name, or the text itself for a built-in text
};

// The entries of the language file and of the message file, in the order the loader fills them.
extern const std::span<const TTextKey> LanguageFileKeys;
extern const std::span<const TTextKey> MessageFileKeys;

// Creates the three tables with every entry "undefined" (replacing tables that exist); FreeLangTables
// releases them, after which every reader answers the empty text.
void CreateLangTables();
void FreeLangTables();

// Reads Name + ".lng" ("english" for an empty Name) and "brenvolt.msg" into the tables: each first from
// the program's own folder, then from AppDir over it, so a file in AppDir wins key by key. A key the
// files lack keeps its current text, so loading a language over English leaves the English text of
// every key the language misses. Missing files read as empty ones; "startup.log" names each file read.
void LoadLanguage(std::string Name);

// The entry at Index in all three tables := the key's value, or the current message-table text when
// the key is absent. Nothing happens while the tables do not exist.
void SetLangEntry(const TIniFile &Ini, int32_t Index, std::string_view Section, std::string_view Key);
// The same for the interface table alone, with its own entry as the default.
void SetGuiEntry(const TIniFile &Ini, int32_t Index, std::string_view Section, std::string_view Key);
// Writes Text at Index in all three tables.
void SetFixedEntry(int32_t Index, std::string_view Text);

// Readers: the empty text for an Index outside the table or when the tables do not exist. The stored
// text is unescaped first, then its placeholders are filled, so an argument is taken as it is.
std::string GetMsg(int32_t Index);
// Only the first "$1" becomes P1; "$2".."$5" stay.
std::string GetMsg1(int32_t Index, const std::string &P1);
std::string GetMsg5(int32_t Index, const std::string &P1, const std::string &P2 = {},
                    const std::string &P3 = {}, const std::string &P4 = {}, const std::string &P5 = {});
std::string GetGuiText(int32_t Index);
std::string GetGuiText1(int32_t Index, const std::string &P1);
std::string GetGuiText5(int32_t Index, const std::string &P1, const std::string &P2 = {},
                        const std::string &P3 = {}, const std::string &P4 = {}, const std::string &P5 = {});
std::string GetThreadMsg(int32_t Index);
std::string GetThreadMsg1(int32_t Index, const std::string &P1);
std::string GetThreadMsg5(int32_t Index, const std::string &P1, const std::string &P2 = {},
                          const std::string &P3 = {}, const std::string &P4 = {}, const std::string &P5 = {});

// Shorthands that pass numbers as their decimal text.
std::string GetMsgI(int32_t Index, int64_t N);
std::string GetMsgII(int32_t Index, int64_t N1, int64_t N2);
std::string GetMsgIS(int32_t Index, int64_t N, const std::string &S);
std::string GetMsgSI(int32_t Index, const std::string &S, int64_t N);
std::string GetMsgSSI(int32_t Index, const std::string &S1, const std::string &S2, int64_t N);
std::string GetGuiTextI(int32_t Index, int64_t N);
std::string GetGuiTextII(int32_t Index, int64_t N1, int64_t N2);
std::string GetThreadMsgSI(int32_t Index, const std::string &S, int64_t N);

// Backslash-t becomes a TAB and backslash-n a line feed.
std::string UnescapeText(std::string S);
// The first "$1".."$5" of Template, each found before anything changes, become P1..P5; a second
// occurrence stays, and text brought in by an argument is never searched again.
std::string ReplaceParams(std::string_view Template, const std::string &P1, const std::string &P2,
                          const std::string &P3, const std::string &P4, const std::string &P5);
