#pragma once
// What the film pipeline and the front end need around subtitle burning: the
// per-content-type burn switch and the style setting, whether the ffmpeg in
// use has the `subtitles` filter (cached by path and modification time), the
// font check with its user-facing message, and the options the front end
// shows for a work (command `get_film_subtitle_options`).
//
// Thread-safety: any thread. The filter cache is process-wide behind its own
// mutex, held only for a lookup or a store, never while ffmpeg runs.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/state.h"
#include "database/database.h"
#include "services/subtitle/ass_document.h"
#include "services/subtitle/subtitle_font.h"
#include "shared/app_error.h"

namespace quarnelle {

inline constexpr std::string_view kSubtitleStyleKey = "film_subtitle_style";

// "film_subtitle_burn_" + the content type trimmed, lower-cased and kept to
// ASCII letters, digits and "_" ("unknown" when nothing is left).
std::string subtitle_burn_key(std::string_view content_type);

struct SubtitleBurnSetting {
  bool burn = false;
  bool is_default = true;
};
// on/1/true and off/0/false (case and blanks ignored); anything else gives
// the default: burn for the content type "product" only.
SubtitleBurnSetting subtitle_burn_enabled(database::Database& db, std::string_view content_type);

// The style setting (a read failure counts as no value).
SubtitleStyle subtitle_style_setting(database::Database& db);

// "ffmpeg -hide_banner -filters" lists `subtitles` with a V->V arrow.
bool ffmpeg_has_subtitles_filter(const std::string& ffmpeg);

// install_subtitle_font, its failure worded for the user.
Result<FontInstall> ensure_subtitle_font(const std::filesystem::path& data_dir);

std::string subtitle_file_notice(const std::string& error_text);
// Copies a file, replacing the destination.
Status copy_file(const std::filesystem::path& source, const std::filesystem::path& destination);

struct FilmSubtitleOptions {
  std::string content_type;
  std::string burn_key;
  bool burn = false;
  bool burn_is_default = true;
  SubtitleStyle style = SubtitleStyle::Classic;
  bool font_ready = false;
  bool font_rewritten = false;
  std::optional<std::string> font_error;
  std::string filter_status = "unknown";
};
// Written by hand: the style key, the style's id and the list of styles are computed.
void to_json(nlohmann::ordered_json& out, const FilmSubtitleOptions& options);

Result<FilmSubtitleOptions> get_film_subtitle_options(AppState& state, const std::filesystem::path& data_dir,
                                                      std::int64_t project_id);

}  // namespace quarnelle
