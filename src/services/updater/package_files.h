#pragma once
// The files of the update cache directory: the partial download
// "{package_name}.part", the verified package "{package_name}" and
// "meta.json" describing it. Pure helpers plus small file operations; none
// fails loudly.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quarnelle::updater {

// The largest package accepted, whatever the manifest declares. Packages are
// streamed to disk, so this is not the cap on bodies read into memory.
inline constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{2} << 30;

// What "meta.json" says of the kept package. Written as {"version",
// "signature", "file"}; read from that object or a three-element array.
struct PackageMeta {
  std::string version;
  std::string signature;
  std::string file;
  bool operator==(const PackageMeta&) const = default;
};

// The file name of the package at `download_url`: the last path segment
// before any "?" or "#", every byte outside [A-Za-z0-9._-] turned into "_"
// (one per character), dots trimmed at both ends, "update.bin" when empty.
std::string package_name(std::string_view download_url);

// "{:.1} MB" of the byte count (1,572,864 bytes read "1.5 MB").
std::string format_megabytes(std::uint64_t bytes);

// The size of the file; 0 when it does not exist or cannot be examined.
std::uint64_t partial_file_size(const std::filesystem::path& path);

// "meta.json" of `cache_dir`; none when missing, unreadable or malformed.
std::optional<PackageMeta> read_package_meta(const std::filesystem::path& cache_dir);
// Writes "meta.json" in place; failures are ignored.
void write_package_meta(const std::filesystem::path& cache_dir, const PackageMeta& meta);

}  // namespace quarnelle::updater
