#pragma once
// The built-in catalogue of vendor presets from which a user configures a
// provider. Read-only data compiled into the program; built once on first use
// (safe under concurrent first use) and shared by every thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "brenlow/protocol/chat_protocol.h"
#include "shared/record_fields.h"

namespace quarnelle::brenlow {

struct ModelOption {
  std::string value;
  std::string label;
  std::optional<std::uint32_t> context_window;
  std::optional<std::uint32_t> max_output;
};

struct ExtraField {
  std::string key;
  std::string label_key;
  std::string label;
  std::optional<std::string> placeholder;
  bool required = false;
};

}  // namespace quarnelle::brenlow

QN_RECORD_FIELDS(quarnelle::brenlow::ModelOption, field("value", &R::value), field("label", &R::label),
                 field("contextWindow", &R::context_window), field("maxOutput", &R::max_output));
QN_RECORD_FIELDS(quarnelle::brenlow::ExtraField, field("key", &R::key), field("labelKey", &R::label_key),
                 field("label", &R::label), field("placeholder", &R::placeholder), field("required", &R::required));

namespace quarnelle::brenlow {

void to_json(nlohmann::ordered_json& out, const ModelOption& option);
void to_json(nlohmann::ordered_json& out, const ExtraField& field);

struct ProviderPreset {
  std::string key;
  std::string vendor_id;
  std::string kind;  // "chat", "image", "video" or "tts"
  std::string group_key;
  std::string group_label;
  std::string label_key;
  std::string label;
  std::optional<std::string> hint_key;
  std::optional<std::string> hint;
  std::optional<std::string> base_url;
  std::string model;
  std::vector<ModelOption> models;
  ProviderProtocol protocol = ProviderProtocol::OpenAiCompatible;
  std::vector<std::string> match_hosts;
  std::vector<ExtraField> extra_fields;
  std::vector<std::pair<std::string, std::string>> default_extra;
  std::optional<std::string> apply_url;
  bool is_local = false;
  std::optional<std::string> verified_at;
  std::optional<nlohmann::ordered_json> thinking_off;
};

}  // namespace quarnelle::brenlow

// The JSON form sent to the front end: camelCase keys in declaration order,
// the protocol by its name, each default extra as a [key, value] pair.
QN_RECORD_FIELDS(quarnelle::brenlow::ProviderPreset, field("key", &R::key), field("vendorId", &R::vendor_id),
                 field("kind", &R::kind), field("groupKey", &R::group_key), field("groupLabel", &R::group_label),
                 field("labelKey", &R::label_key), field("label", &R::label), field("hintKey", &R::hint_key),
                 field("hint", &R::hint), field("baseUrl", &R::base_url), field("model", &R::model),
                 field("models", &R::models),
                 written(
                     "protocol",
                     +[](const R& p) {
                       return std::string(quarnelle::brenlow::serialize_provider_protocol(p.protocol));
                     }),
                 field("matchHosts", &R::match_hosts), field("extraFields", &R::extra_fields),
                 written(
                     "defaultExtra",
                     +[](const R& p) {
                       std::vector<std::vector<std::string>> pairs;
                       for (const auto& [key, value] : p.default_extra) pairs.push_back({key, value});
                       return pairs;
                     }),
                 field("applyUrl", &R::apply_url), field("isLocal", &R::is_local), field("verifiedAt", &R::verified_at),
                 field("thinkingOff", &R::thinking_off));

namespace quarnelle::brenlow {

// All 42 presets in catalogue order: chat, image, video, speech.
const std::vector<ProviderPreset>& preset_catalog();

// The first entry whose key equals `key` exactly.
const ProviderPreset* find_preset(std::string_view key);
const ProviderPreset* find_preset_opt(const std::optional<std::string>& key);

// The first chat preset of the OpenAI-compatible protocol with a matchHosts
// pattern occurring in the lower-cased, trimmed endpoint.
const ProviderPreset* find_openai_chat_preset_for_endpoint(std::string_view endpoint);

// The JSON form sent to the front end (camelCase keys in declaration order).
nlohmann::ordered_json serialize_provider_preset(const ProviderPreset& preset);
void to_json(nlohmann::ordered_json& out, const ProviderPreset& preset);

// "providerTemplate.<lowerCamelKey><suffix>".
std::string preset_translation_key(std::string_view key, std::string_view suffix);

// The catalogue as the settings page receives it: the four presets of the
// aggregating relay merged in, and the Anthropic API base URL filled in for
// Anthropic presets that identify the official host but carry no base URL.
std::vector<ProviderPreset> presets_for_front_end();

// Official Anthropic API host, and its versioned base URL.
inline constexpr std::string_view anthropic_api_host = "api.anthropic.com";
inline constexpr std::string_view anthropic_api_base_url = "https://api.anthropic.com/v1";

}  // namespace quarnelle::brenlow
