#pragma once
// The state mutex: it guards the server's tables and settings. The server thread holds it while a pass
// works and releases it in every pause; any other thread that reads or writes server state takes it
// first. No thread holds it while it waits for another thread.

#include <mutex>

extern std::mutex StateLock;
