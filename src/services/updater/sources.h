#pragma once
// Download sources of a release: the package URL the manifest names for this
// platform, the manifest's mirrors for it, and the configured extra mirror
// bases; their short names; the listing for the front end; and the probe that
// asks every source at once whether it serves the package.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "brenlow/client/http_client.h"
#include "services/updater/updater_core.h"
#include "shared/record_fields.h"

namespace quarnelle::updater {

struct Source {
  std::uint64_t index = 0;
  std::string name;
  std::string url;
  bool operator==(const Source&) const = default;
};

}  // namespace quarnelle::updater

QN_RECORD_FIELDS(quarnelle::updater::Source, field("index", &R::index), field("name", &R::name), field("url", &R::url));

namespace quarnelle::updater {

void to_json(nlohmann::ordered_json& json, const Source& source);

struct SourceProbe {
  std::uint64_t index = 0;
  // true: serves the package; false: has no such file or refuses it; none:
  // undecided.
  std::optional<bool> available;
  std::optional<std::string> reason;
  bool operator==(const SourceProbe&) const = default;
};

}  // namespace quarnelle::updater

QN_RECORD_FIELDS(quarnelle::updater::SourceProbe, field("index", &R::index), field("available", &R::available),
                 field("reason", &R::reason));

namespace quarnelle::updater {

void to_json(nlohmann::ordered_json& json, const SourceProbe& probe);

// "R2", "GitHub", "Gitee", "GitCode" by the URL's host (exact bytes), else the
// host itself (user part and port kept).
std::string source_label(std::string_view url);

// Appends {index = size, name, url} unless a source has exactly that URL.
void push_source_if_new(std::vector<Source>& sources, std::string name, std::string url);

// The download URL first, then the manifest's mirrors of the platform whose
// "url" equals it, then each extra mirror base joined with "v{version}" and the
// file name when the download URL ends in that tag and a file. No URL twice.
std::vector<Source> collect_download_sources(const std::string& download_url, const std::string& version,
                                             const nlohmann::ordered_json& manifest,
                                             const std::vector<std::pair<std::string, std::string>>& extra_mirrors);

// The source with index `start` first, then the others in list order.
std::vector<Source> attempt_order(std::vector<Source> sources, std::uint64_t start);

// The sources of the known release; kNotInitialisedText or kNoReleaseText.
std::expected<std::vector<Source>, std::string> list_update_sources(const AppHandle& handle);

// The client for downloads and probes: connect time-out, no overall limit,
// the core's client hook applied. Error "创建下载客户端失败：{}".
std::expected<brenlow::HttpClient, std::string> build_download_client(const UpdaterCore& core);

// Asks one source for its first byte (within the probe time-out).
SourceProbe probe_update_source(const brenlow::HttpClient& client, const Source& source,
                                std::chrono::milliseconds timeout);

// Probes every source at the same time; answers in list order.
std::expected<std::vector<SourceProbe>, std::string> probe_update_sources(const AppHandle& handle);

}  // namespace quarnelle::updater
