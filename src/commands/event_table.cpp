#include "commands/event_table.h"

#include <array>

#include "brenlow/stream/stream_reader.h"
#include "services/ai/book_gen_progress.h"
#include "services/ai/chapter_candidates.h"
#include "services/ai/chapter_writing.h"
#include "services/ai/outline.h"
#include "services/ai/writing_aid.h"
#include "services/media_tasks/media_progress.h"
#include "services/storyboard/chapter_image_batch.h"
#include "services/updater/snapshot.h"
#include "services/updater/updater_core.h"
#include "shared/progress_events.h"

namespace quarnelle {

namespace {

template <class Payload>
std::string payload_of(std::vector<RecordSample>* records) {
  return describe_kind<Payload>(records);
}

// The stream events are written by the provider kit, which has no field
// tables: their record is described by a default-made event.
std::string stream_event(std::vector<RecordSample>* records) {
  if (records != nullptr) {
    records->push_back({"StreamEvent", brenlow::serialize_stream_event(brenlow::StreamEvent{}), {}});
  }
  return "record:StreamEvent";
}

constexpr auto kEvents = std::to_array<EventSpec>({
    {ai::kOutlineStreamEvent, stream_event},
    {ai::kChapterStreamEvent, stream_event},
    {ai::kWritingAidStreamEvent, stream_event},
    {kStoryboardProgressEvent, payload_of<StoryboardProgress>},
    {ai::kBookGenEvent, payload_of<ai::BookGenProgress>},
    {ai::kSummaryGenEvent, payload_of<ai::BookGenProgress>},
    {ai::kCandidatesEvent, payload_of<ai::BookGenProgress>},
    {kMediaProgressEvent, payload_of<MediaProgress>},
    {kImageProgressEvent, payload_of<ImageProgress>},
    {kFilmProgressEvent, payload_of<FilmProgress>},
    {kVariantProgressEvent, payload_of<VariantProgress>},
    {kFfmpegProgressEvent, payload_of<FfmpegProgress>},
    // The desktop shell's own.
    {updater::kStateEvent, payload_of<updater::Snapshot>},
    {"tray:install-update", payload_of<void>},
    {"close-requested", payload_of<void>},
});

}  // namespace

std::span<const EventSpec> event_table() { return kEvents; }

}  // namespace quarnelle
