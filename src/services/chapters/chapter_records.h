#pragma once
// The record of a chapter, `Chapter`, with its row mapper and JSON. The
// SELECT list and the mapper both come from the stored fields of its field
// table (database/record_row.h).
//
// The list a person reads shows a chapter whose stored value has the wrong
// type (written by another program or an old version) with that value left
// at its default and its key named in `unreadable`; a job that works on the
// chapter reads it strictly and fails naming it.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/record_row.h"
#include "database/statement.h"
#include "shared/record_fields.h"

namespace quarnelle {

struct Chapter {
  std::int64_t id = 0;
  std::int64_t project_id = 0;
  std::string volume;
  std::string title;
  std::string content;
  std::int64_t word_count = 0;
  std::int64_t order_index = 0;
  std::string outline;
  std::string summary;
  std::string created_at;
  std::string updated_at;
  // Keys of the fields whose stored value could not be read (unknown).
  std::vector<std::string> unreadable;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::Chapter, field("id", &R::id).stored(), field("project_id", &R::project_id).stored(),
                 field("volume", &R::volume).stored(), field("title", &R::title).stored(),
                 field("content", &R::content).stored(), field("word_count", &R::word_count).stored(),
                 field("order_index", &R::order_index).stored(), field("outline", &R::outline).stored(),
                 field("summary", &R::summary).stored(), field("created_at", &R::created_at).stored(),
                 field("updated_at", &R::updated_at).stored(),
                 field("unreadable", &R::unreadable).defaulted().omitted_when_empty().not_an_rpc_argument());

namespace quarnelle {

// The selected columns of `map_chapter_row`.
inline constexpr std::string_view kChapterColumns = database::record_columns<Chapter>();

Result<Chapter> map_chapter_row(const database::Row& row);
// A chapter for a person to see: what cannot be read is left at its default
// and named in `unreadable` (and logged with the chapter's id).
Result<Chapter> map_readable_chapter_row(const database::Row& row);
// Fields in the order above; unreadable left out when empty.
void to_json(nlohmann::ordered_json& out, const Chapter& chapter);

}  // namespace quarnelle
