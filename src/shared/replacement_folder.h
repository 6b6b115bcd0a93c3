#pragma once
// A folder built whole under a temporary name beside its target and renamed
// to it at the end, so that a build that fails or is killed part-way never
// leaves a half-made folder under the target's name.
//
// The temporary folder is ".<target name>.<16 hex digits>.tmp" beside the
// target, locked by its writer while it lives; one that a killed writer left
// is removed by the next writer into the same folder (abandoned_temporaries.h).
// A folder that is not committed is removed with what it holds.
//
// Errors: Io with the system's text.
// Thread-safety: one folder belongs to one writer.

#include <filesystem>

#include "shared/app_error.h"

namespace quarnelle {

class ReplacementFolder {
 public:
  // Makes the temporary folder beside `target` (whose parent must exist).
  static Result<ReplacementFolder> create(const std::filesystem::path& target);

  ReplacementFolder(ReplacementFolder&& other) noexcept;
  ReplacementFolder& operator=(ReplacementFolder&&) = delete;
  ReplacementFolder(const ReplacementFolder&) = delete;
  ReplacementFolder& operator=(const ReplacementFolder&) = delete;
  ~ReplacementFolder();

  // Where the folder is built meanwhile.
  const std::filesystem::path& path() const { return temporary_; }
  const std::filesystem::path& target() const { return target_; }

  // Renames the folder to the target when nothing has that name (the check
  // and the rename are one step where the file system allows): true when it
  // was put in place, false when the name was taken.
  Result<bool> commit_if_absent();

 private:
  ReplacementFolder(std::filesystem::path target, std::filesystem::path temporary, int fd)
      : target_(std::move(target)), temporary_(std::move(temporary)), fd_(fd) {}

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  int fd_ = -1;  // open on the folder, holding the writer's lock
  bool committed_ = false;
};

}  // namespace quarnelle
