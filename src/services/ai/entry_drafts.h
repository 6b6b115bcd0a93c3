#pragma once
// Drafting one story-bible entry at a time: a timeline event, a worldbuilding
// entry for a given term, or a character card for a given name. With a work,
// its writing context goes into the request. Nothing is stored and no usage is
// recorded; the draft is returned as the model wrote it (a worldbuilding term
// may differ from the one asked for).

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/state.h"
#include "runtime/clock.h"
#include "services/ai/ai_requests.h"
#include "services/ai/generation_runner.h"
#include "services/story_bible/story_bible_seeds.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle::ai {

// A character card without the name (the caller holds it).
struct CharacterDraft {
  std::string role;
  std::string one_liner;
  std::string appearance;
  std::string personality;
  std::string relations;
  std::vector<std::string> traits;
  std::string notes;
};

}  // namespace quarnelle::ai

QN_RECORD_FIELDS(quarnelle::ai::CharacterDraft, field("role", &R::role), field("one_liner", &R::one_liner),
                 field("appearance", &R::appearance), field("personality", &R::personality),
                 field("relations", &R::relations), field("traits", &R::traits), field("notes", &R::notes));

namespace quarnelle::ai {

// role, one_liner, appearance, personality, relations, traits, notes.
void to_json(nlohmann::ordered_json& out, const CharacterDraft& draft);

// One JSON object read with the lenient seed field rules.
Result<CharacterDraft> read_character_draft(std::string_view text);

// No required input; label 时间线草稿.
// A set `cancel` flag gives the model's request up (Cancelled).
Result<TimelineSeed> generate_timeline_event(AppState& state, Clock& clock, const TimelineGenRequest& request,
                                             CancelFlagView cancel = nullptr);
// InvalidInput "词条名不能为空" before any provider lookup; label 世界观草稿.
Result<WorldSeed> generate_worldbuilding(AppState& state, Clock& clock, const WorldGenRequest& request,
                                         CancelFlagView cancel = nullptr);
// InvalidInput "角色名不能为空" before any provider lookup; label 角色卡.
Result<CharacterDraft> generate_character(AppState& state, Clock& clock, const CharacterGenRequest& request,
                                          CancelFlagView cancel = nullptr);

}  // namespace quarnelle::ai
