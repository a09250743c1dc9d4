#pragma once
// The online users of the whole network: one TOnlineUser per user logged in here or on a linked
// server, kept in db_online by nick (2116 buckets of the first two characters) and by IP (1024 buckets).

#include "base/classes2.h"
#include "base/slist.h"

#include <cstdint>
#include <string>
#include <string_view>

class TLocalUser;
class TServer;

// Bits of TOnlineUser.Flags. The mode bits each hide one kind of notice from the user.
enum : uint32_t {
  flagMuzzled = 1u << 0,
  flagInChannel = 1u << 1,
  flagCloaked = 1u << 4,
  modeError = 1u << 2,
  modeAnnounce = 1u << 3,
  modeSban = 1u << 5,
  modeSbanConn = 1u << 6,
  modeMban = 1u << 7,
  modeMbanConn = 1u << 8,
  modeChange = 1u << 9,
  modeKill = 1u << 10,
  modeLevel = 1u << 11,
  modeServer = 1u << 12,
  modeMuzzle = 1u << 13,
  modePort = 1u << 14,
  modeWallop = 1u << 15,
  modeCloak = 1u << 16,
  modeFlood = 1u << 17,
  modeMsg = 1u << 18,
  modeWhois = 1u << 19,
  modeFriend = 1u << 20,
  modeChannel = 1u << 21,
  modeRegister = 1u << 22,
  modeVar = 1u << 23,
  modeBrowse = 1u << 24,
  modePing = 1u << 25,
  modeMotd = 1u << 26,
  modeLeech = 1u << 27,
  modeSameNick = 1u << 28,
};

struct TOnlineUser {
  std::string Nick;
  std::string Password; // encoded
  std::string Client;
  uint8_t Level = 0;
  uint32_t IP = 0;
  uint16_t DataPort = 0; // 0: firewalled
  uint16_t NickHash = 0; // string key of the nick, last character lower-cased
  // Begun since login; 32 bits like the registered counts they are loaded from and saved back to.
  uint32_t TotalUploads = 0;
  uint32_t TotalDownloads = 0;
  uint16_t Uploads = 0;
  uint16_t Downloads = 0;
  uint16_t ReportedValue3 = 0;
  uint16_t ReportedValue4 = 0;
  // Transfer figures of this login that whois shows; the byte total passes 4 GiB easily.
  uint32_t UploadsAccepted = 0;
  uint32_t DownloadRequests = 0;
  int64_t UploadedBytes = 0;
  uint8_t LinkSpeed = 0;
  uint16_t SharedFiles = 0;
  TLocalUser *Local = nullptr; // the connection of a user logged in here
  TServer *Server = nullptr;   // the server of a user logged in elsewhere; nil for our own
  uint32_t Flags = 0;
  uint32_t LoginTime = 0;
};

// What the tables know of a client connection: the user logged in on it. The server loop's connection
// class derives from it, so that the tables judge a connection without knowing the rest of it.
class TConnRecord {
public:
  TOnlineUser *User = nullptr; // nil before login and after logout

  // 1 before login.
  uint8_t GetLevel() const { return User ? User->Level : 1; }
};

TOnlineUser *NewOnlineUser();
void DisposeOnlineUser(TOnlineUser *Rec);
// Prepares a record to be filled by a login or a link announcement.
void ResetOnlineUser(TOnlineUser &Rec);

// 0..45 for the 46 nick characters (letters without case, digits, _ [ ] { } - @ ^ ! $), else -1.
int32_t NickCharIndex(char C);
// 46 * first + second index; -1 when the nick is shorter than 2 or either character has no index.
int32_t NickBucket(std::string_view Nick);

constexpr int32_t NickBucketCount = 2116;
constexpr int32_t IPBucketCount = 1024;

class TOnlineUsers {
public:
  TMyList NickBuckets[NickBucketCount];
  TMyList IPBuckets[IPBucketCount];
  // IP masks exempt from the clone count ([Clonekiller] Allowed_Clones); read from
  // "allowed_clones.tzl" when the table is created, never written.
  TSList AllowedClones;

  TOnlineUsers();
  TOnlineUsers(const TOnlineUsers &) = delete;
  TOnlineUsers &operator=(const TOnlineUsers &) = delete;
  ~TOnlineUsers();

  // A new record with a copy of Rec (but UploadsAccepted, DownloadRequests, UploadedBytes), filed by
  // nick and IP. Nil, and nothing filed, when the nick has no bucket (shorter than 2 characters or
  // starting outside the nick alphabet): the caller drops such a record.
  TOnlineUser *AddUser(const TOnlineUser &Rec);
  TOnlineUser *FindUser(std::string_view Nick) const;
  // Unfiles and frees the record, clearing the User of its connection; nothing for nil.
  void DeleteUser(TOnlineUser *Rec);
  // The one way to change the IP of a filed record: it moves to the bucket of its new address, so a
  // later DeleteUser finds it there. Server thread only.
  void ChangeIP(TOnlineUser *Rec, uint32_t IP);
  // Records with this IP (all of them, or only leeches and users when not CountAll); 0 whatever the
  // records are when the address matches an exempt mask and the exemption is on.
  int32_t CountByIP(uint32_t IP, bool CountAll) const;
  // Empties List, then appends every record with this IP in bucket order; returns their number.
  int32_t ListByIP(uint32_t IP, TMyList &List) const;
  int32_t Count() const;
  void Clear();
};

extern TOnlineUsers *db_online;
