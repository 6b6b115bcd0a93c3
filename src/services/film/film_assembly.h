#pragma once
// The film assembly pipeline: an ordered list of storyboard shots becomes one
// vertical film. One normalised segment per shot (its length set by the
// voice-over, or by the shot type without one), joined by concatenation or by
// cross-fades, subtitles burned in when wanted, background music mixed under
// the sound. What is left out without failing the job (subtitles, music, a
// shortened transition) is reported as notices.
//
// The caller creates and removes the scratch folder; the pipeline writes the
// film at the output path and, for the music mix, a file beside it whose
// extension is "bgm.mp4".
//
// A render whose ffmpeg a signal from outside the program ended (the
// out-of-memory killer, a kill) fails with kFilmStoppedBySystemText
// (system_stop.h), naming no shot: its inputs are not at fault.
//
// Thread-safety: runs on its caller's task and blocks while ffmpeg runs; it
// takes the database lock only inside its statements. The cancel check is
// asked before each shot, before the join and before the music.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/state.h"
#include "services/storyboard/storyboard_records.h"
#include "services/subtitle/ass_document.h"
#include "shared/app_error.h"

namespace quarnelle {

struct BgmChoice {
  enum class Mode { Inherit, None, File };
  Mode mode = Mode::Inherit;
  std::string path;  // Mode::File only, relative to the data directory
  bool operator==(const BgmChoice&) const = default;
};

enum class SubtitleBurn { Off, On, FromSettings };

struct FilmRenderOptions {
  std::optional<double> bgm_volume;  // none: the project's volume
  BgmChoice bgm;
  bool report_transition_shortening = false;
  SubtitleBurn subtitle_burn = SubtitleBurn::FromSettings;
  std::optional<SubtitleStyle> subtitle_style;  // none: the style setting
};

using FilmProgressCallback = std::function<void(std::string_view phase, std::uint32_t current, std::uint32_t total)>;
using FilmCancelCheck = std::function<bool()>;

struct FilmJob {
  std::int64_t project_id = 0;
  std::string output_rel_path;  // relative to the data directory
  double transition_secs = 0.3;
  std::string transition_name;
  std::string ffmpeg;
  std::filesystem::path scratch_dir;
  std::vector<StoryboardShot> shots;
  FilmRenderOptions options;
  FilmProgressCallback progress;
  FilmCancelCheck cancelled;
};

struct AssembledFilm {
  std::string output_rel_path;
  std::optional<std::string> notice;  // the run's notices joined with "；"
};

Result<AssembledFilm> assemble_film(AppState& state, const std::filesystem::path& data_dir, const FilmJob& job);

// The ffmpeg xfade name of an accepted transition text (trimmed), or none.
std::optional<std::string> canonical_transition_name(std::string_view name);

struct TransitionPlan {
  std::vector<std::uint32_t> offsets;
  std::uint32_t transition_frames = 0;
  std::uint32_t total_frames = 0;
};
TransitionPlan transition_plan(const std::vector<std::uint32_t>& frames, double requested_secs);

std::string input_normalise_chain(std::size_t index, std::uint32_t frames, bool scale_range);

// The setting value, trimmed and lower-cased, is "crop".
bool fit_mode_is_crop(const std::optional<std::string>& setting);

// The path with the text after the last "." of its file name replaced.
std::filesystem::path replace_extension(const std::filesystem::path& path, std::string_view extension);

}  // namespace quarnelle
