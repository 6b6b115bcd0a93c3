#include "services/tts/speech_tasks.h"

#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "database/settings_store.h"
#include "services/ai/voice_pick.h"
#include "services/media/shot_speech_text.h"
#include "services/media/video_cancel_keys.h"
#include "services/media_tasks/data_url.h"
#include "services/media_tasks/media_job.h"
#include "services/media_tasks/media_progress.h"
#include "services/media_tasks/media_tasks.h"
#include "services/media_tasks/not_found.h"
#include "services/providers/image_provider.h"
#include "services/providers/provider_keys.h"
#include "services/providers/provider_queries.h"
#include "services/providers/provider_store.h"
#include "services/storyboard/not_found.h"
#include "services/storyboard/shot_queries.h"
#include "shared/logging.h"
#include "shared/media_folder.h"
#include "shared/time_format.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

struct SpeechProvider {
  std::int64_t id = 0;
  ApiProvider provider;
  std::string api_key;
};

Result<SpeechProvider> choose_speech_provider(AppState& state, bool need_endpoint) {
  QN_TRY(auto provider_id, find_active_provider_id(state.db, "tts"));
  if (!provider_id)
    return fail(AppError::provider_not_configured("tts", "尚未配置配音供应商，请在 设置 → 配音 添加并启用"));
  QN_TRY(auto provider, state.db.with_lock(load_api_provider, *provider_id));
  if (!provider) return fail(AppError::not_found("配音供应商不存在"));
  if (need_endpoint && is_blank(provider->endpoint))
    return fail(AppError::provider_not_configured("tts", "配音供应商未配置端点，请在 设置 → 配音 补全"));
  QN_TRY(auto key, decrypt_provider_api_key(state.db, state.cipher, *provider_id));
  if (!key) return fail(AppError::provider_not_configured("tts", "配音供应商尚未配置 API Key，请在 设置 → 配音 填写"));
  return SpeechProvider{*provider_id, std::move(*provider), std::move(*key)};
}

std::optional<std::string> setting(AppState& state, std::string_view key) {
  auto value = read_app_config(state.db, key);
  if (!value || !*value || is_blank(**value)) return std::nullopt;
  return **value;
}

// The first of: the speaker's, the listed characters', the product's, the
// narrator's.
std::string shot_voice(AppState& state, const StoryboardShot& shot) {
  const auto characters = project_characters_or_none(state, shot.project_id);
  if (!is_blank(shot.speaker))
    if (auto voice = character_voice_for_name(characters, shot.speaker)) return *voice;
  for (const std::string& name : shot.characters)
    if (auto voice = character_voice_for_name(characters, name)) return *voice;
  if (auto product = product_voice_for_project(state, shot.project_id)) {
    const std::string_view voice = trim_unicode_whitespace(product->first);
    if (!voice.empty() && voice != kAiVoice) return std::string(voice);
  }
  return setting(state, "tts_narrator_voice").value_or("");
}

std::string shot_style(AppState& state, const StoryboardShot& shot) {
  const auto characters = project_characters_or_none(state, shot.project_id);
  if (!is_blank(shot.speaker))
    if (auto style = character_style_for_name(characters, shot.speaker)) return *style;
  for (const std::string& name : shot.characters)
    if (auto style = character_style_for_name(characters, name)) return *style;
  if (auto product = product_voice_for_project(state, shot.project_id))
    if (auto style = non_empty_trimmed(product->second)) return *style;
  return setting(state, "tts_narrator_style").value_or("");
}

// The names on dialogue shots that no character gives a voice to ("__ai__"
// counts as given), each once, in the order found.
std::vector<std::string> unvoiced_speakers(AppState& state, const std::vector<StoryboardShot>& shots) {
  const auto characters = project_characters_or_none(state, shots.front().project_id);
  std::vector<std::string> missing;
  for (const StoryboardShot& shot : shots) {
    if (is_blank(shot.dialogue)) continue;
    for (const std::string& name : shot.characters) {
      const std::string_view trimmed = trim_unicode_whitespace(name);
      if (trimmed.empty() || std::find(missing.begin(), missing.end(), name) != missing.end()) continue;
      const bool voiced = std::any_of(characters.begin(), characters.end(), [&](const Character& c) {
        return trim_unicode_whitespace(c.name) == trimmed && !is_blank(c.voice_id);
      });
      if (!voiced) missing.push_back(name);
    }
  }
  return missing;
}

// The file, then the row "done" and the event.
Status store_audio(const MediaJob& media, const std::filesystem::path& data_dir, const std::string& relative,
                   std::string_view audio) {
  QN_CHECK(write_media_file(data_dir, relative, audio));
  return media.done(relative);
}

}  // namespace

Result<std::string> run_tts_synthesis(std::string_view api_key, std::string_view endpoint, std::string_view model,
                                      std::string_view extra, const brenlow::TtsRequest& request) {
  auto audio = brenlow::synthesize_speech(api_key, endpoint, model, extra, request);
  if (!audio) return fail(map_media_error(audio.error()));
  return std::move(*audio);
}

Result<MediaTask> generate_shot_audio(AppState& state, const AppHandle& handle, std::string_view stamp,
                                      std::int64_t shot_id) {
  QN_TRY(auto shot, state.db.with_lock(load_storyboard_shot, shot_id));
  if (!shot) return fail(AppError::not_found(shot_not_found_text(shot_id)));
  const std::string text = shot_speech_text(shot->narration, shot->dialogue);
  if (text.empty()) return fail(AppError::invalid_input("该分镜没有对白/旁白，无需配音"));
  QN_TRY(auto speech, choose_speech_provider(state, true));
  const std::string voice = shot_voice(state, *shot);
  const std::string style = shot_style(state, *shot);

  QN_TRY(const MediaJob media, MediaJob::open(state, &handle.events(), shot_id, "tts", speech.id));
  media.submitted();
  const std::string format = brenlow::tts_audio_format(speech.provider.model);
  brenlow::TtsRequest request{text, voice, format, shot->emotion, style};
  auto audio = run_tts_synthesis(speech.api_key, speech.provider.endpoint, speech.provider.model, speech.provider.extra,
                                 request);
  if (!audio) {
    media.failed(display_app_error(audio.error()));
    return fail(std::move(audio.error()));
  }
  const std::string relative =
      fmt::format("storyboard_audios/{}/{}/shot_{}_{}.{}", shot->project_id, shot->chapter_id, shot_id, stamp, format);
  if (auto stored = store_audio(media, handle.data_dir(), relative, *audio); !stored) {
    // The job has ended: its row never stays "pending".
    media.failed(display_app_error(stored.error()));
    return fail(std::move(stored.error()));
  }
  return media.stored_row();
}

Result<ChapterMediaOutcome> generate_chapter_audios(AppState& state, const AppHandle& handle, std::string_view stamp,
                                                    std::int64_t chapter_id, bool allow_unconfigured, bool overwrite,
                                                    const VoicePicker& pick) {
  QN_TRY(auto shots, state.db.with_lock(load_chapter_shots, chapter_id));
  std::vector<StoryboardShot> dubbable;
  for (auto& shot : shots)
    if (!shot_speech_text(shot.narration, shot.dialogue).empty()) dubbable.push_back(std::move(shot));
  if (dubbable.empty()) return fail(AppError::invalid_input("本章没有可配音的分镜（需先有对白/旁白）"));

  ChapterMediaOutcome outcome;
  std::vector<StoryboardShot> to_dub;
  for (auto& shot : dubbable) {
    bool imported = false;
    if (!overwrite) {
      QN_TRY(auto external, latest_done_media_is_external(state, shot.id, "tts"));
      imported = external;
    }
    if (imported) {
      outcome.skipped_shot_ids.push_back(shot.id);
    } else {
      to_dub.push_back(std::move(shot));
    }
  }
  if (to_dub.empty()) return outcome;

  // Every shot would fail without a vendor: say so before the batch starts
  // (`allow_unconfigured` is about characters without a voice, not this).
  QN_CHECK(choose_speech_provider(state, true));
  if (!allow_unconfigured) {
    const auto missing = unvoiced_speakers(state, to_dub);
    if (!missing.empty())
      return fail(AppError::voice_not_configured(
          fmt::format("以下出场角色未在设定集配置音色：{}。前往设定集为角色配置音色可让同一角色声音一致。",
                      fmt::join(missing, "、"))));
  }
  assign_ai_voices(state, to_dub, pick);

  const std::string key = chapter_audios_cancel_key(chapter_id);
  for (std::size_t i = 0; i < to_dub.size(); ++i) {
    if (is_cancel_flag_set(state.cancel_flags, key)) break;
    auto made = generate_shot_audio(state, handle, fmt::format("{}_{}", stamp, i), to_dub[i].id);
    if (!made)
      module_logger("quarnelle_lib::services::tts")
          ->warn("分镜 {} 配音失败（继续后续）: {}", to_dub[i].id, display_app_error(made.error()));
  }
  return outcome;
}

Result<MediaTask> generate_shot_audio_command(AppState& state, AppHandle& handle, std::int64_t shot_id) {
  return generate_shot_audio(
      state, handle, format_local_time(handle.runtime().clock().wall_now(), LocalStampFormat::Compact), shot_id);
}

Result<ChapterMediaOutcome> generate_chapter_audios_with(AppState& state, AppHandle& handle, const VoicePicker& pick,
                                                         std::int64_t chapter_id, bool allow_unconfigured,
                                                         std::optional<bool> overwrite) {
  const std::string stamp = format_local_time(handle.runtime().clock().wall_now(), LocalStampFormat::Compact);
  const std::string key = chapter_audios_cancel_key(chapter_id);
  state.cancel_flags.register_cancel_flag(key);
  auto outcome =
      generate_chapter_audios(state, handle, stamp, chapter_id, allow_unconfigured, overwrite.value_or(false), pick);
  state.cancel_flags.register_cancel_flag(key);
  return outcome;
}

Result<ChapterMediaOutcome> generate_chapter_audios_command(AppState& state, AppHandle& handle, std::int64_t chapter_id,
                                                            bool allow_unconfigured, std::optional<bool> overwrite) {
  const VoicePicker pick = [](AppState& s, std::int64_t character_id) {
    return ai::recommend_voice_for_character(s, character_id);
  };
  return generate_chapter_audios_with(state, handle, pick, chapter_id, allow_unconfigured, overwrite);
}

Result<std::string> preview_tts_voice(AppState& state, std::string voice, std::optional<std::string> voice_style) {
  QN_TRY(auto speech, choose_speech_provider(state, false));
  const std::string format = brenlow::tts_audio_format(speech.provider.model);
  brenlow::TtsRequest request{"你好，这是音色试听效果。", std::move(voice), format, "", voice_style.value_or("")};
  QN_TRY(auto audio, run_tts_synthesis(speech.api_key, speech.provider.endpoint, speech.provider.model,
                                       speech.provider.extra, request));
  return make_data_url(format == "wav" ? "audio/wav" : "audio/mpeg", audio);
}

}  // namespace quarnelle
