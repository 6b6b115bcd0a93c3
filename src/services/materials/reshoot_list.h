#pragma once
// The reshoot list ("补拍清单"): the shots a material fill left unmatched or
// filled with low confidence, written into a new folder inside a destination
// the user chose, as a Markdown document for reading and a CSV table for
// spreadsheets. One row per shot named by an entry (the first entry naming
// it), in chapter order, numbered by the shot's place among all live shots.
//
// Every check runs before anything is written. The folder is new for every
// export ("{title}_补拍清单_{stamp}", then _2 …); the files are written
// through a temporary file each; a failed write is returned and leaves what
// was already written.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/state.h"
#include "runtime/clock.h"
#include "services/materials/material_fill_records.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle {

struct ReshootListResult {
  std::string dir;
  std::vector<std::string> files;  // "补拍清单.md", "补拍清单.csv"
  std::uint64_t count = 0;         // rows written
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::ReshootListResult, field("dir", &R::dir), field("files", &R::files),
                 field("count", &R::count));

namespace quarnelle {

// dir, files, count.
void to_json(nlohmann::ordered_json& out, const ReshootListResult& result);

// Errors, in this order: InvalidInput "没有需要补拍的镜头（本次铺满全部匹配上了）";
// NotFound "作品 '{}' 不存在"; NotFound "章节 '{}' 不存在" (also for a chapter of
// another work); the destination's InvalidInput; InvalidInput
// "补拍原因「{}」不认识（unmatched / low_confidence）"; NotFound
// "分镜 '{}' 不在本章（或已删除），请重新一键铺满后再导出".
Result<ReshootListResult> export_reshoot_list(AppState& state, const Clock& clock, std::int64_t project_id,
                                              std::int64_t chapter_id, const std::vector<ReshootEntry>& entries,
                                              const std::string& dest_dir);

// The reason column of one entry; InvalidInput for a reason word other than
// "unmatched" and "low_confidence". `hit_text` is the 命中关键词 value.
Result<std::string> reshoot_reason_text(const ReshootEntry& entry, std::string_view hit_text);

}  // namespace quarnelle
