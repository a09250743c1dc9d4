/*
 * Runs the directory sessions as a dialogue driven by the numbered replies. Check is the pulse: it
 * collects a finished connect attempt, reads what arrived, drops or retries the connection and
 * sends the periodic statistics. Connect opens a socket and lends it to a worker, and RunAttempt
 * either leaves it connected in FSocket or closes it. ReadReply then cuts the input into lines,
 * and ReplyLine answers them with the account name, the password digest and, after the login, the
 * address and first statistics. FSocket at -1 means no connection, and an empty FChallenge means
 * that no welcome has come yet.
 */
#include "outgoing/directory.h"

#include <unistd.h>

#include <cerrno>
#include <exception>

#include "base/classes2.h"
#include "base/convert.h"
#include "base/counts.h"
#include "base/logging.h"
#include "base/md5.h"
#include "base/quendstrings.h"
#include "base/slxsock.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "loop/localusers.h"

namespace {

// Besides the welcome, this paces the AutoDisconnect test and the reconnects, which Check also
// measures from ConnectStamp.
constexpr uint32_t WelcomeWaitMs = 60000;
// The longest reply line; a longer one is taken as it stands.
constexpr size_t MaxReplyLine = 1024;
// AutoDisconnect keeps the directory away until this many slots are free.
constexpr int32_t RejoinFreeSlots = 21;

// True when fewer than FreeSlots slots are free. With Server_MaxConnections 100, ServerFull(1)
// holds from 100 users on and ServerFull(21) from 80 on.
bool ServerFull(int32_t FreeSlots) { return LocalUsers >= Server_MaxConnections - (FreeSlots - 1); }

} // namespace

bool TDirectoryClient::Usable() {
  // S.Enabled refers to the global setting, so one missing field switches the directory off for
  // good; filling the field in later does not switch it on again here.
  if (S.Host.empty() || S.Port.empty() || S.User.empty() || S.Password.empty())
    S.Enabled = false;
  return S.Enabled;
}

void TDirectoryClient::Say(TText Text, const std::string &P1, bool Always) {
  if (S.LogSwitch || Always)
    Log(Colors_clNapigator, GetMsg1(S.Texts[Text], P1));
}

void TDirectoryClient::Init() {
  ConnectStamp = StatsStamp = CurrentTick;
  FChallenge.clear();
  if (Usable())
    Connect();
}

void TDirectoryClient::Connect() {
  if (!Usable() || Attempt.Busy())
    return;
  Attempt.Reap();
  // The exchange sets FSocket to -1 before the old socket is closed, so the member never names a
  // closed one.
  if (FSocket != -1)
    CloseSocket(FSocket.exchange(-1));
  const int32_t Sock = NewTcpSocket();
  if (Sock < 0)
    return;
  FSocket = Sock;
  OpenSockets++;
  FChallenge.clear();
  Partial.clear();
  OwnAddress.clear();
  Say(tConnecting);
  ConnectStamp = StatsStamp = CurrentTick;
  // The worker gets copies: it never reads a setting the server thread may change.
  Attempt.Start([this, Sock, Host = S.Host, Port = S.Port,
                 OwnName = Trim(S.ReportIP).empty() ? OwnServerName : std::string(), Logging = S.LogSwitch](
                    const std::atomic<bool> &Stop) { RunAttempt(Stop, Sock, Host, Port, OwnName, Logging); });
}

// The worker's way out after a failed attempt: it clears FSocket before closing and takes back the
// count that Connect added to OpenSockets.
void TDirectoryClient::CloseOwnSocket(int32_t Sock) {
  FSocket = -1;
  ShutAndClose(Sock);
  OpenSockets--;
}

void TDirectoryClient::RunAttempt(const std::atomic<bool> &Stop, int32_t Sock, std::string Host,
                                  std::string Port, std::string OwnName, bool Logging) {
  auto Say = [&](TText Text, const std::string &P1 = {}, const std::string &P2 = {}) {
    if (Logging)
      Log(Colors_clNapigator, GetThreadMsg5(S.Texts[Text], P1, P2));
  };
  const std::string Ip = FirstAddressOf(Host);
  // A stopped attempt returns with the socket still open in FSocket; Disconnect closes it once the
  // worker has ended.
  if (Stop)
    return;
  if (Ip.empty()) {
    Say(tNoResolve, Host);
    CloseOwnSocket(Sock);
    return;
  }
  Say(tResolved, Host, Ip);
  const int32_t Error = SockConnectWithin(Sock, Ip, Port, OutgoingEndpoints.ConnectTimeoutMs, &Stop);
  if (Stop || !Running)
    return;
  ConnectStamp = StatsStamp = GetTicks();
  if (Error != 0) {
    Say(tNoConnect, SockErrorText(Error));
    CloseOwnSocket(Sock);
    return;
  }
  // The address to announce, resolved here so that the server thread never waits for a name.
  if (!OwnName.empty())
    OwnAddress = FirstAddressOf(OwnName);
  // From here on the server thread reads and writes this socket, and it must get EAGAIN instead of
  // waiting for the directory.
  SockSetBlocking(Sock, false);
  Say(tConnected);
}

void TDirectoryClient::Disconnect() {
  if (Attempt.Busy()) {
    if (Running)
      return;
    Attempt.Stop();
  }
  // The worker has to be finished before its socket is closed and the strings below are cleared.
  Attempt.Reap();
  if (FSocket != -1) {
    Say(tDisconnect);
    CloseSocket(FSocket.exchange(-1));
  }
  // Check takes an empty challenge for a missing welcome, so a word from the old session must not
  // survive.
  FChallenge.clear();
  Partial.clear();
}

bool TDirectoryClient::SendLine(const std::string &Text, bool Log) {
  if (FSocket == -1)
    return false;
  int32_t Error = 0;
  SockSendText(FSocket, Text + "\r\n", Error);
  // A full socket costs this line, which is not queued here, but the connection stays.
  if (Error == EAGAIN)
    return false;
  if (Error != 0) {
    Disconnect();
    return false;
  }
  // The 2 counts the line end added above.
  BytesOutMinute += static_cast<int64_t>(Text.size() + 2);
  if (Log)
    Say(tSend, Text);
  return true;
}

void TDirectoryClient::SendStats() {
  // Stamped before sending, so a failed report, or one without a connection, waits a whole period
  // before the next try.
  StatsStamp = CurrentTick;
  const std::string Users = std::to_string(NetworkUsers), Files = std::to_string(NetworkFiles),
                    Bytes = std::to_string(Shown(NetworkBytes));
  if (S.FullStats)
    SendLine("STATS " + OwnServerName + " " + Users + " " + Files + " " + std::to_string(SearchesLastMinute) +
                 " " + Bytes + " " + std::to_string(TransfersLastMinute),
             true);
  else
    SendLine("STATS " + OwnServerName + " " + Users + " " + Files + " 0 " + Bytes + " 0", true);
}

void TDirectoryClient::ReadReply() {
  if (FSocket == -1)
    return;
  char Buffer[MaxReplyLine];
  int32_t Error = 0;
  const int Got = SockRecv(FSocket, Buffer, sizeof Buffer, Error);
  if (Error == EAGAIN)
    return;
  if (Error != 0 || Got < 0) {
    Disconnect();
    return;
  }
  BytesInMinute += Got;
  Partial.append(Buffer, static_cast<size_t>(Got));
  // Each complete line is one reply; a line split over reads waits for its end.
  for (;;) {
    // Either character ends a line, so "\r\n" yields the reply and then an empty line, which
    // ReplyLine ignores.
    const size_t End = Partial.find_first_of("\r\n");
    if (End == std::string::npos) {
      if (Partial.size() < MaxReplyLine)
        return;
      // The text leaves Partial before ReplyLine runs, because a Disconnect in there clears
      // Partial. Taking an unfinished line at this length also keeps the buffer bounded.
      const std::string Line = std::move(Partial);
      Partial.clear();
      ReplyLine(Line);
      return;
    }
    const std::string Line = Partial.substr(0, End);
    Partial.erase(0, End + 1);
    ReplyLine(Line);
    if (FSocket == -1)
      return;
  }
}

void TDirectoryClient::ReplyLine(const std::string &Received) {
  std::string Line = Received;
  // The cast matters where char is signed: bytes from 128 up would otherwise count as negative and
  // be blanked too.
  for (char &C : Line)
    if (static_cast<unsigned char>(C) < 32)
      C = ' ';
  Line = Trim(Line);
  TMyStringList Words;
  if (Line.empty() || SplitParams(Line, Words) == 0)
    return;
  // A line that does not start with a number gets -1, which is logged as an error and ends the
  // connection.
  const int32_t Code = IsNumeric(Words[0]) ? StrToIntDef(Words[0], -1) : -1;
  switch (Code) {
  case -1:
    Say(tError, Line);
    Disconnect();
    return;
  case 220:
    Say(tReply, Line);
    // The single space marks a welcome without a challenge word: it is not empty, so Check does
    // not report a missing welcome, and Trim removes it before the digest is made.
    FChallenge = Words.Count > 1 ? Words[1] : std::string(" ");
    SendLine("USER " + S.User, true);
    return;
  case 300:
    Say(tReply, Line);
    // The digest covers challenge and password joined without a separator: "abc" and "xyz" hash
    // "abcxyz". The line is sent unlogged, and a masked one is logged in its place.
    if (SendLine("PASS " + UpperCase(StrMD5(Trim(FChallenge) + Trim(S.Password))), false))
      Say(tSend, "PASS *****");
    return;
  case 201:
    Say(tReply, Line);
    LoggedIn(Line);
    return;
  case 200:
    Say(tReply, "200 stats updated.");
    return;
  case 221:
    Say(tReply, Line);
    Disconnect();
    return;
  default:
    break;
  }
  // Refusals ask for an orderly end: QUIT goes out and the socket stays open until, for instance,
  // a 221 reply drops it. Unlisted codes below 400, such as 302, are ignored.
  if (Code >= 400 && Code <= 1000) {
    Say(tReply, Line);
    SendLine("QUIT", true);
  } else if (Code < 0 || Code > 1000) {
    Disconnect();
  }
}

void TDirectoryClient::LoggedIn(const std::string &) {
  // The configured address comes first, then the one the worker resolved, and last the loopback
  // address, so that IPPORT always carries something.
  std::string Address = Trim(S.ReportIP);
  if (Address.empty())
    Address = OwnAddress;
  if (Address.empty()) {
    Say(tNoResolve, OwnServerName);
    Address = "127.0.0.1";
  }
  if (S.FakeIP && *S.FakeIP)
    Address = IpStrToDecimalBE(Address);
  if (!SendLine("IPPORT " + OwnServerName + " " + Address + " " + std::to_string(S.ReportPort), true))
    return;
  ConnectStamp = StatsStamp = CurrentTick;
  // This first report has zeros for searches and transfers even with FullStats; SendStats fills
  // them in once S.Delay has passed.
  SendLine("STATS " + OwnServerName + " " + std::to_string(NetworkUsers) + " " +
               std::to_string(NetworkFiles) + " 0 " + std::to_string(Shown(NetworkBytes)) + " 0",
           true);
}

void TDirectoryClient::Check() {
  try {
    // The worker holds the socket during an attempt, so nothing below may read, close or time it.
    if (Attempt.Busy())
      return;
    Attempt.Reap();
    if (FSocket != -1) {
      int32_t Error = 0;
      if (SockCanRead(FSocket, 0, Error))
        ReadReply();
      else if (Error != 0)
        Disconnect();
    }
    if (CurrentTick - ConnectStamp > WelcomeWaitMs) {
      if (FSocket != -1 && FChallenge.empty()) {
        Say(tNoWelcome);
        Disconnect();
      } else if (FSocket != -1 && S.AutoDisconnect && ServerFull(1)) {
        Say(tAutoDisconnect);
        Disconnect();
      }
      // A connection dropped just above may be retried in this same pass. After an AutoDisconnect
      // it is not, since ServerFull(1) implies ServerFull(RejoinFreeSlots). ConnectStamp then
      // stays old, so each later pass tests again and reconnects as soon as enough slots are free.
      if (FSocket != -1)
        ConnectStamp = CurrentTick;
      else if (!(S.AutoDisconnect && ServerFull(RejoinFreeSlots)) && !Server_NetworkHub)
        Connect();
    }
    if (CurrentTick - StatsStamp > static_cast<uint32_t>(S.Delay))
      SendStats();
  } catch (const std::exception &E) {
    // The exception ends only this pass's check; the next pass calls Check again.
    DebugLog(std::string("Exception in ") + S.CheckName + " : " + E.what());
  }
}

namespace {
// The members are references to the globals, so a changed setting takes effect at its next use.
// The texts must keep the order of TText, which indexes them.
const TDirectorySettings NapigatorSettings{"CheckNapigator",
                                           Napigator_Host,
                                           Napigator_Port,
                                           Napigator_User,
                                           Napigator_Password,
                                           Napigator_Enabled,
                                           Napigator_ReportPort,
                                           Napigator_ReportIP,
                                           Napigator_AutoDisconnect,
                                           Napigator_Delay,
                                           &Napigator_FakeIP,
                                           Log_Napigator,
                                           false,
                                           {NAPIGATOR_ERROR, NAPIGATOR_REPLY, NAPIGATOR_SEND,
                                            NAPIGATOR_RESOLVED, NAPIGATOR_DISCONNECT, NAPIGATOR_NORESOLVE,
                                            NAPIGATOR_CONNECTED, NAPIGATOR_CONNECTING, NAPIGATOR_NOCONNECT,
                                            NAPIGATOR_NOWELCOME, NAPIGATOR_AUTODISCONNECT}};
// With nullptr for FakeIP, LoggedIn announces the address undecoded in its usual form.
const TDirectorySettings DagstaSettings{
    "CheckDagsta",
    Dagsta_Host,
    Dagsta_Port,
    Dagsta_User,
    Dagsta_Password,
    Dagsta_Enabled,
    Dagsta_ReportPort,
    Dagsta_ReportIP,
    Dagsta_AutoDisconnect,
    Dagsta_Delay,
    nullptr,
    Log_Dagsta,
    true,
    {DAGSTA_ERROR, DAGSTA_REPLY, DAGSTA_SEND, DAGSTA_RESOLVED, DAGSTA_DISCONNECT, DAGSTA_NORESOLVE,
     DAGSTA_CONNECTED, DAGSTA_CONNECTING, DAGSTA_NOCONNECT, DAGSTA_NOWELCOME, DAGSTA_AUTODISCONNECT}};
} // namespace

TDirectoryClient Napigator(NapigatorSettings);
TDirectoryClient Dagsta(DagstaSettings);

void InitNapigator() { Napigator.Init(); }
void CheckNapigator() { Napigator.Check(); }
void NapigatorDisconnect() { Napigator.Disconnect(); }
void InitDagsta() { Dagsta.Init(); }
void CheckDagsta() { Dagsta.Check(); }
void DagstaDisconnect() { Dagsta.Disconnect(); }
