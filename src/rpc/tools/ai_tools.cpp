// The AI writing aids: each tool reads its arguments, runs one writing task
// and waits for the model inside the call (the HTTP request stays open). A
// `providerId` that is not an integer picks the default chat provider. Only
// the chapter summary stores anything; only the outline sends events (the
// streamed text to the desktop front end).

#include <cstdint>
#include <optional>
#include <string>

#include "rpc/tools/tool_families.h"
#include "rpc/tools/tool_helpers.h"
#include "services/ai/blurb.h"
#include "services/projects/chapter_membership.h"
#include "services/ai/chapter_summary.h"
#include "services/ai/character_prompt.h"
#include "services/ai/consistency.h"
#include "services/ai/entry_drafts.h"
#include "services/ai/outline.h"
#include "services/ai/setting_drafts.h"
#include "services/ai/storyboard_draft.h"
#include "services/ai/topics.h"

namespace quarnelle::rpc {

namespace {

Clock& clock_of(const ToolCall& call) { return call.handle.runtime().clock(); }

// A count keeps the low 32 bits of a non-negative integer.
std::optional<std::uint32_t> opt_count_arg(const Args& args, std::string_view key) {
  auto count = opt_u64_arg(args, key);
  if (!count) return std::nullopt;
  return static_cast<std::uint32_t>(*count);
}

// Both ids, then the chapter's place in the work, before the provider.
RpcResult<ai::ReviewRequest> read_chapter_request(const ToolCall& call) {
  ai::ReviewRequest request;
  RPC_TRY(request.project_id, require_i64_arg(call.args, "projectId"));
  RPC_TRY(request.chapter_id, require_i64_arg(call.args, "chapterId"));
  RPC_CHECK(app(ensure_chapter_in_project(call.state, request.project_id, request.chapter_id)));
  request.provider_id = opt_i64_arg(call.args, "providerId");
  return request;
}

RpcValue ai_review_chapter_tool(const ToolCall& call) {
  RPC_TRY(auto request, read_chapter_request(call));
  return reply_of(ai::review_chapter(call.state, clock_of(call), request));
}

RpcValue ai_check_consistency_tool(const ToolCall& call) {
  RPC_TRY(auto request, read_chapter_request(call));
  return reply_of(ai::check_consistency(call.state, clock_of(call), request));
}

RpcValue ai_generate_storyboard_tool(const ToolCall& call) {
  RPC_TRY(auto chapter, read_chapter_request(call));
  ai::StoryboardGenRequest request;
  request.provider_id = chapter.provider_id;
  request.project_id = chapter.project_id;
  request.chapter_id = chapter.chapter_id;
  request.instruction = opt_str_arg(call.args, "instruction");
  // No progress events: the caller waits for the whole list.
  return reply_of(ai::generate_storyboard(call.state, nullptr, request));
}

RpcValue ai_summarize_chapter_tool(const ToolCall& call) {
  RPC_TRY(auto chapter_id, require_i64_arg(call.args, "chapterId"));
  RPC_TRY(auto summary,
          app(ai::summarize_chapter(call.state, chapter_id, opt_i64_arg(call.args, "providerId"))));
  return nlohmann::ordered_json{{"summary", summary}};
}

RpcValue ai_suggest_topics_tool(const ToolCall& call) {
  const Args& args = call.args;
  ai::TopicRequest request;
  request.provider_id = opt_i64_arg(args, "providerId");
  request.idea = opt_str_arg(args, "idea");
  request.genre = opt_str_arg(args, "genre");
  request.audience = opt_str_arg(args, "audience");
  request.length = opt_str_arg(args, "length");
  request.market = opt_str_arg(args, "market");
  request.count = opt_count_arg(args, "count");
  request.content_type = opt_str_arg(args, "contentType");
  return reply_of(ai::suggest_topics(call.state, clock_of(call), request));
}

RpcValue ai_generate_character_tool(const ToolCall& call) {
  const Args& args = call.args;
  ai::CharacterGenRequest request;
  RPC_TRY(request.name, require_str_arg(args, "name"));
  request.provider_id = opt_i64_arg(args, "providerId");
  request.project_id = opt_i64_arg(args, "projectId");
  request.hint = opt_str_arg(args, "hint");
  return reply_of(ai::generate_character(call.state, clock_of(call), request));
}

RpcValue ai_suggest_settings_tool(const ToolCall& call) {
  const Args& args = call.args;
  ai::SettingGenRequest request;
  RPC_TRY(request.premise, require_str_arg(args, "premise"));
  request.provider_id = opt_i64_arg(args, "providerId");
  request.project_id = opt_i64_arg(args, "projectId");
  request.genre = opt_str_arg(args, "genre");
  request.kinds = opt_str_list_arg(args, "kinds");
  return reply_of(ai::suggest_settings(call.state, clock_of(call), request));
}

RpcValue ai_generate_worldbuilding_tool(const ToolCall& call) {
  const Args& args = call.args;
  ai::WorldGenRequest request;
  RPC_TRY(request.term, require_str_arg(args, "term"));
  request.provider_id = opt_i64_arg(args, "providerId");
  request.project_id = opt_i64_arg(args, "projectId");
  request.hint = opt_str_arg(args, "hint");
  return reply_of(ai::generate_worldbuilding(call.state, clock_of(call), request));
}

RpcValue ai_generate_timeline_event_tool(const ToolCall& call) {
  const Args& args = call.args;
  ai::TimelineGenRequest request;
  request.provider_id = opt_i64_arg(args, "providerId");
  request.project_id = opt_i64_arg(args, "projectId");
  request.label = opt_str_arg(args, "label");
  request.hint = opt_str_arg(args, "hint");
  return reply_of(ai::generate_timeline_event(call.state, clock_of(call), request));
}

RpcValue ai_extract_settings_tool(const ToolCall& call) {
  const Args& args = call.args;
  ai::ExtractRequest request;
  RPC_TRY(request.text, require_str_arg(args, "text"));
  request.provider_id = opt_i64_arg(args, "providerId");
  request.project_id = opt_i64_arg(args, "projectId");
  request.kinds = opt_str_list_arg(args, "kinds");
  return reply_of(ai::extract_settings(call.state, clock_of(call), request));
}

RpcValue ai_suggest_blurb_tool(const ToolCall& call) {
  ai::BlurbRequest request;
  RPC_TRY(request.project_id, require_i64_arg(call.args, "projectId"));
  request.provider_id = opt_i64_arg(call.args, "providerId");
  return reply_of(ai::suggest_blurb(call.state, clock_of(call), request));
}

RpcValue ai_generate_character_prompt_tool(const ToolCall& call) {
  const Args& args = call.args;
  ai::CharacterPromptRequest request;
  RPC_TRY(request.name, require_str_arg(args, "name"));
  request.provider_id = opt_i64_arg(args, "providerId");
  request.project_id = opt_i64_arg(args, "projectId");
  request.appearance = opt_str_arg(args, "appearance");
  request.traits = opt_str_list_arg(args, "traits");
  RPC_TRY(auto prompt, app(ai::generate_character_image_prompt(call.state, request)));
  return nlohmann::ordered_json{{"prompt", prompt}};
}

// The outline streams to the desktop front end while the caller waits for
// the finished text.
RpcValue ai_generate_outline_tool(const ToolCall& call) {
  const Args& args = call.args;
  ai::OutlineRequest request;
  RPC_TRY(request.premise, require_str_arg(args, "premise"));
  request.provider_id = opt_i64_arg(args, "providerId");
  request.project_id = opt_i64_arg(args, "projectId");
  request.genre = opt_str_arg(args, "genre");
  request.length = opt_str_arg(args, "length");
  request.perspective = opt_str_arg(args, "perspective");
  request.tone = opt_str_arg(args, "tone");
  request.chapter_count = opt_count_arg(args, "chapterCount");
  request.content_type = opt_str_arg(args, "contentType");
  request.content_mode = opt_str_arg(args, "contentMode");
  RPC_TRY(auto outline, app(ai::generate_outline(call.handle, call.state, request)));
  return nlohmann::ordered_json{{"outline", outline}};
}

}  // namespace

void register_ai_tools(ToolRegistry& registry) {
  registry.add("ai_review_chapter", ai_review_chapter_tool);
  registry.add("ai_summarize_chapter", ai_summarize_chapter_tool);
  registry.add("ai_suggest_topics", ai_suggest_topics_tool);
  registry.add("ai_generate_character", ai_generate_character_tool);
  registry.add("ai_suggest_settings", ai_suggest_settings_tool);
  registry.add("ai_generate_worldbuilding", ai_generate_worldbuilding_tool);
  registry.add("ai_generate_timeline_event", ai_generate_timeline_event_tool);
  registry.add("ai_check_consistency", ai_check_consistency_tool);
  registry.add("ai_extract_settings", ai_extract_settings_tool);
  registry.add("ai_suggest_blurb", ai_suggest_blurb_tool);
  registry.add("ai_generate_storyboard", ai_generate_storyboard_tool);
  registry.add("ai_generate_character_prompt", ai_generate_character_prompt_tool);
  registry.add("ai_generate_outline", ai_generate_outline_tool);
}

}  // namespace quarnelle::rpc
