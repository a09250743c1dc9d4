/*
 * Sorts files into types and packs a share's audio details into one 32-bit word. The type comes
 * from an extension, a MIME word or a category number, with ftNone when nothing fits.
 * PackShareInfo and UnpackShareInfo must agree on the bit positions, and both rely on the Rates
 * table, where a frequency is stored as its position.
 */
#include "state/share2.h"

#include "base/quendstrings.h"
#include "base/slist.h"
#include "config/settings.h"

#include <string>

uint8_t TypeFromExtension(std::string_view Ext) {
  if (Ext.size() < 2)
    return ftNone;
  if (Ext[0] == '.')
    Ext.remove_prefix(1);
  // Checked again without the dot, so ".a" is refused just as "a" is.
  if (Ext.size() < 2)
    return ftNone;
  const std::string Word = LowerCase(Ext);
  const struct {
    const TSList &List;
    uint8_t Type;
  } Lists[] = {{ExtensionsMP3, ftMP3},  {ExtensionsAudio, ftAudio}, {ExtensionsVideo, ftVideo},
               {ExtensionsApp, ftApp},  {ExtensionsImage, ftImage}, {ExtensionsCD, ftCD},
               {ExtensionsText, ftText}};
  for (const auto &L : Lists)
    if (SListContains(L.List, Word, false))
      return L.Type;
  return ftNone;
}

uint8_t TypeFromMime(std::string_view Word) {
  const std::string W = LowerCase(Word);
  const struct {
    const char *Text;
    uint8_t Type;
  } Tests[] = {{"mp3", ftMP3},     {"audio", ftAudio}, {"video", ftVideo}, {"text", ftText},
               {"image", ftImage}, {"app", ftApp},     {"cd", ftCD}};
  uint8_t Type = ftNone;
  // The loop runs on after a hit and the last one wins: "audio/mp3" matches mp3 first but ends as
  // ftAudio.
  for (const auto &T : Tests)
    if (W.find(T.Text) != std::string::npos)
      Type = T.Type;
  return Type;
}

int32_t MimeNumber(int32_t Category) {
  static constexpr uint8_t Types[FirewalledCategories] = {ftAudio, ftVideo, ftText, ftImage, ftApp,
                                                          ftCD,    ftMP3,   ftMP3,  ftMP3,   ftMP3,
                                                          ftMP3,   ftMP3,   ftMP3,  ftMP3,   ftMP3};
  if (Category < 0 || Category >= ShareCategories)
    return ftNone;
  return Types[Category % FirewalledCategories];
}

std::string_view FileExtension(std::string_view Path) {
  const size_t Dot = Path.rfind('.');
  // A dot before a '/' belongs to a directory: "a.b/c" has no extension, "a.b/c.mp3" has ".mp3".
  if (Dot == std::string_view::npos || Path.find('/', Dot) != std::string_view::npos)
    return {};
  return Path.substr(Dot);
}

namespace {
constexpr uint32_t Rates[] = {16000, 22050, 24000, 32000, 44100};
}

uint32_t FreqCode(uint32_t Freq) {
  // Code 0 serves both 16000 and an unlisted frequency, so 48000 reads back as 16000.
  for (uint32_t Code = 1; Code < 5; Code++)
    if (Rates[Code] == Freq)
      return Code;
  return 0;
}

uint32_t FreqFromCode(uint32_t Code) { return Code < 5 ? Rates[Code] : Rates[0]; }

uint32_t PackShareInfo(uint32_t Bitrate, uint32_t Freq, uint32_t Duration, uint32_t KeywordCount,
                       bool Counted) {
  // A value too large for its field wraps, a duration of 16384 becoming 0. Bitrate 320, frequency
  // 44100, duration 200 and 3 keywords, not counted, give 320 + 4 * 1024 + 200 * 8192 + 3 * 2^27 =
  // 404296000.
  return (Bitrate & 0x3FFu) | FreqCode(Freq) << 10 | (Duration & 0x3FFFu) << 13 |
         (KeywordCount & 0xFu) << 27 | (Counted ? InfoCountedFlag : 0u);
}

void UnpackShareInfo(uint32_t Info, uint32_t &Bitrate, uint32_t &Freq, uint32_t &Duration,
                     uint32_t &KeywordCount, bool &Counted) {
  Bitrate = ShareBitrate(Info);
  Freq = FreqFromCode((Info >> 10) & 7u);
  Duration = (Info >> 13) & 0x3FFFu;
  KeywordCount = ShareKeywordCount(Info);
  Counted = ShareInfoFlag(Info);
}
