#pragma once
// The server-wide bans: each TBan refuses the logins whose nick matches its user mask or whose address
// matches its IP mask, for a time or for ever. db_bans holds them in insertion order, kept in
// "bans.tzl". The mask routines serve channel bans as well.

#include "base/classes2.h"
#include "state/registered.h"

#include <cstdint>
#include <string>
#include <string_view>

struct TBan {
  std::string User;     // user mask, lower case; "*" when empty
  std::string Ip;       // IP mask, lower case; "*" when empty
  std::string Using;    // what the last refused login used for the other side
  std::string Admin;    // who set it: a nick, or "server: " and a server name; "?" when empty
  std::string Reason;   // "n/a" when empty
  uint32_t Time = 0;    // Unix time when set
  uint32_t Expires = 0; // Unix time when it ends; 0 never
  uint32_t LastAttempt = 0;
  int32_t Tries = 0;
};

// Owns its records.
class TBanList : public TMyList, public TDataFileTable {
public:
  ~TBanList() override;
  TBan *Get(int32_t Index) const { return static_cast<TBan *>(TMyList::Get(Index)); }
  // Appends a copy of Rec with User and Ip lower-cased and kept as the bans file holds them (no control
  // character, "`" for a double quote), and the defaults applied; returns its index. No duplicate test.
  int32_t AddBan(const TBan &Rec);
  // A new ban of Mask set now, for Duration seconds (0: for ever); returns its index.
  int32_t Ban(const std::string &Admin, std::string_view Mask, const std::string &Reason, int32_t Duration);
  // The first entry whose parts equal User and Ip as the bans file holds them (case-sensitive), -1 when
  // none.
  int32_t IndexOf(std::string_view User, std::string_view Ip) const;
  // IndexOf of the parts of Mask, without lower-casing.
  int32_t IndexOfMask(std::string_view Mask) const;
  // Disposes of entry Index and removes it; nothing for an index outside the list.
  void Delete(int32_t Index);
  void Clear() override;
  // Expires old bans first, then the first entry whose IP mask matches IpText or whose user mask
  // matches Nick (an "*" part never matches by itself): True with that entry in Ban.
  bool Banned(std::string_view Nick, std::string_view IpText, TBan *&Ban);
  // Removes the bans whose expiry has passed, announcing each to the moderators.
  void ExpireBans();
  // Every entry in the "bans.tzl" layout.
  std::string FileText() const override;
  bool LoadFromFile(const std::string &FileName) override;
};

// Nil until the start-up creates it.
extern TBanList *db_bans;

// Made by the server itself or a linked server (its admin "server:" and a name), not by a moderator.
bool IsServerBan(const TBan &Ban);

// A login refused by Ban: one more try, the last attempt now, and what the login used for the part the
// ban does not mask (its address when the IP mask is "*", else its nick).
void RecordBanAttempt(TBan &Ban, std::string_view IpText, std::string_view Nick);

// Ban masks, server and channel bans alike. SplitBanMask: the text before and after the first "!";
// without "!", a text holding "." is an address and any other a nick. An empty part, and an IP part
// "*.*", "*.*.*" or "*.*.*.*", become "*". No case change.
void SplitBanMask(std::string_view Mask, std::string &User, std::string &Ip);
// The normal form "user!ip", lower-cased, with the defaults of SplitBanMask.
std::string BanMaskText(std::string_view User, std::string_view Ip);
std::string NormalizeBanMask(std::string_view Mask);
// "forever" for 0, else "<d> days, <h> hours, <m> minutes, <s> seconds" without the leading zero parts.
std::string DurationText(uint32_t Seconds);

// The data-file frames (LoadTableFile, SaveTableFile, SaveTableFileLocked) for db_bans and "bans".
void LoadBansFile();
bool SaveBansFile();
bool SaveBansFileLocked();
