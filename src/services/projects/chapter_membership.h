#pragma once
// The check that a chapter id given together with a work id names a live
// chapter of that live work.

#include <cstdint>

#include "core/state.h"
#include "shared/app_error.h"

namespace quarnelle {

// NotFound "作品 '{}' 不存在" for a work that is not live, NotFound
// "章节 '{}' 不存在" for a chapter that is not live, InvalidInput naming all
// three ids when the chapter belongs to another work. Writes nothing.
Status ensure_chapter_in_project(AppState& state, std::int64_t project_id, std::int64_t chapter_id);

}  // namespace quarnelle
