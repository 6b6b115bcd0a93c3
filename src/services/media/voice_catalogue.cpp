#include "services/media/voice_catalogue.h"

#include "services/providers/provider_queries.h"
#include "shared/record_json.h"
#include "services/providers/provider_store.h"
#include "shared/ascii.h"

namespace quarnelle {
namespace {

struct VoiceRow {
  const char* id;
  const char* label;
  const char* gender;
};

constexpr VoiceRow kVolcanoVoices[] = {
    {"zh_female_meilinvyou_moon_bigtts", "魅力女友·大模型", "female"},
    {"zh_male_beijingxiaoye_moon_bigtts", "北京小爷·大模型", "male"},
    {"zh_female_wanwanxiaohe_moon_bigtts", "湾湾小何·大模型", "female"},
    {"zh_male_M392_conversation_wvae_bigtts", "对话男声·大模型", "male"},
    {"zh_female_shuangkuaisisi_moon_bigtts", "爽快思思·大模型", "female"},
    {"zh_male_wennuanahu_moon_bigtts", "温暖阿虎·大模型", "male"},
    {"zh_female_tianmeixiaoyuan_moon_bigtts", "甜美小源·大模型", "female"},
    {"zh_male_jingqiangkanye_moon_bigtts", "京腔侃爷·大模型", "male"},
    {"BV700_streaming", "灿灿·多情感女声（经典）", "female"},
    {"BV701_streaming", "擎苍·多情感男声（经典）", "male"},
    {"BV001_streaming", "通用女声（经典）", "female"},
    {"BV002_streaming", "通用男声（经典）", "male"},
};

constexpr VoiceRow kGlmVoices[] = {
    {"tongtong", "童童·甜美", "female"},       {"jieyu", "婕语·知性", "female"},
    {"tianmeng_shaonv", "甜萌少女", "female"}, {"nuanyang_nvsheng", "暖阳女声", "female"},
    {"jieshuo_nansheng", "解说男声", "male"},  {"jingdian_yueyu", "经典粤语", "female"},
};

constexpr VoiceRow kCosyVoiceVoices[] = {
    {"alex", "沉稳男声", "male"},     {"benjamin", "低沉男声", "male"}, {"charles", "磁性男声", "male"},
    {"david", "欢快男声", "male"},    {"anna", "沉稳女声", "female"},   {"bella", "激情女声", "female"},
    {"claire", "温柔女声", "female"}, {"diana", "欢快女声", "female"},
};

template <std::size_t N>
std::vector<VoiceOption> copy_table(const VoiceRow (&rows)[N]) {
  std::vector<VoiceOption> voices;
  voices.reserve(N);
  for (const auto& row : rows) voices.push_back({row.id, row.label, row.gender});
  return voices;
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const VoiceOption& voice) { write_record_json(out, voice); }

Result<std::vector<VoiceOption>> list_tts_voices(database::Database& db) {
  std::string family;
  QN_TRY(auto provider_id, find_active_provider_id(db, "tts"));
  if (provider_id) {
    QN_TRY(auto provider, db.with_lock(load_api_provider, *provider_id));
    if (provider) family = ascii_lower(provider->model);
  }
  const auto has = [&](const char* word) { return family.find(word) != std::string::npos; };
  if (has("volcano") || has("volc")) return copy_table(kVolcanoVoices);
  if (has("glm")) return copy_table(kGlmVoices);
  if (family.empty() || has("cosyvoice") || has("fish")) return copy_table(kCosyVoiceVoices);
  return std::vector<VoiceOption>{};
}

}  // namespace quarnelle
