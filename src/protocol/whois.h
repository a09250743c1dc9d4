#pragma once
// Who a nick is: the protocol whois (603, answered with 604 for a user online or 605 for a registered
// user who is not) and the readable whois (8139, labelled reply lines for the service nicks and typed
// text commands). Moderators and users asking about themselves see more; users of level 0 and 1 do
// not see cloaked users; a moderator looked up is told who asked unless his user modes hide it.
// Server thread only.

// 603: the whole text is the nick.
void Handler_Whois();
// 8139: <word> <nick>; the first word is ignored.
void Handler_WhoisText();
