#pragma once
// A member that every initialiser of its aggregate must give: a table filled with designated
// initialisers (`{.Period = ..., .Run = ...}`) that leaves it out does not compile, where a plain
// function pointer would be left null and crash when called. It has no default constructor; it is
// made from its value (a function, a captureless lambda, an enumerator) and reads as that value, so an
// entry is called as the function it holds.
//
//   struct TTable {
//     THook<void()> Serve;
//     TRequired<const char *> Name;
//   };
//   TTable Table{.Serve = ServeLinks}; // error: use of deleted function 'TRequired<...>::TRequired()'

#include <concepts>
#include <utility>

template <class T> class TRequired {
public:
  TRequired() = delete;
  // From the value itself; also takes a function template by the entry's type (NotInstalled<...>).
  constexpr TRequired(T Value) : FValue(Value) {}
  // From anything that converts to it, such as a captureless lambda for a function entry.
  template <class U>
  requires std::convertible_to<U, T>
  constexpr TRequired(U &&Value) : FValue(std::forward<U>(Value)) {}

  constexpr operator T() const { return FValue; }
  constexpr T Get() const { return FValue; }

private:
  T FValue;
};

// A function entry that must be given: THook<void(int32_t)> holds a void (*)(int32_t).
template <class F> using THook = TRequired<F *>;
