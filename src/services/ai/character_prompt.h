#pragma once
// The character image prompt: one text-to-image prompt that describes only
// what can be seen of a character, so that every picture of it looks the same.
// Nothing is stored and no usage is recorded.

#include <string>

#include "core/state.h"
#include "services/ai/ai_requests.h"
#include "services/ai/chat_messages.h"
#include "services/ai/generation_runner.h"
#include "shared/app_error.h"

namespace quarnelle::ai {

// InvalidInput "角色名不能为空" before any provider lookup; then one chat
// request (0.7, no retry); the answer trimmed. A set `cancel` flag gives the
// request up (Cancelled).
Result<std::string> generate_character_image_prompt(AppState& state, const CharacterPromptRequest& request,
                                                    CancelFlagView cancel = nullptr);

// [system, user] of the request.
ChatMessages build_character_prompt_messages(const CharacterPromptRequest& request);

}  // namespace quarnelle::ai
