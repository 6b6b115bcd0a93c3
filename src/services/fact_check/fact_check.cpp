/*
 * Checks the claims made in a work's texts against the facts of its bound product. Gathering reads
 * the database and resolves a scope to texts, counters and an optional product; building the
 * report then works on that gathered data alone. Each nonblank text yields claims, each claim is
 * judged against an index of the product's facts, and the results are sorted and capped. Without a
 * product the check still runs, and claims are judged with no index.
 */
#include "services/fact_check/fact_check.h"

#include <algorithm>

#include "services/chapters/chapter_queries.h"
#include "services/compliance/hit_context.h"
#include "services/products/product_queries.h"
#include "services/projects/project_queries.h"
#include "services/storyboard/shot_queries.h"
#include "shared/record_json.h"
#include "shared/unicode.h"

namespace quarnelle::fact_check {

const std::string_view k_fact_disclaimer =
    "事实核对是基于规则的辅助提示，不构成法律意见。它只比对作品文字与所绑商品的资料（名称、品牌、价格文案、参数、启用卖点及其依据），不能证明任何说法的真实性：「资料中有对应」只表示商品资料里写了同样的内容，没有标出也不代表说法属实。请以检测报告、认证证书等原始材料和最新法律法规、平台规则、专业意见为准。";

const std::vector<std::string_view> k_fact_limitations = {
    "中文品牌词不抽取：只认外文字母开头的品牌 / 型号词（如 Thermos、SGS），「格力」「美的」这类中文品牌名不会标出。",
    "「九成」「半小时」「三千五（3500）」这类口语写法不换算，「九成」「半」不抽取，「三千五」按 3005 处理。",
    "单位只在同一量纲内换算（容量、重量、长度、时长、电量、功率、存储各自换算）；「斤」按 500 克，「寸」与「英寸」不换算成厘米，「个月」「年」不与天数互换。",
    "日期、时刻、序号、行首编号和 10 以内的小计数（3 个、2 步、5 招…）不核对；单独的「分」（8 点 30 分、100 分）也不核对。",
    "资料里没写单位的数字同值即算有对应（参数常把单位写在名称里，如「容量（ml）：500」）。",
    "「检测 / 认证 / 专利」等说法按字面找：资料里出现同一个词就算有对应，不判断说的是不是同一件事。",
    "只看口播与文字卡（章节正文、分镜口播 / 对白、文字卡画面文字）；作品标题、简介和画面里的字不在范围内。",
};

void to_json(nlohmann::ordered_json& out, const FactSummary& summary) { write_record_json(out, summary); }

void to_json(nlohmann::ordered_json& out, const FactItem& item) { write_record_json(out, item); }

void to_json(nlohmann::ordered_json& out, const FactProductRef& product) { write_record_json(out, product); }

void to_json(nlohmann::ordered_json& out, const FactCheckReport& report) { write_record_json(out, report); }

// No id and an id whose row is gone both give an empty optional as a success, so callers can carry
// on without a product. Only a failed read is an error.
Result<std::optional<FactProduct>> load_fact_product(database::Database& db, std::optional<std::int64_t> product_id) {
  if (!product_id) return std::optional<FactProduct>();
  QN_TRY(auto product, db.with_lock(load_product_row, *product_id));
  if (!product) return std::optional<FactProduct>();
  QN_TRY(auto points, db.with_lock(load_product_points, product->id));
  // Disabled selling points are dropped here, so they never reach the fact index and cannot back a
  // claim.
  std::erase_if(points, [](const ProductPoint& point) { return !point.enabled; });
  return std::optional<FactProduct>(FactProduct{std::move(*product), std::move(points)});
}

// A missing project is an error, whereas a project with no product bound succeeds with an empty
// optional.
Result<std::optional<FactProduct>> load_project_fact_product(database::Database& db, std::int64_t project_id) {
  QN_TRY(auto project, db.with_lock(load_project_row, project_id));
  if (!project) return fail(compliance::project_not_found(project_id));
  return load_fact_product(db, project->product_id);
}

Result<FactTexts> gather_fact_texts(database::Database& db, const compliance::ComplianceScope& scope) {
  using compliance::ScopeKind;
  FactTexts out;
  switch (scope.kind) {
    case ScopeKind::Project: {
      // Loading the product first also proves that the project exists, so an unknown id fails here
      // rather than passing as a project without chapters.
      QN_TRY(out.product, load_project_fact_product(db, scope.id));
      QN_TRY(auto chapters, db.with_lock(load_project_chapters, scope.id));
      QN_CHECK(compliance::gather_chapters_texts(db, chapters, out.texts, out.stats));
      out.project_id = scope.id;
      break;
    }
    case ScopeKind::Chapter: {
      QN_TRY(auto chapter, db.with_lock(load_chapter_row, scope.id));
      if (!chapter) return fail(compliance::chapter_not_found(scope.id));
      QN_TRY(out.product, load_project_fact_product(db, chapter->project_id));
      ++out.stats.chapters;
      QN_CHECK(compliance::gather_chapter_texts(db, *chapter, out.texts, out.stats));
      out.project_id = chapter->project_id;
      break;
    }
    case ScopeKind::Shot: {
      QN_TRY(auto shot, db.with_lock(load_storyboard_shot, scope.id));
      if (!shot) return fail(compliance::shot_not_found(scope.id));
      QN_TRY(out.product, load_project_fact_product(db, shot->project_id));
      compliance::gather_shot_texts(*shot, out.texts, out.stats);
      out.project_id = shot->project_id;
      out.shot_id = shot->id;
      break;
    }
    case ScopeKind::Product:
      return fail(
          AppError::invalid_input("事实核对比对的是作品文字与商品资料；商品卡本身就是比对依据，不能作为核对范围"));
    case ScopeKind::Text: {
      QN_TRY(out.product, load_fact_product(db, scope.product_id));
      // A product named by the scope wins; the project's product is used only when none was named
      // or its row is gone. Unlike in the other scopes, an unknown project is not an error here,
      // and its id is still carried into the result.
      if (!out.product && scope.project_id) {
        QN_TRY(auto project, db.with_lock(load_project_row, *scope.project_id));
        if (project) {
          QN_TRY(out.product, load_fact_product(db, project->product_id));
        }
      }
      compliance::push_plain_scan_text(out.texts, "text", 0, "text", "输入的文字", scope.text);
      out.project_id = scope.project_id;
      break;
    }
  }
  return out;
}

// Answers indexes rather than texts, so a caller can refer back to the original entry and sort by
// its position.
std::vector<std::size_t> nonblank_text_positions(const std::vector<compliance::ScanText>& texts) {
  std::vector<std::size_t> positions;
  for (std::size_t k = 0; k < texts.size(); ++k) {
    if (!is_blank(texts[k].text)) positions.push_back(k);
  }
  return positions;
}

namespace {

// Keeps the sort keys beside the finished item, because the item holds its status as a wire name,
// which would sort by spelling and not by the enum's order.
struct PendingItem {
  FactStatus status;
  std::size_t text_index;
  std::size_t start;
  std::size_t end;
  FactItem item;
};

}  // namespace

// Starts from the gathered counters and adds the texts and characters itself, so blank texts count
// in neither. It touches no database and returns no error.
FactCheckReport build_fact_report(const FactTexts& gathered) {
  FactCheckReport report;
  report.product = gathered.product;
  report.scanned = gathered.stats;
  // Stays empty without a product, which hands a null index to the judging call below.
  std::optional<FactIndex> index;
  if (gathered.product) {
    index = index_product_facts(collect_product_fact_sources(gathered.product->product, gathered.product->points));
    report.sources = index->sources.size();
  }
  std::vector<PendingItem> items;
  for (std::size_t k : nonblank_text_positions(gathered.texts)) {
    const auto& text = gathered.texts[k];
    ++report.scanned.texts;
    report.scanned.chars += count_scalar_values(text.text);
    // Built once per text and shared by all its claims, so the offsets are not recomputed for each
    // one.
    const compliance::TextIndex positions = compliance::index_utf16_offsets(text.text);
    for (const auto& claim : extract_fact_claims(text.text, false)) {
      const auto excerpt = compliance::cut_hit_context(positions, claim.start, claim.end, 18);
      FactVerdict verdict = judge_fact_claim(claim, excerpt.matched, index ? &*index : nullptr);
      // Counted before the list is capped, so the summary covers items that are later cut off.
      switch (verdict.status) {
        case FactStatus::Unsupported: ++report.summary.unsupported; break;
        case FactStatus::NoProduct: ++report.summary.no_product; break;
        case FactStatus::Found: ++report.summary.found; break;
      }
      // The values are matched to FactItem's members by position. Two swapped values of the same
      // type would still compile, so a change to the member order must be repeated here.
      FactItem item{std::string(category_wire_name(claim_category(claim))),
                    std::string(status_wire_name(verdict.status)),
                    excerpt.matched,
                    verdict.reading,
                    verdict.note,
                    verdict.basis,
                    text.target_kind,
                    text.target_id,
                    text.field,
                    text.label,
                    text.chapter_id,
                    text.shot_no,
                    excerpt.start,
                    excerpt.end,
                    excerpt.utf16_start,
                    excerpt.utf16_end,
                    excerpt.before,
                    excerpt.after};
      items.push_back({verdict.status, k, claim.start, claim.end, std::move(item)});
    }
  }
  // Orders by status, text and start. The ends are compared crosswise, which puts the longer claim
  // first when starts are equal: for 5–12 against 5–8 the test is 8 < 12, so 5–12 leads. Full ties
  // keep their extraction order.
  std::ranges::stable_sort(items, [](const PendingItem& a, const PendingItem& b) {
    return std::tuple(static_cast<int>(a.status), a.text_index, a.start, b.end) <
           std::tuple(static_cast<int>(b.status), b.text_index, b.start, a.end);
  });
  // The total is taken before the resize, so it still tells how many items were found. Cutting
  // after the sort means the dropped items are the last in report order.
  report.total_items = items.size();
  report.truncated = items.size() > k_max_fact_items;
  if (report.truncated) items.resize(k_max_fact_items);
  for (auto& item : items) report.items.push_back(std::move(item.item));
  return report;
}

// Only gathering can fail; its error is returned before any report is built.
Result<FactCheckReport> run_fact_check(database::Database& db, const compliance::ComplianceScope& scope) {
  QN_TRY(auto gathered, gather_fact_texts(db, scope));
  return build_fact_report(gathered);
}

}  // namespace quarnelle::fact_check
