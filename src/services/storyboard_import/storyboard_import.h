#pragma once
// The storyboard import's entry: reads the pasted text or the picked file of
// a request and answers the preview of the shots found in it. Nothing is
// written; the user saves the drafts with save_storyboard_from_draft.
//
// Blocking work (file reading and parsing): callers run it on a worker thread.
// Thread-safe; imports share nothing but constant tables.

#include <span>
#include <string_view>

#include "services/storyboard_import/import_records.h"
#include "shared/app_error.h"

namespace quarnelle::storyboard_import {

// csv, tsv, txt, xlsx, json, md (in the order of the refusal message).
std::span<const std::string_view> storyboard_import_extensions();

// Pasted text is refused above 2 MiB.
inline constexpr std::size_t kMaxPastedTextBytes = 2 * 1024 * 1024;

// Exactly one of a non-blank `text` or a `file_path` (trimmed, surrounding
// double quotes removed) must be given. Every failure is InvalidInput with a
// message for the user.
Result<ImportPreview> preview_storyboard_import(const ImportParseRequest& request);

// The command's body: the preview, or for a failure of the work itself (such
// as running out of memory) a Custom error "解析任务异常终止：…".
Result<ImportPreview> run_storyboard_import(ImportParseRequest request);

}  // namespace quarnelle::storyboard_import
