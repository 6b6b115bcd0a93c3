#pragma once
// Compact rows from which the preset catalogue is built (see provider_preset.h
// for the records). Kept apart so that the data reads as one table.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brenlow/protocol/chat_protocol.h"

namespace quarnelle::brenlow::preset_data {

enum class Group { Anthropic, China, International, Local };

struct ModelSpec {
  std::string value;
  std::optional<std::uint32_t> context_window;
  std::optional<std::uint32_t> max_output;
};

struct ExtraFieldSpec {
  std::string key;
  std::string label;
  std::optional<std::string> placeholder;
  bool required = false;
};

struct PresetRow {
  std::string key;
  std::string kind;
  std::string vendor;
  Group group = Group::Local;
  ProviderProtocol protocol = ProviderProtocol::OpenAiCompatible;
  std::string label;
  std::string model;
  std::vector<ModelSpec> models;
  std::optional<std::string> base_url;
  std::vector<std::string> match_hosts;
  std::vector<ExtraFieldSpec> extra_fields;
  std::string hint;
  std::vector<std::pair<std::string, std::string>> default_extra;
  std::optional<std::string> apply_url;
  bool is_local = false;
  std::optional<std::string> verified_at;
  const char* thinking_off = nullptr;  // JSON text
  // Relay rows carry an empty labelKey and no hintKey.
  bool relay = false;
};

const std::vector<PresetRow>& chat_rows();
const std::vector<PresetRow>& image_rows();
const std::vector<PresetRow>& video_rows();
const std::vector<PresetRow>& speech_rows();
const std::vector<PresetRow>& relay_rows();

}  // namespace quarnelle::brenlow::preset_data
