#pragma once
// The client messages that announce and withdraw shared files: 100 (one file), 870 (several files of
// one directory), 10300 (a file that is not MP3, by MIME type), 102 (withdraw one file) and 110
// (withdraw every file). A file that passes every check becomes a share in the connection's list and
// is entered in the keyword index; counted files raise the sharer's and the server's totals. Shares
// exist only on the server the user is logged in to. Server thread only.

#include <cstdint>
#include <string>
#include <string_view>

class TLocalUser;
struct TOnlineUser;

// MP3 bitrate classes with a category of their own: categories 6 to 13. Every other bitrate is
// indexed under category 14.
constexpr uint32_t Mp3ClassBitrates[8] = {320, 256, 224, 192, 160, 128, 112, 64};
constexpr int32_t Mp3FirstCategory = 6;
constexpr int32_t Mp3MixedCategory = 14;
// The category of a file type that is not MP3 (audio 0, video 1, text 2, image 3, application 4, CD 5);
// -1 for MP3 and for no type.
int32_t TypeCategory(uint32_t FileType);

// Message 100: file name, checksum, size, bitrate, frequency, duration.
void Handler_AddFile();
// Message 870: a directory, then six words per file.
void Handler_AddDirectory();
// Message 10300: file name, size, an unused word, MIME type.
void Handler_AddGenericFile();
// Message 102 (Text: one path, optionally in double quotes) and 110 (empty Text: every file).
void Handler_RemoveFile(const std::string &Text);

// Enters one checked file of the sender: FullName gives the keywords, Dir and Name are stored, Info is
// the packed audio information with the counted flag. True also when the file was refused with its own
// notice or dropped silently; False asks the caller for the "unknown file type" notice.
bool ShareFile(std::string_view FullName, std::string_view Dir, std::string_view Name, uint64_t Size,
               uint32_t Info, uint8_t FileType);
// Withdraws every file of the connection and takes its counted files and bytes off the server's totals.
void UnshareAll(TLocalUser *Conn, TOnlineUser *User);
