/*
 * Builds the list of shots that still need footage and writes it as Markdown and CSV. The export
 * loads the work, chapter, product and shots, joins the chapter's shots with the caller's entries
 * into rows, and renders both documents from those same rows. Loading, joining and checking all
 * come before the folder is created, so a rejected request leaves nothing on disk. The database is
 * read through separate locked loads, and file writing happens after the last of them.
 */
#include "services/materials/reshoot_list.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "services/chapters/chapter_queries.h"
#include "services/chapters/not_found.h"
#include "services/content_type/content_type.h"
#include "services/export/export_folder.h"
#include "services/export/export_names.h"
#include "services/export/export_text.h"
#include "services/materials/material_matching.h"
#include "services/products/product_queries.h"
#include "services/projects/not_found.h"
#include "services/projects/project_queries.h"
#include "services/storyboard/shot_queries.h"
#include "shared/atomic_file.h"
#include "shared/unicode.h"
#include "shared/record_json.h"

namespace quarnelle {
namespace {

constexpr std::string_view kKindWord = "补拍清单";
constexpr std::string_view kMarkdownName = "补拍清单.md";
constexpr std::string_view kCsvName = "补拍清单.csv";
constexpr std::size_t kNarrationChars = 40;
constexpr std::size_t kListedUnusable = 5;
constexpr std::string_view kEmptyCell = "—";

struct ReshootRow {
  std::size_t number = 0;  // 1-based place among the chapter's live shots
  std::int64_t shot_no = 0;
  std::string visual_kind;
  std::string query;
  std::string action;
  std::string narration;
  std::string reason;
  // Has a column of its own only in the CSV; the Markdown shows it inside the reason, when the
  // reason quotes it.
  std::string hit_text;
  std::string product_name;
  std::string point_text;
};

std::string unusable_names(const std::vector<std::string>& names) {
  std::string listed;
  for (std::size_t i = 0; i < names.size() && i < kListedUnusable; ++i) {
    if (i > 0) listed += "、";
    listed += collapse_to_one_line(names[i], "未命名素材");
  }
  // The number is the total, not the remainder: seven names list five and then " 等 7 个".
  if (names.size() > kListedUnusable) listed += fmt::format(" 等 {} 个", names.size());
  return listed;
}

std::string markdown_text_cell(std::string_view value) {
  if (is_blank(value)) return std::string(kEmptyCell);
  return escape_md_table_cell(value);
}

std::string markdown_document(const Project& project, const Chapter& chapter, const ExportStamps& stamps,
                              const std::vector<ReshootRow>& rows) {
  // Counts by the opening words of the reason text, and every other row is reported as low
  // confidence. Changing the wording in reshoot_reason_text therefore means changing this prefix
  // too.
  const std::size_t unmatched =
      std::ranges::count_if(rows, [](const ReshootRow& row) { return row.reason.starts_with("无匹配"); });
  // One row with a product or selling point widens the whole table, since the header and all rows
  // must have the same number of cells.
  const bool wide = std::ranges::any_of(
      rows, [](const ReshootRow& row) { return !row.product_name.empty() || !row.point_text.empty(); });
  std::string md = fmt::format("# {} · 补拍清单\n\n", collapse_to_one_line(project.title, kUntitledWorkName));
  md += fmt::format("- 章节：{}\n", collapse_to_one_line(chapter.title, kUntitledChapterName));
  md += fmt::format("- 导出时间：{}\n", stamps.time_text);
  md += fmt::format("- 共 {} 镜：无匹配 {} 镜，低置信度 {} 镜\n\n", rows.size(), unmatched, rows.size() - unmatched);
  md +=
      "「检索词」就是分镜的画面提示词，一键铺满按它到素材库里找素材。补拍 / 补素材后，在素材库里给新素材标上对应的"
      "画面类型与关键词，再点一次一键铺满即可。\n\n";
  if (wide) {
    md += "| 序号 | 镜号 | 画面类型 | 检索词 | 画面描述 | 旁白摘要 | 原因 | 所绑商品 | 对应卖点 |\n";
    md += "|---|---|---|---|---|---|---|---|---|\n";
  } else {
    md += "| 序号 | 镜号 | 画面类型 | 检索词 | 画面描述 | 旁白摘要 | 原因 |\n";
    md += "|---|---|---|---|---|---|---|\n";
  }
  for (const auto& row : rows) {
    // The reason needs no dash for an empty cell, because reshoot_reason_text gives some text
    // whenever it succeeds.
    md +=
        fmt::format("| {} | {} | {} | {} | {} | {} | {} |", row.number, row.shot_no,
                    markdown_text_cell(row.visual_kind), markdown_text_cell(row.query), markdown_text_cell(row.action),
                    markdown_text_cell(row.narration), escape_md_table_cell(row.reason));
    if (wide) {
      md += fmt::format(" {} | {} |", markdown_text_cell(row.product_name), markdown_text_cell(row.point_text));
    }
    md += "\n";
  }
  return md;
}

std::string csv_text(const std::vector<ReshootRow>& rows) {
  std::vector<std::vector<std::string>> cells;
  cells.reserve(rows.size());
  for (const auto& row : rows) {
    // The cells must keep the order of the headings below. All ten columns are present here, even
    // when the Markdown leaves out the last two.
    cells.push_back({std::to_string(row.number), std::to_string(row.shot_no), row.visual_kind, row.query, row.action,
                     row.narration, row.reason, row.hit_text, row.product_name, row.point_text});
  }
  return csv_document(
      {"序号", "镜号", "画面类型", "检索词", "画面描述", "旁白摘要", "原因", "命中关键词", "所绑商品", "对应卖点"},
      cells);
}

// The selling point's text when the shot names a live point of the product;
// a failed load counts as no point.
std::string point_text_of(AppState& state, const StoryboardShot& shot, const std::optional<Product>& product) {
  if (!product || !shot.point_id) return {};
  auto point = state.db.with_lock(load_product_point, *shot.point_id);
  // A point of another product is ignored, so the row does not pair the product's name with a
  // foreign selling point.
  if (!point || !*point || (*point)->product_id != product->id) return {};
  return collapse_to_one_line((*point)->text, "");
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const ReshootListResult& result) { write_record_json(out, result); }

Result<std::string> reshoot_reason_text(const ReshootEntry& entry, std::string_view hit_text) {
  if (entry.reason == kReshootUnmatched) {
    // Unusable candidates are named before the term count is looked at, so a shot without terms
    // still reports the files that failed.
    if (!entry.unusable.empty())
      return fmt::format("无匹配（有候选素材但文件不可用：{}）", unusable_names(entry.unusable));
    if (entry.tokens == 0) return std::string("无匹配（本镜没有检索词，也没有画面类型）");
    return std::string("无匹配（素材库里没有命中检索词的可用素材）");
  }
  if (entry.reason == kReshootLowConfidence) {
    // Tested before the hit text, so a material of another kind is reported as such even when
    // terms were hit. A hit text of "1/4" is added to that message; without the relaxed flag it
    // gives "低置信度（命中关键词 1/4，不足半数）".
    if (entry.relaxed) {
      return fmt::format("低置信度（只找到其它画面类型的素材{}）",
                         hit_text.empty() ? std::string() : fmt::format("，命中关键词 {}", hit_text));
    }
    if (!hit_text.empty()) return fmt::format("低置信度（命中关键词 {}，不足半数）", hit_text);
    return std::string("低置信度");
  }
  return fail(AppError::invalid_input(fmt::format("补拍原因「{}」不认识（unmatched / low_confidence）", entry.reason)));
}

Result<ReshootListResult> export_reshoot_list(AppState& state, const Clock& clock, std::int64_t project_id,
                                              std::int64_t chapter_id, const std::vector<ReshootEntry>& entries,
                                              const std::string& dest_dir) {
  // Taken once, so the folder name and the time printed in the document come from the same moment.
  const ExportStamps stamps = make_export_stamps(clock.wall_now());
  if (entries.empty()) return fail(AppError::invalid_input("没有需要补拍的镜头（本次铺满全部匹配上了）"));
  QN_TRY(auto project, state.db.with_lock(load_project_row, project_id));
  if (!project) return fail(AppError::not_found(work_not_found_text(project_id)));
  QN_TRY(auto chapter, state.db.with_lock(load_chapter_row, chapter_id));
  // A chapter of another work is answered exactly like one that does not exist.
  if (!chapter || chapter->project_id != project_id) {
    return fail(AppError::not_found(chapter_not_found_text(chapter_id)));
  }
  QN_TRY(std::filesystem::path destination, check_export_destination(dest_dir));

  std::optional<Product> product;
  // Works of other content types get no product column even if a product id is stored. A product
  // that is not found leaves the name empty, while a failed load ends the export.
  if (content_type::lookup_content_type(project->content_type).binds_product && project->product_id) {
    QN_TRY(product, state.db.with_lock(load_product_row, *project->product_id));
  }
  const std::string product_name = product ? collapse_to_one_line(product->name, "") : std::string();

  QN_TRY(auto shots, state.db.with_lock(load_chapter_shots, chapter_id));
  std::vector<ReshootRow> rows;
  // Walking the shots, not the entries, gives chapter order and at most one row per shot, however
  // often entries repeat it.
  for (std::size_t i = 0; i < shots.size(); ++i) {
    const StoryboardShot& shot = shots[i];
    const auto entry = std::ranges::find(entries, shot.id, &ReshootEntry::shot_id);
    if (entry == entries.end()) continue;
    const ShotVisualQuery visual = split_visual_kind_and_query(shot.visual_kind, shot.image_prompt);
    ReshootRow row;
    // Skipped shots still advance the index: entries for the second and fifth shots give numbers 2
    // and 5.
    row.number = i + 1;
    row.shot_no = shot.shot_no;
    row.visual_kind = visual.kind;
    row.query = visual.query;
    row.action = std::string(trim_unicode_whitespace(shot.action));
    row.narration = cut_summary_text(shot.narration, kNarrationChars);
    // The hits are capped at the term count, so 5 hits on 4 terms show as "4/4". With no terms the
    // text stays empty, which also avoids a "0/0".
    if (entry->tokens > 0) row.hit_text = fmt::format("{}/{}", std::min(entry->hits, entry->tokens), entry->tokens);
    QN_TRY(row.reason, reshoot_reason_text(*entry, row.hit_text));
    row.product_name = product_name;
    row.point_text = point_text_of(state, shot, product);
    rows.push_back(std::move(row));
  }
  // The loop above passes over entries whose shot is not in the chapter, so they are caught here.
  // An unknown reason on a shot that is in the chapter is reported first.
  for (const auto& entry : entries) {
    if (std::ranges::find(shots, entry.shot_id, &StoryboardShot::id) == shots.end()) {
      return fail(
          AppError::not_found(fmt::format("分镜 '{}' 不在本章（或已删除），请重新一键铺满后再导出", entry.shot_id)));
    }
  }

  // The first step that touches the disk, so any new check belongs above it.
  QN_TRY(std::filesystem::path folder,
         create_unique_export_dir(destination,
                                  export_folder_name(sanitize_title_or_untitled(project->title), kKindWord, stamps)));
  QN_CHECK(write_file_atomically(folder / kMarkdownName, markdown_document(*project, *chapter, stamps, rows)));
  QN_CHECK(write_file_atomically(folder / kCsvName, csv_text(rows)));
  // Counts rows, not entries: two entries for one shot count once.
  return ReshootListResult{folder.string(), {std::string(kMarkdownName), std::string(kCsvName)}, rows.size()};
}

}  // namespace quarnelle
