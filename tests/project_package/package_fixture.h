#pragma once
// A seeded work with media for the package tests, and a small reader of the
// archives they produce (libzip, the same library the import uses).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <zip.h>

#include "support/temp_dir.h"
#include "support/work_fixture.h"

namespace quarnelle::testing {

struct ArchiveEntry {
  std::string name;
  std::uint16_t method = 0;
  std::uint32_t unix_mode = 0;
  std::string bytes;
};

// Every entry of the archive in order; fails the test when it cannot be read.
std::vector<ArchiveEntry> read_archive(const std::filesystem::path& archive);

// Writes an archive entry by entry with libzip (manifest deflated, others
// stored), for packages made by hand.
void write_archive(const std::filesystem::path& archive,
                   const std::vector<std::pair<std::string, std::string>>& entries);

// Rewrites the uncompressed size that the local header and the central
// directory declare for `entry`, so the entry holds more (or less) than it
// says.
void patch_declared_size(const std::filesystem::path& archive, const std::string& entry, std::uint32_t size);

class PackageTest : public WorkTest {
 protected:
  // Writes `bytes` to <data dir>/<relative>.
  void put_media(const std::string& relative, const std::string& bytes) const;

  // A work with two chapters, a character, shots, candidates, a media task, a
  // film task of a variant, a product with points, an ignore record, cover and
  // music; answers its id. Media files hold their own path as bytes.
  std::int64_t seed_full_work();

  nlohmann::ordered_json manifest_of(const std::filesystem::path& archive) const;

  TempDir files{"quarnelle-package"};
};

}  // namespace quarnelle::testing
