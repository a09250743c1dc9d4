#pragma once
// The server variables: lower-case names bound to settings, by which operators show and change the
// running server's configuration. This unit holds the bindings (group, kind, stored-unit bounds, the
// scale between the typed or shown unit and the stored one), the three sorted name lists of the groups
// and the display form of every value; the commands that show and set them are in the protocol layer.

#include <cstdint>
#include <string>
#include <string_view>

class TMyStringList;

enum class TVarGroup : uint8_t { General, Share, Restricted };

enum class TVarKind : uint8_t {
  Bool,     // "yes" / "no", set by any Boolean word
  Int,      // a signed 32-bit setting
  Cardinal, // a 32-bit setting compared and shown without sign
  Int64,    // a 64-bit setting
  Text,     // a text, any text accepted
  LinkMode, // [Server] AllowLink: "all", "list", "none", "custom"
  FixedNo,  // no setting: shown "no", a Boolean word accepted and nothing stored
};

// Set rules beyond the kind's own.
enum class TVarRule : uint8_t {
  None,
  ShowOnly,        // shown, never set
  NotOnWhileHub,   // registered_only: cannot be switched on while network_hub is on
  OwnerWhileOff,   // max_cpu_disable: only the owner may change it while it is off
  ResetsLagmeter,  // lagmeter_enabled: any Boolean set restarts the lag meter
  UpToMaxShare,    // min_share: at most the current max_share
  RestartInterval, // auto_restart_interval: the millisecond copy follows
};

struct TServerVar {
  const char *Name;
  TVarGroup Group;
  TVarKind Kind;
  void *Value; // the setting's global (bool, int32_t, int64_t or std::string)
  int64_t Min = 0, Max = 0; // bounds of the stored value
  int64_t Scale = 1;        // stored = typed * Scale
  int64_t ShowDiv = 1;      // shown = stored / ShowDiv
  TVarRule Rule = TVarRule::None;
};

// The binding of a lower-case name; nil when no variable has it.
const TServerVar *FindServerVar(std::string_view Name);
// The value as shown: "yes"/"no", a decimal in the display unit, the link mode word, or the text.
std::string ServerVarText(const TServerVar &Var);

// The names of each group, sorted without regard to case.
const TMyStringList &VarListGeneral();
const TMyStringList &VarListShare();
const TMyStringList &VarListRestricted();
// The list of the group a selector names: 1 general, 2 share, any other restricted.
const TMyStringList &VarListOfSelector(int32_t Selector);
bool IsRestrictedVar(std::string_view Name);
// The name is in one of the three lists.
bool IsKnownVar(std::string_view Name);

// The typed value Typed (or L for 64-bit variables) scaled to the stored unit and checked against the
// bounds, without overflow; False when it falls outside. MaxOverride replaces the upper bound when it is
// not negative.
bool ScaledInRange(const TServerVar &Var, int64_t Typed, int64_t &Stored, int64_t MaxOverride = -1);
