#include "services/text_rules/text_rules.h"

#include <fmt/format.h>

#include "services/text_rules/normalize.h"
#include "services/text_rules/text_chars.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

bool is_stripped(char32_t c) {
  if (compliance::is_zero_width_char(c)) return true;
  if (c < 0x20) return c != 0x00 && c != 0x09 && c != 0x0A && c != 0x0D;
  return c >= 0x7F && c <= 0x9F;
}

}  // namespace

std::string strip_invisible_chars(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = compliance::next_utf8_char(text, pos);
    if (!is_stripped(c)) out.append(text.substr(start, pos - start));
  }
  return out;
}

std::optional<std::string> strip_invisible_chars(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return strip_invisible_chars(*text);
}

std::optional<std::vector<std::string>> sanitize_text_list(const std::optional<std::vector<std::string>>& items) {
  if (!items) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(items->size());
  for (const auto& item : *items) out.push_back(strip_invisible_chars(item));
  return out;
}

Status check_no_nul(std::string_view label, const std::string& text) {
  if (text.find('\0') != std::string_view::npos) {
    return fail(AppError::invalid_input(fmt::format("{}含有不允许的 NUL 字符", label)));
  }
  return {};
}

Status check_no_nul(std::string_view label, const std::optional<std::string>& text) {
  return text ? check_no_nul(label, *text) : Status{};
}

Status check_text_length(std::string_view label, const std::string& text, std::size_t max_chars) {
  const std::size_t count = count_scalar_values(text);
  if (count > max_chars) {
    return fail(AppError::invalid_input(fmt::format("{}过长（{} 字，上限 {} 字）", label, count, max_chars)));
  }
  return {};
}

Status check_text_length(std::string_view label, const std::optional<std::string>& text, std::size_t max_chars) {
  return text ? check_text_length(label, *text, max_chars) : Status{};
}

Status check_text_list_limits(std::string_view label, const std::vector<std::string>& items, std::size_t max_items,
                              std::size_t max_chars) {
  if (items.size() > max_items) {
    return fail(AppError::invalid_input(fmt::format("{}太多（{} 项，上限 {} 项）", label, items.size(), max_items)));
  }
  for (const auto& item : items) {
    QN_CHECK(check_text_length(fmt::format("{}「{}」", label, take_scalar_values(item, 10)), item, max_chars));
  }
  return {};
}

}  // namespace quarnelle
