#pragma once
// The system texts of the AI writing tasks, one table, used exactly as they
// stand. ("{}" placeholders are filled by the task named in the comment.)

#include <string_view>

namespace quarnelle::ai::prompts {

// Character image prompt.
extern const std::string_view kCharacterImagePrompt;
// Setting extraction and suggestion.
extern const std::string_view kSettingExtraction;
extern const std::string_view kSettingSuggestion;
// Single story-bible entries.
extern const std::string_view kTimelineEntry;
extern const std::string_view kWorldbuildingEntry;
extern const std::string_view kCharacterCard;
// Consistency check and chapter review.
extern const std::string_view kConsistencyChecker;
extern const std::string_view kChapterReview;
// Chapter summary.
extern const std::string_view kChapterSummary;
// Chapter revision.
extern const std::string_view kChapterReviser;
// Voice pick: "{}" the catalogue text, then the note on occupied voices.
extern const std::string_view kVoicePick;
// Selling-point extraction: six lines; "{}" the most drafts of the run.
extern const std::string_view kSellingPointLines[6];

}  // namespace quarnelle::ai::prompts
