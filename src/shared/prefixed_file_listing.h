#pragma once
// A lazy walk over one folder that yields, one call at a time, the names of
// the regular files whose names begin with a prefix (byte for byte,
// case-sensitive). A project's background-music files, for example, are the
// files of `project_bgm` whose names begin with the project's id and "_".
//
// Only regular files count, by the entry's own type: folders, symbolic links
// (also those that point at regular files), devices, pipes and sockets are
// skipped, and so is an entry whose type cannot be found. A name that is not
// valid UTF-8 is skipped too. Names come in the order the system reads the
// folder (nothing is sorted), as stored: the final component only.
//
// No error leaves the walk: an entry that cannot be read is skipped, and a
// failed read of the folder ends the walk as if the folder had ended (the
// names already handed out stay valid).
//
// Thread-safety: one listing belongs to one thread at a time.

#include <dirent.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shared/app_error.h"

namespace quarnelle {

class PrefixedFileListing {
 public:
  // Opens the folder; Io error when it cannot be opened (callers that treat
  // a missing folder as empty simply list nothing).
  static Result<PrefixedFileListing> open(const std::filesystem::path& folder, std::string prefix);

  PrefixedFileListing(PrefixedFileListing&& other) noexcept;
  PrefixedFileListing& operator=(PrefixedFileListing&& other) noexcept;
  PrefixedFileListing(const PrefixedFileListing&) = delete;
  PrefixedFileListing& operator=(const PrefixedFileListing&) = delete;
  // Closes the folder.
  ~PrefixedFileListing();

  // The next matching name, or none at the end; none again after that.
  std::optional<std::string> next_file_name_with_prefix();

 private:
  PrefixedFileListing(DIR* stream, std::string prefix) : stream_(stream), prefix_(std::move(prefix)) {}
  bool is_regular_file(const dirent& entry) const;
  void close();

  DIR* stream_ = nullptr;  // null once the walk has ended
  std::string prefix_;
};

}  // namespace quarnelle
