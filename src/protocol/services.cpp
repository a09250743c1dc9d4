/*
 * Translates the first word of a message to a service nick into the id of an ordinary protocol
 * message and runs that message for the sender. Each service has a word table and a help text;
 * RunService looks up the word, cuts service and word off cmd.cmd, sets cmd.id and calls
 * Redispatch, so the usual handler does the work and its own checks. Words without an entry get
 * the help or an "unknown command" line. ServiceMessageId uses the same tables but runs nothing,
 * so it can tell in advance which message a word stands for.
 */
#include "protocol/services.h"

#include "base/msgids.h"
#include "base/quendstrings.h"
#include "config/lang.h"
#include "config/textids.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "protocol/textcmds.h"
#include "state/users.h"

#include <string>

namespace {

struct TServiceWord {
  const char *Words; // the word and its alias, separated by "|"
  int32_t Id;
};

// The words are written in lower case because the typed word is lowered before the lookup. Table
// and help text are kept separately: "links" and "cban" run although the help does not list them,
// so a new word must be entered in both to be shown.
constexpr TServiceWord OperServWords[] = {
    {"links", MsgLinkList},
    {"block", MsgBlockFileAdd},
    {"blocklist", MsgBlockFileList},
    {"unblock", MsgBlockFileRemove},
    {"stats", MsgStatsLine},
    {"nuke", MsgNuke},
    {"register", MsgRegisterNick},
    {"chanlevel", MsgChannelLevel},
    {"chanlimit", MsgChannelLimit},
    {"kick", MsgChannelKick},
    {"config", MsgServerVars},
    {"reconfig", MsgRestartServer},
    {"cban", MsgChannelBan},
    {"cunban", MsgChannelUnban},
    {"cbanlist", MsgChannelBanList},
    {"cbanclear", MsgChannelBanClear},
    {"clearchan", MsgClearChannel},
    {"cloak", MsgCloak},
    {"op", MsgChannelOp},
    {"deop", MsgChannelDeop},
    {"redirect", MsgRedirectUser},
    {"cycle", MsgCycleUser},
    {"whowas", MsgUserInfo},
    {"restart", MsgRestartServer2},
    {"setvar", MsgOperServSetVar},
    {"userlist", MsgOperServUserList},
    {"connect", MsgConnectServer},
    {"disconnect", MsgServerDisconnect},
    {"killserver", MsgKillServer},
    {"removeserver", MsgRemoveServer},
    {"usermode|um", MsgUserMode},
    {"muzzle", MsgMuzzle},
    {"unmuzzle", MsgUnmuzzle},
};

constexpr TServiceWord NickServWords[] = {
    {"ghost", MsgGhostKill}, {"usermode|um", MsgUserMode}, {"register", MsgRegisterNick}};

// The same word can mean another message here: "muzzle" is the channel's MsgChannelMuzzle, while
// OperServ's is MsgMuzzle. "ban" exists only in this table; OperServ calls it "cban".
constexpr TServiceWord ChanServWords[] = {
    {"ban", MsgChannelBan},           {"unban", MsgChannelUnban},
    {"banclear", MsgChannelBanClear}, {"banlist", MsgChannelBanList},
    {"clear", MsgClearChannel},       {"kick", MsgChannelKick},
    {"topic", MsgChannelTopic},       {"limit", MsgChannelLimit},
    {"drop", MsgDropChannel},         {"op", MsgChannelOp},
    {"deop", MsgChannelDeop},         {"wallop", MsgChannelOpSay},
    {"invite", MsgInviteNick},        {"mode", MsgChannelMode},
    {"muzzle", MsgChannelMuzzle},     {"unmuzzle", MsgChannelUnmuzzle},
    {"unvoice", MsgChannelDevoice},   {"voice", MsgChannelVoice},
    {"level", MsgChannelLevel},
};

// Frames each help text: sent as the line after the title and again as the last one.
const char *const Rule = "--------------------------------";

// At namespace scope the array behind an initializer_list lives as long as the list object, so
// RunService can take it by reference at any time. One entry becomes one private message.
const std::initializer_list<const char *> OperServHelp = {
    "List of OperServ commands:",
    Rule,
    "connect <server>[:port] - connect to server",
    "block <expression> [<expression2> ...] - block files",
    "blocklist - list all blocks",
    "chanlevel <channel> <level> - set minimum channel level",
    "chanlimit <channel> <limit> - set channel limit",
    "clearchan <channel> - removes all users from channel",
    "cloak - toggle invisibility to normal users",
    "cycle <nick> <host> - request client reconnect to metaserver <host>",
    "deop <channel> <user> [<user2> ...] - remove channel operator",
    "disconnect <server> - disconnect from server",
    "help - display this help message",
    "kick <nick> - kick user",
    "killserver <server> - kill server",
    "muzzle <user> [reason] - muzzle user",
    "nuke <nick> - kick user and ban nickname",
    "op <channel> <user> [<user2> ...] - set channel operator",
    "redirect <nick> <host> <port> - request client connect to server <host>:<port>",
    "removeserver <server> - remove server",
    "restart - restart server",
    "setvar [<variable=value>] - change server variable",
    "stats - display server stats",
    "unblock <expression> [<expression2> ...] - unblock files",
    "unmuzzle <user> [reason] - unmuzzle user",
    "userlist - list all users",
    "usermode [+|-mode1 ...] - set mode. type \"usermode help\" for list of modes",
    "whowas <nick> - display whois info for a recently logged out client",
    Rule,
};

const std::initializer_list<const char *> NickServHelp = {
    "List of NickServ commands:",
    Rule,
    "ghost <user> <password>  - kill a ghosting user",
    "usermode [+|-mode1 ...] - set mode. type \"usermode help\" for list of modes",
    "register <user> - register an account for <user>",
    Rule,
};

const std::initializer_list<const char *> ChanServHelp = {
    "List of ChanServ commands:",
    Rule,
    "ban <channel> <user> - bans user in channel",
    "banclear <channel> - clear bans for channel",
    "banlist <channel> - list bans for channel",
    "clear <channel> - kick all users out of channel",
    "deop <channel> [user [user ...]]",
    "drop <channel> - drop channel",
    "help - display this help message",
    "invite <channel> <user>",
    "kick <channel> <user> [reason]",
    "level <channel> [level] - display/set min user level required to join",
    "limit <channel> [number] - set max number of users",
    "mode <channel> [mode [mode ...]]",
    "muzzle <channel> <user>",
    "op <channel> [user [user ...] - display/set channel operators",
    "topic <channel> [topic] - display/set channel topic",
    "unban <channel> <user>",
    "unmuzzle <channel> <user>",
    "unvoice <channel> [user [user ...]]",
    "voice <channel> [user [user ...]]",
    "wallop <channel> <text> - send message to all channel operators",
    Rule,
};

// N is taken from the array itself, so a table can grow without a count to maintain. The first
// matching entry wins, and 0 means no match, so no entry may have the id 0.
template <size_t N> int32_t WordId(const TServiceWord (&Table)[N], const std::string &Word) {
  for (const TServiceWord &E : Table)
    if (NamedBy(E.Words, Word))
      return E.Id;
  return 0;
}

template <size_t N>
void RunService(uint8_t Query, const char *Nick, const TServiceWord (&Table)[N],
                const std::initializer_list<const char *> &Help) {
  // Set before the test below, so query names the service even when nothing is run.
  query = Query;
  // Only a user connected to this server is served; the replies need his connection.
  if (!CmdUser || !CmdLocal || CmdUser->Server)
    return;
  // Word 0 is the service nick and word 1 the command, so a message with nothing after the nick
  // asks for help.
  const std::string Word = CmdParams.Count < 2 ? std::string("help") : LowerCase(CmdParams[1]);
  // Leaves what the handler expects as its own text: "chanserv kick room bob" becomes "room bob",
  // with MsgChannelKick as the id. Word was copied before this, so it does not depend on what
  // Redispatch does to CmdParams.
  cmd.cmd = GetParamTail(cmd.cmd, 2);
  // Clears the id of the private message, so that it does not stay in cmd when the word has no
  // entry.
  cmd.id = 0;
  if (const int32_t Id = WordId(Table, Word)) {
    cmd.id = Id;
    Redispatch(Query);
    return;
  }
  // The text of a private message begins with the nick of its sender, here the service.
  const std::string Prefix = std::string(Nick) + " ";
  // Reached only when the table has no match; an entry named "help" would hide the help text.
  if (Word == "help") {
    for (const char *Line : Help)
      SendToUser(CmdUser, MsgPrivateMessage, Prefix + Line);
    return;
  }
  SendToUser(CmdUser, MsgPrivateMessage, Prefix + GetMsg1(UNKNOWNCOMMAND, Word));
}

} // namespace

int32_t ServiceMessageId(const std::string &Service, const std::string &Word) {
  const std::string S = LowerCase(Service), W = LowerCase(Word);
  // Expects the service nick and the word in any case. An unknown service gives 0, just like an
  // unknown word.
  return S == "operserv"   ? WordId(OperServWords, W)
         : S == "nickserv" ? WordId(NickServWords, W)
         : S == "chanserv" ? WordId(ChanServWords, W)
                           : 0;
}

void Handler_OperServ() { RunService(qOperServ, "OperServ", OperServWords, OperServHelp); }
void Handler_NickServ() { RunService(qNickServ, "NickServ", NickServWords, NickServHelp); }
void Handler_ChanServ() { RunService(qChanServ, "ChanServ", ChanServWords, ChanServHelp); }
