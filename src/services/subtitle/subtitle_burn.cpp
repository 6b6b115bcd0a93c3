/*
 * Decides whether and how a film gets burned-in subtitles, and gathers those answers for display.
 * The burn switch is stored per content type and the style once for all; both fall back to
 * defaults when the settings give nothing usable. Burning also needs the installed font and an
 * ffmpeg with the subtitles filter, and these are only checked when the switch is on. Answers
 * about ffmpeg are kept for the life of the process in a cache guarded by a mutex.
 */
#include "services/subtitle/subtitle_burn.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <sstream>

#include "database/settings_store.h"
#include "services/ffmpeg/child_process.h"
#include "services/ffmpeg/ffmpeg_location.h"
#include "services/projects/not_found.h"
#include "services/projects/project_queries.h"
#include "shared/ascii.h"
#include "shared/os_error.h"
#include "shared/unicode.h"

namespace quarnelle {

namespace fs = std::filesystem;

namespace {

// When the read gives no value the answer is none rather than an error, so the callers fall back
// to their defaults.
std::optional<std::string> setting(database::Database& db, std::string_view key) {
  auto value = read_app_config(db, key);
  if (!value) return std::nullopt;
  return *value;
}

using FilterKey = std::pair<std::string, std::optional<std::pair<std::int64_t, std::int64_t>>>;

// Keyed by path and modification time, so a program replaced at the same path is asked again.
// Entries for older times stay in the map.
struct FilterCache {
  std::mutex mutex;
  std::map<FilterKey, bool> answers;
};

FilterCache& filter_cache() {
  static FilterCache cache;
  return cache;
}

// Modification time of the program file; a bare name on the search path has
// none (its path is the key alone).
std::optional<std::pair<std::int64_t, std::int64_t>> modification_time(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return std::pair<std::int64_t, std::int64_t>{info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

// Looks for a row such as ".. subtitles V->V ...": flags, name, then the input and output kinds.
// Legend rows like "T.. = Timeline support" pass the flag test but have "=" as their name.
bool listing_has_subtitles(const std::string& listing) {
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string flags, name, arrow;
    if (!(fields >> flags >> name >> arrow)) continue;
    if (flags.size() < 2 || flags.size() > 3) continue;
    if (flags.find_first_not_of("TSCA|.") != std::string::npos) continue;
    if (name == "subtitles" && arrow.find("->") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// Characters outside a-z, 0-9 and underscore are dropped, not replaced: "Product-Demo 2" gives
// "film_subtitle_burn_productdemo2". Content types that differ only in dropped characters share a
// switch, and those with nothing left share "unknown".
std::string subtitle_burn_key(std::string_view content_type) {
  std::string kept;
  for (char c : ascii_lower(trim_unicode_whitespace(content_type))) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') kept += c;
  }
  if (kept.empty()) kept = "unknown";
  return "film_subtitle_burn_" + kept;
}

// The second member of the answer tells whether the default was used. A stored word outside the
// two lists, such as "yes", counts as not set.
SubtitleBurnSetting subtitle_burn_enabled(database::Database& db, std::string_view content_type) {
  if (auto value = setting(db, subtitle_burn_key(content_type))) {
    const std::string word = ascii_lower(trim_unicode_whitespace(*value));
    if (word == "on" || word == "1" || word == "true") return {true, false};
    if (word == "off" || word == "0" || word == "false") return {false, false};
  }
  // Without a usable setting, burning is on for the content type "product" alone.
  return {ascii_lower(trim_unicode_whitespace(content_type)) == "product", true};
}

SubtitleStyle subtitle_style_setting(database::Database& db) {
  return parse_subtitle_style(setting(db, kSubtitleStyleKey));
}

bool ffmpeg_has_subtitles_filter(const std::string& ffmpeg) {
  FilterKey key{ffmpeg, modification_time(ffmpeg)};
  FilterCache& cache = filter_cache();
  {
    std::lock_guard lock(cache.mutex);
    if (auto found = cache.answers.find(key); found != cache.answers.end()) return found->second;
  }
  // The child runs without the lock, so other threads are not held up by it. Two threads may then
  // ask about the same program at once; each stores its answer and the later one stands.
  auto outcome = run_child({ffmpeg, {"-hide_banner", "-filters"}, std::nullopt}, nullptr);
  const bool available = outcome && outcome->success && listing_has_subtitles(to_valid_utf8(outcome->standard_output));
  std::lock_guard lock(cache.mutex);
  // A run that failed is stored as false as well, and is not repeated while path and modification
  // time stay the same.
  cache.answers[key] = available;
  return available;
}

// Success passes through unchanged; a failure is wrapped into one message for the user with the
// font's location and the underlying cause.
Result<FontInstall> ensure_subtitle_font(const fs::path& data_dir) {
  auto installed = install_subtitle_font(data_dir);
  if (installed) return installed;
  return fail(AppError::custom(fmt::format(
      "字幕字体（{} Bold）无法写入或校验失败（位置 {}）。为保证各平台字幕外观一致，不会改用系统字体；本次不烧录字幕（{}）",
      kSubtitleFontFamily, to_valid_utf8(subtitle_font_path(data_dir).native()),
      display_app_error(installed.error()))));
}

std::string subtitle_file_notice(const std::string& error_text) {
  return fmt::format("写字幕工作文件失败：{}，本次成片未烧字幕", error_text);
}

// An existing destination is replaced. The error_code overload reports a failed copy as a Status
// instead of an exception.
Status copy_file(const fs::path& source, const fs::path& destination) {
  std::error_code error;
  fs::copy_file(source, destination, fs::copy_options::overwrite_existing, error);
  if (error) return fail(io_error_from_code(error));
  return {};
}

void to_json(nlohmann::ordered_json& out, const FilmSubtitleOptions& options) {
  out = nlohmann::ordered_json::object();
  out["content_type"] = options.content_type;
  out["burn_key"] = options.burn_key;
  out["burn"] = options.burn;
  out["burn_is_default"] = options.burn_is_default;
  out["style_key"] = kSubtitleStyleKey;
  out["style"] = subtitle_style_id(options.style);
  auto styles = nlohmann::ordered_json::array();
  for (SubtitleStyle style : kSubtitleStyles) {
    // A list made only of pairs that start with a string becomes a JSON object, so each style is
    // {"value": ..., "label": ...}.
    styles.push_back({{"value", subtitle_style_id(style)}, {"label", subtitle_style_label(style)}});
  }
  out["styles"] = std::move(styles);
  out["font_ready"] = options.font_ready;
  out["font_rewritten"] = options.font_rewritten;
  // The key is present even without an error, with null as its value.
  out["font_error"] = options.font_error ? nlohmann::ordered_json(*options.font_error) : nlohmann::ordered_json();
  out["filter_status"] = options.filter_status;
}

// Fails only when the project cannot be loaded or does not exist. Font trouble is reported inside
// the options instead, so the settings can still be shown.
Result<FilmSubtitleOptions> get_film_subtitle_options(AppState& state, const fs::path& data_dir,
                                                      std::int64_t project_id) {
  QN_TRY(auto project, state.db.with_lock(load_project_row, project_id));
  if (!project) return fail(AppError::not_found(work_not_found_text(project_id)));
  FilmSubtitleOptions options;
  options.content_type = project->content_type;
  options.burn_key = subtitle_burn_key(project->content_type);
  auto burn = subtitle_burn_enabled(state.db, project->content_type);
  options.burn = burn.burn;
  options.burn_is_default = burn.is_default;
  options.style = subtitle_style_setting(state.db);
  // With burning off, the font is not written and ffmpeg is not started; the font and filter
  // fields keep their initial values.
  if (options.burn) {
    if (auto font = ensure_subtitle_font(data_dir)) {
      options.font_ready = true;
      options.font_rewritten = font->rewritten;
    } else {
      options.font_error = display_app_error(font.error());
    }
    // If no ffmpeg can be resolved, filter_status keeps its initial value, which sets that case
    // apart from an ffmpeg found to lack the filter.
    if (auto ffmpeg = resolve_ffmpeg(data_dir)) {
      options.filter_status = ffmpeg_has_subtitles_filter(ffmpeg->path) ? "available" : "unavailable";
    }
  }
  return options;
}

}  // namespace quarnelle
