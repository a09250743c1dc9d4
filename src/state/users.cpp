/*
 * Files each online user under two keys, nick and IP, in bucket lists that point to the same heap
 * record. AddUser copies the caller's record into both; look-ups scan one bucket and compare the
 * full key, since different keys can share a bucket. The table owns its records until DeleteUser
 * or Clear frees them. Nick and IP choose the buckets, so changing either directly on a filed
 * record would leave it in the wrong one.
 */
#include "state/users.h"

#include "base/convert.h"
#include "base/logging.h"
#include "base/quendmasks.h"
#include "base/quendstrings.h"
#include "base/vars.h"
#include "config/listfiles.h"
#include "config/settings.h"
#include "state/notify.h"

TOnlineUsers *db_online = nullptr;

TOnlineUser *NewOnlineUser() { return new TOnlineUser(); }

void DisposeOnlineUser(TOnlineUser *Rec) { delete Rec; }

// Leaves UploadsAccepted, DownloadRequests and UploadedBytes as they are; AddUser zeroes them in
// its copy. NickHash must be filled in before AddUser, since FindUser passes over a record whose
// key differs.
void ResetOnlineUser(TOnlineUser &Rec) {
  Rec.Nick.clear();
  Rec.Password.clear();
  Rec.Client.clear();
  Rec.Level = 1;
  Rec.IP = 0;
  Rec.DataPort = 0;
  Rec.NickHash = 0;
  Rec.TotalUploads = 0;
  Rec.TotalDownloads = 0;
  Rec.Uploads = 0;
  Rec.Downloads = 0;
  Rec.ReportedValue3 = 65535;
  Rec.ReportedValue4 = 65535;
  Rec.LinkSpeed = 0;
  Rec.SharedFiles = 0;
  Rec.Local = nullptr;
  Rec.Server = nullptr;
  Rec.Flags = 0;
  Rec.LoginTime = CurrentTime;
}

int32_t NickCharIndex(char C) {
  if (C >= 'a' && C <= 'z')
    return C - 'a';
  if (C >= 'A' && C <= 'Z')
    return C - 'A';
  if (C >= '0' && C <= '9')
    return 26 + (C - '0');
  switch (C) {
  case '_':
    return 36;
  case '[':
    return 37;
  case ']':
    return 38;
  case '{':
    return 39;
  case '}':
    return 40;
  case '-':
    return 41;
  case '@':
    return 42;
  case '^':
    return 43;
  case '!':
    return 44;
  case '$':
    return 45;
  default:
    return -1;
  }
}

int32_t NickBucket(std::string_view Nick) {
  if (Nick.size() < 2)
    return -1;
  int32_t A = NickCharIndex(Nick[0]);
  int32_t B = NickCharIndex(Nick[1]);
  if (A < 0 || B < 0)
    return -1;
  // "Bob" gives 46 * 1 + 14 = 60; the highest, "$$", gives 2115, the last bucket.
  return 46 * A + B;
}

namespace {
TMyList &IPBucketOf(TMyList *Buckets, uint32_t IP) { return Buckets[ExtractBits12(IP)]; }
} // namespace

TOnlineUsers::TOnlineUsers() { LoadLineList(AllowedClones, AppDir + "allowed_clones.tzl"); }

TOnlineUsers::~TOnlineUsers() { Clear(); }

// A nick that is already filed is not noticed here: FindUser would go on returning the earlier
// record.
TOnlineUser *TOnlineUsers::AddUser(const TOnlineUser &Rec) {
  const int32_t B = NickBucket(Rec.Nick);
  if (B < 0)
    return nullptr;
  TOnlineUser *U = NewOnlineUser();
  *U = Rec;
  U->UploadsAccepted = 0;
  U->DownloadRequests = 0;
  U->UploadedBytes = 0;
  NickBuckets[B].Add(U);
  IPBucketOf(IPBuckets, U->IP).Add(U);
  return U;
}

TOnlineUser *TOnlineUsers::FindUser(std::string_view Nick) const {
  int32_t B = NickBucket(Nick);
  if (B < 0)
    return nullptr;
  uint16_t Key = NickHash(Nick, true);
  const TMyList &L = NickBuckets[B];
  for (int32_t I = 0; I < L.Count; I++) {
    auto *U = static_cast<TOnlineUser *>(L.List[I]);
    // The 16-bit key spares text comparisons; equal keys can still belong to different nicks, so
    // the text decides.
    if (U->NickHash == Key && SameTextAZ(U->Nick, Nick))
      return U;
  }
  return nullptr;
}

// Removes the last occurrence of Item, searching from the end.
static void RemoveLast(TMyList &L, const void *Item) {
  for (int32_t I = L.Count - 1; I >= 0; I--)
    if (L.List[I] == Item) {
      L.Delete(I);
      return;
    }
}

void TOnlineUsers::DeleteUser(TOnlineUser *Rec) {
  if (!Rec)
    return;
  // Both buckets are worked out from the record's present IP and nick, and UserGone is handed the
  // record, so freeing it comes last.
  RemoveLast(IPBucketOf(IPBuckets, Rec->IP), Rec);
  int32_t B = NickBucket(Rec->Nick);
  if (B >= 0)
    RemoveLast(NickBuckets[B], Rec);
  if (Rec->Local)
    StateNotify.UserGone(*Rec);
  DisposeOnlineUser(Rec);
}

void TOnlineUsers::ChangeIP(TOnlineUser *Rec, uint32_t IP) {
  if (!Rec || Rec->IP == IP)
    return;
  TMyList &Old = IPBucketOf(IPBuckets, Rec->IP);
  // A record that was never filed (a temporary one) only changes its field.
  const bool Filed = Old.IndexOf(Rec) >= 0;
  // The old bucket follows from Rec->IP, so the record leaves it before the field changes.
  if (Filed)
    RemoveLast(Old, Rec);
  Rec->IP = IP;
  if (Filed)
    IPBucketOf(IPBuckets, IP).Add(Rec);
}

int32_t TOnlineUsers::CountByIP(uint32_t IP, bool CountAll) const {
  if (Clonekiller_Allowed_Clones && AllowedClones.Count > 0) {
    const std::string Dotted = IpToStr(IP);
    for (const TStringHashItem *Mask = AllowedClones.First; Mask; Mask = Mask->Next)
      if (SafeMaskMatch(Dotted, Mask->Str))
        return 0;
  }
  const TMyList &L = IPBuckets[ExtractBits12(IP)];
  int32_t N = 0;
  for (int32_t I = 0; I < L.Count; I++) {
    const auto *U = static_cast<const TOnlineUser *>(L.List[I]);
    // Other addresses can share this bucket; without CountAll only levels 0 and 1 count.
    if (U->IP == IP && (CountAll || U->Level < 2))
      N++;
  }
  return N;
}

// The exempt masks play no part here. List gets the table's own pointers, which dangle once their
// records are deleted.
int32_t TOnlineUsers::ListByIP(uint32_t IP, TMyList &List) const {
  List.Clear();
  const TMyList &L = IPBuckets[ExtractBits12(IP)];
  for (int32_t I = 0; I < L.Count; I++)
    if (static_cast<const TOnlineUser *>(L.List[I])->IP == IP)
      List.Add(L.List[I]);
  return List.Count;
}

int32_t TOnlineUsers::Count() const {
  int32_t N = 0;
  for (const TMyList &L : NickBuckets)
    N += L.Count;
  return N;
}

void TOnlineUsers::Clear() {
  for (TMyList &L : NickBuckets) {
    try {
      for (int32_t I = 0; I < L.Count; I++) {
        auto *U = static_cast<TOnlineUser *>(L.List[I]);
        if (Running && U->Local)
          StateNotify.UserGone(*U);
        DisposeOnlineUser(U);
      }
    } catch (...) {
      // A failure ends the work on this bucket only; the loop goes on with the next.
      DebugLogException("TOnlineUsers::Clear");
    }
    L.Clear();
  }
  // These lists point to the records freed above, so they are only emptied.
  for (TMyList &L : IPBuckets)
    L.Clear();
}
