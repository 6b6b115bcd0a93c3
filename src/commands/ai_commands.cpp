// AI writing commands: the streamed writing aids, the outline, chapter writing
// and revision, whole-book generation and summaries of all chapters, and the
// drafting and review tasks.

#include "commands/command_registry.h"
#include "services/ai/blurb.h"
#include "services/ai/book_generation.h"
#include "services/ai/chapter_revision.h"
#include "services/ai/chapter_summary.h"
#include "services/ai/chapter_writing.h"
#include "services/ai/character_prompt.h"
#include "services/ai/consistency.h"
#include "services/ai/entry_drafts.h"
#include "services/ai/outline.h"
#include "services/ai/setting_drafts.h"
#include "services/ai/storyboard_draft.h"
#include "services/ai/summary_generation.h"
#include "services/ai/topics.h"
#include "services/ai/writing_aid.h"

namespace quarnelle {

namespace {

// A task that an RPC call can cancel, bound as a window command that nothing
// cancels.
template <auto task>
constexpr auto uncancelled = [](auto&&... args) { return task(std::forward<decltype(args)>(args)..., nullptr); };

}  // namespace

void register_ai_commands(CommandRegistry& registry) {
  using namespace ai;
  using Id = std::int64_t;
  using param::arg;
  using param::clock;
  using param::handle;
  using param::state;
  registry.add("ai_generate", bind_command(generate_writing_aid, handle, state, arg<GenerateRequest>("request")));
  registry.add("ai_generate_outline",
               bind_command(uncancelled<generate_outline>, handle, state, arg<OutlineRequest>("request")));
  registry.add("ai_generate_chapter", bind_command(generate_chapter, handle, state, arg<ChapterGenRequest>("request")));
  registry.add("generate_all_chapters", bind_command(start_book_generation, handle, state, arg<Id>("projectId"),
                                                     arg<bool>("skipFailed"), arg<bool>("autoRevise")));
  registry.add("cancel_generate_all_chapters", bind_command(cancel_book_generation, state));
  registry.add("summarize_all_chapters", bind_command(start_summary_generation, handle, state, arg<Id>("projectId")));
  registry.add("cancel_summarize_all_chapters", bind_command(cancel_summary_generation, state));
  registry.add("ai_suggest_topics",
               bind_command(uncancelled<suggest_topics>, state, clock, arg<TopicRequest>("request")));
  registry.add("ai_generate_character",
               bind_command(uncancelled<generate_character>, state, clock, arg<CharacterGenRequest>("request")));
  registry.add("ai_suggest_settings",
               bind_command(uncancelled<suggest_settings>, state, clock, arg<SettingGenRequest>("request")));
  registry.add("ai_generate_worldbuilding",
               bind_command(uncancelled<generate_worldbuilding>, state, clock, arg<WorldGenRequest>("request")));
  registry.add("ai_generate_timeline_event",
               bind_command(uncancelled<generate_timeline_event>, state, clock, arg<TimelineGenRequest>("request")));
  registry.add("ai_review_chapter",
               bind_command(uncancelled<review_chapter>, state, clock, arg<ReviewRequest>("request")));
  registry.add("ai_check_consistency",
               bind_command(uncancelled<check_consistency>, state, clock, arg<ReviewRequest>("request")));
  registry.add("ai_revise_chapter", bind_command(revise_chapter, state, clock, arg<ReviseRequest>("request")));
  registry.add("ai_extract_settings",
               bind_command(uncancelled<extract_settings>, state, clock, arg<ExtractRequest>("request")));
  registry.add("ai_suggest_blurb",
               bind_command(uncancelled<suggest_blurb>, state, clock, arg<BlurbRequest>("request")));
  registry.add("ai_summarize_chapter", bind_command(uncancelled<summarize_chapter>, state, arg<Id>("chapterId"),
                                                    arg<std::optional<Id>>("providerId")));
  registry.add("ai_generate_storyboard",
               bind_command(generate_storyboard_with_progress, handle, state, arg<StoryboardGenRequest>("request")));
  registry.add("ai_generate_character_prompt", bind_command(uncancelled<generate_character_image_prompt>, state,
                                                            arg<CharacterPromptRequest>("request")));
}

}  // namespace quarnelle
