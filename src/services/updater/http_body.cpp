/*
 * Collects a response chunk by chunk into one string, with two answers to a body over the cap:
 * read_body_capped fails, read_body_start cuts it.
 */
#include "services/updater/http_body.h"

#include <fmt/format.h>

#include "services/updater/error_texts.h"

namespace quarnelle::updater {

std::expected<std::string, std::string> read_body_capped(brenlow::HttpResponse& response, std::size_t cap) {
  std::string body;
  while (true) {
    auto chunk = response.next_chunk();
    if (!chunk) return std::unexpected(updater_error_chain(chunk.error()));
    if (!*chunk) return body;
    body += **chunk;
    // Checked after appending, so exactly `cap` bytes pass and memory can exceed the cap by one
    // chunk.
    if (body.size() > cap) return std::unexpected(fmt::format("响应超过 {} 字节", cap));
  }
}

std::string read_body_start(brenlow::HttpResponse& response, std::size_t cap) {
  std::string body;
  while (body.size() < cap) {
    auto chunk = response.next_chunk();
    if (!chunk) return {};
    if (!*chunk) break;
    body += **chunk;
  }
  if (body.size() > cap) body.resize(cap);
  return body;
}

}  // namespace quarnelle::updater
