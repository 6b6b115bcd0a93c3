#include "shared/thread_activity.h"

#include <charconv>
#include <fstream>
#include <string>
#include <string_view>

namespace quarnelle {
namespace {

// The fields of /proc/self/task/<tid>/stat after the command name (which
// may hold spaces and parentheses, so it is skipped up to its last ')'):
// the state first.
std::optional<std::string> fields_after_name(pid_t tid) {
  if (tid <= 0) return std::nullopt;
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  const auto name_end = line.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= line.size()) return std::nullopt;
  return line.substr(name_end + 2);
}

}  // namespace

bool thread_waits_for_disk(pid_t tid) {
  const auto fields = fields_after_name(tid);
  return fields && fields->front() == 'D';
}

std::optional<std::uint64_t> thread_cpu_ticks(pid_t tid) {
  const auto fields = fields_after_name(tid);
  if (!fields) return std::nullopt;
  // State is field 3 of the line; utime and stime are fields 14 and 15.
  std::string_view rest = *fields;
  std::uint64_t total = 0;
  for (int field = 3; field <= 15; ++field) {
    const auto end = rest.find(' ');
    const std::string_view value = rest.substr(0, end);
    if (field >= 14) {
      std::uint64_t ticks = 0;
      if (std::from_chars(value.data(), value.data() + value.size(), ticks).ec != std::errc()) return std::nullopt;
      total += ticks;
    }
    if (end == std::string_view::npos) return field == 15 ? std::optional<std::uint64_t>(total) : std::nullopt;
    rest.remove_prefix(end + 1);
  }
  return total;
}

}  // namespace quarnelle
