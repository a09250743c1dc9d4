#include "loop/engine.h"

#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "base/classes2.h"
#include "base/framereader.h"
#include "base/logging.h"
#include "base/msgids.h"
#include "base/slxsock.h"
#include "base/ticks.h"
#include "base/vars.h"
#include "config/lang.h"
#include "config/settings.h"
#include "config/textids.h"
#include "loop/hooks.h"
#include "loop/localusers.h"
#include "loop/readiness.h"

int64_t TotalQueuedOutput = 0;
int64_t OutputLimit = MaxTotalOutput;
bool LinkPending = false;

namespace {

// Connections to read (socket readable, or whole frames left in the buffer by the frame budget): those
// that turned ready since the last read step, and those the time slice of a read step left waiting.
// The waiting ones are served from the front and join at the back, so a step costs what it serves, however
// many wait.
std::vector<TLocalUser *> ReadyList;
std::deque<TLocalUser *> WaitingList;
// Some connection of ReadyList holds bytes the next read step is to read: the pause ends at once, as
// the socket's readiness would end it (it is reported once only).
bool ReadyHasBytes = false;
// A read step stops after this long; the connections it did not reach wait for the next pass. Short, so
// that a message waits for little more than one step wherever it comes in a pass: every request is
// cheap or comes in pieces (long answers go on in later steps, DeferAnswer).
constexpr auto ReadSlice = std::chrono::microseconds(250);
// Connections with bulk output left for the next round. A round stops after RoundSlice (a share for a
// hundred connections is several megabytes); the connections it did not reach come first in the next.
std::vector<TLocalUser *> RoundList;
constexpr auto RoundSlice = std::chrono::microseconds(500);
// Connections whose output waits for the upload budget, and whose reading waits for the download
// budget.
std::vector<TLocalUser *> BudgetList;
std::vector<TLocalUser *> MutedList;
// Connections whose bulk output is held for their search, in the order their holds began; Serial tells a
// later hold of the same connection from this one.
struct THold {
  TLocalUser *Conn;
  uint32_t Serial;
  std::chrono::steady_clock::time_point Until;
};
std::deque<THold> HoldList;
// Smoothed time from relaying a search to its last end (NoteSearchAnswered).
std::chrono::microseconds AnswerTime{0};
// A search was relayed since EndOverdueSearches last found none pending.
bool SearchesRelayed = false;

bool DownloadBudgetSpent() { return Server_MaxBandwidthDown > 0 && BytesRecvWindow >= RecvBudget; }

// A client socket is reported when bytes arrive, not for as long as it holds some: the connection
// remembers that it may hold unread bytes (ReadReady) until a read finds it empty, and a read step
// that leaves it unread or stops before emptying it keeps it listed. A connection left waiting by the
// time slice thus costs no call to the kernel, however long it waits. The end of the peer's stream is
// reported with the bytes before it (EPOLLRDHUP): a short read of those bytes then does not mean the
// socket is empty (PeerEnded).
constexpr uint32_t ReadEvents = EPOLLIN | EPOLLET | EPOLLRDHUP;

bool WantsReading(const TLocalUser *Conn) {
  return Conn->Socket != -1 && Conn->Stamp != 0 && (Conn->Options & optCloseAfterFlush) == 0;
}

void MarkReady(TLocalUser *Conn, bool Readable) {
  Conn->ReadReady = Conn->ReadReady || Readable;
  if (!Conn->InReadyList) {
    Conn->InReadyList = true;
    ReadyList.push_back(Conn);
  }
}

void HandleClientEvent(TLocalUser *Conn, int32_t Fd, uint32_t Events, bool &Due) {
  if (Conn->Socket != Fd) {
    UnwatchSocket(Fd);
    return;
  }
  const bool Broken = (Events & (EPOLLERR | EPOLLHUP)) != 0;
  if ((Events & (EPOLLRDHUP | EPOLLERR | EPOLLHUP)) != 0)
    Conn->PeerEnded = true;
  if ((WatchEvents(Fd) & EPOLLOUT) != 0 && (Events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) != 0) {
    Conn->Flush(true);
    if (Conn->Socket != Fd)
      return;
  }
  if ((Events & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP)) == 0)
    return;
  if (!WantsReading(Conn)) {
    // Nothing more is read from it: the socket stops ending the waits. A broken one is not waited for
    // at all; its connection is dropped by the time-outs.
    UpdateConnectionWatch(Conn);
    if (Broken)
      SetWatchEvents(Fd, 0);
    return;
  }
  if (Conn->User && DownloadBudgetSpent()) {
    Conn->ReadMuted = true;
    MutedList.push_back(Conn);
    UpdateConnectionWatch(Conn);
    return;
  }
  MarkReady(Conn, true);
  ReadyHasBytes = true;
  Due = true;
}

template <typename List> void EraseFrom(List &L, TLocalUser *Conn, bool &Flag) {
  if (!Flag)
    return;
  Flag = false;
  std::erase(L, Conn);
}

} // namespace

void WatchConnection(TLocalUser *Conn) {
  if (Conn->Socket == -1)
    return;
  WatchSocket(Conn->Socket, TSocketKind::Client, Conn, WantsReading(Conn) ? ReadEvents : 0u);
}

void UpdateConnectionWatch(TLocalUser *Conn) {
  if (Conn->Socket == -1 || !ReadinessOpen())
    return;
  uint32_t Events = 0;
  if (WantsReading(Conn) && !Conn->ReadMuted && !Conn->AnswerRest)
    Events |= ReadEvents;
  if (Conn->WaitsWritable())
    Events |= EPOLLOUT;
  SetWatchEvents(Conn->Socket, Events);
}

void NoteFlushEnd(TLocalUser *Conn) {
  if (!ReadinessOpen())
    return;
  if (Conn->FlushStop == stopSlice && !Conn->InRoundList) {
    Conn->InRoundList = true;
    RoundList.push_back(Conn);
  } else if (Conn->FlushStop == stopBudget && !Conn->InBudgetList) {
    Conn->InBudgetList = true;
    BudgetList.push_back(Conn);
  }
  UpdateConnectionWatch(Conn);
}

void DeferAnswer(TLocalUser *Conn, std::unique_ptr<TAnswerRest> Rest) {
  Conn->AnswerRest = std::move(Rest);
  // Without the readiness set every connection is read in every step anyway.
  if (!ReadinessOpen())
    return;
  if (!Conn->InReadyList) {
    Conn->InReadyList = true;
    WaitingList.push_back(Conn);
  }
  UpdateConnectionWatch(Conn);
}

void HoldSearchOutput(TLocalUser *Conn) {
  SearchesRelayed = true;
  if (!ReadinessOpen() || Conn->Socket == -1)
    return;
  Conn->BulkHeld = true;
  const auto Now = std::chrono::steady_clock::now();
  Conn->HoldBegan = Now;
  // With a hold time that shrank, this hold may lapse before the one ahead of it; it is then released
  // with that one, still within SearchHoldLimit of its start.
  HoldList.push_back({Conn, ++Conn->HoldSerial, Now + CurrentHoldTime()});
}

void RenewSearchHold(TLocalUser *Conn) {
  if (!ReadinessOpen() || Conn->Socket == -1 || Conn->SearchPending == 0)
    return;
  Conn->BulkHeld = true;
  HoldList.push_back({Conn, ++Conn->HoldSerial, std::chrono::steady_clock::now() + CurrentHoldTime()});
}

void NoteSearchAnswered(TLocalUser *Conn) {
  if (Conn->HoldBegan == std::chrono::steady_clock::time_point{})
    return;
  const auto Took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                          std::exchange(Conn->HoldBegan, {}));
  // Smoothed over the last few answers, so that one slow answer does not stretch every hold.
  AnswerTime += (std::min<std::chrono::microseconds>(Took, SearchHoldLimit) - AnswerTime) / 8;
}

std::chrono::microseconds CurrentHoldTime() {
  return std::clamp<std::chrono::microseconds>(2 * AnswerTime, SearchHoldTime, SearchHoldLimit);
}

void ReleaseDueHolds() {
  if (HoldList.empty())
    return;
  const auto Now = std::chrono::steady_clock::now();
  while (!HoldList.empty()) {
    const THold &Hold = HoldList.front();
    TLocalUser *Conn = Hold.Conn;
    // A search that ended took its hold with it.
    const bool Live = Conn->HoldSerial == Hold.Serial && Conn->HoldsBulk();
    if (Live && Hold.Until > Now)
      return;
    HoldList.pop_front();
    if (Live)
      Conn->ReleaseHold();
  }
}

int32_t HoldWaitMs() {
  if (HoldList.empty())
    return -1;
  const auto Left =
      std::chrono::ceil<std::chrono::milliseconds>(HoldList.front().Until - std::chrono::steady_clock::now());
  return static_cast<int32_t>(std::max<int64_t>(Left.count(), 0));
}

void ForgetConnection(TLocalUser *Conn) {
  if (Conn->BulkHeld || Conn->HoldSerial != 0)
    std::erase_if(HoldList, [Conn](const THold &Hold) { return Hold.Conn == Conn; });
  Conn->BulkHeld = false;
  if (Conn->InReadyList)
    std::erase(WaitingList, Conn);
  EraseFrom(ReadyList, Conn, Conn->InReadyList);
  EraseFrom(RoundList, Conn, Conn->InRoundList);
  EraseFrom(BudgetList, Conn, Conn->InBudgetList);
  EraseFrom(MutedList, Conn, Conn->ReadMuted);
  Conn->ReadReady = false;
}

namespace {
TReadyEvent Found[512];
int32_t FoundCount = 0;
} // namespace

void WaitForSockets(int32_t Ms) { FoundCount = WaitReady(Found, 512, Ms); }

bool HandleReadiness() {
  const int32_t N = std::exchange(FoundCount, 0);
  bool Due = TakeWake();
  for (int32_t I = 0; I < N; I++) {
    TReadyEvent &E = Found[I];
    if (!ResolveReady(E))
      continue;
    try {
      if (E.Kind == TSocketKind::Client) {
        HandleClientEvent(static_cast<TLocalUser *>(E.Owner), E.Fd, E.Events, Due);
      } else {
        // A listening socket is accepted from by the next Accept, and a link is read by the next visit
        // to the links; other kinds are served by their steps.
        if (E.Kind == TSocketKind::Listener ||
            (E.Kind == TSocketKind::Link && (E.Events & (EPOLLIN | EPOLLERR | EPOLLHUP))))
          SetReadyFlag(E.Fd, true);
        Due = true;
      }
    } catch (const std::exception &Ex) {
      DebugLog(std::string("Exception in CollectReadiness : ") + Ex.what());
    }
  }
  return Due;
}

bool OutputRoundsLeft() { return !RoundList.empty(); }

void ServeOutputRound() {
  std::vector<TLocalUser *> Round;
  Round.swap(RoundList);
  for (TLocalUser *Conn : Round)
    Conn->InRoundList = false;
  const auto Start = std::chrono::steady_clock::now();
  size_t I = 0;
  for (; I < Round.size() && (I == 0 || std::chrono::steady_clock::now() - Start <= RoundSlice); I++) {
    TLocalUser *Conn = Round[I];
    // A connection released during this round has left the list it was taken from: skip it.
    if (Conn->Socket == -1 || Conn->Stamp == 0 || Conn->InRoundList)
      continue;
    try {
      Conn->Flush(true);
    } catch (const std::exception &E) {
      DebugLog(std::string("Exception in ServeOutputRound : ") + E.what());
    }
  }
  if (I < Round.size()) {
    std::vector<TLocalUser *> Next;
    for (; I < Round.size(); I++) {
      TLocalUser *Conn = Round[I];
      if (Conn->Socket != -1 && Conn->Stamp != 0 && !Conn->InRoundList) {
        Conn->InRoundList = true;
        Next.push_back(Conn);
      }
    }
    Next.insert(Next.end(), RoundList.begin(), RoundList.end());
    RoundList.swap(Next);
  }
  EnforceOutputBound();
}

void EndOverdueSearches() {
  bool Pending = false;
  for (int32_t I = 0; db_local && I < db_local->Count; I++) {
    auto *Conn = LocalAt(I);
    if (Conn->User && Conn->SearchPending > 0 && Conn->Socket != -1 && Conn->Stamp != 0 &&
        CurrentTick - Conn->SearchStamp > static_cast<uint32_t>(Server_TimeoutRemoteSearch)) {
      Conn->SearchPending = 0;
      Conn->SendCommand(MsgSearchEnd, "");
    }
    Pending = Pending || Conn->SearchPending > 0;
  }
  SearchesRelayed = Pending;
}

bool RelayedSearchesPending() { return SearchesRelayed; }

void ReceiveReady() {
  WaitForSockets(0);
  HandleReadiness();
  if (!MutedList.empty() && !DownloadBudgetSpent()) {
    std::vector<TLocalUser *> Muted;
    Muted.swap(MutedList);
    for (TLocalUser *Conn : Muted) {
      Conn->ReadMuted = false;
      UpdateConnectionWatch(Conn);
    }
  }
  if (!BudgetList.empty()) {
    std::vector<TLocalUser *> Held;
    Held.swap(BudgetList);
    for (TLocalUser *Conn : Held)
      Conn->InBudgetList = false;
    for (TLocalUser *Conn : Held)
      if (Conn->Socket != -1 && Conn->Stamp != 0 && !Conn->InBudgetList)
        Conn->Flush(true);
  }
  // The connections that turned ready since the last step come first, in the order of db_local, for
  // half the time slice; then those left waiting, oldest first, for the rest of it. At least one of each
  // is read. What is not reached waits for the next step: the waiting ones first, then the fresh ones. A
  // few heavy requests (browses of long lists) hold up the messages of others for about one slice, and
  // every ready connection is read within a round of the waiting list.
  std::vector<TLocalUser *> Fresh;
  Fresh.swap(ReadyList);
  ReadyHasBytes = false;
  std::sort(Fresh.begin(), Fresh.end(),
            [](const TLocalUser *A, const TLocalUser *B) { return A->Serial < B->Serial; });
  for (TLocalUser *Conn : Fresh)
    Conn->InReadyList = false;
  // Only those that waited before this step; whatever joins meanwhile comes after them.
  const size_t Waited = WaitingList.size();
  const auto Start = std::chrono::steady_clock::now();
  int32_t Served = 0;
  // Reads one connection; False once the server stops.
  auto Serve = [&Served](TLocalUser *Conn) -> bool {
    if (Served % 20 == 10)
      CpuThrottle();
    if (Served % 100 == 30)
      LinkHooks.ServeLinks();
    Served++;
    // Marked again meanwhile (read through a nested dispatch, or released and reused).
    if (Conn->InReadyList)
      return Running;
    // The read clears ReadReady once it finds the socket empty.
    if (Conn->Stamp != 0 && Conn->Socket != -1)
      ReceiveData(Conn, Conn->ReadReady);
    const bool Open = Conn->Stamp != 0 && Conn->Socket != -1;
    // An answer still in pieces waits its turn with the connections left waiting; frames the budget
    // left in the buffer are dispatched in the next step, and a socket the step did not empty is read
    // again then: no new report of it may come.
    if (Open && Conn->AnswerRest && !Conn->InReadyList) {
      Conn->InReadyList = true;
      WaitingList.push_back(Conn);
    } else if (Open && WantsReading(Conn) && HasWholeFrame(Conn)) {
      // The frames wait in the buffer, not in the socket: no report of the kernel would end the pause
      // for them, so the pause only looks. With the download budget spent they are not read before the
      // budget grows, and the pause waits as usual.
      MarkReady(Conn, false);
      if (!Conn->User || !DownloadBudgetSpent())
        ReadyHasBytes = true;
    } else if (Open && WantsReading(Conn) && Conn->ReadReady && !Conn->AnswerRest && !Conn->ReadMuted) {
      // The read stopped before it found the socket empty (it got all it asked for, or the budget came
      // first): the socket is read again in the next step. Asking the kernel first would cost as much
      // as that read, and a client that sends much seldom stops exactly at a read's end.
      if (Conn->User && DownloadBudgetSpent()) {
        Conn->ReadMuted = true;
        MutedList.push_back(Conn);
        UpdateConnectionWatch(Conn);
      } else {
        MarkReady(Conn, false);
        ReadyHasBytes = true;
      }
    }
    if (TotalQueuedOutput > OutputLimit)
      EnforceOutputBound();
    return Running;
  };
  size_t F = 0;
  try {
    bool Go = true;
    for (; Go && F < Fresh.size() && (F == 0 || std::chrono::steady_clock::now() - Start <= ReadSlice / 2);)
      Go = Serve(Fresh[F++]);
    for (size_t W = 0; Go && W < Waited && !WaitingList.empty() &&
                       (W == 0 || std::chrono::steady_clock::now() - Start <= ReadSlice);
         W++) {
      TLocalUser *Conn = WaitingList.front();
      WaitingList.pop_front();
      Conn->InReadyList = false;
      Go = Serve(Conn);
    }
  } catch (const std::exception &) {
    DebugLog("Exception in ReceiveData 1");
  }
  // The fresh ones not reached wait behind the others (the kernel does not report them again).
  for (size_t I = F; I < Fresh.size(); I++) {
    TLocalUser *Conn = Fresh[I];
    if (Conn->InReadyList)
      continue;
    Conn->InReadyList = true;
    WaitingList.push_back(Conn);
  }
}

bool HasWholeFrame(const TLocalUser *Conn) {
  const char *B = Conn->RecvBuffer.data();
  if (WholeFrame(B, Conn->RecvLen, (Conn->Options & optBigEndian) != 0))
    return true;
  // Before login the first frame may still switch the byte order.
  return !Conn->User && (WholeFrame(B, Conn->RecvLen, false) || WholeFrame(B, Conn->RecvLen, true));
}

bool ReadsWaiting() { return !WaitingList.empty() || ReadyHasBytes; }

bool EngineIdle() {
  return ReadyList.empty() && WaitingList.empty() && RoundList.empty() && BudgetList.empty() &&
         MutedList.empty() && HoldList.empty();
}

void EnforceOutputBound() {
  if (TotalQueuedOutput <= OutputLimit || !db_local)
    return;
  std::vector<TLocalUser *> Queued;
  for (int32_t I = 0; I < db_local->Count; I++) {
    auto *Conn = LocalAt(I);
    if (Conn != ConsoleUser && Conn->QueuedBytes > 0)
      Queued.push_back(Conn);
  }
  std::sort(Queued.begin(), Queued.end(),
            [](const TLocalUser *A, const TLocalUser *B) { return A->QueuedBytes > B->QueuedBytes; });
  const int64_t Target = OutputLimit / 4 * 3;
  for (TLocalUser *Conn : Queued) {
    if (TotalQueuedOutput <= Target)
      break;
    const int64_t Size = Conn->QueuedBytes;
    // Its reader has taken nothing for the longest: its queue goes, and the connection with it.
    Conn->DropOutput();
    if (Conn->Socket != -1 && Conn->Stamp != 0)
      ClientHooks.DisconnectUser(
          Conn, "",
          GetMsg5(DISCONNECT_SOCKETERR, Conn->GetNick(), Conn->GetClient(), std::to_string(ENOBUFS),
                  SockErrorText(ENOBUFS) + ", " + std::to_string(Size) + " bytes queued"),
          "Flush", true, true);
    Conn->DropOutput();
  }
  // The queues were many small blocks: give the freed pages back to the system.
  malloc_trim(0);
}
