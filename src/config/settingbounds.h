#pragma once
// The words of the last column of config/settingrows.h: a row's bounds and its server variable.
// config/settings.cpp reads the bounds into the rows' keys, config/servervars.cpp binds the variables;
// each brings these words into scope (using namespace settingbounds) where it expands the rows.

#include <cstdint>

#include "config/servervars.h"

namespace settingbounds {

using enum TVarGroup;
using enum TVarRule;

constexpr int64_t MiB = 1048576;
constexpr int64_t FileSizeMax = 10737418240; // 10 GiB

// What a row says of its value's bounds and of its server variable.
struct TVarSpec {
  const char *Name = nullptr; // nil: the setting has no variable
  TVarGroup Group = TVarGroup::General;
  TVarKind Kind = TVarKind::Bool;
  int64_t Min = 0, Max = 0, Scale = 1, ShowDiv = 1;
  TVarRule Rule = TVarRule::None;
  bool Bounded = false; // Min and Max bound the stored value
};
const TVarSpec NOVAR;

inline TVarSpec Bool(const char *Name, TVarGroup Group, TVarRule Rule = TVarRule::None) {
  return {Name, Group, TVarKind::Bool, 0, 1, 1, 1, Rule};
}
inline TVarSpec Int(const char *Name, TVarGroup Group, int64_t Min, int64_t Max, int64_t Scale = 1,
                    int64_t ShowDiv = 1, TVarRule Rule = TVarRule::None) {
  return {Name, Group, TVarKind::Int, Min, Max, Scale, ShowDiv, Rule, true};
}
inline TVarSpec Unsigned(const char *Name, TVarGroup Group, int64_t Min, int64_t Max, int64_t Scale = 1,
                         int64_t ShowDiv = 1, TVarRule Rule = TVarRule::None) {
  return {Name, Group, TVarKind::Cardinal, Min, Max, Scale, ShowDiv, Rule, true};
}
inline TVarSpec Int64(const char *Name, int64_t Max, int64_t Scale = 1) {
  return {Name, TVarGroup::Share, TVarKind::Int64, 0, Max, Scale, Scale, TVarRule::None, true};
}
inline TVarSpec Text(const char *Name) { return {Name, TVarGroup::Restricted, TVarKind::Text}; }
inline TVarSpec LinkMode(const char *Name, TVarGroup Group) { return {Name, Group, TVarKind::LinkMode}; }
// No server variable; the value is at least Min.
inline TVarSpec AtLeast(int64_t Min) {
  return {nullptr, TVarGroup::General, TVarKind::Int, Min, INT32_MAX, 1, 1, TVarRule::None, true};
}

} // namespace settingbounds
