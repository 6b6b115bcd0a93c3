#include "services/jianying/draft_media.h"

#include <fmt/format.h>

#include "services/ffmpeg/media_probes.h"
#include "services/media/audio_probe.h"
#include "shared/image/picture_header.h"
#include "shared/logging.h"
#include "shared/media_path.h"
#include "shared/unicode.h"

namespace quarnelle::jianying {

namespace fs = std::filesystem;

std::optional<fs::path> resolve_draft_media(const fs::path& data_dir, const std::optional<std::string>& stored_path,
                                            std::string_view kind_label, std::string_view owner_label,
                                            std::vector<std::string>& warnings) {
  if (!stored_path) return std::nullopt;
  const std::string_view trimmed = trim_unicode_whitespace(*stored_path);
  if (trimmed.empty()) return std::nullopt;
  auto resolved = resolve_media_path(data_dir, trimmed);
  if (resolved) return std::move(*resolved);
  module_logger("quarnelle_lib::services::jianying")
      ->warn("[剪映草稿] {}的{}库内路径 {} 被拒，按缺失处理: {}", owner_label, kind_label, trimmed,
             display_app_error(resolved.error()));
  warnings.push_back(
      fmt::format("{}：{}的路径不在媒体产物目录内，已按缺失处理（未写入草稿）", owner_label, kind_label));
  return std::nullopt;
}

bool is_usable_still_picture(const fs::path& data_dir, std::string_view stored_path, FfmpegLookup& ffmpeg) {
  auto file = resolve_media_path(data_dir, trim_unicode_whitespace(stored_path));
  if (!file || !sniff_image_file(*file) || is_animated_png_file(*file)) return false;
  if (const auto& program = ffmpeg.program()) return validate_video_file(*program, *file).has_value();
  return picture_file_decodes(*file);
}

std::optional<double> probe_audio_seconds(const fs::path& file) {
  auto probed = probe_audio_content(file);
  if (!probed) return std::nullopt;
  return probed->seconds;
}

std::string material_name(const fs::path& path, std::string_view fallback) {
  std::string name = to_valid_utf8(path.filename().native());
  return name.empty() ? std::string(fallback) : name;
}

}  // namespace quarnelle::jianying
