#pragma once
// Delivery, the one way handlers and the link dispatcher send: answering the sender of the current
// command in the form its source kind needs, a message to any user of the network, to the moderators,
// to the linked servers. Then the small routines every handler uses: the standard refusals, argument
// and level checks, finding a local connection by nick, counting client programs, removing text tags.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct TOnlineUser;
class TLocalUser;
class TServer;

// Answers the sender: 404 to a client, 205 from the service nick, 403 in the channel of a typed text
// command, a raw line on the web page, nothing to a linked server. With CheckWants a user whose mode
// hides error notices gets nothing.
void Reply(const std::string &Text, bool CheckWants);
bool WantsReply(const TOnlineUser *User, uint8_t Query);
// MsgType with Text to User on its connection, or through the link that leads to its server.
void SendToUser(TOnlineUser *User, int32_t MsgType, const std::string &Text);

// Notice modes of SendToMods; each is hidden by one user-mode bit of the moderator's flags.
// clang-format off
enum : uint8_t {
  nmWallop = 0, nmSban, nmSbanConn, nmMban, nmMbanConn, nmChange, nmKill, nmLevel, nmServer, nmMuzzle,
  nmPort, nmCloak, nmFlood, nmWhois, nmFriend, nmAnnounce, nmChannel, nmRegister, nmVar, nmPing, nmMotd,
  nmLeech,
};
// clang-format on
// MsgType with Text to every local moderator (level 2 and up) that does not hide Mode, then, unless
// LocalOnly, to the linked servers (8015) so that they tell their own.
void SendToMods(int32_t MsgType, uint8_t Mode, const std::string &Text, bool LocalOnly);

// MsgType, this server's handle and the body (A and B joined by a blank, either may be empty) as 8003
// to every logged-in direct link but the one that leads to Except; a search (200) only to the links
// that accept searches. Returns the number of links sent to.
int32_t RelayToServers(int32_t MsgType, const std::string &A, const std::string &B, TServer *Except);
// The same text to the direct link that leads to Server, when that link is logged in.
void RelayToServer(TServer *Server, int32_t MsgType, const std::string &A, const std::string &B);

// Queues one link message to Server, direct or behind a link; nothing for an idle record.
void SendServerCommand(TServer *Server, int32_t MsgType, std::string_view Text, bool Log);
// Tests only: when set, SendServerCommand hands every message to it instead of queuing it.
extern std::function<void(TServer *Server, int32_t MsgType, const std::string &Text)> SendServerCommandHook;
// Wraps a message for a server behind Via as 8007 (destination, source, number, text) and queues it on
// the direct link.
void RouteServerCommand(TServer *Via, int32_t MsgType, std::string_view Text, int32_t Dst, int32_t Src);

// The user's record (message 8012) to Server, or, with Server nil, flooded to every link as 8013.
void SendUserTo(TServer *Server, const TOnlineUser *User);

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
