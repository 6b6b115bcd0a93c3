#include "server/error_report.h"

#include <fmt/format.h>

namespace quarnelle::mcp {
namespace {

// Further lines of a cause line up under its first line.
std::string indent_continuation(std::string_view cause, std::size_t column) {
  std::string out;
  for (char c : cause) {
    out += c;
    if (c == '\n') out.append(column, ' ');
  }
  return out;
}

}  // namespace

std::string format_error_report(std::string_view failure, const std::vector<std::string>& causes) {
  std::string report = fmt::format("Error: {}\n", failure);
  if (causes.empty()) return report;
  report += "\nCaused by:\n";
  if (causes.size() == 1) {
    report += "    " + indent_continuation(causes.front(), 4) + "\n";
    return report;
  }
  for (std::size_t i = 0; i < causes.size(); ++i) {
    report += fmt::format("{:>5}: {}\n", i, indent_continuation(causes[i], 7));
  }
  return report;
}

}  // namespace quarnelle::mcp
