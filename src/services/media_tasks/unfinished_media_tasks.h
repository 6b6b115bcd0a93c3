#pragma once
// The start-up repair of media jobs an earlier run left unfinished, for the
// kinds no job can take up again: a picture or a voice-over is one call to
// its vendor that ended with the program, so a "pending" or "running" row of
// kind "image" or "tts" (or any kind but "video") is marked failed with a text
// that says so. Nothing is sent to a vendor and no event goes out (no page
// is open yet). Video rows are left to the resumption (services/media/
// video_resume.h), which polls the vendor's job again.
//
// Run by the set-up before any job can start, on a connection the caller
// owns alone or holds the lock of. A failed update is logged, never fatal.

#include <cstdint>

#include "database/connection.h"

namespace quarnelle {

inline constexpr const char* kPictureEndedText = "程序在出图途中退出，这张图没有生成，请重新出图";
inline constexpr const char* kSpeechEndedText = "程序在配音途中退出，这段配音没有完成，请重新配音";
inline constexpr const char* kMediaEndedText = "程序在生成途中退出，这项任务没有完成，请重新生成";

// Answers how many rows were marked failed.
std::uint64_t fail_unfinished_local_media_tasks(database::Connection& connection);

}  // namespace quarnelle
