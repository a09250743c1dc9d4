/*
 * Computes MD5 digests and derives the stored form of a password from them. Digest runs each full
 * 64-byte block and then one or two padded tail blocks through Transform, which folds them into
 * the four words of Md5State. StrMD5 prints the digest as hex, and EncodePassword chains three
 * StrMD5 calls, so letter case and length at each step affect the final text.
 */
#include "base/md5.h"

#include "base/quendstrings.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string.h>

namespace {

struct Md5State {
  uint32_t a = 0x67452301u, b = 0xefcdab89u, c = 0x98badcfeu, d = 0x10325476u;
};

// n must be 1 to 31, since a shift by 32 is undefined; kShift stays within 4 to 23.
constexpr uint32_t RotL(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

constexpr std::array<uint32_t, 64> kSine = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr std::array<unsigned, 16> kShift = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

void Transform(Md5State &st, const unsigned char *block) {
  uint32_t x[16];
  // Joining bytes low first gives the same words on any host. The casts come before the shifts
  // because a promoted signed int could overflow at << 24.
  for (int i = 0; i < 16; ++i)
    x[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 | uint32_t(block[i * 4 + 2]) << 16 |
           uint32_t(block[i * 4 + 3]) << 24;
  uint32_t a = st.a, b = st.b, c = st.c, d = st.d;
  for (unsigned i = 0; i < 64; ++i) {
    uint32_t f;
    unsigned g;
    switch (i / 16) {
    case 0:
      f = (b & c) | (~b & d);
      g = i;
      break;
    case 1:
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
      break;
    case 2:
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
      break;
    default:
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
      break;
    }
    // Sums wrap modulo 2^32 as MD5 needs. Step 17 uses word (5 * 17 + 1) % 16 = 6 and shift entry
    // 1 * 4 + 1, which is 9.
    const uint32_t next = b + RotL(a + f + kSine[i] + x[g], kShift[(i / 16) * 4 + i % 4]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  st.a += a;
  st.b += b;
  st.c += c;
  st.d += d;
}

std::array<unsigned char, 16> Digest(const std::string &s) {
  Md5State st;
  const auto *p = reinterpret_cast<const unsigned char *>(s.data());
  const size_t n = s.size();
  size_t done = 0;
  for (; n - done >= 64; done += 64)
    Transform(st, p + done);

  // Last block(s): the rest, the 0x80 marker, zero padding and the bit length, little-endian.
  unsigned char tail[128] = {};
  const size_t rest = n - done;
  std::memcpy(tail, p + done, rest);
  tail[rest] = 0x80;
  // The marker and length take 9 bytes: a rest of 55 just fills one block, 56 needs a second.
  const size_t tailLen = rest < 56 ? 64 : 128;
  const uint64_t bits = uint64_t(n) * 8;
  for (int i = 0; i < 8; ++i)
    tail[tailLen - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));
  Transform(st, tail);
  if (tailLen == 128)
    Transform(st, tail + 64);

  std::array<unsigned char, 16> out;
  const uint32_t words[4] = {st.a, st.b, st.c, st.d};
  for (int i = 0; i < 16; ++i)
    out[i] = static_cast<unsigned char>(words[i / 4] >> (8 * (i % 4)));
  return out;
}

constexpr char kPrefix[] = "mint-";

} // namespace

std::string StrMD5(const std::string &S) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto d = Digest(S);
  std::string out(32, '0');
  for (int i = 0; i < 16; ++i) {
    out[i * 2] = kHex[d[i] >> 4];
    out[i * 2 + 1] = kHex[d[i] & 15];
  }
  return out;
}

std::string EncodePassword(std::string Pass) {
  const std::string x = LowerCase(StrMD5(Pass));
  // Pass is this function's own copy, so the caller's string stays. It is wiped only after
  // hashing, with a call that is not optimised away.
  explicit_bzero(Pass.data(), Pass.size());
  // The first hex digit picks a length from 15 to 24: '0' is 48, 48 ^ 10 = 58, 58 % 10 + 15 = 23.
  const size_t len = (static_cast<unsigned char>(x[0]) ^ 10u) % 10 + 15;
  // y stays upper-case when it is hashed again; lower-casing it here would change the result.
  const std::string y = StrMD5(kPrefix + x).substr(0, len);
  std::string z = LowerCase(StrMD5(kPrefix + y).substr(0, len));
  // Digits move to g..p, clear of the hex letters a..f, so '7' becomes 'n'.
  for (char &ch : z)
    if (ch >= '0' && ch <= '9')
      ch = static_cast<char>(ch - '0' + 'g');
  return z;
}

std::string EmptyPasswordHash() { return EncodePassword(std::string()); }
