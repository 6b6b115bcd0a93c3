#pragma once
// Replacing a chapter's text while keeping the text it replaces as a version
// (an AI client's text update, a restore). Both writes happen under one
// holding of the database lock in one transaction, so no save from another
// thread lands between them (the version is always the replaced text), and
// when either fails neither is stored.
//
// Thread-safety: callable from any thread; takes the database lock once.

#include <cstdint>
#include <string_view>

#include "core/state.h"
#include "shared/app_error.h"

namespace quarnelle {

// Copies the live chapter's stored title, text and count into a version with
// `source` (its stamp the time of the copy), then stores `content` and its
// count as the chapter's text; the title, volume and outline stay. Answers
// the new count. NotFound "章节 '{}' 不存在".
Result<std::int64_t> replace_chapter_content_keeping_version(AppState& state, std::int64_t chapter_id,
                                                             std::string_view source, std::string_view content);

}  // namespace quarnelle
