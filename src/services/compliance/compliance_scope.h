#pragma once
// What a check scans: the scope a caller names, the texts gathered for it,
// the product whose rules apply and whether strict mode is on. The compliance
// check, the fact check and the rewrite re-check all start here.
//
// Thread-safety: the gatherers take the database lock once per loader.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/database.h"
#include "services/chapters/chapter_records.h"
#include "services/products/product_records.h"
#include "services/projects/project_records.h"
#include "services/storyboard/storyboard_records.h"
#include "shared/app_error.h"
#include "shared/json_decode/decode_result.h"
#include "shared/record_fields.h"
#include "shared/record_variants.h"

namespace quarnelle::compliance {

enum class ScopeKind { Project, Chapter, Shot, Product, Text };

// A JSON object tagged by `kind` ("project", "chapter", "shot", "product",
// "text"), the variant's fields beside the tag.
struct ComplianceScope {
  ScopeKind kind = ScopeKind::Text;
  std::int64_t id = 0;                     // project, chapter, shot or product id; 0 for text
  std::optional<std::int64_t> project_id;  // product and text scopes
  std::optional<std::int64_t> product_id;  // text scope
  std::string text;                        // text scope
};

}  // namespace quarnelle::compliance

QN_RECORD_VARIANTS(quarnelle::compliance::ComplianceScope, "kind", kind,
                   variant("project", quarnelle::compliance::ScopeKind::Project, field("project_id", &R::id)),
                   variant("chapter", quarnelle::compliance::ScopeKind::Chapter, field("chapter_id", &R::id)),
                   variant("shot", quarnelle::compliance::ScopeKind::Shot, field("shot_id", &R::id)),
                   variant("product", quarnelle::compliance::ScopeKind::Product, field("product_id", &R::id),
                           field("project_id", &R::project_id)),
                   variant("text", quarnelle::compliance::ScopeKind::Text, field("text", &R::text),
                           field("product_id", &R::product_id), field("project_id", &R::project_id)));

namespace quarnelle::compliance {

DecodeResult<ComplianceScope> decode_record(const nlohmann::ordered_json& value, RecordTag<ComplianceScope>);

// One text to scan, with where it came from (what ignores match against).
struct ScanText {
  std::string target_kind;  // project, chapter, shot, product, point, text
  std::int64_t target_id = 0;
  std::string field;
  std::string label;
  std::optional<std::int64_t> chapter_id;
  std::optional<std::int64_t> shot_no;
  std::string text;
};

struct ScanStats {
  std::size_t texts = 0;
  std::size_t chars = 0;
  std::size_t chapters = 0;
  std::size_t shots = 0;
};

}  // namespace quarnelle::compliance

QN_RECORD_FIELDS(quarnelle::compliance::ScanStats, field("texts", &R::texts), field("chars", &R::chars),
                 field("chapters", &R::chapters), field("shots", &R::shots));

namespace quarnelle::compliance {

// texts, chars, chapters, shots.
void to_json(nlohmann::ordered_json& out, const ScanStats& stats);

void push_shot_text(std::vector<ScanText>& texts, const StoryboardShot& shot, std::string_view field,
                    std::string_view label, const std::string& text);
void push_plain_scan_text(std::vector<ScanText>& texts, std::string_view target_kind, std::int64_t target_id,
                          std::string_view field, std::string_view label, const std::string& text);

// Narration, dialogue and, for a "文字卡" shot, its action; counts the shot.
void gather_shot_texts(const StoryboardShot& shot, std::vector<ScanText>& texts, ScanStats& stats);
// The chapter's content, then the texts of its live shots.
Status gather_chapter_texts(database::Database& db, const Chapter& chapter, std::vector<ScanText>& texts,
                            ScanStats& stats);
// The same for each chapter in turn, counting the chapters: their shots are
// read in one holding of the lock through one prepared statement.
Status gather_chapters_texts(database::Database& db, const std::vector<Chapter>& chapters, std::vector<ScanText>& texts,
                             ScanStats& stats);
// Name, brand, price text, specs, title candidates, hashtags, then every live
// selling point (disabled ones labelled "（已停用）").
Status gather_product_texts(database::Database& db, const Product& product, std::vector<ScanText>& texts);

// None without an id or for a missing product.
Result<std::optional<Product>> load_optional_product(database::Database& db, std::optional<std::int64_t> product_id);
// The work's product, only for a product work with a product set.
Result<std::optional<Product>> load_bound_product(database::Database& db, const Project& project);

// risk_level "strict" (trimmed, exact) or a medical, drug or health-food
// category.
bool is_strict_product(const std::optional<Product>& product);

struct GatheredScope {
  std::vector<ScanText> texts;
  ScanStats stats;
  std::optional<Product> product;
  std::optional<std::int64_t> ignore_project_id;
  bool must_include = false;
};

// NotFound "作品 '{}' 不存在" / "章节 '{}' 不存在" / "分镜 '{}' 不存在" /
// "商品 '{}' 不存在" for a missing record of the scope; the text scope
// requires nothing to exist.
Result<GatheredScope> gather_scope_texts(database::Database& db, const ComplianceScope& scope);

AppError project_not_found(std::int64_t project_id);
AppError chapter_not_found(std::int64_t chapter_id);
AppError shot_not_found(std::int64_t shot_id);

}  // namespace quarnelle::compliance
