#pragma once
// How spreadsheet cell values are written as text in an import: numbers
// without exponent or trailing ".0", date-time serials as dates and times,
// durations as hours:minutes:seconds, and which number formats make a
// number a date, a time or a duration.
//
// Pure functions; thread-safe.

#include <string>
#include <string_view>

namespace quarnelle::storyboard_import {

enum class NumberFormatKind { plain, date_time, duration };

// The kind of a built-in number format id (14-22, 27-36, 45-47, 50-58 are
// dates and times; 46 is a duration) or of a custom format code.
NumberFormatKind builtin_number_format_kind(int id);
NumberFormatKind custom_number_format_kind(std::string_view code);

// The shortest decimal that reads back to `value`, without exponent and
// without a trailing ".0" (3, 0.1, 1000000000000000000000).
std::string number_text(double value);

// A date-time serial (days since 1899-12-30, with the 1900 leap-year quirk):
// "YYYY-MM-DD", "YYYY-MM-DD hh:mm:ss", or "hh:mm:ss" for day 0; the number
// itself when out of range, negative or the non-existent 1900-02-29.
std::string date_time_serial_text(double serial);

// A duration in days as "hh:mm:ss" (hours not limited to 24); the number
// itself when negative, not finite or above 1,000,000 days.
std::string duration_serial_text(double days);

}  // namespace quarnelle::storyboard_import
