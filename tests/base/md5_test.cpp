/*
 * Compares StrMD5 and EncodePassword with fixed answers, then checks the general shape of encoded
 * passwords. Digests are expected as 32 upper-case hex digits, so a change of letter case fails
 * here as well as a wrong hash.
 */
#include "base/md5.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

TEST(StrMD5, Rfc1321TestSuite) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto &[text, digest] : cases)
    EXPECT_EQ(StrMD5(text), digest) << '"' << text << '"';
}

// Lengths around the padding boundaries (55/56 bytes fit one or need a second final block), with every
// byte value including NUL and bytes above 127.
TEST(StrMD5, PaddingBoundariesAndBinaryBytes) {
  // Padding adds one marker byte and an eight-byte length: 55 + 9 fills a 64-byte block exactly,
  // while 56 spills into another. 119 and 120 repeat this one block later.
  const std::vector<std::pair<size_t, std::string>> cases = {
      {55, "52C0E574E1198DE5FE3F8F11440DCB1B"},  {56, "46C9907FC908EE68B1E7B8E71286A518"},
      {63, "A62F6D59E837867693F042F5B8F5A236"},  {64, "7160B8FB5E9E4023D549C3971FBAEEAD"},
      {65, "70BD662E7AEFBDA85A0F7244167B7897"},  {119, "E84905D4214F4D1CA56C2CDCC152B143"},
      {120, "E3EB5A6C8669EA01A8C185B8ABC8A5DC"}, {1000, "10046F077F2082AC19676B8079F1CB1A"},
  };
  for (const auto &[len, digest] : cases) {
    std::string s;
    // The bytes run 3, 10, 17 and so on, modulo 256. As 7 is odd, 256 steps visit each value once;
    // the first NUL comes at index 219, so the 1000-byte row is the one that covers it.
    for (size_t i = 0; i < len; ++i)
      s += static_cast<char>((i * 7 + 3) & 255);
    EXPECT_EQ(StrMD5(s), digest) << len << " bytes";
  }
}

// Expected values computed independently from the published encoding steps.
TEST(EncodePassword, KnownValues) {
  EXPECT_EQ(EncodePassword(""), "aeficdgjbddenhm");
  EXPECT_EQ(EncodePassword("secret"), "higocaddidkfkjenkh");
  EXPECT_EQ(EncodePassword("Secret"), "hclmmbbhhhdboipkmeekcbfn");
  EXPECT_EQ(EncodePassword("p\xe4ss word"), "dkfjphgejmkbkdbk");
  EXPECT_EQ(EmptyPasswordHash(), EncodePassword(""));
}

TEST(EncodePassword, ShapeAndStability) {
  for (const std::string pass :
       {"", "a", "A", "hunter2", "a much longer pass phrase with blanks", "\x01\xff"}) {
    const std::string enc = EncodePassword(pass);
    // The known values above reach both bounds: the empty password gives 15 letters and "Secret"
    // gives 24. The length therefore depends on the password, and code that stores the result must
    // not assume a fixed width.
    EXPECT_GE(enc.size(), 15u) << pass;
    EXPECT_LE(enc.size(), 24u) << pass;
    for (char ch : enc)
      EXPECT_TRUE(ch >= 'a' && ch <= 'p') << pass << ": " << enc;
    EXPECT_EQ(EncodePassword(pass), enc);
  }
  // Letter case counts, so a password must not be folded before it is encoded.
  EXPECT_NE(EncodePassword("password"), EncodePassword("Password"));
}
