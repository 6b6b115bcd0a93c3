#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "shared/time_format.h"

namespace quarnelle {
namespace {

// A time point that is the given wall-clock time in the local zone.
std::chrono::system_clock::time_point local_time(int year, int month, int day, int hour, int minute,
                                                 int second, int millis) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  parts.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&parts)) +
         std::chrono::milliseconds(millis);
}

TEST(TimeFormat, FormatsLocalStamps) {
  const auto when = local_time(2024, 3, 5, 7, 8, 9, 45);
  const struct {
    LocalStampFormat format;
    const char* expected;
  } cases[] = {
      {LocalStampFormat::Compact, "20240305070809"},
      {LocalStampFormat::CompactMillis, "20240305070809045"},
      {LocalStampFormat::CompactDashed, "20240305-070809"},
      {LocalStampFormat::DateTime, "2024-03-05 07:08:09"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_local_time(when, c.format), c.expected);
  // Milliseconds are cut, not rounded, so a stamp never runs ahead of its time.
  EXPECT_EQ(format_local_time(local_time(2023, 12, 31, 23, 59, 59, 999) +
                                  std::chrono::microseconds(999),
                              LocalStampFormat::CompactMillis),
            "20231231235959999");
  EXPECT_EQ(format_local_now(LocalStampFormat::DateTime).size(), 19u);
}

}  // namespace
}  // namespace quarnelle
