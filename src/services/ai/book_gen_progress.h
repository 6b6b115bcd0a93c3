#pragma once
// The progress record of the long AI jobs (whole-book generation on
// `ai://book-gen`, summaries of all chapters on `ai://summary-gen`, chapter
// candidates on `ai://chapter-candidates`) and what those jobs share: the
// emitter, the "{} 章失败" closing text and the release of a job's running
// flag on every way out.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shared/events.h"
#include "shared/record_fields.h"

namespace quarnelle::ai {

inline constexpr std::string_view kBookGenEvent = "ai://book-gen";
inline constexpr std::string_view kSummaryGenEvent = "ai://summary-gen";

// Every member is always present and never null, in this order.
struct BookGenProgress {
  std::string phase;
  std::uint64_t current = 0;
  std::uint64_t total = 0;
  std::string title;
  std::string error;
};

}  // namespace quarnelle::ai

QN_RECORD_FIELDS(quarnelle::ai::BookGenProgress, field("phase", &R::phase), field("current", &R::current),
                 field("total", &R::total), field("title", &R::title), field("error", &R::error));

namespace quarnelle::ai {

void to_json(nlohmann::ordered_json& out, const BookGenProgress& progress);

// Sends the record under `event_name`; a sink that fails is ignored.
void emit_book_gen_progress(EventSink& events, std::string_view event_name, const BookGenProgress& progress);

// "{} 章失败" with the count, or empty for none.
std::string failed_chapters_text(std::size_t failed);

// Clears a job's running flag when the job's body is left, however it is left.
class RunningFlagRelease {
 public:
  explicit RunningFlagRelease(std::atomic<bool>& running) : running_(&running) {}
  RunningFlagRelease(const RunningFlagRelease&) = delete;
  RunningFlagRelease& operator=(const RunningFlagRelease&) = delete;
  ~RunningFlagRelease() { running_->exchange(false); }

 private:
  std::atomic<bool>* running_;
};

}  // namespace quarnelle::ai
