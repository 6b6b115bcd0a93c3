#pragma once
// The status rows of a chapter's variants: each variant's newest film task,
// its newest finished film, its place in the render queue, whether that film
// is out of date (its stored fingerprint against the current plan) and, in
// words, what changed.
//
// Thread-safety: any thread; builds a plan per variant with a finished film.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "core/state.h"
#include "services/film/film_records.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle {

struct VariantFilmStatus {
  FilmVariant variant;
  std::optional<FilmTask> latest;
  std::optional<FilmTask> latest_done;
  std::string queue_state = "idle";
  std::optional<bool> stale;
  std::optional<std::string> stale_reason;
  std::vector<std::string> stale_changes;
  std::optional<std::string> latest_notice;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::VariantFilmStatus, field("variant", &R::variant), field("latest", &R::latest),
                 field("latest_done", &R::latest_done), field("queue_state", &R::queue_state),
                 field("stale", &R::stale), field("stale_reason", &R::stale_reason).omitted_when_absent(),
                 field("stale_changes", &R::stale_changes).omitted_when_empty(),
                 field("latest_notice", &R::latest_notice).omitted_when_absent());

namespace quarnelle {

// variant, latest, latest_done, queue_state, stale (null when unknown), then
// stale_reason, stale_changes and latest_notice only when present.
void to_json(nlohmann::ordered_json& out, const VariantFilmStatus& status);

Result<std::vector<VariantFilmStatus>> variant_film_statuses(AppState& state, AppHandle& handle,
                                                             std::int64_t chapter_id);

// What changed between a stored parts record and the current one, at most
// nine entries. `shot_numbers` maps the chapter's live shot ids to their
// 1-based positions.
std::vector<std::string> fingerprint_changes(const nlohmann::ordered_json& stored,
                                             const nlohmann::ordered_json& current,
                                             const std::vector<std::int64_t>& chapter_shot_ids);

// The command `list_variant_films`.
Result<std::vector<VariantFilmStatus>> list_variant_films(AppState& state, AppHandle& handle, std::int64_t chapter_id);

}  // namespace quarnelle
