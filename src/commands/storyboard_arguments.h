#pragma once
// Decoders of the storyboard's record arguments: `input`
// (StoryboardShotInput) and the elements of `shots` (ShotDraft). Members are
// read by their snake_case names; unknown members are ignored.

#include <nlohmann/json.hpp>

#include "commands/arguments.h"
#include "services/storyboard/storyboard_inputs.h"

namespace quarnelle {

// project_id and chapter_id required; every other member absent or null is
// "not given"; a wrong type fails.
DecodeResult<StoryboardShotInput> decode_record(const nlohmann::ordered_json& value,
                                                RecordTag<StoryboardShotInput>);

// Every member optional. Texts, when present, must be strings (null is a
// wrong type) and characters a list of strings; point_id and point_index are
// read leniently (lenient_i64_from_value) and never fail.
DecodeResult<ShotDraft> decode_record(const nlohmann::ordered_json& value, RecordTag<ShotDraft>);

}  // namespace quarnelle
