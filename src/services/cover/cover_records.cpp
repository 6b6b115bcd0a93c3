// The JSON of the cover records: the request read by its fields, the result
// and shot options written by theirs, the options written by hand.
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

void to_json(ojson& out, const CoverOptions& options) {
  out = ojson::object();
  out["default_title"] = options.default_title;
  out["title_candidates"] = options.title_candidates;
  auto styles = ojson::array();
  for (CoverStyle style : kCoverStyles) styles.push_back({{"value", preset(style).id}, {"label", preset(style).label}});
  out["styles"] = styles;
  out["default_style"] = "top";
  out["fit_mode"] = options.crop ? "crop" : "blur";
  out["shots"] = options.shots;
}

}  // namespace quarnelle
