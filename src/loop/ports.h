#pragma once
// The listening sockets: up to eight client ports ([Server] Ports) and three service ports that answer
// once and close (the old and the new report port with network statistics, the redirector port with the
// address of the server with the most free slots), and the remote-administration web page served on the
// client ports. CreateSockets, ListenOn, Accept and the Accept* routines are methods of TMainThread
// (loop/thread.h). Server thread only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"

class TLocalUser;

// One handle per entry of Server_Ports; -1 when the entry has no port or its port failed to open.
// OldReportSocket and NewReportSocket are declared with the settings that open them.
extern int32_t ListenSockets[ListenPortCount];
// The system's reason (an errno value) why an entry of Server_Ports could not be opened at the start;
// 0 when it listens or has no port.
extern int ListenErrors[ListenPortCount];
extern int32_t RedirectorSocket;

// Answers the HTTP request held in Conn's receive buffer: one text command for a registered user who
// gives the right password, else a redirect or a "Forbidden" page; the connection closes after it.
void RemoteAdminPage(TLocalUser *Conn);
// The page's form of a reply text: the characters that HTML gives a meaning are written as entities.
std::string HtmlEscape(std::string_view Text);

// The answer of the old report port; the others read the linked servers (transport/reports.h).
std::string OldReportText();

// Starts a new pass for the ports an accept failure set aside.
void ResumeListeningSockets();
// Closes every listening socket (the client ports, then the service ports), as at shutdown.
void CloseClientListeners();
void CloseServiceListeners();
