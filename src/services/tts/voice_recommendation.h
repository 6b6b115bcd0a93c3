#pragma once
// The voice recommendation commands: the chat model picks a voice of the
// active speech vendor's catalogue for a stored character
// (ai::recommend_voice_for_character) or for a character card still being
// edited. Nothing is stored: the page sets a chosen voice itself.
//
// Thread-safety: callable from any thread; one chat request per call.

#include <optional>
#include <string>

#include "core/state.h"
#include "services/ai/ai_requests.h"
#include "shared/app_error.h"

namespace quarnelle {

// InvalidInput "角色名不能为空" for a blank name (before anything is read);
// none when the catalogue is empty (no chat request); the request's provider,
// else the active chat provider; the first catalogue voice whose id (ASCII
// case ignored) occurs in the answer, else the first voice.
Result<std::optional<std::string>> ai_recommend_voice_for_draft(AppState& state, ai::VoiceDraftRequest request);

}  // namespace quarnelle
