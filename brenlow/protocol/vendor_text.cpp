#include "brenlow/protocol/vendor_text.h"

#include <algorithm>
#include <array>

#include "brenlow/protocol/text.h"

namespace quarnelle::brenlow {
namespace {

constexpr std::array<std::string_view, 18> context_overflow_phrases = {
    "context_length_exceeded", "maximum context length", "context length", "context window",
    "prompt is too long", "prompt too long", "too many tokens",
    "exceeds the maximum number of tokens", "exceeded model token limit", "input is too long",
    "input length", "input tokens exceed", "请求内容过长", "超长", "输入长度", "超过最大长度",
    "上下文长度", "超出模型"};

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

std::string ellipsize_text(std::string_view text, std::size_t n) {
  std::string_view head = take_scalar_values(text, n);
  if (head.size() == text.size()) return std::string(text);
  return std::string(head) + "…";
}

bool looks_like_html_page(std::string_view body) {
  // Skip white space and byte-order marks (U+FEFF is not white space). The
  // end is trimmed too, which changes nothing for the prefix tests below.
  std::string_view rest = body;
  while (true) {
    std::string_view before = rest;
    rest = trim_unicode_whitespace(rest);
    while (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
    if (rest.size() == before.size()) break;
  }
  std::string head = ascii_lower(take_scalar_values(rest, 512));
  if (head.starts_with("<!doctype html") || head.starts_with("<html")) return true;
  return head.starts_with('<') && contains(head, "<html");
}

bool is_context_overflow_error(std::uint16_t status, std::string_view body) {
  if (status == 413) return true;
  if (status != 400 && status != 422) return false;
  std::string lower = ascii_lower(body);
  bool names_output_limit = contains(lower, "max_tokens") || contains(lower, "max_completion_tokens");
  if (names_output_limit && !contains(lower, "context") && !contains(lower, "prompt") &&
      !contains(lower, "input"))
    return false;
  return std::any_of(context_overflow_phrases.begin(), context_overflow_phrases.end(),
                     [&](std::string_view phrase) { return contains(lower, phrase); });
}

}  // namespace quarnelle::brenlow
