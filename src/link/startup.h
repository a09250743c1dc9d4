#pragma once
// The server's start-up and stop, shared by the operator window and the headless program.

#include <cstdint>
#include <functional>
#include <string>

// The window's own steps of its creation, each run right after the "startup.log" line that announces
// it. An empty hook is a step the headless program does not have; an empty LogMain queues the first
// log line as a window item (1) instead.
struct TWindowStartupHooks {
  std::function<void()> CreateWindow;    // caption and pane layout
  std::function<void()> InstallHandlers; // exception and restore handlers
  std::function<void()> CentreWindow;
  std::function<void()> ShowLogPage;
  std::function<void()> ClearLogs;
  std::function<void()> ChangeInterface;
  std::function<void(int32_t Colour, const std::string &Text)> LogMain;
  std::function<void()> ActivateTimer;
};

// The server's half of the main window's creation: the tables the floors below call up through
// (InstallHooks), "server.log", the queues and tables, the lists, the language, the configuration and
// the console user, Running; ends with MainThread created but not started. Every step is logged to
// "startup.log" as "mainform::create: ...".
void ServerStartup(const TWindowStartupHooks &Hooks = {});
// The window's half of a shutdown: save the configuration while the server runs, then Closing and
// not Running. The server thread then leaves its loop and shuts down.
void StopServer();
// After the server thread has ended: frees the thread object, the console user and the two queues.
void FreeServer();
