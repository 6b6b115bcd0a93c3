/*
 * Decides from a number format whether a cell's number is a plain number, a date or time, or a
 * duration, and writes each kind as text. The two kind functions classify a format; the three text
 * functions do the writing. Dates and durations outside their range fall back to number_text, so a
 * strange value still shows as its number.
 */
#include "services/storyboard_import/xlsx_cell_text.h"

#include <charconv>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "shared/ascii.h"

namespace quarnelle::storyboard_import {
namespace {

constexpr double kMaxDurationDays = 1'000'000;
constexpr double kMaxDateSerial = 2'958'466;    // the day after 9999-12-31
constexpr long long kLastDateDay = 2'958'465;   // 9999-12-31
constexpr long long kLeapDayThatNeverWas = 60;  // 1900-02-29

std::string clock_text(long long seconds) {
  return fmt::format("{:02}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

}  // namespace

NumberFormatKind builtin_number_format_kind(int id) {
  if (id == 46) return NumberFormatKind::duration;
  if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || id == 45 || id == 47 || (id >= 50 && id <= 58)) {
    return NumberFormatKind::date_time;
  }
  return NumberFormatKind::plain;
}

NumberFormatKind custom_number_format_kind(std::string_view code) {
  // Only the first section (positive numbers) decides.
  bool date_letter = false;
  // Walks the format code and skips literal parts, because letters there are not date letters: `0
  // "days"` stays plain although the quoted word holds d, y and s.
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == ';') break;
    if (c == '\\' || c == '_' || c == '*') {  // the next character is literal or padding
      ++i;
      continue;
    }
    if (c == '"') {
      const std::size_t close = code.find('"', i + 1);
      if (close == std::string_view::npos) break;
      i = close;
      continue;
    }
    if (c == '[') {
      const std::size_t close = code.find(']', i + 1);
      if (close == std::string_view::npos) break;
      const std::string_view inside = code.substr(i + 1, close - i - 1);
      // A bracket holding one repeated letter h, m or s, such as [h] or [mm], means elapsed time
      // and settles the kind at once. Other brackets such as [Red] or [$-409] are skipped.
      if (!inside.empty() &&
          (ascii_lower(inside[0]) == 'h' || ascii_lower(inside[0]) == 'm' || ascii_lower(inside[0]) == 's') &&
          inside.find_first_not_of(std::string_view(&inside[0], 1)) == std::string_view::npos) {
        return NumberFormatKind::duration;
      }
      i = close;
      continue;
    }
    const char l = ascii_lower(c);
    if (l == 'd' || l == 'm' || l == 'y' || l == 'h' || l == 's') date_letter = true;
  }
  return date_letter ? NumberFormatKind::date_time : NumberFormatKind::plain;
}

std::string number_text(double value) {
  if (!std::isfinite(value)) return value != value ? "NaN" : (value > 0 ? "inf" : "-inf");
  // Fixed notation can be long: the largest double has 309 digits, and the smallest ones need over
  // 320 characters. 400 bytes hold both.
  char buffer[400];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, written.ptr);
  if (text == "-0") text = "0";
  return text;
}

std::string date_time_serial_text(double serial) {
  if (serial < 0 || !std::isfinite(serial) || serial > kMaxDateSerial) return number_text(serial);
  auto days = static_cast<long long>(std::floor(serial));
  auto seconds = static_cast<long long>(std::llround((serial - static_cast<double>(days)) * 86400.0));
  // Rounding can reach a full day: 1.999999 leaves 86399.9136 seconds, which round to 86400, so it
  // becomes day 2 at 00:00:00 instead of showing 24:00:00.
  if (seconds >= 86400) {
    days += seconds / 86400;
    seconds %= 86400;
  }
  // Tested after the carry, because rounding can move a serial onto day 60 or past the last date.
  if (days > kLastDateDay || days == kLeapDayThatNeverWas) return number_text(serial);
  if (days == 0) return clock_text(seconds);
  using namespace std::chrono;
  // Serials count a 1900-02-29 that did not exist, so the epoch differs by a day on either side of
  // it: 59 gives 1900-02-28 and 61 gives 1900-03-01.
  const sys_days epoch =
      days < kLeapDayThatNeverWas ? sys_days(year{1899} / December / 31) : sys_days(year{1899} / December / 30);
  const year_month_day date(epoch + std::chrono::days(days));
  std::string text = fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()),
                                 static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  if (seconds != 0) text += " " + clock_text(seconds);
  return text;
}

std::string duration_serial_text(double days) {
  if (days < 0 || !std::isfinite(days) || days > kMaxDurationDays) return number_text(days);
  // Hours run on past a day: 1.5 gives 36:00:00.
  return clock_text(std::llround(days * 86400.0));
}

}  // namespace quarnelle::storyboard_import
