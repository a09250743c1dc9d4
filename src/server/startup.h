#pragma once
// The server's start-up and stop, shared by the operator window and the headless program.

// The server's half of the main window's creation: "server.log", the queues and tables, the lists,
// the language, the configuration and the console user, Running; ends with MainThread created but not
// started. Every step is logged to "startup.log" as "mainform::create: ...".
void ServerStartup();
// The window's half of a shutdown: save the configuration while the server runs, then Closing and
// not Running. The server thread then leaves its loop and shuts down.
void StopServer();
// After the server thread has ended: frees the thread object, the console user and the two queues.
void FreeServer();
