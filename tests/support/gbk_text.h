#pragma once
// GBK bytes for test files written by Chinese Windows programs.

#include <string>
#include <string_view>

namespace quarnelle::testing {

// `utf8` encoded as GBK; a character GBK lacks fails the calling test.
std::string to_gbk(std::string_view utf8);

}  // namespace quarnelle::testing
