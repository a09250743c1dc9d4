/*
 * A lone test that passes once the binary has linked and started.
 */
#include <gtest/gtest.h>
TEST(GuiBuild, Links) { SUCCEED(); }
