#pragma once
// What only the film cover files share: the style presets behind the public
// style functions, the path text handed to ffmpeg, the frame pick of a video
// source and the storing of a finished cover in the work's cover folder.
// Nothing outside src/services/cover includes this header.
//
// Thread-safety: as film_cover.h; the preset table is immutable.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/cover/film_cover.h"
#include "services/subtitle/ass_document.h"
#include "shared/app_error.h"
#include "shared/unicode.h"

namespace quarnelle::cover_detail {

// One title style: its id and label in the options, its ASS look, and the
// font size and line width the title is laid out with.
struct CoverPreset {
  std::string_view id;
  std::string_view label;
  AssStyle style;
  std::uint32_t measure_size;
  double line_width;
};

// The preset of a style; the table lives in cover_styles.cpp.
const CoverPreset& preset(CoverStyle style);

// Every style, in the order the options list them.
inline constexpr CoverStyle kCoverStyles[] = {CoverStyle::Top, CoverStyle::Center, CoverStyle::BottomBar};

// A path as UTF-8 text for ffmpeg's arguments (invalid sequences replaced).
inline std::string path_text(const std::filesystem::path& path) { return to_valid_utf8(path.native()); }

// The input arguments and the frame number of the frame not later than
// `video.at_secs`; runs ffmpeg with shorter to longer pre-rolls and at last
// from the start. Custom error when ffmpeg fails or no frame is readable.
Result<std::pair<std::vector<std::string>, std::size_t>> pick_video_frame(const std::string& ffmpeg,
                                                                           const CoverVideo& video);

// Stores the PNG bytes `png` as cover_{stamp}.png in the cover folder of
// `project_id` (created when missing, checked to stay inside `data_dir`) and
// removes the folder's other covers; answers the path relative to `data_dir`.
Result<std::string> store_cover(const std::filesystem::path& data_dir, std::int64_t project_id,
                                const std::string& stamp, const std::string& png);

}  // namespace quarnelle::cover_detail
