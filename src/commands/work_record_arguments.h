#pragma once
// Decoders of the record arguments of the project, chapter and story-bible
// commands (the `input` and `draft` arguments). Members are read by their
// snake_case names; unknown members are ignored; a missing required member or
// a wrong type fails with the reader's detail.

#include <nlohmann/json.hpp>

#include "commands/arguments.h"
#include "services/ai/story_bible_seeds.h"
#include "services/chapters/chapters.h"
#include "services/projects/project_input.h"
#include "services/story_bible/story_bible_inputs.h"

namespace quarnelle {

DecodeResult<ProjectInput> decode_record(const nlohmann::ordered_json& value, RecordTag<ProjectInput>);
DecodeResult<ChapterInput> decode_record(const nlohmann::ordered_json& value, RecordTag<ChapterInput>);
DecodeResult<CharacterInput> decode_record(const nlohmann::ordered_json& value, RecordTag<CharacterInput>);
DecodeResult<WorldbuildingInput> decode_record(const nlohmann::ordered_json& value, RecordTag<WorldbuildingInput>);
DecodeResult<TimelineInput> decode_record(const nlohmann::ordered_json& value, RecordTag<TimelineInput>);
// Read leniently (the seed rules of story_bible_seeds.h).
DecodeResult<SettingDraft> decode_record(const nlohmann::ordered_json& value, RecordTag<SettingDraft>);

}  // namespace quarnelle
