#include <gtest/gtest.h>

#include <clocale>

#include "link/loophooks.h"

int main(int argc, char **argv) {
  // Text handling must not depend on the locale; run the tests under a UTF-8 one to prove it.
  std::setlocale(LC_ALL, "C.UTF-8");
  // Many tests drive the floors without the server's start-up, which would fill these tables.
  InstallHooks();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
