/*
 * Handles the blocked-files commands: the message number in cmd selects adding, removing or
 * listing, and query decides whether answers go out through Reply or as messages to CmdUser. The
 * entries themselves are kept by state/blocks.h.
 */
#include "protocol/blocks.h"

#include "base/classes2.h"
#include "base/msgids.h"
#include "base/ticks.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "state/blocks.h"

#include <string>

namespace {

// Service nicks and typed text commands take their answers through Reply.
bool RepliesThroughService() { return query >= qOperServ && query <= qText; }

void ListBlocks() {
  const bool Service = RepliesThroughService();
  // A list not yet created is shown as an empty one.
  const int32_t Count = BlockList ? BlockList->Count : 0;
  for (int32_t I = 0; I < Count; I++) {
    // Throttles at entries 9, 59, 109 and so on, so a list of fewer than ten runs straight
    // through.
    if (I % 50 == 9)
      CpuThrottle();
    const std::string Line = static_cast<const TBlockEntry *>(BlockList->List[I])->Line();
    if (Service)
      Reply("block: " + Line, false);
    else
      SendToUser(CmdUser, MsgBlockFileList, Line);
  }
  // The end of the list: a count for Reply, an empty message of the same number for a client.
  if (Service)
    Reply(GetMsgI(ITEMSLISTED, Count), false);
  else
    SendToUser(CmdUser, MsgBlockFileList, "");
}

} // namespace

void ReportBadBlockExpression() {
  for (const char *Line : {"No valid block expression", "Must begin with MIME_TYPE then space",
                           "ALL:0, MP3:1, AUDIO:2, VIDEO:3, IMAGE:4, APP:5, CD:6, TEXT:7, 3 to 7:8"}) {
    // A client gets the lines under the number of its own command, so they arrive as the answer to
    // that add or remove.
    if (RepliesThroughService())
      Reply(Line, false);
    else
      SendToUser(CmdUser, cmd.id, Line);
  }
}

void Handler_BlockFile() {
  if (!CheckLevel("", 3))
    return;
  switch (cmd.id) {
  case MsgBlockFileAdd:
    // A negative result means the line was not accepted; anything else is done without an answer
    // from here.
    if (AddBlockLine(cmd.cmd, BlockLineNeedsMime) < 0)
      ReportBadBlockExpression();
    break;
  case MsgBlockFileRemove:
    if (RemoveBlockLine(cmd.cmd) < 0)
      ReportBadBlockExpression();
    break;
  case MsgBlockFileList:
    ListBlocks();
    break;
  default:
    break;
  }
}
