/*
 * Builds the messages shown when a transfer fails or a server answers with an error. A transport
 * failure goes through updater_error_chain, which merges the error and its causes. An HTTP status
 * goes through http_status_text, which asks summarize_http_error_body for one short line of the
 * body. Nothing here keeps state.
 */
#include "services/updater/error_texts.h"

#include <vector>

#include <fmt/format.h>

#include "shared/unicode.h"

namespace quarnelle::updater {
namespace {

constexpr std::size_t kSummaryCharacters = 100;

std::string without(std::string text, std::string_view url) {
  if (url.empty()) return text;
  // The search resumes where the text was cut, so repeated addresses all go. An empty url must
  // return earlier, because find would match it at every call and the loop would never end.
  for (auto at = text.find(url); at != std::string::npos; at = text.find(url, at)) text.erase(at, url.size());
  return text;
}

bool is_white_space_byte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_white_space_byte(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_white_space_byte(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string updater_error_chain(const brenlow::HttpError& error, std::string_view url) {
  std::vector<std::string> kept;
  std::vector<std::string> texts{without(error.description, url)};
  for (const auto& cause : error.causes) texts.push_back(without(cause, url));
  for (auto& text : texts) {
    bool repeated = false;
    // Only earlier texts are searched: after "connect: timed out" the cause "timed out" is
    // dropped, while the reverse order keeps both.
    for (const auto& earlier : kept) repeated = repeated || earlier.find(text) != std::string::npos;
    if (!repeated) kept.push_back(std::move(text));
  }
  std::string joined;
  for (const auto& text : kept) {
    if (!joined.empty()) joined += " → ";
    joined += text;
  }
  return joined;
}

std::string summarize_http_error_body(std::string_view body) {
  const std::string text = to_valid_utf8(body);
  std::string_view rest = text;
  std::string_view line;
  while (true) {
    auto end = rest.find('\n');
    std::string_view candidate = trim(rest.substr(0, end));
    if (!candidate.empty()) {
      line = candidate;
      break;
    }
    if (end == std::string_view::npos) return {};
    rest.remove_prefix(end + 1);
  }
  if (line.starts_with("<")) return {};
  if (line.starts_with("[session-")) {
    // "[session-ab] quota used" becomes "quota used"; a tag without "] " leaves the line whole.
    auto close = line.find("] ");
    if (close != std::string_view::npos) line = line.substr(close + 2);
  }
  return std::string(take_scalar_values(line, kSummaryCharacters));
}

std::string http_status_text(int status, std::string_view body) {
  const std::string summary = summarize_http_error_body(body);
  if (summary.empty()) return fmt::format("HTTP {}", status);
  return fmt::format("HTTP {}：{}", status, summary);
}

}  // namespace quarnelle::updater
