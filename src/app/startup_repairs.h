#pragma once
// Start-up repairs of what an earlier run left unfinished: film-variant
// renders that were pending or running when the program ended are marked
// failed, and the work folders and half-written variant films they left are
// removed. Run by the set-up on its own thread, before the connection is
// shared, so the connection is used without its lock.
//
// Nothing here fails start-up: unreadable folders, load errors and failed
// removals are skipped silently; a failed UPDATE is logged as a warning.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "database/connection.h"

namespace quarnelle {

// The parts of a variant film's file name "film_{stamp}_t{task}.mp4" (or the
// intermediate "film_{stamp}_t{task}.bgm.mp4").
struct FilmFileName {
  std::string stamp;
  std::int64_t task_id = 0;
  bool intermediate = false;  // ends with ".bgm.mp4"
};

// None unless the name ends with ".bgm.mp4" or ".mp4", starts with "film_"
// and the rest splits at the first "_t" into ASCII digits (the stamp) and
// non-empty ASCII digits that fit a signed 64-bit integer (the task id).
std::optional<FilmFileName> parse_film_file_name(std::string_view file_name);

struct StartupRepairCounts {
  std::uint64_t failed_variant_tasks = 0;
  std::uint64_t removed_work_folders = 0;
  std::uint64_t removed_films = 0;
};

// The three repairs in order, with their log lines (target "quarnelle_lib").
StartupRepairCounts run_startup_repairs(database::Connection& connection, const std::filesystem::path& data_dir);

// The steps one by one, for tests.
std::uint64_t fail_unfinished_variant_tasks(database::Connection& connection);
std::uint64_t remove_leftover_work_folders(database::Connection& connection, const std::filesystem::path& data_dir);
std::uint64_t remove_half_written_variant_films(database::Connection& connection,
                                                const std::filesystem::path& data_dir);

}  // namespace quarnelle
