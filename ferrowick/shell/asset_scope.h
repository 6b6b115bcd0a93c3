#pragma once
// The media asset scope: which local files the page may load by path through
// the media scheme. Immutable after construction; thread-safe.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ferrowick::shell {

class AssetScope {
 public:
  AssetScope() = default;
  // `patterns` may start with "$APPDATA", which stands for `app_data_dir`.
  AssetScope(std::vector<std::string> patterns, const std::filesystem::path& app_data_dir);

  // True when the file exists and its canonical path (links resolved, so a
  // link cannot lead out of the scope) matches one of the patterns. The
  // patterns' own base is made canonical too.
  bool allows(const std::filesystem::path& requested) const { return resolve(requested).has_value(); }

  // The canonical path `allows` checked, or nothing when refused. Callers
  // open this path, not the requested one, so a link swapped in after the
  // check is not followed.
  std::optional<std::filesystem::path> resolve(const std::filesystem::path& requested) const;

  const std::vector<std::string>& resolved_patterns() const { return patterns_; }

 private:
  std::vector<std::string> patterns_;
};

}  // namespace ferrowick::shell
