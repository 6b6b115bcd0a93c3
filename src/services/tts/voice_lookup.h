#pragma once
// Which voice and speaking style a shot's speech gets: the named character's
// (a voice "__ai__" counts as none), the bound product's in a product work,
// and the AI voice pick for characters marked "__ai__" before a chapter's
// speech batch.
//
// Thread-safety: callable from any thread; the database lock is taken per
// statement.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/state.h"
#include "services/story_bible/character_records.h"
#include "services/storyboard/storyboard_records.h"
#include "shared/app_error.h"

namespace quarnelle {

inline constexpr std::string_view kAiVoice = "__ai__";

// The first character whose trimmed name equals the trimmed name decides:
// its voice as stored unless blank or "__ai__"; none otherwise.
std::optional<std::string> character_voice_for_name(const std::vector<Character>& characters, std::string_view name);
// The same walk: its voice_style as stored unless blank.
std::optional<std::string> character_style_for_name(const std::vector<Character>& characters, std::string_view name);
// The bound product's (voice id, style) when the work binds a product and
// has one; every failure reads as none.
std::optional<std::pair<std::string, std::string>> product_voice_for_project(AppState& state, std::int64_t project_id);
// 0 for a role containing "主", 1 for "反" or "敌", else 2.
int role_rank(std::string_view role);

// The project's characters by id; a failed load reads as none.
std::vector<Character> project_characters_or_none(AppState& state, std::int64_t project_id);

// Asks for a voice id for a character (the AI voice pick).
using VoicePicker = std::function<Result<std::string>(AppState&, std::int64_t character_id)>;

// For the speaking characters (named on shots with dialogue) marked
// "__ai__", main characters first: the pick's trimmed answer is stored as the
// voice; a failure is logged and the character keeps its marker.
void assign_ai_voices(AppState& state, const std::vector<StoryboardShot>& shots, const VoicePicker& pick);

}  // namespace quarnelle
