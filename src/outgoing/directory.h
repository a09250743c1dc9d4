#pragma once
// The client of a server directory, a statistics service that lists this server: one outgoing TCP
// connection over which the server logs in (account name, challenge-response password), announces its
// address and client port, and reports the network's users, files and bytes every few minutes. The two
// directories are twins built on this one class, each with its own settings and texts.
//
// Everything runs on the server thread except the connect attempt: a worker resolves the directory
// (and this server's own name, for the address it announces) and makes the bounded connect. While the
// attempt runs, the socket is the worker's; the server thread looks at the client again when it ends.

#include <atomic>
#include <cstdint>
#include <string>

#include "outgoing/outgoing.h"

// The settings of one directory, the globals of its section.
struct TDirectorySettings {
  const char *CheckName; // the routine named in the exception line
  std::string &Host;
  std::string &Port;
  std::string &User;
  std::string &Password;
  bool &Enabled;
  int32_t &ReportPort;
  std::string &ReportIP;
  bool &AutoDisconnect;
  int32_t &Delay;
  bool *FakeIP;    // announce the address in decimal form; nil: this directory has no such setting
  bool &LogSwitch; // [Log] Napigator or [Log] Dagsta
  bool FullStats;  // the periodic STATS line carries searches and transfers
  // Texts ERROR, REPLY, SEND, RESOLVED, DISCONNECT, NORESOLVE, CONNECTED, CONNECTING, NOCONNECT,
  // NOWELCOME, AUTODISCONNECT.
  int32_t Texts[11];
};

class TDirectoryClient {
public:
  explicit TDirectoryClient(const TDirectorySettings &S) : S(S) {}
  TDirectoryClient(const TDirectoryClient &) = delete;
  TDirectoryClient &operator=(const TDirectoryClient &) = delete;

  // Once before the server thread's loop.
  void Init();
  // Once per pass of the server thread.
  void Check();
  // Drops the connection. A running attempt is left alone while the server runs; the shutdown stops
  // and joins it.
  void Disconnect();

  void Connect();
  bool SendLine(const std::string &Text, bool Log);
  void SendStats();
  // Reads what arrived and acts on each complete reply line.
  void ReadReply();

  // The connection, -1 when there is none.
  int32_t Socket() const { return FSocket; }
  const std::string &Challenge() const { return FChallenge; }
  bool Connecting() const { return Attempt.Busy(); }
  // Switched off, without a connection or an attempt: Check has nothing to look at.
  bool Quiet() const { return !S.Enabled && FSocket == -1 && !Attempt.Busy(); }

private:
  enum TText {
    tError,
    tReply,
    tSend,
    tResolved,
    tDisconnect,
    tNoResolve,
    tConnected,
    tConnecting,
    tNoConnect,
    tNoWelcome,
    tAutoDisconnect
  };

  const TDirectorySettings &S;
  std::atomic<int32_t> FSocket{-1};
  // The word after the welcome code (" " when there was none); empty until a welcome came.
  std::string FChallenge;
  std::atomic<uint32_t> ConnectStamp{0};
  std::atomic<uint32_t> StatsStamp{0};
  TWorker Attempt;
  // The start of a reply line whose end has not arrived yet.
  std::string Partial;
  // This server's own address as the attempt resolved it (for IPPORT without ReportIP).
  std::string OwnAddress;

  bool Usable();
  void Say(TText Text, const std::string &P1 = {}, bool Always = false);
  void ReplyLine(const std::string &Line);
  void LoggedIn(const std::string &Line);
  // The worker: resolve, connect, hand the socket over.
  void RunAttempt(const std::atomic<bool> &Stop, int32_t Sock, std::string Host, std::string Port,
                  std::string OwnName, bool Logging);
  void CloseOwnSocket(int32_t Sock);
};

// The two directories this server reports to, each built from its own section of the settings.
extern TDirectoryClient Napigator;
extern TDirectoryClient Dagsta;

// Connect when enabled and fully configured: once before the server thread's loop.
void InitNapigator();
void InitDagsta();
// Serve the directory connection: once per pass of the server thread.
void CheckNapigator();
void CheckDagsta();
// Drop the connection (the operator's button, the shutdown).
void NapigatorDisconnect();
void DagstaDisconnect();
