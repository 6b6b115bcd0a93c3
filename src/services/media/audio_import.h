#pragma once
// The user's own voice-over: a checked audio file (audio_probe.h) copied to
// storyboard_audios/{project}/{chapter}/shot_{shot}_{stamp}_import.{ext}
// under a fresh name and recorded as the shot's finished "tts" task without a
// provider, so the chapter speech batch leaves it alone; and a chapter's files
// paired with its shots by position.
//
// Thread-safety: callable from any thread; the database lock is taken per
// statement.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "core/state.h"
#include "runtime/clock.h"
#include "services/media_tasks/import_file_result.h"
#include "services/media_tasks/media_task_record.h"
#include "shared/app_error.h"

namespace quarnelle {

// Errors: NotFound "分镜 '{}' 不存在"; the checks of check_audio_import; the
// file's reservation; Custom "导入落盘校验失败：…" when the copy's size differs;
// a database failure (the copy removed; a row that could not be completed is
// "failed" with "导入落库失败"); NotFound "任务不存在".
Result<MediaTask> import_shot_audio(AppState& state, const std::filesystem::path& data_dir, std::int64_t shot_id,
                                    std::string_view src_path, std::string_view stamp);

// InvalidInput "未选择任何音频文件"; "本章还没有分镜，无法导入配音". One row per
// file paired with a shot; files beyond the last shot are logged and ignored.
Result<std::vector<ImportFileResult>> import_chapter_audio_files(AppState& state, const std::filesystem::path& data_dir,
                                                                 std::string_view stamp, std::int64_t chapter_id,
                                                                 const std::vector<std::string>& paths);

// The commands: the local time stamp.
Result<MediaTask> import_shot_audio_command(AppState& state, const std::filesystem::path& data_dir, Clock& clock,
                                            std::int64_t shot_id, std::string src_path);
Result<std::vector<ImportFileResult>> import_chapter_audios(AppState& state, const std::filesystem::path& data_dir,
                                                            Clock& clock, std::int64_t chapter_id,
                                                            std::vector<std::string> src_paths);

}  // namespace quarnelle
