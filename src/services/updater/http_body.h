#pragma once
// Reading a response body with a size cap.

#include <cstddef>
#include <expected>
#include <string>

#include "brenlow/client/http_client.h"

namespace quarnelle::updater {

// The whole body, or a message when it cannot be read or passes `cap` bytes.
std::expected<std::string, std::string> read_body_capped(brenlow::HttpResponse& response, std::size_t cap);

// At most `cap` bytes of the body (the rest is left unread); empty when the
// body cannot be read. For error pages, of which only the start is shown.
std::string read_body_start(brenlow::HttpResponse& response, std::size_t cap = 64 * 1024);

}  // namespace quarnelle::updater
