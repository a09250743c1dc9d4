#pragma once
// A channel's own staff: invitations (430, 10210, 432), channel operators (10204, 10205), lines only
// the operators see (8118, 10208), the channel modes (10209) and voices in moderated channels (10211,
// 10212). Server thread only.

void Handler_Invite();
void Handler_InviteDecline();
void Handler_ChannelOp();
void Handler_ChannelDeop();
void Handler_ChannelOpEmote();
void Handler_ChannelOpSay();
void Handler_ChannelMode();
void Handler_ChannelVoice();
void Handler_ChannelDevoice();
