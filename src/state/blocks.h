#pragma once
// The blocked files: combinations of keywords that may not be shared, each for a file type, kept in
// "block.tzl". Sharing asks IsBlocked about every new file. Server thread only.

#include "base/class_cmd2list.h"
#include "state/keywords2.h"

#include <cstdint>
#include <string>
#include <string_view>

class TConnRecord;
struct TSList;

// MIME numbers of the list: the file type + 1 (0 every type, 8 every type from 3 up: video, image,
// application, CD, text and files of no known type).
constexpr int32_t BlockMimeAll = 0;
constexpr int32_t BlockMimeNonAudio = 8;
constexpr int32_t MaxBlockWords = 12;

// One entry: items (string key, MIME number, lower-case word of 2 to 16 bytes), at most 12. It blocks
// a file that carries every one of its words. Mask holds the TokenBit of each word.
class TBlockEntry : public TNapCmd2List {
public:
  uint64_t Mask = 0;

  // The first item's MIME number stands for the entry.
  int32_t Mime() const { return Count ? Get(0)->Data : BlockMimeAll; }
  // The written form: the MIME number, a blank, and every word followed by a blank.
  std::string Line() const;
  // The same number of items, and each of this one's items present in Other with the same key, MIME
  // number and text.
  bool SameAs(const TBlockEntry &Other) const;
};

// The entries (TBlockEntry); nil when freed.
extern TMyList *BlockList;

// Reads "block.tzl" (or "block") of AppDir into a new list; a missing file leaves it empty.
void LoadBlocks();
// Writes AppDir + "block.tzl": the header, then the entries sorted without case. False when it failed.
bool SaveBlocks();
void FreeBlocks();
// Replaces List by one line per entry in the written form, each added at the head.
void BlocksToList(TSList &List);

// Adds the entry of a line (lower-cased, at most 12 words; with NeedsMime it must begin with a MIME
// digit): 1 added, 0 it equals an entry already there, -1 the line holds no entry.
int32_t AddBlockLine(std::string_view Line, bool NeedsMime);
// Removes every entry equal to the line's (which must begin with a MIME digit): the number removed,
// -1 when the line holds no entry.
int32_t RemoveBlockLine(std::string_view Line);

// The level IsBlocked and the indexing judge Owner by (0 for none).
uint8_t BlockOwnerLevel(const TConnRecord *Owner);
// Whether a file of Owner with this path and these keywords (ExtractKeywords) is blocked: with
// [BlockList] Extchar, any path holding a byte of 128 or more (a multi-byte character, judged by the
// bytes whatever the locale); otherwise, for owners below level 2 or every owner with [BlockList]
// CheckMods, the first entry whose words all are keywords of the file and whose type fits.
bool IsBlocked(const TConnRecord *Owner, std::string_view FileName, const TTokenList &Tokens);
