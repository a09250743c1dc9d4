#pragma once
// Link I/O for the main loop: sending what a link has queued, receiving and dispatching its frames,
// the end of a link on a socket error, and taking over the connect worker's result. The main loop
// serves the links through ServeLinks; their sockets wait in its readiness set (WatchLink). The frame
// and the send queues are in transport/linkwire.h. Server thread only, unless a comment says otherwise.

#include <cstdint>
#include <string>

class TServer;

// Sends what SendQueue holds within the upload budget; a partial send keeps the rest at the head.
void FlushLink(TServer *Server);
// Reads the link's socket, at most ten times a visit, and dispatches the complete frames; long received
// batches are inflated by the packer's workers and dispatched, in their place, on a later visit. A
// check that drops the link names itself in the debug log.
void ReceiveLink(TServer *Server);
// The socket error or overflow that ends a link: the frames read and still waiting behind a batch being
// inflated run first, then a notice, the servers list refreshed, Delink.
void LinkFailure(TServer *Server, int32_t Error, const std::string &Reason);
// One visit of the main loop to every connected link, the connect workers' results, the login
// time limit, and the links whose peer has taken none of their output for two minutes (dropped). A link is
// read and flushed only when its socket was reported ready, frames wait in it or it has output queued.
void ServeLinks();
// Sends what every connected link has queued (a batch is made of what is pending): called before the
// main loop waits, so that a relay made by a client's command leaves at once, not a step later.
void FlushLinks();
// Milliseconds until a link needs a visit though no socket turns ready and no worker wakes the main loop
// (the login time limit of a link not logged in yet, the time a link's held-back output may wait for
// its peer); -1 when none waits for the clock.
int64_t LinkWaitMs();
// Whether a link holds a whole frame it can dispatch now (left by the command cap of a visit, or behind a
// batch inflated since): the main loop must not wait for the socket, which may have nothing more to tell.
bool LinkReadsWaiting();
// Milliseconds the link's output has waited for a socket that takes nothing; -1 when none waits. The
// wait starts when the peer last took a byte, or when the entry at the head was queued: a slow peer that
// still reads never waits long, however old its queue.
int64_t OutputStalledMs(const TServer *Server);
// Puts the link's socket into the server thread's readiness set: waited on for reading, and for
// writing while output is held back. A ready link ends the main loop's pause.
void WatchLink(TServer *Server);

// A notice for the moderators from outside a dispatch: shown by the server thread as item 20014.
void LinkLog(const std::string &Text);
