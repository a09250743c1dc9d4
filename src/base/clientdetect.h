#pragma once

#include <array>
#include <cstdint>
#include <string>

constexpr int ClientClassCount = 44;
// The class the server gives a client that poses as the WinMX client (never detected from a text).
constexpr uint8_t FakeMXClient = 23;

// Display names of the client classes, in class order (the blocked-clients listing and settings show them).
extern const std::array<const char *, ClientClassCount> ClientClassNames;

// Class 0..43 of the client text a user logs in with; 43 ("Other") when no rule matches.
uint8_t DetectClient(const std::string &ClientText);
