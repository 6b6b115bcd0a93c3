/*
 * Checks a request to ignore a term, returns a cleaned copy for storage, and builds and hashes
 * ignore keys. validate_compliance_ignore goes through project, target, term, reason and field in
 * that order and stops at the first failure. insert_compliance_ignore_row checks nothing itself,
 * so it should be given the validated copy. The reads and the insert use the caller's connection.
 */
#include "services/compliance/ignore_validation.h"

#include <array>
#include <functional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "database/sql_exec.h"
#include "services/chapters/chapter_queries.h"
#include "services/compliance/lexicon.h"
#include "services/compliance/normalize.h"
#include "services/products/product_queries.h"
#include "services/products/text_rules.h"
#include "services/projects/project_queries.h"
#include "services/storyboard/shot_queries.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

constexpr std::size_t kMaxTermChars = 100;
constexpr std::size_t kMaxReasonChars = 500;
constexpr std::array<std::string_view, 10> kReasonCodes = {
    "g5_attitude", "g5_goal", "g5_unrelated", "g6_self_compare", "g6_usage_tip",
    "g6_grade",    "g6_name", "g6_award",     "g6_fact",         "other"};

// These names must stay in step with the fields that compliance_scope.cpp gives its texts, or a
// scanned field could not be ignored. An unknown kind gets an empty list.
std::vector<std::string_view> fields_of_target_kind(std::string_view kind) {
  if (kind == "project") return {"title", "summary"};
  if (kind == "chapter") return {"content"};
  if (kind == "shot") return {"narration", "dialogue", "action"};
  if (kind == "product") return {"name", "brand", "price_text", "specs", "title_candidates", "hashtags"};
  if (kind == "point") return {"text"};
  return {};
}

std::string cleaned(const std::string& text) {
  // Strip first, trim second: removing an invisible character at the edge can expose whitespace
  // behind it.
  const std::string visible = strip_invisible_chars(text);
  return std::string(trim_unicode_whitespace(visible));
}

Status ensure_target_in_project(const ComplianceIgnoreInput& input, std::string_view kind, bool belongs) {
  if (belongs) return {};
  return fail(AppError::invalid_input(fmt::format("{} {} 不属于作品 {}，不能为它添加忽略记录", kind, input.target_id,
                                                  input.project_id)));
}

Result<bool> is_must_include_sentence(std::string_view term) {
  QN_TRY(const compliance::LexiconDoc* lexicon, compliance::get_builtin_lexicon());
  // Both sides are normalised and must match in full; a term that is only part of a required
  // sentence doesn't count.
  const std::string wanted = compliance::normalize_match_string(term);
  for (const compliance::MustIncludeRule& rule : lexicon->rules)
    if (compliance::normalize_match_string(rule.required_text) == wanted) return true;
  return false;
}

}  // namespace

std::size_t IgnoreKeyHash::operator()(const IgnoreKey& key) const {
  std::size_t hash = std::hash<std::string>{}(key.target_kind);
  // Each step depends on the hash so far, so the order of the parts matters. The term is hashed as
  // it stands, so keys should come from make_ignore_key, which normalises it.
  const auto mix = [&hash](std::size_t value) { hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2); };
  mix(std::hash<std::int64_t>{}(key.target_id));
  mix(std::hash<std::string>{}(key.field));
  mix(std::hash<std::string>{}(key.term));
  return hash;
}

Result<ComplianceIgnoreInput> validate_compliance_ignore(database::Connection& c, const ComplianceIgnoreInput& input) {
  QN_TRY(auto project, load_project_row(c, input.project_id));
  if (!project) return fail(AppError::not_found(fmt::format("作品 '{}' 不存在", input.project_id)));

  const std::string kind(trim_unicode_whitespace(input.target_kind));
  if (kind != "shot" && kind != "chapter" && kind != "project" && kind != "product" && kind != "point")
    return fail(AppError::invalid_input(
        fmt::format("忽略对象类型「{}」无效，只能是 {}", kind, "shot / chapter / project / product / point")));

  if (kind == "project") {
    // The project row is already loaded, so comparing ids is enough.
    QN_CHECK(ensure_target_in_project(input, kind, input.target_id == input.project_id));
  } else if (kind == "chapter") {
    QN_TRY(auto chapter, load_chapter_row(c, input.target_id));
    if (!chapter) return fail(AppError::not_found(fmt::format("章节 '{}' 不存在", input.target_id)));
    QN_CHECK(ensure_target_in_project(input, kind, chapter->project_id == input.project_id));
  } else if (kind == "shot") {
    QN_TRY(auto shot, load_storyboard_shot(c, input.target_id));
    if (!shot) return fail(AppError::not_found(fmt::format("分镜 '{}' 不存在", input.target_id)));
    QN_CHECK(ensure_target_in_project(input, kind, shot->project_id == input.project_id));
  } else if (kind == "product") {
    // An unset product_id equals no id, so a project without a product accepts no product target.
    QN_CHECK(ensure_target_in_project(input, kind, project->product_id == input.target_id));
  } else {
    QN_TRY(auto point, load_product_point(c, input.target_id));
    if (!point) return fail(AppError::not_found(fmt::format("卖点 '{}' 不存在", input.target_id)));
    QN_CHECK(ensure_target_in_project(input, kind, project->product_id == point->product_id));
  }

  const std::string term = cleaned(input.term);
  if (term.empty() || term.find('\0') != std::string::npos || compliance::is_blank_for_match(term))
    return fail(AppError::invalid_input("被忽略的词不能为空"));
  // Counted in Unicode scalar values, not bytes: 100 characters such as 字, 300 bytes in UTF-8,
  // still pass and 101 are refused.
  if (count_scalar_values(term) > kMaxTermChars)
    return fail(AppError::invalid_input(fmt::format("被忽略的词过长（上限 {} 字）", kMaxTermChars)));

  // A missing code and a blank one end in the same error.
  const std::string code(trim_unicode_whitespace(input.reason_code.value_or("")));
  if (code.empty()) return fail(AppError::invalid_input("忽略必须选择理由"));
  if (std::find(kReasonCodes.begin(), kReasonCodes.end(), code) == kReasonCodes.end())
    return fail(AppError::invalid_input(
        fmt::format("忽略理由代号「{}」无效，可用：{}", code, fmt::join(kReasonCodes, " / "))));

  const std::string reason = cleaned(input.reason_text.value_or(""));
  if (reason.find('\0') != std::string::npos) return fail(AppError::invalid_input("理由含有不允许的 NUL 字符"));
  // The other codes are accepted with an empty reason text.
  if (code == "other" && compliance::is_blank_for_match(reason))
    return fail(AppError::invalid_input("选择“其他”时必须填写理由"));
  if (const std::size_t chars = count_scalar_values(reason); chars > kMaxReasonChars)
    return fail(AppError::invalid_input(fmt::format("理由过长（{} 字，上限 {} 字）", chars, kMaxReasonChars)));

  const std::string field = cleaned(input.field.value_or(""));
  const auto fields = fields_of_target_kind(kind);
  if (!field.empty()) {
    if (std::find(fields.begin(), fields.end(), field) == fields.end())
      return fail(AppError::invalid_input(fmt::format("字段「{}」不是「{}」会被体检的字段，可选：{}", field, kind,
                                                      fmt::join(fields, " / "))));
  } else {
    // An empty field is accepted only for a project or product, and only when the term equals a
    // required sentence. The lexicon is read in this case alone, and a failure to read it is
    // returned as an error.
    bool allowed = false;
    if (kind == "project" || kind == "product") {
      QN_TRY(allowed, is_must_include_sentence(term));
    }
    if (!allowed)
      return fail(AppError::invalid_input(
          fmt::format("忽略对象类型「{}」必须指明字段 field，可选：{}", kind, fmt::join(fields, " / "))));
  }

  // Starts from the request so that the ids carry over unchanged, then replaces the texts by their
  // checked forms. Field and reason text end up set even if they were absent, as empty text.
  ComplianceIgnoreInput out = input;
  out.target_kind = kind;
  out.term = term;
  out.field = field;
  out.reason_code = code;
  out.reason_text = reason;
  if (input.rule_id) out.rule_id = cleaned(*input.rule_id);
  return out;
}

IgnoreKey make_ignore_key(std::string_view kind, std::string_view field, std::int64_t target_id,
                          std::string_view term) {
  // The initialiser follows IgnoreKey's member order, where target_id comes before field, unlike
  // the parameters. Normalising makes "Ａ" and "a" the same term; a validated copy keeps its own
  // spelling, so the term must be normalised here.
  return IgnoreKey{std::string(kind), target_id, std::string(field), compliance::normalize_match_string(term)};
}

Result<std::int64_t> insert_compliance_ignore_row(database::Connection& connection,
                                                  const ComplianceIgnoreInput& input) {
  // Absent optional values are stored as empty text rather than NULL, and the arguments follow the
  // order of ?1 to ?8.
  return insert_bound(connection,
                      "INSERT INTO compliance_ignore (project_id, target_kind, target_id, field, term, rule_id, "
                      "reason_code, reason_text) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                      input.project_id, input.target_kind, input.target_id, input.field.value_or(""), input.term,
                      input.rule_id.value_or(""), input.reason_code.value_or(""), input.reason_text.value_or(""));
}

}  // namespace quarnelle
