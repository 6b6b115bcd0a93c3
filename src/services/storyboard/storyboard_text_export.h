#pragma once
// A chapter's storyboard written to a file the user chose, as JSON (the shot
// records as the front end sees them), Markdown or plain text (the shot
// script: number, shot size, scene, characters, action, dialogue, narration and
// both prompts; values trimmed, empty ones left out with their labels, each
// shot closed by an empty line).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/state.h"
#include "services/storyboard/storyboard_records.h"
#include "shared/app_error.h"

namespace quarnelle {

enum class StoryboardTextFormat { Json, Markdown, Plain };

// "json" and "md" exactly (case-sensitive); anything else is plain text.
StoryboardTextFormat storyboard_text_format(std::string_view name);

// The names trimmed, blank ones dropped, joined with "、".
std::string join_names_cn(const std::vector<std::string>& names);

// JSON: the records pretty-printed with two-space indentation, no final
// newline. Json error when a text cannot be written as JSON.
Result<std::string> render_storyboard_text(const std::vector<StoryboardShot>& shots, StoryboardTextFormat format);

// Writes the chapter's live shots in storyboard order to `destination`
// (replacing it through a temporary file beside it, so a failed export leaves
// the earlier file whole). InvalidInput "本章还没有分镜，无可导出" for a chapter
// without live shots (nothing is written); Io for a failed write.
Status export_storyboard(AppState& state, std::int64_t chapter_id, std::string_view format,
                         const std::filesystem::path& destination);

}  // namespace quarnelle
