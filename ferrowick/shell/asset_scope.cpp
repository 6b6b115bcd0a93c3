#include "ferrowick/shell/asset_scope.h"

#include <system_error>

#include "ferrowick/shell/glob_match.h"

namespace ferrowick::shell {
namespace {

constexpr std::string_view kAppDataVariable = "$APPDATA";

std::string canonical_or_plain(const std::filesystem::path& dir) {
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(dir, ec);
  return (ec ? dir.lexically_normal() : canonical).string();
}

}  // namespace

AssetScope::AssetScope(std::vector<std::string> patterns, const std::filesystem::path& app_data_dir) {
  const std::string base = canonical_or_plain(app_data_dir);
  for (auto& pattern : patterns) {
    if (pattern.starts_with(kAppDataVariable)) {
      pattern = base + pattern.substr(kAppDataVariable.size());
    }
    patterns_.push_back(std::move(pattern));
  }
}

std::optional<std::filesystem::path> AssetScope::resolve(const std::filesystem::path& requested) const {
  if (!requested.is_absolute()) return std::nullopt;
  std::error_code ec;
  auto canonical = std::filesystem::canonical(requested, ec);
  if (ec) return std::nullopt;
  const std::string text = canonical.string();
  for (const auto& pattern : patterns_) {
    if (glob_matches_path(pattern, text)) return canonical;
  }
  return std::nullopt;
}

}  // namespace ferrowick::shell
