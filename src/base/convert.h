#pragma once
// Conversions and validity rules of the protocol's domain: IPv4 values and texts, Unix times and
// date-time values, durations, nicks, client texts, channel names, user-mode wire masks, colours.

#include <cstdint>
#include <string>
#include <string_view>

// Days since 1899-12-30, the fraction being the local time of day (day 25569 is 1970-01-01).
using TDateTime = double;

// IP values hold the first number of the dotted text in the lowest byte.
std::string IpToStr(uint32_t Ip);
// 0 when the text has fewer than four numbers; numbers above 255 spill into the next byte.
uint32_t StrToIp(std::string_view S);
// Decimal text of the IP value of a dotted text, formed in 64 bits; "0" for fewer than four numbers.
std::string IpToDecimalText(std::string_view S);
// Decimal text of the dotted text read with its first number in the highest byte, formed in 64 bits.
std::string IpStrToDecimalBE(std::string_view S);
// The bucket of an IP value in the online users' address table.
inline uint32_t ExtractBits12(uint32_t V) { return (V >> 12) & 1023; }
bool IsLocalIp(std::string_view S);

// Both directions use the platform's local offset for the instant converted (daylight saving and
// half-hour zones included), so they invert each other to the second except for the local times that
// a clock change skips or repeats.
TDateTime UnixToDateTime(uint32_t T);
uint32_t DateTimeToUnix(TDateTime DT);
// The same in 64 bits; 0 for a value that is no date.
int64_t DateTimeToTimeT(TDateTime DT);
// False for a value that is no date or falls outside the unsigned 32-bit Unix range.
bool TryDateTimeToUnix(TDateTime DT, uint32_t &T);
// Local date and time of T as "yyyy-mm-dd hh:mm:ss".
std::string UnixToStr(uint32_t T);
// DateTimeToUnix of S read as a number ("." decimal point); 0 when S is no number.
uint32_t FloatStrToUnix(std::string_view S);
uint32_t NowUnix();

// "h:mm:ss", or "m:ss" when there are no hours and ForceHours is off; WrapDays (or more than 1000
// hours) keeps only the hours of the day.
std::string DurationToStr(uint32_t Seconds, bool WrapDays, bool ForceHours);
// Seconds of a duration text in the forms DurationToStr writes, read from the end of the text.
uint32_t StrToDuration(std::string_view S);

bool IsValidNick(std::string_view Nick, bool AllowLevelNames);
bool IsValidClientString(std::string_view S);
// Whether NormalizeChannelName lower-cases: the configuration points it at its setting once, before
// anything asks; until then it does not.
void SetChannelNamesLowerCase(const bool *LowerCase);
// The channel name to use for S, or the empty text when S cannot name a channel.
std::string NormalizeChannelName(std::string_view S);

// User-mode set (bit k = mode k) to and from the mask exchanged with linked servers.
uint32_t UserModesToWire(uint32_t Modes);
uint32_t WireToUserModes(uint32_t Mask, bool SetMode1);

// "#RRGGBB" of a colour value whose lowest byte is red.
std::string ColorToHtml(uint32_t Color);
