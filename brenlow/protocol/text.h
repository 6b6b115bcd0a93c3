#pragma once
// Text helpers the kit needs beyond shared/unicode.h: cutting by characters
// and ASCII lower case (vendor hosts, field names and keywords are ASCII).

#include <cstddef>
#include <string>
#include <string_view>

#include "shared/unicode.h"

namespace quarnelle::brenlow {

using quarnelle::count_scalar_values;
using quarnelle::is_blank;
using quarnelle::to_valid_utf8;
using quarnelle::trim_unicode_whitespace;

// The first `n` characters of UTF-8 text (a broken sequence counts as one).
std::string_view take_chars(std::string_view text, std::size_t n);

std::string ascii_lower(std::string_view text);

}  // namespace quarnelle::brenlow
