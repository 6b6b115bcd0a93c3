#pragma once
// Turns a story-bible draft (an AI answer the author reviewed, or a novel's
// metadata) into character cards, worldbuilding terms and timeline events.
// Not a transaction: each entry is its own insert, and at the first failure the
// entries already made stay.

#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/state.h"
#include "database/connection.h"
#include "services/story_bible/story_bible_seeds.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle {

struct BibleImportResult {
  std::int64_t characters = 0;
  std::int64_t worldbuilding = 0;
  std::int64_t timeline = 0;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::BibleImportResult, field("characters", &R::characters),
                 field("worldbuilding", &R::worldbuilding), field("timeline", &R::timeline));

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const BibleImportResult& result);

// Characters, then terms, then events, each list in draft order. Seeds whose
// name, term or event is blank are skipped and not counted; names, terms,
// labels and events are stored trimmed; events are appended. Nothing is
// compared with the existing bible, and the project is not checked.
Result<BibleImportResult> insert_bible_draft_entries(AppState& state, std::int64_t project_id,
                                                     const SettingDraft& draft);
// The same on a connection whose lock the caller holds, inside the caller's
// transaction (a novel import writes its work and bible as one).
Result<BibleImportResult> insert_bible_draft_rows(database::Connection& connection, std::int64_t project_id,
                                                  const SettingDraft& draft);

}  // namespace quarnelle
