#pragma once
// The ZIP archive inside an xlsx file, read from memory, with the guard that
// refuses archives expanding to huge sizes (zip bombs) before any part is
// parsed: the declared sizes are checked first, then every entry is
// decompressed once through a small buffer and its real size counted.
//
// Errors are InvalidInput with a message for the user. One archive belongs to
// one thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shared/app_error.h"

typedef struct zip zip_t;

namespace quarnelle::storyboard_import {

// Unpacked size of one worksheet or shared-strings part.
inline constexpr std::uint64_t kMaxXlsxPartBytes = 64ull * 1024 * 1024;
// Unpacked size of all entries together.
inline constexpr std::uint64_t kMaxXlsxTotalBytes = 256ull * 1024 * 1024;

class XlsxArchive {
 public:
  // `bytes` must outlive the archive. Fails with "xlsx 打开失败（不是有效的
  // zip 包或已损坏）：…" when the archive cannot be read.
  static Result<XlsxArchive> open(std::string_view bytes);

  XlsxArchive(XlsxArchive&&) noexcept;
  XlsxArchive& operator=(XlsxArchive&&) noexcept;
  ~XlsxArchive();

  // Both guard passes: declared sizes, then the real sizes by decompression.
  Status check_unpacked_sizes() const;

  // Index of the entry named `name` (compared without regard to ASCII case),
  // or none.
  std::optional<std::uint64_t> find(std::string_view name) const;

  // Streams the decompressed bytes of an entry to `sink` in pieces; a false
  // answer from the sink stops the reading (not an error). Fails with the
  // library's description of the problem (plain text, for the caller's
  // message).
  std::optional<std::string> stream(std::uint64_t index,
                                    const std::function<bool(std::string_view)>& sink) const;

 private:
  struct Closer {
    void operator()(zip_t* archive) const;
  };
  explicit XlsxArchive(zip_t* archive);
  std::unique_ptr<zip_t, Closer> archive_;
};

}  // namespace quarnelle::storyboard_import
