#pragma once
// The answer of the one-click fill ("一键铺满") and its reshoot entries, which
// the front end hands back to the reshoot list export.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/json_decode/decode_result.h"
#include "shared/record_fields.h"

namespace quarnelle {

inline constexpr std::string_view kReshootUnmatched = "unmatched";
inline constexpr std::string_view kReshootLowConfidence = "low_confidence";

// One shot that still needs footage.
struct ReshootEntry {
  std::int64_t shot_id = 0;
  std::string reason;         // "unmatched" or "low_confidence"
  std::uint64_t hits = 0;     // the shot's terms found in the placed material
  std::uint64_t tokens = 0;   // the shot's number of terms
  bool relaxed = false;       // the placed material is of another visual kind
  std::vector<std::string> unusable;  // titles of candidates whose files failed
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::ReshootEntry, field("shot_id", &R::shot_id), field("reason", &R::reason),
                 field("hits", &R::hits).defaulted(), field("tokens", &R::tokens).defaulted(),
                 field("relaxed", &R::relaxed).defaulted(), field("unusable", &R::unusable).defaulted());

namespace quarnelle {

// shot_id, reason, hits, tokens, relaxed, unusable; none left out.
void to_json(nlohmann::ordered_json& out, const ReshootEntry& entry);
// shot_id and reason required; hits, tokens, relaxed and unusable default to
// 0, 0, false and [].
DecodeResult<ReshootEntry> decode_record(const nlohmann::ordered_json& value, RecordTag<ReshootEntry>);

struct MaterialFillResult {
  std::uint64_t total = 0;    // shots of the chapter
  std::uint64_t filled = 0;   // shots given a material now
  std::uint64_t already = 0;  // shots that already showed real footage
  std::vector<std::int64_t> low_confidence;
  std::vector<std::int64_t> unmatched;
  std::uint64_t filled_images = 0;
  std::vector<std::int64_t> repeated;  // the material is also used within two shots
  std::vector<ReshootEntry> reshoot;   // in shot order
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::MaterialFillResult, field("total", &R::total), field("filled", &R::filled),
                 field("already", &R::already), field("low_confidence", &R::low_confidence),
                 field("unmatched", &R::unmatched), field("filled_images", &R::filled_images),
                 field("repeated", &R::repeated), field("reshoot", &R::reshoot));

namespace quarnelle {

// total, filled, already, low_confidence, unmatched, filled_images, repeated,
// reshoot.
void to_json(nlohmann::ordered_json& out, const MaterialFillResult& result);

}  // namespace quarnelle
