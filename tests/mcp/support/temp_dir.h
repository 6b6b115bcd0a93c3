#pragma once
// A fresh directory under the system's temporary folder, removed with all its
// content when the object goes.

#include <filesystem>
#include <string>
#include <string_view>

namespace quarnelle::mcp::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `content` to `relative` (parent folders created) and returns the path.
  std::filesystem::path write(const std::filesystem::path& relative, std::string_view content) const;

 private:
  std::filesystem::path path_;
};

}  // namespace quarnelle::mcp::testing
