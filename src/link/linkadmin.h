#pragma once
// Link administration: opening links (client message 10100) and the automatic relink of the main
// loop, closing (10101) and dropping (10110) direct links, forgetting idle records (10111), and the
// list of servers a restricted server may connect to (8122). Server thread only.

class TServer;

// With Auto False the current command is message 10100 (host[:port], optionally a requester) and
// Server is ignored; with Auto True the given record is linked without checks.
void Handler_ConnectServer(TServer *Server, bool Auto);
// The automatic relink: at most one attempt per call, for the first idle record whose relink time
// has passed, unless a link is being opened or changed state in the last 30 seconds.
void AutoLink();
// 10101 <server> [<requester>]: the peer is asked to drop the link (unless it lags), then it is closed.
void Handler_ServerDisconnect();
// 10110 <server>: the link is closed without asking the peer.
void Handler_KillServer();
// 10111 <server> [<nick>]: an idle record is forgotten; the nick only from the console's queued item.
void Handler_RemoveServer();
// 8122 [<password> add|del|delete <name>]: shows or changes [Server] RestrictedList.
void Handler_RestrictedList();
