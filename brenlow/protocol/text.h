#pragma once
// The shared text helpers the kit uses, under its own namespace: ASCII lower
// case (vendor hosts, field names and keywords are ASCII) and Unicode text.

#include <string>
#include <string_view>

#include "shared/ascii.h"
#include "shared/unicode.h"

namespace quarnelle::brenlow {

using quarnelle::ascii_lower;
using quarnelle::count_scalar_values;
using quarnelle::is_blank;
using quarnelle::take_scalar_values;
using quarnelle::to_valid_utf8;
using quarnelle::trim_unicode_whitespace;

}  // namespace quarnelle::brenlow
