#pragma once
// The two texts of a publish pack: the notes "发布说明.md" a creator reads
// before publishing (titles, topics, link text, the compliance and fact
// checks run at export time, who made each shot and the licences to check)
// and the shot list "分镜清单.csv" with the same per-shot judgements.
//
// Both are built from records already loaded; nothing here reads the
// database or the disk. The notes repeat facts the program holds and make no
// legal judgement, and say so.
//
// Thread-safety: pure functions.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/compliance/compliance_check.h"
#include "services/fact_check/fact_check.h"
#include "services/jianying/pack_shot_rows.h"
#include "services/jianying/shot_provenance.h"
#include "services/jianying/work_cover.h"
#include "services/products/product_records.h"
#include "services/projects/project_records.h"

namespace quarnelle {

inline constexpr std::string_view kPackNotice =
    "本清单只汇总 Quarnelle 里记录的事实（标题候选、话题、商品链接文本、规则式合规体检与事实核对的结果、各镜内容的来源记录），"
    "不构成法律意见，也不代表内容可以直接发布。发布前请按最新法律法规与平台规则自行确认。";
inline constexpr std::string_view kAiLabelNotice = "各平台对 AI 生成内容可能有标注要求，请按平台规则自行确认。";

inline constexpr std::string_view kCoverCopyName = "封面.png";
inline constexpr std::string_view kNotesName = "发布说明.md";
inline constexpr std::string_view kShotListName = "分镜清单.csv";

// Everything the notes need, gathered by the pack writer.
struct PublishNotesInput {
  std::string work_title;
  std::string chapter_title;
  std::string export_time;
  std::string film_copy_name;
  std::string film_time;  // the film task's updated_at
  WorkCoverChoice cover;
  bool binds_product = false;        // the work's content type uses a product card
  std::optional<Product> product;    // the bound product, when one was loaded
  compliance::ComplianceReport chapter_compliance;
  std::optional<compliance::ComplianceReport> product_compliance;  // with a product only
  fact_check::FactCheckReport facts;
  std::vector<PackShotRow> rows;
  AiParticipation participation;
  std::vector<UsedMaterial> materials;
  std::optional<std::string> music_name;  // the background music's file name
};

// Why a product section is empty: "作品未绑定商品或商品已删除" for a work that
// uses a product card, "本作品类型不使用商品卡" otherwise.
std::string_view product_reason(bool binds_product);

// "发布说明.md": UTF-8 without byte-order mark, lines ended by "\n".
std::string publish_notes_text(const PublishNotesInput& input);

// "分镜清单.csv": the CSV document of the exports, one line per shot row.
std::string shot_list_csv(const std::vector<PackShotRow>& rows);

// The film copy's name: "成片." with the film's extension in ASCII lower case,
// "成片.mp4" when it has none or it is not valid UTF-8.
std::string film_copy_name(const std::filesystem::path& film);

}  // namespace quarnelle
