#pragma once
// The IP replacement list ("ips.tzl"): addresses of clients that other users cannot reach (this
// computer, the operator's home network) are rewritten once, at login, into a public one. The same
// file may fix the server's own address, the IP of the console user's online record.
//
// Host-name values are never resolved on the server thread: every name of the file (and the server's
// own name) is resolved in the background at load and at every refresh, and a login uses the last
// result; a name without a result yet does not resolve.

#include <cstdint>
#include <string>

class TNapCmdExList;

// Entry kinds (Id of an IpList item): Text1 the key, Text2 the value.
constexpr int32_t ipWildcard = 1; // the key is a mask
constexpr int32_t ipHost = 2;     // an exact key with a host-name value
constexpr int32_t ipDotted = 3;   // an exact key with a dotted value

// The entries in file order; nil before LoadIps and after SaveIps.
extern TNapCmdExList *IpList;
// The value of the "_local_" line, empty when there is none.
extern std::string LocalIpReplacement;

// A value is dotted when it holds only digits and dots (the empty text too); anything else is a host
// name (or "_server_").
bool IsDottedValue(const std::string &Value);
// Takes one line of the file: "_local_" sets LocalIpReplacement, any other line of exactly two words
// whose first is not "#" adds an entry. Every word is trimmed. False when the line holds neither.
bool AddIpLine(const std::string &Line);

// Reads the file into a new list (a missing file leaves it empty), then RefreshServerIp.
void LoadIps();
// Writes "ips.tzl" (unless it existed but could not be read at load) and frees the list; a running
// resolution is stopped first, so it never writes into what the shutdown frees.
void SaveIps();
// The address to record for a client seen from Peer on the local address Local; OwnIp is the server's
// own address, which "_server_" stands for.
uint32_t ReplacedIpFor(uint32_t Peer, uint32_t Local, uint32_t OwnIp);
// Recomputes the server's own address: at once for a dotted "_local_" value, else in the background
// (one resolution at a time: a refresh while one runs starts none). The result goes to
// StateNotify.OwnIpFound.
void RefreshServerIp();
// The background resolution still runs.
bool IpResolverBusy();
