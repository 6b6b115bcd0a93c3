#pragma once
// The updater's status record as the front end and the tray see it: the nine
// phases, `Snapshot` with its JSON form (the payload of "updater://state" and
// the answer of `updater_state`), and the reader the tray uses on that
// payload. Pure; thread-safe.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include "shared/record_fields.h"

namespace quarnelle::updater {

enum class UpdatePhase { Idle, Checking, Available, Downloading, Paused, Verifying, Ready, Installing, Error };

// "idle", "checking", ... "error".
std::string_view phase_name(UpdatePhase phase);
std::optional<UpdatePhase> phase_from_name(std::string_view name);

// Why one download source was given up.
struct SourceFailure {
  std::string source;
  std::string reason;
  bool operator==(const SourceFailure&) const = default;
};

}  // namespace quarnelle::updater

QN_RECORD_FIELDS(quarnelle::updater::SourceFailure, field("source", &R::source), field("reason", &R::reason));

namespace quarnelle::updater {

struct Snapshot {
  UpdatePhase phase = UpdatePhase::Idle;
  std::optional<std::string> version;
  std::optional<std::string> body;
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  std::uint64_t speed = 0;
  std::optional<std::string> source;
  std::optional<std::uint64_t> source_index;
  std::optional<std::string> notice;
  std::optional<std::string> error;
  std::vector<SourceFailure> failures;
  bool restored = false;
  bool operator==(const Snapshot&) const = default;
};

}  // namespace quarnelle::updater

// Its phase is written by name.
QN_RECORD_FIELDS(quarnelle::updater::Snapshot,
                 written(
                     "phase",
                     +[](const R& snapshot) { return std::string(quarnelle::updater::phase_name(snapshot.phase)); }),
                 field("version", &R::version), field("body", &R::body), field("downloaded", &R::downloaded),
                 field("total", &R::total), field("speed", &R::speed), field("source", &R::source),
                 field("sourceIndex", &R::source_index), field("notice", &R::notice), field("error", &R::error),
                 field("failures", &R::failures), field("restored", &R::restored));

namespace quarnelle::updater {

// The twelve keys in their fixed order, all present, missing texts as null:
// phase, version, body, downloaded, total, speed, source, sourceIndex, notice,
// error, failures (objects {source, reason}), restored.
void to_json(nlohmann::ordered_json& json, const Snapshot& snapshot);
void to_json(nlohmann::ordered_json& json, const SourceFailure& failure);
// The same as compact JSON text.
std::string snapshot_to_json(const Snapshot& snapshot);

// Reads an event payload back. "phase" must be one of the nine names;
// "failures" entries may be objects {source, reason} or two-element arrays;
// "sourceIndex" a number or null. Keys that are absent keep their initial
// values. The error names the first offending key.
std::expected<Snapshot, std::string> snapshot_from_json(const nlohmann::ordered_json& json);

// Back to "available" with the progress forgotten: speed, downloaded and total
// 0; source, sourceIndex, notice and error null; no failures. Version, body
// and restored stay.
void reset_to_available(Snapshot& snapshot);

}  // namespace quarnelle::updater
