#pragma once
// What the channel handlers share: who the sender is to this server, the relay of a carried-out
// command, the channel lookup that answers "no such channel", and the name under which members see a
// possibly cloaked sender. Server thread only.

#include <cstdint>
#include <functional>
#include <string>

class TChannel;
struct TOnlineUser;

// The sender is a user of this server: his commands are relayed to the links, and only he is answered.
bool IsLocalSender();
// After a local sender's command has been carried out: the received number, his nick and the received
// text to every link.
void RelayCommand();
// FindChannel of Name; with none, the reply "no such channel".
TChannel *FindChannelOrReply(const std::string &Name);
// The sender as Viewer sees him in channel notices: "Operator" for a cloaked sender shown to a user of
// level 0 or 1, else his nick.
std::string ShownName(const TOnlineUser *Sender, const TOnlineUser *Viewer);
// 403 <channel> Server <Text(name)> to every local member, the name being the one ShownName gives for
// the sender and that member (the text is built at most twice).
void TellLocalMembers(TChannel *Channel, const TOnlineUser *Sender,
                      const std::function<std::string(const std::string &Name)> &Text);
// The number of channels that have User as a member.
int32_t ChannelCount(const TOnlineUser *User);
