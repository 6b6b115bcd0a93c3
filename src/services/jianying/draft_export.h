#pragma once
// A chapter's storyboard exported as a JianYing (CapCut desktop) draft: a
// folder in JianYing's drafts root holding `draft_content.json` and
// `draft_meta_info.json`, announced in JianYing's registry. The shots follow
// one another on the time line: per shot its clip or picture, its voice-over
// and its subtitle, a freeze frame where the voice-over outlasts the clip, and
// the work's background music under everything.
//
// Media are referred to by their absolute paths in the data directory; only
// the two documents and the freeze pictures (in `materials`) are written into
// the draft folder. A new draft folder is built whole under a temporary name
// beside it and renamed when whole (shared/replacement_folder.h), so an export
// that fails or is killed leaves nothing under the draft's name, and the next
// export of that draft removes the temporary folder a killed one left. An
// existing folder of the same name is reused, each document replaced whole.
//
// Thread-safety: runs on the calling thread from start to end; every query
// takes the database lock for itself, ffmpeg runs as a child process.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/state.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle::jianying {

struct JianyingDraftResult {
  std::string draft_path;
  std::string draft_name;      // as received, untrimmed
  std::uint64_t included = 0;  // shots on the time line, holes included
  std::uint64_t total = 0;     // live shots of the chapter
  std::vector<std::string> warnings;
};

}  // namespace quarnelle::jianying

QN_RECORD_FIELDS(quarnelle::jianying::JianyingDraftResult, field("draftPath", &R::draft_path),
                 field("draftName", &R::draft_name), field("included", &R::included), field("total", &R::total),
                 field("warnings", &R::warnings));

namespace quarnelle::jianying {

// draftPath, draftName, included, total, warnings.
void to_json(nlohmann::ordered_json& out, const JianyingDraftResult& result);

// Errors: InvalidInput for a refused name or a chapter without a shot to
// export ("本章还没有可导出的分镜…" for works made from footage, else
// "本章还没有已出图的分镜…"); NotFound without a drafts root; Database when the
// shots cannot be read; Io when the folder or a document cannot be written.
// Nothing is created before the shots have been chosen.
Result<JianyingDraftResult> write_jianying_draft(AppState& state, const std::filesystem::path& data_dir,
                                                 std::int64_t chapter_id, std::string_view draft_name);

// "Quarnelle_ch{chapter}" when `draft_name` is absent or white space only,
// else the name unchanged.
std::string draft_name_or_default(std::int64_t chapter_id, const std::optional<std::string>& draft_name);

// The export command: the default name settled, then write_jianying_draft; a
// worker that ends by an exception answers Custom "剪映草稿导出任务异常终止：{}".
Result<JianyingDraftResult> export_chapter_jianying_draft(AppState& state, const std::filesystem::path& data_dir,
                                                          std::int64_t chapter_id,
                                                          const std::optional<std::string>& draft_name);

}  // namespace quarnelle::jianying
