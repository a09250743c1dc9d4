// The list views: each is rebuilt in full from the server's tables, read under the state lock.

#include <QApplication>
#include <QHeaderView>
#include <exception>
#include <mutex>

#include "base/convert.h"
#include "base/counts.h"
#include "base/logging.h"
#include "base/quendmasks.h"
#include "base/quendstrings.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "gui/mainwindow.h"
#include "gui/qtext.h"
#include "loop/localusers.h"
#include "loop/thread.h"
#include "state/bans.h"
#include "state/blocks.h"
#include "state/channels.h"
#include "state/friends.h"
#include "state/registered.h"
#include "state/users.h"
#include "transport/servers.h"

namespace {

// A local user with this ClientType gets the LIST_WINMXH remark in UserRow and so skips the test
// for a missing pong.
constexpr uint8_t ClientWinMXHidden = 23;

// A filter edit's text as a mask: lower-cased, "*" counting as no filter.
std::string FilterMask(const QLineEdit *Edit) {
  // The mask is lowered here and the compared text in PassesFilter, so both sides must stay
  // lowered for the match to ignore case. Only a lone "*" becomes empty; "*bob*" stays a mask.
  std::string Mask = LowerCase(B(Edit->text()));
  return Mask == "*" ? std::string() : Mask;
}

// An empty mask lets any text through, which is how an unused filter edit leaves the list whole.
bool PassesFilter(const std::string &Mask, const std::string &Text) {
  return Mask.empty() || SafeMaskMatch(LowerCase(Text), Mask);
}

// A time that was never known (0, or the stand-in of a record never seen) shows as an empty cell.
std::string SeenToStr(uint32_t Time) { return Time == 0 || Time == RegisteredNeverSeen ? std::string() : UnixToStr(Time); }

// The comma goes in front of an item only when something precedes it: "" with "A" gives "A", then
// with "B" gives "A, B".
void Join(std::string &List, const std::string &Item) { List += (List.empty() ? "" : ", ") + Item; }

// A user without a Server is on this server, so the own name stands in. The server filter and the
// server cell both go through here and therefore agree.
std::string UsersServerName(const TOnlineUser *User) { return User->Server ? User->Server->Name : OwnServerName; }

// The common frame: hourglass, one update bracket, rows, sort, the columns spread over the view.
template <typename Fill> void Rebuild(TListView *List, bool Hourglass, const char *Name, Fill Rows) {
  // The override cursor is a stack in Qt: this push needs the matching restore at the end, which
  // is why an exception from Rows is caught below instead of leaving the function.
  if (Hourglass)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  List->setUpdatesEnabled(false);
  List->clear();
  bool Complete = true;
  try {
    // The guard ends with the try block, so sorting and column fitting run without holding up the
    // server. StateLock is a plain std::mutex: a Rows function that locked it again would
    // deadlock.
    std::lock_guard<std::mutex> Guard(StateLock);
    Rows();
  } catch (const std::exception &E) {
    // Rows added before the exception stay in the view, but unsorted. A null Name, as most callers
    // pass, means the failure leaves no line in the debug log.
    Complete = false;
    if (Name)
      DebugLog(std::string("Exception in ") + Name + ": " + E.what());
  }
  if (Complete)
    List->SortRows();
  List->ResizeTree();
  List->setUpdatesEnabled(true);
  if (Hourglass)
    QApplication::restoreOverrideCursor();
}

// Builds the cells of one online user. It follows U->Local and U->Server, so the caller must hold
// StateLock. The order of the cells is the order of the columns in list_users.
std::vector<std::string> UserRow(const TOnlineUser *U) {
  const TLocalUser *L = U->Local;
  std::string UpDown = std::to_string(U->Uploads);
  // The reported upload limit; 0xFFFF is the -1 a client sends for "no limit".
  if (U->ReportedValue3 != 0xFFFF)
    UpDown += " (" + std::to_string(U->ReportedValue3) + " max)";
  // With 3 uploads, a reported limit of 5 and 2 downloads the cell reads "3 (5 max) / 2"; without
  // a limit it reads "3 / 2".
  UpDown += " / " + std::to_string(U->Downloads);
  std::string Comments;
  if (U->Flags & flagMuzzled)
    Join(Comments, GetGuiText(LIST_MUZZLED));
  if (U->Flags & flagCloaked)
    Join(Comments, GetGuiText(LIST_CLOAKED));
  if (U->Flags & flagInChannel)
    Join(Comments, GetGuiText(LIST_CHATTING));
  // The remarks in this block need the local record; a user of another server has none and can
  // only get the flag remarks above.
  if (L) {
    // The missing-pong remark needs four things at once: a client type outside the three listed,
    // no answered ping, a stamp over 20000 ticks old, and not the type tested first.
    if (L->ClientType == ClientWinMXHidden)
      Join(Comments, GetGuiText(LIST_WINMXH));
    else if (L->ClientType != 2 && L->ClientType != 28 && L->ClientType != 38 && !(L->Options & optPingAnswered) &&
             CurrentTick - L->Stamp > 20000)
      Join(Comments, GetGuiText(LIST_NOPONG));
    if (L->IsFriend)
      Join(Comments, GetGuiText(USER_FRIEND));
  }
  std::string Gigs;
  if (L && L->SharedBytes > 0) {
    // Works in tenths of a gigabyte with integers, rounding down: 1610612736 bytes times 10 over
    // 1073741824 is 15, shown as "1.5".
    const int64_t Tenths = Shown(L->SharedBytes * 10 / 1073741824);
    Gigs = std::to_string(Tenths / 10) + "." + std::to_string(Tenths % 10);
  }
  // A blocked count of zero and a user without a local record both give an empty cell. Uploaded
  // bytes are cut to whole megabytes, so 1500000 bytes show as 1 Mb.
  return {U->Nick,
          LevelName(U->Level),
          std::to_string(U->SharedFiles),
          U->Client,
          SpeedToStr(U->LinkSpeed),
          IpToStr(U->IP),
          std::to_string(U->DataPort),
          DurationToStr(CurrentTime - U->LoginTime, false, false),
          UpDown,
          std::to_string(U->TotalUploads) + " / " + std::to_string(U->TotalDownloads),
          UsersServerName(U),
          Comments,
          L && L->SharedBlocked ? std::to_string(L->SharedBlocked) : "",
          Gigs,
          std::to_string(U->UploadsAccepted) + " (" + std::to_string(U->UploadedBytes / 1048576) + " Mb) " +
              " / " + std::to_string(U->DownloadRequests)};
}

} // namespace

void TBrenvoltWindow::ConsoleListUsers() {
  // This look at db_online happens without the lock, so the function given to Rebuild repeats it
  // with StateLock held before walking the buckets.
  if (!Running || !db_online)
    return;
  // Edits and boxes are read once before the lock is taken, so one pass uses the same filter for
  // all rows.
  const std::string Nick = FilterMask(edit_users_filter), Server = FilterMask(edit_users_server);
  const bool Muzzled = cb_users_muzzled->isChecked(), Leeches = cb_users_leeches->isChecked(),
             Users = cb_users_users->isChecked(), Mods = cb_users_mods->isChecked(),
             Local = cb_users_local->isChecked(), Remote = cb_users_remote->isChecked();
  Rebuild(list_users, true, "ConsoleListUsers()", [&] {
    if (!db_online)
      return;
    for (const TMyList &Bucket : db_online->NickBuckets)
      for (int32_t I = 0; I < Bucket.Count; I++) {
        const auto *U = static_cast<const TOnlineUser *>(Bucket.List[I]);
        // The muzzled box narrows the list further: a muzzled user must still pass the level,
        // local/remote and text tests below.
        if (Muzzled && !(U->Flags & flagMuzzled))
          continue;
        // Level 0 counts as a leech, 1 as a user, and anything else goes under the mods box.
        if (!(U->Level == 0 ? Leeches : U->Level == 1 ? Users : Mods))
          continue;
        // With both the local and the remote box cleared no user passes, and the list comes out
        // empty.
        if (!(U->Server ? Remote : Local))
          continue;
        if (!PassesFilter(Nick, U->Nick) || !PassesFilter(Server, UsersServerName(U)))
          continue;
        list_users->AddRow(UserRow(U));
      }
  });
  // Reached after a failed rebuild too, as Rebuild swallows the exception; the early return above
  // leaves the button as it was.
  btn_users_refresh->setEnabled(true);
}

void TBrenvoltWindow::RefreshRegistered() {
  if (!Running || !db_registered)
    return;
  const std::string Nick = FilterMask(edit_reg_filter);
  const bool Muzzled = cb_reg_muzzled->isChecked(), Leeches = cb_reg_leeches->isChecked(),
             Users = cb_reg_users->isChecked(), Mods = cb_reg_mods->isChecked();
  Rebuild(list_registered, true, nullptr, [&] {
    if (!db_registered)
      return;
    for (const TRegUserList &Bucket : db_registered->Buckets)
      for (int32_t I = 0; I < Bucket.Count; I++) {
        const TRegisteredUser *R = Bucket.Get(I);
        // Unlike in ConsoleListUsers, the muzzled box replaces the level boxes here: when checked,
        // muzzled accounts of any level show, even with all level boxes cleared.
        const bool Shown = Muzzled ? (R->Flags & flagMuzzled) != 0 : R->Level == 0 ? Leeches : R->Level == 1 ? Users : Mods;
        if (!Shown || !PassesFilter(Nick, R->Nick))
          continue;
        std::string Flags;
        if (R->Flags & flagMuzzled)
          Join(Flags, GetGuiText(REGISTERED_MUZZLED));
        if (R->Flags & flagCloaked)
          Join(Flags, GetGuiText(REGISTERED_CLOAKED));
        list_registered->AddRow(
            {R->Nick, LevelName(R->Level),
             GetGuiText5(REGISTERED_TRANSFERS, std::to_string(R->Downloads), std::to_string(R->Uploads)),
             IpToStr(R->IP), SeenToStr(R->LastSeen), Flags, SeenToStr(R->Created), R->CreatedBy,
             R->LastSetBy});
      }
  });
  btn_reg_refresh->setEnabled(true);
}

void TBrenvoltWindow::RefreshServers() {
  if (!Running || !db_servers)
    return;
  Rebuild(list_servers, true, nullptr, [&] {
    if (!db_servers)
      return;
    for (int32_t I = 0; I < db_servers->Count; I++) {
      auto *S = static_cast<TServer *>(db_servers->List[I]);
      // The starting text stands for any state other than connecting or connected. A connected
      // server splits again: not yet logged in, linked through its Parent, or linked directly.
      std::string Status = GetGuiText(SRV_DISCONNECTED);
      if (S->State == ssConnecting)
        Status = GetGuiText(SRV_CONNECTING);
      else if (S->State == ssConnected)
        Status = !S->LoggedIn ? GetGuiText(SRV_LOGGING)
                 : S->Parent  ? GetGuiText1(SRV_HUB, S->Parent->Name)
                              : GetGuiText(SRV_LOGGED);
      // The lag is shown only for a direct link, since it comes from that server's own queue.
      // RelinkTime is cut to whole minutes, 300000 giving 5; zero leaves the cell empty.
      list_servers->AddRow(
          {S->Name, std::to_string(S->Port), Status,
           S->State == ssConnected && !S->Parent ? GetGuiText1(SLIST_LAGSEC, std::to_string(QueueAge(S))) : "",
           S->LoggedIn ? std::to_string(S->Users) + "/" + std::to_string(S->MaxUsers) : "",
           GetGuiText(S->Authentication == 0 ? SRV_RESOLVE : SRV_PASSWORD),
           S->RelinkTime == 0 ? "" : GetGuiText1(SRV_RELINKTIME, std::to_string(S->RelinkTime / 60000)), S->Comments,
           S->Alias, std::to_string(S->Redirects), SeenToStr(S->LinkedSince), S->ConsoleNick, S->Version});
    }
  });
  btn_servers_refresh->setEnabled(true);
}

void TBrenvoltWindow::RefreshChannels() {
  if (!Running || !ch)
    return;
  Rebuild(list_channels, true, nullptr, [&] {
    if (!ch)
      return;
    for (int32_t I = 0; I < ch->Count; I++) {
      const TChannel *C = ch->Get(I);
      std::string Status;
      if (C->Modes & chRegistered)
        Join(Status, GetGuiText(CH_REGISTERED));
      if (C->Modes & chModerated)
        Join(Status, GetGuiText(CH_MODERATED));
      if (C->Modes & chPrivate)
        Join(Status, GetGuiText(CH_PRIVATE));
      if (C->Modes & chTopic)
        Join(Status, GetGuiText(CH_TOPIC));
      // The members are shown as a count, while the bans, operators and voices are each flattened
      // into a single cell of text.
      list_channels->AddRow({C->Name, std::to_string(C->Members.Count), std::to_string(C->Limit),
                             LevelName(C->Level), Status, C->Topic, JoinSListParams(C->Bans),
                             JoinSListParams(C->Ops), JoinSListParams(C->Voices)});
    }
  });
  btn_ch_refresh->setEnabled(true);
}

void TBrenvoltWindow::RefreshBans() {
  if (!Running || !db_bans)
    return;
  const bool ServerBans = cb_bans_server->isChecked(), ModBans = cb_bans_mods->isChecked();
  Rebuild(list_bans, false, nullptr, [&] {
    if (!db_bans)
      return;
    for (int32_t I = 0; I < db_bans->Count; I++) {
      const TBan *Ban = db_bans->Get(I);
      // rfind from position 0 is a test for the prefix "server", so text may follow the word. Any
      // other Admin falls under the moderators' box.
      if (!(Ban->Admin.rfind("server", 0) == 0 ? ServerBans : ModBans))
        continue;
      list_bans->AddRow({Ban->User, Ban->Ip, Ban->Admin, UnixToStr(Ban->Time),
                         Ban->Expires == 0 ? GetGuiText(BANS_NEVER_EXPIRE) : UnixToStr(Ban->Expires),
                         UnixToStr(Ban->LastAttempt), Ban->Using, std::to_string(Ban->Tries), Ban->Reason});
    }
  });
}

void TBrenvoltWindow::RefreshHotlist() {
  if (!Running || !ConsoleUser)
    return;
  Rebuild(list_hotlist, false, nullptr, [&] {
    if (!ConsoleUser || !db_online)
      return;
    for (const TStringHashItem *P = ConsoleUser->Hotlist.First; P; P = P->Next) {
      // The hotlist holds only names, so each is looked up among the online users; a null result
      // makes the offline row with an empty speed.
      const TOnlineUser *U = db_online->FindUser(P->Str);
      if (U)
        list_hotlist->AddRow({P->Str, UsersServerName(U), SpeedToStr(U->LinkSpeed)});
      else
        list_hotlist->AddRow({P->Str, std::string(" ").append(GetGuiText(HLIST_OFFLINE)), ""});
    }
  });
}

void TBrenvoltWindow::RefreshLists(bool Activate) {
  if (!Running)
    return;
  {
    // Copies the lists for the page under the lock, then releases it at the end of the block:
    // FillListPage takes StateLock again and would deadlock if it were still held.
    std::lock_guard<std::mutex> Guard(StateLock);
    BlocksToList(ListPageBlocks);
    // Without a console user the ignored list is not copied, and the page keeps its previous copy.
    if (ConsoleUser)
      SListAssign(ConsoleUser->Ignored, ListPageIgnored);
    SListAssign(Friends, ListPageFriends);
    SListAssign(Friends2, ListPageFriends2);
  }
  FillListPage(Activate);
}

void TBrenvoltWindow::FillListPage(bool Activate) {
  if (!Running)
    return;
  if (Activate)
    ShowPage(sh_List);
  // The page draws from the copies made by RefreshLists, so switching ListPageKind needs no fresh
  // read of the server's lists.
  const TSList &Shown = ListPageKind == 0   ? ListPageFriends
                        : ListPageKind == 1 ? ListPageIgnored
                        : ListPageKind == 2 ? ListPageBlocks
                                            : ListPageFriends2;
  const bool FriendsKind = ListPageKind == 0 || ListPageKind == 3;
  // Must be set before Rebuild, because its sort compares the cells according to this flag.
  list_lists->BlocksShown = ListPageKind == 2;
  // Width 0 hides the status column for ignored users and blocked files, as ResizeTree leaves a
  // column of 2 pixels or less hidden. The friend kinds bring it back at 80 pixels or more, before
  // Rebuild spreads the columns.
  list_lists->header()->resizeSection(1, FriendsKind ? std::max(ListsColumn1Width, 80) : 0);
  Rebuild(list_lists, false, nullptr, [&] {
    for (const TStringHashItem *P = Shown.First; P; P = P->Next) {
      std::string Status;
      // The names are copies, but the lookup reads the live user table, which is allowed here
      // because Rebuild holds the lock. A friend on another server has no Local record and so
      // reads as offline.
      if (FriendsKind && db_online) {
        const TOnlineUser *U = db_online->FindUser(P->Str);
        Status = std::string(" ").append(GetGuiText(U && U->Local ? USER_ONLINE : USER_OFFLINE));
      }
      list_lists->AddRow({P->Str, Status});
    }
  });
  static const char *const Labels[] = {"Friends", "Ignored", "Blocked files", "Server friends"};
  lbl_list->setText(Labels[ListPageKind < 4 ? ListPageKind : 0]);
  lbl_blocks_help->setVisible(ListPageKind == 2);
  cb_list_sound->setVisible(ListPageKind == 0);
  // Only the friends and the blocked files are read again from their files.
  btn_list_reload->setVisible(ListPageKind == 0 || ListPageKind == 2);
  // Taken only now, after Rebuild has released the same mutex; an earlier guard in this method
  // would block it.
  std::lock_guard<std::mutex> Guard(StateLock);
  cb_list_sound->setChecked(Server_FriendSound);
}
