/*
 * Fetches the release manifest and decides whether it offers something newer for this platform.
 * ReleaseLookup::build checks the configured addresses, then check tries them in order and
 * check_endpoint does the work for one: request, status, JSON, version comparison, platform entry.
 * An empty optional means "no update" and counts as an answer, while an error moves on to the next
 * address. The version helpers above the class methods parse and order semantic versions without
 * touching the network.
 */
#include "services/updater/release_lookup.h"

#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "brenlow/client/http_client.h"
#include "services/updater/error_texts.h"
#include "services/updater/http_body.h"
#include "shared/strict_json.h"

namespace quarnelle::updater {
namespace {

// A manifest is small; anything past this is refused.
constexpr std::size_t kMaxManifestBytes = std::size_t{16} << 20;

struct Version {
  std::vector<std::uint64_t> core;            // major, minor, patch
  std::vector<std::string> pre_release;       // dot-separated identifiers
};

// Accepts "0" and "10" but not "", "01", "1a" or a value beyond 64 bits: from_chars reports the
// overflow, and the end check catches trailing text.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Empty pieces are kept, so "1..2" gives "1", "" and "2" and the caller can refuse it.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::optional<Version> parse_version(std::string_view text) {
  while (text.starts_with('v')) text.remove_prefix(1);
  // Build metadata goes first, since it may hold a dash itself. "v1.4.0-rc.2+b-7" becomes
  // "1.4.0-rc.2", which gives the pre-release parts "rc" and "2" and the core 1, 4, 0.
  text = text.substr(0, text.find('+'));
  Version version;
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    for (auto part : split(text.substr(dash + 1), '.')) {
      if (part.empty()) return std::nullopt;
      version.pre_release.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  auto parts = split(text, '.');
  if (parts.size() != 3) return std::nullopt;
  for (auto part : parts) {
    auto number = parse_number(part);
    if (!number) return std::nullopt;
    version.core.push_back(*number);
  }
  return version;
}

bool is_numeric(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// <0, 0, >0 as a is below, equal to or above b.
int compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_numeric = is_numeric(a), b_numeric = is_numeric(b);
  if (a_numeric && b_numeric) {
    // Without leading zeros the longer run of digits is the larger number, so "9" sorts below "10"
    // and no length can overflow.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
  }
  // Semantic versioning ranks a numeric identifier below one with letters, so "1" comes before
  // "beta".
  if (a_numeric != b_numeric) return a_numeric ? -1 : 1;
  return a.compare(b);
}

// Indexing three core numbers relies on parse_version, which refuses any other count.
int compare_versions(const Version& a, const Version& b) {
  for (std::size_t i = 0; i < 3; ++i)
    if (a.core[i] != b.core[i]) return a.core[i] < b.core[i] ? -1 : 1;
  // A release outranks its own pre-releases: 1.2.0 is above 1.2.0-rc.1.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    if (a.pre_release.empty() == b.pre_release.empty()) return 0;
    return a.pre_release.empty() ? 1 : -1;
  }
  for (std::size_t i = 0; i < std::min(a.pre_release.size(), b.pre_release.size()); ++i)
    if (int order = compare_identifiers(a.pre_release[i], b.pre_release[i]); order != 0) return order;
  if (a.pre_release.size() == b.pre_release.size()) return 0;
  // With all shared parts equal, the longer list is the newer one: "rc" is below "rc.1".
  return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
}

// The pointer refers to the string inside `object`, so it is valid only while that JSON value
// lives and is not changed or moved from. Null stands for a missing key, a non-string value or a
// non-object alike.
const std::string* text_member(const nlohmann::ordered_json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

bool is_http_url(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

}  // namespace

std::optional<bool> is_newer_version(std::string_view candidate, std::string_view current) {
  auto a = parse_version(candidate);
  auto b = parse_version(current);
  if (!a || !b) return std::nullopt;
  return compare_versions(*a, *b) > 0;
}

// Every address is checked up front, so one bad entry fails the build even when an earlier address
// would have answered.
std::expected<ReleaseLookup, std::string> ReleaseLookup::build(const UpdaterOptions& options) {
  if (options.channel.endpoints.empty()) return std::unexpected(std::string("没有配置更新清单地址"));
  for (const auto& endpoint : options.channel.endpoints)
    if (!is_http_url(endpoint)) return std::unexpected(fmt::format("更新清单地址不是 http(s) 地址：{}", endpoint));
  return ReleaseLookup(options.channel.endpoints, options.current_version, options.check_timeout);
}

std::expected<std::optional<Release>, std::string> ReleaseLookup::check() const {
  std::string last_error;
  for (const auto& endpoint : endpoints_) {
    auto outcome = check_endpoint(endpoint);
    // The first address that answers ends the search, also when it says there is no update. If all
    // fail, only the last error is reported.
    if (outcome) return outcome;
    last_error = std::move(outcome.error());
  }
  return std::unexpected(last_error);
}

std::expected<std::optional<Release>, std::string> ReleaseLookup::check_endpoint(const std::string& endpoint) const {
  brenlow::HttpClientOptions options;
  // Each address gets its own client and the full timeout, so a check over several addresses can
  // take that many times longer.
  options.total_timeout = timeout_;
  brenlow::HttpClient client(std::move(options));
  brenlow::HttpRequest request("GET", endpoint);
  request.header("Accept", "application/json");
  auto response = client.send(std::move(request));
  if (!response) return std::unexpected("获取更新清单失败：" + updater_error_chain(response.error()));
  if (response->status() == 204) return std::optional<Release>();
  // Read before the status is judged so that an error page can be quoted. If the read fails on
  // such a page, the message carries the status alone.
  auto body = read_body_capped(*response, kMaxManifestBytes);
  if (response->status() != 200) {
    return std::unexpected("更新清单地址返回 " + http_status_text(response->status(), body ? *body : std::string()));
  }
  if (!body) return std::unexpected("读取更新清单失败：" + body.error());

  auto manifest = parse_strict_json(*body);
  if (!manifest) return std::unexpected("更新清单不是有效的 JSON：" + manifest.error().text);
  const std::string* version = text_member(*manifest, "version");
  if (!version) return std::unexpected(std::string("更新清单缺少 version"));
  auto newer = is_newer_version(*version, current_version_);
  if (!newer) return std::unexpected(fmt::format("更新清单的版本号无效：{}", *version));
  // An equal or older version ends here, so a manifest without this platform is an error only when
  // it offers something newer.
  if (!*newer) return std::optional<Release>();

  auto platforms = manifest->find("platforms");
  const nlohmann::ordered_json* platform = nullptr;
  if (platforms != manifest->end() && platforms->is_object() && platforms->contains(kPlatformKey))
    platform = &(*platforms)[kPlatformKey];
  const std::string* url = platform ? text_member(*platform, "url") : nullptr;
  const std::string* signature = platform ? text_member(*platform, "signature") : nullptr;
  if (!url || !signature) return std::unexpected(fmt::format("更新清单里没有本平台（{}）的安装包", kPlatformKey));

  Release release;
  // `platform` is known to be an object here, because both text_member calls above found strings
  // in it. A size such as -1, 1.5 or "900" is refused, while a missing one leaves declared_size
  // unset.
  if (auto size = platform->find("size"); size != platform->end()) {
    if (!size->is_number_unsigned())
      return std::unexpected(fmt::format("更新清单里本平台（{}）安装包的 size 不是字节数", kPlatformKey));
    release.declared_size = size->get<std::uint64_t>();
  }
  std::string_view plain_version = *version;
  while (plain_version.starts_with('v')) plain_version.remove_prefix(1);
  release.version = std::string(plain_version);
  if (const std::string* notes = text_member(*manifest, "notes")) release.notes = *notes;
  release.download_url = *url;
  release.signature = *signature;
  // Must stay last: `version`, `url`, `signature` and `notes` point into the manifest, so their
  // texts have to be copied before it is moved away.
  release.manifest = std::move(*manifest);
  return std::optional<Release>(std::move(release));
}

}  // namespace quarnelle::updater
