#include "protocol/textcmds.h"

#include "base/convert.h"
#include "base/logging.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/textids.h"
#include "loop/localusers.h"
#include "protocol/chanmembers.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "protocol/servercmds.h"
#include "state/bans.h"
#include "state/channels.h"
#include "state/friends.h"
#include "state/keywords.h"
#include "state/keywords2.h"
#include "state/users.h"

#include <algorithm>

std::function<void(int32_t Id, const std::string &Text, uint8_t Query)> RedispatchHook;

void Redispatch(uint8_t Query) {
  if (RedispatchHook) {
    RedispatchHook(cmd.id, cmd.cmd, Query);
    return;
  }
  ProcessCommand(CmdLocal, Query);
}

void TextReply(const std::string &Text) { Reply(Text, false); }

bool NamedBy(std::string_view Words, std::string_view Sub) {
  while (!Words.empty()) {
    const size_t Bar = Words.find('|');
    if (Words.substr(0, Bar) == Sub)
      return true;
    if (Bar == std::string_view::npos)
      break;
    Words.remove_prefix(Bar + 1);
  }
  return false;
}

bool HasLevel(uint8_t MinLevel) {
  if (CmdUser->Level >= MinLevel)
    return true;
  PermissionDenied("", false);
  return false;
}

bool IsConsoleSender() { return CmdLocal != nullptr && CmdLocal == ConsoleUser; }

namespace {

enum class TFront { Channel, Web, Console };

// The parsed line: the command word (lower case, its prefix gone), the text after it and the number
// of words in that text.
struct TLine {
  std::string Word;
  std::string Rest;
  int32_t Args = 0;
};

bool IsDigits(std::string_view S) {
  return !S.empty() && std::all_of(S.begin(), S.end(), [](char C) { return C >= '0' && C <= '9'; });
}

// Splits the line into its word and the rest. False when a console line holds nothing to run.
bool ParseLine(const std::string &Text, TFront Front, TLine &L) {
  const int32_t Words = SplitParams(Text, CmdParams);
  L.Word = Words == 0 ? std::string() : LowerCase(CmdParams[0]);
  if (L.Word.size() < 2) {
    if (Front == TFront::Console)
      return false;
    L.Word = ">help";
  }
  L.Rest = Words > 1 ? GetParamTail(Text, 1) : std::string();
  L.Args = std::max(Words - 1, 0);
  cmd.id = 0;
  cmd.cmd = L.Rest;
  // A channel or console line always starts with its command character; a web command may come
  // without one ("/command=help").
  if (Front != TFront::Web || L.Word[0] == '>' || L.Word[0] == '~')
    L.Word.erase(0, 1);
  if (IsDigits(L.Word)) {
    L.Rest = L.Word + " " + L.Rest;
    L.Args++;
    L.Word = "raw";
  }
  return true;
}

// ">raw <number> [text]": True when the line is done with (run or dropped); False when "raw" stood
// alone and the help listing follows.
bool RunRaw(TLine &L) {
  if (SplitParams(L.Rest, CmdParams) == 0) {
    L.Word = "help";
    return false;
  }
  const int32_t Id = IsDigits(CmdParams[0]) ? StrToIntDef(CmdParams[0], 0) : 0;
  if (Id < 1)
    return true;
  cmd.id = Id;
  cmd.cmd = GetParamTail(L.Rest, 1);
  Redispatch(qText);
  return true;
}

void UnknownCommand(const std::string &Word) {
  TextReply("Unknown command \"" + Word + "\". Type \">help\" for list of commands");
}

// A keyword that only picks a message: its number, whether the channel name goes in front of the
// text, and the syntax text when it needs a word after it.
struct TTextMsg {
  const char *Words; // the keyword and its alias, separated by "|"
  int32_t Id;
  bool Prefix;
  const char *Syntax;
};

constexpr TTextMsg ChannelMsgs[] = {
    {"opsay|o", MsgChannelOpSay, true, nullptr},
    {"opme|opemote", MsgChannelOpEmote, true, nullptr},
    {"me|emote", MsgChannelEmote, true, nullptr},
    {"wallop", MsgWallop, false, nullptr},
    {"announce", MsgAnnounce, false, nullptr},
    {"usermode|um", MsgUserMode, false, nullptr},
    {"showserver|ss", MsgWhichServer, false, "Proper syntax: >showserver <user>"},
    {"banlist", MsgChannelBanList, true, nullptr},
    {"ban", MsgChannelBan, true, "Proper syntax: >ban <user>"},
    {"banip", MsgChannelBanIp, true, "Proper syntax: >banip <user>"},
    {"unban", MsgChannelUnban, true, "Proper syntax: >unban <user>"},
    {"banclear", MsgChannelBanClear, true, nullptr},
    {"op", MsgChannelOp, true, "Proper syntax: >op <user> [<user2> ...]"},
    {"deop", MsgChannelDeop, true, "Proper syntax: >deop <user> [<user2> ...]"},
    {"voice", MsgChannelVoice, true, "Proper syntax: >voice <user> [<user2> ...]"},
    {"unvoice", MsgChannelDevoice, true, "Proper syntax: >unvoice <user> [<user2> ...]"},
    {"kick", MsgChannelKick, true, "Proper syntax: >kick <user> [reason]"},
    {"mode", MsgChannelMode, true, nullptr},
    {"topic", MsgChannelTopic, true, nullptr},
    {"drop", MsgDropChannel, true, nullptr},
    {"remove", MsgDropChannel, false, "Proper syntax: >remove <channel> [reason]"},
    {"chclear", MsgClearChannel, true, nullptr},
    {"part", MsgPartChannel, true, nullptr},
    {"msg", MsgPrivateMessage, false, nullptr},
    {"invite", MsgInviteNick, true, "Proper syntax: >invite <user>"},
    {"ghost", MsgGhostKill, false, nullptr},
};

constexpr TTextMsg WebMsgs[] = {
    {"wallop", MsgWallop, false, nullptr},
    {"announce", MsgAnnounce, false, nullptr},
    {"whois|w", MsgWhoisText, false, nullptr},
    {"msg", MsgPrivateMessage, false, nullptr},
};

constexpr TTextMsg ConsoleMsgs[] = {
    {"wallop", MsgWallop, false, nullptr},
    {"announce", MsgAnnounce, false, nullptr},
    {"msg", MsgPrivateMessage, false, nullptr},
};

// Looks the word up in a message table: True when it named an entry (cmd.id set, or the syntax text
// answered); Prefix tells whether the channel name goes in front.
template <size_t N> bool PickMessage(const TTextMsg (&Table)[N], const TLine &L, bool &Prefix) {
  for (const TTextMsg &E : Table) {
    if (!NamedBy(E.Words, L.Word))
      continue;
    if (E.Syntax && L.Args < 1) {
      TextReply(E.Syntax);
      return true;
    }
    cmd.id = E.Id;
    Prefix = E.Prefix;
    return true;
  }
  return false;
}

// The two families: the sub-interpreter sets cmd.id itself.
bool PickFamily(const TLine &L) {
  if (L.Word == "admin" || L.Word == "a") {
    Cmd_Admin(L.Rest);
    return true;
  }
  if (L.Word == "server" || L.Word == "s") {
    Cmd_Server(L.Rest);
    return true;
  }
  return false;
}

void ListFriends() {
  TextReply("Friend:        \t\tTime online:");
  for (const TStringHashItem *P = Friends.First; P; P = P->Next) {
    const TOnlineUser *User = db_online ? db_online->FindUser(P->Str) : nullptr;
    if (User)
      TextReply(P->Str + "    \t\t" + DurationToStr(CurrentTime - User->LoginTime, false, false));
    else
      TextReply(P->Str);
  }
  TextReply(".");
}

std::string ConsoleNick() { return ConsoleUser && ConsoleUser->User ? ConsoleUser->User->Nick : std::string(); }

// The counters of the keyword Text in every category.
void KeywordDump(const std::string &Text) {
  const int32_t CharIndex = KeywordCharIndex(Text);
  if (CharIndex < 0)
    return;
  const TToken Token = MakeToken(Text);
  for (int32_t Category = 0; Category < 30; Category++) {
    const TKeywordList *Cell = KeywordCell(Category, CharIndex, static_cast<int32_t>(Text.size()));
    const TKeyword *K = Cell ? FindKeyword(Cell, Token) : nullptr;
    if (K && K->text.Text() == Text)
      TextReply("i=" + std::to_string(Category) + " keyword=" + Text + " count=" + std::to_string(K->count) +
                " total=" + std::to_string(K->total) + " available=" + std::to_string(K->available));
  }
  TextReply(".");
}

// The channel help lines, each with the right that shows it.
enum TRight : uint8_t { rAlways, rMod, rAdmin, rOp, rConsole, rTopic };
struct THelpLine {
  TRight Right;
  const char *Text;
};
constexpr THelpLine ChannelHelp[] = {
    {rMod, ">admin <sub-command> [<args>...] \t- commands for administrators. Type \">admin help\"."},
    {rOp, ">ban <user> \t\t\t- ban user from this channel"},
    {rOp, ">banclear \t\t\t- clear bans for channel"},
    {rOp, ">banip <user> \t\t\t- ban user's IP from this channel"},
    {rOp, ">banlist \t\t\t\t- list bans for channel"},
    {rMod, ">chclear [reason] \t\t\t- kick all users from this channel"},
    {rConsole, ">cls \t\t\t\t- clear screen"},
    {rAlways, ">console \t\t\t\t- show console nic for server"},
    {rMod, ">deop <user> [<user2> ...] \t\t- deop user(s) in this channel"},
    {rMod, ">drop [reason] \t\t\t- remove this channel"},
    {rAlways, ">me <message> \t\t\t- emote"},
    {rAlways, ">ghost [<user>] \t\t\t- kill a ghosting user with the same ip as yours"},
    {rAlways, ">help \t\t\t\t- show this message"},
    {rAlways, ">invite <user> \t\t\t- invite user to channel"},
    {rOp, ">kick <user> [reason] \t\t- kick a user from this channel"},
    {rMod, ">level <level> \t\t\t- set minimum level for channel"},
    {rAdmin, ">listfriends \t\t\t- display friends list"},
    {rMod, ">limit <number> \t\t\t- set channel limit"},
    {rAlways, ">listlevels \t\t\t\t- show user level names on this server"},
    {rMod, ">mode [+|- <mode> ...] \t\t- change channel mode"},
    {rAlways, ">msg <user> <message> \t\t- send private message"},
    {rMod, ">op <user> [<user2> ...] \t\t- make user an operator in this channel"},
    {rMod, ">oplist \t\t\t\t- list all operators (with level \"user\")"},
    {rOp, ">opemote <message> \t\t- send emote message to all operators in channel"},
    {rOp, ">opsay <message> \t\t\t- send a message to all operators in channel"},
    {rAlways, ">part \t\t\t\t- part this channel"},
    {rMod, ">raw <number> [arguments ...] \t- execute a command by its number"},
    {rMod, ">remove <channel> [reason] \t\t- remove another channel"},
    {rMod, ">server <sub-command> [<args>...] \t- commands for server linking. Type \">server help\"."},
    {rMod, ">showserver <user> \t\t- show on which server user is logged"},
    {rTopic, ">topic [topic] \t\t\t- set new topic"},
    {rOp, ">unban <user> \t\t\t- unban user"},
    {rOp, ">unvoice <user> [<user2> ...] \t\t- muzzle user in this channel"},
    {rAlways, ">usermode [+|- <mode> ...] \t\t- change your mode. type \">usermode help\" for list of modes."},
    {rAlways, ">version \t\t\t\t- show server software version"},
    {rOp, ">voice <user> [<user2> ...] \t\t- allow user to speak in this channel"},
    {rAlways, ">whois <user> \t\t\t- get user's information"},
};

void ChannelHelpListing(const TChannel *Channel) {
  const uint8_t Level = CmdUser->Level;
  const bool Op = Channel->IsOp(CmdUser);
  if (!IsConsoleSender())
    TextReply(HelpTitle);
  TextReply("List of available commands:");
  for (const THelpLine &H : ChannelHelp) {
    bool Show = false;
    switch (H.Right) {
    case rAlways: Show = true; break;
    case rMod: Show = Level > 1; break;
    case rAdmin: Show = Level > 2; break;
    case rOp: Show = Op; break;
    case rConsole: Show = IsConsoleSender(); break;
    case rTopic: Show = Op || (Channel->Modes & chTopic); break;
    }
    if (Show)
      TextReply(H.Text);
  }
  TextReply(".");
}

// The web page shows the lines of the words it knows.
void WebHelpListing() {
  const uint8_t Level = CmdUser->Level;
  TextReply(HelpTitle);
  TextReply("List of available commands:");
  for (const THelpLine &H : ChannelHelp) {
    const std::string_view T = H.Text;
    const bool Known = T.starts_with(">admin ") || T.starts_with(">console ") || T.starts_with(">help ") ||
                       T.starts_with(">listfriends ") || T.starts_with(">raw ") || T.starts_with(">server ") ||
                       T.starts_with(">version ") || T.starts_with(">whois ");
    if (Known && (H.Right == rAlways || (H.Right == rMod && Level > 1) || (H.Right == rAdmin && Level > 2)))
      TextReply(H.Text);
  }
  TextReply(".");
}

// The channel words that answer directly or depend on a right; True when the word was one of them.
bool ChannelSpecial(TChannel *Channel, const TLine &L, bool &Prefix) {
  const std::string &W = L.Word;
  const uint8_t Level = CmdUser->Level;
  if (W == "kw") {
    if (Level >= 2 && L.Rest.size() >= 2)
      KeywordDump(L.Rest);
  } else if (W == "say") {
  } else if (W == "listfriends" || W == "lf") {
    if (HasLevel(3))
      ListFriends();
  } else if (W == "oplist") {
    if (HasLevel(2)) {
      for (const TStringHashItem *P = Channel->Ops.First; P; P = P->Next)
        TextReply(P->Str);
      TextReply(".");
    }
  } else if (W == "whois" || W == "w") {
    cmd.id = Level == 5 ? MsgWhois : MsgWhoisText;
    Prefix = Level != 5;
  } else if (W == "limit") {
    if (L.Args == 0)
      TextReply(GetMsg1(CHLIMIT, std::to_string(Channel->Limit)));
    else
      cmd.id = MsgChannelLimit;
  } else if (W == "level") {
    if (L.Args == 0)
      TextReply(GetMsg1(CHLEVEL2, LevelName(Channel->Level)));
    else
      cmd.id = MsgChannelLevel;
  } else if (W == "listlevels" || W == "ll") {
    for (uint8_t N = 0; N <= 5; N++)
      TextReply(std::to_string(N) + ":  " + LevelName(N));
  } else if (W == "motd") {
    SendChannelMotd(Channel, CmdUser, true);
  } else if (W == "console") {
    TextReply(ConsoleNick());
  } else if (W == "version") {
    TextReply(ServerVersionText);
  } else if (W == "help") {
    ChannelHelpListing(Channel);
  } else {
    return false;
  }
  return true;
}

bool WebSpecial(const TLine &L) {
  const std::string &W = L.Word;
  if (W == "listfriends" || W == "lf") {
    if (HasLevel(3))
      ListFriends();
  } else if (W == "console") {
    TextReply(ConsoleNick());
  } else if (W == "version") {
    TextReply(ServerVersionText);
  } else if (W == "help") {
    WebHelpListing();
  } else {
    return false;
  }
  return true;
}

// The temporary online record that runs one web command: its own object, filed while the command
// runs and removed by identity on every way out, after leaving the channels it joined.
class TWebUser {
public:
  explicit TWebUser(TLocalUser *Conn) : Conn_(Conn) {
    TOnlineUser Rec;
    ResetOnlineUser(Rec);
    Rec.Nick = Conn->AdminNick;
    Rec.NickHash = NickHash(Rec.Nick, true);
    Rec.Level = Conn->AdminLevel;
    Rec.Local = Conn;
    Rec.IP = 0;
    User_ = db_online ? db_online->AddUser(Rec) : nullptr;
    if (User_) {
      Conn->User = User_;
      CmdUser = User_;
    }
  }
  ~TWebUser() {
    // A handler that took the record off line already freed it and cleared the connection's user.
    if (!User_ || Conn_->User != User_)
      return;
    try {
      LeaveAllChannels(User_);
    } catch (...) {
      DebugLogException("LeaveAllChannels of the web user " + User_->Nick);
    }
    db_online->DeleteUser(User_);
  }
  TWebUser(const TWebUser &) = delete;
  TWebUser &operator=(const TWebUser &) = delete;
  TOnlineUser *User() const { return User_; }

private:
  TLocalUser *Conn_;
  TOnlineUser *User_ = nullptr;
};

// The ban list refuses the requester's nick or address, as it would refuse his login.
bool WebRequestBanned(const std::string &Nick, uint32_t IP) {
  TBan *Ban = nullptr;
  return db_bans && db_bans->Banned(Nick, IpToStr(IP), Ban);
}

// Step 9: the message an action chose goes to its handler.
void RedispatchChosen(bool Prefix) {
  if (cmd.id == 0)
    return;
  if (Prefix)
    cmd.cmd = Trim(CmdChannel + " " + cmd.cmd);
  Redispatch(qText);
}

} // namespace

int32_t TypedMessageId(const std::string &Word, const std::string &Sub, int32_t &ArgWord) {
  ArgWord = 1;
  if (IsDigits(Word))
    return StrToIntDef(Word, 0);
  ArgWord = 2;
  if (Word == "raw")
    return IsDigits(Sub) ? StrToIntDef(Sub, 0) : 0;
  if (Word == "admin" || Word == "a")
    return AdminMessageId(LowerCase(Sub));
  if (Word == "server" || Word == "s")
    return ServerMessageId(LowerCase(Sub));
  ArgWord = 1;
  // The web page's and the console's words are channel words too.
  for (const TTextMsg &E : ChannelMsgs)
    if (NamedBy(E.Words, Word))
      return E.Id;
  return 0;
}

void Cmd_Channel(const std::string &Text) {
  TChannel *Channel = FindChannel(CmdChannel);
  if (!Channel || !CmdUser)
    return;
  TLine L;
  ParseLine(Text, TFront::Channel, L);
  if (L.Word == "raw" && RunRaw(L))
    return;
  bool Prefix = true;
  if (PickFamily(L))
    Prefix = false;
  else if (!ChannelSpecial(Channel, L, Prefix) && !PickMessage(ChannelMsgs, L, Prefix))
    return UnknownCommand(L.Word);
  RedispatchChosen(Prefix);
}

void Handler_RemoteAdminCommand() {
  TLocalUser *Conn = CmdLocal;
  if (!Conn || Conn->AdminNick.empty())
    return;
  // Typed outside any channel: no channel of an earlier command may show the answers.
  CmdChannel.clear();
  const std::string Text = cmd.cmd;
  const uint32_t PeerIP = Conn->GetIP();
  TWebUser Web(Conn);
  if (!Web.User())
    return;
  if (WebRequestBanned(Conn->AdminNick, PeerIP))
    return PermissionDenied("", false);
  TLine L;
  ParseLine(Text, TFront::Web, L);
  if (L.Word == "raw" && RunRaw(L))
    return;
  bool Prefix = false;
  if (!PickFamily(L) && !WebSpecial(L) && !PickMessage(WebMsgs, L, Prefix))
    return UnknownCommand(L.Word);
  RedispatchChosen(false);
}

void Handler_ConsoleCommand() {
  if (!CmdUser)
    return;
  CmdChannel.clear();
  const std::string Text = cmd.cmd;
  TLine L;
  if (!ParseLine(Text, TFront::Console, L))
    return;
  if (L.Word == "raw" && RunRaw(L))
    return;
  bool Prefix = false;
  if (!PickFamily(L) && !PickMessage(ConsoleMsgs, L, Prefix))
    return UnknownCommand(L.Word);
  RedispatchChosen(false);
}
