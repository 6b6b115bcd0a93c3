#pragma once
// A work's background music: importing a user's music file into project_bgm
// and forgetting it again. (The volume is set_project_bgm_volume.)
//
// Thread-safety: callable from any thread; the database lock is held only for
// single statements, never while a file is copied.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/state.h"
#include "runtime/clock.h"
#include "shared/app_error.h"

namespace quarnelle {

// Copies the music file to project_bgm/<id>_<stamp>.<ext> under `data_dir`
// (ext: mp3, wav, m4a, aac, flac or ogg, lower-cased; the stamp is the clock's
// local time as yyyyMMddHHmmss), stores that path as the work's music and
// answers it. NotFound "作品 '{}' 不存在"; InvalidInput "背景音乐文件不存在" and
// "不支持的音频格式（支持 mp3/wav/m4a/aac/flac/ogg）". The previous file stays.
Result<std::string> import_project_bgm(AppState& state, const std::filesystem::path& data_dir, const Clock& clock,
                                       std::int64_t project_id, const std::filesystem::path& source);

// Forgets the music of a live work; the file stays. NotFound "作品 '{}' 不存在".
Status clear_project_bgm(AppState& state, std::int64_t project_id);

}  // namespace quarnelle
