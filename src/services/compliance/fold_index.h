#pragma once
// Which input characters of the Basic Multilingual Plane the normaliser turns
// into a given kept character other than themselves: "A" and "Ａ" for "a",
// "１" for "1". With it the matcher knows exactly which input characters can
// begin a pattern, so the scan passes every other one by without normalising
// it. Internal to the compliance module.

#include <span>

namespace quarnelle::compliance::detail {

// The input characters below U+10000 whose normal form contains `kept` but is
// not `kept` alone, in ascending order. Built once per process (about a
// millisecond), then read-only and safe to share between threads.
std::span<const char32_t> inputs_folding_to(char32_t kept);

// True when the normaliser keeps `c` exactly as it is.
bool is_kept_unchanged(char32_t c);

}  // namespace quarnelle::compliance::detail
