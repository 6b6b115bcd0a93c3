#pragma once
// The fact check: the checkable claims of a work's spoken and on-screen text
// looked up in the data of the product bound to it (name, brand, price text,
// parameters, enabled selling points and their evidence). A rule-based aid
// that proves nothing, and every report says so.
//
// Thread-safety: runs on the caller's thread; the database lock is taken only
// inside the loaders. Keeps no state.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/database.h"
#include "services/compliance/compliance_scope.h"
#include "services/fact_check/fact_claims.h"
#include "services/products/product_records.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle::fact_check {

inline constexpr std::size_t k_max_fact_items = 1000;

extern const std::string_view k_fact_disclaimer;
extern const std::vector<std::string_view> k_fact_limitations;

struct FactSource {
  std::string label;
  std::string text;  // trimmed, never empty
};

struct NumFact {
  double base_value = 0;
  double raw_value = 0;
  std::size_t source = 0;
  FactUnit unit = FactUnit::Bare;
};

struct FactIndex {
  std::vector<FactSource> sources;
  std::vector<NumFact> numbers;
  std::vector<std::string> normalized_texts;
};

enum class FactStatus { Unsupported, NoProduct, Found };
std::string_view status_wire_name(FactStatus status);

struct FactVerdict {
  std::string reading;
  std::string note;
  FactStatus status = FactStatus::Unsupported;
  std::optional<std::string> basis;
};

// A product with its enabled selling points.
struct FactProduct {
  Product product;
  std::vector<ProductPoint> points;
};

std::vector<FactSource> collect_product_fact_sources(const Product& product, const std::vector<ProductPoint>& points);
FactIndex index_product_facts(std::vector<FactSource> sources);
// "{label}「{first 60 characters}{…}」".
std::string fact_source_ref(const std::vector<FactSource>& sources, std::size_t index);
std::optional<std::size_t> find_source_containing(const std::vector<std::string>& normalized_texts,
                                                  std::string_view word);
// `written` is the claim's text as written.
FactVerdict judge_fact_claim(const FactClaim& claim, std::string_view written, const FactIndex* index);

struct FactSummary {
  std::size_t unsupported = 0, no_product = 0, found = 0;
};

}  // namespace quarnelle::fact_check

QN_RECORD_FIELDS(quarnelle::fact_check::FactSummary, field("unsupported", &R::unsupported),
                 field("no_product", &R::no_product), field("found", &R::found));

namespace quarnelle::fact_check {

void to_json(nlohmann::ordered_json& out, const FactSummary& summary);

// One checked claim: its category and status by their wire names, where it
// is and the text around it.
struct FactItem {
  std::string category;
  std::string status;
  std::string matched;
  std::string reading;
  std::string note;
  std::optional<std::string> basis;
  std::string target_kind;
  std::int64_t target_id = 0;
  std::string field;
  std::string label;
  std::optional<std::int64_t> chapter_id;
  std::optional<std::int64_t> shot_no;
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t utf16_start = 0;
  std::size_t utf16_end = 0;
  std::string before;
  std::string after;
};

// The product a report compared against, in its short form.
struct FactProductRef {
  std::int64_t id = 0;
  std::string name;
};

struct FactCheckReport {
  std::optional<FactProduct> product;
  std::size_t sources = 0;
  compliance::ScanStats scanned;
  std::vector<FactItem> items;  // at most 1000
  std::size_t total_items = 0;
  bool truncated = false;
  FactSummary summary;
};

}  // namespace quarnelle::fact_check

QN_RECORD_FIELDS(quarnelle::fact_check::FactItem, field("category", &R::category), field("status", &R::status),
                 field("matched", &R::matched), field("reading", &R::reading), field("note", &R::note),
                 field("basis", &R::basis).omitted_when_absent(), field("target_kind", &R::target_kind),
                 field("target_id", &R::target_id), field("field", &R::field), field("label", &R::label),
                 field("chapter_id", &R::chapter_id), field("shot_no", &R::shot_no), field("start", &R::start),
                 field("end", &R::end), field("utf16_start", &R::utf16_start), field("utf16_end", &R::utf16_end),
                 field("before", &R::before), field("after", &R::after));
QN_RECORD_FIELDS(quarnelle::fact_check::FactProductRef, field("id", &R::id), field("name", &R::name));
// The fixed texts are not members, and the product is written in its short
// form.
QN_RECORD_FIELDS(
    quarnelle::fact_check::FactCheckReport,
    written(
        "disclaimer", +[](const R&) { return quarnelle::fact_check::k_fact_disclaimer; }),
    written(
        "limitations", +[](const R&) { return quarnelle::fact_check::k_fact_limitations; }),
    written(
        "product",
        +[](const R& report) -> std::optional<quarnelle::fact_check::FactProductRef> {
          if (!report.product) return std::nullopt;
          return quarnelle::fact_check::FactProductRef{report.product->product.id, report.product->product.name};
        }),
    field("sources", &R::sources), field("scanned", &R::scanned), field("items", &R::items),
    field("total_items", &R::total_items), field("truncated", &R::truncated), field("summary", &R::summary));

namespace quarnelle::fact_check {

void to_json(nlohmann::ordered_json& out, const FactItem& item);
void to_json(nlohmann::ordered_json& out, const FactProductRef& product);
// disclaimer, limitations, product ({id, name} or null), sources, scanned,
// items, total_items, truncated, summary.
void to_json(nlohmann::ordered_json& out, const FactCheckReport& report);

struct FactTexts {
  std::vector<compliance::ScanText> texts;
  compliance::ScanStats stats;
  std::optional<FactProduct> product;
  std::optional<std::int64_t> project_id;
  std::optional<std::int64_t> shot_id;  // the shot of a shot scope
};

// The product of a product id (none when missing) with its enabled points.
Result<std::optional<FactProduct>> load_fact_product(database::Database& db, std::optional<std::int64_t> product_id);
// NotFound "作品 '{}' 不存在" for a missing work.
Result<std::optional<FactProduct>> load_project_fact_product(database::Database& db, std::int64_t project_id);

// The spoken and on-screen texts of a scope: chapter contents and shot texts
// (not the work's title, summary or product texts). The product scope is
// refused with InvalidInput.
Result<FactTexts> gather_fact_texts(database::Database& db, const compliance::ComplianceScope& scope);

FactCheckReport build_fact_report(const FactTexts& gathered);

Result<FactCheckReport> run_fact_check(database::Database& db, const compliance::ComplianceScope& scope);

// The positions of the texts that are not blank after trimming, in order:
// what the report counts and the AI review numbers.
std::vector<std::size_t> nonblank_text_positions(const std::vector<compliance::ScanText>& texts);

}  // namespace quarnelle::fact_check
