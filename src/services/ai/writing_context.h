#pragma once
// The writing context that most AI tasks put in front of their request: what
// the work is, its story bible, what happened in the earlier chapters and the
// outline of the chapter at hand; and the work's own writing style, added at
// the end of a system message. The context is rebuilt from the database for
// every request; nothing is cached.
//
// Thread-safety: callable from any thread; each read takes the database lock
// on its own, so the records may come from different moments.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/state.h"
#include "services/ai/chat_messages.h"
#include "shared/app_error.h"

namespace quarnelle::ai {

struct ContextOptions {
  std::optional<std::int64_t> chapter_id;  // the chapter being written or examined
  std::int64_t project_id = 0;
  std::uint32_t preceding_budget = 0;  // tokens of the previous chapter's ending; 0: none
  std::uint32_t settings_budget = 0;   // entries per story-bible sheet; 0: no sheets
  bool include_preceding = false;      // the 【前文脉络】 section
  bool include_chapter_outline = false;  // the 【本章章纲】 section
};

// The options of chapter writing, revision, review and the storyboard.
ContextOptions chapter_context_options(std::int64_t project_id, std::optional<std::int64_t> chapter_id);
// The options of the tasks that draft story-bible entries: no chapter, no
// preceding chapters, `settings_budget` entries per sheet.
ContextOptions bible_context_options(std::int64_t project_id, std::uint32_t settings_budget);

// The sections 【作品】, 【设定集·…】, 【前文脉络】 and 【本章章纲】 joined by a
// blank line; the empty text for a work that does not exist; the first read
// error otherwise. A context above 8000 estimated tokens is logged, not cut.
Result<std::string> build_writing_context(AppState& state, const ContextOptions& options);

// The same, or the empty text when it fails (for callers that go on without).
std::string writing_context_or_empty(AppState& state, const ContextOptions& options);

// The text when it has at most `limit` characters; else its first ⌊2·limit/3⌋
// characters, "\n……（中间略）……\n" and its last characters up to `limit`.
std::string cut_head_tail(std::string_view text, std::size_t limit);

struct WritingStyle {
  std::string prompt;  // trimmed style_prompt
  std::string sample;  // trimmed style_sample
};
// Two empty texts when the work cannot be read or does not exist.
WritingStyle load_project_writing_style(AppState& state, std::int64_t project_id);

// Appends the style rule and the style sample (cut to 1500 characters) to the
// first message when it is the system message; does nothing otherwise.
void append_writing_style(ChatMessages& messages, std::string_view style_prompt, std::string_view style_sample);

}  // namespace quarnelle::ai
