/*
 * Checks that IsRtfText finds "\rtf" in mixed case, even mid-text.
 */
#include <gtest/gtest.h>

#include "transport/servers.h"

TEST(RtfText, FoundInAnyCase) {
  EXPECT_TRUE(IsRtfText("{\\rtf1 x}"));
  EXPECT_TRUE(IsRtfText("see \\RtF"));
  EXPECT_FALSE(IsRtfText("rtf \\ r t f"));
}
