// The JSON of the cover records, each read or written by its fields.
#include "services/cover/cover_detail.h"
#include "services/cover/film_cover.h"
#include "shared/json_decode/record_fields_reader.h"
#include "shared/record_json.h"

namespace quarnelle {

using ojson = nlohmann::ordered_json;
using cover_detail::kCoverStyles;
using cover_detail::preset;

DecodeResult<CoverRequest> decode_record(const ojson& value, RecordTag<CoverRequest>) {
  return read_record_fields<CoverRequest>(value);
}

void to_json(ojson& out, const CoverResult& result) { write_record_json(out, result); }

void to_json(ojson& out, const CoverShotOption& option) { write_record_json(out, option); }

void to_json(ojson& out, const CoverStyleChoice& choice) { write_record_json(out, choice); }

std::vector<CoverStyleChoice> cover_style_choices() {
  std::vector<CoverStyleChoice> choices;
  for (CoverStyle style : kCoverStyles) choices.push_back({preset(style).id, preset(style).label});
  return choices;
}

void to_json(ojson& out, const CoverOptions& options) { write_record_json(out, options); }

}  // namespace quarnelle
