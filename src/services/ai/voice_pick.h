#pragma once
// The AI voice pick: the chat model chooses, from the active speech vendor's
// catalogue described with a profile of each voice, the voice that fits a
// character best; voices held by the work's other characters are avoided
// where another voice of the same gender is free. Nothing is stored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/state.h"
#include "services/ai/ai_requests.h"
#include "services/ai/chat_messages.h"
#include "services/ai/generation_runner.h"
#include "services/media/voice_catalogue.h"
#include "shared/app_error.h"

namespace quarnelle::ai {

// A character's voice that means "let the AI choose"; it holds no voice.
inline constexpr std::string_view kAiVoiceMarker = "__ai__";

// The voice's built-in profile (exact id match), none for any other id.
std::optional<std::string_view> describe_tts_voice(std::string_view voice_id);

// [system, user] of the pick; `occupied` the voice ids of other characters.
ChatMessages build_voice_pick_messages(std::string_view name, std::string_view role, std::string_view one_liner,
                                       std::string_view appearance, std::string_view personality,
                                       const std::vector<std::string>& traits,
                                       const std::vector<VoiceOption>& catalogue,
                                       const std::vector<std::string>& occupied);

// NotFound "角色 '{}' 不存在"; InvalidInput "当前配音供应商无可选音色目录，无法 AI 推荐"
// for an empty catalogue; the provider errors. One chat request (0.2, at most
// 20 tokens); the first catalogue voice named in the answer (ASCII case
// ignored), else the first of the catalogue; a voice held by another
// character gives way to the first free one of the same gender. A set
// `cancel` flag gives the request up (Cancelled).
Result<std::string> recommend_voice_for_character(AppState& state, std::int64_t character_id,
                                                  CancelFlagView cancel = nullptr);

// Fields provider_id, name (required), role, one_liner, appearance,
// personality, traits (empty when missing); object or array form.
DecodeResult<VoiceDraftRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<VoiceDraftRequest>);

}  // namespace quarnelle::ai
