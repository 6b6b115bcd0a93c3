#pragma once
// Film covers: a vertical 1080×1920 PNG from one frame of a shot's video, a
// shot's picture or a local image, fitted to the frame, with an optional
// title in the carried CJK font in one of three styles. Covers are rendered
// by ffmpeg in a work folder of their own and stored in the work's cover
// folder (storyboard_films/{work}/cover), which keeps only the newest cover.
//
// Thread-safety: any thread; blocks while ffmpeg runs. Covers take no lock.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "core/state.h"
#include "services/subtitle/ass_document.h"
#include "shared/app_error.h"
#include "shared/json_decode/decode_result.h"
#include "shared/record_fields.h"

namespace quarnelle {

enum class CoverStyle { Top = 0, Center = 1, BottomBar = 2 };

std::string_view cover_style_id(CoverStyle style);
// Trimmed and lower-cased; anything unknown (also empty) gives top.
CoverStyle parse_cover_style(std::string_view text);
AssStyle cover_ass_style(CoverStyle style);

// 0 to 3 lines, or InvalidInput when the title is longer than 200 characters
// or cannot be laid out in three lines.
Result<std::vector<std::string>> layout_cover_title(std::string_view title, CoverStyle style);

// The wished time clamped into the clip, half the clip without a wish, 0
// without either.
double cover_frame_time(std::optional<double> wished, std::optional<double> duration);
// "Duration:" of the input description; none unless finite and positive.
std::optional<double> probe_media_duration(const std::string& ffmpeg, const std::filesystem::path& media);

struct CoverVideo {
  std::filesystem::path path;
  double at_secs = 0;
};
struct CoverImage {
  std::filesystem::path path;
};
using CoverSource = std::variant<CoverVideo, CoverImage>;

// "-ss", "{s}.{ms:03}", "-t", length with three decimals, "-i", the path.
std::vector<std::string> cover_grab_args(std::uint64_t seek_ms, const std::filesystem::path& media, double length);
// The showinfo frame times of ffmpeg's diagnostics, in order.
std::vector<double> showinfo_pts_times(std::string_view diagnostics);

// Renders cover.png in `work_dir`; answers its path.
Result<std::filesystem::path> render_cover(const std::string& ffmpeg, const std::filesystem::path& data_dir,
                                           const std::filesystem::path& work_dir, const CoverSource& source,
                                           const std::vector<std::string>& title_lines, CoverStyle style, bool crop);

struct CoverRequest {
  std::int64_t project_id = 0;
  std::string source;
  std::optional<std::int64_t> shot_id;
  std::optional<double> at_secs;
  std::optional<std::string> file_path;
  std::string title;
  std::string style;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::CoverRequest, field("project_id", &R::project_id), field("source", &R::source),
                 field("shot_id", &R::shot_id), field("at_secs", &R::at_secs), field("file_path", &R::file_path),
                 field("title", &R::title).defaulted(), field("style", &R::style).defaulted());

namespace quarnelle {

DecodeResult<CoverRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<CoverRequest>);

struct CoverResult {
  std::string rel_path;
  std::string data_url;
  std::vector<std::string> title_lines;
  std::optional<std::string> notice;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::CoverResult, field("rel_path", &R::rel_path), field("data_url", &R::data_url),
                 field("title_lines", &R::title_lines), field("notice", &R::notice));

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const CoverResult& result);

Result<CoverResult> generate_film_cover(AppState& state, AppHandle& handle, const CoverRequest& request);

struct CoverShotOption {
  std::int64_t shot_id = 0;
  std::int64_t index = 0;
  std::string label;
  bool has_video = false;
  bool has_image = false;
  std::optional<double> video_secs;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::CoverShotOption, field("shot_id", &R::shot_id), field("index", &R::index),
                 field("label", &R::label), field("has_video", &R::has_video), field("has_image", &R::has_image),
                 field("video_secs", &R::video_secs));

namespace quarnelle {

// Keys in the order of the members; no video length is null.
void to_json(nlohmann::ordered_json& out, const CoverShotOption& option);

// A cover style as the options list it.
struct CoverStyleChoice {
  std::string_view value;
  std::string_view label;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::CoverStyleChoice, field("value", &R::value), field("label", &R::label));

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const CoverStyleChoice& choice);

// Every style, in the order the options list them.
std::vector<CoverStyleChoice> cover_style_choices();

struct CoverOptions {
  std::string default_title;
  std::vector<std::string> title_candidates;
  bool crop = false;
  std::vector<CoverShotOption> shots;
};

}  // namespace quarnelle

// The styles, the default style and the fit mode are written, not held.
QN_RECORD_FIELDS(quarnelle::CoverOptions, field("default_title", &R::default_title),
                 field("title_candidates", &R::title_candidates),
                 written(
                     "styles", +[](const R&) { return quarnelle::cover_style_choices(); }),
                 written(
                     "default_style", +[](const R&) { return std::string_view("top"); }),
                 written(
                     "fit_mode", +[](const R& options) { return std::string_view(options.crop ? "crop" : "blur"); }),
                 field("shots", &R::shots));

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const CoverOptions& options);

Result<CoverOptions> get_film_cover_options(AppState& state, const std::filesystem::path& data_dir,
                                            std::int64_t project_id, std::int64_t chapter_id);

std::optional<std::filesystem::path> cover_source_from_shot(const std::filesystem::path& data_dir,
                                                            const std::optional<std::string>& image_path);

// Copies a cover of the work's cover folder to `dest`.
Status export_film_cover(AppHandle& handle, std::int64_t project_id, const std::string& rel_path,
                         const std::string& dest);

}  // namespace quarnelle
