#pragma once
// Loading and saving "config.tzl": LoadConfig (once at start-up, with the first-run wizard, the
// conversion of older files and the derived data), Saveconfig and SaveServerSettings.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <type_traits>

class TIniFile;

// The layout version of the file that this program writes.
extern const char *const ConfigVersion;

// Every writer of "config.tzl" holds this lock from reading the file to writing it back.
extern std::recursive_mutex ConfigFileLock;
// Reads AppDir + "config.tzl", lets Change modify it and writes it back, all under ConfigFileLock.
// False when the file could not be written, or when it may not be: it could not be read, now or at
// start-up (the file is then kept as it is, and the log says why).
bool UpdateConfigFile(const std::function<void(TIniFile &)> &Change);

// What later parts of the program plug in. An empty hook stands for a window or a record that does not
// exist (yet), and LoadConfig and the savers then behave as the comment of each hook says.
struct TConsoleUserSettings {
  std::string User;     // the console user's nick
  int32_t UserMode = 0; // its notification modes in wire form
  int32_t Speed = 0;    // its link speed
};
// The first-run wizard, shown modally. Empty: as if cancelled ([Server] Version "3.0.0" is written).
extern std::function<void()> ShowSetupWizardHook;
// The language chooser, shown modally when [Server] Language is empty. Empty: as if cancelled (the
// setting stays as it was, English is loaded).
extern std::function<void()> ShowLanguageChooserHook;
// Step 12 of the load: create the console user's connection and online record from Console_User,
// Console_UserMode and Console_Speed, the window registries, ShutdownBy, and load its hotlist and ignore
// list (logging "MainInit:loadconfig: loading hotlist and ignored list"). Empty: nothing.
extern std::function<void()> SetupConsoleUserHook;
// The console user's current nick, modes and speed for saving. Empty: the values of the file are kept
// (Console_User, Console_UserMode, Console_Speed).
extern std::function<TConsoleUserSettings()> ConsoleUserSettingsHook;
// The main window puts its settings into the [Interface] globals, the sound boxes and the away box
// before they are saved, and takes them over after they are loaded. Empty: the globals stand.
extern std::function<void()> StoreWindowSettingsHook;
extern std::function<void()> ApplyWindowSettingsHook;

void LoadConfig();
// Writes the configuration file and the announcements file. False (after logging "Error in
// Saveconfig") when the configuration file could not be written; False after logging only the refusal
// when it could not be read at start-up and is kept.
bool Saveconfig();
// Writes [Server] Ports, ReportHost, ServerHandle, SocketsInterface, Alias, [Channels] LowerCase and
// [Console] User. False when the file could not be written, or is kept as Saveconfig says.
bool SaveServerSettings();
// Writes [Server] Ports, ReportHost, ServerHandle, SocketsInterface and Alias (deleted instead when it
// equals the running report host) into an open configuration file.
void WriteStartupKeys(TIniFile &Ini, const std::string &Ports, const std::string &Host, int32_t Handle,
                      const std::string &Interface, const std::string &Alias);
// A setting's key in an open configuration file, found through the row of the setting's global: read as
// the setting's type with the row's default (or with Default), written under the key's written spelling.
// The running setting itself is neither read nor changed. For bool, int32_t and std::string settings.
template <typename T> T ReadFileSetting(const TIniFile &Ini, const T &Setting);
template <typename T>
T ReadFileSetting(const TIniFile &Ini, const T &Setting, const std::type_identity_t<T> &Default);
template <typename T>
void WriteFileSetting(TIniFile &Ini, const T &Setting, const std::type_identity_t<T> &Value);
// The first-run wizard, or what a cancelled one leaves (see ShowSetupWizardHook).
void ShowSetupWizard();

// 64-bit keys of an open configuration file.
int64_t IniReadInt64(const TIniFile &Ini, const std::string &Section, const std::string &Key,
                     int64_t Default);
void IniWriteInt64(TIniFile &Ini, const std::string &Section, const std::string &Key, int64_t Value);

// Rebuild the lower-cased word lists from the extension settings and from [BlockList] FakeExt.
void RebuildExtensionLists();
void RebuildFakeExtList();
