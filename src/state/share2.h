#pragma once
// The numbering that sharing, the keyword index, search, browse and the blocked-files list share: the
// internal file types, the 30 keyword categories and the audio information of a shared file packed
// into one 32-bit word.

#include <cstdint>
#include <string_view>

// Internal file types.
enum : uint8_t {
  ftMP3 = 0,
  ftAudio = 1,
  ftVideo = 2,
  ftImage = 3,
  ftApp = 4,
  ftCD = 5,
  ftText = 6,
  ftNone = 255,
};

// Keyword categories 0..29; a sharer without data port (firewalled) indexes under category + 15.
constexpr int32_t ShareCategories = 30;
constexpr int32_t FirewalledCategories = 15;

// The type of an extension (with or without its leading '.') by the extension lists of the settings,
// tried in the order MP3, audio, video, application, image, CD, text; ftNone when none holds it.
uint8_t TypeFromExtension(std::string_view Ext);
// The type a MIME word names: the last of "mp3", "audio", "video", "text", "image", "app", "cd" (tested
// in this order) that occurs in it; ftNone when none does.
uint8_t TypeFromMime(std::string_view Word);
// The file type of a category (15..29 as 0..14); ftNone outside 0..29.
int32_t MimeNumber(int32_t Category);
// The extension of a path: from its last '.' to the end, empty when a '/' follows that '.'.
std::string_view FileExtension(std::string_view Path);

// Layout of TShare.Info: bitrate in bits 0-9, sample-rate code 10-12, duration 13-26, keyword count
// 27-30, counted flag 31 (the file counts in the sharer's and the server's totals).
constexpr uint32_t InfoCountedFlag = 0x80000000u;

// 22050, 24000, 32000, 44100 Hz give 1 to 4, every other rate 0; codes other than 1 to 4 read 16000.
uint32_t FreqCode(uint32_t Freq);
uint32_t FreqFromCode(uint32_t Code);

uint32_t PackShareInfo(uint32_t Bitrate, uint32_t Freq, uint32_t Duration, uint32_t KeywordCount,
                       bool Counted);
void UnpackShareInfo(uint32_t Info, uint32_t &Bitrate, uint32_t &Freq, uint32_t &Duration,
                     uint32_t &KeywordCount, bool &Counted);

inline uint32_t ShareBitrate(uint32_t Info) { return Info & 0x3FFu; }
inline uint32_t ShareKeywordCount(uint32_t Info) { return (Info >> 27) & 0xFu; }
inline void SetShareKeywordCount(uint32_t &Info, uint32_t N) {
  Info = (Info & ~(0xFu << 27)) | ((N & 0xFu) << 27);
}
inline bool ShareInfoFlag(uint32_t Info) { return (Info & InfoCountedFlag) != 0; }
inline void SetShareInfoFlag(uint32_t &Info, bool Counted) {
  Info = Counted ? Info | InfoCountedFlag : Info & ~InfoCountedFlag;
}
