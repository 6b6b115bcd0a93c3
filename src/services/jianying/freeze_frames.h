#pragma once
// Still pictures that fill the picture track where a shot's voice-over runs
// longer than its clip: the clip's last frame taken with ffmpeg into the
// draft folder's `materials` as "freeze_{shot id}.png", or else the shot's own
// picture; and, after an export, the removal of freeze pictures that the new
// draft no longer uses.
//
// Nothing here fails an export: ffmpeg failures are logged and lead to the
// shot's picture, clean-up failures are logged.
//
// Thread-safety: a FfmpegLookup belongs to one export (one thread); the
// functions may run on any thread and block while ffmpeg runs.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnelle::jianying {

// ffmpeg as one export sees it: looked up on first need, at most once.
class FfmpegLookup {
 public:
  explicit FfmpegLookup(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}
  // A lookup whose answer is already known (none: ffmpeg is not available).
  static FfmpegLookup known(std::optional<std::string> program);

  // The program to run, or none.
  const std::optional<std::string>& program();
  bool looked_up() const { return looked_up_; }

 private:
  std::filesystem::path data_dir_;
  bool looked_up_ = false;
  std::optional<std::string> program_;
};

struct FreezeFrame {
  std::filesystem::path path;
  // Present when the picture is the shot's own picture, not the clip's last frame.
  std::optional<std::string> notice;
};

// <draft folder>/materials/freeze_{shot id}.png
std::filesystem::path freeze_frame_path(const std::filesystem::path& draft_folder, std::int64_t shot_id);

// The clip's last frame (ffmpeg decoding the last second, then the whole clip
// when that wrote nothing), else the stored `image_path` when it resolves to
// an existing regular file (with the notice), else none.
std::optional<FreezeFrame> make_freeze_frame(const std::filesystem::path& data_dir,
                                             const std::filesystem::path& draft_folder, FfmpegLookup& ffmpeg,
                                             std::int64_t shot_id,
                                             const std::optional<std::filesystem::path>& clip_file,
                                             const std::optional<std::string>& image_path);

// Removes the regular files "freeze_<digits>.png" in <draft folder>/materials
// that are not in `used`; touches nothing else and never fails.
void remove_stale_freeze_frames(const std::filesystem::path& draft_folder,
                                const std::vector<std::filesystem::path>& used);

}  // namespace quarnelle::jianying
