#pragma once
// Pictures the user brings into a storyboard: one file for one shot, or a set
// of files matched to a chapter's shots by position. Every file passes
// validate_image_file first, is stored under a fresh name in
// storyboard_images/{project}/{chapter} with the extension of its real format,
// is checked on disk, and becomes a candidate with the source "import" and
// the shot's current picture ("done", no seed).
//
// Thread-safety: callable from any thread; the database lock is never held
// while a file is read, decoded or written. Names are claimed by exclusive
// creation, so concurrent imports into one shot never overwrite each other.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/state.h"
#include "runtime/clock.h"
#include "services/media_tasks/import_file_result.h"
#include "services/storyboard/storyboard_records.h"
#include "shared/app_error.h"

namespace quarnelle {

// Imports one picture and answers the new candidate. NotFound
// "分镜 '{}' 不存在"; the refusals of validate_image_file; the errors of the
// unique file reservation; Custom "导入落盘校验失败：应写入 {} 字节，实际 {} 字节
// （磁盘空间不足或写入被中断）" when the written file has another size (it is
// removed); NotFound "候选图不存在". A failure after the file was written
// removes it again.
Result<ShotImage> import_shot_image(AppState& state, const std::filesystem::path& data_dir, std::int64_t shot_id,
                                    const std::filesystem::path& source, std::string_view stamp);

// The command: stamps with the clock's local time, imports, and answers the
// shot read again.
Result<StoryboardShot> import_shot_image_command(AppState& state, const std::filesystem::path& data_dir,
                                                 const Clock& clock, std::int64_t shot_id,
                                                 const std::string& source);

// File i goes to the chapter's shot i (storyboard order), one after the
// other with the stamp "{time}_{i}". Files beyond the shots are left out (a
// warning names the first one); shots beyond the files are left alone. A
// failing file gives a row with its error and the next one goes on.
// InvalidInput "未选择任何图片文件" and "本章还没有分镜，无法导入图片".
Result<std::vector<ImportFileResult>> import_chapter_images(AppState& state, const std::filesystem::path& data_dir,
                                                            const Clock& clock, std::int64_t chapter_id,
                                                            const std::vector<std::string>& sources);

}  // namespace quarnelle
