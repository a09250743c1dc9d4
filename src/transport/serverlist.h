#pragma once
// "servers.tzl": the servers this server links to, with their passwords and link settings, one line
// per record after a fixed header. Read once at start-up into db_servers, written back with every
// save of the lists. A file that exists but cannot be read is never written over during the run.

#include "state/registered.h"

class TServerListFile : public TDataFileTable {
public:
  // The header, then one line per record of db_servers but this server's own, sorted.
  std::string FileText() const override;
  // Appends the file's records to db_servers (either layout).
  bool LoadFromFile(const std::string &FileName) override;
};

extern TServerListFile ServerListFile;

// Start-up: LoadTableFile for "servers" (a backup copy follows a good read).
void LoadServers();
// Writes AppDir + "servers.tzl" on the server thread (or with the state mutex held); the Locked form
// from another thread. Both raise std::runtime_error, writing nothing, after an unreadable load.
bool SaveServers();
// Logs one warning line naming every record that still holds the built-in default link password, and
// every record with an empty link password, on either side: a server that knows the default, or any
// server for an empty one, could link in its name. Called at every start of the server.
void WarnDefaultLinkPasswords();
bool SaveServersLocked();
