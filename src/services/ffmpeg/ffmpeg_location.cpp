#include "services/ffmpeg/ffmpeg_location.h"

#include <system_error>

#include "services/ffmpeg/child_process.h"
#include "shared/record_json.h"
#include "shared/unicode.h"

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const FfmpegStatus& status) { write_record_json(out, status); }

std::filesystem::path installed_ffmpeg_path(const std::filesystem::path& data_dir) {
  return data_dir / "bin" / "ffmpeg";
}

std::optional<ResolvedFfmpeg> resolve_ffmpeg(const std::filesystem::path& data_dir) {
  const auto installed = installed_ffmpeg_path(data_dir);
  std::error_code error;
  if (std::filesystem::is_regular_file(installed, error)) {
    return ResolvedFfmpeg{to_valid_utf8(installed.native()), "bundled"};
  }
  auto outcome = run_child({"ffmpeg", {"-version"}, std::nullopt}, nullptr);
  if (outcome && outcome->success) return ResolvedFfmpeg{"ffmpeg", "system"};
  return std::nullopt;
}

FfmpegStatus ffmpeg_status(const std::filesystem::path& data_dir) {
  auto found = resolve_ffmpeg(data_dir);
  if (!found) return {false, "", "none"};
  return {true, found->path, found->source};
}

}  // namespace quarnelle
