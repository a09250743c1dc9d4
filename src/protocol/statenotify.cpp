/*
 * Fills the state model's hook table with functions that report its changes to moderators or clear
 * a connection's link to its user.
 */
#include "protocol/statenotify.h"

#include <string>

#include "base/msgids.h"
#include "config/settings.h"
#include "loop/localusers.h"
#include "protocol/reply.h"
#include "state/bans.h"
#include "state/notify.h"
#include "state/users.h"

namespace {

// The reported duration is the time elapsed since the ban was set, Now - Ban.Time.
void AnnounceBanExpiry(const TBan &Ban, uint32_t Now) {
  SendToMods(MsgError, IsServerBan(Ban) ? nmSban : nmMban,
             OwnServerName + " removed ban on " + BanMaskText(Ban.User, Ban.Ip) + " (" + Ban.Reason +
                 "): expired after " + DurationText(Now - Ban.Time),
             true);
}

// User.Local is written through unchecked, so the user must have a connection on this server.
void ForgetUserOnConnection(TOnlineUser &User) { User.Local->User = nullptr; }

// Only this server's moderators: the lock holds here alone.
void AnnounceAccountLock(const std::string &Text) { SendToMods(MsgError, nmSbanConn, Text, true); }

} // namespace

void RegisterStateNotify() {
  StateNotify = TStateNotify{
      .BanExpired = AnnounceBanExpiry,
      .UserGone = ForgetUserOnConnection,
      .OwnIpFound = SetConsoleIP,
      .AccountLocked = AnnounceAccountLock,
  };
}
