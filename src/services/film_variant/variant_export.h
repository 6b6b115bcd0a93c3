#pragma once
// Handing out variant films: the newest finished film of chosen variants, and
// optionally a cover rendered from each, copied into a folder the user picked
// under readable names that never replace a file already there. A dry run
// only reports the names.
//
// Thread-safety: any thread; blocks while copying and rendering covers. It
// does not take the render lock.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "core/state.h"
#include "shared/app_error.h"
#include "shared/json_decode/decode_result.h"
#include "shared/record_fields.h"

namespace quarnelle {

struct VariantExportRequest {
  std::int64_t project_id = 0;
  std::int64_t chapter_id = 0;
  std::vector<std::int64_t> variant_ids;
  std::string dest_dir;
  bool dry_run = false;
  bool with_cover = false;
  std::string cover_title;
  std::string cover_style;
  std::optional<double> cover_at_secs;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::VariantExportRequest, field("project_id", &R::project_id),
                 field("chapter_id", &R::chapter_id), field("variant_ids", &R::variant_ids),
                 field("dest_dir", &R::dest_dir), field("dry_run", &R::dry_run).defaulted(),
                 field("with_cover", &R::with_cover).defaulted(), field("cover_title", &R::cover_title).defaulted(),
                 field("cover_style", &R::cover_style).defaulted(), field("cover_at_secs", &R::cover_at_secs));

namespace quarnelle {

DecodeResult<VariantExportRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<VariantExportRequest>);

struct VariantExportItem {
  std::int64_t variant_id = 0;
  std::string variant_name;
  std::string film_name;
  std::optional<std::string> cover_name;
  std::optional<bool> stale;
  std::optional<std::string> error;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::VariantExportItem, field("variant_id", &R::variant_id),
                 field("variant_name", &R::variant_name), field("film_name", &R::film_name),
                 field("cover_name", &R::cover_name), field("stale", &R::stale),
                 field("error", &R::error).omitted_when_absent());

namespace quarnelle {

// variant_id, variant_name, film_name, cover_name and stale (null when none),
// then error when there is one.
void to_json(nlohmann::ordered_json& out, const VariantExportItem& item);

struct VariantExportResult {
  std::string dest_dir;
  std::vector<VariantExportItem> items;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::VariantExportResult, field("dest_dir", &R::dest_dir), field("items", &R::items));

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const VariantExportResult& result);

Result<VariantExportResult> export_variant_films(AppState& state, AppHandle& handle, const VariantExportRequest& request);

}  // namespace quarnelle
