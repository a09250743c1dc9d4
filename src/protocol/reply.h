#pragma once
// The small routines every handler uses: answering the sender of the current command in the form its
// source kind needs, sending a message to any user of the network, the standard refusals, argument and
// level checks, finding a local connection by nick, counting client programs, removing text tags.

#include <cstdint>
#include <string>
#include <string_view>

struct TOnlineUser;
class TLocalUser;

// Answers the sender: 404 to a client, 205 from the service nick, 403 in the channel of a typed text
// command, a raw line on the web page, nothing to a linked server. With CheckWants a user whose mode
// hides error notices gets nothing.
void Reply(const std::string &Text, bool CheckWants);
bool WantsReply(const TOnlineUser *User, uint8_t Query);
// MsgType with Text to User on its connection, or through the link that leads to its server.
void SendToUser(TOnlineUser *User, int32_t MsgType, const std::string &Text);

// "Permission denied", with Cmd + ": " in front when Cmd is not empty.
void PermissionDenied(const std::string &Cmd, bool CheckWants);
void UserNotOnline(const std::string &Nick, bool CheckWants);
void NoSuchUser(bool CheckWants);

// S read as a decimal integer (Lo - 1 when it is none) lies within Lo..Hi.
bool IsIntInRange(std::string_view S, int32_t Lo, int32_t Hi);
// The same; when False also replies "wrong number of arguments".
bool CheckIntInRange(std::string_view S, int32_t Lo, int32_t Hi);
// Splits cmd.cmd into CmdParams; True when at least N words result, else False and (with Report,
// unless a linked server sent it) "wrong number of arguments".
bool CheckArgs(int32_t N, bool Report);
// False without reply when there is no sender; "Permission denied" when its level is below MinLevel.
bool CheckLevel(const std::string &Cmd, uint8_t MinLevel);
bool HasUser();
bool HasLocal();

// The connection of a logged-in local nick (case ignored), CmdLocal tried first; nil when none.
TLocalUser *FindLocalUser(std::string_view Nick);
// Counts one login of a client program in db_software.
void CountClientSoftware(const std::string &Client);
// Removes the text-format tags from chat text.
void StripTags(std::string &Text);
