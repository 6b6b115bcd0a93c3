#pragma once
// The texts the updater builds from transport failures and HTTP error bodies.
// Pure; thread-safe.

#include <string>
#include <string_view>

#include "brenlow/client/http_client.h"

namespace quarnelle::updater {

// The error's own text, then each underlying cause, leaving out every text an
// earlier one already contains; joined with " → ". `url`, when given, is
// removed from every text so the message does not repeat the address.
std::string updater_error_chain(const brenlow::HttpError& error, std::string_view url = {});

// The first non-empty line of an error body, trimmed, at most 100 characters;
// empty for an HTML page or a body without text. A "[session-…] " tag before
// the text is dropped.
std::string summarize_http_error_body(std::string_view body);

// "HTTP {status}：{summary}", or "HTTP {status}" when the summary is empty.
std::string http_status_text(int status, std::string_view body);

}  // namespace quarnelle::updater
