#pragma once
// A fresh directory under the system temp folder, removed with everything in
// it when the object goes out of scope. Use one per test as a data directory.

#include <filesystem>
#include <string_view>

namespace quarnelle::testing {

class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "quarnelle-test");
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

 private:
  std::filesystem::path path_;
};

}  // namespace quarnelle::testing
