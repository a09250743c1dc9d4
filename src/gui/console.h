#pragma once
// The console user's view: every message the server sends to the built-in console user becomes
// console lines, channel, chat, whois and browse windows, the invitation, or "pm.log" lines.

#include <cstdint>
#include <string>

// The message being handled (number and text).
extern int32_t ConsoleReplyType;
extern std::string ConsoleReplyText;
// The nick that last got the automatic away reply, and when (GetTicks).
extern std::string AwayReplyNick;
extern uint32_t AwayReplyTick;

void ConsoleReply(int32_t MsgType, const std::string &Text);
// The echo of a private message the console user sent: recipient, blank, message.
void ConsoleOwnPrivateMessage(const std::string &Text);
void LogPrivateMessage(const std::string &Nick, const std::string &Msg);
