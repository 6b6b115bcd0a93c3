#include "services/ai/outline.h"

#include "brenlow/stream/stream_reader.h"
#include "services/ai/stream_forwarding.h"
#include "services/ai/writing_context.h"
#include "services/content_type/content_type.h"
#include "services/providers/chat_provider.h"

namespace quarnelle::ai {

Result<std::string> generate_outline(AppHandle& handle, AppState& state, const OutlineRequest& request,
                                     CancelFlagView cancel) {
  EventSink& events = handle.events();
  QN_TRY(auto provider, choose_chat_provider(state.db, state.cipher, request.provider_id));
  auto messages = content_type::lookup_content_type(request.content_type.value_or("novel")).outline_messages(request);
  if (request.project_id) {
    const auto style = load_project_writing_style(state, *request.project_id);
    append_writing_style(messages, style.prompt, style.sample);
  }
  StreamForwarder emit_outline_delta(events, kOutlineStreamEvent);
  auto outline = brenlow::stream_chat(provider.config, messages, 0.7f, std::nullopt, std::ref(emit_outline_delta),
                                      abort_check_of(cancel));
  if (!outline) {
    brenlow::emit_stream_event(events, kOutlineStreamEvent,
                               brenlow::stream_error_event(display_app_error(outline.error())));
    return outline;
  }
  brenlow::emit_stream_event(events, kOutlineStreamEvent, brenlow::stream_done_event(*outline));
  return outline;
}

}  // namespace quarnelle::ai
