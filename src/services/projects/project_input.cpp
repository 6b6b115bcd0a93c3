#include "services/projects/project_input.h"

#include "shared/json_decode/record_reader.h"

namespace quarnelle {

DecodeResult<ProjectInput> decode_record(const nlohmann::ordered_json& value, RecordTag<ProjectInput>) {
  RecordReader reader(value, "ProjectInput");
  ProjectInput in;
  reader.required("title", in.title);
  reader.optional("genre", in.genre);
  reader.optional("summary", in.summary);
  reader.optional("word_goal", in.word_goal);
  reader.optional("status", in.status);
  reader.optional("cover_path", in.cover_path);
  reader.optional("art_style", in.art_style);
  reader.optional("style_prompt", in.style_prompt);
  reader.optional("style_sample", in.style_sample);
  reader.optional("content_type", in.content_type);
  return reader.finish(std::move(in));
}

}  // namespace quarnelle
