#include "services/ai/voice_pick.h"

#include <algorithm>

#include <fmt/format.h>

#include "services/ai/task_prompts.h"
#include "services/providers/chat_provider.h"
#include "services/story_bible/not_found.h"
#include "services/story_bible/story_bible_queries.h"
#include "services/storyboard/character_ref_images.h"
#include "shared/ascii.h"
#include "shared/json_decode/record_reader.h"
#include "shared/unicode.h"

namespace quarnelle::ai {
namespace {

struct VoiceProfile {
  std::string_view id;
  std::string_view profile;
};

constexpr VoiceProfile kVoiceProfiles[] = {
    {"zh_female_meilinvyou_moon_bigtts", "青年女声·甜美亲昵·温柔"},
    {"zh_male_beijingxiaoye_moon_bigtts", "青年男声·京腔·爽朗明亮"},
    {"zh_female_wanwanxiaohe_moon_bigtts", "青年女声·台湾腔·软糯活泼"},
    {"zh_male_M392_conversation_wvae_bigtts", "青年男声·自然口语·亲切"},
    {"zh_female_shuangkuaisisi_moon_bigtts", "青年女声·爽快利落·明快"},
    {"zh_male_wennuanahu_moon_bigtts", "中年男声·低沉沉稳·温厚"},
    {"zh_female_tianmeixiaoyuan_moon_bigtts", "少女声·甜美清脆·元气"},
    {"zh_male_jingqiangkanye_moon_bigtts", "中年男声·京腔·豪爽侃气"},
    {"BV700_streaming", "青年女声·多情感·百搭"},
    {"BV701_streaming", "中年男声·多情感·浑厚（适合旁白/长者）"},
    {"BV001_streaming", "青年女声·通用"},
    {"BV002_streaming", "青年男声·通用"},
    {"alex", "中年男声·沉稳"},
    {"benjamin", "中年男声·低沉"},
    {"charles", "青年男声·磁性"},
    {"david", "青年男声·欢快明亮"},
    {"anna", "中年女声·沉稳"},
    {"bella", "青年女声·激情有力"},
    {"claire", "青年女声·温柔"},
    {"diana", "青年女声·欢快"},
    {"tongtong", "少女声·甜美童真·清亮"},
    {"jieyu", "青年女声·知性温婉"},
    {"tianmeng_shaonv", "少女声·甜萌·元气"},
    {"nuanyang_nvsheng", "青年女声·温暖柔和"},
    {"jieshuo_nansheng", "中年男声·解说旁白·沉稳"},
    {"jingdian_yueyu", "粤语女声·经典"},
};

std::string catalogue_text(const std::vector<VoiceOption>& catalogue) {
  std::vector<std::string> lines;
  for (const auto& voice : catalogue) {
    const char* gender = voice.gender == "male" ? "男" : "女";
    if (auto profile = describe_tts_voice(voice.id))
      lines.push_back(fmt::format("{}（{}｜{}，{}）", voice.id, voice.label, *profile, gender));
    else lines.push_back(fmt::format("{}（{}，{}）", voice.id, voice.label, gender));
  }
  return fmt::format("{}", fmt::join(lines, "；"));
}

// The voice ids of the work's other characters: trimmed, not empty, not the
// marker, each once (ASCII case ignored).
std::vector<std::string> occupied_voices(AppState& state, const Character& character) {
  std::vector<std::string> occupied;
  auto others = state.db.with_lock(load_project_characters, character.project_id);
  if (!others) return occupied;
  for (const auto& other : *others) {
    if (other.id == character.id) continue;
    auto voice = trim_unicode_whitespace(other.voice_id);
    if (voice.empty() || voice == kAiVoiceMarker) continue;
    if (!matches_any_pattern(occupied, voice)) occupied.emplace_back(voice);
  }
  return occupied;
}

}  // namespace

std::optional<std::string_view> describe_tts_voice(std::string_view voice_id) {
  for (const auto& entry : kVoiceProfiles)
    if (entry.id == voice_id) return entry.profile;
  return std::nullopt;
}

ChatMessages build_voice_pick_messages(std::string_view name, std::string_view role, std::string_view one_liner,
                                       std::string_view appearance, std::string_view personality,
                                       const std::vector<std::string>& traits,
                                       const std::vector<VoiceOption>& catalogue,
                                       const std::vector<std::string>& occupied) {
  std::string note;
  if (!occupied.empty())
    note = fmt::format(
        "\n🔴 以下音色已被本片【其他角色】占用，请尽量避开、优先挑未被占用的同性别音色，让不同角色声音可区分；仅当没有任何合适的未占用同性别音色时，才可复用：{}。",
        fmt::join(occupied, "、"));
  std::string user = fmt::format("角色名：{}", trim_unicode_whitespace(name));
  auto line = [&](std::string_view label, std::string_view value) {
    if (auto text = trim_unicode_whitespace(value); !text.empty()) user += fmt::format("\n{}：{}", label, text);
  };
  line("定位", role);
  line("一句话", one_liner);
  line("外貌", appearance);
  line("性格", personality);
  if (!traits.empty()) user += fmt::format("\n标签：{}", fmt::join(traits, "、"));
  return {make_system_message(fmt::format(fmt::runtime(prompts::kVoicePick), catalogue_text(catalogue), note)),
          make_user_message(std::move(user))};
}

Result<std::string> recommend_voice_for_character(AppState& state, std::int64_t character_id, CancelFlagView cancel) {
  QN_TRY(auto character, state.db.with_lock(load_character, character_id));
  if (!character) return fail(AppError::not_found(character_not_found_text(character_id)));
  QN_TRY(auto catalogue, list_tts_voices(state.db));
  if (catalogue.empty()) return fail(AppError::invalid_input("当前配音供应商无可选音色目录，无法 AI 推荐"));
  const auto occupied = occupied_voices(state, *character);
  QN_TRY(auto provider, choose_chat_provider(state.db, state.cipher, std::nullopt));
  const auto messages =
      build_voice_pick_messages(character->name, character->role, character->one_liner, character->appearance,
                                character->personality, character->traits, catalogue, occupied);
  QN_TRY(auto answer, brenlow::chat_complete(provider.config, messages, 0.2f, 20, abort_check_of(cancel)));

  const std::string folded = ascii_lower(answer);
  auto pick = std::ranges::find_if(
      catalogue, [&](const VoiceOption& voice) { return folded.find(ascii_lower(voice.id)) != std::string::npos; });
  if (pick == catalogue.end()) pick = catalogue.begin();
  if (matches_any_pattern(occupied, pick->id)) {
    auto free = std::ranges::find_if(catalogue, [&](const VoiceOption& voice) {
      return voice.gender == pick->gender && !matches_any_pattern(occupied, voice.id);
    });
    if (free != catalogue.end()) pick = free;
  }
  return pick->id;
}

DecodeResult<VoiceDraftRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<VoiceDraftRequest>) {
  return read_record_fields<VoiceDraftRequest>(value);
}

}  // namespace quarnelle::ai
