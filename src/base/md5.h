#pragma once

#include <string>

// MD5 digest (RFC 1321) of the bytes of S as 32 upper-case hexadecimal digits.
std::string StrMD5(const std::string &S);

// The one stored and compared form of every password: 15 to 24 letters a..p.
std::string EncodePassword(std::string Pass);

// The stored form of an empty password.
std::string EmptyPasswordHash();
