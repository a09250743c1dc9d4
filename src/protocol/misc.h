#pragma once
// Small operator messages: the alias listing of the servers, the blocked-clients list, the reset of
// the link passwords, and a command that only answers that it is disabled. Server thread only.

// 8119: this server's and every linked server's name and alias (level 2).
void Handler_ListServerAliases();
// 8123: list the client classes and custom client texts, or show or switch one (level 2).
void Handler_ClientBlock();
// 8125: <password>, the password this server proves to every known server (console only).
void Handler_ResetPasswords();
// 8128: "That function is disabled".
void Handler_Disabled();
