/*
 * Helpers that work on the current command's globals: whether its sender is local, passing it on,
 * finding its channel and telling local members the outcome. Relaying is tied to a local sender,
 * so a command that came in over a link is not sent out again from here.
 */
#include "protocol/chanutil.h"

#include "base/msgids.h"
#include "config/lang.h"
#include "config/textids.h"
#include "loop/localusers.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "protocol/session.h"
#include "state/channels.h"
#include "state/users.h"

bool IsLocalSender() { return CmdUser && !CmdUser->Server; }

void RelayCommand() {
  if (IsLocalSender())
    RelayToServers(cmd.id, CmdUser->Nick, cmd.cmd, nullptr);
}

TChannel *FindChannelOrReply(const std::string &Name) {
  TChannel *Channel = FindChannel(Name);
  if (!Channel)
    Reply(GetMsg(NOSUCHCHANNEL), true);
  return Channel;
}

std::string ShownName(const TOnlineUser *Sender, const TOnlineUser *Viewer) {
  return (Sender->Flags & flagCloaked) && Viewer->Level < 2 ? "Operator" : Sender->Nick;
}

void TellLocalMembers(TChannel *Channel, const TOnlineUser *Sender,
                      const std::function<std::string(const std::string &Name)> &Text) {
  std::string ByNick, ByOperator;
  for (int32_t I = 0; I < Channel->LocalMembers.Count; I++) {
    TLocalUser *M = Channel->LocalMember(I);
    const std::string Name = ShownName(Sender, M->User);
    std::string &Line = Name == Sender->Nick ? ByNick : ByOperator;
    // Text runs just for a name some member needs. A finished line holds at least " Server ", so
    // an empty string means not built yet.
    if (Line.empty())
      Line = Channel->Name + " Server " + Text(Name);
    M->SendCommand(MsgChannelMessage, Line);
  }
}

int32_t ChannelCount(const TOnlineUser *User) {
  int32_t N = 0;
  // Before the channel list exists the count is 0.
  for (int32_t I = 0; ch && I < ch->Count; I++)
    if (ch->Get(I)->MemberIndex(User) >= 0)
      N++;
  return N;
}
