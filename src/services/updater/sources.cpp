/*
 * Builds the ordered list of URLs a release can be downloaded from and asks them over HTTP whether
 * they serve the package. The list starts with the release's own URL and grows with mirrors from
 * the manifest and the options, each entry's index being its position when added. Listing copies
 * the release pointer under the updater's lock and works on it afterwards without the lock.
 * Probing starts from that listing, spawns one task per source around a shared client and collects
 * the answers through futures.
 */
#include "services/updater/sources.h"

#include <algorithm>
#include <future>
#include <memory>

#include <fmt/format.h>

#include "services/updater/error_texts.h"
#include "services/updater/http_body.h"
#include "shared/record_json.h"

namespace quarnelle::updater {
namespace {

// The object-storage service shown as "R2": its public bucket domain and the
// host fragment of its storage endpoint.
constexpr std::string_view kR2PublicDomain = ".r2.dev";
constexpr std::string_view kR2StorageHost = "r2.cloudflarestorage.com";

// Without a query or fragment the search gives npos, and substr then keeps the whole URL.
std::string_view url_without_query(std::string_view url) { return url.substr(0, url.find_first_of("?#")); }

// Leading "v"s are dropped first, so "1.4.0" and "v1.4.0" both give "v1.4.0".
std::string version_tag(std::string_view version) {
  while (version.starts_with('v')) version.remove_prefix(1);
  return fmt::format("v{}", version);
}

// The manifest's mirror URLs for the platform whose "url" is `download_url`.
std::vector<std::string> manifest_mirrors(const std::string& download_url, const nlohmann::ordered_json& manifest) {
  // Mirrors are optional, so a missing key or an unexpected shape gives an empty list and not an
  // error.
  std::vector<std::string> mirrors;
  if (!manifest.is_object()) return mirrors;
  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object()) return mirrors;
  const std::string* platform_key = nullptr;
  for (auto entry = platforms->begin(); entry != platforms->end(); ++entry) {
    // For an entry that isn't an object, the iterator is only a placeholder; the condition below
    // tests is_object first and never reads it.
    auto url = entry.value().is_object() ? entry.value().find("url") : entry.value().end();
    if (entry.value().is_object() && url != entry.value().end() && url->is_string() &&
        url->get_ref<const std::string&>() == download_url) {
      // Points at the key inside the manifest, so it stays valid after the loop. The first
      // platform with this URL wins.
      platform_key = &entry.key();
      break;
    }
  }
  if (!platform_key) return mirrors;
  auto all = manifest.find("mirrors");
  if (all == manifest.end() || !all->is_object()) return mirrors;
  auto list = all->find(*platform_key);
  if (list == all->end() || !list->is_array()) return mirrors;
  for (const auto& item : *list)
    if (item.is_string() && item.get_ref<const std::string&>() != download_url) mirrors.push_back(item);
  return mirrors;
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const Source& source) { write_record_json(json, source); }

void to_json(nlohmann::ordered_json& json, const SourceProbe& probe) { write_record_json(json, probe); }

std::string source_label(std::string_view url) {
  std::string_view host = url;
  if (auto scheme_end = url.find("://"); scheme_end != std::string_view::npos) host = url.substr(scheme_end + 3);
  // Only the host is searched from here on, so a mirror with "github" merely in its path isn't
  // labelled GitHub.
  host = host.substr(0, host.find_first_of("/?"));
  // The public domain must end the host, while the storage host may stand anywhere in it, for
  // example with a port behind it.
  if (host.ends_with(kR2PublicDomain) || host.find(kR2StorageHost) != std::string_view::npos) return "R2";
  if (host.find("github") != std::string_view::npos) return "GitHub";
  if (host.find("gitee") != std::string_view::npos) return "Gitee";
  if (host.find("gitcode") != std::string_view::npos) return "GitCode";
  return std::string(host);
}

// URLs are compared byte for byte, so a different query makes a different source. For a duplicate
// the first entry and its name stay.
void push_source_if_new(std::vector<Source>& sources, std::string name, std::string url) {
  if (std::any_of(sources.begin(), sources.end(), [&](const Source& s) { return s.url == url; })) return;
  sources.push_back(Source{sources.size(), std::move(name), std::move(url)});
}

std::vector<Source> collect_download_sources(const std::string& download_url, const std::string& version,
                                             const nlohmann::ordered_json& manifest,
                                             const std::vector<std::pair<std::string, std::string>>& extra_mirrors) {
  std::vector<Source> sources{Source{0, source_label(download_url), download_url}};
  for (auto& mirror : manifest_mirrors(download_url, manifest)) {
    // The label is made before the call because the same call moves the mirror's text away.
    std::string name = source_label(mirror);
    push_source_if_new(sources, std::move(name), std::move(mirror));
  }

  // Extra mirrors are assumed to use the layout tag/file. With version "1.4.0" and a download URL
  // ending in "/v1.4.0/app.zip?x=1", file is "app.zip" and tag_piece "v1.4.0", so a base "base/"
  // gives "base/v1.4.0/app.zip". When the URL doesn't have that form, the extra mirrors are left
  // out.
  const std::string tag = version_tag(version);
  std::string_view path = url_without_query(download_url);
  const auto last_slash = path.rfind('/');
  if (last_slash == std::string_view::npos) return sources;
  const std::string_view file = path.substr(last_slash + 1);
  const std::string_view before = path.substr(0, last_slash);
  const auto tag_slash = before.rfind('/');
  const std::string_view tag_piece = tag_slash == std::string_view::npos ? before : before.substr(tag_slash + 1);
  if (file.empty() || tag_piece != tag) return sources;
  for (const auto& [name, base] : extra_mirrors) {
    std::string_view trimmed = base;
    while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
    push_source_if_new(sources, name, fmt::format("{}/{}/{}", trimmed, tag, file));
  }
  return sources;
}

std::vector<Source> attempt_order(std::vector<Source> sources, std::uint64_t start) {
  auto first = std::find_if(sources.begin(), sources.end(), [&](const Source& s) { return s.index == start; });
  // Rotating this one range moves a single entry to the front: indexes 0, 1, 2, 3 with start 2
  // become 2, 0, 1, 3. The index fields keep their values, and an unknown start leaves the order
  // alone.
  if (first != sources.end()) std::rotate(sources.begin(), first, first + 1);
  return sources;
}

std::expected<std::vector<Source>, std::string> list_update_sources(const AppHandle& handle) {
  auto core = updater_kit_state(handle);
  if (!core) return std::unexpected(core.error());
  std::shared_ptr<const Release> release;
  {
    // The lock covers just the pointer copy. The release is const and shared, so it stays usable
    // even if a later check replaces it in the state.
    auto lock = lock_updater_inner(**core);
    release = (*core)->inner.release;
  }
  if (!release) return std::unexpected(std::string(kNoReleaseText));
  return collect_download_sources(release->download_url, release->version, release->manifest,
                                  (*core)->options.extra_mirrors);
}

std::expected<brenlow::HttpClient, std::string> build_download_client(const UpdaterCore& core) {
  brenlow::HttpClientOptions options;
  options.connect_timeout = core.options.timings.connect_timeout;
  // The hook runs last and can therefore override the connect time-out set above.
  if (core.options.client_hook) options = core.options.client_hook(std::move(options));
  return brenlow::HttpClient(std::move(options));
}

SourceProbe probe_update_source(const brenlow::HttpClient& client, const Source& source,
                                std::chrono::milliseconds timeout) {
  // The time limit goes into a copy of the options, so the client shared with other probes stays
  // unlimited.
  brenlow::HttpClientOptions options = client.options();
  options.total_timeout = timeout;
  brenlow::HttpClient bounded(std::move(options));
  brenlow::HttpRequest request("GET", source.url);
  // Asks for a single byte to avoid fetching the package. A server that ignores ranges answers 200
  // and not 206, so both count as available.
  request.header("Range", "bytes=0-0");
  auto response = bounded.send(std::move(request));
  // No response at all leaves availability undecided, since a network failure says nothing about
  // the file.
  if (!response) return SourceProbe{source.index, std::nullopt, updater_error_chain(response.error(), source.url)};
  const int status = response->status();
  if (status == 200 || status == 206) return SourceProbe{source.index, true, std::nullopt};
  std::optional<bool> available;
  // These statuses are taken as a definite no; others, such as 500, leave the answer open and give
  // only the reason.
  if (status == 403 || status == 404 || status == 410) available = false;
  return SourceProbe{source.index, available, http_status_text(status, read_body_start(*response))};
}

std::expected<std::vector<SourceProbe>, std::string> probe_update_sources(const AppHandle& handle) {
  auto sources = list_update_sources(handle);
  if (!sources) return std::unexpected(sources.error());
  auto core = updater_kit_state(handle);
  if (!core) return std::unexpected(core.error());
  auto client = build_download_client(**core);
  if (!client) return std::unexpected(client.error());

  auto shared_client = std::make_shared<const brenlow::HttpClient>(std::move(*client));
  const auto timeout = (*core)->options.timings.probe_timeout;
  std::vector<std::future<SourceProbe>> answers;
  for (const auto& source : *sources) {
    auto promise = std::make_shared<std::promise<SourceProbe>>();
    answers.push_back(promise->get_future());
    // The task captures its own copies of the source and the shared pointers, so it doesn't depend
    // on this loop's variables.
    handle.runtime().spawn([promise, shared_client, source, timeout] {
      try {
        promise->set_value(probe_update_source(*shared_client, source, timeout));
      } catch (...) {
        // Hands the exception to the waiting future, where the collecting loop below drops it.
        promise->set_exception(std::current_exception());
      }
    });
  }
  std::vector<SourceProbe> probes;
  // Waiting in list order keeps the answers in that order whichever finishes first. Since a failed
  // probe leaves a gap, match results to sources by index and not by position.
  for (auto& answer : answers) {
    try {
      probes.push_back(answer.get());
    } catch (...) {
      // A probe that failed inside contributes no entry.
    }
  }
  return probes;
}

}  // namespace quarnelle::updater
