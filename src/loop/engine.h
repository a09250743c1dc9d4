#pragma once
// Which connections a pass serves. The readiness set (loop/readiness.h) says which sockets have
// something to read or take output again; beside it the engine keeps short lists of the connections
// that have work of their own: frames left in the receive buffer by the frame budget, bulk output
// left by the fair share of a round, output held back by the upload budget, reading held back by the
// download budget. A pass touches those and nothing else, so idle connections cost nothing per pass.
//
// Reading is fair too: a read step has a time slice (loop/engine.cpp), the connections it does not
// reach are read first thing in the next steps, and the ones that just turned ready get half of every
// slice, so a few heavy requests do not hold up everybody's messages for long.
//
// Output is fair: a flush sends a connection's normal queue, but at most BulkSliceBytes of its bulk
// queue; the rest leaves in later rounds, one slice per connection each, which the pauses run while
// no socket wants reading. Chat and control messages of others never wait behind a whole browse.
//
// All output queues together are bounded (OutputLimit): past it the connections with the largest
// queues are dropped first and their memory is given back.
//
// Server thread only (or under the state mutex). Without an open readiness set (engine driven by hand)
// nothing is watched and ReceiveAll walks every connection.

#include <chrono>
#include <cstdint>
#include <memory>

class TLocalUser;
class TAnswerRest;

// The most bulk output one connection sends per flush or round, and the size at which a batch of result
// lines is cut into a node of its own.
constexpr int64_t BulkSliceBytes = 64 * 1024;
constexpr int64_t BulkNodeBytes = 16 * 1024;

// Bytes waiting in every connection's queues together, and the bound past which connections are
// dropped, largest queue first, until they are back under three quarters of it.
constexpr int64_t MaxTotalOutput = 256LL * 1024 * 1024;
extern int64_t TotalQueuedOutput;
// MaxTotalOutput unless a test lowers it.
extern int64_t OutputLimit;

// Why the last flush of a connection stopped with output left.
enum : uint8_t { stopNone, stopSocketFull, stopSlice, stopBudget };

// A connection joins the readiness set at accept and leaves it when its socket is closed.
void WatchConnection(TLocalUser *Conn);
// Brings the events the connection waits for up to date (reading unless closing or held back, writing
// while a full socket holds output back).
void UpdateConnectionWatch(TLocalUser *Conn);
// Called by Flush: where the connection's remaining output waits (the socket, the next round, or the
// next pass when the upload budget is used up).
void NoteFlushEnd(TLocalUser *Conn);
// Removes the connection from every list of the engine (reset, destruction).
void ForgetConnection(TLocalUser *Conn);
// Hands the rest of a long answer to the read steps: from now on each step Conn is served in runs one
// piece of it (after the connections that turned ready, like one left waiting), and Conn's own frames
// are read again once the answer is whole.
void DeferAnswer(TLocalUser *Conn, std::unique_ptr<TAnswerRest> Rest);

// The answer of a search relayed to the links comes in pieces: the local lines at once, then the lines
// of each server as its answer arrives. The searcher's bulk output is held back until the last end
// arrives (its 202 then leaves with every line in one send, as on a single server), but no longer than
// the hold time: after that the lines leave as they come, until an end of another server holds them
// again (RenewSearchHold). A message of the normal queue ends the hold early, after the held lines. The
// hold time follows how fast the links answer: twice the recent time from a relay to its last end, at
// least SearchHoldTime and at most SearchHoldLimit. On a busy network the answers take longer than the
// least hold, and a lapsed hold costs the searcher a send for every piece that comes after it; on a
// loaded machine they take tens of milliseconds.
constexpr auto SearchHoldTime = std::chrono::milliseconds(5);
constexpr auto SearchHoldLimit = std::chrono::milliseconds(200);
// Starts the hold for Conn, whose search was just relayed.
void HoldSearchOutput(TLocalUser *Conn);
// An end of Conn's relayed search arrived and others are still awaited: the network is answering, so
// the lines queued so far (and those still to come) are held for another hold time, lapsed or not,
// and leave with the next pieces rather than each in a send of its own.
void RenewSearchHold(TLocalUser *Conn);
// The last end of Conn's relayed search arrived: its time since the relay feeds the hold time.
void NoteSearchAnswered(TLocalUser *Conn);
// The hold time a search relayed now gets.
std::chrono::microseconds CurrentHoldTime();
// Ends the holds whose time is up.
void ReleaseDueHolds();
// Milliseconds until the next hold lapses (rounded up); -1 when nothing is held.
int32_t HoldWaitMs();

// Waits at most Ms for ready sockets (without the state mutex), then, with it, handles what the wait
// found: writable sockets are flushed, readable ones are remembered for the next read step. True when
// a socket wants reading or accepting (the pause ends).
void WaitForSockets(int32_t Ms);
bool HandleReadiness();
// Ends the remote searches whose answers are overdue (message 202), as the read of a connection does.
void EndOverdueSearches();
// A search relayed to the links may still be waiting for its ends on some connection (true from the
// relay until a look at every connection finds none).
bool RelayedSearchesPending();
// Bulk output is left for later rounds.
bool OutputRoundsLeft();
// One slice of bulk output for every connection that has some left.
void ServeOutputRound();
// Reads and dispatches the connections that are ready, in the order of db_local.
void ReceiveReady();
// Conn's receive buffer holds at least one whole frame (in either byte order before login, when the
// order is still open).
bool HasWholeFrame(const TLocalUser *Conn);
// Connections the time slice of the last read step left waiting, or sockets known to hold unread
// bytes: the next pause ends at once.
bool ReadsWaiting();
// No connection has work the engine keeps for later (reading, frames, bulk rounds, budget hold-backs,
// held search output): only a socket turning ready or a timer can bring new work.
bool EngineIdle();

// Drops the connections with the largest queues while all queues together exceed OutputLimit.
void EnforceOutputBound();

// An outgoing link is being opened or a link's state exchange runs: a read step takes fewer frames of
// each client meanwhile.
extern bool LinkPending;
