#pragma once
// Channel administration: emptying (820) and dropping (10207) a channel, its level (823) and user
// limit (826), kicking a member (829), the member list (830), and the moderators' list of every online
// user with its filters (831). Server thread only.

void Handler_ClearChannel();
void Handler_DropChannel();
void Handler_ChannelLevel();
void Handler_ChannelLimit();
void Handler_ChannelKick();
void Handler_ChannelUserList();
void Handler_UserList();
