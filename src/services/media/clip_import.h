#pragma once
// The user's own clips: a file made elsewhere becomes a shot's finished video
// (kind "video", no provider), copied to
// storyboard_videos/{project}/{chapter}/shot_{shot}_{stamp}_import.{ext} (a
// fresh name when that one is taken, see shot_import_file_name); the file's
// first bytes decide whether it is a video (Matroska/WebM, or an ISO
// base media box: MP4, MOV, M4V). And the way back out: a stored media file
// copied to where the user chose.
//
// Thread-safety: callable from any thread; the database lock is taken only
// inside single statements.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/state.h"
#include "runtime/clock.h"
#include "services/media_tasks/media_task_record.h"
#include "shared/app_error.h"

namespace quarnelle {

// Matroska (1A 45 DF A3, even in a file of 4 to 7 bytes) or, with 8 bytes, a
// box type ftyp/moov/mdat/wide/free/skip/pnot whose big-endian size is 0, 1
// or between 8 and the file's size.
bool looks_like_video_container(std::string_view head, std::uint64_t file_size);

// The source's extension in ASCII lower case; "mp4" when it has none.
std::string imported_clip_extension(const std::filesystem::path& source);

// Errors: NotFound "分镜 '{}' 不存在"; InvalidInput "视频文件不存在" (not a
// regular file); InvalidInput "文件内容不是受支持的视频（mp4 / mov / m4v / webm /
// mkv），请确认选对了文件"; InvalidInput "视频文件无法读取：{problem}，请换一个完整的
// 视频文件再导入" when libavformat cannot read it through (video_probe.h); Io for reading, the folder or the copy; the
// reservation's Custom error when every name is taken; a database
// failure after the copy (the copy stays); NotFound "任务不存在".
Result<MediaTask> import_shot_video(AppState& state, const std::filesystem::path& data_dir, std::int64_t shot_id,
                                    std::string_view src_path, std::string_view stamp);

// The command: the local time stamp.
Result<MediaTask> import_shot_video_command(AppState& state, const std::filesystem::path& data_dir, Clock& clock,
                                            std::int64_t shot_id, std::string src_path);

// File i goes to the chapter's shot i with the stamp "{stamp}_{i}"; a failing
// file is logged and skipped; files beyond the last shot are ignored. Answers
// how many were imported. InvalidInput "未选择任何视频文件" for no file (before
// the chapter is read), "本章还没有分镜，无法导入视频" for a chapter without
// shots.
Result<std::uint64_t> import_chapter_videos(AppState& state, const std::filesystem::path& data_dir, Clock& clock,
                                            std::int64_t chapter_id, std::vector<std::string> src_paths);

// Copies the stored media file (a relative path inside the media folders) to
// `dest`, replacing a file there; a missing destination folder is not made.
// InvalidInput "relPath 只能是媒体产物的相对路径（…）" for any other path;
// NotFound "文件不存在或已被删除"; Io for the copy.
Status export_media_file(const std::filesystem::path& data_dir, std::string rel_path, std::string dest);

}  // namespace quarnelle
