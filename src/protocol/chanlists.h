#pragma once
// The channel lists (617, 827), topics (410) and the channels' own ban lists (420, 422, 8111, 423,
// 424). The lists answer as protocol lines, or as readable reply lines to the service nicks and typed
// text commands. Server thread only.

void Handler_ListChannels();
void Handler_ListAllChannels();
void Handler_ChannelTopic();
void Handler_ChannelBanList();
// 422 <channel> <mask>, and 8111 <channel> <nick>, which bans the nick at its current address.
void Handler_ChannelBan();
void Handler_ChannelUnban();
void Handler_ChannelBanClear();
