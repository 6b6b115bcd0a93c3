#include "services/chapters/chapter_input.h"

#include "shared/json_decode/record_reader.h"

namespace quarnelle {

DecodeResult<ChapterInput> decode_record(const nlohmann::ordered_json& value, RecordTag<ChapterInput>) {
  RecordReader reader(value, "ChapterInput");
  ChapterInput in;
  reader.required("project_id", in.project_id);
  reader.optional("volume", in.volume);
  reader.required("title", in.title);
  reader.optional("content", in.content);
  reader.optional("outline", in.outline);
  reader.optional("order_index", in.order_index);
  return reader.finish(std::move(in));
}

}  // namespace quarnelle
