#pragma once
// The readiness set of the server thread: one epoll set that holds every listening socket and every
// connection socket once, so that a pass visits only the sockets that have something to read or that
// wait to take more output, however many connections are held. A socket is level-triggered unless its
// owner asks for EPOLLET. A socket joins with a kind and an owner (a TLocalUser for a client
// connection); other kinds of sockets (server links) join the same way. Every call is a no-op while
// the set is not open (engine state driven by hand in tests). Server thread only (or under the state
// mutex).

#include <sys/epoll.h>

#include <cstdint>

enum class TSocketKind : uint8_t { None, Listener, Client, Link };

// One ready socket as the wait reports it.
struct TReadyEvent {
  int32_t Fd;
  TSocketKind Kind;
  void *Owner;
  uint32_t Events; // EPOLLIN, EPOLLOUT, EPOLLERR, EPOLLHUP
};

// Opens (or re-opens empty) the set; False when the platform refuses.
bool OpenReadiness();
void CloseReadiness();
bool ReadinessOpen();

// Registers Fd with its kind and owner and the events it waits for (EPOLLIN and/or EPOLLOUT, with
// EPOLLET or not); a socket that waits for nothing is left out of the set but keeps its kind and
// owner. Calling it again changes the events; the kernel is asked only when they change.
void WatchSocket(int32_t Fd, TSocketKind Kind, void *Owner, uint32_t Events);
// Changes only the events of a watched socket.
void SetWatchEvents(int32_t Fd, uint32_t Events);
// The events Fd is registered for (0 when not watched).
uint32_t WatchEvents(int32_t Fd);
// Forgets Fd (before it is closed or handed to another owner).
void UnwatchSocket(int32_t Fd);

// A flag per watched socket that its owner keeps: a listening socket was reported readable and has not
// been accepted from since (False for a socket that is not watched).
void SetReadyFlag(int32_t Fd, bool Ready);
bool ReadyFlag(int32_t Fd);

// Waits at most Ms (0: only looks) for ready sockets and stores at most Max of them in Events (their
// descriptors and events only); the number stored. A signal does not end the wait early. It reads
// nothing of the table, so the state mutex may be released around it.
int32_t WaitReady(TReadyEvent *Events, int32_t Max, int32_t Ms);
// Fills in the kind and the owner of a reported socket; False when it is no longer watched.
bool ResolveReady(TReadyEvent &Event);

// Ends a wait of the server thread early, from any thread: something it serves changed without a
// socket turning ready (a window command was queued, the server was told to stop, a test moved the
// clock). A no-op before the first set is opened.
void WakeServerThread();
// The last wait was ended that way; the flag is cleared.
bool TakeWake();
// WakeServerThread, unless called by the server thread itself (work it queued for itself).
void WakeFromOtherThread();
