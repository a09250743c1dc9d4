/*
 * A worker thread runs a small state machine over DyndnsState: Check asks for the public address,
 * Decide compares it and the options with what was last sent, Update sends the request, and the
 * waiting state idles until the next check is due. Every turn starts with Snapshot, which copies
 * the settings under the state mutex, so the slow network calls run without that lock. The last
 * accepted address and its time are kept in the configuration file and survive a restart, while
 * Stamp, Sent and CurrentIp belong to the worker once it runs.
 */
#include "outgoing/dyndns.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "base/classes2.h"
#include "base/logging.h"
#include "base/quendstrings.h"
#include "base/slxsock.h"
#include "base/vars.h"
#include "config/inifile.h"
#include "config/lang.h"
#include "config/loadconfig.h"
#include "config/settings.h"
#include "config/textids.h"
#include "outgoing/outgoing.h"
#include "state/ips.h"

std::atomic<int32_t> DyndnsState{dsCheck};

namespace {

constexpr uint32_t CheckEverySeconds = 600;
constexpr int64_t RenewAfterSeconds = 2419200; // 28 days
constexpr size_t MaxAnswer = 4096;
constexpr auto IdlePause = std::chrono::milliseconds(100);
// While the updates are off the thread sleeps until the server thread sees them switched on
// (NudgeDyndns) or a stop comes; the bound only guards against a missed nudge.
constexpr auto OffPause = std::chrono::minutes(10);
constexpr const char *UserAgent = "QuendAgent/1.0 hostmaster@brenvolt.invalid";

// The settings one turn works with, copied under the state mutex.
struct TDyndnsSettings {
  bool Enabled = false;
  std::string User, Pass, System, Host, Mx;
  bool Wildcard = false, Backmx = false, Offline = false, Logging = false;
  uint32_t Now = 0;
  std::string CheckHost, UpdateHost; // the service's hosts ([Outgoing])
};

// The update options as last sent.
struct TSentOptions {
  std::string Mx;
  bool Wildcard = false, Backmx = false, Offline = false;
  bool operator==(const TSentOptions &) const = default;
};

class TDyndnsThread {
public:
  // On the server thread, which holds the state mutex.
  void Start() {
    // The fields are filled before Worker.Start, so the thread finds them complete without a lock.
    // The options configured at this moment count as already sent: a later change to them is what
    // Decide notices.
    DyndnsState = dsCheck;
    Sent = {Dyndns_Mx, Dyndns_Wildcard, Dyndns_Backmx, Dyndns_Offline};
    Stamp = CurrentTime;
    Worker.Start([this](const std::atomic<bool> &Stop) { Execute(Stop); });
  }
  void Stop() { Worker.Stop(); }
  // Ends the nap of a client that is off once it may work.
  void Nudge() {
    // Resting is atomic because the worker writes it while this runs on the server thread. The
    // tests mirror the reasons for which Execute naps, so that waking leads to work and not
    // straight back to sleep.
    if (Resting && Dyndns_Enabled && !Trim(Outgoing_DyndnsCheckHost).empty() &&
        !Trim(Outgoing_DyndnsUpdateHost).empty())
      Worker.Wake();
  }

private:
  TWorker Worker;
  TSentOptions Sent;
  std::string CurrentIp;
  uint32_t Stamp = 0;
  // The log has been told that the client stays off for want of a host.
  bool SaidNoHost = false;
  // Napping while off.
  std::atomic<bool> Resting{false};

  void Execute(const std::atomic<bool> &Stop);
  bool Snapshot(TDyndnsSettings &S, const std::atomic<bool> &Stop);
  void Check(const TDyndnsSettings &S, const std::atomic<bool> &Stop);
  void Decide(const TDyndnsSettings &S);
  void Update(const TDyndnsSettings &S, const std::atomic<bool> &Stop);
  // Resolve, connect, send, read the answer; False (the failure logged) on any failure.
  bool Ask(const std::string &Host, const std::string &Request, std::string &Answer,
           const std::atomic<bool> &Stop);
  void SwitchOff(const std::atomic<bool> &Stop);
};

TDyndnsThread DyndnsThread;

bool Contains(const std::string &Text, const char *Word) { return Text.find(Word) != std::string::npos; }

void Pause(const std::atomic<bool> &Stop) {
  if (!Stop)
    std::this_thread::sleep_for(IdlePause);
}

bool TDyndnsThread::Snapshot(TDyndnsSettings &S, const std::atomic<bool> &Stop) {
  std::unique_lock<std::mutex> Guard;
  // False means that a stop came before the mutex was had; S is then left as it was and the caller
  // must leave its loop.
  if (!LockStateUnlessStopped(Guard, Stop))
    return false;
  // The values are matched to the fields by position. A new field must be added at the same place
  // in both lists, since two swapped flags would still compile.
  S = {Dyndns_Enabled,
       Dyndns_User,
       Dyndns_Pass,
       Dyndns_System,
       Dyndns_Host,
       Dyndns_Mx,
       Dyndns_Wildcard,
       Dyndns_Backmx,
       Dyndns_Offline,
       Log_Dyndns,
       CurrentTime,
       Trim(Outgoing_DyndnsCheckHost),
       Trim(Outgoing_DyndnsUpdateHost)};
  return true;
}

// Without both hosts of the service the client cannot work: it stays off and says so once (again
// after the hosts were set and emptied anew).
bool HostsMissing(const TDyndnsSettings &S, bool &Said) {
  const bool Missing = S.CheckHost.empty() || S.UpdateHost.empty();
  if (Missing && !Said)
    Log(Colors_clText, "Dynamic DNS is off: its address-check or update host is not set "
                       "([Outgoing] DyndnsCheckHost, DyndnsUpdateHost)");
  Said = Missing;
  return Missing;
}

void TDyndnsThread::Execute(const std::atomic<bool> &Stop) {
  TDyndnsSettings S;
  while (!Stop) {
    if (!Snapshot(S, Stop))
      return;
    // Enabled is tested first, so a client that is switched off logs nothing about missing hosts.
    if (!S.Enabled || HostsMissing(S, SaidNoHost)) {
      Resting = true;
      Worker.Nap(OffPause);
      Resting = false;
      continue;
    }
    switch (DyndnsState) {
    case dsCheck:
      Check(S, Stop);
      break;
    case dsDecide:
      Decide(S);
      break;
    case dsUpdate:
      Update(S, Stop);
      break;
    default:
      // Unsigned subtraction: should the clock be set back below Stamp, the difference wraps to a
      // huge number and a check runs at once instead of waiting for the clock to catch up.
      if (S.Now - Stamp > CheckEverySeconds)
        DyndnsState = dsCheck;
      break;
    }
    // Only the waiting state pauses. When Decide has chosen an update, the loop goes round at once
    // and Update works with a fresh Snapshot.
    if (DyndnsState == dsWait)
      Pause(Stop);
  }
}

bool TDyndnsThread::Ask(const std::string &Host, const std::string &Request, std::string &Answer,
                        const std::atomic<bool> &Stop) {
  const TOutgoingEndpoints &E = OutgoingEndpoints;
  const std::string Address = FirstAddressOf(Host);
  if (Address.empty()) {
    DebugLog(GetThreadMsg1(DYNDNS_NORESOLVE, Host));
    return false;
  }
  const int Sock = NewTcpSocket();
  int32_t Error = SockConnectWithin(Sock, Address, E.HttpPort, E.ConnectTimeoutMs, &Stop);
  if (Error != 0) {
    ShutAndClose(Sock);
    DebugLog(GetThreadMsg5(DYNDNS_NOCONNECT, Host, std::to_string(Error)));
    return false;
  }
  SockSendText(Sock, Request, Error);
  if (Error != 0) {
    ShutAndClose(Sock);
    DebugLog(GetThreadMsg5(DYNDNS_NOSEND, Host, std::to_string(Error)));
    return false;
  }
  // The whole answer: until the host closes, the receive time-out or 4 KB, so that a word behind the
  // headers or in a later segment is seen.
  Answer.clear();
  // One deadline covers the whole answer. A host that sends a few bytes at a time cannot extend
  // it, as it could with a time-out per read.
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(E.HttpReceiveMs);
  while (Answer.size() < MaxAnswer) {
    const auto Left =
        std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
    // Past the deadline the remainder is negative and is raised to 0.
    Error = SockWaitReadable(Sock, static_cast<int32_t>(std::max<int64_t>(Left.count(), 0)), &Stop);
    if (Error != 0)
      break;
    char Buffer[1024];
    // The length asked for never takes Answer beyond MaxAnswer: with 3900 bytes held, at most 196
    // more are read, not 1024.
    const int Got =
        SockRecv(Sock, Buffer, static_cast<int>(std::min(sizeof Buffer, MaxAnswer - Answer.size())), Error);
    if (Got <= 0)
      break;
    Answer.append(Buffer, static_cast<size_t>(Got));
  }
  ShutAndClose(Sock);
  // A time-out or error after some bytes still counts as an answer, because only an empty one
  // fails here.
  if (Answer.empty()) {
    DebugLog(GetThreadMsg5(DYNDNS_NORECEIVE, Host, std::to_string(Error)));
    return false;
  }
  return true;
}

void TDyndnsThread::Check(const TDyndnsSettings &S, const std::atomic<bool> &Stop) {
  // Stamped before the query, so a failed check also waits the full interval before the next one.
  Stamp = S.Now;
  if (S.Logging)
    Log(Colors_clNapigator, GetThreadMsg(DYNDNS_CHECK));
  // Waiting is set first as the outcome of each early return below; only an answer with an address
  // field moves the state on.
  DyndnsState = dsWait;
  const std::string &Host = S.CheckHost;
  std::string Answer;
  if (!Ask(Host, "GET http://" + Host + "/\r\n", Answer, Stop))
    return;
  bool Found = false;
  CurrentIp = CheckedAddress(Answer, Found);
  if (!Found)
    return;
  DyndnsState = dsDecide;
  Decide(S);
}

void TDyndnsThread::Decide(const TDyndnsSettings &S) {
  int64_t LastUpdate;
  std::string LastIP;
  {
    std::lock_guard<std::recursive_mutex> Guard(ConfigFileLock);
    const TIniFile Ini(AppDir + "config.tzl");
    // Without a stored time the age comes out as 0, so a first run is not renewed for its age; the
    // empty LastIP differs from a found address and brings the update.
    LastUpdate = Ini.ReadInt64("Dyndns", "LastUpdate", S.Now);
    LastIP = Ini.ReadString("Dyndns", "LastIP", "");
  }
  const TSentOptions Now{S.Mx, S.Wildcard, S.Backmx, S.Offline};
  // The age is taken in 64 bits, so a stored time in the future gives a negative age and no
  // renewal. An age of exactly 2419200 seconds still waits; 2419201 updates.
  DyndnsState = (int64_t{S.Now} - LastUpdate > RenewAfterSeconds || LastIP != CurrentIp || !(Now == Sent))
                    ? dsUpdate
                    : dsWait;
}

void TDyndnsThread::SwitchOff(const std::atomic<bool> &Stop) {
  // Back to the first state, so that a client enabled again starts with a new check instead of
  // waiting out the interval.
  DyndnsState = dsCheck;
  std::unique_lock<std::mutex> Guard;
  if (LockStateUnlessStopped(Guard, Stop))
    Dyndns_Enabled = false;
}

void TDyndnsThread::Update(const TDyndnsSettings &S, const std::atomic<bool> &Stop) {
  if (S.Logging)
    Log(Colors_clNapigator, GetThreadMsg(DYNDNS_UPDATE));
  const std::string &Host = S.UpdateHost;
  const std::string Request = "GET /nic/update?system=" + S.System + "&" + "hostname=" + S.Host + "&" +
                              "myip=" + CurrentIp + "&" + "wildcard=" + (S.Wildcard ? "ON" : "OFF") +
                              "&mx=" + S.Mx + "&" + "backmx=" + (S.Backmx ? "YES&" : "NO&") +
                              "offline=" + (S.Offline ? "YES" : "NO") + " HTTP/1.0\r\n" + "Host: " + Host +
                              "\r\n" + "Authorization: Basic " + Base64Encode(S.User + ":" + S.Pass) +
                              "\r\n" + "User-Agent: " + UserAgent + "\r\n\r\n";
  // If the request fails, Sent and the stored address stay unchanged; the next check then reaches
  // the same decision and the update is tried again.
  DyndnsState = dsWait;
  std::string Answer;
  if (!Ask(Host, Request, Answer, Stop))
    return;
  if (Contains(Answer, "good")) {
    const std::string Ip = CurrentIp;
    const uint32_t Time = S.Now;
    UpdateConfigFile([&](TIniFile &Ini) {
      Ini.WriteString("Dyndns", "LastIP", Ip);
      Ini.WriteInt64("Dyndns", "LastUpdate", Time);
    });
    // Only an accepted update records the options as sent, and the wait for the next check
    // restarts from here.
    Stamp = S.Now;
    Sent = {S.Mx, S.Wildcard, S.Backmx, S.Offline};
    return;
  }
  static const std::pair<const char *, int32_t> Refusals[] = {
      {"badauth", DYNDNS_BADAUTH},    {"!donator", DYNDNS_BADOPTION},  {"notfqdn", DYNDNS_BADHOST},
      {"nohost", DYNDNS_UNKNOWNHOST}, {"!yours", DYNDNS_HOSTNOTYOURS}, {"abuse", DYNDNS_ABUSE}};
  // The default text carries the whole answer. It stays when none of the words below is found, and
  // the client is switched off in that case too.
  std::string Line = GetThreadMsg1(DYNDNS_ERROR, Answer);
  for (const auto &[Word, Text] : Refusals)
    if (Contains(Answer, Word)) {
      Line = GetThreadMsg(Text);
      break;
    }
  DebugLog(Line);
  SwitchOff(Stop);
}

} // namespace

std::string Base64Encode(const std::string &S) {
  static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string Out;
  for (size_t I = 0; I < S.size(); I += 3) {
    const size_t N = std::min<size_t>(3, S.size() - I);
    // Three bytes make 24 bits, read out as four 6-bit indexes. For "Ma", N is 2 and Group is
    // 0x4D6100, giving the indexes 19, 22 and 4 and one filler: "TWE=". The unsigned cast keeps
    // bytes from 0x80 up from spreading their sign over the group.
    uint32_t Group = 0;
    for (size_t K = 0; K < 3; K++)
      Group = Group << 8 | (K < N ? static_cast<unsigned char>(S[I + K]) : 0u);
    for (size_t K = 0; K < 4; K++)
      Out += K <= N ? Alphabet[(Group >> (18 - 6 * K)) & 63] : '=';
  }
  return Out;
}

std::string CheckedAddress(const std::string &Answer, bool &Found) {
  const size_t At = Answer.find("Address:");
  Found = At != std::string::npos;
  if (!Found)
    return {};
  // The colon and the one character after it are skipped; the answer's last character is not taken.
  const size_t Start = At + 9;
  // This test also keeps the length below from wrapping: with Start less than the size, size - 1 -
  // Start is at least 0.
  if (Start >= Answer.size())
    return {};
  // For "Address: X\nY", 12 characters long, Start is 9 and two characters are taken, "X\n"; the
  // cut at the line feed leaves "X", which the last test then turns into an empty result.
  std::string Ip = Answer.substr(Start, Answer.size() - 1 - Start);
  const size_t LineEnd = Ip.find('\n');
  Ip = LineEnd == std::string::npos ? std::string() : Trim(Ip.substr(0, LineEnd));
  // Remote text never goes into the request or the configuration unless it is an address.
  return IsDottedValue(Ip) ? Ip : std::string();
}

void InitDyndns() { DyndnsThread.Start(); }

void StopDyndns() { DyndnsThread.Stop(); }

void NudgeDyndns() { DyndnsThread.Nudge(); }
