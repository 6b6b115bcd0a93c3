/*
 * Names the files of the update cache and reads and writes the small JSON record that describes
 * the kept package. The name comes from the download address, reduced to a plain file name.
 * Reading the record treats every problem as "no record", and writing it drops failures, so a
 * damaged cache costs a reuse and not an error.
 */
#include "services/updater/package_files.h"

#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shared/atomic_file.h"
#include "shared/plain_json.h"
#include "shared/unicode.h"

namespace quarnelle::updater {
namespace fs = std::filesystem;

namespace {

constexpr const char* kMetaFile = "meta.json";
// "meta.json" is a few hundred bytes; a larger file is not ours.
constexpr std::uintmax_t kMaxMetaBytes = 64 * 1024;

bool is_kept_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

}  // namespace

// For "/pkg/..app v2.bin?k=1" the query is cut, the last segment is "..app v2.bin", the space
// becomes "_" and the leading dots go, giving "app_v2.bin".
std::string package_name(std::string_view download_url) {
  std::string_view path = download_url.substr(0, download_url.find_first_of("?#"));
  std::string_view last = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  std::string name;
  while (!last.empty()) {
    // One "_" per character, so a multi-byte character gives one.
    const std::size_t length = std::max<std::size_t>(1, utf8_multibyte_length(last));
    const auto c = static_cast<unsigned char>(last.front());
    name += (length == 1 && is_kept_byte(c)) ? static_cast<char>(c) : '_';
    // The length is at least 1, so each pass shortens the text, and min keeps a truncated
    // character from running past the end.
    last.remove_prefix(std::min(length, last.size()));
  }
  const auto first = name.find_first_not_of('.');
  // Reached for an empty segment as well as one made only of dots, so ".." never becomes a file
  // name in the cache.
  if (first == std::string::npos) return "update.bin";
  name = name.substr(first, name.find_last_not_of('.') - first + 1);
  return name.empty() ? "update.bin" : name;
}

std::string format_megabytes(std::uint64_t bytes) {
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1048576.0);
}

std::uint64_t partial_file_size(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? 0 : static_cast<std::uint64_t>(size);
}

std::optional<PackageMeta> read_package_meta(const fs::path& cache_dir) {
  const fs::path path = cache_dir / kMetaFile;
  std::error_code error;
  // When file_size fails it returns the largest uintmax_t, so the size test already refuses the
  // file.
  if (!fs::is_regular_file(path, error) || fs::file_size(path, error) > kMaxMetaBytes || error) return std::nullopt;
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::nullopt;
  auto json = parse_plain_json(*bytes);
  if (!json) return std::nullopt;
  // Both accepted shapes fill the same three slots in the order version, signature, file. Any
  // other shape leaves them null, and the loop below then refuses the record.
  const nlohmann::ordered_json* fields[3] = {nullptr, nullptr, nullptr};
  if (json->is_object()) {
    const char* keys[3] = {"version", "signature", "file"};
    for (int i = 0; i < 3; ++i) {
      auto found = json->find(keys[i]);
      if (found != json->end()) fields[i] = &*found;
    }
  } else if (json->is_array() && json->size() == 3) {
    for (int i = 0; i < 3; ++i) fields[i] = &(*json)[static_cast<std::size_t>(i)];
  }
  for (auto* field : fields)
    if (!field || !field->is_string()) return std::nullopt;
  return PackageMeta{fields[0]->get<std::string>(), fields[1]->get<std::string>(), fields[2]->get<std::string>()};
}

void write_package_meta(const fs::path& cache_dir, const PackageMeta& meta) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["version"] = meta.version;
  json["signature"] = meta.signature;
  json["file"] = meta.file;
  // dump() throws when a string is not valid UTF-8. It runs before the write call, so an existing
  // record stays untouched in that case.
  try {
    (void)write_file_atomically(cache_dir / kMetaFile, json.dump());
  } catch (const nlohmann::json::exception&) {
    // Not serialisable: the package simply will not be reused.
  }
}

}  // namespace quarnelle::updater
