#pragma once
// Where the server keeps its files and how it is started: the application and backup directories, the
// command line, the request of a second instance to show this one, and SaveAll, which writes every
// list file of the server in one go.

#include <cstdint>
#include <functional>
#include <string>

// The command line held "-copy" or "-new" (skip the single-instance check) / "-hide" (start hidden).
extern bool CopyStart;
extern bool HideStart;

// The full path of the running program file.
std::string ProgramFileName();
// Its directory, ending in "/": the shipped language and message files lie there.
std::string ProgramDir();
// AppDir := the program file's directory (ending in "/"); BackupDir := AppDir + "backup/".
void InitBackupDir(const std::string &ProgramFile = ProgramFileName());
// Creates BackupDir; a failure (the directory exists, say) is ignored.
void CreateBackupDir();
// Reads the options ("-hide", "-copy", "-new", "-dir" PATH, "-silent"; compared without case) from
// Args[1..Count-1], sets AppDir and installs the SIGUSR1 handler.
void initcommandline(int Count, const char *const *Args, const std::string &ProgramFile = ProgramFileName());

// After the command line: creates AppDir with its parents when it is missing, and keeps the backup
// copies in AppDir, so that servers started from one program folder with different "-dir" never
// overwrite each other's copies. False, with the reason in Error, when AppDir cannot be made.
bool PrepareAppDir(std::string &Error);

// Set by SIGUSR1 (another instance was started); the window takes it and comes to the front.
bool TakeBringToFrontRequest();

// The list files SaveAll writes, in its order.
enum TListFile : uint8_t {
  lfUsers,       // "users.tzl"
  lfBans,        // "bans.tzl"
  lfClientStats, // "clientstats.tzl"
  lfFriends,     // "friends.tzl"
  lfFriends2,    // "friends2.tzl"
  lfChannels,    // "channels.tzl" and the channels' MOTD files
  lfMotd,        // "motd.tzl"
  lfHotlist,     // "hotlist.tzl"
  lfIgnored,     // "ignored.tzl"
  lfBlocks,      // "block.tzl"
  lfServers,     // "servers.tzl"
  lfCount
};
// Writes one list file; false (or an exception) when it could not be written.
using TListSaver = std::function<bool()>;
// Each part of the server that owns a list puts its saver here; the client statistics' is built in.
void SetListSaver(TListFile File, TListSaver Saver);
// Runs every saver in order. A failing saver is logged and the others still run; false when any failed.
bool SaveAll();
