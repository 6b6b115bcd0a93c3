#include "shared/media_path.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "shared/ascii.h"
#include "shared/input_file.h"
#include "shared/os_error.h"
#include "shared/unicode.h"

namespace quarnelle {

namespace {

constexpr const char* kOutsideDataDir = "媒体路径非法（指向应用数据目录之外）";
constexpr const char* kNotArtifact =
    "媒体路径不在媒体产物目录内（只接受 storyboard_images/…、project_covers/… 这类产物路径）";

bool is_separator(char c) { return c == '/' || c == '\\'; }

std::vector<std::string_view> split_components(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || is_separator(text[i])) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// `path` lies at or below `base`, compared component by component.
bool lies_under(const std::filesystem::path& path, const std::filesystem::path& base) {
  auto [base_end, path_it] = std::mismatch(base.begin(), base.end(), path.begin(), path.end());
  return base_end == base.end();
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// An id written as the program writes ids: decimal digits only, no sign and
// no leading zero.
std::optional<std::int64_t> plain_decimal_id(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), is_ascii_digit)) return std::nullopt;
  if (text.size() > 1 && text.front() == '0') return std::nullopt;
  std::int64_t id = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (error != std::errc() || stop != text.data() + text.size()) return std::nullopt;
  return id;
}

// The id before the first "_" of a file name "{id}_…".
std::optional<std::int64_t> file_name_id(std::string_view name) {
  const std::size_t underscore = name.find('_');
  if (underscore == std::string_view::npos) return std::nullopt;
  return plain_decimal_id(name.substr(0, underscore));
}

}  // namespace

Result<std::vector<std::string>> normalize_media_rel_path(std::string_view rel_path) {
  std::string_view trimmed = trim_unicode_whitespace(rel_path);
  if (trimmed.empty()) return fail(AppError::invalid_input("媒体路径为空"));
  if (trimmed.find('\0') != std::string_view::npos) {
    return fail(AppError::invalid_input("媒体路径非法（含空字符）"));
  }
  if (is_separator(trimmed.front())) return fail(AppError::invalid_input("媒体路径非法（不允许绝对路径）"));
  std::vector<std::string> kept;
  for (std::string_view part : split_components(trimmed)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return fail(AppError::invalid_input("媒体路径非法（不允许 .. 上跳）"));
    if (part.find(':') != std::string_view::npos) {
      return fail(AppError::invalid_input("媒体路径非法（不允许盘符或冒号）"));
    }
    kept.emplace_back(part);
  }
  if (kept.empty()) return fail(AppError::invalid_input("媒体路径为空"));
  return kept;
}

std::string media_path_first_component(std::string_view rel_path) {
  for (std::string_view part : split_components(trim_unicode_whitespace(rel_path))) {
    if (part.empty() || part == ".") continue;
    if (part.starts_with("dev-")) part.remove_prefix(4);
    return std::string(part);
  }
  return {};
}

bool is_media_artifact_path(std::string_view rel_path) {
  std::string first = media_path_first_component(rel_path);
  return std::find(kMediaFolders.begin(), kMediaFolders.end(), first) != kMediaFolders.end();
}

bool is_allowed_media_path(std::string_view rel_path) {
  return normalize_media_rel_path(rel_path).has_value() && is_media_artifact_path(rel_path);
}

Result<std::filesystem::path> join_media_path_checked(const std::filesystem::path& data_dir,
                                                      std::string_view rel_path) {
  QN_TRY(std::vector<std::string> components, normalize_media_rel_path(rel_path));
  std::filesystem::path joined = data_dir;
  for (const auto& component : components) joined /= component;
  std::error_code ec;
  if (std::filesystem::exists(joined, ec)) {
    std::error_code joined_ec;
    std::error_code base_ec;
    auto canonical_joined = std::filesystem::canonical(joined, joined_ec);
    auto canonical_base = std::filesystem::canonical(data_dir, base_ec);
    if (!joined_ec && !base_ec && !lies_under(canonical_joined, canonical_base)) {
      return fail(AppError::invalid_input(kOutsideDataDir));
    }
  }
  return joined;
}

Result<std::filesystem::path> resolve_media_path(const std::filesystem::path& data_dir, std::string_view rel_path) {
  if (!is_media_artifact_path(rel_path)) return fail(AppError::invalid_input(kNotArtifact));
  QN_TRY(std::filesystem::path joined, join_media_path_checked(data_dir, rel_path));
  std::error_code ec;
  auto status = std::filesystem::symlink_status(joined, ec);
  if (ec || !std::filesystem::exists(status)) return joined;  // still to be written
  auto canonical_joined = std::filesystem::canonical(joined, ec);
  if (ec) return fail(io_error_from_errno(ec.value()));
  auto canonical_base = std::filesystem::canonical(data_dir, ec);
  if (ec) return fail(io_error_from_errno(ec.value()));
  if (!lies_under(canonical_joined, canonical_base)) return fail(AppError::invalid_input(kOutsideDataDir));
  // A link may only lead into an accepted media folder, not elsewhere in the
  // data directory (app.db, master.key).
  if (!is_media_artifact_path(canonical_joined.lexically_relative(canonical_base).generic_string())) {
    return fail(AppError::invalid_input(kNotArtifact));
  }
  return joined;
}

std::optional<MediaPathOwner> media_path_owner(std::string_view rel_path) {
  using Kind = MediaPathOwner::Kind;
  auto components = normalize_media_rel_path(rel_path);
  if (!components || components->size() < 2) return std::nullopt;
  const std::string folder = media_path_first_component(rel_path);
  const std::string_view second = (*components)[1];
  const auto owned = [](Kind kind, std::optional<std::int64_t> id) -> std::optional<MediaPathOwner> {
    if (!id) return std::nullopt;
    return MediaPathOwner{kind, *id};
  };
  if (folder == "storyboard_images" || folder == "storyboard_videos" || folder == "storyboard_audios" ||
      folder == "storyboard_films" || folder == "imported_media") {
    if (components->size() < 3) return std::nullopt;
    return owned(Kind::Work, plain_decimal_id(second));
  }
  if (components->size() != 2) return std::nullopt;
  if (folder == "project_covers" || folder == "project_bgm") return owned(Kind::Work, file_name_id(second));
  if (folder == "character_refs") return owned(Kind::Character, file_name_id(second));
  return std::nullopt;
}

bool has_image_extension(std::string_view path) {
  auto parts = split_components(trim_unicode_whitespace(path));
  std::string_view name = parts.back();
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string extension = ascii_lower(name.substr(dot + 1));
  return extension == "png" || extension == "jpg" || extension == "jpeg" || extension == "webp" || extension == "gif" ||
         extension == "bmp";
}

bool sniff_image_file(const std::filesystem::path& file) {
  // A FIFO in a media folder is refused without waiting for a writer.
  auto input = InputFile::open(file, kNoFileSizeCap);
  if (!input) return false;
  auto head = input->read_head(12);
  if (!head || head->empty()) return false;
  const std::string_view bytes = *head;
  if (bytes.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8))) return true;
  if (bytes.starts_with("\xFF\xD8\xFF")) return true;
  if (bytes.size() == 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") return true;
  return bytes.starts_with("BM");
}

bool is_materials_folder_path(std::string_view rel_path) { return media_path_first_component(rel_path) == "materials"; }

bool is_material_media_path(std::string_view rel_path,
                            const std::function<Result<std::vector<MediaCandidate>>()>& load_live_candidates) {
  if (is_materials_folder_path(rel_path)) return true;
  if (media_path_first_component(rel_path) != "imported_media") return false;

  std::string_view trimmed = trim_unicode_whitespace(rel_path);
  std::string_view name = split_components(trimmed).back();
  bool stripped = false;
  while (true) {
    std::size_t digits = 0;
    while (digits < name.size() && is_ascii_digit(name[digits])) ++digits;
    if (digits < 5 || digits >= name.size() || name[digits] != '_') break;
    name.remove_prefix(digits + 1);
    stripped = true;
  }
  if (!stripped || !name.starts_with("mat_") || !has_image_extension(name)) return false;

  auto candidates = load_live_candidates();
  if (!candidates) return false;
  return std::any_of(candidates->begin(), candidates->end(), [&](const MediaCandidate& candidate) {
    return candidate.source == "import" && trim_unicode_whitespace(candidate.path) == trimmed;
  });
}

}  // namespace quarnelle
