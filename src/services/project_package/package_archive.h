#pragma once
// A project package opened for reading (libzip), holding at most 65,535
// entries (the most a package without ZIP64 holds). Entry names come from
// outside and are only ever looked up, never used as paths to write to, so an
// absolute name, a "\" or a ".." component in one is no reason to refuse the
// package.
//
// Thread-safety: one archive belongs to one thread at a time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shared/app_error.h"

struct zip;
struct zip_file;

namespace quarnelle {

inline constexpr std::uint64_t kMaxPackageEntries = 65535;

// An entry opened for reading; closed when it goes.
class PackageEntryReader {
 public:
  PackageEntryReader(PackageEntryReader&& other) noexcept;
  PackageEntryReader& operator=(PackageEntryReader&& other) noexcept;
  ~PackageEntryReader();
  // Up to `capacity` bytes; 0 at the end. A damaged stream or a checksum
  // mismatch is an Io error.
  Result<std::size_t> read(char* buffer, std::size_t capacity);

 private:
  friend class PackageArchive;
  explicit PackageEntryReader(zip_file* file) : file_(file) {}
  zip_file* file_;
};

class PackageArchive {
 public:
  // Io when the file cannot be opened; InvalidInput "打开工程包失败: {}" when
  // it is not a ZIP archive; InvalidInput for too many entries.
  static Result<PackageArchive> open(const std::filesystem::path& source);

  PackageArchive(PackageArchive&&) noexcept;
  PackageArchive& operator=(PackageArchive&&) = delete;
  ~PackageArchive();

  struct Entry {
    std::uint64_t index = 0;
    std::uint64_t declared_size = 0;
    // The bytes the entry is known to hold, whatever it declares: for an
    // entry stored without compression, the length of its data in the
    // archive when that is more than it declares; else its declared size.
    // Some versions of the ZIP library read an entry that declares 0 bytes
    // as empty (and then fail its checksum), so a size cap must not wait for
    // the bytes read to see what it holds.
    std::uint64_t held_size = 0;
  };
  // The entry named exactly `name`, when there is one.
  std::optional<Entry> find(std::string_view name) const;
  // None when the entry cannot be opened for reading (encrypted, unknown
  // compression, damaged header).
  std::optional<PackageEntryReader> open_entry(const Entry& entry) const;

 private:
  explicit PackageArchive(zip* archive) : archive_(archive) {}
  zip* archive_;
};

}  // namespace quarnelle
