#include "services/project/project_input.h"

#include "shared/strict_json.h"

namespace quarnelle {

Result<ProjectInput> project_input_from_json(const nlohmann::ordered_json& v) {
  QN_CHECK(require_json_object(v));
  ProjectInput in;
  QN_TRY(in.title, read_required_member<std::string>(v, "title"));
  QN_TRY(in.genre, read_optional_member<std::string>(v, "genre"));
  QN_TRY(in.summary, read_optional_member<std::string>(v, "summary"));
  QN_TRY(in.word_goal, read_optional_member<std::int64_t>(v, "word_goal"));
  QN_TRY(in.status, read_optional_member<std::string>(v, "status"));
  QN_TRY(in.cover_path, read_optional_member<std::string>(v, "cover_path"));
  QN_TRY(in.art_style, read_optional_member<std::string>(v, "art_style"));
  QN_TRY(in.style_prompt, read_optional_member<std::string>(v, "style_prompt"));
  QN_TRY(in.style_sample, read_optional_member<std::string>(v, "style_sample"));
  QN_TRY(in.content_type, read_optional_member<std::string>(v, "content_type"));
  return in;
}

}  // namespace quarnelle
