#pragma once
// Reading vendor answers for diagnosis: HTML pages where an API answer was
// expected, context-window rejections, and cutting long texts for messages.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarnelle::brenlow {

// The text, or its first n characters followed by "…" when it is longer.
std::string ellipsize_text(std::string_view text, std::size_t n);

// True when the body is an HTML document; looks at no more than 512 characters.
bool looks_like_html_page(std::string_view body);

// True when the vendor refused the request as too large for the model's window.
bool is_context_overflow_error(std::uint16_t status, std::string_view body);

}  // namespace quarnelle::brenlow
