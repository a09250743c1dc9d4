#pragma once
// Chat channels: TChannel with its members, operators, voices, bans, MOTD, flood records and modes,
// the channel list ch, and the files that keep the registered channels across restarts:
// "channels.tzl" and one "chmotd." file per channel. What joining and leaving send is the protocol
// floor's. Server thread only, except SaveChannelsLocked.

#include "base/classes2.h"
#include "base/slist.h"
#include "state/floodlines.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct TOnlineUser;
class TLocalUser;

// Bits of TChannel.Modes.
enum : uint8_t {
  chRegistered = 1, // saved in "channels.tzl"; kept when the last member leaves
  chPrivate = 2,    // left out of the channel list for levels 0 and 1
  chModerated = 4,  // only operators and voiced nicks may talk
  chTopic = 8,      // members who are not operators may change the topic
};

class TChannel {
public:
  std::string Name;
  std::string Topic;
  int32_t Limit = 100; // the most members a non-operator may join into
  uint8_t Level = 1;   // the lowest user level that may join
  // TOnlineUser records, local and remote, in join order; not owned.
  TMyList Members;
  TSList Ops;    // lower-cased nicks
  TSList Voices; // lower-cased nicks
  TSList Bans;   // "user!ip" masks, newest first
  TSList Motd;   // a line starting with ";" is a comment
  // Recent lines of local senders, for the flood check.
  std::unique_ptr<TFloodLines> Flood;
  uint8_t Modes = 0;
  // The connections of the members of this server, in join order: every line said in the channel is
  // delivered by walking this array, without touching the records of remote members.
  TMyList LocalMembers;

  // Defaults: topic "Welcome to the <name> channel.", the default MOTD, no modes. Not added to ch.
  explicit TChannel(std::string AName);
  TChannel(const TChannel &) = delete;
  TChannel &operator=(const TChannel &) = delete;
  virtual ~TChannel();

  TOnlineUser *Member(int32_t Index) const { return static_cast<TOnlineUser *>(Members.List[Index]); }
  TLocalUser *LocalMember(int32_t Index) const { return static_cast<TLocalUser *>(LocalMembers.List[Index]); }
  // Position in Members by pointer identity; -1 when absent.
  int32_t MemberIndex(const TOnlineUser *User) const;
  // Level 2 and up: his level reaches the channel's Level. Levels 0 and 1: his nick is in Ops.
  bool IsOp(const TOnlineUser *User) const;
  // Whether a mask of Bans matches the nick by its user part or the dotted address by its IP part;
  // "*" for either argument leaves that side untested.
  bool IsBanned(std::string_view Nick, std::string_view IpText) const;
  // Files User among the members, and his connection among the local members when he is a user of
  // this server; the caller has checked he is not a member yet.
  void AddMember(TOnlineUser *User);
  // Takes User out of the members (and his connection out of the local members); False when he was
  // not a member.
  bool RemoveMember(TOnlineUser *User);
  // Operator and voice nicks are kept lower-cased.
  void AddOp(std::string_view Nick);
  void AddVoice(std::string_view Nick);
  // Replaces Motd by the seven default lines.
  void DefaultMotd();
  // Replaces Motd by the lines of the channel's "chmotd." file; the default lines when it has none,
  // or when the file cannot be read (logged, and the file is then kept through the run: the saves
  // leave it alone).
  void LoadMotdFile();
};

// Owns its channels.
class TChannelList : public TMyList {
public:
  ~TChannelList() override;
  TChannel *Get(int32_t Index) const { return static_cast<TChannel *>(List[Index]); }
  void Clear() override;
};

// Every channel of the server in creation order (those read at start-up first); nil until the
// start-up creates it and after FreeChannels.
extern TChannelList *ch;

// The first channel whose name equals Name without regard to case; nil when none or without ch.
TChannel *FindChannel(std::string_view Name);
bool IsVisibleUser(const TOnlineUser *User);
// Sets the user's InChannel flag when any channel has him as a member, else clears it.
void UpdateChannelFlag(TOnlineUser *User);
// Takes the channel out of ch and frees it.
void RemoveChannel(TChannel *Channel);
// Frees every channel and ch itself (shutdown); a later save then writes nothing.
void FreeChannels();

// AppDir + "chmotd." + Name; empty when the name holds "/", a NUL or another control byte, so that no
// channel name reaches the file system outside its own file.
std::string ChannelMotdFileName(std::string_view Name);
// Appends the channels of the file to ch, each registered, with its "chmotd." MOTD. A missing file
// reads as empty (True). An unreadable file (TListReader: it cannot be read, or none of its lines is a
// channel) adds nothing, is logged and False; the channel file is then never written during this
// run, so the operator's file survives.
bool LoadChannels(const std::string &FileName);
// Writes the registered channels to FileName and each one's MOTD to its "chmotd." file (but a MOTD
// file that could not be read, which is kept), every file through WriteFileAtomic. False when a file
// could not be written, or when nothing may be written because LoadChannels failed. Without ch nothing
// is written. The caller owns the state (the server thread, or a thread holding the state lock).
bool SaveChannels(const std::string &FileName);
// SaveChannels for other threads (the window's save of every list): the channels are read under the
// state lock, the files written after it is released.
bool SaveChannelsLocked(const std::string &FileName);
