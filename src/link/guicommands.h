#pragma once
// The window's commands that the server thread carries out itself rather than as protocol messages of
// the console user (the item numbers are in loop/windowitems.h).

#include <string>

struct TNapDoubleCmd;

// One cmd_list item; the server thread's SyncData runs each through its table (loop/hooks.h).
void ExecuteGUICommand(const TNapDoubleCmd &Cmd);

// "name level": the compression level of the server so named (by name, alias or "#" handle); a level
// that is no number gives 3. Fewer than two words or an unknown server change nothing.
void SetServerCompression(const std::string &Text);
// "name ms": the server's relink interval in ms; a text that is no number gives 0.
void SetServerStartup(const std::string &Text);
// Writes AppDir + "shared.dat": a header line, then one line per file every logged-in connection
// shares (nick, blank, the full name quoted when it holds a blank), connections from the last to the
// first. False when the file could not be created.
bool SaveSharedDat();
