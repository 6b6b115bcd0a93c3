/*
 * Finds a still for the stretch where a voice-over outlasts its clip, and later deletes the stills
 * a draft has dropped. make_freeze_frame first asks FfmpegLookup for a program and has
 * extract_last_frame write into the draft's materials folder; if that yields nothing it falls back
 * to the shot's stored picture. The file name is the link between the two halves: what
 * freeze_frame_path builds is what is_freeze_file_name must recognise at clean-up.
 */
#include "services/jianying/freeze_frames.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "services/ffmpeg/ffmpeg_location.h"
#include "services/ffmpeg/ffmpeg_runner.h"
#include "services/media_tasks/media_file_copy.h"
#include "services/storyboard/shot_image_candidates.h"
#include "shared/dir_entries.h"
#include "shared/logging.h"
#include "shared/unicode.h"

namespace quarnelle::jianying {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "quarnelle_lib::services::jianying";
constexpr std::string_view kPictureNotice = "配音比视频长，定格段用的是该镜出图而非视频末帧（无 ffmpeg 或抽帧失败）";

bool is_freeze_file_name(std::string_view name) {
  constexpr std::string_view kPrefix = "freeze_", kSuffix = ".png";
  // The size test demands at least one character between prefix and suffix, because all_of accepts
  // an empty range. "freeze_.png" (11 characters, 7 + 4) is refused, while "freeze_12.png" leaves
  // "12" to check.
  if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) || !name.ends_with(kSuffix))
    return false;
  const std::string_view digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  return std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
}

// The clip's last decoded frame written to `output`; false when neither
// attempt left a file or ffmpeg failed.
bool extract_last_frame(const std::string& ffmpeg, const fs::path& clip, const fs::path& output) {
  std::error_code ignored;
  fs::create_directories(output.parent_path(), ignored);
  // An older picture has to go first, since the existence test after the run would otherwise take
  // it for a new one.
  fs::remove(output, ignored);
  struct Attempt {
    bool last_second_only;
    std::string_view mode;
  };
  for (const Attempt attempt : {Attempt{true, "只解码末 1 秒"}, Attempt{false, "整段解码"}}) {
    FfmpegArgs args{"-y"};
    // As an input option, -sseof must stand before -i; it starts reading one second before the
    // end.
    if (attempt.last_second_only) args.insert(args.end(), {"-sseof", "-1"});
    // With -update 1 each decoded frame overwrites the same file, so the last one written is what
    // remains.
    args.insert(args.end(), {"-i", ffmpeg_path_arg(clip), "-map", "0:v:0", "-an", "-update", "1",
                             ffmpeg_path_arg(output)});
    auto ran = run_ffmpeg(ffmpeg, args);
    // A failed run ends the search at once; the whole-clip attempt follows only a run that
    // succeeded but left no file.
    if (!ran) {
      module_logger(kLogTarget)->warn("[剪映草稿] 抽取末帧失败，回退用出图: {}", display_app_error(ran.error()));
      return false;
    }
    if (is_existing_regular_file(output)) return true;
    module_logger(kLogTarget)->warn("[剪映草稿] 抽取末帧未产生文件（{}）: {}", attempt.mode,
                                    to_valid_utf8(output.native()));
  }
  return false;
}

}  // namespace

FfmpegLookup FfmpegLookup::known(std::optional<std::string> program) {
  FfmpegLookup lookup{fs::path{}};
  lookup.looked_up_ = true;
  lookup.program_ = std::move(program);
  return lookup;
}

const std::optional<std::string>& FfmpegLookup::program() {
  if (!looked_up_) {
    // Set before resolving, so a failed lookup is remembered too and not tried again for the next
    // shot.
    looked_up_ = true;
    if (auto resolved = resolve_ffmpeg(data_dir_)) program_ = std::move(resolved->path);
  }
  return program_;
}

fs::path freeze_frame_path(const fs::path& draft_folder, std::int64_t shot_id) {
  return draft_folder / "materials" / fmt::format("freeze_{}.png", shot_id);
}

std::optional<FreezeFrame> make_freeze_frame(const fs::path& data_dir, const fs::path& draft_folder,
                                             FfmpegLookup& ffmpeg, std::int64_t shot_id,
                                             const std::optional<fs::path>& clip_file,
                                             const std::optional<std::string>& image_path) {
  // The program is looked up only when there is a clip, so an export without clips to freeze never
  // searches for ffmpeg.
  if (clip_file && ffmpeg.program()) {
    const fs::path output = freeze_frame_path(draft_folder, shot_id);
    if (extract_last_frame(*ffmpeg.program(), *clip_file, output)) return FreezeFrame{output, std::nullopt};
  }
  if (!image_path || is_blank(*image_path)) return std::nullopt;
  auto picture = resolve_stored_media_path(data_dir, trim_unicode_whitespace(*image_path), "定格兜底出图");
  if (!picture || !is_existing_regular_file(*picture)) return std::nullopt;
  return FreezeFrame{std::move(*picture), std::string(kPictureNotice)};
}

void remove_stale_freeze_frames(const fs::path& draft_folder, const std::vector<fs::path>& used) {
  for (const fs::path& entry : list_dir_paths(draft_folder / "materials")) {
    const std::string name = entry.filename().string();
    if (!is_freeze_file_name(name)) continue;
    std::error_code error;
    // symlink_status does not follow links, so a link with a matching name is kept. A failed query
    // gives a type that is not regular, and the entry is skipped.
    if (!fs::is_regular_file(fs::symlink_status(entry, error))) continue;
    const bool in_use = std::ranges::any_of(used, [&](const fs::path& path) {
      return path.lexically_normal() == entry.lexically_normal();
    });
    if (in_use) continue;
    // remove also returns false without an error when the file is already gone, which needs no
    // warning.
    if (!fs::remove(entry, error) && error) {
      module_logger(kLogTarget)->warn("[剪映草稿] 清理不再引用的定格图失败（不影响导出）: {}: {}",
                                      to_valid_utf8(entry.native()), error.message());
    }
  }
}

}  // namespace quarnelle::jianying
