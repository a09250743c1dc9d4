#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char **argv) {
  // Text handling must not depend on the locale; run the tests under a UTF-8 one to prove it.
  std::setlocale(LC_ALL, "C.UTF-8");
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
