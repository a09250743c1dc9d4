#pragma once
// Typed text commands: a channel line starting with ">" or "~", a command of the remote-administration
// web page (8140) and a line of the operator console (8143). The interpreters answer simple queries
// themselves and turn everything else into an ordinary message that runs through ProcessCommand as
// source kind 4, so its own handler does the work and checks the sender again. The ">admin" and
// ">server" families live in textadmin.cpp and textserver.cpp; the service nicks in services.cpp.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

inline constexpr const char *HelpTitle = "Brenvolt 3.0.0 (build 115 - 28 February 2004) help.";

// A channel line (its first character included); CmdChannel and query are set by the caller.
void Cmd_Channel(const std::string &Text);
// 8140: the web page's command, run for the requester its connection names (AdminNick, AdminLevel).
void Handler_RemoteAdminCommand();
// 8143: a console line, run as the console user.
void Handler_ConsoleCommand();

// The ">admin" and ">server" families with the text after their word. They set cmd.id and cmd.cmd
// for the caller to re-dispatch, or answer directly and leave cmd.id 0.
void Cmd_Admin(const std::string &Text);
void Cmd_Server(const std::string &Text);

// The message a typed command names, for the command log's masking of passwords: Word is the command
// word without its command character, Sub the word after it. Sets ArgWord to the position of the
// message's first word, counted from Word; 0 when the line names no message.
int32_t TypedMessageId(const std::string &Word, const std::string &Sub, int32_t &ArgWord);
// The message a word names in the ">admin" and ">server" families and for a service nick; 0 for none.
int32_t AdminMessageId(const std::string &Sub);
int32_t ServerMessageId(const std::string &Sub);
int32_t ServiceMessageId(const std::string &Service, const std::string &Word);

// Runs the current command (cmd) on CmdLocal as source kind Query: the one way the text layer and the
// service nicks hand a message on.
void Redispatch(uint8_t Query);
// Tests only: when set, Redispatch hands the message to it instead of running it.
extern std::function<void(int32_t Id, const std::string &Text, uint8_t Query)> RedispatchHook;

// A reply of the text layer, given whatever the sender's user mode says.
void TextReply(const std::string &Text);
// Sub is one of Words, a keyword and its aliases separated by "|".
bool NamedBy(std::string_view Words, std::string_view Sub);
// The sender's level reaches MinLevel; else he is answered "Permission denied".
bool HasLevel(uint8_t MinLevel);
// The sender of the current command is the console user.
bool IsConsoleSender();
