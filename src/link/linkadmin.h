#pragma once
// Opening links: the connect request (client message 10100) and the automatic relink of the main
// loop. Server thread only.

class TServer;

// With Auto False the current command is message 10100 (host[:port], optionally a requester) and
// Server is ignored; with Auto True the given record is linked without checks.
void Handler_ConnectServer(TServer *Server, bool Auto);
// The automatic relink: at most one attempt per call, for the first idle record whose relink time
// has passed, unless a link is being opened or changed state in the last 30 seconds.
void AutoLink();
