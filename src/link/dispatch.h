#pragma once
// The link dispatcher: every frame a linked server sends is handled here, either by a link message of
// its own (floods, routed messages, statistics, batches, state changes) or, for any other number, as
// the client message of a user behind that link. Also the teardown of a link. Server thread only.

#include <string>
#include <string_view>

class TServer;
struct TPackJob;

// Dispatches the current command cmd as a message of Server.
void ProcessServerCommand(TServer *Server);
// Dispatches a received batch of Server that a worker has inflated (or found damaged) as its 8016.
void DispatchInflated(TServer *Server, const TPackJob &Batch);
// Tears a link down: the servers behind it, its users, the totals. Notify adds the moderators'
// notice; Reason names the cause.
void Delink(TServer *Server, bool Notify, const std::string &Reason);
// An 8003 flood's payload is being run.
bool RunningFlood();
// The text after the first N blank-separated words, as it is (nothing when there are fewer words).
std::string_view TextAfterWords(std::string_view Text, int N);

// Link message handlers of the dispatcher itself.
void RelayUserCommand();
void Handler_ForwardAllServers();
void Handler_SrvRelay();
void Handler_SrvRemoteDisconnect();
void Handler_RemoteStats();
void Handler_DeliverRemote();
void Handler_Decompress();
