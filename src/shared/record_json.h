#pragma once
// The JSON forms of a record with a field table (record_fields.h): the value
// (tree) form and the text form write the same members in the same order, so
// `write_record_text` gives exactly the text that dumping `write_record_json`'s
// tree gives. A record offers them through its own to_json / write_json,
// declared beside it and defined in one line each:
//
//   void to_json(nlohmann::ordered_json& out, const Chapter& c) { write_record_json(out, c); }
//   void write_json(JsonTextWriter& out, const Chapter& c) { write_record_text(out, c); }

#include <nlohmann/json.hpp>

#include "shared/json_record_writer.h"
#include "shared/json_text_writer.h"
#include "shared/record_fields.h"

namespace quarnelle {

template <HasRecordFields R>
void write_record_json(nlohmann::ordered_json& out, const R& record) {
  write_record_fields(JsonRecordWriter(out, written_field_count<R>()), record);
}

template <HasRecordFields R>
void write_record_text(JsonTextWriter& out, const R& record) {
  write_record_fields(out.object(), record);
}

}  // namespace quarnelle
