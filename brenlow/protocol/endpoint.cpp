#include "brenlow/protocol/endpoint.h"

#include <array>
#include <cctype>

#include "brenlow/protocol/text.h"

namespace quarnelle::brenlow {
namespace {

constexpr std::array<std::string_view, 2> request_suffixes = {"chat/completions", "messages"};

std::string_view without_trailing(std::string_view text, char c) {
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

// Trimmed, without trailing "#", then without trailing "/".
std::string_view clean_base(std::string_view endpoint) {
  return without_trailing(without_trailing(trim_unicode_whitespace(endpoint), '#'), '/');
}

}  // namespace

std::string strip_endpoint_suffix(std::string_view text) {
  for (auto suffix : request_suffixes) {
    if (text.size() > suffix.size() && text.ends_with(suffix) &&
        text[text.size() - suffix.size() - 1] == '/') {
      return std::string(without_trailing(text.substr(0, text.size() - suffix.size()), '/'));
    }
  }
  return std::string(text);
}

bool has_version_segment(std::string_view text) {
  std::string_view base = without_trailing(trim_unicode_whitespace(text), '/');
  auto slash = base.rfind('/');
  std::string_view segment = slash == std::string_view::npos ? base : base.substr(slash + 1);
  if (segment.size() < 2 || segment[0] != 'v') return false;
  for (char c : segment.substr(1))
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string ensure_versioned_base(std::string_view endpoint) {
  std::string_view trimmed = trim_unicode_whitespace(endpoint);
  bool raw = trimmed.ends_with('#');
  std::string base = strip_endpoint_suffix(clean_base(trimmed));
  if (raw || base.empty() || has_version_segment(base)) return base;
  return base + "/v1";
}

std::string join_base_and_path(std::string_view endpoint, std::string_view path) {
  return strip_endpoint_suffix(clean_base(endpoint)) + "/" + std::string(path);
}

std::string join_endpoint(std::string_view endpoint, std::string_view path) {
  std::string_view base = clean_base(endpoint);
  std::string full_suffix = "/" + std::string(path);
  if (base.ends_with(full_suffix)) return std::string(base);
  if (path == "messages") return join_base_and_path(ensure_versioned_base(endpoint), "messages");
  return join_base_and_path(endpoint, path);
}

std::optional<std::string> suggest_versioned_base(std::string_view endpoint) {
  std::string base(without_trailing(trim_unicode_whitespace(endpoint), '/'));
  if (base.empty()) return std::nullopt;
  std::string probe = base + "/";
  if (has_version_segment(base) || probe.find("/v1beta/") != std::string::npos ||
      probe.find("/v1/") != std::string::npos)
    return std::nullopt;
  return base + "/v1";
}

std::string trim_trailing_slashes(std::string_view text) {
  return std::string(without_trailing(text, '/'));
}

}  // namespace quarnelle::brenlow
