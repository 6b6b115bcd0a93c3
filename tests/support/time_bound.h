#pragma once
// Time bounds that a test names because the program promises them ("answered
// within 2 s"). The sanitizer builds run the same code several times slower,
// so there a bound is four times as long; a fault these bounds catch costs
// ten times the bound or more.

#include <chrono>
#include <utility>

namespace quarnelle::testing {

inline std::chrono::milliseconds time_bound(std::chrono::milliseconds plain_build) {
#if defined(__SANITIZE_ADDRESS__)
  return plain_build * 4;
#else
  return plain_build;
#endif
}

// How long `work()` took.
template <class Work>
std::chrono::milliseconds time_of(Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  std::forward<Work>(work)();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace quarnelle::testing
