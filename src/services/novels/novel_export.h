#pragma once
// A work's text leaves the program as one file: Markdown ("md"), a ZIP
// archive ("zip") holding 正文.txt and story-bible.json, or plain text (any
// other format text). UTF-8 without a byte-order mark; the line ends the
// export adds are "\n". The database is only read.
//
// Every format is written to a temporary file beside the destination and
// renamed over it, so a failed export leaves an earlier file whole (a
// destination in a folder the program may not write to fails before any
// byte is written). The destination is used as given.
// Thread-safety: runs on the caller's thread; each loader takes the database
// lock for its own statement.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "services/novels/novel_export_format.h"
#include "shared/app_error.h"

namespace quarnelle {

struct AppState;

// Errors: NotFound "作品不存在" (no live work; no file is written), Database
// for reading, Io for files, Json for the story bible, Custom
// "写入 zip 失败: {}" / "完成 zip 失败: {}" from the archive writer.
Status export_novel(AppState& state, std::int64_t project_id, std::string_view format,
                    const std::filesystem::path& destination, const ExportOptions& options);

}  // namespace quarnelle
