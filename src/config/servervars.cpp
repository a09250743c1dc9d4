/*
 * Binds variable names to the globals that hold the settings, and answers lookups, display and
 * range checks from that one table. The table is built before main by expanding the setting rows.
 * Its entries keep addresses rather than copies, so a value is shown as it stands at that moment,
 * and binding does not depend on the settings being initialised yet. The sorted name lists are
 * derived from the table on first use.
 */
#include "config/servervars.h"

#include "base/classes2.h"
#include "base/quendstrings.h"
#include "config/settingbounds.h"
#include "config/settings.h"

#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using G = TVarGroup;
using K = TVarKind;
using namespace settingbounds;

// The kind a global of type T can be shown and set as.
template <typename T> bool KindFits(K Kind) {
  if constexpr (std::is_same_v<T, bool>)
    return Kind == K::Bool;
  else if constexpr (std::is_same_v<T, int32_t>)
    return Kind == K::Int || Kind == K::Cardinal || Kind == K::LinkMode;
  else if constexpr (std::is_same_v<T, int64_t>)
    return Kind == K::Int64;
  else if constexpr (std::is_same_v<T, std::string>)
    return Kind == K::Text;
  else
    return false;
}

std::vector<TServerVar> BindVars() {
  std::vector<TServerVar> Vars;
  auto Add = [&Vars]<typename T>(const TVarSpec &S, T &Global) {
    // A null name, as in NOVAR and AtLeast, means that the row has no variable.
    if (!S.Name)
      return;
    // Value is stored as a void pointer and ServerVarText casts it back by Kind alone, so a
    // mismatch must not get into the table. The exception leaves a static initialiser, which ends
    // the program.
    if (!KindFits<T>(S.Kind))
      throw std::logic_error(std::string("server variable ") + S.Name + " does not fit its setting");
    Vars.push_back({S.Name, S.Group, S.Kind, &Global, S.Min, S.Max, S.Scale, S.ShowDiv, S.Rule});
  };
#define SETTING(Type, Global, Section, Key, Default, Flags, Var) Add(Var, Global);
#define SETTING_AT(Type, Array, Index, Section, Key, Default, Flags, Var) Add(Var, Array[Index]);
#include "config/settingrows.h"
#undef SETTING
#undef SETTING_AT
  // The variables of values that are no row of their own.
  Add(Bool("winmx_block", General), BlockedClients[2]);
  Add(Bool("winmxj_block", General), BlockedClients[28]);
  Add(Bool("winmx_detect", General), BlockedClients[23]);
  // ServerVarText answers FixedNo without touching Value, so the null pointer is never followed.
  Vars.push_back({"auto_startup", G::General, K::FixedNo, nullptr});
  return Vars;
}

const std::vector<TServerVar> Vars = BindVars();

struct TVarLists {
  TMyStringList General, Share, Restricted;
  TVarLists() {
    for (const TServerVar &V : Vars)
      (V.Group == G::General ? General : V.Group == G::Share ? Share : Restricted).Add(V.Name);
    General.Sort();
    Share.Sort();
    Restricted.Sort();
  }
};

// Built from Vars on the first call and then kept, so a static initialiser of another unit must
// not call this before Vars exists.
const TVarLists &Lists() {
  static const TVarLists Instance;
  return Instance;
}

std::string LinkModeWord(int32_t Mode) {
  switch (Mode) {
  case 0:
    return "all";
  case 2:
    return "none";
  case 3:
    return "custom";
  // Mode 1 and any value outside 0 to 3 give this word.
  default:
    return "list";
  }
}

} // namespace

const TServerVar *FindServerVar(std::string_view Name) {
  for (const TServerVar &V : Vars)
    if (Name == V.Name)
      return &V;
  return nullptr;
}

std::string ServerVarText(const TServerVar &Var) {
  switch (Var.Kind) {
  case K::Bool:
    return *static_cast<const bool *>(Var.Value) ? "yes" : "no";
  case K::Int:
    // Integer division drops the remainder: a stored 1999 with a ShowDiv of 1000 shows 1.
    return std::to_string(*static_cast<const int32_t *>(Var.Value) / Var.ShowDiv);
  case K::Cardinal:
    // The cast comes before the division, so a stored -1 shows 4294967295 when ShowDiv is 1.
    return std::to_string(static_cast<uint32_t>(*static_cast<const int32_t *>(Var.Value)) / Var.ShowDiv);
  case K::Int64:
    return std::to_string(*static_cast<const int64_t *>(Var.Value) / Var.ShowDiv);
  case K::Text:
    return *static_cast<const std::string *>(Var.Value);
  case K::LinkMode:
    return LinkModeWord(*static_cast<const int32_t *>(Var.Value));
  case K::FixedNo:
    return "no";
  }
  return {};
}

const TMyStringList &VarListGeneral() { return Lists().General; }
const TMyStringList &VarListShare() { return Lists().Share; }
const TMyStringList &VarListRestricted() { return Lists().Restricted; }

const TMyStringList &VarListOfSelector(int32_t Selector) {
  return Selector == 1 ? VarListGeneral() : Selector == 2 ? VarListShare() : VarListRestricted();
}

bool IsRestrictedVar(std::string_view Name) { return VarListRestricted().IndexOf(Name) >= 0; }

bool IsKnownVar(std::string_view Name) {
  return VarListGeneral().IndexOf(Name) >= 0 || VarListShare().IndexOf(Name) >= 0 || IsRestrictedVar(Name);
}

bool ScaledInRange(const TServerVar &Var, int64_t Typed, int64_t &Stored, int64_t MaxOverride) {
  // Stored is written even when the result is False, so use it only after True. With a Scale of
  // 1048576, a typed 3 gives 3145728, while 17592186044416 would need 2^64 and is refused here.
  if (__builtin_mul_overflow(Typed, Var.Scale, &Stored))
    return false;
  // A MaxOverride of 0 is a real limit; only a negative one leaves Var.Max in force.
  return Stored >= Var.Min && Stored <= (MaxOverride >= 0 ? MaxOverride : Var.Max);
}
