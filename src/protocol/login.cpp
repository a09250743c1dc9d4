#include "protocol/login.h"

#include "base/classes2.h"
#include "base/clientdetect.h"
#include "base/convert.h"
#include "base/md5.h"
#include "base/msgids.h"
#include "base/quendstrings.h"
#include "base/slxsock.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "loop/localusers.h"
#include "protocol/handler.h"
#include "protocol/reply.h"
#include "protocol/session.h"
#include "state/bans.h"
#include "state/friends.h"
#include "state/ips.h"
#include "state/loginshare.h"
#include "state/passwordcheck.h"
#include "state/registered.h"
#include "state/users.h"
#include "transport/servers.h"

#include <netinet/in.h>

#include <string>

namespace {

// The client class that may be sent on to a linked server instead of being refused outright.
constexpr uint8_t RedirectedClient = 6;
// The client text kept in the online record.
constexpr size_t MaxClientText = 32;

void Refuse(int32_t Text) { LoginError(GetMsg(Text)); }

// Refuses, sending a client of the redirected class to a linked server first when that is on.
void RefuseOrRedirect(const std::string &Text, bool NoteAddress = true) {
  if (Server_RedirectCQEX && CmdLocal->ClientType == RedirectedClient)
    RedirectOrReject(Text, NoteAddress);
  else
    LoginError(Text, NoteAddress);
}

// A refusal that may redirect whatever the client, when redirection is on.
void RefuseOrRedirectAny(int32_t Text) {
  if (Server_RedirectCQEX)
    RedirectOrReject(GetMsg(Text));
  else
    Refuse(Text);
}

void RefuseFull() {
  RefuseOrRedirect(GetMsg1(SERVERFULL, std::to_string(LocalUsers)));
  LoginsRefusedMinute++;
}

// The words of a login line and what the checks work out from them.
struct TLogin {
  bool NewUser = false;
  std::string Nick;
  std::string Password;
  std::string ClientWord;
  std::string IpText;
  std::string BanText;
  TOnlineUser Rec;
  TRegisteredUser *Reg = nullptr;
  bool Friend = false;
  uint32_t PeerIP = 0; // the socket's peer address
  // A registered nick found the minute's logins or its address's share spent, or its address noted
  // as reconnecting too fast: it gets in only on an owner's pass, after its password.
  bool NeedsPass = false;
};

// The user online under the nick hears of the attempt: an ordinary user gets an empty 748, a
// moderator (unless it hides SAMENIC) a notice naming the client and address; a new nick's attempt
// always gives the empty 748.
void TellOnlineNick(TOnlineUser *Online, const TLogin &L) {
  if (L.NewUser || Online->Level < 2)
    SendToUser(Online, MsgNickInUseNotice, "");
  else if ((Online->Flags & modeSameNick) == 0)
    SendToUser(Online, MsgError, GetMsg5(SAMENICK, L.Rec.Client, L.IpText));
}

// The minute's logins are spent, or the address's share of them (then it is told it reconnects too
// fast, and noted for the reconnect guard). A full minute holds nothing against the address: the next
// try gets in once the minute has room again.
void RefuseSpentMinute(bool ShareSpent) {
  RefuseOrRedirect(GetMsg(ShareSpent ? RECONNECTFAST : MINUTEFULL), ShareSpent);
  LoginsRefusedMinute++;
}

// An address noted as reconnecting too fast is held back. Others at a shared address may have been
// refused or have spent its share, so for a registered nick the note counts as a spent share: it is
// judged after its password and gets in on an owner's pass. A new nick (message 6) is held back.
bool ReconnectGuard(TLogin &L) {
  if (!Server_ReconnectDelay || !db_reconnect || db_reconnect->IndexOf(L.IpText) < 0)
    return true;
  if (L.Reg && !L.NewUser) {
    L.NeedsPass = true;
    return true;
  }
  RefuseOrRedirect(GetMsg(RECONNECTFAST));
  CmdLocal->Options |= optCloseAfterFlush;
  return false;
}

bool BandwidthGuard() {
  if (!BandwidthOverload)
    return true;
  RefuseOrRedirect(GetMsg(BANDWIDTHLIMIT));
  LoginsRefusedMinute++;
  return false;
}

// The server's own user limit (the console user counts; a server friend may pass it when the login
// allows) and the logins per minute, of which one address gets only its share. A registered nick that
// finds them spent is judged after its password (OwnerPassGuard): logins that others spent must not
// keep the owner of an account out.
bool CapacityGuard(TLogin &L, bool ServerFriendsPass) {
  if (LocalUsers >= Server_MaxConnections && !(ServerFriendsPass && IsServerFriend(L.Nick))) {
    RefuseFull();
    return false;
  }
  if (Server_MaxUsersPerMinute <= 0)
    return true;
  const bool ShareSpent = LoginShareSpent(L.PeerIP);
  if (!ShareSpent && UsersThisMinute < Server_MaxUsersPerMinute)
    return true;
  if (L.Reg) {
    L.NeedsPass = true;
    return true;
  }
  RefuseSpentMinute(ShareSpent);
  return false;
}

bool BanGuard(const TLogin &L) {
  TBan *Ban = nullptr;
  if (!db_bans || !db_bans->Banned(L.Nick, L.IpText, Ban))
    return true;
  LoginError(Server_BanMail.empty() ? GetMsg1(BANNED, Ban->Reason)
                                    : GetMsg5(BANNED3, Server_BanMail, Ban->Reason));
  const bool ByServer = Ban->Admin.compare(0, 7, "server:") == 0;
  SendToMods(MsgError, ByServer ? nmSbanConn : nmMbanConn,
             "Connection from " + L.BanText + ": " + BanMaskText(Ban->User, Ban->Ip) +
                 " banned: " + Ban->Reason,
             true);
  if (Server_UpdateBanConnInfo)
    RelayToServers(MsgBanHit, L.Nick, L.IpText, nullptr);
  RecordBanAttempt(*Ban, L.IpText, L.Nick);
  return false;
}

bool CloneGuard(const TLogin &L) {
  if (Server_MaxClones <= 0 || db_online->CountByIP(L.Rec.IP, false) < Server_MaxClones)
    return true;
  Refuse(TOOMANYCLONES);
  return false;
}

// Message 2: the guards that a registered moderator (and above) and a friend pass without a test.
bool LoginGuards(TLogin &L) {
  if (!ReconnectGuard(L))
    return false;
  if (Server_NetworkHub) {
    Refuse(PERMISSION);
    return false;
  }
  if (LinkPending) {
    RefuseOrRedirect(GetMsg(LINKING));
    return false;
  }
  if (!BandwidthGuard() || !CapacityGuard(L, true) || !BanGuard(L))
    return false;
  if (Server_RegisteredOnly && !L.Reg) {
    Refuse(REGISTEREDONLY);
    return false;
  }
  return CloneGuard(L);
}

// Message 6: the same guards for everybody, a registered nick refused.
bool NewUserGuards(TLogin &L) {
  if (!ReconnectGuard(L))
    return false;
  if (L.Reg) {
    Refuse(REGISTERED);
    return false;
  }
  if (Server_NetworkHub) {
    RefuseOrRedirectAny(PERMISSION);
    return false;
  }
  if (LinkPending) {
    RefuseOrRedirectAny(LINKING);
    return false;
  }
  return BandwidthGuard() && CapacityGuard(L, false) && BanGuard(L) && CloneGuard(L);
}

// A wrong password, or a try from an address or at an account locked for guessing. The guess limit
// counts it; the reconnect guard need not hold the address back as well, so a mistyped password can
// be retyped at once.
void RefuseWrongPassword() { LoginError(GetMsg(INVALIDPASS), false); }

// Message 2: the forced password for unregistered nicks, then the registered password.
bool PasswordGuard(const TLogin &L) {
  const bool Forced = Server_ForcedPwEnabled && !L.Reg;
  if (!Forced && !L.Reg)
    return true;
  const TPasswordTry Try{"Login", L.Nick, L.PeerIP};
  if (PasswordAccepted(Try, [&] {
        return Forced ? L.Password == Server_ForcedPw : db_registered->CheckPassword(L.Nick, L.Rec.Password);
      }))
    return true;
  RefuseWrongPassword();
  return false;
}

// A registered nick with the right password that needs a pass gets in a few times a minute, as an
// owner reconnecting would, within its address's share of passes; after that it is told the minute is
// spent, and as for any full minute its address is not held back.
bool OwnerPassGuard(const TLogin &L) {
  if (!L.NeedsPass || TakeOwnerPass(L.Reg->Nick, L.PeerIP))
    return true;
  RefuseSpentMinute(false);
  return false;
}

bool ClientBlockGuard(const TLogin &L) {
  if (L.Friend && !Blocked_FriendsNoBlockedSoft)
    return true;
  const std::string Lower = LowerCase(L.Rec.Client);
  bool Blocked = false;
  for (const std::string &Prefix : Blocked_CustomClient)
    if (!Prefix.empty() && Lower.compare(0, Prefix.size(), LowerCase(Prefix)) == 0) {
      Blocked = true;
      break;
    }
  if (!Blocked && !BlockedClients[CmdLocal->ClientType])
    return true;
  switch (Blocked_UseCustomMessage) {
  case 0:
    // Closed without a word.
    AddReconnector(L.IpText);
    DisconnectUser(CmdLocal, "", "", "LoginError", false, true);
    break;
  case 1:
    LoginError(ExpandMotdVars(&L.Rec, Blocked_CustomMessage, false));
    break;
  default:
    LoginError(GetMsg1(CLIENTBLOCK, L.ClientWord));
    break;
  }
  return false;
}

bool MXQuotaGuard() {
  const uint8_t Class = CmdLocal->ClientType;
  if ((Class != 2 && Class != 28 && Class != 38) || !Blocked_LimitMX || Server_MaxConnections <= 0 ||
      100 * int64_t{MXUsers} / Server_MaxConnections < Blocked_QuotaMX)
    return true;
  LoginError(GetMsg1(TOOMUCHMX, std::to_string(Blocked_QuotaMX)));
  return false;
}

// A client on the server's own address is not counted in the client statistics.
bool FromOwnAddress(const TLocalUser *Conn, uint32_t PeerIP) { return PeerIP == Conn->GetLocalIP(); }

void Accept(TLogin &L) {
  if (!FromOwnAddress(CmdLocal, L.PeerIP))
    CountClientSoftware(L.Rec.Client);
  TOnlineUser *User = db_online->AddUser(L.Rec);
  if (!User) {
    LoginError(GetMsg1(INVALIDNICK2, L.Nick));
    return;
  }
  CmdLocal->User = User;
  CmdUser = User;
  // The record shows the address the login is recorded with; a lock against guessing spares the one
  // the owner's connection came from.
  if (L.Reg) {
    L.Reg->IP = User->IP;
    NoteOwnerLogin(L.Reg->Nick, L.PeerIP, User->IP);
  }
  CmdLocal->SendCommand(MsgLoginAck, "anon@" + Server_Alias);
  LoginsMinute++;
  Handler_Motd();
  LoginComplete(CmdLocal);
  CmdLocal->Flush(false);
}

void RunLogin(bool NewUser) {
  if (!CmdLocal)
    return;
  if (CmdLocal->Socket == -1 || CmdLocal->User)
    return Refuse(ALREADYLOGGEDIN);
  if (query != qClient)
    return Refuse(PERMISSION);
  if (NewUser && Server_RegisteredOnly && !Server_AllowRegister)
    return Refuse(REGISTEREDONLY);
  if (SplitParams(cmd.cmd, CmdParams) < 5)
    return Refuse(WRONGARGS);
  TLogin L;
  L.NewUser = NewUser;
  L.Nick = CmdParams[0];
  L.Password = CmdParams[1];
  L.ClientWord = CmdParams[3];
  const std::string PortWord = CmdParams[2];
  const std::string SpeedWord = CmdParams[4];
  if (!IsIntInRange(SpeedWord, 0, 10))
    return Refuse(INVSPEED);
  if (!IsLoginNick(L.Nick))
    return LoginError(GetMsg1(INVALIDNICK2, L.Nick));
  if (!NewUser && IsNumeric(L.Nick))
    return Refuse(INVALIDNICK);
  if (!IsValidClientString(L.ClientWord))
    return Refuse(INVALIDSOFTWARE);
  CmdLocal->ClientType = DetectClient(L.ClientWord);

  TOnlineUser &Rec = L.Rec;
  ResetOnlineUser(Rec);
  Rec.Nick = L.Nick;
  Rec.NickHash = NickHash(L.Nick, true);
  L.PeerIP = CmdLocal->GetIP();
  Rec.IP = ReplacedIpFor(L.PeerIP, CmdLocal->GetLocalIP(), ConsoleIP());
  Rec.DataPort = static_cast<uint16_t>(StrToIntDef(PortWord, 0));
  Rec.Client = Trim(L.ClientWord).substr(0, MaxClientText);
  Rec.Local = CmdLocal;
  Rec.Password = EncodePassword(L.Password);
  L.IpText = IpToStr(Rec.IP);
  L.BanText = BanMaskText(L.Nick, L.IpText);

  if (TOnlineUser *Online = db_online->FindUser(L.Nick)) {
    TellOnlineNick(Online, L);
    return Refuse(GHOST);
  }
  L.Reg = db_registered->FindUser(L.Nick);
  L.Friend = IsFriend(L.Nick);
  if (NewUser ? !NewUserGuards(L) : (!(L.Reg && L.Reg->Level >= 2) && !L.Friend && !LoginGuards(L)))
    return;
  if (!NewUser && (!PasswordGuard(L) || !OwnerPassGuard(L)))
    return;

  Rec.LinkSpeed = static_cast<uint8_t>(StrToIntDef(SpeedWord, 0));
  if (L.Reg) {
    Rec.TotalUploads = L.Reg->Uploads;
    Rec.TotalDownloads = L.Reg->Downloads;
    Rec.Level = L.Reg->Level;
    Rec.Flags = L.Reg->Flags & ~flagInChannel;
    if (Rec.Level < 2)
      Rec.Flags &= ~flagCloaked;
    else
      Rec.Flags &= ~flagMuzzled;
  }
  if (NewUser || Rec.Level < 2) {
    if (!NewUser && Server_MaxConnections == 0)
      return RefuseFull();
    if (!ClientBlockGuard(L) || !MXQuotaGuard())
      return;
  }
  if (!NewUser && Server_NetworkHub && Rec.Level < 3)
    return Refuse(PERMISSION);
  Accept(L);
}

} // namespace

bool IsLoginNick(std::string_view Nick) { return IsValidNick(Nick, false) && NickBucket(Nick) >= 0; }

void Handler_Login() { RunLogin(false); }

void Handler_NewUserLogin() { RunLogin(true); }

void Handler_NickCheck() {
  if (!CmdLocal || CmdLocal->User || query != qClient)
    return;
  if (CmdLocal->Socket == -1) {
    CmdLocal->SendCommand(MsgNickRegistered, "");
    Reply(GetMsg(ALREADYLOGGEDIN), true);
    return;
  }
  const std::string &Nick = cmd.cmd;
  const int32_t Answer = !IsLoginNick(Nick)                                           ? 10
                         : db_registered->FindUser(Nick) || db_online->FindUser(Nick) ? 9
                                                                                      : 8;
  CmdLocal->SendCommand(Answer, "");
}

void Handler_CheckPassword() {
  if (!CmdLocal || query != qClient)
    return;
  if (CmdLocal->User || CmdLocal->Socket == -1) {
    Reply(GetMsg(ALREADYLOGGEDIN), true);
    return;
  }
  if (!CheckArgs(2, true))
    return;
  const std::string Nick = CmdParams[0];
  const std::string Password = CmdParams[1];
  if (!IsLoginNick(Nick) || db_online->FindUser(Nick))
    return Refuse(INVALIDPASS);
  if (!db_registered->FindUser(Nick))
    return CmdLocal->SendCommand(MsgPasswordOk, "");
  // The same guessing limit as a login: this check answers the same question.
  const TPasswordTry Try{"Login", Nick, CmdLocal->GetIP()};
  if (!PasswordAccepted(Try, [&] { return db_registered->CheckPassword(Nick, EncodePassword(Password)); }))
    return RefuseWrongPassword();
  CmdLocal->SendCommand(MsgPasswordOk, "");
}

void Handler_Echo() { SendToUser(CmdUser, MsgEcho, cmd.cmd); }
