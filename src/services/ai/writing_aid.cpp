#include "services/ai/writing_aid.h"

#include <functional>

#include "brenlow/stream/stream_reader.h"
#include "services/ai/stream_forwarding.h"
#include "services/ai/writing_context.h"
#include "services/content_type/content_type.h"
#include "services/projects/project_queries.h"
#include "services/providers/chat_provider.h"
#include "shared/unicode.h"

namespace quarnelle::ai {
namespace {

constexpr float kWritingAidTemperature = 0.8f;

std::string aid_context(AppState& state, const GenerateRequest& request) {
  std::string supplied = request.context ? std::string(trim_unicode_whitespace(*request.context)) : std::string();
  if (!request.project_id) return supplied;
  auto story = build_writing_context(state, chapter_context_options(*request.project_id, request.chapter_id));
  if (!story || story->empty()) return supplied;
  std::string context = std::move(*story);
  if (!supplied.empty()) context += "\n\n【补充设定】\n" + supplied;
  return context;
}

std::string aid_content_key(AppState& state, const GenerateRequest& request) {
  if (!request.project_id) return "novel";
  auto project = state.db.with_lock(load_project_row, *request.project_id);
  if (!project || !*project || (*project)->content_type.empty()) return "novel";
  return (*project)->content_type;
}

}  // namespace

DecodeResult<GenerateRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<GenerateRequest>) {
  return read_record_fields<GenerateRequest>(value);
}

ChatMessages build_writing_aid_messages(AppState& state, const GenerateRequest& request) {
  const auto context = aid_context(state, request);
  const auto key = aid_content_key(state, request);
  auto messages = content_type::lookup_content_type(key).writing_aid_messages(
      request.action, request.content, request.instruction.value_or(""), context);
  if (request.project_id) {
    const auto style = load_project_writing_style(state, *request.project_id);
    append_writing_style(messages, style.prompt, style.sample);
  }
  return messages;
}

Status generate_writing_aid(AppHandle& handle, AppState& state, const GenerateRequest& request) {
  QN_TRY(auto provider, choose_chat_provider(state.db, state.cipher, request.provider_id));
  const auto messages = build_writing_aid_messages(state, request);
  StreamForwarder forward(handle.events(), kWritingAidStreamEvent);
  auto answer =
      brenlow::stream_chat(provider.config, messages, kWritingAidTemperature, std::nullopt, std::ref(forward));
  if (!answer) {
    brenlow::emit_stream_event(handle.events(), kWritingAidStreamEvent,
                               brenlow::stream_error_event(display_app_error(answer.error())));
    return fail(answer.error());
  }
  brenlow::emit_stream_event(handle.events(), kWritingAidStreamEvent, brenlow::stream_done_event(std::move(*answer)));
  return {};
}

}  // namespace quarnelle::ai
