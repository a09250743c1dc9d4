#pragma once
// Talking in channels: public lines (402, 403) and emotes (824) with the shouting, muzzle, moderation,
// length and flood rules, and the flood notice of a linked server (8028). Server thread only.

#include <string>

class TChannel;

void Handler_ChannelMessage();
void Handler_ChannelEmote();
// Link message 8028 <channel> <nick>: the members here learn that a user elsewhere was muzzled for
// flooding the channel.
void Handler_LinkFloodNotice();

// The flood rule for the current local sender's line in Channel: False when the line is dropped
// because the sender has just been muzzled.
bool CheckChannelFlood(TChannel *Channel, const std::string &Text);
