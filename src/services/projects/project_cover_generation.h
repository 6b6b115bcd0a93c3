#pragma once
// A work's cover painted by the image vendor: a portrait illustration from
// the user's prompt, or from the work's genre, title and summary, stored in
// project_covers/{id}_{stamp}.{ext} and made the work's cover. Earlier covers
// stay on disk.
//
// Thread-safety: callable from any thread; no lock is held while the vendor is
// asked, which can take minutes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/state.h"
#include "runtime/clock.h"
#include "services/projects/project_records.h"
#include "shared/app_error.h"

namespace quarnelle {

// The prompt: the trimmed `prompt` when not blank, as it is; else
// "竖版小说书籍封面插画" with "，{genre}题材", "，作品《{title}》" and "，{summary}"
// for the non-blank ones (trimmed), ending in
// "，氛围契合、构图精美、高质量插画，画面不含任何文字".
std::string project_cover_prompt(const Project& project, const std::optional<std::string>& prompt);

// Answers the new cover's relative path (extension from the vendor, "png"
// when it names none). Errors: NotFound "作品 '{}' 不存在" (before any provider
// is consulted); the image provider's errors; the vendor's failure
// (map_media_error); Io for the folder or file; Database for the final update
// (the file stays).
Result<std::string> generate_project_cover(AppState& state, const std::filesystem::path& data_dir, const Clock& clock,
                                           std::int64_t project_id, const std::optional<std::string>& prompt);

}  // namespace quarnelle
