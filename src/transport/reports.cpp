// The statistics report of the new report port and the redirector's answer: both read the list of
// linked servers.
#include "transport/reports.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "base/classes2.h"
#include "base/convert.h"
#include "base/counts.h"
#include "base/vars.h"
#include "config/settings.h"
#include "loop/localusers.h"
#include "state/users.h"
#include "transport/servers.h"

namespace {

// Without a ConsoleUser the nick is empty, and the report line then ends in a blank.
std::string ConsoleNick() { return ConsoleUser ? ConsoleUser->GetNick() : std::string(); }

// The fields are separated by single blanks and the nick comes last, so an empty one shifts no
// other field.
std::string ReportLine(const std::string &Name, int64_t Port, int64_t Users, int64_t MaxUsers, int64_t Files,
                       TByteTotal Bytes, const std::string &Nick) {
  return Name + " " + std::to_string(Port) + " " + std::to_string(Users) + " " + std::to_string(MaxUsers) +
         " " + std::to_string(Files) + " " + std::to_string(ShownGigabytes(Bytes)) + " " + Nick;
}

// Parses the text as IPv4 only and asks no resolver, so it cannot block; a host name gives false.
bool IsDottedAddress(const std::string &S) {
  in_addr Address;
  return inet_pton(AF_INET, S.c_str(), &Address) == 1;
}

} // namespace

std::string NewReportText() {
  TMyStringList *Lines = NewStringList();
  try {
    // With NewReport_HideHub set, a server with room for 9 users or fewer is left out, this one
    // here and linked ones in the loop.
    if (!NewReport_HideHub || Server_MaxConnections > 9)
      Lines->Add(ReportLine(Server_NoStatsAlias ? OwnServerName : Server_Alias, Napigator_ReportPort,
                            LocalUsers, Server_MaxConnections, LocalFiles, LocalBytes, ConsoleNick()));
    for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
      const auto *Server = static_cast<const TServer *>(db_servers->List[I]);
      if (!Server->LoggedIn || (NewReport_HideHub && Server->MaxUsers <= 9))
        continue;
      Lines->Add(ReportLine(Server->TrueStats ? Server->Name : ServerAlias(Server), Server->Port,
                            Server->Users, Server->MaxUsers, Server->Files, Server->Bytes,
                            Server->ConsoleNick));
    }
    // Sorted before the totals line goes in, which must stay first. Its count is taken before the
    // insert, so three listed servers give 3; the other totals are the network counters, not sums
    // of the lines.
    Lines->Sort();
    Lines->Insert(0, std::to_string(Lines->Count) + " " + std::to_string(NetworkUsers) + " " +
                         std::to_string(NetworkMaxUsers) + " " + std::to_string(NetworkFiles) + " " +
                         std::to_string(ShownGigabytes(NetworkBytes)));
    std::string Text = Lines->GetTextStr();
    FreeStringList(Lines);
    return Text;
  } catch (...) {
    // The list is owned here, so a throw while it is being filled must free it too.
    FreeStringList(Lines);
    throw;
  }
}

std::string RedirectorAnswer() {
  int32_t Best = Server_MaxConnections - LocalUsers;
  if (Best < 0)
    Best = 0;
  TServer *Chosen = nullptr;
  for (int32_t I = 0; db_servers && I < db_servers->Count; I++) {
    auto *Server = static_cast<TServer *>(db_servers->List[I]);
    // Strictly more room is needed to replace the best so far: with 10 slots free here, a server
    // at 50 of 60 is passed over and one at 45 of 60 is chosen; among equals the first in the list
    // stays.
    if (Server->LoggedIn && Server->MaxUsers > Server->Users && Server->MaxUsers - Server->Users > Best) {
      Chosen = Server;
      Best = Server->MaxUsers - Server->Users;
    }
  }
  std::string Answer;
  if (Chosen) {
    Chosen->Redirects++;
    // A name look-up would stop the server thread: only a name that is an address already is used.
    if (!Chosen->Parent)
      Answer = Chosen->IP + ":" + std::to_string(Chosen->Port);
    else if (IsDottedAddress(Chosen->Name))
      Answer = Chosen->Name + ":" + std::to_string(Chosen->Port);
  }
  // Reached empty when no linked server has more room, or when the chosen one has a Parent and a
  // name that is no dotted address.
  if (Answer.empty())
    Answer = IpToStr(ConsoleIP()) + ":" + std::to_string(Server_Ports[0]);
  return Answer;
}
