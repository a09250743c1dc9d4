/*
 * Turns the ban commands of moderators and the server's own decisions into changes of db_bans,
 * tells the moderators and passes the change to the links. The command handlers take their words
 * from CmdParams and cmd; Handler_Ban and Handler_BanEx meet in BanUser, while BanByServer works
 * from its arguments alone. Masks enter the list in lower case, so a mask is lowered before it is
 * looked up. A mask already in the list is neither stored nor relayed again, which ends an
 * announcement that comes back over another link.
 */
#include "protocol/serverbans.h"

#include "base/convert.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "protocol/chanutil.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "protocol/session.h"
#include "state/bans.h"
#include "state/registered.h"
#include "state/users.h"

#include <charconv>
#include <cstdint>

namespace {

constexpr int32_t DefaultBanSeconds = 2678400; // 31 days

bool AllDigits(std::string_view S) { return !S.empty() && IsNumeric(S); }

bool HasWildcard(std::string_view S) { return S.find_first_of("*?") != std::string_view::npos; }

// A moderator may not ban a user of his own level or above by nick: the plain user part of the mask
// names such a user online or registered.
bool ProtectedNick(const std::string &Mask) {
  std::string User, Ip;
  SplitBanMask(Mask, User, Ip);
  // Only a plain nick can be looked up; a user part such as bo* has no single level to compare.
  if (User == "*" || HasWildcard(User))
    return false;
  const TOnlineUser *Online = db_online->FindUser(User);
  // The level of the online user counts; the record is read only for a nick that is not online.
  const TRegisteredUser *Reg = Online ? nullptr : db_registered->FindUser(User);
  if (!Online && !Reg)
    return false;
  // Equal levels protect too: a level 3 sender is refused a level 3 nick but not a level 2 one.
  return (Online ? Online->Level : Reg->Level) >= CmdUser->Level;
}

// The new expiry an 8117 word names: all digits, an absolute Unix time (the old expiry when it does
// not fit); otherwise a date-time value. False for a word that is neither, or a date outside the
// unsigned 32-bit Unix range.
bool ParseExpiry(std::string_view Word, uint32_t Old, uint32_t &Expires) {
  // A whole number is a Unix time even where it could be read as a date: 45000 is second 45000,
  // while 45000.5 goes on to the date branch. A 0 passes through and means no expiry.
  if (AllDigits(Word)) {
    int64_t V = 0;
    // 4294967296 is one above the range, so the old expiry comes back with true and
    // Handler_ChangeBan can still apply a new reason.
    Expires = ParseInt64(Word, V) && V <= int64_t{UINT32_MAX} ? static_cast<uint32_t>(V) : Old;
    return true;
  }
  const std::string_view Text = TrimView(Word);
  double Value = 0;
  const auto [End, Err] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  // from_chars stops at the first character it cannot use, so the end is compared as well:
  // 45000.5x is refused, not read as 45000.5.
  if (Text.empty() || Err != std::errc() || End != Text.data() + Text.size())
    return false;
  return TryDateTimeToUnix(Value, Expires);
}

} // namespace

void BanUser(std::string Mask, const std::string &Reason, int32_t Duration, bool Relay) {
  Mask = LowerCase(Mask);
  if (Mask.empty() || Mask == "*" || Mask == "*!*")
    return;
  if (IsLocalSender() && ProtectedNick(Mask)) {
    PermissionDenied("", true);
    return;
  }
  if (db_bans->IndexOfMask(Mask) >= 0) {
    if (IsLocalSender())
      Reply("already banned", false);
    return;
  }
  db_bans->Ban(CmdUser->Nick, Mask, Reason, Duration);
  SendToMods(MsgError, nmMban,
             Duration == 0 ? CmdUser->Nick + " banned " + Mask + ": " + Reason
                           : CmdUser->Nick + " banned " + Mask + " for " +
                                 DurationText(static_cast<uint32_t>(Duration)) + ": " + Reason,
             true);
  // What goes out is the current cmd, not the arguments, so a handler that changes the form of a
  // command must rewrite cmd.id and cmd.cmd before it calls this.
  if (Relay)
    RelayToServers(cmd.id, CmdUser->Nick, cmd.cmd, nullptr);
}

void BanByServer(std::string Mask, const std::string &ServerName, int32_t Duration, bool Relay,
                 const std::string &Reason) {
  if (Duration < 1 || !db_bans)
    return;
  Mask = LowerCase(Mask);
  if (db_bans->IndexOfMask(Mask) >= 0)
    return;
  db_bans->Ban("server: " + ServerName, Mask, Reason, Duration);
  if (Server_WallopServerBans)
    SendToMods(MsgError, nmSban,
               "Server " + ServerName + " banned " + Mask + " for " +
                   DurationText(static_cast<uint32_t>(Duration)) + ": " + Reason,
               true);
  // Quoting keeps a mask, name or reason with blanks one word, so the four fields keep their
  // places.
  if (Relay)
    RelayToServers(MsgServerBan, "",
                   QuoteIfSpace(Mask) + " " + QuoteIfSpace(ServerName) + " " + std::to_string(Duration) +
                       " " + QuoteIfSpace(Reason),
                   nullptr);
}

void Handler_Ban() {
  if (!CheckLevel("", 2) || !CheckArgs(1, true))
    return;
  // The reason and the seconds change places for 8116: "bob spam 3600" becomes "bob 3600 spam".
  // The rewritten cmd is also what BanUser relays, so the links get the 8116 form.
  if (CmdParams.Count == 3 && AllDigits(CmdParams[2])) {
    cmd.id = MsgBanEx;
    cmd.cmd = QuoteIfSpace(Trim(CmdParams[0])) + " " + QuoteIfSpace(CmdParams[2]) + " " +
              QuoteIfSpace(CmdParams[1]);
    Handler_BanEx();
    return;
  }
  const std::string Reason = CmdParams.Count == 2 ? CmdParams[1] : GetParamTail(cmd.cmd, 1);
  BanUser(Trim(CmdParams[0]), Reason, DefaultBanSeconds, IsLocalSender());
}

void Handler_BanEx() {
  if (!CheckLevel("", 2) || !CheckArgs(1, true))
    return;
  // A missing second word, or one that is no number, gives the 31 days. A 0 passes the test below
  // and bans for ever, while 59 makes no ban.
  const int32_t Duration = CmdParams.Count < 2 ? DefaultBanSeconds : StrToIntDef(CmdParams[1], DefaultBanSeconds);
  // A few seconds, or a negative time, would end before anybody notices: no ban.
  if (Duration != 0 && Duration < 60)
    return;
  const std::string Reason = CmdParams.Count == 3 ? CmdParams[2] : GetParamTail(cmd.cmd, 2);
  BanUser(Trim(CmdParams[0]), Reason, Duration, IsLocalSender());
}

void Handler_Unban() {
  if (!CheckLevel("", 2) || !CheckArgs(1, true))
    return;
  const std::string Mask = LowerCase(CmdParams[0]);
  const std::string Why = GetParamTail(cmd.cmd, 1);
  // Delete can change the positions, so the mask is looked up afresh on each turn until no entry
  // is left. The message comes before the delete because it reads the reason from the entry.
  for (int32_t I = db_bans->IndexOfMask(Mask); I >= 0; I = db_bans->IndexOfMask(Mask)) {
    SendToMods(MsgError, nmMban,
               CmdUser->Nick + " removed ban on " + Mask + " (" + db_bans->Get(I)->Reason + "): " + Why,
               true);
    db_bans->Delete(I);
  }
  // Relayed even when nothing matched here, since a linked server may hold the ban.
  RelayCommand();
}

void Handler_BanList() {
  if (!CheckLevel("", 2))
    return;
  if (cmd.cmd.size() > 2) {
    // The id changes along with the handler because BanUser relays cmd.id.
    cmd.id = MsgBan;
    Handler_Ban();
    return;
  }
  // Relies on the order of the query constants: values from qOperServ to qText get readable lines,
  // others the numeric messages.
  const bool TextSource = query >= qOperServ && query <= qText;
  for (int32_t I = 0; I < db_bans->Count; I++) {
    const TBan *B = db_bans->Get(I);
    if (TextSource) {
      Reply(B->User + "!" + B->Ip + " " + B->Admin + " " + UnixToStr(B->Time) + "-" +
                (B->Expires == 0 ? std::string("never") : UnixToStr(B->Expires)) + ": " + B->Reason,
            false);
    } else {
      // An expiry moved before the ban's own time shows as no time left, never as a wrapped number.
      const uint32_t Length = B->Expires > B->Time ? B->Expires - B->Time : 0;
      // The client gets a length, not an end: a ban made at 1000 that expires at 4600 shows 3600.
      // A ban without expiry has Expires 0 and so shows 0 too.
      SendToUser(CmdUser, MsgBanListEntry,
                 B->User + " " + B->Ip + " \"" + B->Reason + "\" " + std::to_string(B->Time) + " " +
                     std::to_string(Length));
    }
  }
  if (TextSource)
    Reply(GetMsgI(ITEMSLISTED, db_bans->Count), false);
  else
    SendToUser(CmdUser, MsgBanList, "");
}

void Handler_ChangeBan() {
  if (!CheckLevel("", 2) || !CheckArgs(2, true))
    return;
  const std::string Word = CmdParams[0];
  std::string User, Ip;
  SplitBanMask(LowerCase(Word), User, Ip);
  const int32_t Index = db_bans->IndexOf(User, Ip);
  if (Index < 0)
    return;
  TBan *B = db_bans->Get(Index);
  uint32_t Expires = 0;
  // Parsed before anything is changed, so a bad expiry word leaves the reason untouched as well.
  if (!ParseExpiry(CmdParams[1], B->Expires, Expires))
    return;
  bool Changed = false;
  if (Expires != B->Expires) {
    B->Expires = Expires;
    SendToMods(MsgError, nmMban,
               GetMsg5(BANEXPCHANGE, CmdUser->Nick, Word,
                       Expires == 0 ? GetMsg(BANS_NEVER_EXPIRE) : UnixToStr(Expires)),
               true);
    Changed = true;
  }
  const std::string Reason = CmdParams.Count > 2 ? CmdParams[2] : std::string();
  if (!Reason.empty() && Reason != B->Reason) {
    B->Reason = Reason;
    SendToMods(MsgError, nmMban, GetMsg5(BANREASONCHANGE, CmdUser->Nick, Word, Reason), true);
    Changed = true;
  }
  // A command that changed nothing here is not sent on.
  if (Changed)
    RelayCommand();
}
