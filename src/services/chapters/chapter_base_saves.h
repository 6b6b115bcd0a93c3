#pragma once
// Saves of a chapter that carry what the caller last read of it (its base):
// the digest of the text it read. The stored text is compared with the base
// inside the write's own transaction, so a text written elsewhere between the
// caller's read and its save (an AI client over its tools) is never written
// over: the save then writes nothing and answers the chapter as it is stored.
// A save without a base writes as save_chapter_content and update_chapter do.
//
// Thread-safety: callable from any thread; each save holds the database lock
// for its one transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/state.h"
#include "services/chapters/chapter_input.h"
#include "services/chapters/chapter_records.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle {

// The answer of a save whose base is no longer what is stored: the chapter as
// it is stored now. Nothing was written.
struct ChapterConflict {
  Chapter stored;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::ChapterConflict, field("stored", &R::stored));

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const ChapterConflict& conflict);

// The base of a text: the lower-case hexadecimal SHA-256 of its UTF-8 bytes.
std::string chapter_text_digest(std::string_view content);

// The word count of the stored text, or the conflict. NotFound
// "章节 '{}' 不存在" before the base is looked at.
using ChapterContentSave = std::variant<std::int64_t, ChapterConflict>;
Result<ChapterContentSave> save_chapter_content_on_base(AppState& state, std::int64_t chapter_id,
                                                        std::string_view content,
                                                        const std::optional<std::string>& base_digest);

// update_chapter's write, or the conflict (none: written). The title is
// checked first ("章节标题不能为空"), then that the chapter is live.
Result<std::optional<ChapterConflict>> update_chapter_on_base(AppState& state, std::int64_t chapter_id,
                                                              const ChapterInput& input,
                                                              const std::optional<std::string>& base_digest);

}  // namespace quarnelle
