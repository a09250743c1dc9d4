/*
 * Keeps the server-wide bans in memory, tests logins against them and turns the list into file
 * text and back. Ban and LoadFromFile both end in AddBan, which brings the user and IP parts to
 * their stored form; IndexOf converts its arguments the same way before comparing. Banned drops
 * expired entries first, so indexes and TBan pointers taken before such a call may be stale after
 * it. The mask helpers near the end keep no state.
 */
#include "state/bans.h"

#include <exception>
#include <memory>
#include <string>
#include <unordered_set>

#include "base/convert.h"
#include "base/counts.h"
#include "base/logging.h"
#include "base/msgids.h"
#include "base/quendmasks.h"
#include "base/quendstrings.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/settings.h"
#include "state/notify.h"
#include "state/registered.h"

TBanList *db_bans = nullptr;

namespace {

const char *const BansHeader[] = {
    "# version 3",
    "# ! This file will be overwritten when server will be shut down next time.",
    "# make sure server is not working when you are editing this file.",
    "#",
    "# format: user ip admin time expires reason lastattempt using tries",
    "#",
};

std::string MaskUserPart(std::string_view User) { return User.empty() ? "*" : std::string(User); }
// Banned skips a part that is exactly "*", so the longer spellings have to fold to it; left alone,
// "*.*.*.*" would be tried as a pattern against each address.
std::string MaskIpPart(std::string_view Ip) {
  return Ip.empty() || Ip == "*.*" || Ip == "*.*.*" || Ip == "*.*.*.*" ? "*" : std::string(Ip);
}

// A mask part as the list keeps it: only what the bans file holds, the defaults applied, so that two
// parts the file would write alike are one ban, and a saved list reads back whole.
std::string StoredUserPart(std::string_view User) { return MaskUserPart(FileFieldText(User)); }
// The default comes last, so that a part left empty by the filtering still becomes "*".
std::string StoredIpPart(std::string_view Ip) { return MaskIpPart(FileFieldText(Ip)); }

// An empty admin or reason is written as the text the loader puts in its place, so that a saved file
// reads back to the same lines.
std::string BanLine(const TBan &B) {
  // The nine fields stand in the order LoadFromFile reads them back as W(0) to W(8); a change here
  // needs the same change there.
  return FileField(B.User) + " " + FileField(B.Ip) + " " + FileField(B.Admin.empty() ? "?" : B.Admin) + " " +
         std::to_string(B.Time) + " " + std::to_string(B.Expires) + " " +
         FileField(B.Reason.empty() ? "n/a" : B.Reason) + " " + std::to_string(B.LastAttempt) + " " +
         FileField(B.Using) + " " + std::to_string(B.Tries);
}

using TLines = std::unique_ptr<TMyStringList, void (*)(TMyStringList *)>;

} // namespace

bool IsServerBan(const TBan &Ban) { return Ban.Admin.compare(0, 7, "server:") == 0; }

// The base destructor can no longer reach this class's Clear, so the records have to be freed
// here.
TBanList::~TBanList() { Clear(); }

int32_t TBanList::AddBan(const TBan &Rec) {
  auto *B = new TBan(Rec);
  B->User = StoredUserPart(LowerCase(Rec.User));
  B->Ip = StoredIpPart(LowerCase(Rec.Ip));
  if (B->Admin.empty())
    B->Admin.assign(1, '?');
  if (B->Reason.empty())
    B->Reason = "n/a";
  return Add(B);
}

int32_t TBanList::Ban(const std::string &Admin, std::string_view Mask, const std::string &Reason,
                      int32_t Duration) {
  TBan Rec;
  SplitBanMask(Mask, Rec.User, Rec.Ip);
  Rec.Admin = Admin;
  Rec.Reason = Reason;
  Rec.Time = NowUnix();
  // A ban set at 1000 for 3600 seconds ends at 4600. A duration of 0 stays 0, because ExpireBans
  // skips such entries.
  Rec.Expires = Duration == 0 ? 0 : Rec.Time + static_cast<uint32_t>(Duration);
  Rec.LastAttempt = Rec.Time;
  return AddBan(Rec);
}

int32_t TBanList::IndexOf(std::string_view AUser, std::string_view AIp) const {
  // With the same conversion as in AddBan, an empty IP or "*.*.*.*" finds the entry kept as "*".
  const std::string User = StoredUserPart(AUser), Ip = StoredIpPart(AIp);
  for (int32_t I = 0; I < Count; I++) {
    const TBan *B = static_cast<const TBan *>(List[I]);
    if (B->User == User && B->Ip == Ip)
      return I;
  }
  return -1;
}

int32_t TBanList::IndexOfMask(std::string_view Mask) const {
  std::string User, Ip;
  SplitBanMask(Mask, User, Ip);
  return IndexOf(User, Ip);
}

void TBanList::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count)
    return;
  // Freed before the slot goes: after the base Delete, Index would name the following entry.
  delete Get(Index);
  TMyList::Delete(Index);
}

void TBanList::Clear() {
  for (int32_t I = Count - 1; I >= 0; I--)
    delete static_cast<TBan *>(List[I]);
  TMyList::Clear();
}

bool TBanList::Banned(std::string_view Nick, std::string_view IpText, TBan *&Ban) {
  ExpireBans();
  Ban = nullptr;
  // A missing nick or address becomes "*", which switches off its half of the test below.
  std::string Name = Nick.empty() ? "*" : LowerCase(Nick);
  std::string_view Ip = IpText.empty() || IpText == "*.*.*.*" ? std::string_view("*") : IpText;
  for (int32_t I = 0; I < Count; I++) {
    TBan *B = static_cast<TBan *>(List[I]);
    try {
      // One matching part is enough: "bob!10.0.0.*" refuses bob from any address and any nick from
      // 10.0.0.*.
      if ((Ip != "*" && B->Ip != "*" && SafeMaskMatch(Ip, B->Ip)) ||
          (Name != "*" && B->User != "*" && SafeMaskMatch(Name, B->User))) {
        // This is the list's own record, so the caller can update it, but it is gone after a
        // Delete or Clear of the entry.
        Ban = B;
        return true;
      }
    } catch (const std::exception &E) {
      // An entry whose test throws is logged and passed over; the later entries are still tried.
      DebugLog(std::string("Exception in TBanList::Banned : ") + E.what());
    }
  }
  return false;
}

void TBanList::ExpireBans() {
  const uint32_t Now = NowUnix();
  // Runs backwards because Delete moves the later entries down, and a forward loop would skip the
  // one after each removal.
  for (int32_t I = Count - 1; I >= 0; I--) {
    const TBan *B = static_cast<const TBan *>(List[I]);
    // The last second still counts: a ban with Expires 1000 holds at 1000 and is removed at 1001.
    if (B->Expires == 0 || B->Expires >= Now)
      continue;
    // Announced before Delete, which frees the record B points to.
    StateNotify.BanExpired(*B, Now);
    Delete(I);
  }
}

std::string TBanList::FileText() const {
  TLines Lines(NewStringList(), FreeStringList);
  for (int32_t I = 0; I < Count; I++) {
    Lines->Add(BanLine(*static_cast<const TBan *>(List[I])));
    if (I % 50 == 0)
      CpuThrottle();
  }
  // Sorted before the header goes in, or the header lines would be sorted among the bans. A
  // reloaded list therefore has the file's order, not the order in which the bans were made.
  Lines->Sort();
  int32_t At = 0;
  for (const char *Line : BansHeader)
    Lines->Insert(At++, Line);
  return Lines->GetTextStr();
}

bool TBanList::LoadFromFile(const std::string &FileName) {
  Clear();
  TLines Lines(NewStringList(), FreeStringList);
  TLines Words(NewStringList(), FreeStringList);
  TListReader Reader(FileName);
  LoadFailed = false;
  if (!Reader.Read(*Lines)) {
    // Read can also fail without the file being unreadable; the list is then empty and the load
    // still counts as good.
    LoadFailed = Reader.Unreadable();
    return !LoadFailed;
  }
  // The first entry of a user and IP pair wins; the pairs seen are kept aside, since a look-up in the
  // list for every line grows with the square of the file.
  std::unordered_set<std::string> Seen;
  for (int32_t I = 0; I < Lines->Count; I++) {
    const std::string Line = Trim(Lines->List[I].FString);
    if (Line.empty() || Line[0] == '#' || !Reader.Clean(I, Line))
      continue;
    if (SplitParams(Line, *Words) < 5) {
      Reader.Skip(I, "too few fields");
      continue;
    }
    auto W = [&](int32_t N) -> const std::string & { return Words->List[N].FString; };
    TBan Rec;
    Rec.User = LowerCase(W(0));
    Rec.Ip = LowerCase(W(1));
    Rec.Admin = W(2);
    Rec.Time = CardinalOf(W(3));
    // Five fields are the form without an expiry: user, ip, admin, time, reason. From six on, the
    // expiry stands before the reason.
    if (Words->Count >= 6) {
      Rec.Expires = CardinalOf(W(4));
      Rec.Reason = W(5);
    } else {
      Rec.Reason = W(4);
    }
    Rec.LastAttempt = Words->Count > 6 ? CardinalOf(W(6)) : Rec.Time;
    if (Words->Count > 7)
      Rec.Using = W(7);
    if (Words->Count > 8)
      Rec.Tries = CountOf<int32_t>(W(8), 0);
    // Stored parts hold no control character, so the line break between them keeps two different
    // pairs from giving the same key.
    if (Seen.count(StoredUserPart(Rec.User) + '\n' + StoredIpPart(Rec.Ip)) != 0) {
      Reader.Skip(I, "the ban on " + BanMaskText(Rec.User, Rec.Ip) + " was read before");
      continue;
    }
    Reader.Take();
    const TBan *Stored = Get(AddBan(Rec));
    Seen.insert(Stored->User + '\n' + Stored->Ip);
  }
  // Finish can still reject the file after its lines were taken; the bans added so far are then
  // dropped.
  LoadFailed = !Reader.Finish();
  if (LoadFailed)
    Clear();
  return !LoadFailed;
}

void RecordBanAttempt(TBan &Ban, std::string_view IpText, std::string_view Nick) {
  CountUp(Ban.Tries);
  Ban.LastAttempt = NowUnix();
  Ban.Using = std::string(Ban.Ip == "*" ? IpText : Nick);
}

void SplitBanMask(std::string_view Mask, std::string &User, std::string &Ip) {
  std::string_view U, I;
  if (size_t Bang = Mask.find('!'); Bang != std::string_view::npos) {
    U = Mask.substr(0, Bang);
    I = Mask.substr(Bang + 1);
  } else if (Mask.find('.') != std::string_view::npos) {
    // A nick with a dot needs the "!": "a.b" alone is an IP mask, while "a.b!" is a user mask.
    I = Mask;
  } else {
    U = Mask;
  }
  User = MaskUserPart(U);
  Ip = MaskIpPart(I);
}

std::string BanMaskText(std::string_view User, std::string_view Ip) {
  return LowerCase(MaskUserPart(User)) + "!" + LowerCase(MaskIpPart(Ip));
}

std::string NormalizeBanMask(std::string_view Mask) {
  std::string User, Ip;
  SplitBanMask(Mask, User, Ip);
  return BanMaskText(User, Ip);
}

std::string DurationText(uint32_t Seconds) {
  if (Seconds == 0)
    return "forever";
  // 90061 seconds give 1 day, 1 hour, 1 minute and a remaining second.
  const uint32_t Days = Seconds / 86400, Hours = Seconds / 3600 % 24, Minutes = Seconds / 60 % 60;
  std::string Text;
  if (Days > 0)
    Text = std::to_string(Days) + " days, ";
  // Zero hours are shown once there are days, so 86400 reads "1 days, 0 hours, 0 minutes, 0
  // seconds".
  if (Hours > 0 || Days > 0)
    Text += std::to_string(Hours) + " hours, ";
  return Text + std::to_string(Minutes) + " minutes, " + std::to_string(Seconds % 60) + " seconds";
}

void LoadBansFile() { LoadTableFile(*db_bans, "bans"); }

bool SaveBansFile() { return SaveTableFile(db_bans, "bans"); }

bool SaveBansFileLocked() {
  // Passes a function instead of the pointer, so that db_bans is read when the frame asks for it
  // and not when this call is made.
  return SaveTableFileLocked([]() -> const TDataFileTable * { return db_bans; }, "bans");
}
