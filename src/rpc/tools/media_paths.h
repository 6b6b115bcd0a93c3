#pragma once
// Media records in RPC replies carry, beside each stored path (relative to
// the data directory), the absolute path an AI client can open directly.

#include <filesystem>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "rpc/tools/tool_helpers.h"
#include "services/storyboard/storyboard_records.h"

namespace quarnelle::rpc {

// When `value` is an object whose `field` is a non-empty string: `output` =
// the data directory joined with it (an absolute string replaces the
// directory), added at the end or replacing an existing key.
void attach_absolute_path(nlohmann::ordered_json& value, const std::filesystem::path& data_dir, std::string_view field,
                          std::string_view output);

// Each record in its JSON form with `output` beside `field`.
template <class T>
RpcValue with_absolute(const T& record, const std::filesystem::path& data_dir, std::string_view field,
                       std::string_view output) {
  RPC_TRY(nlohmann::ordered_json value, to_reply(record));
  attach_absolute_path(value, data_dir, field, output);
  return value;
}

template <class T>
RpcValue list_with_absolute(const std::vector<T>& records, const std::filesystem::path& data_dir,
                            std::string_view field, std::string_view output) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const T& record : records) {
    RPC_TRY(nlohmann::ordered_json value, with_absolute(record, data_dir, field, output));
    list.push_back(std::move(value));
  }
  return list;
}

inline RpcValue shot_value(const StoryboardShot& shot, const std::filesystem::path& data_dir) {
  return with_absolute(shot, data_dir, "image_path", "image_absolute_path");
}

}  // namespace quarnelle::rpc
