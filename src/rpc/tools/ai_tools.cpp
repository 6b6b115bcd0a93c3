// The AI writing aids: each tool reads its arguments, runs one writing task
// and waits for the model inside the call (the HTTP request stays open). An
// absent or null `providerId` picks the default chat provider. Only the
// chapter summary stores anything; only the outline sends events (the
// streamed text to the desktop front end). Beside them, the writing context
// those tasks put in front of the model, for a client's own writing.

#include <cstdint>
#include <optional>
#include <string>

#include "rpc/record_args.h"
#include "rpc/tools/tool_families.h"
#include "rpc/tools/tool_helpers.h"
#include "services/ai/blurb.h"
#include "services/ai/chapter_summary.h"
#include "services/ai/character_prompt.h"
#include "services/ai/consistency.h"
#include "services/ai/entry_drafts.h"
#include "services/ai/outline.h"
#include "services/ai/setting_drafts.h"
#include "services/ai/storyboard_draft.h"
#include "services/ai/topics.h"
#include "services/ai/writing_context.h"
#include "services/projects/chapter_membership.h"

namespace quarnelle::rpc {

namespace {

// The tools' argument records. Their tables are specialisations, which
// belong at global scope, so this namespace closes and opens again below.
struct SummaryArgs {
  std::int64_t chapter_id = 0;
  std::optional<std::int64_t> provider_id;
};
// The arguments of the writing context after its work, which is read by
// hand for its own answer; absent `includePreceding` takes the preceding
// chapters in.
struct StoryContextArgs {
  std::optional<std::int64_t> chapter_id;
  std::optional<bool> include_preceding;
};

}  // namespace

}  // namespace quarnelle::rpc

QN_RECORD_FIELDS(quarnelle::rpc::SummaryArgs, field("chapter_id", &R::chapter_id),
                 field("provider_id", &R::provider_id));
QN_RECORD_FIELDS(quarnelle::rpc::StoryContextArgs, field("chapter_id", &R::chapter_id),
                 field("include_preceding", &R::include_preceding));

namespace quarnelle::rpc {

namespace {

Clock& clock_of(const ToolCall& call) { return call.handle.runtime().clock(); }

// The record's arguments, then the chapter's place in the work, before any
// provider is looked up.
template <class Request>
RpcResult<Request> read_chapter_request(const ToolCall& call) {
  RPC_TRY(auto request, read_record_args<Request>(call.args));
  RPC_CHECK(app(ensure_chapter_in_project(call.state, request.project_id, request.chapter_id)));
  return request;
}

// A task of the state, the clock and its request, read from the record's
// arguments; answers the task's record. A call its client gives up cancels
// the task.
template <class Request, auto task>
RpcValue drafting_tool(const ToolCall& call) {
  RPC_TRY(auto request, read_record_args<Request>(call.args));
  return reply_of(task(call.state, clock_of(call), request, call.cancelled));
}

// The same for a task on one chapter of a work.
template <class Request, auto task>
RpcValue chapter_tool(const ToolCall& call) {
  RPC_TRY(auto request, read_chapter_request<Request>(call));
  return reply_of(task(call.state, clock_of(call), request, call.cancelled));
}

RpcValue ai_generate_storyboard_tool(const ToolCall& call) {
  RPC_TRY(auto request, read_chapter_request<ai::StoryboardGenRequest>(call));
  // No progress events: the caller waits for the whole list.
  return reply_of(ai::generate_storyboard(call.state, nullptr, request, call.cancelled));
}

RpcValue ai_summarize_chapter_tool(const ToolCall& call) {
  RPC_TRY(const auto chapter, read_record_args<SummaryArgs>(call.args));
  RPC_TRY(auto summary,
          app(ai::summarize_chapter(call.state, chapter.chapter_id, chapter.provider_id, call.cancelled)));
  return nlohmann::ordered_json{{"summary", summary}};
}

RpcValue ai_suggest_topics_tool(const ToolCall& call) {
  RPC_TRY(auto request, read_record_args<ai::TopicRequest>(call.args));
  // A count is at most 32 bits, which no record field reads.
  RPC_TRY(request.count, opt_u32_arg(call.args, "count"));
  return reply_of(ai::suggest_topics(call.state, clock_of(call), request, call.cancelled));
}

RpcValue ai_generate_character_prompt_tool(const ToolCall& call) {
  RPC_TRY(auto request, read_record_args<ai::CharacterPromptRequest>(call.args));
  RPC_TRY(auto prompt, app(ai::generate_character_image_prompt(call.state, request, call.cancelled)));
  return nlohmann::ordered_json{{"prompt", prompt}};
}

// The outline streams to the desktop front end while the caller waits for
// the finished text.
RpcValue ai_generate_outline_tool(const ToolCall& call) {
  RPC_TRY(auto request, read_record_args<ai::OutlineRequest>(call.args));
  // A count is at most 32 bits, which no record field reads.
  RPC_TRY(request.chapter_count, opt_u32_arg(call.args, "chapterCount"));
  RPC_TRY(auto outline, app(ai::generate_outline(call.handle, call.state, request, call.cancelled)));
  return nlohmann::ordered_json{{"outline", outline}};
}

// The context an AI client can put in front of its own writing: the work,
// its story bible, the earlier chapters and the chapter's outline. A work
// that does not exist gives the empty text. The work is read by hand: its
// answer names it as a work's id, not as an integer.
RpcValue build_story_context_tool(const ToolCall& call) {
  const Args* project_id = find_arg(call.args, "projectId");
  if (!project_id || !json_i64(*project_id)) return rpc_fail(RpcError::error("缺少参数 projectId（作品 id）"));
  RPC_TRY(const auto context_args, read_record_args<StoryContextArgs>(call.args));
  ai::ContextOptions options;
  options.project_id = *json_i64(*project_id);
  options.chapter_id = context_args.chapter_id;
  options.preceding_budget = 1800;
  options.settings_budget = 12;
  options.include_preceding = context_args.include_preceding.value_or(true);
  options.include_chapter_outline = true;
  // A budget is at most 32 bits, which no record field reads.
  RPC_TRY(auto budget, opt_u32_arg(call.args, "settingsBudget"));
  if (budget) options.settings_budget = *budget;
  RPC_TRY(auto context, app(ai::build_writing_context(call.state, options)));
  return nlohmann::ordered_json{{"context", context}};
}

}  // namespace

void register_ai_tools(ToolRegistry& registry) {
  registry.add("ai_review_chapter", chapter_tool<ai::ReviewRequest, ai::review_chapter>);
  registry.add("ai_summarize_chapter", ai_summarize_chapter_tool);
  registry.add("ai_suggest_topics", ai_suggest_topics_tool);
  registry.add("ai_generate_character", drafting_tool<ai::CharacterGenRequest, ai::generate_character>);
  registry.add("ai_suggest_settings", drafting_tool<ai::SettingGenRequest, ai::suggest_settings>);
  registry.add("ai_generate_worldbuilding", drafting_tool<ai::WorldGenRequest, ai::generate_worldbuilding>);
  registry.add("ai_generate_timeline_event", drafting_tool<ai::TimelineGenRequest, ai::generate_timeline_event>);
  registry.add("ai_check_consistency", chapter_tool<ai::ReviewRequest, ai::check_consistency>);
  registry.add("ai_extract_settings", drafting_tool<ai::ExtractRequest, ai::extract_settings>);
  registry.add("ai_suggest_blurb", drafting_tool<ai::BlurbRequest, ai::suggest_blurb>);
  registry.add("ai_generate_storyboard", ai_generate_storyboard_tool);
  registry.add("ai_generate_character_prompt", ai_generate_character_prompt_tool);
  registry.add("ai_generate_outline", ai_generate_outline_tool);
  registry.add("build_story_context", build_story_context_tool);
}

}  // namespace quarnelle::rpc
