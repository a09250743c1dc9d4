#pragma once
// The tables the lower floors own and call up through, filled from the floor that sees what they
// call: the server thread's hooks (loop/hooks.h) and timers (loop/timers.h), what the state model
// tells (state/notify.h) and the dispatcher's handler table (protocol/handler.h).

// Fills every table. The start-up runs it (ServerStartup) before anything calls through them; a
// program that drives the floors without that start-up runs it first.
void InstallHooks();
// Hands the dispatcher the handler table (link/handlers.cpp); part of InstallHooks.
void InstallHandlerTable();
