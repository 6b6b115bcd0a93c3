/*
 * Validates, stores, lists and soft-deletes ignores, and supplies the reason codes and the key
 * that ties an ignore to a hit. Adding one runs validation, the search for an equal key and the
 * insert under a single lock, with validation first so that both key and row are built from
 * cleaned text. Functions that take a Connection expect the lock to be held; those that take a
 * Database acquire it themselves. Removal just stamps deleted_at, and loading skips stamped rows,
 * so a removed ignore can be added again as a new row.
 */
#include "services/compliance/compliance_ignores.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "database/query_by_id.h"
#include "database/sql_exec.h"
#include "services/chapters/chapter_queries.h"
#include "services/chapters/not_found.h"
#include "services/compliance/lexicon.h"
#include "services/text_rules/normalize.h"
#include "services/text_rules/text_rules.h"
#include "services/products/not_found.h"
#include "services/products/product_records.h"
#include "services/projects/not_found.h"
#include "services/projects/project_queries.h"
#include "services/storyboard/not_found.h"
#include "services/storyboard/shot_queries.h"
#include "shared/json_decode/record_fields_reader.h"
#include "shared/unicode.h"
#include "shared/record_json.h"

namespace quarnelle::compliance {

DecodeResult<ComplianceIgnoreInput> decode_record(const nlohmann::ordered_json& value,
                                                  RecordTag<ComplianceIgnoreInput>) {
  // Reads the shape of the record and applies none of the content rules; the result still has to
  // pass validate_compliance_ignore before it is stored.
  return read_record_fields<ComplianceIgnoreInput>(value);
}

// The code strings are written to compliance_ignore.reason_code, so renaming one leaves older rows
// with a code that is no longer known. The size is part of the return type: a new entry means
// changing the 10 here and in the header. "other" is also named in validate_compliance_ignore,
// which demands a text for it.
const std::array<ReasonCode, 10>& reason_codes() {
  static const std::array<ReasonCode, 10> codes = {{
      {"g5_attitude", "指南第五条（一）", "仅表明服务态度 / 经营理念 / 企业文化 / 主观愿望",
       "仅表明商品经营者的服务态度或者经营理念、企业文化、主观愿望的"},
      {"g5_goal", "指南第五条（二）", "仅表达经营者目标追求", "仅表达商品经营者目标追求的"},
      {"g5_unrelated", "指南第五条（三）", "指向的内容与商品性能、质量无直接关联，不会误导",
       "绝对化用语指向的内容，与广告中推销的商品性能、质量无直接关联，且不会对消费者产生误导的其他情形"},
      {"g6_self_compare", "指南第六条（一）", "仅用于同一品牌 / 同一企业商品的自我比较",
       "仅用于对同一品牌或同一企业商品进行自我比较的"},
      {"g6_usage_tip", "指南第六条（二）", "仅用于使用方法 / 使用时间 / 保存期限等消费提示",
       "仅用于宣传商品的使用方法、使用时间、保存期限等消费提示的"},
      {"g6_grade", "指南第六条（三）", "依据国家 / 行业 / 地方标准认定的分级用语，并能说明依据",
       "依据国家标准、行业标准、地方标准等认定的商品分级用语中含有绝对化用语并能够说明依据的"},
      {"g6_name", "指南第六条（四）", "商品名称 / 规格型号 / 注册商标 / 专利本身含该词",
       "商品名称、规格型号、注册商标或者专利中含有绝对化用语，广告中使用商品名称、规格型号、注册商标或者专利来指代商品，以区分其他商品的"},
      {"g6_award", "指南第六条（五）", "依据国家规定评定的奖项 / 称号",
       "依据国家有关规定评定的奖项、称号中含有绝对化用语的"},
      {"g6_fact", "指南第六条（六）", "限定具体时间 / 地域下的时空顺序或销量等客观事实",
       "在限定具体时间、地域等条件的情况下，表述时空顺序客观情况或者宣传产品销量、销售额、市场占有率等事实信息的"},
      {"other", "其他", "其他（须填写理由）", ""},
  }};
  return codes;
}

void to_json(nlohmann::ordered_json& out, const ReasonCode& code) { write_record_json(out, code); }

// These names are compared exactly with an ignore's field and appear in this order in the user's
// messages. A new kind must also be added to k_target_kinds and handled in target_belongs. The
// views point at literals, so they outlive the call.
std::vector<std::string_view> fields_of_target_kind(std::string_view kind) {
  if (kind == "project") return {"title", "summary"};
  if (kind == "chapter") return {"content"};
  if (kind == "shot") return {"narration", "dialogue", "action"};
  if (kind == "product") return {"name", "brand", "price_text", "specs", "title_candidates", "hashtags"};
  if (kind == "point") return {"text"};
  return {};
}

// Hashes the same four members that the defaulted equality compares, so equal keys get equal
// hashes, as unordered containers require.
std::size_t IgnoreKeyHash::operator()(const IgnoreKey& key) const {
  std::size_t seed = std::hash<std::string>()(key.target_kind);
  // Folds the previous seed into every step, so order counts: field "a" with term "b" will
  // normally hash differently from field "b" with term "a". The unsigned sum wraps on overflow,
  // which is well defined.
  const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
  mix(std::hash<std::int64_t>()(key.target_id));
  mix(std::hash<std::string>()(key.field));
  mix(std::hash<std::string>()(key.term));
  return seed;
}

// The term alone is normalised; kind and field must already be the exact names. The parameters are
// ordered differently from the members, and kind and field share a type, so swapping them compiles
// and yields a key that matches nothing.
IgnoreKey make_ignore_key(std::string_view kind, std::string_view field, std::int64_t target_id,
                          std::string_view term) {
  return IgnoreKey{std::string(kind), target_id, std::string(field), normalize_match_string(term)};
}

namespace {

// Checked before target_belongs is called, because that function takes whatever is not one of the
// first four kinds to be a point.
constexpr std::string_view k_target_kinds[] = {"shot", "chapter", "project", "product", "point"};

AppError invalid(std::string message) { return AppError::invalid_input(std::move(message)); }

// Strips before trimming, because an invisible character at the edge can shield a space behind it:
// invisible, space, word becomes space, word and then word, while the reverse order would leave
// the space. The copy is made in the same expression, while the stripped temporary still lives.
std::string cleaned(std::string_view text) {
  return std::string(trim_unicode_whitespace(strip_invisible_chars(std::string(text))));
}

// A soft-deleted point gives an empty optional, just like an unknown id; an error means that the
// query itself failed.
Result<std::optional<ProductPoint>> load_point(database::Connection& connection, std::int64_t point_id) {
  return database::load_row_by_id(connection, kProductPointColumns,
                                  "FROM product_point WHERE id = ?1 AND deleted_at IS NULL", point_id,
                                  map_product_point_row);
}

// Whether the target exists and belongs to the project; NotFound for a
// missing chapter, shot or point.
Result<bool> target_belongs(database::Connection& connection, const Project& project, std::string_view kind,
                            std::int64_t target_id) {
  if (kind == "project") return target_id == project.id;
  if (kind == "chapter") {
    QN_TRY(auto chapter, load_chapter_row(connection, target_id));
    if (!chapter) return fail(AppError::not_found(chapter_not_found_text(target_id)));
    return chapter->project_id == project.id;
  }
  if (kind == "shot") {
    QN_TRY(auto shot, load_storyboard_shot(connection, target_id));
    if (!shot) return fail(AppError::not_found(shot_not_found_text(target_id)));
    return shot->project_id == project.id;
  }
  // Compares with the work's own product link and looks nothing up, so a wrong id is answered with
  // false and not NotFound. A work without a product answers false too.
  if (kind == "product") return project.product_id && *project.product_id == target_id;
  // A point belongs to a work through its product, so one point can be a valid target for several
  // works that share the product.
  QN_TRY(auto point, load_point(connection, target_id));
  if (!point) return fail(AppError::not_found(point_not_found_text(target_id)));
  return project.product_id && *project.product_id == point->product_id;
}

// An empty field is only for the missing must-include sentence of a work or
// product.
Result<bool> names_required_sentence(std::string_view kind, std::string_view term) {
  if (kind != "project" && kind != "product") return false;
  QN_TRY(const LexiconDoc* doc, get_builtin_lexicon());
  // Both sides go through the normalisation that make_ignore_key uses for terms, so spellings that
  // it makes equal count as the same sentence.
  const std::string key = normalize_match_string(term);
  for (const auto& rule : doc->rules) {
    if (normalize_match_string(rule.required_text) == key) return true;
  }
  return false;
}

}  // namespace

// Each test returns at once, so the user sees the first problem in the order. Later steps lean on
// earlier ones: target_belongs needs a known kind, and the field test needs both the kind and the
// cleaned term. The caller's record is left untouched; changes go into a copy.
Result<ComplianceIgnoreInput> validate_compliance_ignore(database::Connection& connection,
                                                         const ComplianceIgnoreInput& input) {
  QN_TRY(auto project, load_project_row(connection, input.project_id));
  if (!project) return fail(AppError::not_found(work_not_found_text(input.project_id)));

  ComplianceIgnoreInput out = input;
  out.target_kind = std::string(trim_unicode_whitespace(input.target_kind));
  // Refers into out, so it sees the trimmed kind; out.target_kind must not be reassigned below
  // this point.
  const std::string& kind = out.target_kind;
  if (std::ranges::find(k_target_kinds, kind) == std::end(k_target_kinds)) {
    return fail(invalid(fmt::format("忽略对象类型「{}」无效，只能是 {}", kind, fmt::join(k_target_kinds, " / "))));
  }
  QN_TRY(bool belongs, target_belongs(connection, *project, kind, input.target_id));
  if (!belongs) {
    return fail(
        invalid(fmt::format("{} {} 不属于作品 {}，不能为它添加忽略记录", kind, input.target_id, input.project_id)));
  }

  out.term = cleaned(input.term);
  // A term can be non-empty and still leave nothing to match on, which the last test catches. An
  // embedded NUL is refused because SQLite leaves the result of expressions on such strings
  // undefined.
  if (out.term.empty() || out.term.find('\0') != std::string::npos || is_blank_for_match(out.term)) {
    return fail(invalid("被忽略的词不能为空"));
  }
  // Counts scalar values after cleaning, not bytes: 100 common Chinese characters take 300 bytes
  // in UTF-8 and pass, the 101st is refused.
  if (count_scalar_values(out.term) > k_max_ignore_term_chars) {
    return fail(invalid(fmt::format("被忽略的词过长（上限 {} 字）", k_max_ignore_term_chars)));
  }

  // A missing code and a blank one are treated alike: both reach the "must choose a reason"
  // message.
  const std::string code(trim_unicode_whitespace(input.reason_code.value_or("")));
  if (code.empty()) return fail(invalid("忽略必须选择理由"));
  const auto& codes = reason_codes();
  if (std::ranges::none_of(codes, [&](const ReasonCode& known) { return known.code == code; })) {
    std::vector<std::string_view> names;
    for (const auto& known : codes) names.push_back(known.code);
    return fail(invalid(fmt::format("忽略理由代号「{}」无效，可用：{}", code, fmt::join(names, " / "))));
  }
  out.reason_code = code;

  const std::string reason = cleaned(input.reason_text.value_or(""));
  if (reason.find('\0') != std::string::npos) return fail(invalid("理由含有不允许的 NUL 字符"));
  // The nine other codes state their own ground in the table, so with them the text may stay
  // empty.
  if (code == "other" && is_blank_for_match(reason)) return fail(invalid("选择“其他”时必须填写理由"));
  if (const auto length = count_scalar_values(reason); length > k_max_ignore_reason_chars) {
    return fail(invalid(fmt::format("理由过长（{} 字，上限 {} 字）", length, k_max_ignore_reason_chars)));
  }
  out.reason_text = reason;

  const std::string field = cleaned(input.field.value_or(""));
  const auto fields = fields_of_target_kind(kind);
  if (!field.empty()) {
    // The field must belong to this very kind: "content" is accepted for a chapter but refused for
    // a shot.
    if (std::ranges::find(fields, field) == fields.end()) {
      return fail(
          invalid(fmt::format("字段「{}」不是「{}」会被体检的字段，可选：{}", field, kind, fmt::join(fields, " / "))));
    }
  } else {
    // Without a field the input can just mean a missing required sentence. For a chapter, shot or
    // point the call answers false straight away, so those kinds must name a field.
    QN_TRY(bool sentence, names_required_sentence(kind, out.term));
    if (!sentence) {
      return fail(
          invalid(fmt::format("忽略对象类型「{}」必须指明字段 field，可选：{}", kind, fmt::join(fields, " / "))));
    }
  }
  // From here reason_code, reason_text and field hold a value, the last two possibly empty.
  out.field = field;
  // Cleaned but not compared with the lexicon. It takes no part in the ignore key, so two inputs
  // that differ in rule_id alone count as duplicates.
  if (input.rule_id) out.rule_id = cleaned(*input.rule_id);
  return out;
}

// Does not look for duplicates; the caller compares keys first. Absent optionals are stored as
// empty strings, not NULL. The arguments must keep the order of the column list, since they bind
// to ?1 through ?8 by position.
Result<std::int64_t> insert_compliance_ignore(database::Connection& connection, const ComplianceIgnoreInput& input) {
  return insert_bound(connection,
                      "INSERT INTO compliance_ignore (project_id, target_kind, target_id, field, term, rule_id, "
                      "reason_code, reason_text) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                      input.project_id, input.target_kind, input.target_id, input.field.value_or(""), input.term,
                      input.rule_id.value_or(""), input.reason_code.value_or(""), input.reason_text.value_or(""));
}

// Does not test whether the work exists: an unknown project id gives an empty list.
Result<std::vector<ComplianceIgnore>> load_compliance_ignores(database::Connection& connection,
                                                              std::int64_t project_id) {
  return database::load_rows_by_id(
      connection, kComplianceIgnoreColumns,
      "FROM compliance_ignore WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY id ASC", project_id,
      map_compliance_ignore_row);
}

Result<std::vector<ComplianceIgnore>> list_compliance_ignores(database::Database& db, std::int64_t project_id) {
  return db.with_lock([&](database::Connection& c) -> Result<std::vector<ComplianceIgnore>> {
    // Without this test a missing work would look like a work that has no ignores.
    QN_TRY(auto project, load_project_row(c, project_id));
    if (!project) return fail(AppError::not_found(work_not_found_text(project_id)));
    return load_compliance_ignores(c, project_id);
  });
}

Result<std::int64_t> add_compliance_ignore(database::Database& db, const ComplianceIgnoreInput& input) {
  return db.with_lock([&](database::Connection& c) -> Result<std::int64_t> {
    QN_TRY(auto checked, validate_compliance_ignore(c, input));
    const auto key = make_ignore_key(checked.target_kind, checked.field.value_or(""), checked.target_id, checked.term);
    // The stored term is cleaned but not normalised, so the keys are built and compared here and
    // not in SQL.
    QN_TRY(auto stored, load_compliance_ignores(c, checked.project_id));
    for (const auto& ignore : stored) {
      // The existing row wins and the new reason is dropped: adding the same term with another
      // reason code returns the old id with its old reason. To change a reason, remove the ignore
      // first.
      if (make_ignore_key(ignore.target_kind, ignore.field, ignore.target_id, ignore.term) == key) return ignore.id;
    }
    return insert_compliance_ignore(c, checked);
  });
}

Status remove_compliance_ignore(database::Database& db, std::int64_t id) {
  // The deleted_at condition keeps the time of the first removal and makes a second one change no
  // row, which is then reported as NotFound.
  QN_TRY(auto changed, execute_locked(db,
                                      "UPDATE compliance_ignore SET deleted_at = datetime('now', 'localtime') "
                                      "WHERE id = ?1 AND deleted_at IS NULL",
                                      id));
  if (changed == 0) return fail(AppError::not_found(fmt::format("忽略记录 '{}' 不存在", id)));
  return {};
}

}  // namespace quarnelle::compliance
