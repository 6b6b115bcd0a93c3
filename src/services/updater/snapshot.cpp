/*
 * Turns the updater's status record into JSON and back, and maps phases to their names. Writing
 * follows the field list declared with the record, while reading goes key by key and stops at the
 * first value it can't accept. Both directions share one table of phase names, so a name that was
 * written can be read again. Nothing is kept between calls.
 */
#include "services/updater/snapshot.h"
#include "shared/record_json.h"

#include <array>

namespace quarnelle::updater {
namespace {

// A name's position is the numeric value of its UpdatePhase: Downloading is 3 and gives
// "downloading". Both lookups rely on this, so a phase added or moved in the enum needs the same
// change here.
constexpr std::array<std::string_view, 9> kPhaseNames = {"idle",      "checking", "available",  "downloading", "paused",
                                                         "verifying", "ready",    "installing", "error"};

// An absent key and an explicit null both give an empty optional, which is how texts written as
// null come back.
std::expected<std::optional<std::string>, std::string> read_optional_text(const nlohmann::ordered_json& json,
                                                                          const char* key) {
  auto found = json.find(key);
  if (found == json.end() || found->is_null()) return std::optional<std::string>();
  if (!found->is_string()) return std::unexpected(std::string(key) + " 不是文本");
  return std::optional<std::string>(found->get<std::string>());
}

// Unlike the texts, a null here is an error; only an absent key counts as 0. Negative numbers and
// fractions are refused as well.
std::expected<std::uint64_t, std::string> read_count(const nlohmann::ordered_json& json, const char* key) {
  auto found = json.find(key);
  if (found == json.end()) return 0;
  if (!found->is_number_unsigned()) return std::unexpected(std::string(key) + " 不是非负整数");
  return found->get<std::uint64_t>();
}

// Extra keys in an object are ignored, but an array must hold exactly two texts, the source first.
std::expected<SourceFailure, std::string> read_failure(const nlohmann::ordered_json& entry) {
  if (entry.is_object()) {
    auto source = entry.find("source");
    auto reason = entry.find("reason");
    if (source != entry.end() && source->is_string() && reason != entry.end() && reason->is_string())
      return SourceFailure{source->get<std::string>(), reason->get<std::string>()};
  } else if (entry.is_array() && entry.size() == 2 && entry[0].is_string() && entry[1].is_string()) {
    return SourceFailure{entry[0].get<std::string>(), entry[1].get<std::string>()};
  }
  return std::unexpected(std::string("failures 的条目格式不对"));
}

}  // namespace

// The index isn't checked, so the phase must be one of the declared values.
std::string_view phase_name(UpdatePhase phase) { return kPhaseNames[static_cast<std::size_t>(phase)]; }

std::optional<UpdatePhase> phase_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kPhaseNames.size(); ++i)
    if (kPhaseNames[i] == name) return static_cast<UpdatePhase>(i);
  return std::nullopt;
}

void to_json(nlohmann::ordered_json& json, const SourceFailure& failure) { write_record_json(json, failure); }

void to_json(nlohmann::ordered_json& json, const Snapshot& snapshot) { write_record_json(json, snapshot); }

std::string snapshot_to_json(const Snapshot& snapshot) {
  // Invalid UTF-8 in a text is replaced with U+FFFD; the default handler would throw instead.
  return nlohmann::ordered_json(snapshot).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::expected<Snapshot, std::string> snapshot_from_json(const nlohmann::ordered_json& json) {
  if (!json.is_object()) return std::unexpected(std::string("更新状态不是对象"));
  Snapshot snapshot;
  auto phase = json.find("phase");
  if (phase == json.end() || !phase->is_string()) return std::unexpected(std::string("缺少 phase"));
  auto parsed_phase = phase_from_name(phase->get<std::string>());
  if (!parsed_phase) return std::unexpected("未知的 phase：" + phase->get<std::string>());
  snapshot.phase = *parsed_phase;

  // Each key is paired with a pointer to its member, so one loop fills all five texts.
  for (auto [key, target] : {std::pair{"version", &snapshot.version}, std::pair{"body", &snapshot.body},
                             std::pair{"source", &snapshot.source}, std::pair{"notice", &snapshot.notice},
                             std::pair{"error", &snapshot.error}}) {
    auto text = read_optional_text(json, key);
    if (!text) return std::unexpected(text.error());
    *target = std::move(*text);
  }
  for (auto [key, target] : {std::pair{"downloaded", &snapshot.downloaded}, std::pair{"total", &snapshot.total},
                             std::pair{"speed", &snapshot.speed}}) {
    auto count = read_count(json, key);
    if (!count) return std::unexpected(count.error());
    *target = *count;
  }
  // The index is optional, so null is accepted here and leaves it empty, as the writer's null
  // requires.
  if (auto index = json.find("sourceIndex"); index != json.end() && !index->is_null()) {
    if (!index->is_number_unsigned()) return std::unexpected(std::string("sourceIndex 不是非负整数"));
    snapshot.source_index = index->get<std::uint64_t>();
  }
  if (auto failures = json.find("failures"); failures != json.end()) {
    if (!failures->is_array()) return std::unexpected(std::string("failures 不是数组"));
    // One malformed entry rejects the whole payload, so a caller never gets a shortened failure
    // list.
    for (const auto& entry : *failures) {
      auto failure = read_failure(entry);
      if (!failure) return std::unexpected(failure.error());
      snapshot.failures.push_back(std::move(*failure));
    }
  }
  if (auto restored = json.find("restored"); restored != json.end()) {
    if (!restored->is_boolean()) return std::unexpected(std::string("restored 不是布尔值"));
    snapshot.restored = restored->get<bool>();
  }
  return snapshot;
}

// Changes the record in place and takes no lock; a caller sharing the record must hold its own.
void reset_to_available(Snapshot& snapshot) {
  snapshot.phase = UpdatePhase::Available;
  snapshot.speed = 0;
  snapshot.downloaded = 0;
  snapshot.total = 0;
  snapshot.source.reset();
  snapshot.source_index.reset();
  snapshot.notice.reset();
  snapshot.error.reset();
  snapshot.failures.clear();
}

}  // namespace quarnelle::updater
