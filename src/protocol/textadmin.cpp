// ">admin <sub-command> [<args>...]": user and ban management, server variables, friends lists,
// blocked files and a few diagnostic listings for moderators and up.

#include "base/class_doublecmdlist.h"
#include "base/convert.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "loop/localusers.h"
#include "loop/thread.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "protocol/textcmds.h"
#include "state/bans.h"
#include "state/blocks.h"
#include "state/registered.h"
#include "state/users.h"
#include "transport/servers.h"

namespace {

// The rights of the sub-commands.
enum TAdminRight : uint8_t { aMod, aAdmin, aElite, aDenied };

// CmdUser must be set before anything here runs; HasLevel reads it unchecked as well.
uint8_t SenderLevel() { return CmdUser->Level; }

// A sub-command that only picks a message: the level it needs beyond moderator (refused with
// "Permission denied"), the words it needs after it and the syntax text when they are missing.
struct TAdminMsg {
  // Must be in lower case, because Cmd_Admin lowers the typed word and NamedBy compares exactly.
  // Aliases match only as whole words: with "setconsole|setcons|setc", "setc" is found but "setco"
  // is not.
  const char *Words; // the keyword and its aliases, separated by "|"
  // Must not be 0, which stands for "no message" both in cmd.id and in the result of
  // AdminMessageId.
  int32_t Id;
  // Tested after the general level 2 check in Cmd_Admin, so a 2 here adds nothing and only the
  // rows with 3 narrow the access.
  uint8_t MinLevel;
  int32_t Needs;
  // May be null only where Needs is 0: the argument count is never negative, so such a row can't
  // reach the reply that turns this pointer into a string.
  const char *Syntax;
};

// Searched from the top by both Cmd_Admin and AdminMessageId, and the first match wins. A word
// that AdminSpecial handles never gets here from Cmd_Admin, so a row for it would have no effect
// on a typed command.
constexpr TAdminMsg AdminMsgs[] = {
    {"register", MsgRegisterNick, 2, 1,
     "Proper syntax: >admin register <user> [<password> [<email> [<level>]]]"},
    {"wallop", MsgWallop, 2, 0, nullptr},
    {"announce", MsgAnnounce, 2, 0, nullptr},
    {"clientblocks|cb", MsgClientBlock, 2, 0, nullptr},
    {"ban", MsgBan, 2, 1, "Proper syntax: >admin ban <user!ip> [reason]"},
    {"unban", MsgUnban, 2, 1, "Proper syntax: >admin unban <user!ip>"},
    {"changeban", MsgChangeBan, 2, 2,
     "Proper syntax: >admin changeban <user!ip> <\"expiry date\"> [\"reason\"] 0=never (date & reason must "
     "be "
     "quoted)"},
    {"kill", MsgKill, 2, 1, "Proper syntax: >admin kill <jerk> [reason]"},
    {"unregister|unreg", MsgUnregister, 2, 1, "Proper syntax: >admin unregister <nic> [reason]"},
    {"nuke", MsgNuke, 2, 1, "Proper syntax: >admin nuke <user> [reason]"},
    {"level", MsgSetUserLevel, 2, 2, "Proper syntax: >admin level <user> <level>"},
    {"muzzle", MsgMuzzle, 2, 1, "Proper syntax: >admin muzzle <user> [reason]"},
    {"unmuzzle", MsgUnmuzzle, 2, 1, "Proper syntax: >admin unmuzzle <user> [reason]"},
    {"cloak", MsgCloak, 2, 0, nullptr},
    {"banlist", MsgBanList, 2, 0, nullptr},
    {"software", MsgClientStats, 2, 0, nullptr},
    {"set", MsgServerVars, 2, 0, nullptr},
    {"setshare|sets", MsgServerVars2, 2, 0, nullptr},
    {"setconsole|setcons|setc", MsgServerVars3, 2, 0, nullptr},
    {"setremote", MsgQueryServerVar1, 2, 0, nullptr},
    {"setremoteshare|setrs", MsgQueryServerVar2, 2, 0, nullptr},
    {"setremoteconsole|setremotecons|setrc", MsgQueryServerVar3, 2, 0, nullptr},
    {"setallremote", MsgSetVarAll, 2, 0, nullptr},
    {"servermsg", MsgServerMsg, 2, 0, nullptr},
    {"friends", MsgFriends, 3, 1, "Proper syntax: >admin friends add|remove|list [user]"},
    {"friends2", MsgFriends2, 3, 1, "Proper syntax: >admin friends2 add|remove|list [user]"},
    {"block", MsgBlockFileAdd, 2, 0, nullptr},
    {"blocks", MsgBlockFileList, 2, 0, nullptr},
    {"unblock", MsgBlockFileRemove, 2, 0, nullptr},
};

// A list that doesn't exist is reported as 0, so the listing can't tell it from an empty one.
void Debug() {
  TextReply("db_online items = " + std::to_string(db_online ? db_online->Count() : 0));
  TextReply("db_local.count = " + std::to_string(db_local ? db_local->Count : 0));
  TextReply("db_local.capacity = " + std::to_string(db_local ? db_local->Capacity : 0));
  TextReply("db_servers.count = " + std::to_string(db_servers ? db_servers->Count : 0));
  TextReply("db_registered items = " + std::to_string(db_registered ? db_registered->Count() : 0));
  TextReply("db_bans.count = " + std::to_string(db_bans ? db_bans->Count : 0));
  TextReply("cmd_list.count = " + std::to_string(cmd_list ? cmd_list->GetCount() : 0));
  TextReply("sync_reply_list.count = " + std::to_string(sync_reply_list ? sync_reply_list->GetCount() : 0));
  TextReply("num_servers = " + std::to_string(num_servers));
  TextReply("direct_links = " + std::to_string(direct_links));
  TextReply(std::string("log_remotesearch = ") + (Log_RemoteSearch ? "yes" : "no"));
  TextReply(":-b");
}

// The values carry no labels; they can be told apart only by their position in StepTimes.
void Timers() {
  TextReply("Timers");
  for (uint32_t T : StepTimes)
    TextReply(std::to_string(T));
}

// A null Server marks a user logged in to this server, which is why the own name stands in for it.
std::string ServerOf(const TOnlineUser *User) { return User->Server ? User->Server->Name : OwnServerName; }

// Lines come in bucket order, not sorted by nick. Without a registration database the loop ends at
// once and only the closing "." is sent.
void RegList() {
  for (int32_t B = 0; db_registered && B < NickBucketCount; B++) {
    const TRegUserList &Bucket = db_registered->Buckets[B];
    for (int32_t I = 0; I < Bucket.Count; I++) {
      const TRegisteredUser *Rec = Bucket.Get(I);
      std::string Line = Rec->Nick + "          \t" + LevelName(Rec->Level);
      // The server name is added only for accounts whose nick is online now, so a line without it
      // means the user is offline.
      if (const TOnlineUser *User = db_online->FindUser(Rec->Nick))
        Line += "    \t\t" + ServerOf(User);
      TextReply(Line);
    }
  }
  TextReply(".");
}

// 821 or 822 with the command's text to every user of this server below the sender's level: acting
// on a user takes a level above his.
void RedirectAll(int32_t MsgType) {
  // Read once, before the loop, and compared strictly: a sender of level 4 reaches levels 0 to 3,
  // while users of level 4, himself included, are left out.
  const uint8_t Level = SenderLevel();
  for (const TMyList &Bucket : db_online->NickBuckets)
    for (int32_t I = 0; I < Bucket.Count; I++) {
      // The buckets store untyped pointers, so this cast relies on NickBuckets holding nothing but
      // TOnlineUser records.
      auto *User = static_cast<TOnlineUser *>(Bucket.List[I]);
      if (!User->Server && User->Level < Level)
        SendToUser(User, MsgType, cmd.cmd);
    }
}

// Takes its argument from cmd.cmd, which Cmd_Admin has already cut down to the text after the
// sub-command. That whole text is looked up as one nick, not just its first word.
void UserIP() {
  const TOnlineUser *User = db_online->FindUser(cmd.cmd);
  if (!User)
    return UserNotOnline(cmd.cmd, false);
  TextReply("IP for " + User->Nick + " is " + IpToStr(User->IP));
}

// Reports the SharedBlocked counters of the current connections, so the figures of a user who has
// disconnected are gone. The notes come first because, with either setting off, low or absent
// counts don't mean that nobody tried.
void Blocked() {
  if (!BlockList_AllowShare)
    TextReply("Note: users cannot share blocked files, so those files are not counted.");
  if (!BlockList_AllowShareAdmins)
    TextReply("Note: mods+ cannot share blocked files, so those files are not counted.");
  // Sums files, not users: two users with 3 and 5 blocked files give two lines and a closing count
  // of 8.
  int64_t Total = 0;
  for (int32_t I = 0; db_local && I < db_local->Count; I++) {
    const auto *Conn = LocalAt(I);
    // A connection can exist without a user, and the line below needs his level and nick, so this
    // test has to come first.
    if (!Conn->User || Conn->SharedBlocked == 0)
      continue;
    TextReply(LevelName(Conn->User->Level) + " " + Conn->User->Nick + " (" + IpToStr(Conn->GetIP()) +
              ") tried to share " + std::to_string(Conn->SharedBlocked) + " blocked files.");
    Total += Conn->SharedBlocked;
  }
  TextReply(GetMsg1(ITEMSLISTED, std::to_string(Total)));
}

// These rights only choose which help lines are shown. Permission to run a command is tested
// separately, in AdminSpecial and through MinLevel, so a change of access has to be made there
// too.
enum THelpRight : uint8_t { hMod, hAdmin, hElite, hVariable };
struct TAdminHelp {
  THelpRight Right;
  const char *Text;
  // Must be set on every hVariable row, since AdminHelpListing sends it to level 3 without testing
  // for null; the other rows never use it.
  const char *ShowOnly; // the variable lines: what an admin below elite sees
};
// Rows are sent in the order they stand here, so a new command has to be inserted at its place in
// the alphabet by hand.
constexpr TAdminHelp AdminHelp[] = {
    {hAdmin, ">admin announce <message> \t\t- send announcement to all users", nullptr},
    {hMod, ">admin ban <user!ip> [reason] \t\t- ban user", nullptr},
    {hMod, ">admin banlist \t\t\t- list banned users", nullptr},
    {hAdmin, ">admin block <somekeyword> \t- block some keywords", nullptr},
    {hAdmin, ">admin blocked \t\t\t- list all users who tried to share blocked files", nullptr},
    {hAdmin, ">admin blocks \t\t\t- list all blocked keywords", nullptr},
    {hMod, ">admin changeban <user!ip> <\"expiry date\"> [\"reason\"] 0=never (date & reason must be quoted)",
     nullptr},
    {hMod, ">admin clientblocks \t\t\t- list/set blocked clients", nullptr},
    {hMod, ">admin cloak [1|0] \t\t\t- cloak", nullptr},
    {hElite, ">admin cycle <metaserver> \t\t- redirect all users to metaserver (not supported by most clients)",
     nullptr},
    {hAdmin, ">admin friends add|remove|list [user] \t- add/remove/list friends", nullptr},
    {hAdmin, ">admin friends2 add|remove|list [user] \t- add/remove/list server friends", nullptr},
    {hMod, ">admin ip <user> \t\t\t- get user's ip", nullptr},
    {hMod, ">admin kill <jerk> [reason] \t\t- kill a user", nullptr},
    {hMod, ">admin level <user> <level> \t\t- change user's level", nullptr},
    {hMod, ">admin muzzle <user> [reason] \t- muzzle user", nullptr},
    {hMod, ">admin nuke <user> [reason] \t\t- delete user's account and kill user", nullptr},
    {hAdmin, ">admin numblocks \t\t\t- show number of items in blocklist", nullptr},
    {hElite,
     ">admin redirect <server> <port> \t- redirect all users to another server (not supported by most clients)",
     nullptr},
    {hMod, ">admin register <name> [<password> <email> <level>] \t- register new user", nullptr},
    {hAdmin, ">admin reglist \t\t\t- display registered user list", nullptr},
    {hElite, ">admin servermsg <user> <message> \t- send anonymous private message to user from <Server>", nullptr},
    {hVariable, ">admin set <variable> [value] \t\t- show/change variable on server",
     ">admin set <variable> \t\t\t- show variable on server"},
    {hVariable, ">admin setconsole <variable> [value] \t- show/change variable on server",
     ">admin setconsole <variable> \t\t- show variable on server"},
    {hVariable, ">admin setshare <variable> [value] \t- show/change variable on server",
     ">admin setshare <variable> \t\t- show variable on server"},
    {hVariable, ">admin setremote <server> [variable] [value]\t- show/change variable on remote server",
     ">admin setremote <server> [variable] \t- show variable on remote server"},
    {hVariable, ">admin setallremote <variable> [value] \t- show/change variable on all remote servers",
     ">admin setallremote <variable> \t\t- show variable on all remote servers"},
    {hMod, ">admin software \t\t\t- display client information statistics", nullptr},
    {hMod, ">admin unban <user!ip> \t\t- unban user", nullptr},
    {hAdmin, ">admin unblock <somekeyword> \t- unblock some keywords", nullptr},
    {hMod, ">admin unmuzzle <user> [reason] \t- unmuzzle user", nullptr},
    {hMod, ">admin unregister <user> [reason] \t- unregister user (same as nuke without kill)", nullptr},
    {hMod, ">admin wallop <message> \t\t- send message to all mods+", nullptr},
};

// Builds the list for the sender's level. Level 2 gets the hMod lines, level 3 also the hAdmin
// lines and the short variable lines, and level 4 and up the hElite lines and the full variable
// lines.
void AdminHelpListing() {
  const uint8_t Level = SenderLevel();
  if (!IsConsoleSender())
    TextReply(HelpTitle);
  TextReply("List of available sub-commands:");
  for (const TAdminHelp &H : AdminHelp) {
    switch (H.Right) {
    // No test is needed, because Cmd_Admin turns away anyone below level 2 before the listing can
    // run.
    case hMod:
      TextReply(H.Text);
      break;
    case hAdmin:
      if (Level >= 3)
        TextReply(H.Text);
      break;
    case hElite:
      if (Level >= 4)
        TextReply(H.Text);
      break;
    // Exactly one of the two texts is sent, so an admin isn't shown the [value] argument that the
    // full line offers.
    case hVariable:
      if (Level >= 4)
        TextReply(H.Text);
      else if (Level == 3)
        TextReply(H.ShowOnly);
      break;
    }
  }
  TextReply(".");
}

// The sub-commands that answer directly or need more than a message number; True when Sub was one.
bool AdminSpecial(const std::string &Sub, int32_t Args) {
  // Each branch ends in the True at the bottom even when the level or the arguments were
  // insufficient. The sender has had his answer by then, and False would make Cmd_Admin add an
  // "Unknown command" reply.
  if (Sub == "debug") {
    if (HasLevel(4))
      Debug();
  } else if (Sub == "timers") {
    Timers();
  } else if (Sub == "reglist" || Sub == "rl") {
    // A refused sender still gets the "." that ends a listing, after the notice from HasLevel.
    if (HasLevel(3))
      RegList();
    else
      TextReply(".");
  } else if (Sub == "redirect" || Sub == "cycle") {
    const bool Redirect = Sub == "redirect";
    if (!HasLevel(4))
      return true;
    // The two commands differ in the words they need: "redirect host" has one and gets the syntax
    // text, while "cycle host" is complete. The words themselves aren't examined here; RedirectAll
    // passes the text on as typed.
    if (Args < (Redirect ? 2 : 1))
      TextReply(Redirect ? "Proper syntax: >admin redirect <server> <port>"
                         : "Proper syntax: >admin cycle <metaserver>");
    else
      RedirectAll(Redirect ? MsgRedirectUser : MsgCycleUser);
  } else if (Sub == "ip") {
    // Keeps UserIP from looking up an empty nick.
    if (Args < 1)
      TextReply("Proper syntax: >admin ip <user>");
    else
      UserIP();
  } else if (Sub == "numblocks") {
    if (HasLevel(3))
      TextReply(std::to_string(BlockList ? BlockList->Count : 0));
  } else if (Sub == "blocked") {
    if (HasLevel(3))
      Blocked();
  } else if (Sub == "help") {
    AdminHelpListing();
  } else {
    // Tells Cmd_Admin to go on to the message table.
    return false;
  }
  return true;
}

} // namespace

// Expects Sub in lower case and checks neither level nor arguments. The words that AdminSpecial
// answers have no message of their own and give 0, just like unknown ones.
int32_t AdminMessageId(const std::string &Sub) {
  for (const TAdminMsg &E : AdminMsgs)
    if (NamedBy(E.Words, Sub))
      return E.Id;
  return 0;
}

void Cmd_Admin(const std::string &Text) {
  TMyStringList Words;
  const int32_t Count = SplitParams(Text, Words);
  const std::string Sub = Count == 0 ? std::string("help") : LowerCase(Words[0]);
  // An empty line has Count 0 and would give -1; it runs as "help" with no arguments.
  const int32_t Args = std::max(Count - 1, 0);
  // Has to precede AdminSpecial, since UserIP and RedirectAll read their argument from cmd.cmd.
  cmd.cmd = GetParamTail(Text, 1);
  // HasLevel sends the refusal itself, so a plain return is enough here and below.
  if (!HasLevel(2))
    return;
  if (AdminSpecial(Sub, Args))
    return;
  for (const TAdminMsg &E : AdminMsgs) {
    if (!NamedBy(E.Words, Sub))
      continue;
    // The level is tested before the arguments, so a sender without the right gets the refusal and
    // not the syntax text.
    if (!HasLevel(E.MinLevel))
      return;
    // For "level joe", Args is 1 and Needs is 2: the syntax text goes out, cmd.id stays as it was
    // and nothing is dispatched.
    if (Args < E.Needs)
      TextReply(E.Syntax);
    else
      cmd.id = E.Id;
    return;
  }
  // Reached only when neither AdminSpecial nor a table row knew the word; Sub is quoted in lower
  // case, whatever was typed.
  TextReply("Unknown command \"" + Sub + "\". Type \">admin help\" for list of commands");
}
