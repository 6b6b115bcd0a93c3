/*
 * Asks the chat model to choose a voice for an unsaved character card and maps its free-text
 * answer back to an entry of the voice catalogue.
 */
#include "services/tts/voice_recommendation.h"

#include <algorithm>

#include "brenlow/protocol/chat.h"
#include "brenlow/protocol/text.h"
#include "services/ai/voice_pick.h"
#include "services/media/voice_catalogue.h"
#include "services/providers/chat_provider.h"
#include "shared/unicode.h"

namespace quarnelle {

Result<std::optional<std::string>> ai_recommend_voice_for_draft(AppState& state, ai::VoiceDraftRequest request) {
  if (is_blank(request.name)) return fail(AppError::invalid_input("角色名不能为空"));
  QN_TRY(auto catalogue, list_tts_voices(state.db));
  // Leaving before the provider is chosen means an empty catalogue yields none even when no chat
  // provider could be found.
  if (catalogue.empty()) return std::optional<std::string>();
  QN_TRY(auto provider, choose_chat_provider(state.db, state.cipher, request.provider_id));
  const auto messages =
      ai::build_voice_pick_messages(request.name, request.role, request.one_liner, request.appearance,
                                    request.personality, request.traits, catalogue, {});
  QN_TRY(auto answer, brenlow::chat_complete(provider.config, messages, 0.2f, 20));
  const std::string folded = brenlow::ascii_lower(answer);
  auto pick = std::ranges::find_if(catalogue, [&](const VoiceOption& voice) {
    return folded.find(brenlow::ascii_lower(voice.id)) != std::string::npos;
  });
  if (pick == catalogue.end()) pick = catalogue.begin();
  return std::optional<std::string>(pick->id);
}

}  // namespace quarnelle
