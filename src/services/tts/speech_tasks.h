#pragma once
// Voice-over for storyboard shots: a shot's narration and dialogue spoken by
// the active speech ("tts") provider and stored as
// storyboard_audios/{project}/{chapter}/shot_{shot}_{stamp}.{mp3|wav} with a
// finished media_task row of kind "tts" (events "submit", then "done" or
// "failed"); the chapter batch, one shot after another, with its voice check,
// the AI voice pick for characters marked "__ai__", a skip rule for imported
// audio and the cancel key "aud-batch:{chapter}"; and the voice preview.
//
// Thread-safety: callable from any thread; no lock is held while the vendor
// speaks.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "brenlow/media/tts/speech_vendor.h"
#include "core/app_handle.h"
#include "core/state.h"
#include "services/media_tasks/media_task_record.h"
#include "services/media/shot_video_generation.h"
#include "services/tts/voice_lookup.h"
#include "shared/app_error.h"

namespace quarnelle {

// synthesize_speech with its failure mapped (InvalidParam → InvalidInput,
// otherwise Custom with the adapter's text).
Result<std::string> run_tts_synthesis(std::string_view api_key, std::string_view endpoint, std::string_view model,
                                      std::string_view extra, const brenlow::TtsRequest& request);

// Errors before the row: NotFound "分镜 '{}' 不存在"; InvalidInput
// "该分镜没有对白/旁白，无需配音"; ProviderNotConfigured ("tts") "尚未配置配音供应商，
// 请在 设置 → 配音 添加并启用"; NotFound "配音供应商不存在"; ProviderNotConfigured
// "配音供应商未配置端点，请在 设置 → 配音 补全"; the key's decryption error;
// ProviderNotConfigured "配音供应商尚未配置 API Key，请在 设置 → 配音 填写". Then the
// synthesis error (row "failed", event "failed"), Io for the file.
Result<MediaTask> generate_shot_audio(AppState& state, const AppHandle& handle, std::string_view stamp,
                                      std::int64_t shot_id);

// InvalidInput "本章没有可配音的分镜（需先有对白/旁白）"; when a shot is to be
// dubbed, the speech provider's errors as generate_shot_audio gives them
// ("尚未配置配音供应商，请在 设置 → 配音 添加并启用", …), whatever
// `allow_unconfigured` says; VoiceNotConfigured "以下出场角色未在设定集配置音色：
// {}。…" unless `allow_unconfigured`. A shot that fails is logged and the batch
// goes on.
Result<ChapterMediaOutcome> generate_chapter_audios(AppState& state, const AppHandle& handle,
                                                    std::string_view stamp, std::int64_t chapter_id,
                                                    bool allow_unconfigured, bool overwrite, const VoicePicker& pick);

// The commands: the local time stamp; the batch registers a fresh flag under
// its key before and after the run.
Result<MediaTask> generate_shot_audio_command(AppState& state, AppHandle& handle, std::int64_t shot_id);
// The command: the AI voice pick is ai::recommend_voice_for_character.
Result<ChapterMediaOutcome> generate_chapter_audios_command(AppState& state, AppHandle& handle, std::int64_t chapter_id,
                                                            bool allow_unconfigured, std::optional<bool> overwrite);
Result<ChapterMediaOutcome> generate_chapter_audios_with(AppState& state, AppHandle& handle, const VoicePicker& pick,
                                                         std::int64_t chapter_id, bool allow_unconfigured,
                                                         std::optional<bool> overwrite);

// "你好，这是音色试听效果。" spoken with the voice and style: a data URL
// ("audio/wav" for a wav provider, else "audio/mpeg"). Nothing is stored.
Result<std::string> preview_tts_voice(AppState& state, std::string voice, std::optional<std::string> voice_style);

}  // namespace quarnelle
