#pragma once
// Carrying a character's new name through a work: the project summary, the
// chapters (with a "rename" version of every chapter text it changes), the
// other story-bible entries and the storyboard shots. All in one transaction:
// either every change is made or none.
//
// Thread-safety: callable from any thread; the rename holds the database lock
// from its first write to the commit.

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/state.h"
#include "database/connection.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle {

struct RenameSyncResult {
  std::int64_t project = 0;   // 1 when the project summary changed
  std::int64_t chapters = 0;  // chapters rewritten
  std::int64_t contents = 0;  // chapters whose text changed (= versions made)
  std::int64_t settings = 0;  // distinct cards + terms + events changed
  std::int64_t shots = 0;     // distinct shots changed
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::RenameSyncResult, field("project", &R::project), field("chapters", &R::chapters),
                 field("contents", &R::contents), field("settings", &R::settings), field("shots", &R::shots));

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const RenameSyncResult& result);

// The trimmed old name is replaced by the trimmed new one: as a substring in
// texts, as a whole (trimmed) name in shot cast lists and speakers. The card's
// own `name` is not touched (the caller renames it with update_character).
// Refuses blank names, one-character old names and a work that is not live.
Result<RenameSyncResult> sync_character_rename(AppState& state, std::int64_t project_id, std::string_view old_name,
                                               std::string_view new_name);

// On the caller's open transaction: replaces `old_text` by `new_text` in every
// listed column of the live rows of `project_id` in `table` where any of the
// columns contains it, stamping `updated_at`; answers the ids changed.
// `table` and `columns` are fixed by the caller, never outside input.
Result<std::set<std::int64_t>> rename_character_everywhere(database::Connection& connection, std::string_view table,
                                                           std::span<const std::string_view> columns,
                                                           std::int64_t project_id, std::string_view old_text,
                                                           std::string_view new_text);

// Every entry that equals `old_name` once trimmed becomes `new_name`; the
// others stay exactly as they were. Order and length are kept.
std::vector<std::string> replace_name_in_list(std::vector<std::string> names, std::string_view old_name,
                                              std::string_view new_name);

// Every non-overlapping occurrence of `from`, left to right, replaced by `to`.
std::string replace_all_occurrences(std::string_view text, std::string_view from, std::string_view to);

}  // namespace quarnelle
