#pragma once
// Rules every stored catalogue text passes (products, selling points, ignore
// reasons, imported drafts): invisible characters stripped first, then the
// checks in a fixed order, each answering InvalidInput with the user's message.
// Lengths count characters (Unicode scalar values), never bytes.
//
// Pure functions; thread-safe.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/app_error.h"

namespace quarnelle {

// Drops zero-width characters (U+00AD, U+180E, U+200B, U+2060–U+2064, U+FEFF),
// C0 controls other than NUL, TAB, LF and CR, and U+007F–U+009F. NUL stays so
// that check_no_nul can refuse it; nothing is trimmed.
std::string strip_invisible_chars(const std::string& text);
std::optional<std::string> strip_invisible_chars(const std::optional<std::string>& text);

// Every item stripped; none trimmed or dropped.
std::optional<std::vector<std::string>> sanitize_text_list(const std::optional<std::vector<std::string>>& items);

// "{label}含有不允许的 NUL 字符". An absent text passes.
Status check_no_nul(std::string_view label, const std::string& text);
Status check_no_nul(std::string_view label, const std::optional<std::string>& text);

// "{label}过长（{count} 字，上限 {max} 字）". An absent text passes.
Status check_text_length(std::string_view label, const std::string& text, std::size_t max_chars);
Status check_text_length(std::string_view label, const std::optional<std::string>& text, std::size_t max_chars);

// "{label}太多（{count} 项，上限 {max} 项）", then each item's length under the
// label "{label}「{first 10 characters}」".
Status check_text_list_limits(std::string_view label, const std::vector<std::string>& items, std::size_t max_items,
                              std::size_t max_chars);

}  // namespace quarnelle
