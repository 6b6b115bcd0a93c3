#include "brenlow/preset/provider_preset.h"

#include <algorithm>

#include "brenlow/preset/preset_table.h"
#include "brenlow/protocol/text.h"
#include "shared/record_json.h"
#include "shared/text_case.h"

namespace quarnelle::brenlow {
namespace {

using preset_data::Group;
using preset_data::PresetRow;

std::pair<const char*, const char*> group_texts(Group group) {
  switch (group) {
    case Group::Anthropic: return {"providerGroup.anthropic", "Anthropic / 协议档"};
    case Group::China: return {"providerGroup.china", "国内"};
    case Group::International: return {"providerGroup.international", "国际"};
    case Group::Local: return {"providerGroup.local", "本地 / 自建"};
  }
  return {"providerGroup.local", "本地 / 自建"};
}

ProviderPreset build_preset(const PresetRow& row) {
  ProviderPreset preset;
  preset.key = row.key;
  preset.vendor_id = row.vendor;
  preset.kind = row.kind;
  auto [group_key, group_label] = group_texts(row.group);
  preset.group_key = group_key;
  preset.group_label = group_label;
  preset.label = row.label;
  if (!row.relay) {
    preset.label_key = preset_translation_key(row.key, ".label");
    preset.hint_key = preset_translation_key(row.key, ".hint");
  }
  preset.hint = row.hint;
  preset.base_url = row.base_url;
  preset.model = row.model;
  for (const auto& m : row.models) preset.models.push_back({m.value, m.value, m.context_window, m.max_output});
  preset.protocol = row.protocol;
  preset.match_hosts = row.match_hosts;
  for (const auto& f : row.extra_fields)
    preset.extra_fields.push_back(
        {f.key, preset_translation_key(row.key, "." + f.key), f.label, f.placeholder, f.required});
  preset.default_extra = row.default_extra;
  preset.apply_url = row.apply_url;
  preset.is_local = row.is_local;
  preset.verified_at = row.verified_at;
  if (row.thinking_off) preset.thinking_off = nlohmann::ordered_json::parse(row.thinking_off);
  return preset;
}

}  // namespace

std::string preset_translation_key(std::string_view key, std::string_view suffix) {
  return "providerTemplate." + camel_case(key) + std::string(suffix);
}

const std::vector<ProviderPreset>& preset_catalog() {
  static const std::vector<ProviderPreset> catalog = [] {
    std::vector<ProviderPreset> out;
    for (const auto* table : {&preset_data::chat_rows(), &preset_data::image_rows(), &preset_data::video_rows(),
                              &preset_data::speech_rows()})
      for (const auto& row : *table) out.push_back(build_preset(row));
    return out;
  }();
  return catalog;
}

const ProviderPreset* find_preset(std::string_view key) {
  for (const auto& preset : preset_catalog())
    if (preset.key == key) return &preset;
  return nullptr;
}

const ProviderPreset* find_preset_opt(const std::optional<std::string>& key) {
  return key ? find_preset(*key) : nullptr;
}

const ProviderPreset* find_openai_chat_preset_for_endpoint(std::string_view endpoint) {
  std::string lower = ascii_lower(trim_unicode_whitespace(endpoint));
  if (lower.empty()) return nullptr;
  for (const auto& preset : preset_catalog()) {
    if (preset.kind != "chat" || preset.protocol != ProviderProtocol::OpenAiCompatible) continue;
    for (const auto& pattern : preset.match_hosts)
      if (lower.find(pattern) != std::string::npos) return &preset;
  }
  return nullptr;
}

void to_json(nlohmann::ordered_json& out, const ModelOption& option) { write_record_json(out, option); }

void to_json(nlohmann::ordered_json& out, const ExtraField& field) { write_record_json(out, field); }

void to_json(nlohmann::ordered_json& out, const ProviderPreset& preset) { write_record_json(out, preset); }

nlohmann::ordered_json serialize_provider_preset(const ProviderPreset& p) {
  nlohmann::ordered_json out;
  write_record_json(out, p);
  return out;
}

std::vector<ProviderPreset> presets_for_front_end() {
  std::vector<ProviderPreset> list = preset_catalog();
  for (const auto& row : preset_data::relay_rows()) {
    ProviderPreset relay = build_preset(row);
    auto same_key = std::find_if(list.begin(), list.end(), [&](const ProviderPreset& p) { return p.key == relay.key; });
    if (same_key != list.end()) {
      *same_key = std::move(relay);
      continue;
    }
    auto last_index = [&](auto predicate) -> std::optional<std::size_t> {
      for (std::size_t i = list.size(); i-- > 0;)
        if (predicate(list[i])) return i;
      return std::nullopt;
    };
    auto at =
        last_index([&](const ProviderPreset& p) { return p.kind == relay.kind && p.group_key == relay.group_key; });
    if (!at) at = last_index([&](const ProviderPreset& p) { return p.kind == relay.kind; });
    std::size_t position = at ? *at + 1 : list.size();
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(position), std::move(relay));
  }
  for (auto& preset : list) {
    if (preset.protocol == ProviderProtocol::Anthropic && !preset.base_url && !preset.match_hosts.empty())
      preset.base_url = std::string(anthropic_api_base_url);
  }
  return list;
}

}  // namespace quarnelle::brenlow
