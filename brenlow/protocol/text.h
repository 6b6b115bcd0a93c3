#pragma once
// Text helpers the kit needs beyond shared/unicode.h: ASCII lower case
// (vendor hosts, field names and keywords are ASCII).

#include <string>
#include <string_view>

#include "shared/unicode.h"

namespace quarnelle::brenlow {

using quarnelle::count_scalar_values;
using quarnelle::is_blank;
using quarnelle::take_scalar_values;
using quarnelle::to_valid_utf8;
using quarnelle::trim_unicode_whitespace;

std::string ascii_lower(std::string_view text);

}  // namespace quarnelle::brenlow
