/*
 * Turns the bytes of a request head into a verdict: status 0 with a decoded path, or a refusal
 * status with a reason. parse_request_head splits the bytes into a RequestHead, and
 * check_listener_request tests that for method, Host, token and path in this order, the first
 * failure deciding the status. No state is kept between calls, so the same input gives the same
 * verdict.
 */
#include "ferrowick/shell/media_listener_rules.h"

#include <algorithm>

namespace ferrowick::shell {
namespace {

// Folds only A to Z by hand, so the result does not depend on the process locale.
bool same_letters(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool is_token_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Equal texts, compared without stopping at the first difference, so the
// time a wrong token takes says nothing of how much of it was right.
bool equal_in_constant_time(std::string_view a, std::string_view b) {
  // The loop below indexes both texts with one counter, so their lengths must match first.
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  // XOR is zero only for equal bytes, and OR keeps each bit that differed: 'c' (0x63) against 'd'
  // (0x64) leaves 0x07 set until the end.
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The first match wins. The view points into this request's own strings, so it must not outlive
// them.
std::optional<std::string_view> RequestHead::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_letters(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

std::size_t RequestHead::count(std::string_view name) const {
  return static_cast<std::size_t>(
      std::ranges::count_if(headers, [&](const auto& entry) { return same_letters(entry.first, name); }));
}

std::optional<RequestHead> parse_request_head(std::string_view head) {
  RequestHead request;
  std::size_t end = head.find("\r\n");
  const std::string_view line = head.substr(0, end);
  const std::size_t first_space = line.find(' ');
  // Without a first space, npos is carried over, so the one test below refuses a line that lacks
  // either space.
  const std::size_t second_space =
      first_space == std::string_view::npos ? first_space : line.find(' ', first_space + 1);
  // An empty method must be caught here, because all_of below is true for an empty text.
  if (first_space == 0 || second_space == std::string_view::npos) return std::nullopt;
  request.method = std::string(line.substr(0, first_space));
  request.target = std::string(line.substr(first_space + 1, second_space - first_space - 1));
  // This takes all that follows the second space, so a third space makes the version match neither
  // accepted text.
  const std::string_view version = line.substr(second_space + 1);
  if (!std::ranges::all_of(request.method, is_token_char) || request.target.empty()) return std::nullopt;
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return std::nullopt;
  request.minor_version = version.back() - '0';
  while (end != std::string_view::npos) {
    // Drops the line just read and its CRLF: in "GET / HTTP/1.1\r\nHost: a" the CRLF is at 14, so
    // 16 bytes go and "Host: a" is left.
    head.remove_prefix(end + 2);
    end = head.find("\r\n");
    const std::string_view field = head.substr(0, end);
    // An empty rest after a final CRLF ends the list; an empty line before that has no colon and
    // is refused.
    if (field.empty() && end == std::string_view::npos) break;
    const std::size_t colon = field.find(':');
    // No name, a blank before the colon, or a folded line.
    if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
    const std::string_view name = field.substr(0, colon);
    if (!std::ranges::all_of(name, is_token_char)) return std::nullopt;
    request.headers.emplace_back(std::string(name), std::string(trimmed(field.substr(colon + 1))));
  }
  return request;
}

std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must be there: "%2" stops here, while "%2F" goes on to 2 * 16 + 15 = 47, a
    // slash.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const char c = static_cast<char>(high * 16 + low);
    if (c == '\0') return std::nullopt;
    out.push_back(c);
    i += 2;
  }
  return out;
}

ListenerVerdict check_listener_request(const RequestHead& request, std::string_view token, std::string_view own_host) {
  ListenerVerdict verdict;
  const auto refuse = [&](int status, std::string why) {
    verdict.status = status;
    verdict.why = std::move(why);
    return verdict;
  };
  if (request.method != "GET" && request.method != "HEAD") return refuse(405, "method not allowed");
  const auto host = request.header("Host");
  // The count is tested first: exactly one Host header guarantees that `host` holds a value when
  // it is dereferenced.
  if (request.count("Host") != 1 || *host != own_host) return refuse(403, "wrong or missing Host header");
  std::string_view target = request.target;
  if (!target.starts_with('/')) return refuse(404, "not a stream address");
  target.remove_prefix(1);
  const std::size_t slash = target.find('/');
  if (slash == std::string_view::npos || !equal_in_constant_time(target.substr(0, slash), token)) {
    return refuse(404, "not a stream address");
  }
  const std::string_view encoded = target.substr(slash + 1);
  // Looked for before decoding, so a file name may still hold these characters as %3F and %23.
  if (encoded.find_first_of("?#") != std::string_view::npos) return refuse(404, "not a stream address");
  auto path = percent_decoded(encoded);
  if (!path || !path->starts_with('/')) return refuse(400, "not an absolute file path");
  // Set only after the last test, so a refusal carries an empty path.
  verdict.path = std::move(*path);
  verdict.head_only = request.method == "HEAD";
  return verdict;
}

std::string stream_base(std::string_view origin, std::string_view token) {
  std::string base(origin);
  base += '/';
  base += token;
  base += '/';
  return base;
}

}  // namespace ferrowick::shell
