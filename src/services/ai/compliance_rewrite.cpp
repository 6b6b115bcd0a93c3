#include "services/ai/compliance_rewrite.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "services/ai/chat_messages.h"
#include "services/ai/json_answer.h"
#include "services/ai/request_registry.h"
#include "services/chapters/chapter_queries.h"
#include "services/compliance/compliance_check.h"
#include "services/compliance/rewrite_recheck.h"
#include "services/fact_check/fact_check.h"
#include "services/projects/project_queries.h"
#include "services/providers/chat_provider.h"
#include "services/storyboard/shot_queries.h"
#include "services/text_rules/normalize.h"
#include "services/text_rules/text_chars.h"
#include "services/text_rules/text_rules.h"
#include "services/usage/usage.h"
#include "shared/json_decode/record_fields_reader.h"
#include "shared/json_decode/record_variants_reader.h"
#include "shared/record_json.h"
#include "shared/unicode.h"

namespace quarnelle::ai {

const std::string_view k_rewrite_notice =
    "改写建议由 AI 生成，只改写命中词所在的这一句，仅供参考。每条建议都做过离线复检：仍含命中词、新增中 / 高级命中词、新增原句没有的数字 / 单位 / 百分比 / 品牌 / 认证检测类说法的建议已剔除；复检只看字面，不能判断意思有没有改变，也不代表建议句不再需要人工判断。请核对后再填入，不构成法律意见。";

DecodeResult<RewriteSource> decode_record(const nlohmann::ordered_json& value, RecordTag<RewriteSource>) {
  return read_record_variants<RewriteSource>(value);
}

DecodeResult<RewriteSuggestRequest> decode_record(const nlohmann::ordered_json& value,
                                                  RecordTag<RewriteSuggestRequest>) {
  return read_record_fields<RewriteSuggestRequest>(value);
}

namespace {

constexpr std::u32string_view kTerminators = U"。！？!?；;…";
constexpr std::u32string_view kClosingMarks = U"”’」』）)》】〕";

bool is_line_break(char32_t c) { return c == U'\n' || c == U'\r'; }
bool is_terminator(char32_t c) { return kTerminators.find(c) != std::u32string_view::npos; }
bool is_closing_mark(char32_t c) { return kClosingMarks.find(c) != std::u32string_view::npos; }

std::string key_of(std::string_view text) { return compliance::normalize_match_string(text); }

}  // namespace

void to_json(nlohmann::ordered_json& out, const RewriteSentence& sentence) { write_record_json(out, sentence); }

void to_json(nlohmann::ordered_json& out, const RewriteDropped& dropped) { write_record_json(out, dropped); }

void to_json(nlohmann::ordered_json& out, const RewriteSuggestResult& result) { write_record_json(out, result); }

std::optional<std::pair<std::size_t, std::size_t>> locate_utf16_span(std::u32string_view chars, std::uint64_t start,
                                                                     std::uint64_t end) {
  if (start >= end) return std::nullopt;
  std::optional<std::size_t> s, e;
  std::uint64_t units = 0;
  for (std::size_t k = 0; k <= chars.size(); ++k) {
    if (units == start) s = k;
    if (units == end) e = k;
    if (k == chars.size()) break;
    units += chars[k] >= 0x10000 ? 2 : 1;
  }
  if (!s || !e) return std::nullopt;
  return std::pair{*s, *e};
}

Result<RewriteSentence> cut_hit_sentence(std::u32string_view chars, std::size_t s, std::size_t e) {
  const std::size_t n = chars.size();
  std::size_t start = 0;
  for (std::size_t p = std::min(s, n); p > 0; --p) {
    if (is_terminator(chars[p - 1]) || is_line_break(chars[p - 1])) {
      start = p;
      break;
    }
  }
  while (start < s && start < n && (is_unicode_whitespace(chars[start]) || is_closing_mark(chars[start]))) ++start;
  std::size_t end = n;
  for (std::size_t p = std::min(e, n); p < n; ++p) {
    if (is_line_break(chars[p])) {
      end = p;
      break;
    }
    if (is_terminator(chars[p])) {
      std::size_t q = p + 1;
      while (q < n && (is_terminator(chars[q]) || is_closing_mark(chars[q]))) ++q;
      end = q;
      break;
    }
  }
  while (end > e && end > start && is_unicode_whitespace(chars[end - 1])) --end;
  const std::size_t length = end - start;
  if (length > kMaxHitSentenceChars) {
    return fail(AppError::invalid_input(
        fmt::format("命中所在的句子过长（{} 字，上限 {} 字），请先手动断句后再试", length, kMaxHitSentenceChars)));
  }
  return RewriteSentence{compliance::encode_utf8(chars.substr(start, length)), start, end,
                         count_utf16_units(chars, start), count_utf16_units(chars, end)};
}

namespace {

// The item's text: a string, or an object's string "text".
std::optional<std::string> item_text(const nlohmann::ordered_json& item) {
  if (item.is_string()) return item.get<std::string>();
  if (item.is_object()) {
    const auto found = item.find("text");
    if (found != item.end() && found->is_string()) return found->get<std::string>();
  }
  return std::nullopt;
}

}  // namespace

Result<RewriteSuggestResult> recheck_suggestions(AppState& state, std::int64_t project_id, std::string_view term,
                                                 const std::string& sentence,
                                                 const std::vector<nlohmann::ordered_json>& items) {
  QN_TRY(auto sentence_hits, compliance::lexicon_hits_of_text(state.db, project_id, sentence));
  std::unordered_set<std::string> na;
  for (const auto& hit : sentence_hits) na.insert(key_of(hit.term));
  std::unordered_set<std::string> b = na;
  QN_TRY(auto sentence_strict, compliance::scan_strict_only_builtin(sentence));
  for (const auto& hit : sentence_strict) b.insert(key_of(hit.term));
  const std::string ns = key_of(sentence);
  const std::string nt = key_of(term);
  const fact_check::FactIndex facts = fact_check::index_product_facts({{"原句", sentence}});

  RewriteSuggestResult result;
  std::unordered_set<std::string> seen;
  const auto drop = [&](std::string text, std::string reason) {
    result.dropped.push_back({std::move(text), std::move(reason)});
  };
  for (const auto& item : items) {
    const auto raw = item_text(item);
    if (!raw) {
      drop(item.dump(), "格式不对（不是文字）");
      continue;
    }
    const std::string r(trim_unicode_whitespace(strip_invisible_chars(*raw)));
    if (r.empty()) {
      drop(*raw, "空内容");
      continue;
    }
    if (r.find('\0') != std::string::npos) {
      std::string shown = r;
      std::erase(shown, '\0');
      drop(std::move(shown), "含不允许的 NUL 字符");
      continue;
    }
    if (const auto length = count_scalar_values(r); length > kMaxRewriteChars) {
      drop(r, fmt::format("过长（{} 字，上限 {} 字）", length, kMaxRewriteChars));
      continue;
    }
    const std::string nr = key_of(r);
    if (nr == ns) {
      drop(r, "与原句相同");
      continue;
    }
    if (!seen.insert(nr).second) {
      drop(r, "与前面的建议重复");
      continue;
    }
    if (!nt.empty() && nr.find(nt) != std::string::npos) {
      drop(r, fmt::format("仍含命中词「{}」", term));
      continue;
    }

    QN_TRY(auto hits, compliance::lexicon_hits_of_text(state.db, project_id, r));
    std::vector<std::string> added;
    std::unordered_set<std::string> added_seen, added_keys;
    for (const auto& hit : hits) {
      if (hit.severity == compliance::Severity::Hint || na.contains(key_of(hit.term))) continue;
      if (added_seen.insert(hit.term).second) {
        added.push_back(hit.term);
        added_keys.insert(key_of(hit.term));
      }
    }
    QN_TRY(auto strict_hits, compliance::scan_strict_only_builtin(r));
    std::vector<std::string> efficacy;
    std::unordered_set<std::string> efficacy_seen;
    for (const auto& hit : strict_hits) {
      const std::string key = key_of(hit.term);
      if (b.contains(key) || added_keys.contains(key)) continue;
      if (efficacy_seen.insert(hit.term).second) efficacy.push_back(hit.term);
    }
    if (!added.empty() || !efficacy.empty()) {
      std::vector<std::string> parts;
      if (!added.empty()) parts.push_back(fmt::format("新增中 / 高级命中词「{}」", fmt::join(added, "」「")));
      if (!efficacy.empty()) {
        parts.push_back(
            fmt::format("新增功效 / 疗效类用语「{}」（改写建议里一律不新增这类词）", fmt::join(efficacy, "」「")));
      }
      drop(r, fmt::format("{}", fmt::join(parts, "；")));
      continue;
    }

    const std::u32string chars = compliance::decode_utf8(r);
    std::vector<std::string> claims;
    for (const auto& claim : fact_check::extract_fact_claims(r, true)) {
      const std::string reading =
          compliance::encode_utf8(std::u32string_view(chars).substr(claim.start, claim.end - claim.start));
      const auto verdict = fact_check::judge_fact_claim(claim, reading, &facts);
      if (verdict.status == fact_check::FactStatus::Found) continue;
      std::string shown(trim_unicode_whitespace(reading));
      if (std::ranges::find(claims, shown) == claims.end()) claims.push_back(std::move(shown));
    }
    if (!claims.empty()) {
      drop(r, fmt::format("新增了原句没有的说法「{}」", fmt::join(claims, "」「")));
      continue;
    }
    if (result.suggestions.size() >= kRewritesKept) {
      drop(r, fmt::format("超出 {} 条", kRewritesKept));
      continue;
    }
    result.suggestions.push_back(r);
  }
  if (result.suggestions.empty()) {
    result.note =
        items.empty()
            ? std::string("模型没有给出可用的改写建议；可以重试，或参考词库的替换说法手动改写。")
            : fmt::format(
                  "模型给出的 {} 条建议都被离线复检剔除，没有可填入的建议；可以重试，或参考词库的替换说法手动改写。",
                  items.size());
  }
  return result;
}

namespace {

struct SourceText {
  std::string text;
  std::optional<std::int64_t> shot_id;
};

Result<SourceText> load_source_text(AppState& state, std::int64_t project_id, const RewriteSource& source) {
  switch (source.kind) {
    case RewriteSource::Kind::Chapter: {
      QN_TRY(auto chapter, state.db.with_lock(load_chapter_row, source.id));
      if (!chapter) return fail(compliance::chapter_not_found(source.id));
      if (chapter->project_id != project_id) {
        return fail(AppError::invalid_input(fmt::format("章节 {} 不属于作品 {}", source.id, project_id)));
      }
      return SourceText{std::move(chapter->content), std::nullopt};
    }
    case RewriteSource::Kind::Shot: {
      QN_TRY(auto shot, state.db.with_lock(load_storyboard_shot, source.id));
      if (!shot) return fail(compliance::shot_not_found(source.id));
      if (shot->project_id != project_id) {
        return fail(AppError::invalid_input(fmt::format("分镜 {} 不属于作品 {}", source.id, project_id)));
      }
      const auto field = trim_unicode_whitespace(source.field);
      if (field == "narration") return SourceText{shot->narration, shot->id};
      if (field == "dialogue") return SourceText{shot->dialogue, shot->id};
      if (field == "action" && trim_unicode_whitespace(shot->visual_kind) == "文字卡") {
        return SourceText{shot->action, shot->id};
      }
      return fail(AppError::invalid_input(
          fmt::format("字段「{}」不在改写范围（分镜只支持 narration / dialogue，文字卡镜另支持 action）", field)));
    }
    case RewriteSource::Kind::Text: return SourceText{source.text, std::nullopt};
  }
  return SourceText{};
}

ChatMessages rewrite_messages(std::string_view term, const std::string& sentence,
                              const std::vector<std::string>& suggestions) {
  std::string system = fmt::format(
      "你是带货短视频口播文案的改写助手。用户给出一句口播原句和其中一个被关键词体检标出的用语。请只改写这一句，给出 1–{} "
      "个改写版本。要求：\n"
      "① 去掉标出的用语「{}」，也不要换成意思相同的绝对化用语或功效说法；\n"
      "② 不新增任何功效、参数、数据、数字、百分比，不新增认证、检测、专利、获奖、调查之类的说法，不新增品牌或型号；\n"
      "③ 不改变原句的事实和意思，原句里已有的数字、价格、规格保持原样；\n"
      "④ 保持口语语气，长度与原句相近；\n"
      "⑤ 只输出 JSON 字符串数组，每个元素是一句改写后的完整句子，不要解释、不要编号、不要 Markdown 代码围栏。",
      kRewritesAsked, term);
  std::string user = fmt::format("【标出的用语】{}\n【原句】{}", term, sentence);
  std::vector<std::string_view> phrases;
  for (const auto& phrase : suggestions) {
    const auto trimmed = trim_unicode_whitespace(phrase);
    if (!trimmed.empty()) phrases.push_back(trimmed);
  }
  if (!phrases.empty()) user += fmt::format("\n【可参考的替换说法】{}", fmt::join(phrases, "、"));
  return {make_system_message(std::move(system)), make_user_message(std::move(user))};
}

}  // namespace

Result<RewriteSuggestResult> suggest_compliance_rewrite(AppState& state, Clock& clock,
                                                        const RewriteSuggestRequest& request,
                                                        const std::optional<std::string>& request_id) {
  QN_TRY(auto guard, acquire_request_guard(state.ai_requests, clock, request_id));
  QN_TRY(auto project, state.db.with_lock(load_project_row, request.project_id));
  if (!project) return fail(compliance::project_not_found(request.project_id));
  QN_TRY(auto source, load_source_text(state, request.project_id, request.source));
  if (is_blank(source.text)) return fail(AppError::invalid_input("要改写的文字为空"));
  if (key_of(request.term).empty()) return fail(AppError::invalid_input("命中词为空"));
  const std::string term(trim_unicode_whitespace(request.term));

  const std::u32string chars = compliance::decode_utf8(source.text);
  const auto span = locate_utf16_span(chars, request.utf16_start, request.utf16_end);
  if (!span) return fail(compliance::hit_moved_error());
  QN_TRY(auto checker, compliance::prepare_rewrite_checker(state.db, request.project_id));
  const std::string wanted = key_of(request.term);
  std::optional<compliance::LexiconHit> flagged;
  for (auto& hit : checker.scan(source.text)) {
    if (hit.start == span->first && hit.end == span->second && key_of(hit.term) == wanted) {
      flagged = std::move(hit);
      break;
    }
  }
  if (!flagged) return fail(compliance::hit_moved_error());
  QN_TRY(auto sentence, cut_hit_sentence(chars, span->first, span->second));

  QN_TRY(auto provider, choose_chat_provider(state.db, state.cipher, request.provider_id));
  const UsageContext usage{request.project_id, source.shot_id, "compliance_rewrite", provider.id};
  auto record_usage = [&](bool repair, const ChatMessages& sent, const Result<std::string>& outcome,
                          std::uint32_t attempt) {
    record_ai_usage(state, usage, sent, outcome,
                    fmt::format("估算；{}第 {} 次发送", repair ? "JSON 修复重试" : "首次请求", attempt + 1));
  };
  const CancelFlagView cancel = guard ? guard->cancel_flag() : nullptr;
  QN_TRY(auto answer,
         request_json_with_repair(clock, provider.config, rewrite_messages(term, sentence.text, flagged->suggestions),
                                  {"改写建议", 0.5f, JsonShape::Array, cancel, "改写建议的 JSON 数组"}, record_usage));
  if (!answer) return fail(AppError::cancelled());

  QN_TRY(auto result, recheck_suggestions(state, request.project_id, term, sentence.text, *answer));
  result.term = term;
  result.sentence = std::move(sentence);
  return result;
}

}  // namespace quarnelle::ai
