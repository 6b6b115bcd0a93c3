/*
 * Turns a scope into a flat list of labelled texts, with counters and the product that applies.
 * gather_scope_texts picks the loaders by kind; the gatherers append to one vector and one
 * ScanStats passed by reference, so the order of the calls is the order of the texts. A failed
 * load returns at once and the partly filled result is dropped. Only the chapter and shot counters
 * are raised here; texts and chars stay at zero.
 */
#include "services/compliance/compliance_scope.h"

#include <fmt/format.h>

#include "services/chapters/chapter_queries.h"
#include "services/chapters/not_found.h"
#include "services/products/not_found.h"
#include "services/products/product_queries.h"
#include "services/products/project_binding.h"
#include "services/projects/not_found.h"
#include "services/projects/project_queries.h"
#include "services/storyboard/not_found.h"
#include "services/storyboard/shot_queries.h"
#include "services/text_rules/normalize.h"
#include "shared/json_decode/record_variants_reader.h"
#include "shared/record_json.h"
#include "shared/unicode.h"

namespace quarnelle::compliance {

DecodeResult<ComplianceScope> decode_record(const nlohmann::ordered_json& value, RecordTag<ComplianceScope>) {
  return read_record_variants<ComplianceScope>(value);
}

void to_json(nlohmann::ordered_json& out, const ScanStats& stats) { write_record_json(out, stats); }

AppError project_not_found(std::int64_t project_id) { return AppError::not_found(work_not_found_text(project_id)); }
AppError chapter_not_found(std::int64_t chapter_id) { return AppError::not_found(chapter_not_found_text(chapter_id)); }
AppError shot_not_found(std::int64_t shot_id) { return AppError::not_found(shot_not_found_text(shot_id)); }

void push_shot_text(std::vector<ScanText>& texts, const StoryboardShot& shot, std::string_view field,
                    std::string_view label, const std::string& text) {
  // Shot number 3 with the label 口播 gives "镜 3 · 口播". Empty text is added like any other, so each
  // call yields exactly one entry.
  texts.push_back({"shot", shot.id, std::string(field), fmt::format("镜 {} · {}", shot.shot_no, label), shot.chapter_id,
                   shot.shot_no, text});
}

void push_plain_scan_text(std::vector<ScanText>& texts, std::string_view target_kind, std::int64_t target_id,
                          std::string_view field, std::string_view label, const std::string& text) {
  texts.push_back(
      {std::string(target_kind), target_id, std::string(field), std::string(label), std::nullopt, std::nullopt, text});
}

void gather_shot_texts(const StoryboardShot& shot, std::vector<ScanText>& texts, ScanStats& stats) {
  ++stats.shots;
  push_shot_text(texts, shot, "narration", "口播", shot.narration);
  push_shot_text(texts, shot, "dialogue", "对白", shot.dialogue);
  // The action is scanned for this kind alone; trimming lets a padded value such as " 文字卡 " match
  // too.
  if (trim_unicode_whitespace(shot.visual_kind) == "文字卡") {
    push_shot_text(texts, shot, "action", "画面文字（文字卡）", shot.action);
  }
}

namespace {

// Leaves stats.chapters untouched, because its two callers differ in who counts the chapter.
void push_chapter_texts(const Chapter& chapter, const std::vector<StoryboardShot>& shots, std::vector<ScanText>& texts,
                        ScanStats& stats) {
  texts.push_back({"chapter", chapter.id, "content",
                   fmt::format("章节「{}」正文", trim_unicode_whitespace(chapter.title)), chapter.id, std::nullopt,
                   chapter.content});
  for (const auto& shot : shots) gather_shot_texts(shot, texts, stats);
}

}  // namespace

Status gather_chapter_texts(database::Database& db, const Chapter& chapter, std::vector<ScanText>& texts,
                            ScanStats& stats) {
  QN_TRY(auto shots, db.with_lock(load_chapter_shots, chapter.id));
  push_chapter_texts(chapter, shots, texts, stats);
  return {};
}

Status gather_chapters_texts(database::Database& db, const std::vector<Chapter>& chapters, std::vector<ScanText>& texts,
                             ScanStats& stats) {
  // QN_TRY inside the lambda leaves the lambda, hence its explicit Status return. If the third
  // chapter fails to load, the texts of the first two are already appended and the counter has
  // gone up by three, so a caller must discard both on error.
  return db.with_lock([&](database::Connection& connection) -> Status {
    QN_TRY(ChapterShotsReader shots_of, ChapterShotsReader::prepare(connection));
    for (const Chapter& chapter : chapters) {
      ++stats.chapters;
      QN_TRY(auto shots, shots_of.load(chapter.id));
      push_chapter_texts(chapter, shots, texts, stats);
    }
    return {};
  });
}

Status gather_product_texts(database::Database& db, const Product& product, std::vector<ScanText>& texts) {
  push_plain_scan_text(texts, "product", product.id, "name", "商品名称", product.name);
  push_plain_scan_text(texts, "product", product.id, "brand", "品牌", product.brand);
  push_plain_scan_text(texts, "product", product.id, "price_text", "价格文案", product.price_text);
  std::size_t n = 0;
  // Key and value are joined into one text, such as "材质：纯棉", so wording that spans both can be
  // found. The specs share the product id and the field "specs"; the label's number, starting at
  // 1, shows which one it was.
  for (const auto& spec : product.specs) {
    push_plain_scan_text(texts, "product", product.id, "specs", fmt::format("参数 {}", ++n),
                         fmt::format("{}：{}", spec.key, spec.value));
  }
  n = 0;
  for (const auto& title : product.title_candidates) {
    push_plain_scan_text(texts, "product", product.id, "title_candidates", fmt::format("标题候选 {}", ++n), title);
  }
  n = 0;
  for (const auto& tag : product.hashtags) {
    push_plain_scan_text(texts, "product", product.id, "hashtags", fmt::format("话题 {}", ++n), tag);
  }
  QN_TRY(auto points, db.with_lock(load_product_points, product.id));
  n = 0;
  for (const auto& point : points) {
    // Counted before the enabled test, so a disabled point keeps its number: with the second of
    // three off, the labels are 卖点 1, 卖点 2（已停用） and 卖点 3. The target is the point itself, not the
    // product.
    ++n;
    push_plain_scan_text(texts, "point", point.id, "text",
                         point.enabled ? fmt::format("卖点 {}", n) : fmt::format("卖点 {}（已停用）", n), point.text);
  }
  return {};
}

Result<std::optional<Product>> load_optional_product(database::Database& db, std::optional<std::int64_t> product_id) {
  // No id is a success with an empty value, not an error; each caller decides whether a missing
  // product matters.
  if (!product_id) return std::optional<Product>();
  return db.with_lock(load_product_row, *product_id);
}

Result<std::optional<Product>> load_bound_product(database::Database& db, const Project& project) {
  if (!content_type_binds_product(project.content_type) || !project.product_id) return std::optional<Product>();
  return load_optional_product(db, project.product_id);
}

bool is_strict_product(const std::optional<Product>& product) {
  if (!product) return false;
  if (trim_unicode_whitespace(product->risk_level) == "strict") return true;
  static constexpr std::string_view k_strict_category_words[] = {
      "医疗", "医疗美容", "医美", "药品", "医疗器械", "保健食品", "特殊医学用途配方食品"};
  const std::string category = normalize_match_string(product->category);
  // Both sides go through the same normaliser and the word may stand anywhere in the category, so
  // "家用医疗器械" is strict through "医疗".
  for (auto word : k_strict_category_words) {
    if (category.find(normalize_match_string(word)) != std::string::npos) return true;
  }
  return false;
}

namespace {

// A failed read passes its own error through; a row that isn't there becomes NotFound.
Result<Project> require_project(database::Database& db, std::int64_t project_id) {
  QN_TRY(auto project, db.with_lock(load_project_row, project_id));
  if (!project) return fail(project_not_found(project_id));
  return std::move(*project);
}

}  // namespace

Result<GatheredScope> gather_scope_texts(database::Database& db, const ComplianceScope& scope) {
  GatheredScope out;
  switch (scope.kind) {
    case ScopeKind::Project: {
      QN_TRY(auto project, require_project(db, scope.id));
      push_plain_scan_text(out.texts, "project", project.id, "title", "作品标题", project.title);
      push_plain_scan_text(out.texts, "project", project.id, "summary", "作品简介", project.summary);
      QN_TRY(auto chapters, db.with_lock(load_project_chapters, project.id));
      QN_CHECK(gather_chapters_texts(db, chapters, out.texts, out.stats));
      QN_TRY(out.product, load_bound_product(db, project));
      // Chapter and shot scopes load the product too, but don't scan its texts.
      if (out.product) QN_CHECK(gather_product_texts(db, *out.product, out.texts));
      out.ignore_project_id = project.id;
      // Stays false for the other kinds, none of which gathers the work's chapters as a whole.
      out.must_include = true;
      break;
    }
    case ScopeKind::Chapter: {
      QN_TRY(auto chapter, db.with_lock(load_chapter_row, scope.id));
      if (!chapter) return fail(chapter_not_found(scope.id));
      QN_TRY(auto project, require_project(db, chapter->project_id));
      // Counted by hand because gather_chapter_texts, unlike the batched version, doesn't do it.
      ++out.stats.chapters;
      QN_CHECK(gather_chapter_texts(db, *chapter, out.texts, out.stats));
      QN_TRY(out.product, load_bound_product(db, project));
      out.ignore_project_id = project.id;
      break;
    }
    case ScopeKind::Shot: {
      QN_TRY(auto shot, db.with_lock(load_storyboard_shot, scope.id));
      if (!shot) return fail(shot_not_found(scope.id));
      // The project is needed for its product binding and for ignore_project_id; if it is gone,
      // the scope fails even though the shot exists.
      QN_TRY(auto project, require_project(db, shot->project_id));
      gather_shot_texts(*shot, out.texts, out.stats);
      QN_TRY(out.product, load_bound_product(db, project));
      out.ignore_project_id = project.id;
      break;
    }
    case ScopeKind::Product: {
      QN_TRY(out.product, load_optional_product(db, scope.id));
      if (!out.product) return fail(AppError::not_found(product_not_found_text(scope.id)));
      QN_CHECK(gather_product_texts(db, *out.product, out.texts));
      out.ignore_project_id = scope.project_id;
      break;
    }
    case ScopeKind::Text: {
      push_plain_scan_text(out.texts, "text", 0, "text", "输入的文字", scope.text);
      QN_TRY(out.product, load_optional_product(db, scope.product_id));
      // A product named directly wins. The project's product is the fallback, used also when the
      // named id has no row. A missing project is tolerated here, where the project, chapter and
      // shot scopes would fail. ignore_project_id stays empty even when a project is given.
      if (!out.product && scope.project_id) {
        QN_TRY(auto project, db.with_lock(load_project_row, *scope.project_id));
        if (project) {
          QN_TRY(out.product, load_bound_product(db, *project));
        }
      }
      break;
    }
  }
  return out;
}

}  // namespace quarnelle::compliance
