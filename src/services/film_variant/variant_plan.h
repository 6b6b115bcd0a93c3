#pragma once
// A variant's plan: which shots go into its film and in which order (a seeded
// shuffle, then the opening shot), the options the assembly gets, the notices
// for the user, and a fingerprint of every input that shapes the film, with a
// short digest per part so a later listing can say what changed.
//
// Media files are fingerprinted by content (files over 8 MiB by their size
// and first and last MiB, music always whole), cached per process by path,
// size, modification time and the whole-file flag (at most 4096 entries,
// emptied wholesale when full).
//
// Thread-safety: any thread; the cache lock is held only for a lookup or an
// insert, never while a file is hashed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/state.h"
#include "services/film/film_assembly.h"
#include "services/film/film_records.h"
#include "services/storyboard/storyboard_records.h"
#include "shared/app_error.h"

namespace quarnelle {

struct VariantPlan {
  FilmRenderOptions options;  // report_transition_shortening always set
  std::vector<StoryboardShot> shots;
  std::string transition_name;  // canonical name or "none"
  double transition_secs = 0.3;
  std::vector<std::string> notices;
  std::string fingerprint;      // 64 lower-case hex digits
  nlohmann::ordered_json parts;  // per-part short digests
  nlohmann::ordered_json inputs;  // what the fingerprint digests
};

Result<VariantPlan> build_variant_plan(AppState& state, const std::filesystem::path& data_dir,
                                       const FilmVariant& variant);

// The film order: shuffled ids trade places among the positions they held;
// the opening shot, when given, then moves to the front.
std::vector<std::int64_t> variant_film_order(const std::vector<std::int64_t>& ids,
                                             const std::vector<std::int64_t>& shuffle_ids, std::uint64_t seed,
                                             std::optional<std::int64_t> opening);

// SplitMix64: each call advances `state` and answers the next draw.
std::uint64_t splitmix64_next(std::uint64_t& state);

// Keys sorted at every depth, compact, UTF-8 unescaped.
std::string canonical_json(const nlohmann::ordered_json& value);
// The first 6 bytes of the SHA-256 of canonical_json, as 12 hex digits.
std::string short_json_digest(const nlohmann::ordered_json& value);

std::optional<std::string> file_content_fingerprint(const std::filesystem::path& path, bool whole_file);

}  // namespace quarnelle
