#include "ferrowick/shell/content_policy.h"

#include <optional>
#include <vector>

namespace ferrowick::shell {
namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string_view name_of(std::string_view directive) { return directive.substr(0, directive.find(' ')); }

}  // namespace

std::string with_media_origin(std::string_view policy, std::string_view origin) {
  std::vector<std::string> directives;
  for (std::size_t from = 0; from <= policy.size();) {
    const std::size_t end = std::min(policy.find(';', from), policy.size());
    const std::string_view directive = trimmed(policy.substr(from, end - from));
    if (!directive.empty()) directives.emplace_back(directive);
    from = end + 1;
  }
  std::optional<std::string> defaults;
  for (auto& directive : directives) {
    if (name_of(directive) == "media-src") {
      // 'none' beside a source would be ignored; the origin replaces it.
      if (trimmed(std::string_view(directive).substr(std::string_view("media-src").size())) == "'none'") {
        directive = "media-src";
      }
      directive.append(" ").append(origin);
      std::string out;
      for (const auto& each : directives) out.append(out.empty() ? "" : "; ").append(each);
      return out;
    }
    if (name_of(directive) == "default-src") defaults = directive.substr(std::string_view("default-src").size());
  }
  if (!defaults) return std::string(policy);
  if (trimmed(*defaults) == "'none'") defaults = "";
  std::string out(trimmed(policy));
  while (!out.empty() && (out.back() == ';' || out.back() == ' ')) out.pop_back();
  out.append("; media-src").append(*defaults).append(" ").append(origin);
  return out;
}

}  // namespace ferrowick::shell
