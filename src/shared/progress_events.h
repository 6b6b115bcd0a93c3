#pragma once
// The payloads of the long jobs' progress events whose members the jobs
// write one by one: each a record with its field table, so the page's types
// are written from the same table (commands/event_table.h). Payload keys
// always all present, in table order.
//
//   "ai://storyboard-progress"    StoryboardProgress: the shots a streamed
//                                 storyboard draft has written, and whether
//                                 the answer is complete
//   "film://progress"             FilmProgress: "queued" while the render
//                                 waits for its turn (`current` its place in
//                                 the line), then the film pipeline's phase
//                                 ("mux" per shot, "concat", "done",
//                                 "failed")
//   "film://variant-progress"     VariantProgress: the same for a film variant
//   "ffmpeg://download-progress"  FfmpegProgress: fetching ffmpeg
//                                 ("downloading", "extracting", "done",
//                                 "failed") and the text to show
//
// Thread-safety: plain values.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shared/record_fields.h"

namespace quarnelle {

inline constexpr std::string_view kStoryboardProgressEvent = "ai://storyboard-progress";
inline constexpr std::string_view kFilmProgressEvent = "film://progress";
inline constexpr std::string_view kVariantProgressEvent = "film://variant-progress";
inline constexpr std::string_view kFfmpegProgressEvent = "ffmpeg://download-progress";

struct StoryboardProgress {
  std::int64_t chapter_id = 0;
  std::uint64_t shots = 0;
  bool done = false;
};

struct FilmProgress {
  std::string phase;
  std::uint32_t current = 0;
  std::uint32_t total = 0;
};

struct VariantProgress {
  std::int64_t variant_id = 0;
  std::int64_t task_id = 0;
  std::string phase;
  std::uint32_t current = 0;
  std::uint32_t total = 0;
};

struct FfmpegProgress {
  std::string phase;
  std::string message;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::StoryboardProgress, field("chapterId", &R::chapter_id), field("shots", &R::shots),
                 field("done", &R::done));
QN_RECORD_FIELDS(quarnelle::FilmProgress, field("phase", &R::phase), field("current", &R::current),
                 field("total", &R::total));
QN_RECORD_FIELDS(quarnelle::VariantProgress, field("variantId", &R::variant_id), field("taskId", &R::task_id),
                 field("phase", &R::phase), field("current", &R::current), field("total", &R::total));
QN_RECORD_FIELDS(quarnelle::FfmpegProgress, field("phase", &R::phase), field("message", &R::message));

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const StoryboardProgress& progress);
void to_json(nlohmann::ordered_json& out, const FilmProgress& progress);
void to_json(nlohmann::ordered_json& out, const VariantProgress& progress);
void to_json(nlohmann::ordered_json& out, const FfmpegProgress& progress);

}  // namespace quarnelle
