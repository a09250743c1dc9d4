#pragma once
// The service nicks OperServ, NickServ and ChanServ: a private message to one of them names a protocol
// message by its first word; the message runs as the sender's own command, answered as private
// messages from the service.

// Called by the private-message handler with the 205 split into CmdParams (word 0 the service nick),
// once the sender's level is known to reach the service.
void Handler_OperServ();
void Handler_NickServ();
void Handler_ChanServ();
