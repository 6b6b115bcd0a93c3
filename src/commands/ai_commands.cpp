// AI writing commands: streamed chapter writing and revision, the outline, the
// drafting and review tasks, and the cancel of AI requests that carry an id.

#include "commands/command_registry.h"
#include "services/ai/blurb.h"
#include "services/ai/chapter_revision.h"
#include "services/ai/chapter_summary.h"
#include "services/ai/chapter_writing.h"
#include "services/ai/character_prompt.h"
#include "services/ai/consistency.h"
#include "services/ai/entry_drafts.h"
#include "services/ai/outline.h"
#include "services/ai/request_registry.h"
#include "services/ai/setting_drafts.h"
#include "services/ai/storyboard_draft.h"
#include "services/ai/topics.h"

namespace quarnelle {

void register_ai_commands(CommandRegistry& registry) {
  using namespace ai;
  using Id = std::int64_t;
  using param::arg;
  using param::clock;
  using param::handle;
  using param::state;
  registry.add("ai_generate_outline", bind_command(generate_outline, handle, state, arg<OutlineRequest>("request")));
  registry.add("ai_generate_chapter", bind_command(generate_chapter, handle, state, arg<ChapterGenRequest>("request")));
  registry.add("ai_suggest_topics", bind_command(suggest_topics, state, clock, arg<TopicRequest>("request")));
  registry.add("ai_generate_character",
               bind_command(generate_character, state, clock, arg<CharacterGenRequest>("request")));
  registry.add("ai_suggest_settings", bind_command(suggest_settings, state, clock, arg<SettingGenRequest>("request")));
  registry.add("ai_generate_worldbuilding",
               bind_command(generate_worldbuilding, state, clock, arg<WorldGenRequest>("request")));
  registry.add("ai_generate_timeline_event",
               bind_command(generate_timeline_event, state, clock, arg<TimelineGenRequest>("request")));
  registry.add("ai_review_chapter", bind_command(review_chapter, state, clock, arg<ReviewRequest>("request")));
  registry.add("ai_check_consistency", bind_command(check_consistency, state, clock, arg<ReviewRequest>("request")));
  registry.add("ai_revise_chapter", bind_command(revise_chapter, state, clock, arg<ReviseRequest>("request")));
  registry.add("ai_extract_settings", bind_command(extract_settings, state, clock, arg<ExtractRequest>("request")));
  registry.add("ai_suggest_blurb", bind_command(suggest_blurb, state, clock, arg<BlurbRequest>("request")));
  registry.add("ai_summarize_chapter", bind_command(summarize_chapter, state, arg<Id>("chapterId"),
                                                    arg<std::optional<Id>>("providerId")));
  registry.add("ai_generate_storyboard",
               bind_command(generate_storyboard_with_progress, handle, state, arg<StoryboardGenRequest>("request")));
  registry.add("ai_generate_character_prompt",
               bind_command(generate_character_image_prompt, state, arg<CharacterPromptRequest>("request")));
  registry.add("cancel_ai_request", bind_command(cancel_ai_request, state, clock, arg<std::string>("requestId")));
}

}  // namespace quarnelle
