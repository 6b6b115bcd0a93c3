#include "services/ai/answer_records.h"

namespace quarnelle::ai {

Status read_text_field(const nlohmann::ordered_json& object, std::string_view key, std::string& out,
                       const StrictJsonDocument* document) {
  const auto* member = find_json_member(object, key);
  if (member == nullptr) return {};
  QN_TRY(out, read_json_string(*member, document));
  return {};
}

Status read_text_list_field(const nlohmann::ordered_json& object, std::string_view key,
                            std::vector<std::string>& out, const StrictJsonDocument* document) {
  const auto* member = find_json_member(object, key);
  if (member == nullptr) return {};
  if (!member->is_array())
    return fail(AppError::json(fmt::format("invalid type: {}, expected a sequence{}", describe_json_value(*member),
                                           json_position_suffix(document, *member))));
  out.clear();
  out.reserve(member->size());
  for (const auto& item : *member) {
    QN_TRY(auto text, read_json_string(item, document));
    out.push_back(std::move(text));
  }
  return {};
}

Status read_bool_field(const nlohmann::ordered_json& object, std::string_view key, bool& out,
                       const StrictJsonDocument* document) {
  const auto* member = find_json_member(object, key);
  if (member == nullptr) return {};
  QN_TRY(out, read_json_bool(*member, document));
  return {};
}

}  // namespace quarnelle::ai
