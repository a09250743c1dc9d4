#include "base/hookdefault.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "base/logging.h"

void HookNotInstalled(const char *Name) {
  // Entries may be called from more than one thread (the resolver tells of the server's address).
  static std::mutex Lock;
  static std::set<std::string> Told;
  {
    std::lock_guard<std::mutex> Guard(Lock);
    if (!Told.insert(Name).second)
      return;
  }
  const std::string Line = std::string("Hook ") + Name + " called before it was installed: nothing done";
  std::fprintf(stderr, "%s\n", Line.c_str());
  DebugLog(Line, true);
}
