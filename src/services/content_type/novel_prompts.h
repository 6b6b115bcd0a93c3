#pragma once
// The prompt builders of the novel table, shared by the free table for
// topics, outlines, writing aids, chapters and blurbs, and the free type's own
// storyboard builder (the novel storyboard turned towards a creative brief).

#include <string_view>

#include "services/content_type/content_type.h"

namespace quarnelle::content_type {

ChatMessages novel_topic_messages(const ai::TopicRequest& request);
ChatMessages novel_outline_messages(const ai::OutlineRequest& request);
ChatMessages novel_writing_aid_messages(std::string_view action, std::string_view text, std::string_view extra,
                                        std::string_view reference);
ChatMessages novel_chapter_messages(std::string_view context, std::string_view title, std::string_view extra);
ChatMessages novel_blurb_messages(const Project& project, std::string_view text);
ChatMessages novel_storyboard_messages(AppState& state, const ai::StoryboardGenRequest& request,
                                       std::string_view text);
Result<StoryboardPrompt> novel_storyboard_prompt(AppState& state, const ai::StoryboardGenRequest& request,
                                                 std::string_view text);

ChatMessages free_storyboard_messages(AppState& state, const ai::StoryboardGenRequest& request,
                                      std::string_view text);
Result<StoryboardPrompt> free_storyboard_prompt(AppState& state, const ai::StoryboardGenRequest& request,
                                                std::string_view text);

// The number of shots a free storyboard of `duration_secs` asks for: a quarter
// of the seconds, rounded half away from zero, within 3 to 40.
std::uint32_t free_storyboard_shot_count(std::uint32_t duration_secs);

// The project's trimmed art style; empty when it cannot be read.
std::string project_art_style(AppState& state, std::int64_t project_id);

}  // namespace quarnelle::content_type
