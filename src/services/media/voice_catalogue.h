#pragma once
// The built-in voice catalogue of the speech vendors and the choice of the
// active speech provider's family: the voices a character can be given, also
// the list the AI voice pick chooses from.
//
// Thread-safety: the tables are constants; list_tts_voices takes the database
// lock for its reads only.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/database.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle {

struct VoiceOption {
  std::string id;
  std::string label;
  std::string gender;  // "female" or "male"
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::VoiceOption, field("id", &R::id), field("label", &R::label), field("gender", &R::gender));

namespace quarnelle {

// id, label, gender.
void to_json(nlohmann::ordered_json& out, const VoiceOption& voice);

// The catalogue of the active speech ("tts") provider's family, chosen by its
// model in lower case: "volcano"/"volc" the Volcano voices, "glm" the GLM
// voices, empty (also without a speech provider), "cosyvoice" or "fish" the
// CosyVoice voices, anything else none. Database failures only.
Result<std::vector<VoiceOption>> list_tts_voices(database::Database& db);

}  // namespace quarnelle
