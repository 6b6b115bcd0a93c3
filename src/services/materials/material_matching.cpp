/*
 * Turns shots and materials into text that can be compared. A shot's prompt is split into a kind
 * and a query, the query is broken into sorted terms, and a material becomes one lower-cased
 * string to look for those terms in. The query walk hands each character to a collector that keeps
 * at most one run open and turns it into terms when another class of character arrives or the walk
 * ends. Kinds take a separate path, where a stored kind wins and the word table serves only
 * materials without one.
 */
#include "services/materials/material_matching.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unicode/uchar.h>

#include "services/export/scalar_walk.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

constexpr std::array<std::string_view, 6> kChartWords = {"图表", "柱状", "折线", "饼图", "曲线", "数据可视"};
constexpr std::array<std::string_view, 4> kTextCardWords = {"文字卡", "字幕", "标题卡", "要点卡"};
constexpr std::array<std::string_view, 4> kSlideWords = {"课件", "PPT", "ppt", "幻灯"};
constexpr std::array<std::string_view, 2> kBoardWords = {"板书", "手写"};
constexpr std::array<std::string_view, 4> kScreenWords = {"录屏", "屏幕录制", "界面操作", "操作演示"};
constexpr std::array<std::string_view, 3> kDiagramWords = {"示意图", "原理图", "示意"};

// The kinds a material's own words reveal, tried in this order.
constexpr std::array<VisualKindWords, 6> kKindWords = {{
    {"图表", kChartWords},
    {"文字卡", kTextCardWords},
    {"课件", kSlideWords},
    {"板书", kBoardWords},
    {"录屏", kScreenWords},
    {"示意", kDiagramWords},
}};

// Each bracket takes several bytes in UTF-8, so offsets past them use size() and never 1.
constexpr std::string_view kOpenBracket = "【";
constexpr std::string_view kCloseBracket = "】";

bool is_cjk(char32_t c) { return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0x3040 && c <= 0x30FF); }

bool is_letter_or_digit(char32_t c) {
  const auto code_point = static_cast<UChar32>(c);
  // Decimal digits are not alphabetic in Unicode, so numbers need the category test below.
  if (u_hasBinaryProperty(code_point, UCHAR_ALPHABETIC)) return true;
  const auto category = u_charType(code_point);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

// The runs of one query walk, ended as the rules say.
class TermCollector {
 public:
  void cjk(std::string_view character) {
    end_word();
    cjk_run_.push_back(character);
  }
  void letter_or_digit(std::string_view character) {
    end_cjk();
    word_run_.append(character);
    // Counts characters, not bytes: a lone "é" is two bytes long but must still fall under the
    // two-character minimum.
    ++word_chars_;
  }
  void separator() {
    end_cjk();
    end_word();
  }
  std::vector<std::string> finish() {
    separator();
    std::ranges::sort(terms_);
    // unique drops only neighbouring duplicates, so it relies on the sort before it.
    terms_.erase(std::unique(terms_.begin(), terms_.end()), terms_.end());
    return std::move(terms_);
  }

 private:
  void end_cjk() {
    if (cjk_run_.size() == 1) {
      terms_.emplace_back(cjk_run_[0]);
    } else {
      // Writing the bound as i + 1 keeps an empty run from wrapping below zero. The run "咖啡杯"
      // gives "咖啡" and "啡杯".
      for (std::size_t i = 0; i + 1 < cjk_run_.size(); ++i) {
        terms_.push_back(std::string(cjk_run_[i]) + std::string(cjk_run_[i + 1]));
      }
    }
    cjk_run_.clear();
  }
  void end_word() {
    if (word_chars_ >= 2) terms_.push_back(to_lower_unicode(word_run_));
    word_run_.clear();
    word_chars_ = 0;
  }

  // These are views, so the walked text must outlive the open run.
  std::vector<std::string_view> cjk_run_;
  std::string word_run_;
  std::size_t word_chars_ = 0;
  std::vector<std::string> terms_;
};

}  // namespace

ShotVisualQuery split_visual_kind_and_query(std::string_view visual_kind, std::string_view image_prompt) {
  const std::string_view prompt = trim_unicode_whitespace(image_prompt);
  const std::string_view kind = trim_unicode_whitespace(visual_kind);
  if (!kind.empty()) return {std::string(kind), std::string(prompt)};
  if (prompt.starts_with(kOpenBracket)) {
    // "【录屏】 登录页" gives kind "录屏" and query "登录页". Without a closing bracket the prompt stays
    // whole, opening bracket included.
    const std::size_t close = prompt.find(kCloseBracket, kOpenBracket.size());
    if (close != std::string_view::npos) {
      const std::string_view inner = prompt.substr(kOpenBracket.size(), close - kOpenBracket.size());
      const std::string_view rest = prompt.substr(close + kCloseBracket.size());
      return {std::string(trim_unicode_whitespace(inner)), std::string(trim_unicode_whitespace(rest))};
    }
  }
  return {std::string(), std::string(prompt)};
}

std::vector<std::string> tokenize_material_query(std::string_view query) {
  TermCollector collector;
  for_each_scalar(query, [&](std::string_view character, char32_t code_point) {
    // Tested first because ideographs and kana are alphabetic too and would otherwise join word
    // runs. "咖啡杯 4K x" ends as "4k", "咖啡", "啡杯"; the single "x" is dropped.
    if (is_cjk(code_point)) {
      collector.cjk(character);
    } else if (is_letter_or_digit(code_point)) {
      collector.letter_or_digit(character);
    } else {
      collector.separator();
    }
  });
  return collector.finish();
}

std::string material_haystack(const MaterialLibraryItem& item) {
  // Lower-cased like the query's words, so the two sides agree. Terms hold no spaces, so none can
  // match across two fields.
  return to_lower_unicode(fmt::format("{} {} {} {} {}", item.title, item.keywords, fmt::join(item.tags, " "),
                                      item.description, item.visual_kind));
}

std::span<const VisualKindWords> visual_kind_words() { return kKindWords; }

std::string effective_visual_kind(const MaterialLibraryItem& item) {
  const std::string_view stored = trim_unicode_whitespace(item.visual_kind);
  if (!stored.empty()) return std::string(stored);
  // The description is left out, and case is kept, which is why the table lists both "PPT" and
  // "ppt".
  const std::string words = fmt::format("{} {} {}", item.title, item.keywords, fmt::join(item.tags, " "));
  // Table order settles ties: a title "PPT图表" gives 图表, because that kind is tried before 课件.
  for (const auto& [kind, kind_words] : kKindWords) {
    for (std::string_view word : kind_words) {
      if (words.find(word) != std::string::npos) return std::string(kind);
    }
  }
  return {};
}

}  // namespace quarnelle
