#pragma once
// The default of every entry of a table that a lower floor owns and a higher floor fills at start-up:
// the table's initial value, before it is filled. An entry called before its table was filled says so,
// once per entry, on standard error and in "debug.log", does nothing and gives its caller a neutral
// answer, so a program that drives the engine without the start-up learns which table it forgot instead
// of jumping through a null pointer.
//
//   inline constexpr TLinkHooks NotInstalledLinkHooks{
//       .ServeLinks = NotInstalled<"ServeLinks">,
//       .LinkWaitMs = NotInstalledGives<"LinkWaitMs", int64_t{-1}>,
//       ...};

#include <algorithm>
#include <cstddef>

// Reports, the first time for each Name, that the entry Name was called before it was installed.
void HookNotInstalled(const char *Name);

// The name of an entry, as a template argument.
template <size_t N> struct THookName {
  char Text[N];
  constexpr THookName(const char (&S)[N]) { std::copy_n(S, N, Text); }
};

// Stands for any function: the return type and the parameters come from the entry it is stored in.
// Gives a value-initialised answer (nothing, false, 0, an empty text).
template <THookName Name, class R, class... A> R NotInstalled(A...) {
  HookNotInstalled(Name.Text);
  return R();
}

// The same with the answer Value, where a value-initialised one would not be neutral.
template <THookName Name, auto Value, class R, class... A> R NotInstalledGives(A...) {
  HookNotInstalled(Name.Text);
  return Value;
}
