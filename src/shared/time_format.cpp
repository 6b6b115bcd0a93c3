#include "shared/time_format.h"

#include <ctime>

#include <fmt/format.h>

namespace quarnelle {

std::string format_local_time(std::chrono::system_clock::time_point when, LocalStampFormat format) {
  using namespace std::chrono;
  const auto whole_seconds = floor<seconds>(when);
  const auto millis = duration_cast<milliseconds>(when - whole_seconds).count();
  const std::time_t t = system_clock::to_time_t(whole_seconds);
  std::tm local{};
  localtime_r(&t, &local);
  const int year = local.tm_year + 1900;
  const int month = local.tm_mon + 1;
  switch (format) {
    case LocalStampFormat::Compact:
      return fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}", year, month, local.tm_mday,
                         local.tm_hour, local.tm_min, local.tm_sec);
    case LocalStampFormat::CompactMillis:
      return fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}{:03}", year, month, local.tm_mday,
                         local.tm_hour, local.tm_min, local.tm_sec, millis);
    case LocalStampFormat::CompactDashed:
      return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", year, month, local.tm_mday,
                         local.tm_hour, local.tm_min, local.tm_sec);
    case LocalStampFormat::DateTime:
      return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", year, month, local.tm_mday,
                         local.tm_hour, local.tm_min, local.tm_sec);
  }
  return {};
}

std::string format_local_now(LocalStampFormat format) {
  return format_local_time(std::chrono::system_clock::now(), format);
}

}  // namespace quarnelle
