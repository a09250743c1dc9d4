#pragma once
// Joining and leaving a channel with the notices they send, and the channel's own deliveries: its
// topic, its MOTD, notices to its operators, lines to its local members and relays to the linked
// servers that carry its members. Server thread only.

#include <cstdint>
#include <string>

class TChannel;
struct TOnlineUser;

// The caller has made every permission and limit check. Tells the members and the linked servers,
// sends the joiner the member list, topic, MOTD and notices, and sets his InChannel flag.
void JoinChannelUser(TChannel *Channel, TOnlineUser *User);
// Tells the user, the members and the linked servers, and updates his InChannel flag; never removes
// the channel.
void PartChannelUser(TChannel *Channel, TOnlineUser *User);
// A new, non-empty topic is stored and sent to every local member as 410.
void SetChannelTopic(TChannel *Channel, const std::string &NewTopic);
// 403 <channel> Server <Text> to every member that is an operator of the channel, local or remote.
void SendToChannelOps(const TChannel *Channel, const std::string &Text);
// MsgType with Text to the linked servers that carry members: one server directly, several through
// the relay to every link.
void RelayToMemberServers(const TChannel *Channel, int32_t MsgType, const std::string &Text);
// The MOTD as 824 lines, comments left out, variables expanded for User; with QuoteToBackquote a
// double quote becomes a backquote, as each line goes out in double quotes (the join and the text
// command both ask for it).
void SendChannelMotd(const TChannel *Channel, TOnlineUser *User, bool QuoteToBackquote);
void SendToLocalMembers(const TChannel *Channel, int32_t MsgType, const std::string &Text);
// Every way out of a channel: PartChannelUser, then a channel left empty that is not registered is
// removed.
void LeaveChannel(TChannel *Channel, TOnlineUser *User);
// LeaveChannel of every channel the user is in, from the last channel to the first (going offline).
void LeaveAllChannels(TOnlineUser *User);
