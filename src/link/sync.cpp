#include "link/sync.h"

#include "base/classes2.h"
#include "base/convert.h"
#include "base/quendstrings.h"
#include "config/settings.h"
#include "link/servers.h"
#include "protocol/session.h"
#include "server/users.h"

#include <initializer_list>

namespace {

bool AnyLinkLoggedIn() {
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
    const auto *Server = static_cast<const TServer *>(db_servers->List[I]);
    if (Server->LoggedIn && !Server->Parent)
      return true;
  }
  return false;
}

// The 20 words of a user record, each quoted when it is empty or holds a blank.
std::string UserRecordText(const TOnlineUser &U) {
  std::string Text = QuoteIfSpace(U.Nick) + " " + QuoteIfSpace(U.Password) + " " + QuoteIfSpace(U.Client);
  for (int64_t N : std::initializer_list<int64_t>{
           U.Level, U.IP, U.DataPort, U.TotalUploads, U.TotalDownloads, U.Uploads, U.Downloads,
           U.ReportedValue3, U.ReportedValue4, U.LinkSpeed, U.SharedFiles,
           U.Server ? U.Server->Handle : ServerHandle, UserModesToWire(U.Flags), U.LoginTime,
           U.UploadsAccepted, U.DownloadRequests, U.UploadedBytes})
    Text.append(" ").append(std::to_string(N));
  return Text;
}

} // namespace

void SendUserTo(TServer *Server, const TOnlineUser *User) {
  if (!User || !AnyLinkLoggedIn())
    return;
  if (Server)
    SendServerCommand(Server, 8012, UserRecordText(*User), true);
  else
    RelayToServers(8013, "", UserRecordText(*User), nullptr);
}
